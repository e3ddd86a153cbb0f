// `gasrender info`: the modules found and their classes, as text or JSON; with a
// scene, also where each of its gas objects lies.
#pragma once

#include <string>

struct InfoOptions {
    bool fJson = false; // print the list as JSON
    std::string fScene; // a scene whose objects' boxes are printed too ("" none, "-" stdin)
};

// Returns the exit code: 0; 1 when no module was found; 2 for a bad scene.
int RunInfo(const InfoOptions& options);
