#include "CommandLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// The running executable's directory, or empty when it cannot be told (no
// fallback to ".": that would be the working directory).
std::string ExecutableDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    const std::string text(path);
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos || text[0] != '/' ? "" : text.substr(0, slash);
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void* OpenCommandLibrary(const char* file, std::string& error, bool global) {
    const std::string executable = ExecutableDirectory();
    if (executable.empty()) {
        error = std::string("cannot find ") + file + ": the executable's directory is unknown";
        return nullptr;
    }
    const std::vector<std::string> directories = {executable, executable + "/../lib/gasrender"};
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
