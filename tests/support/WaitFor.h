// Waiting, with a time limit, for something that another process or thread
// brings about.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Asks condition() every poll until it answers true (then true) or the timeout
// has passed (then false, after one last ask).
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace testsupport
