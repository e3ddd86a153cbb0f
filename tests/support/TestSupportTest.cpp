// The tests' own plumbing: commands, child processes and waiting behave as the
// tests that lean on them assume.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/Process.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildOutput;
using testsupport::ChildProcess;

TEST(TestSupportCommand, CapturesStandardOutputAndTheExitCode) {
    struct Case {
        const char* fCommand;
        int fExit;
        const char* fOutput;
    };
    // In the second case err goes to standard error, which popen does not capture. In the third $$
    // is the shell's own pid, so it kills itself and leaves no exit code, hence -1.
    const Case cases[] = {
        {"printf 'a\\nb'", 0, "a\nb"},
        {"echo out; echo err >&2; exit 3", 3, "out\n"},
        {"kill -KILL $$", -1, ""},
    };
    for (const Case& c : cases) {
        const testsupport::CommandResult run = testsupport::RunCommand(c.fCommand);
        EXPECT_EQ(run.fExit, c.fExit) << c.fCommand;
        EXPECT_EQ(run.fOutput, c.fOutput) << c.fCommand;
    }
}

TEST(TestSupportChild, ReadsTheFirstLineAndAnswersTheExitCode) {
    ChildProcess child("/", "/bin/sh", {"-c", "echo first; echo second; exit 7"},
                       ChildOutput{true, ""});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadLine(10s), "first\n");
    // This line is still in the pipe only because the first call read no further than its own
    // newline.
    EXPECT_EQ(child.ReadLine(10s), "second\n");
    EXPECT_EQ(child.Wait(), 7);
}

TEST(TestSupportChild, RunsInItsDirectory) {
    ChildProcess child("/tmp", "/bin/sh", {"-c", "pwd"}, ChildOutput{true, ""});
    EXPECT_EQ(child.ReadLine(10s), "/tmp\n");
    EXPECT_EQ(child.Wait(), 0);
}

TEST(TestSupportChild, WaitForGivesUpOnARunningChildThatASignalThenEnds) {
    // With exec, sleep takes over the shell's pid, so the signal reaches sleep itself and not a
    // shell waiting for it.
    ChildProcess child("/", "/bin/sh", {"-c", "exec sleep 60"});
    ASSERT_TRUE(child.Started());
    int exitCode = 0;
    // A wait that gives up leaves exitCode at 0, so the -1 below can only come from the second
    // wait.
    EXPECT_FALSE(child.WaitFor(100ms, exitCode));
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.WaitFor(10s, exitCode));
    EXPECT_EQ(exitCode, -1) << "ended by the signal";
}

TEST(TestSupportWaitFor, AnswersWhetherTheConditionCameTrueInTime) {
    std::atomic<bool> flag{false};
    // The flag turns true after 50 ms, far inside the 10 s limit, so WaitFor has to ask
    // repeatedly. The thread is joined before the flag it refers to goes away.
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        flag = true;
    });
    EXPECT_TRUE(testsupport::WaitFor([&] { return flag.load(); }, 10s));
    setter.join();

    // Taken before WaitFor sets its own deadline, so the time measured cannot be less than the 100
    // ms timeout.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(testsupport::WaitFor([] { return false; }, 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

} // namespace
