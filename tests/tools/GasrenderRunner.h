// Runs the built gasrender binary in a scratch directory with given arguments,
// standard input and environment, and captures what it writes.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Paths.h"

struct RunResult {
    int fExit = -1;
    std::string fOut;
    std::string fErr;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A fresh directory for one test's files, removed with the object.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& name)
        : fPath("/tmp/gasrender-test-" + std::to_string(static_cast<long>(getpid())) + "-" + name) {
        std::system(("rm -rf " + ShellQuote(fPath) + " && mkdir -p " + ShellQuote(fPath)).c_str());
    }
    ~ScratchDirectory() { std::system(("rm -rf " + ShellQuote(fPath)).c_str()); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    operator const std::string&() const { return fPath; }
    const std::string& Path() const { return fPath; }
    std::string operator+(const std::string& tail) const { return fPath + tail; }

    // The names in the directory, sorted.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        if (DIR* directory = opendir(fPath.c_str())) {
            while (dirent* entry = readdir(directory)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(directory);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string fPath;
};

// The names in a scratch directory without the runner's own files (.stdin, …).
inline std::vector<std::string> Files(const ScratchDirectory& directory) {
    std::vector<std::string> names;
    for (const std::string& name : directory.List())
        if (name[0] != '.') names.push_back(name);
    return names;
}

// Runs a shell command that sends its output to directory/.stdout and .stderr,
// and collects its exit status and both outputs.
inline RunResult RunInDirectory(const std::string& directory, const std::string& command) {
    const int status = std::system(command.c_str());
    RunResult result;
    result.fExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.fOut = ReadFile(directory + "/.stdout");
    result.fErr = ReadFile(directory + "/.stderr");
    return result;
}

// environment: "NAME=value" entries set for this run only.
inline RunResult RunGasrender(const std::string& directory, const std::vector<std::string>& args,
                              const std::string& input = "",
                              const std::vector<std::string>& environment = {}) {
    WriteFile(directory + "/.stdin", input);
    std::string command = "cd " + ShellQuote(directory) + " && env";
    for (const std::string& entry : environment)
        command += " " + ShellQuote(entry);
    command += " " + ShellQuote(testsupport::GasrenderPath());
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " < .stdin > .stdout 2> .stderr";
    return RunInDirectory(directory, command);
}

// Runs a copy of gasrender alone in directory/bin (made on first use), with the
// built modules through GASRENDER_PLUGINS, from directory and with the library
// path set to it: for what gasrender does without a library of its own beside it.
// besideFiles: "NAME=contents" files written into directory/bin first.
inline RunResult RunLoneGasrender(const std::string& directory,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& besideFiles = {}) {
    const std::string bin = directory + "/bin";
    if (!FileExists(bin + "/gasrender"))
        std::system(("mkdir -p " + ShellQuote(bin) + " && cp " +
                     ShellQuote(testsupport::GasrenderPath()) + " " + ShellQuote(bin + "/"))
                        .c_str());
    for (const std::string& file : besideFiles) {
        const size_t equals = file.find('=');
        WriteFile(bin + "/" + file.substr(0, equals), file.substr(equals + 1));
    }
    std::string command = "cd " + ShellQuote(directory) + " && env LD_LIBRARY_PATH=. " +
                          ShellQuote("GASRENDER_PLUGINS=" + std::string(GAS_BINARY_DIR)) +
                          " bin/gasrender";
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " < /dev/null > .stdout 2> .stderr";
    return RunInDirectory(directory, command);
}
