// `gasrender trace`: one object of a scene, one TraceRay (or, for shadow rays,
// GetVolumeAttenuation) per input line, in order, on one thread.
#pragma once

#include <cstdio>
#include <istream>
#include <stdexcept>
#include <string>

struct RefSceneObject;

// A malformed input line; the message names the line.
class TraceInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads lines from input and writes one "r g b a" line (%.9g) per ray to output.
// Blank lines and lines starting with '#' are skipped. Throws TraceInputError for
// a malformed line and RenderError when the object fails.
void TraceLines(const RefSceneObject& object, bool shadow, std::istream& input, FILE* output);
