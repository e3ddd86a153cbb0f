/*
 * Finds the shared modules on disk and loads them into the host. LoadPlugins runs LoadOne for each
 * module, which walks the directories that come from the environment variable or, without it, from
 * the executable's own location. A module that is not found or does not load adds a line to the
 * problem list and does not stop the other.
 */
#include "render/Plugins.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "refhost/services/RefHost.h"

std::vector<std::string> ExecutableLibraryDirectories() {
    char path[4096];
    // readlink does not terminate its result, so one byte is kept back for the zero added below.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    path[length] = '\0';
    const std::string text(path);
    const size_t slash = text.find_last_of('/');
    if (slash == std::string::npos || text[0] != '/') return {};
    const std::string directory = text.substr(0, slash);
    return {directory, directory + "/../lib/gasrender"};
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

void LoadOne(RefHost& host, const char* file, RefModule& module,
             std::vector<std::string>& problems) {
    for (const std::string& directory : PluginDirectories()) {
        const std::string path = directory + "/" + file;
        if (!IsFile(path)) continue;
        // The first directory holding the file decides: when its load fails, later directories are
        // not tried.
        if (!module.Load(path, host.GetRoot())) problems.push_back(module.GetError());
        return;
    }
    std::string searched;
    for (const std::string& directory : PluginDirectories())
        searched += (searched.empty() ? "" : ", ") + directory;
    problems.push_back(std::string(file) + " not found (searched " + searched +
                       "; set GASRENDER_PLUGINS to the directory that holds the modules)");
}

} // namespace

std::vector<std::string> PluginDirectories() {
    std::vector<std::string> directories;
    const char* variable = std::getenv("GASRENDER_PLUGINS");
    // Without the variable: beside the executable (the build tree), then the
    // installed layout bin/gasrender + lib/gasrender/*.so; the working directory
    // when the executable's cannot be told.
    if (!variable) {
        std::vector<std::string> beside = ExecutableLibraryDirectories();
        if (beside.empty()) return {".", "./../lib/gasrender"};
        return beside;
    }
    std::string list(variable);
    size_t start = 0;
    // Empty entries are dropped, so "a::b" gives a and b. A variable that is set but empty gives
    // no directories at all, not the defaults.
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        const std::string entry =
            list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!entry.empty()) directories.push_back(entry);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return directories;
}

void LoadPlugins(RefHost& host, LoadedPlugins& plugins) {
    LoadOne(host, "Gas.so", plugins.fGas, plugins.fProblems);
    LoadOne(host, "RimRatio.so", plugins.fRimRatio, plugins.fProblems);
}
