// Exit codes of gasrender and its one-line error report, shared by every command.
#pragma once

#include <cstdio>
#include <string>

constexpr int kExitOK = 0;
constexpr int kExitFailure = 1;  // a failure while loading, preparing or rendering
constexpr int kExitBadInput = 2; // a usage, scene or input-line error

// Where Report's lines go instead of stderr when set: a job over several processes
// collects each process's first message and prints the one that matters once.
inline void (*&ReportSink())(int code, const std::string& message) {
    static void (*sink)(int, const std::string&) = nullptr;
    return sink;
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
