// Exit codes of gasrender and its one-line error report, shared by every command.
#pragma once

#include <cstdint>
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

// The message for an exception a module raised: "a module failed (0x80004005)".
inline std::string ModuleFailureText(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return std::string("a module failed (") + text + ")";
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
