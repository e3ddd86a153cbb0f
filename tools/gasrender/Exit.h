// Exit codes of gasrender and its one-line error report, shared by every command.
#pragma once

#include <cstdio>
#include <string>

constexpr int kExitOK = 0;
constexpr int kExitFailure = 1;  // a failure while loading, preparing or rendering
constexpr int kExitBadInput = 2; // a usage, scene or input-line error

// One line on stderr; returns the exit code.
inline int Report(int code, const std::string& message) {
    std::fprintf(stderr, "gasrender: %s\n", message.c_str());
    return code;
}
