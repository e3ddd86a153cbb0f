/*
 * Runs programs in two ways: popen for a whole shell command, and fork with execv for a child that
 * the test reads from, signals and waits for. A ChildProcess holds the pid and the read end of the
 * pipe; Wait and WaitFor collect the status and pass it to Reap. Reap sets fEnded, after which
 * signals and waits leave the pid alone, since the system may give a reaped pid to another
 * process.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace testsupport {

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.fOutput.append(buffer, n);
    const int status = pclose(pipe);
    // pclose answers a wait status, not an exit code: after exit 3 WEXITSTATUS gives back 3, while
    // a shell killed by a signal has no exit code and gives -1.
    result.fExit = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ChildProcess::ChildProcess(const std::string& directory, const std::string& program,
                           const std::vector<std::string>& args, const ChildOutput& output) {
    int out[2] = {-1, -1};
    if (output.fStdoutPipe && pipe(out) != 0) return;
    // Everything the child needs is made before the fork: it only calls what is
    // safe between fork and exec.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string errorPath = output.fStderrPath.empty() ? "/dev/null" : output.fStderrPath;
    fPid = fork();
    if (fPid == 0) {
        // The parent cannot see a failed chdir or execv directly: Started() is still true, and the
        // failure shows as exit code 127.
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (output.fStdoutPipe) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
        }
        const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (output.fStdoutPipe) {
        // While the parent kept this write end open, ReadLine would never see end of file after
        // the child ended.
        close(out[1]);
        if (fPid > 0)
            fStdout = out[0];
        else
            close(out[0]);
    }
}

ChildProcess::~ChildProcess() {
    if (fPid > 0 && !fEnded) {
        Signal(SIGKILL);
        Wait();
    }
    if (fStdout >= 0) close(fStdout);
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    std::string line;
    if (fStdout < 0) return line;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        // What is left is worked out anew for each byte, so the timeout bounds the whole line and
        // not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd entry{fStdout, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        // One byte at a time: what follows the line stays in the pipe.
        if (read(fStdout, &c, 1) != 1) break;
        line += c;
    }
    return line;
}

void ChildProcess::Signal(int signal) {
    if (fPid > 0 && !fEnded) kill(fPid, signal);
}

int ChildProcess::Reap(int status) {
    fEnded = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::Wait() {
    if (fPid <= 0 || fEnded) return -1;
    int status = 0;
    waitpid(fPid, &status, 0);
    return Reap(status);
}

bool ChildProcess::WaitFor(std::chrono::milliseconds timeout, int& exitCode) {
    if (fPid <= 0 || fEnded) return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // WNOHANG gives 0 while the child runs. The status is asked before the clock, so even a zero
    // timeout notices a child that has already ended.
    while (waitpid(fPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    exitCode = Reap(status);
    return true;
}

} // namespace testsupport
