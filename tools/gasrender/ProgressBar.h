// Progress and cancel for gasrender: a bar on a terminal (percentage and time
// left), or nothing at all; either way Ctrl-C asks the running work to stop.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "refhost/services/RefInterrupter.h"

class ProgressBar final : public RefInterrupter {
public:
    // visible: draw on stderr (only when it is a terminal and --quiet is absent).
    explicit ProgressBar(bool visible);
    ~ProgressBar() override;

    void Start(const char* title) override;
    void End() override;
    bool WasInterrupted(float percent = -1.0f) override;

    // Routes Ctrl-C (SIGINT) to WasInterrupted for the life of the program.
    static void InstallInterruptHandler();
    static bool InterruptRequested();
    // The signal that asked to stop (SIGINT, SIGTERM), or 0.
    static int InterruptSignal();

private:
    struct Task {
        std::string fTitle;
        std::chrono::steady_clock::time_point fStart;
        float fPercent;
    };
    void Draw(bool force);
    void Clear();

    bool fVisible;
    std::mutex fMutex;
    std::vector<Task> fTasks;
    std::chrono::steady_clock::time_point fLastDraw;
    size_t fDrawnWidth = 0;
};
