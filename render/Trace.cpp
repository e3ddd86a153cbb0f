#include "render/Trace.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "render/CodeText.h"
#include "render/Renderer.h"

namespace {

// The whitespace-separated numbers of a line, or false when a token is not one.
bool Tokens(const std::string& line, std::vector<std::string>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return true;
}

// A token is a number when strtod reads all of it (a NUL inside the line ends the
// C string early, so the end is compared with the token's own length) and the
// value is finite: "1e99999" overflows to infinity and is refused, as are "inf"
// and "nan".
enum class Number { kOK, kMalformed, kNotFinite };

Number ParseFloat(const std::string& token, float& value) {
    char* end = nullptr;
    value = std::strtof(token.c_str(), &end);
    if (end != token.c_str() + token.size() || token.empty()) return Number::kMalformed;
    return std::isfinite(value) ? Number::kOK : Number::kNotFinite;
}

Number ParseDouble(const std::string& token, double& value) {
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || token.empty()) return Number::kMalformed;
    return std::isfinite(value) ? Number::kOK : Number::kNotFinite;
}

// The line for a message: at most 80 bytes, control characters shown as '?'.
std::string Shorten(const std::string& line) {
    std::string out = line.size() > 80 ? line.substr(0, 80) + "..." : line;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

double Length(const TVector3& v) {
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

} // namespace

bool ParseTraceLine(const std::string& line, bool shadow, long number, TraceRequest& request) {
    const size_t expected = shadow ? 10 : 12;
    const char* form = shadow ? "fx fy fz tx ty tz r g b a" : "ox oy oz dx dy dz tin tout r g b a";
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') return false;
    std::vector<std::string> tokens;
    Tokens(line, tokens);
    request = TraceRequest();
    Number parsed = tokens.size() == expected ? Number::kOK : Number::kMalformed;
    for (size_t i = 0; parsed == Number::kOK && i < expected; ++i) {
        // The entry and exit distances are double precision, as TraceRay takes them.
        if (!shadow && (i == 6 || i == 7))
            parsed = ParseDouble(tokens[i], i == 6 ? request.fTIn : request.fTOut);
        else
            parsed = ParseFloat(tokens[i], request.fValues[i]);
    }
    if (parsed == Number::kMalformed)
        throw TraceInputError("input line " + std::to_string(number) + ": expected " +
                              std::to_string(expected) + " numbers (" + form +
                              "): " + Shorten(line));
    if (parsed == Number::kNotFinite)
        throw TraceInputError("input line " + std::to_string(number) +
                              ": a number is out of range (finite numbers only): " + Shorten(line));
    CompleteTraceRequest(request, shadow, "input line " + std::to_string(number),
                         ": " + Shorten(line));
    return true;
}

void CompleteTraceRequest(TraceRequest& request, bool shadow, const std::string& where,
                          const std::string& shown) {
    const float* v = request.fValues;
    // TraceRay forms the end points in float: each must be a finite float.
    for (const double t : {request.fTIn, request.fTOut})
        for (int axis = 0; !shadow && axis < 3; ++axis)
            if (!(std::fabs(double(v[axis]) + double(v[axis + 3]) * t) <=
                  double(std::numeric_limits<float>::max())))
                throw TraceInputError(
                    where + ": an end of the segment is out of the range of a float" + shown);
    request.fLength =
        shadow ? Length(TVector3(v[3] - v[0], v[4] - v[1], v[5] - v[2]))
               : Length(TVector3(v[3], v[4], v[5])) * std::fabs(request.fTOut - request.fTIn);
}

// The longest segment a request may ask for: kTraceMaxSegmentDiagonals times the
// diagonal of the object's box (local space).
double MaxTraceSegmentLength(const RefSceneObject& object) {
    TBBox3D box;
    if (!object.fGeometry || object.fGeometry->GetBoundingBox(box) != QX_S_OK)
        throw RenderError(object.fName + ": no bounding box");
    return kTraceMaxSegmentDiagonals * Length(box.fMax - box.fMin);
}

TQXColorRGBA TraceRequestOn(const RefSceneObject& object, bool shadow, const TraceRequest& request,
                            double maxLength, const std::string& where) {
    const float* v = request.fValues;
    const double tIn = request.fTIn, tOut = request.fTOut;
    // The module marches the whole segment it is given, so its length bounds the
    // work of one request. Segments are not clipped: the answers stay the march's own.
    if (!(request.fLength <= maxLength)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ": the segment is %.6g long, more than %g times the diagonal of the "
                      "object's box (%.6g)",
                      request.fLength, kTraceMaxSegmentDiagonals, maxLength);
        throw TraceInputError(where + text);
    }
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
            colour = TQXColorRGBA(v[8], v[9], v[10], v[11]);
            code = object.fVolume->TraceRay(ray, ray, tIn, tOut, colour, nullptr, nullptr,
                                            object.fInstance, 0, 0, 0, 0);
        }
    } catch (const TQXException& error) {
        throw RenderError(where + ": the module failed (" + CodeText(error.fErrorCode) + ")");
    }
    if (code != QX_S_OK) throw RenderError(where + ": the module answered " + std::to_string(code));
    if (!std::isfinite(colour.R) || !std::isfinite(colour.G) || !std::isfinite(colour.B) ||
        !std::isfinite(colour.A))
        throw RenderError(where + ": the module answered a colour that is not finite");
    return colour;
}

void TraceLines(const RefSceneObject& object, bool shadow, std::istream& input, FILE* output) {
    std::string line;
    const double maxLength = MaxTraceSegmentLength(object);
    for (long number = 1; std::getline(input, line); ++number) {
        TraceRequest request;
        if (!ParseTraceLine(line, shadow, number, request)) continue;
        const TQXColorRGBA colour = TraceRequestOn(object, shadow, request, maxLength,
                                                   "input line " + std::to_string(number));
        std::fprintf(output, "%.9g %.9g %.9g %.9g\n", colour.R, colour.G, colour.B, colour.A);
    }
}
