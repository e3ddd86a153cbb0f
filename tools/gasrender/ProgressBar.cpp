/*
 * Draws one progress line on stderr for a stack of nested tasks, and turns SIGINT and SIGTERM into
 * a flag that running work polls. Start pushes a task and End pops it; the line shows the
 * innermost one, with the percentage WasInterrupted last recorded for it. Draw and Clear do not
 * lock, so their callers hold fMutex. The flag is shared by the whole process and is not reset
 * here.
 */
#include "ProgressBar.h"

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int signal) {
    gInterrupted = signal;
}

// Rounds to the nearest second before splitting, so 59.6 gives 1:00 and 3725 gives 1:02:05.
std::string Clock(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

ProgressBar::ProgressBar(bool visible) : fVisible(visible) {}

ProgressBar::~ProgressBar() {
    std::lock_guard<std::mutex> lock(fMutex);
    Clear();
}

void ProgressBar::InstallInterruptHandler() {
    // A termination request stops the render the same way: the temporary image
    // is never begun or is removed, and nothing is left under the final name.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool ProgressBar::InterruptRequested() {
    return gInterrupted != 0;
}

int ProgressBar::InterruptSignal() {
    return gInterrupted;
}

void ProgressBar::Start(const char* title) {
    std::lock_guard<std::mutex> lock(fMutex);
    fTasks.push_back({title ? title : "", std::chrono::steady_clock::now(), 0.0f});
    Draw(true);
}

void ProgressBar::End() {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fTasks.empty()) fTasks.pop_back();
    if (fTasks.empty())
        Clear();
    else
        Draw(true);
}

bool ProgressBar::WasInterrupted(float percent) {
    // A negative percentage, the default, only polls the flag, without the lock or a redraw.
    if (percent >= 0.0f) {
        std::lock_guard<std::mutex> lock(fMutex);
        if (!fTasks.empty()) {
            fTasks.back().fPercent = percent;
            Draw(false);
        }
    }
    return InterruptRequested();
}

void ProgressBar::Draw(bool force) {
    if (!fVisible || fTasks.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    // At most ten redraws a second for progress; Start and End force theirs.
    if (!force && now - fLastDraw < std::chrono::milliseconds(100)) return;
    fLastDraw = now;
    const Task& task = fTasks.back();
    constexpr int kWidth = 30;
    const float percent =
        task.fPercent < 0.0f ? 0.0f : (task.fPercent > 100.0f ? 100.0f : task.fPercent);
    const int filled = static_cast<int>(percent / 100.0f * kWidth);
    std::string line =
        task.fTitle + " [" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] ";
    char number[16];
    std::snprintf(number, sizeof number, "%3d%%", static_cast<int>(percent));
    line += number;
    const double elapsed = std::chrono::duration<double>(now - task.fStart).count();
    // Assumes a steady pace: 25% after 10 s leaves 10 * 75 / 25 = 30 s, shown as 0:30. Below half
    // a percent the estimate would be too wild.
    if (percent > 0.5f && percent < 100.0f)
        line += "  " + Clock(elapsed * (100.0 - percent) / percent) + " left";
    // Spaces cover the tail of a longer earlier line, which the carriage return alone would leave
    // on screen.
    if (line.size() < fDrawnWidth) line += std::string(fDrawnWidth - line.size(), ' ');
    fDrawnWidth = line.size();
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void ProgressBar::Clear() {
    if (!fVisible || fDrawnWidth == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(fDrawnWidth, ' ').c_str());
    std::fflush(stderr);
    fDrawnWidth = 0;
}
