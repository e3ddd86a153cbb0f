/*
 * Feeds lines of numbers to one scene object's volume or attenuation interface and prints the
 * colour that comes back. TraceLines splits each line with Tokens, converts the pieces with
 * ParseFloat and ParseDouble, makes the call and prints before it reads the next line. Answers for
 * earlier lines have therefore already gone to the output when a bad line or a failing object ends
 * the run with an exception.
 */
#include "Trace.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Renderer.h"
#include "frame/QXException.h"
#include "refhost/RefSceneLoader.h"

namespace {

// The whitespace-separated numbers of a line, or false when a token is not one.
bool Tokens(const std::string& line, std::vector<std::string>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        // Counting '\r' as a separator lets lines with CRLF endings parse like the others.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        // Trailing separators leave start at the end of the line, and this test keeps them from
        // adding an empty token.
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return true;
}

// The whole token must be consumed: "1.5x" stops at the x and is refused, and so is a token where
// strtof reads nothing.
bool ParseFloat(const std::string& token, float& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtof(token.c_str(), &end);
    return end && *end == '\0' && end != token.c_str();
}

bool ParseDouble(const std::string& token, double& value) {
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end && *end == '\0' && end != token.c_str();
}

// Keeps error messages short: a line of 81 bytes becomes its first 80 and "...".
std::string Shorten(const std::string& line) {
    return line.size() > 80 ? line.substr(0, 80) + "..." : line;
}

} // namespace

void TraceLines(const RefSceneObject& object, bool shadow, std::istream& input, FILE* output) {
    // Two triples and a colour make 3 + 3 + 4 = 10 numbers; a full ray adds two distances for 12.
    const size_t expected = shadow ? 10 : 12;
    const char* form = shadow ? "fx fy fz tx ty tz r g b a" : "ox oy oz dx dy dz tin tout r g b a";
    std::string line;
    std::vector<std::string> tokens;
    // Skipped lines are counted too, so the number in a message matches the line's place in the
    // input.
    for (long number = 1; std::getline(input, line); ++number) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        Tokens(line, tokens);
        float v[12] = {};
        double tIn = 0.0, tOut = 0.0;
        bool ok = tokens.size() == expected;
        // A wrong token count leaves ok false, so the loop never indexes past the tokens.
        for (size_t i = 0; ok && i < expected; ++i) {
            // The entry and exit distances are double precision, as TraceRay takes them.
            if (!shadow && (i == 6 || i == 7))
                ok = ParseDouble(tokens[i], i == 6 ? tIn : tOut);
            else
                ok = ParseFloat(tokens[i], v[i]);
        }
        if (!ok)
            throw TraceInputError("input line " + std::to_string(number) + ": expected " +
                                  std::to_string(expected) + " numbers (" + form +
                                  "): " + Shorten(line));
        QXCOMErr code = QX_S_OK;
        TQXColorRGBA colour;
        // Lights answer in the object's frame, as they do while rendering.
        const RefObjectFrame frame(object.fInstance);
        try {
            if (shadow) {
                colour = TQXColorRGBA(v[6], v[7], v[8], v[9]);
                code = object.fAttenuation->GetVolumeAttenuation(
                    TVector3(v[0], v[1], v[2]), TVector3(v[3], v[4], v[5]), colour, nullptr, 0, 0);
            } else {
                Ray3D ray;
                ray.fOrigin = TVector3(v[0], v[1], v[2]);
                ray.fDirection = TVector3(v[3], v[4], v[5]);
                // The colour goes in with the line's values and holds the answer after the call.
                colour = TQXColorRGBA(v[8], v[9], v[10], v[11]);
                code = object.fVolume->TraceRay(ray, ray, tIn, tOut, colour, nullptr, nullptr,
                                                object.fInstance, 0, 0, 0, 0);
            }
        } catch (const TQXException& error) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(error.fErrorCode));
            throw RenderError("input line " + std::to_string(number) + ": the module failed (" +
                              text + ")");
        }
        // Anything but QX_S_OK ends the run, and no colour is printed for that line.
        if (code != QX_S_OK)
            throw RenderError("input line " + std::to_string(number) + ": the module answered " +
                              std::to_string(code));
        std::fprintf(output, "%.9g %.9g %.9g %.9g\n", colour.R, colour.G, colour.B, colour.A);
    }
}
