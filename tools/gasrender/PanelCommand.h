// `gasrender panel`: opens the property panel of one object of a scene in the
// reference host's panel framework, applies commands read from standard input
// (one JSON object per line) and prints the panel's state after each as one JSON
// line. With a save path, the edited scene is written when every command worked.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

struct PanelOptions {
    std::string fScene;
    std::string fObject;
    int32_t fModifier = -1; // >= 0: the panel of the object's modifier at this index
    std::string fSave;      // empty: nothing is written
};

// Returns the exit code: 0, 2 for bad input (the message names the line), 1 for
// a failure of the host or a module. Messages go to stderr.
int RunPanel(const PanelOptions& options, std::istream& input, FILE* output);
