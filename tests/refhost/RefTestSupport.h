// Shared pieces of the reference-host tests: module paths, the leak check, a
// fixture that loads scenes from text into a host with the modules, and a
// counting interrupter that can ask for a stop after a number of progress reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefInterrupter.h"
#include "refhost/services/RefModule.h"
#include "support/LeakCheck.h"
#include "support/Paths.h"

using testsupport::ModulePath;

// A host with Gas (and RimRatio when asked) loaded for each test; each test
// must give back all the host memory it took.
class SceneFixture : public testing::Test {
protected:
    explicit SceneFixture(bool withRimRatio = false) : fWithRimRatio(withRimRatio) {}

    void SetUp() override {
        fBaseline.Take(fHost.GetMemory());
        ASSERT_TRUE(fGas.Load(ModulePath("Gas.so"), fHost.GetRoot())) << fGas.GetError();
        if (fWithRimRatio) {
            ASSERT_TRUE(fRimRatio.Load(ModulePath("RimRatio.so"), fHost.GetRoot()))
                << fRimRatio.GetError();
        }
    }
    void TearDown() override {
        EXPECT_TRUE(fGas.Unload());
        if (fWithRimRatio) {
            EXPECT_TRUE(fRimRatio.Unload());
        }
        EXPECT_TRUE(fBaseline.Unchanged(fHost.GetMemory()));
    }

    RefModules Modules() { return {&fGas, fWithRimRatio ? &fRimRatio : nullptr}; }
    // Mesh files are looked for relative to directory (empty: the working directory).
    std::unique_ptr<RefLoadedScene> Load(const std::string& text,
                                         const std::string& directory = "") {
        return RefLoadScene(RefParseJson(text, "scene.json"), fHost, Modules(), directory);
    }
    // The loader's message for a scene it refuses.
    std::string ErrorOf(const std::string& text) {
        try {
            Load(text);
        } catch (const RefSceneError& error) {
            return error.what();
        }
        return "(no error)";
    }

    RefHost fHost;
    RefModule fGas;
    RefModule fRimRatio;
    testsupport::MemoryBaseline fBaseline;

private:
    bool fWithRimRatio;
};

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
