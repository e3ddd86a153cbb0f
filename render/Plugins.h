// Finding and loading the modules: next to the executable, then in ../lib/gasrender
// relative to it, or in the directories
// of GASRENDER_PLUGINS (colon-separated) when it is set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefModule.h"

class RefHost;

// The directories searched, in order.
std::vector<std::string> PluginDirectories();

// The running executable's directory and the installed layout's library
// directory beside it (../lib/gasrender), where gasrender's own libraries live;
// empty when /proc/self/exe cannot be read.
std::vector<std::string> ExecutableLibraryDirectories();

// Whether path names a regular file.
bool IsFile(const std::string& path);

// The loaded modules (either may be missing: its RefModule is then not loaded).
struct LoadedPlugins {
    RefModule fGas;
    RefModule fRimRatio;
    std::vector<std::string> fProblems; // why a module was not loaded

    RefModules Get() {
        return {fGas.IsLoaded() ? &fGas : nullptr, fRimRatio.IsLoaded() ? &fRimRatio : nullptr};
    }
};

// Loads Gas.so and RimRatio.so from the first directory that holds each.
void LoadPlugins(RefHost& host, LoadedPlugins& plugins);
