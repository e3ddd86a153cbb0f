// `gasrender info`: the modules found and their classes, as text or JSON.
#pragma once

struct InfoOptions {
    bool fJson = false; // print the list as JSON
};

// Returns the exit code: 0, or 1 when no module was found.
int RunInfo(const InfoOptions& options);
