// Fuzz target: the trace command's line reader. Every line either is skipped,
// is refused with a TraceInputError, or yields finite numbers and a length that
// is not negative; anything else (a crash, a sanitizer report, another
// exception) is a finding. The first byte chooses camera or shadow lines.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/Trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool shadow = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t start = 0;
    for (long number = 1; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        TraceRequest request;
        try {
            if (!ParseTraceLine(line, shadow, number, request)) continue;
        } catch (const TraceInputError& error) {
            const std::string message = error.what();
            if (message.find("input line " + std::to_string(number) + ":") != 0) std::abort();
            continue;
        }
        for (const float v : request.fValues)
            if (!std::isfinite(v)) std::abort();
        if (!std::isfinite(request.fTIn) || !std::isfinite(request.fTOut)) std::abort();
        if (request.fLength < 0.0) std::abort();
    }
    return 0;
}
