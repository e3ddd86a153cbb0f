// Libraries of gasrender's own that only one command needs (gasrender-vdb.so for
// bake, gasrender-serve.so for serve, gasrender-mpi.so for render --mpi), loaded
// when that command runs rather than linked into the executable, so that every
// other run starts without loading and binding them.
#pragma once

#include <string>

// Opens FILE from beside the running executable (/proc/self/exe), then from
// ../lib/gasrender relative to it (the installed layout); into the global symbol
// scope when global is set. Never from the working directory or a directory named
// by the environment: these libraries run with the user's rights on every such
// command. Returns the dlopen handle, kept open for the rest of the process, or
// null with a one-line reason in error.
void* OpenCommandLibrary(const char* file, std::string& error, bool global = false);
