#pragma once
// Libraries that a start does not use are opened where they are first used
// instead of by the loader before main: JACK's and RtMidi's, which only an
// ASIO driver or a MIDI port asks for, took most of a millisecond of every
// start. (PulseAudio's is used by every start: the endpoints are listed, and
// ALSA's own configuration loads it while the inputs are listed.)
//
// A library's calls are a table of function pointers, named and typed after
// the library's own header:
//
//   #define MY_CALLS(X) X(foo_open) X(foo_close)
//   struct FooCalls { MY_CALLS(VELTARO_LATE_CALL) };
//   VELTARO_LATE_LIBRARY(Foo, FooCalls, "libfoo.so.1", MY_CALLS)
//
// defines `const FooCalls* Foo()`: the table with every call bound, or
// nullptr where the library or one of its calls is missing; the reason is
// logged once. The library stays loaded for the rest of the program.
#include <QString>

namespace platform {

class LateLibrary {
public:
    explicit LateLibrary(const char* soname);

    bool Opened() const { return handle_ != nullptr; }

    template <typename Function>
    bool Bind(Function*& slot, const char* name) {
        slot = reinterpret_cast<Function*>(Symbol(name));
        return slot != nullptr;
    }

    // Logs why the library cannot be used.
    void ReportUnusable() const;

private:
    void* Symbol(const char* name);

    const char* soname_;
    void* handle_ = nullptr;
    QString error_;
};

}  // namespace platform

#define VELTARO_LATE_CALL(name) decltype(&::name) name = nullptr;
#define VELTARO_BIND_LATE_CALL(name) &&library.Bind(calls.name, #name)
#define VELTARO_LATE_LIBRARY(Function, Calls, soname, LIST)                      \
    const Calls* Function() {                                                    \
        static const Calls* const bound = []() -> const Calls* {                 \
            static Calls calls;                                                  \
            ::platform::LateLibrary library(soname);                             \
            if (library.Opened() LIST(VELTARO_BIND_LATE_CALL)) return &calls;    \
            library.ReportUnusable();                                            \
            return nullptr;                                                      \
        }();                                                                     \
        return bound;                                                            \
    }
