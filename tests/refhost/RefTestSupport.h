// Shared pieces of the reference-host tests: module paths, the leak check and a
// counting interrupter that can ask for a stop after a number of progress reports.
#pragma once

#include <string>
#include <vector>

#include "refhost/services/RefInterrupter.h"
#include "support/LeakCheck.h"
#include "support/Paths.h"

using testsupport::ModulePath;

// Counts starts, ends and progress reports; answers "stop" once stopAfter
// reports have come in (never when stopAfter is negative).
class CountingInterrupter final : public RefInterrupter {
public:
    explicit CountingInterrupter(int stopAfter = -1) : fStopAfter(stopAfter) {}

    void Start(const char* title) override { fTitles.push_back(title ? title : ""); }
    void End() override { ++fEnds; }
    bool WasInterrupted(float percent) override {
        if (percent >= 0.0f) {
            ++fReports;
            fLastPercent = percent;
        } else {
            ++fQueries;
        }
        return fStopAfter >= 0 && fReports >= fStopAfter;
    }

    std::vector<std::string> fTitles;
    int fEnds = 0;
    int fReports = 0;
    int fQueries = 0;
    float fLastPercent = -1.0f;

private:
    int fStopAfter;
};
