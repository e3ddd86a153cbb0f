// `gasrender trace`: rays from stdin through one object of a scene (Trace.h reads
// and traces the lines), one answer line per ray on stdout.
#pragma once

#include <string>

struct TraceOptions {
    std::string fScene;   // scene file (JSON)
    std::string fObject;  // the object traced
    bool fShadow = false; // shadow rays (GetVolumeAttenuation)
    bool fStrict = false; // a warning about the scene is an error: exit 2
};

// Returns the exit code: 0, 2 for bad input (scene, object, input line), 1 for a
// failure of a module.
int RunTrace(const TraceOptions& options);
