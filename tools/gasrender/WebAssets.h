// The files of `gasrender serve`'s page (tools/gasrender/web/), built into the
// binary by the build (WebAssets.cpp is generated), so that the page needs
// nothing beside the program and nothing from the network.
#pragma once

#include <cstddef>

struct WebAsset {
    const char* fPath;        // "/app.js"
    const char* fContentType; // "text/javascript; charset=utf-8"
    const unsigned char* fData;
    size_t fSize;
};

extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;
