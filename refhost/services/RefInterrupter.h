// The one interface through which long work (a light-grid build inside a module,
// a render) reports progress and learns that the user wants it to stop. The
// host's progress display, the CLI's progress bar and the tests' counters
// implement it.
#pragma once

class RefInterrupter {
public:
    virtual ~RefInterrupter() = default;

    // A piece of long work begins; title names it for the user.
    virtual void Start(const char* title) = 0;
    // The piece of work that began last has ended.
    virtual void End() = 0;
    // Reports progress (percent, 0 … 100; negative when the caller only asks) and
    // answers whether the work should stop.
    virtual bool WasInterrupted(float percent = -1.0f) = 0;
};
