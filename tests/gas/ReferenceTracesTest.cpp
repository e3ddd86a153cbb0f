// gasrender trace against the results of an independent implementation, and
// its determinism for every primitive with modifiers attached from a scene file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kData = std::string(GAS_SOURCE_DIR) + "/tests/data";
const std::string kGasrender = std::string(GAS_BINARY_DIR) + "/gasrender";

// Runs a command, returning its standard output and exit status.
std::string Run(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        // A pipe that could not be opened reports -1, so the caller's check for 0 fails.
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // The value is a wait status rather than the exit code itself; 0 still means a normal exit
    // with code 0.
    status = pclose(pipe);
    return output;
}

// Skips empty lines and lines that start with #, then reads the numbers of each remaining line in
// order. Extraction ends at the first field that is not a number, so "1 2 x 3" adds only 1 and 2.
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

std::string Trace(const std::string& scene, const std::string& object, const std::string& rays) {
    int status = 0;
    // Error messages join the output, so a failed run shows them in the assertion below.
    const std::string out = Run(
        kGasrender + " trace " + scene + " --object " + object + " < " + rays + " 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

} // namespace

class ReferenceTraces : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceTraces, AgreeWithTheIndependentImplementation) {
    const std::string base = kData + "/reference-traces/" + GetParam();
    std::istringstream produced(Trace(base + ".json", "gas", base + ".rays"));
    std::ifstream expectedFile(base + ".expected");
    ASSERT_TRUE(expectedFile) << base;
    const std::vector<double> got = Numbers(produced);
    const std::vector<double> expected = Numbers(expectedFile);
    // Stops on unequal lengths, as the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), expected.size());
    size_t close = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d = std::fabs(got[i] - expected[i]);
        // The wide bound holds for each value: an expected 1.0 allows a difference of 0.04.
        EXPECT_LE(d, 0.02 + 0.02 * std::fabs(expected[i])) << "value " << i;
        // The tight bound is only counted: for an expected 1.0 it is 0.0011.
        if (d <= 1e-4 + 1e-3 * std::fabs(expected[i])) ++close;
    }
    // A few values may miss the tight bound: of 200, at least 198 must meet it.
    EXPECT_GE(static_cast<double>(close), 0.99 * static_cast<double>(got.size()));
}

INSTANTIATE_TEST_SUITE_P(FiveCases, ReferenceTraces,
                         ::testing::Values("smog_default", "smog_opt2_two_lights", "clouds_default",
                                           "fire_default", "risingsmoke_default"));

TEST(TraceDeterminism, EveryPrimitiveWithModifiersGivesBitIdenticalResultsInTwoRuns) {
    const std::string scene = kData + "/modified-gases.json";
    const std::string rays = kData + "/modified-gases.rays";
    for (const char* object : {"cloud", "fire", "smoke", "smog"}) {
        const std::string first = Trace(scene, object, rays);
        const std::string second = Trace(scene, object, rays);
        EXPECT_EQ(first, second) << object;
        std::istringstream values(first);
        // Two empty outputs would also be equal, so the count of 24 numbers shows that a trace was
        // produced.
        EXPECT_EQ(Numbers(values).size(), 6u * 4u) << object;
    }
}
