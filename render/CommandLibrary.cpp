/*
 * Loads shared libraries from a fixed list of directories and looks up entry points in them.
 * OpenFirst does the search for both open functions and tells them by the error text which failure
 * occurred: empty means no directory holds the file, non-empty means a copy was found but would
 * not load. FindCommandEntry adds the symbol lookup.
 */
#include "render/CommandLibrary.h"

#include <dlfcn.h>

#include <vector>

#include "render/Plugins.h"

namespace {

// Null and an empty error when FILE is in none of DIRECTORIES.
void* OpenFirst(const std::vector<std::string>& directories, const char* file, std::string& error,
                bool global) {
    for (const std::string& directory : directories) {
        const std::string path = directory + "/" + file;
        if (!IsFile(path)) continue;
        // Always an absolute path: dlopen then searches nowhere else.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL)))
            return handle;
        const char* reason = dlerror();
        error = "cannot load " + path + " (" + (reason ? reason : "unknown reason") + ")";
        // The search ends at the first copy that exists, so a broken one is reported rather than
        // passed over for a copy in a later directory.
        return nullptr;
    }
    return nullptr;
}

} // namespace

void* OpenCommandLibrary(const char* file, std::string& error, bool global) {
    // No fallback to the working directory when the executable's cannot be told.
    const std::vector<std::string> directories = ExecutableLibraryDirectories();
    if (directories.empty()) {
        error = std::string("cannot find ") + file + ": the executable's directory is unknown";
        return nullptr;
    }
    // OpenFirst leaves error untouched when it finds no file, so text left from an earlier call
    // would be taken for a load failure.
    error.clear();
    if (void* handle = OpenFirst(directories, file, error, global)) return handle;
    // The message reads two entries, so it relies on a non-empty list holding at least two.
    if (error.empty())
        error = std::string(file) + " not found beside gasrender (searched " + directories[0] +
                ", " + directories[1] + ")";
    return nullptr;
}

void* OpenLibraryIn(const std::vector<std::string>& directories, const char* file,
                    std::string& error, bool global) {
    error.clear();
    if (void* handle = OpenFirst(directories, file, error, global)) return handle;
    if (error.empty()) {
        error = std::string(file) + " not found (searched";
        for (size_t i = 0; i < directories.size(); ++i)
            error += (i ? ", " : " ") + directories[i];
        error += ")";
    }
    return nullptr;
}

void* FindCommandEntry(const char* file, const char* entryPoint, std::string& error, bool global) {
    void* library = OpenCommandLibrary(file, error, global);
    if (!library) return nullptr;
    // On a failed lookup the library stays loaded; only the entry is null.
    void* entry = dlsym(library, entryPoint);
    if (!entry) error = std::string(file) + " does not match this gasrender (another version)";
    return entry;
}
