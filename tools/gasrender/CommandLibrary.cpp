/*
 * Loads a command's shared library from the directories of the executable and looks up its entry
 * point. Both functions answer null on failure and put the reason in error.
 */
#include "CommandLibrary.h"

#include <dlfcn.h>

#include <vector>

#include "render/Plugins.h"

void* OpenCommandLibrary(const char* file, std::string& error, bool global) {
    // No fallback to the working directory when the executable's cannot be told.
    const std::vector<std::string> directories = ExecutableLibraryDirectories();
    if (directories.empty()) {
        error = std::string("cannot find ") + file + ": the executable's directory is unknown";
        return nullptr;
    }
    // The first directory that holds the file decides: if that copy fails to load, the error is
    // reported and the next directory is not tried. RTLD_NOW makes unresolved functions fail here
    // rather than at their first call.
    for (const std::string& directory : directories) {
        const std::string path = directory + "/" + file;
        if (!IsFile(path)) continue;
        // Always an absolute path: dlopen then searches nowhere else.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL)))
            return handle;
        const char* reason = dlerror();
        error = "cannot load " + path + " (" + (reason ? reason : "unknown reason") + ")";
        return nullptr;
    }
    error = std::string(file) + " not found beside gasrender (searched " + directories[0] + ", " +
            directories[1] + ")";
    return nullptr;
}

void* FindCommandEntry(const char* file, const char* entryPoint, std::string& error, bool global) {
    void* library = OpenCommandLibrary(file, error, global);
    if (!library) return nullptr;
    // The library stays open, since the entry is only valid while it is loaded.
    void* entry = dlsym(library, entryPoint);
    if (!entry) error = std::string(file) + " does not match this gasrender (another version)";
    return entry;
}
