// Libraries of gasrender's own that only one command needs (gasrender-vdb.so for
// bake, gasrender-serve.so for serve, gasrender-mpi.so for render --mpi), loaded
// when that command runs rather than linked into the executable, so that every
// other run starts without loading and binding them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Opens FILE from beside the running executable (/proc/self/exe), then from
// ../lib/gasrender relative to it (the installed layout); into the global symbol
// scope when global is set. Never from the working directory or a directory named
// by the environment: these libraries run with the user's rights on every such
// command. Returns the dlopen handle, kept open for the rest of the process, or
// null with a one-line reason in error.
void* OpenCommandLibrary(const char* file, std::string& error, bool global = false);

// Opens FILE from the first of DIRECTORIES that holds it, by absolute path; null
// with a one-line reason in error when none does or it cannot be loaded.
void* OpenLibraryIn(const std::vector<std::string>& directories, const char* file,
                    std::string& error, bool global = false);

// Opens FILE as above and finds its entry point; null with a reason in error when
// the library cannot be opened or has no such entry point (another version).
void* FindCommandEntry(const char* file, const char* entryPoint, std::string& error,
                       bool global = false);

// The interface of the given version that FILE's entry point answers (each
// library's C seam: const Interface* entry(uint32_t version)); null with a reason
// in error when the library is missing or is another version.
template <class Interface>
const Interface* OpenCommandInterface(const char* file, const char* entryPoint, uint32_t version,
                                      std::string& error, bool global = false) {
    void* entry = FindCommandEntry(file, entryPoint, error, global);
    if (!entry) return nullptr;
    using GetInterface = const Interface* (*)(uint32_t);
    const Interface* answer = reinterpret_cast<GetInterface>(entry)(version);
    if (!answer) error = std::string(file) + " does not match this gasrender (another version)";
    return answer;
}
