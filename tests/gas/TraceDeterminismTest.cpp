// gasrender trace is deterministic for every primitive with modifiers attached
// from a scene file (its agreement with the reference results is a CLI test).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kData = std::string(GAS_SOURCE_DIR) + "/tests/data";
const std::string kGasrender = std::string(GAS_BINARY_DIR) + "/gasrender";

// Runs a command, returning its standard output and exit status.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    status = pclose(pipe);
    return output;
}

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
    const std::string out = RunCommand(
        kGasrender + " trace " + scene + " --object " + object + " < " + rays + " 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

} // namespace

TEST(TraceDeterminism, EveryPrimitiveWithModifiersGivesBitIdenticalResultsInTwoRuns) {
    const std::string scene = kData + "/modified-gases.json";
    const std::string rays = kData + "/modified-gases.rays";
    for (const char* object : {"cloud", "fire", "smoke", "smog"}) {
        const std::string first = Trace(scene, object, rays);
        const std::string second = Trace(scene, object, rays);
        EXPECT_EQ(first, second) << object;
        std::istringstream values(first);
        EXPECT_EQ(Numbers(values).size(), 6u * 4u) << object;
    }
}

TEST(ExampleScenes, EachRendersAtASmallSize) {
    const std::filesystem::path examples = std::filesystem::path(GAS_SOURCE_DIR) / "examples";
    const std::string out = ::testing::TempDir() + "example.pfm";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".json") continue;
        ++count;
        int status = 0;
        const std::string log =
            RunCommand(kGasrender + " render " + entry.path().string() + " -o " + out +
                           " --width 32 --height 18 --samples 1 --quiet 2>&1",
                       status);
        EXPECT_EQ(status, 0) << entry.path() << ": " << log;
    }
    EXPECT_GE(count, 8) << "the examples are all found";
    std::remove(out.c_str());
}
