// Exit codes of gasrender, its one-line error report, and the one place where
// an exception that ends a command becomes its message and exit code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/CodeText.h"

constexpr int kExitOK = 0;
constexpr int kExitFailure = 1;  // a failure while loading, preparing or rendering
constexpr int kExitBadInput = 2; // a usage, scene or input-line error

// Bad input a command finds itself (an option that does not fit, an object not
// in the scene); the message names the option. Exit 2.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where Report's lines go instead of stderr when set: a job over several processes
// collects each process's first message and prints the one that matters once.
inline void (*&ReportSink())(int code, const std::string& message) {
    static void (*sink)(int, const std::string&) = nullptr;
    return sink;
}

// The message for an exception a module raised: "a module failed (0x80004005)".
inline std::string ModuleFailureText(int32_t code) {
    return std::string("a module failed (") + CodeText(code) + ")";
}

// One line on stderr; returns the exit code.
inline int Report(int code, const std::string& message) {
    if (ReportSink()) {
        ReportSink()(code, message);
        return code;
    }
    std::fprintf(stderr, "gasrender: %s\n", message.c_str());
    return code;
}

// Prints warnings about what loaded but probably does nothing, each once, as
// "gasrender: warning: …"; call it after the command's own checks, so that an
// error found later is the only line. With strict the first warning is the
// command's error instead (InputError: exit 2, one line).
void ReportWarnings(const std::vector<std::string>& warnings, bool strict);

// Reports the exception being handled and answers its exit code: 2 for bad input
// (InputError, a scene error, a malformed --frames, trace line or bake grid), 1
// for anything else (a module's exception, a failure of the host or the render).
// What stdout holds so far is flushed first. Call only inside a catch block.
int ReportCurrentException();

// Runs a command's body (which answers the exit code); an exception that leaves
// it is reported and mapped by ReportCurrentException.
template <class Body> int RunReporting(Body&& body) {
    try {
        return body();
    } catch (...) {
        return ReportCurrentException();
    }
}
