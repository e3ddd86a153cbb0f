// Running programs from a test: a shell command whose output is captured, and a
// child process started directly, to be signalled and waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
    int fExit = -1;      // the exit code; -1 when the command could not run or was killed
    std::string fOutput; // everything it wrote to standard output
};

// Runs a shell command to its end, capturing its standard output.
CommandResult RunCommand(const std::string& command);

// What a child's standard output and error are connected to.
struct ChildOutput {
    bool fStdoutPipe = false; // true: readable through ChildProcess::ReadLine
    std::string fStderrPath;  // file (relative to the directory) for stderr; empty: /dev/null
};

// A program started by fork and exec in a directory. A child still running when
// the object goes is killed and reaped.
class ChildProcess {
public:
    ChildProcess(const std::string& directory, const std::string& program,
                 const std::vector<std::string>& args, const ChildOutput& output = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return fPid > 0; }
    // The first line the child writes to its standard output (with its newline),
    // or what came before it ended or the timeout passed.
    std::string ReadLine(std::chrono::milliseconds timeout);
    void Signal(int signal);
    // Waits for the child to end; its exit code, -1 when a signal ended it.
    int Wait();
    // The same within the timeout; false (and the child left running) when it
    // has not ended by then.
    bool WaitFor(std::chrono::milliseconds timeout, int& exitCode);

private:
    int Reap(int status);

    pid_t fPid = -1;
    int fStdout = -1;
    bool fEnded = false;
};

} // namespace testsupport
