// How a module's result or exception code appears in messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The code as eight hex digits: "0x80004005".
inline std::string CodeText(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}
