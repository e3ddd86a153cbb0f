// gasrender trace is deterministic for every primitive with modifiers attached
// from a scene file (its agreement with the reference results is a CLI test).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/Paths.h"
#include "support/Process.h"

namespace {

using testsupport::RunCommand;

const std::string kData = testsupport::SourcePath("tests/data");
const std::string kGasrender = testsupport::GasrenderPath();

// Numbers are collected across lines in reading order; within a line, the first field that does
// not parse ends that line, so error text contributes only the numbers that precede it.
std::vector<double> Numbers(std::istream& in) {
    std::vector<double> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double v;
        while (fields >> v)
            values.push_back(v);
    }
    return values;
}

// A non-zero exit is reported but does not end the test, so the output is returned in either case.
std::string Trace(const std::string& scene, const std::string& object, const std::string& rays) {
    const testsupport::CommandResult run =
        RunCommand(kGasrender + " trace " + scene + " --object " + object + " < " + rays + " 2>&1");
    EXPECT_EQ(run.fExit, 0) << run.fOutput;
    return run.fOutput;
}

} // namespace

TEST(TraceDeterminism, EveryPrimitiveWithModifiersGivesBitIdenticalResultsInTwoRuns) {
    const std::string scene = kData + "/modified-gases.json";
    const std::string rays = kData + "/modified-gases.rays";
    for (const char* object : {"cloud", "fire", "smoke", "smog"}) {
        const std::string first = Trace(scene, object, rays);
        const std::string second = Trace(scene, object, rays);
        // Compares the printed text, so a difference in any printed digit fails.
        EXPECT_EQ(first, second) << object;
        std::istringstream values(first);
        // Equal text alone would also hold for two empty outputs; 24 numbers must be there.
        EXPECT_EQ(Numbers(values).size(), 6u * 4u) << object;
    }
}

TEST(ExampleScenes, EachRendersAtASmallSize) {
    const std::filesystem::path examples = std::filesystem::path(GAS_SOURCE_DIR) / "examples";
    // The scenes render to this one path in turn, and it is removed after the loop.
    const std::string out = ::testing::TempDir() + "example.pfm";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".json") continue;
        ++count;
        const testsupport::CommandResult run =
            RunCommand(kGasrender + " render " + entry.path().string() + " -o " + out +
                       " --width 32 --height 18 --samples 1 --quiet 2>&1");
        // A failing scene is reported by path and the loop goes on to the others.
        EXPECT_EQ(run.fExit, 0) << entry.path() << ": " << run.fOutput;
    }
    // Without a lower bound, a directory with no scenes would pass with the loop body never run.
    EXPECT_GE(count, 8) << "the examples are all found";
    std::remove(out.c_str());
}
