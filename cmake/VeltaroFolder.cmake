# Most of a library source's compile time goes to the same Qt, Boost and Botan
# headers; compiled in batches, each batch reads them once. A library is one
# batch: each further batch of one cost a quarter more processor time in all
# (the audio library under AddressSanitizer: 61 s in two batches of up to 16,
# 45 s in one), and a build has enough other units to keep every core busy
# while a large one compiles. 0 is one batch per library.
option(VELTARO_UNITY_BUILD "Compile the libraries' sources in batches" ON)
set(VELTARO_UNITY_BATCH_SIZE 0 CACHE STRING "Library sources compiled as one unit (0: all of a library)")

# veltaro_folder(<name> DEPENDS <targets...> [EXCLUDE <files...>])
# Builds every source of the calling folder into the library veltaro_<name>,
# but the files named after EXCLUDE (relative to the folder).
# A folder without sources yet is an interface library so that its dependants link.
function(veltaro_folder name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target veltaro_${name})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    # Static unless BUILD_SHARED_LIBS asks otherwise: the program ships
    # static, while the AddressSanitizer test build shares one copy of the
    # instrumented libraries among all its test programs.
    add_library(${target} ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ${VELTARO_UNITY_BUILD}
      UNITY_BUILD_BATCH_SIZE ${VELTARO_UNITY_BATCH_SIZE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# veltaro_archive_or_shared(<out-var> <archive file> <shared target>)
# Sets <out-var> to a link item that is the library's archive for a program
# whose property VELTARO_LINK_ARCHIVES is set, and the shared library for every
# other target or where the system has no archive. Linked from its archive, a
# library's thousands of symbols are bound once when the program is linked
# instead of being looked up at every start; test programs keep the shared
# library, so that each of them does not carry a copy of its own.
function(veltaro_archive_or_shared out archive shared)
  find_library(VELTARO_ARCHIVE_${archive} ${archive})
  if(VELTARO_ARCHIVE_${archive})
    set(${out} "$<IF:$<BOOL:$<TARGET_PROPERTY:VELTARO_LINK_ARCHIVES>>,${VELTARO_ARCHIVE_${archive}},${shared}>" PARENT_SCOPE)
  else()
    set(${out} ${shared} PARENT_SCOPE)
  endif()
endfunction()
