// `gasrender params`: a class's default parameters as a scene's "params" object,
// a description of each (--doc), or of every class as Markdown (--markdown).
#pragma once

#include <string>

struct ParamsOptions {
    std::string fClass;     // Clouds, Twist, RimRatio, ...
    bool fDoc = false;      // describe each parameter
    bool fMarkdown = false; // every class as Markdown (docs/parameters.md)
    bool fFlags = false;    // the ramp-off flag names
};

// Returns the exit code: 0, 2 for a class that is unknown or missing, 1 for a
// failure of the host or a module.
int RunParams(const ParamsOptions& options);
