// The set-up every whole-render benchmark shares: the modules beside the
// benchmark loaded into a host, and a scene loaded from its JSON text.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "render/Plugins.h"

// The scene, or null (the benchmark skipped, saying why) when the Gas module
// is not beside the benchmark.
inline std::unique_ptr<RefLoadedScene> LoadBenchScene(benchmark::State& state, RefHost& host,
                                                      LoadedPlugins& plugins, const char* json) {
    LoadPlugins(host, plugins);
    if (!plugins.fGas.IsLoaded()) {
        state.SkipWithError("the Gas module was not found next to the benchmark");
        return nullptr;
    }
    return RefLoadScene(RefParseJson(json, "benchmark scene"), host, plugins.Get());
}
