// `gasrender trace` and the Python module's traces: one object of a scene, one
// TraceRay (or, for shadow rays, GetVolumeAttenuation) per request (an input
// line, an array row), in order, on one thread.
#pragma once

#include <cstdio>
#include <istream>
#include <stdexcept>
#include <string>

#include "frame/QXColor.h"

struct RefSceneObject;

// A malformed input line; the message names the line.
class TraceInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A line's segment may be at most this many times the diagonal of the object's
// box long (local space); longer ones are refused, not clipped.
inline constexpr double kTraceMaxSegmentDiagonals = 16.0;

// One input line read: the numbers in line order (tin and tout apart, in double)
// and the length of the segment they describe, in local space.
struct TraceRequest {
    float fValues[12] = {};
    double fTIn = 0.0;
    double fTOut = 0.0;
    double fLength = 0.0;
};

// Reads one line: false for a blank or '#' line; throws TraceInputError naming
// the line number for anything but the expected count of finite numbers.
bool ParseTraceLine(const std::string& line, bool shadow, long number, TraceRequest& request);

// The checks every request gets, whatever it was read from, and its length:
// each end of a ray's segment must be a finite float. The values must already
// be finite. Throws TraceInputError "<where>: ...<shown>".
void CompleteTraceRequest(TraceRequest& request, bool shadow, const std::string& where,
                          const std::string& shown);

// The longest segment a request may ask for on this object (local space).
// Throws RenderError when the object has no box.
double MaxTraceSegmentLength(const RefSceneObject& object);

// One request on the object: the colour TraceRay or GetVolumeAttenuation
// answers. where names the request in messages ("input line 3"). Throws
// TraceInputError for a segment longer than maxLength, RenderError when the
// object fails or answers a colour that is not finite.
TQXColorRGBA TraceRequestOn(const RefSceneObject& object, bool shadow, const TraceRequest& request,
                            double maxLength, const std::string& where);

// Reads lines from input and writes one "r g b a" line (%.9g) per ray to output.
// Blank lines and lines starting with '#' are skipped. Throws TraceInputError for
// a malformed line (also a number that is not finite, or a segment beyond the
// bound above) and RenderError when the object fails.
void TraceLines(const RefSceneObject& object, bool shadow, std::istream& input, FILE* output);
