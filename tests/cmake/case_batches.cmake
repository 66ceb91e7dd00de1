# Run by ctest as it starts, for one test program: asks the program how its
# cases are batched (support/test_main.cpp) when it or the costs are new, and
# adds a test for each batch. In: program, listing, costs, working_directory,
# program_name. Out: batch_names.
set(batch_names "")
if(NOT EXISTS "${program}")
  # A build that makes only some of the test programs (the ThreadSanitizer
  # one) leaves this one out; its test fails when asked for, as
  # gtest_discover_tests has it.
  add_test("${program_name}_NOT_BUILT" "${program_name}_NOT_BUILT")
  list(APPEND batch_names "${program_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${listing}" OR "${program}" IS_NEWER_THAN "${listing}" OR "${costs}" IS_NEWER_THAN "${listing}")
  # Two ctest runs of one build may start together: each writes a file of
  # its own and moves it into place.
  string(RANDOM LENGTH 12 own)
  execute_process(COMMAND "${program}" "--case-batches=${costs}"
                  OUTPUT_FILE "${listing}.${own}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE "${listing}.${own}")
    message(FATAL_ERROR "${program} could not list its cases: ${result}")
  endif()
  file(RENAME "${listing}.${own}" "${listing}")
endif()

file(STRINGS "${listing}" batches)
foreach(batch IN LISTS batches)
  # name, cases (colon-separated), seconds they took before, how many
  string(REPLACE "\t" ";" fields "${batch}")
  list(GET fields 0 name)
  list(GET fields 1 cases)
  list(GET fields 2 cost)
  list(GET fields 3 count)
  add_test("${name}" "${program}" "--each-case-alone=${cases}")
  # The program ends a case after 900 s itself (support/test_main.cpp).
  math(EXPR timeout "900 * ${count} + 60")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${working_directory}"
                       COST ${cost} TIMEOUT ${timeout}
                       SKIP_REGULAR_EXPRESSION "EACH CASE ALONE \\] every case skipped")
  list(APPEND batch_names "${name}")
endforeach()
