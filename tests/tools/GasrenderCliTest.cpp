// The gasrender command line as a user meets it: exit codes, help and version on
// every command, info and params output, traces against the independent
// reference results, image files and the failures that must leave none.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

#include "GasrenderRunner.h"

namespace {

using Json = nlohmann::ordered_json;

// Runs the gasrender program as a separate process and checks what comes back: exit code, both
// output streams and the files left in a scratch directory. Tests write scene files there, start
// the program through RunGasrender, and read text results with Numbers or pixels with
// ReadPfmPixels. Many checks need no stored image, because they run the program twice in ways that
// must agree, such as by name and by number or on one thread and on four. The surface tests go
// further and predict a rendered pixel from a single ray sent through the trace command with
// TraceOne.
const std::string kTraceDirectory = std::string(GAS_SOURCE_DIR) + "/tests/tools/reference-traces";

// Blank lines and lines starting with # give no entry. Reading a line stops at its first word that
// is not a number, so "1 2 x 3" gives {1, 2}, and a line of words gives an empty entry that still
// counts as a line.
std::vector<std::vector<double>> Numbers(const std::string& text) {
    std::vector<std::vector<double>> lines;
    std::istringstream input(text);
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> values;
        double value;
        while (fields >> value)
            values.push_back(value);
        lines.push_back(values);
    }
    return lines;
}

// A command line that cannot be understood exits with 2 and leaves stdout empty; help and version
// exit with 0 and write to stdout. A null in the last column selects the first kind of check.
TEST(GasrenderCli, ExitCodesOfTheCommandLine) {
    const ScratchDirectory directory("exit-codes");
    const struct {
        std::vector<std::string> fArgs;
        int fExit;
        const char* fInStdout; // text expected on stdout, or null
    } cases[] = {
        {{}, 2, nullptr},
        {{"frobnicate"}, 2, nullptr},
        {{"render", "--bogus"}, 2, nullptr},
        {{"render", "--width", "0"}, 2, nullptr},
        {{"render", "--threads", "many"}, 2, nullptr},
        {{"trace"}, 2, nullptr},
        {{"trace", "scene.json"}, 2, nullptr},
        {{"params"}, 2, nullptr},
        {{"params", "Nope"}, 2, nullptr},
        {{"--help"}, 0, "render"},
        {{"render", "--help"}, 0, "--threads"},
        {{"trace", "--help"}, 0, "--shadow"},
        {{"info", "--help"}, 0, "info"},
        {{"params", "--help"}, 0, "class"},
        {{"--version"}, 0, "gasrender "},
        {{"render", "--version"}, 0, "gasrender "},
        {{"trace", "--version"}, 0, "gasrender "},
        {{"info", "--version"}, 0, "gasrender "},
        {{"params", "--version"}, 0, "gasrender "},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& arg : c.fArgs)
            joined += arg + " ";
        const RunResult result = RunGasrender(directory, c.fArgs);
        EXPECT_EQ(result.fExit, c.fExit) << joined << result.fErr;
        if (c.fInStdout) {
            EXPECT_NE(result.fOut.find(c.fInStdout), std::string::npos) << joined;
        } else {
            EXPECT_TRUE(result.fOut.empty()) << joined;
            // One clear message on stderr (an unknown word is followed by the usage,
            // which is not a second message).
            EXPECT_EQ(result.fErr.rfind("gasrender: ", 0), 0u) << joined << result.fErr;
            // The message begins at the start of stderr, so a second one could only follow a line
            // break. Searching with the break in front skips the first.
            EXPECT_EQ(result.fErr.find("\ngasrender: "), std::string::npos)
                << joined << result.fErr;
        }
    }
}

TEST(GasrenderCli, InfoListsEveryClassWithIdentifierAndBlockSize) {
    const RunResult result = RunGasrender(ScratchDirectory("info"), {"info"});
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    const struct {
        const char* fName;
        const char* fID;
        int fSize;
    } classes[] = {
        {"Fire", "32DCE054-D47D-4377-9401-0AEE67074984", 572},
        {"Smog", "C1654810-DCFE-4C51-B9C3-29449E0EC343", 568},
        {"RisingSmoke", "417E2FDD-E4C8-41A5-8193-9B34F051D925", 576},
        {"Clouds", "8BDE4389-72CF-4AAD-B518-1D9E4DD5BE5B", 592},
        {"Taper", "DCCEE0B2-7979-46AC-92C4-AA62AB65EF30", 20},
        {"Noise", "C2D382C7-B771-4099-B9E9-6018D4030F04", 96},
        {"Scale", "B931D3EE-7698-45D0-82DB-0A8DF05EC9DF", 12},
        {"RimRatio", "C78D1EC4-2F0D-459B-9B81-A4868BAD2ED6", 8},
    };
    // The output is read again from the top for each class, so the order of the lines does not
    // matter.
    for (const auto& c : classes) {
        std::istringstream lines(result.fOut);
        std::string line;
        bool found = false;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string name, id;
            int size = 0;
            // A line counts only if it splits into a name, an identifier and a whole number.
            // Headings and module paths that do not fit this form are passed over, and `found`
            // catches a class that is absent altogether.
            if (fields >> name >> id >> size && name == c.fName) {
                found = true;
                EXPECT_EQ(id, c.fID);
                EXPECT_EQ(size, c.fSize);
            }
        }
        EXPECT_TRUE(found) << c.fName;
    }
    EXPECT_NE(result.fOut.find("Gas.so"), std::string::npos);
    EXPECT_NE(result.fOut.find("RimRatio.so"), std::string::npos);
}

TEST(GasrenderCli, ParamsOutputRoundTripsThroughAScene) {
    const ScratchDirectory directory("params");
    const RunResult params = RunGasrender(directory, {"params", "RisingSmoke"});
    ASSERT_EQ(params.fExit, 0) << params.fErr;
    const Json defaults = Json::parse(params.fOut);
    EXPECT_EQ(defaults["fEdgeSoftness"], 0.5);
    EXPECT_EQ(defaults["fShadingMode"], "Opt0");
    EXPECT_FALSE(defaults.contains("fModifierList"));

    // The same object with and without its defaults written back traces the same,
    // and so does a scene fed the defaults after other values were changed.
    const std::string rays = "-6 0.3 -0.2 1 0 0 2 10 0.2 0.4 0.8 1\n0 -6 1 0 1 0 2 10 0 0 0 0\n";
    // Json::array is spelled out because a bare brace list of pairs with string keys would become
    // an object instead of a list.
    Json scene = {{"objects", Json::array({{{"name", "gas"}, {"class", "RisingSmoke"}}})}};
    WriteFile(directory + "/plain.json", scene.dump());
    // plain.json is already written at this point, so only the later files carry parameters.
    scene["objects"][0]["params"] = defaults;
    WriteFile(directory + "/defaults.json", scene.dump());
    const RunResult plain =
        RunGasrender(directory, {"trace", "plain.json", "--object", "gas"}, rays);
    const RunResult written =
        RunGasrender(directory, {"trace", "defaults.json", "--object", "gas"}, rays);
    ASSERT_EQ(plain.fExit, 0) << plain.fErr;
    ASSERT_EQ(written.fExit, 0) << written.fErr;
    // The text is compared as printed, so even a change in the last digit shows. The line count
    // after it rules out two outputs that agree because both are empty.
    EXPECT_EQ(plain.fOut, written.fOut);
    EXPECT_EQ(Numbers(plain.fOut).size(), 2u);

    // The counterpart to the equality above, which would also hold if the parameters were ignored
    // altogether: a changed value has to change the result.
    scene["objects"][0]["params"]["fDensity"] = 3.0;
    WriteFile(directory + "/denser.json", scene.dump());
    const RunResult denser =
        RunGasrender(directory, {"trace", "denser.json", "--object", "gas"}, rays);
    ASSERT_EQ(denser.fExit, 0) << denser.fErr;
    EXPECT_NE(denser.fOut, plain.fOut);
}

TEST(GasrenderCli, NamedRampFlagsRenderTheSameAsTheirNumbers) {
    const ScratchDirectory directory("flags");
    struct Case {
        int32_t fBits;
        const char* fNames;
    };
    // The numbers are sums of bits: 36928 is 32768 + 4096 + 64, three bits for three names. 64512
    // | 3 is 64515, which has eight bits set for two names, so a single name can stand for several
    // bits.
    const Case cases[] = {{36928, R"(["cylinder-z", "fade-z+", "fade-z-"])"},
                          {32769, R"(["sphere-top", "fade-z-"])"},
                          {64512 | 3, R"(["sphere", "box"])"}};
    for (const Case& c : cases) {
        Json scene = Json::parse(R"({"image": {"width": 32, "height": 18},
            "camera": {"position": [0, -16, 0]},
            "objects": [{"name": "gas", "class": "RisingSmoke", "params": {}}]})");
        // One scene serves both files. The number is saved first and then replaced by the names,
        // so the flags are the only thing that differs.
        scene["objects"][0]["params"]["fDensityRampFlags"] = c.fBits;
        WriteFile(directory + "/number.json", scene.dump());
        scene["objects"][0]["params"]["fDensityRampFlags"] = Json::parse(c.fNames);
        WriteFile(directory + "/names.json", scene.dump());
        const RunResult number =
            RunGasrender(directory, {"render", "number.json", "-o", "number.pfm", "-q"});
        const RunResult names =
            RunGasrender(directory, {"render", "names.json", "-o", "names.pfm", "-q"});
        ASSERT_EQ(number.fExit, 0) << number.fErr;
        ASSERT_EQ(names.fExit, 0) << names.fErr;
        // The comparison is made inside EXPECT_TRUE so that a mismatch prints the names of the
        // case and not two binary files.
        EXPECT_TRUE(ReadFile(directory + "/number.pfm") == ReadFile(directory + "/names.pfm"))
            << c.fNames;
    }
    // params prints the names, which load as the number.
    const RunResult params = RunGasrender(directory, {"params", "Smog"});
    ASSERT_EQ(params.fExit, 0) << params.fErr;
    EXPECT_EQ(Json::parse(params.fOut)["fDensityRampFlags"], Json::array({"box"}));
}

TEST(GasrenderCli, LooksListsEveryLookAndPrintsOneThatLoads) {
    const ScratchDirectory directory("looks");
    const RunResult list = RunGasrender(directory, {"looks"});
    ASSERT_EQ(list.fExit, 0) << list.fErr;
    // The line break put in front of the list lets its first line match like the others. The break
    // before and the space after each name make it match as a whole word at the start of a line,
    // so a longer name beginning with "torch" would not pass for "torch".
    for (const char* name : {"cumulus", "stratus", "thick-smoke", "thin-smoke", "candle",
                             "campfire", "torch", "fog-bank", "steam", "dust"})
        EXPECT_NE(("\n" + list.fOut).find(std::string("\n") + name + " "), std::string::npos)
            << name;
    const RunResult one = RunGasrender(directory, {"looks", "torch"});
    ASSERT_EQ(one.fExit, 0) << one.fErr;
    const Json look = Json::parse(one.fOut);
    EXPECT_EQ(look["class"], "Fire");
    // The printed look, pasted into a scene, renders as the look by name does.
    Json pasted = look;
    // Both scenes call the object "t", which leaves the way the look is given as the only
    // difference between them.
    pasted["name"] = "t";
    WriteFile(directory + "/pasted.json", Json{{"objects", Json::array({pasted})}}.dump());
    WriteFile(directory + "/named.json", R"({"objects": [{"name": "t", "look": "torch"}]})");
    for (const char* scene : {"pasted", "named"}) {
        const RunResult run = RunGasrender(directory, {"render", std::string(scene) + ".json", "-o",
                                                       std::string(scene) + ".pfm", "-q", "--width",
                                                       "32", "--height", "18", "--strict"});
        ASSERT_EQ(run.fExit, 0) << run.fErr;
    }
    EXPECT_TRUE(ReadFile(directory + "/pasted.pfm") == ReadFile(directory + "/named.pfm"));
    // A near miss in spelling must be refused with a suggestion, not replaced silently by the look
    // it resembles.
    const RunResult unknown = RunGasrender(directory, {"looks", "cumulos"});
    EXPECT_EQ(unknown.fExit, 2);
    EXPECT_NE(unknown.fErr.find("unknown look \"cumulos\" (did you mean `cumulus`?)"),
              std::string::npos)
        << unknown.fErr;
}

// Each case is three files with one base name: the scene, the rays fed to the program on stdin,
// and the results expected for them, one line of four values per ray.
TEST(GasrenderCli, TracesAgreeWithTheReferenceResults) {
    // The two box cases shape Smog by a mesh: one hidden at the origin, one moved,
    // turned and scaled (which must not change the gas).
    const char* cases[] = {"smog_default",  "smog_opt2_two_lights", "clouds_default",
                           "fire_default",  "risingsmoke_default",  "smog_box_smooth01",
                           "smog_box_moved"};
    for (const char* name : cases) {
        const std::string base = kTraceDirectory + "/" + name;
        const RunResult result =
            RunGasrender(ScratchDirectory("trace"), {"trace", base + ".json", "--object", "gas"},
                         ReadFile(base + ".rays"));
        ASSERT_EQ(result.fExit, 0) << name << ": " << result.fErr;
        const auto got = Numbers(result.fOut);
        const auto expected = Numbers(ReadFile(base + ".expected"));
        // This has to stop the test, since the loop below uses the line numbers of `got` to index
        // `expected`.
        ASSERT_EQ(got.size(), expected.size()) << name;
        size_t values = 0, close = 0;
        for (size_t line = 0; line < got.size(); ++line) {
            ASSERT_EQ(got[line].size(), 4u) << name << " line " << line;
            for (size_t i = 0; i < 4; ++i) {
                const double a = got[line][i], b = expected[line][i];
                ++values;
                // Two tolerances work together. For an expected value of 0.5, a result counts as
                // close within 0.0006, and no result may be off by more than 0.03. A few values
                // may thus drift a little, but none may be plainly wrong.
                if (std::fabs(a - b) <= 1e-4 + 1e-3 * std::fabs(b)) ++close;
                EXPECT_LE(std::fabs(a - b), 0.02 + 0.02 * std::fabs(b))
                    << name << " line " << line + 1 << " value " << i;
            }
        }
        // At least 99 percent of the values must be close, worked out in whole numbers: of 200
        // values, 198 are enough and 197 are not.
        EXPECT_GE(close * 100, values * 99) << name;
    }
}

TEST(GasrenderCli, TraceSkipsCommentsAndStopsAtAMalformedLine) {
    const ScratchDirectory directory("trace-input");
    WriteFile(directory + "/scene.json", R"({"objects": [{"name": "gas", "class": "Smog"}]})");
    // A ray is twelve numbers: origin, direction, the distances where the gas segment starts and
    // ends, and the RGBA colour behind it. This one starts at x = -6 and runs along +x from
    // distance 2 to 10, which is x = -4 to 4.
    const std::string good = "# a comment\n\n-6 0 0 1 0 0 2 10 0 0 0 0\n";
    const RunResult ok = RunGasrender(directory, {"trace", "scene.json", "--object", "gas"}, good);
    ASSERT_EQ(ok.fExit, 0) << ok.fErr;
    EXPECT_EQ(Numbers(ok.fOut).size(), 1u);

    const RunResult bad = RunGasrender(directory, {"trace", "scene.json", "--object", "gas"},
                                       good + "1 2 3 oops\n-6 0 0 1 0 0 2 10 0 0 0 0\n");
    EXPECT_EQ(bad.fExit, 2);
    EXPECT_EQ(bad.fOut, ok.fOut); // the lines before the bad one were answered
    EXPECT_NE(bad.fErr.find("input line 4"), std::string::npos) << bad.fErr;

    const RunResult missing =
        RunGasrender(directory, {"trace", "scene.json", "--object", "nothing"}, good);
    EXPECT_EQ(missing.fExit, 2);
    EXPECT_NE(missing.fErr.find("\"nothing\""), std::string::npos);

    // A shadow ray of length zero leaves the colour as it came.
    const RunResult shadow =
        RunGasrender(directory, {"trace", "scene.json", "--object", "gas", "--shadow"},
                     "0 0 0 0 0 0 0.25 0.5 0.75 1\n");
    ASSERT_EQ(shadow.fExit, 0) << shadow.fErr;
    EXPECT_EQ(shadow.fOut, "0.25 0.5 0.75 1\n");
    // With --shadow a line has ten numbers: start point, end point and colour. The twelve numbers
    // of a camera ray must be refused, as reading the first ten would take distances for a colour.
    const RunResult shadowBad =
        RunGasrender(directory, {"trace", "scene.json", "--object", "gas", "--shadow"},
                     "0 0 0 0 0 0 2 10 0.25 0.5 0.75 1\n");
    EXPECT_EQ(shadowBad.fExit, 2);
}

TEST(GasrenderCli, RendersEachImageFormat) {
    const ScratchDirectory directory("render");
    WriteFile(directory + "/scene.json", R"({
        "image": {"width": 16, "height": 8, "background": [0.5, 0.5, 0.5, 1]},
        "camera": {"position": [0, -20, 0], "target": [0, 0, 0], "up": [0, 0, 1], "fov": 40},
        "objects": [{"name": "gas", "class": "Smog"}]})");
    const RunResult png = RunGasrender(directory, {"render", "scene.json", "-o", "out.png", "-q"});
    ASSERT_EQ(png.fExit, 0) << png.fErr;
    EXPECT_TRUE(png.fOut.empty());
    // Checks the eight signature bytes that open every PNG file. None of them is zero, so the
    // literal keeps its full length as a string; the same goes for the four bytes of the EXR test
    // below.
    EXPECT_EQ(ReadFile(directory + "/out.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));

    const RunResult exr = RunGasrender(directory, {"render", "scene.json", "-o", "out.exr"});
    ASSERT_EQ(exr.fExit, 0) << exr.fErr;
    EXPECT_EQ(ReadFile(directory + "/out.exr").substr(0, 4), std::string("\x76\x2f\x31\x01"));

    // The size on the command line has to win over the 16 by 8 in the scene file.
    const RunResult pfm = RunGasrender(
        directory, {"render", "scene.json", "-o", "out.pfm", "--width", "20", "--height", "10"});
    ASSERT_EQ(pfm.fExit, 0) << pfm.fErr;
    const std::string image = ReadFile(directory + "/out.pfm");
    // PF marks a colour image with three floats per pixel, and the negative scale means
    // little-endian floats. The header has 14 bytes and the pixels 20 * 10 * 3 * 4 = 2400, so the
    // file must have 2414.
    const std::string header = "PF\n20 10\n-1.0\n";
    ASSERT_EQ(image.substr(0, header.size()), header);
    ASSERT_EQ(image.size(), header.size() + 20 * 10 * 3 * sizeof(float));
    // The top-left corner sees only the background (rows are stored bottom up).
    float corner[3];
    // With the bottom row stored first, the top one is the last of ten and starts 9 * 20 * 3 * 4 =
    // 2160 bytes after the header.
    std::memcpy(corner, image.data() + header.size() + 9 * 20 * 3 * sizeof(float), sizeof corner);
    EXPECT_FLOAT_EQ(corner[0], 0.5f);

    // Threads share out rows only: one thread and several give the same image.
    const RunResult single =
        RunGasrender(directory, {"render", "scene.json", "-o", "one.pfm", "--threads", "1", "-q"});
    const RunResult several =
        RunGasrender(directory, {"render", "scene.json", "-o", "four.pfm", "--threads", "4", "-q"});
    ASSERT_EQ(single.fExit, 0);
    ASSERT_EQ(several.fExit, 0);
    EXPECT_EQ(ReadFile(directory + "/one.pfm"), ReadFile(directory + "/four.pfm"));
}

TEST(GasrenderCli, FailuresLeaveNoOutputFile) {
    const ScratchDirectory directory("failures");
    WriteFile(directory + "/bad.json",
              R"({"objects": [{"name": "gas", "class": "Clouds", "params": {"fDensty": 1}}]})");
    WriteFile(directory + "/broken.json", R"({"objects": [)");
    const struct {
        std::vector<std::string> fArgs;
        int fExit;
        const char* fMessage;
    } cases[] = {
        {{"render", "bad.json", "-o", "out.png"},
         2,
         "objects[0].params.fDensty: unknown parameter of Clouds"},
        {{"render", "broken.json", "-o", "out.png"}, 2, "broken.json: malformed JSON"},
        {{"render", "missing.json", "-o", "out.png"}, 2, "missing.json: cannot read"},
        {{"render", "-o", "out.jpg"}, 2, "unknown image format"},
        {{"render", "-o", "no-such-directory/out.png", "-q", "--width", "8", "--height", "4"},
         2,
         "no-such-directory does not exist"},
        {{"trace", "bad.json", "--object", "gas"}, 2, "fDensty"},
    };
    // All cases share one directory, and most name the same output file, so the single listing
    // after the loop shows whether any of them left something behind.
    for (const auto& c : cases) {
        const RunResult result = RunGasrender(directory, c.fArgs);
        EXPECT_EQ(result.fExit, c.fExit) << c.fArgs[1] << ": " << result.fErr;
        EXPECT_NE(result.fErr.find(c.fMessage), std::string::npos) << result.fErr;
        EXPECT_TRUE(result.fOut.empty());
    }
    // Nothing but the inputs and the captured streams is left in the directory.
    EXPECT_EQ(directory.List(), (std::vector<std::string>{".stderr", ".stdin", ".stdout",
                                                          "bad.json", "broken.json"}));
}

TEST(GasrenderCli, FindsModulesThroughTheEnvironment) {
    const ScratchDirectory directory("plugins");
    // The variable is a list of directories separated by colons. Neither of these holds modules,
    // and the failure shows that the program does not turn to another place once the variable is
    // set. The exit code is 1, as nothing is wrong with the command line.
    const RunResult elsewhere = RunGasrender(
        directory, {"info"}, "", {"GASRENDER_PLUGINS=/nonexistent:" + directory.Path()});
    EXPECT_EQ(elsewhere.fExit, 1);
    EXPECT_TRUE(elsewhere.fOut.empty());
    const RunResult render = RunGasrender(directory, {"render", "-o", "x.png", "-q"}, "",
                                          {"GASRENDER_PLUGINS=" + directory.Path()});
    EXPECT_EQ(render.fExit, 1);
    EXPECT_FALSE(FileExists(directory + "/x.png"));
    // A directory that does not exist must not end the search; the one after it still has to be
    // tried.
    const RunResult found = RunGasrender(
        directory, {"info"}, "", {std::string("GASRENDER_PLUGINS=/nonexistent:") + GAS_MODULE_DIR});
    EXPECT_EQ(found.fExit, 0) << found.fErr;
    EXPECT_NE(found.fOut.find("Clouds"), std::string::npos);
}

} // namespace

namespace {

// The RGB of each pixel of a PFM image, rows from the top.
std::vector<std::array<float, 3>> ReadPfmPixels(const std::string& path, int width, int height) {
    const std::string image = ReadFile(path);
    const std::string header =
        "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    std::vector<std::array<float, 3>> pixels(size_t(width) * size_t(height));
    EXPECT_EQ(image.substr(0, header.size()), header);
    // On a wrong size the result keeps its full number of pixels, all black. Callers can then
    // still index it, and the copy below never reads past the end of the image.
    if (image.size() != header.size() + pixels.size() * 3 * sizeof(float)) {
        ADD_FAILURE() << path << ": unexpected size";
        return pixels;
    }
    // Row y from the top is stored as row height - 1 - y: in an image ten rows high, row 0 is read
    // from stored row 9.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(pixels[size_t(y) * width + x].data(),
                        image.data() + header.size() +
                            (size_t(height - 1 - y) * width + x) * 3 * sizeof(float),
                        3 * sizeof(float));
    return pixels;
}

// The caller must have written scene.json with an object named "gas" beforehand. Without an answer
// the result is four times -1, so callers can index it and their comparisons with real colours
// fail.
std::vector<double> TraceOne(const ScratchDirectory& directory, const std::string& line,
                             bool shadow = false) {
    std::vector<std::string> args = {"trace", "scene.json", "--object", "gas"};
    if (shadow) args.push_back("--shadow");
    const RunResult result = RunGasrender(directory, args, line + "\n");
    EXPECT_EQ(result.fExit, 0) << result.fErr;
    const auto numbers = Numbers(result.fOut);
    return numbers.empty() ? std::vector<double>(4, -1.0) : numbers[0];
}

} // namespace

TEST(GasrenderCli, GasInFrontOfASurfaceCompositesOverItAndGasBehindItIsHidden) {
    const ScratchDirectory directory("surface-depth");
    // An orthographic camera along +y: pixel 0 looks through the gas cube (y from
    // -4 to 4) at (-2, y, 0) onto a wall facing the camera at y = wallY. The wall
    // at 5 is lit by a point light between it and the gas (no gas shadow); the
    // wall at 0 stands inside the gas and gets the ambient light only.
    auto scene = [](const std::string& wallY, bool gas) {
        const bool front = wallY == "5";
        // The view is 4 high and, at two pixels by one, 8 wide, which puts the pixel centres at x
        // = -2 and x = 2. The gas around x = -3 reaches from -7 to 1, so only pixel 0 looks
        // through it. Jitter is off so that the rendered march and the traced one can be compared
        // closely.
        return R"({"image": {"width": 2, "height": 1, "background": [0, 0, 1, 1]},
            "camera": {"type": "orthographic", "height": 4, "position": [0, -20, 0],
                       "target": [0, 0, 0], "up": [0, 0, 1]},
            "lights": [)" +
               std::string(front ? R"({"type": "point", "position": [-2, 4.5, 0]})" : "") + R"(],
            "shaders": [{"name": "Paint", "type": "constant", "color": [0.8, 0.6, 0.4, 1]}],
            "meshes": [{"name": "wall", "shape": "plane", "position": [0, )" +
               wallY + R"(, 0], "rotation": [90, 0, 0], "scale": 10, "shader": "Paint"}],
            "objects": [)" +
               std::string(gas ? R"({"name": "gas", "class": "Smog", "position": [-3, 0, 0],
                                  "params": {"fJitter": 0}})"
                               : "") +
               "]}";
    };
    for (const char* wallY : {"5", "0"}) {
        WriteFile(directory + "/scene.json", scene(wallY, false));
        // The same scene without gas gives the shaded colour of the wall, which then serves as the
        // colour behind the gas in the trace.
        ASSERT_EQ(RunGasrender(directory, {"render", "scene.json", "-o", "bare.pfm", "-q"}).fExit,
                  0);
        WriteFile(directory + "/scene.json", scene(wallY, true));
        const RunResult render =
            RunGasrender(directory, {"render", "scene.json", "-o", "out.pfm", "-q"});
        ASSERT_EQ(render.fExit, 0) << render.fErr;
        const auto surface = ReadPfmPixels(directory + "/bare.pfm", 2, 1)[0];
        const auto pixels = ReadPfmPixels(directory + "/out.pfm", 2, 1);
        // The paint has more red than blue and the background is pure blue, so this fails if the
        // camera misses the wall.
        EXPECT_GT(surface[0], surface[2]) << "the wall's paint, not the background";
        // The gas's segment ends at the wall: y from -4 to min(4, wall).
        const double tOut = std::string(wallY) == "5" ? 24.0 : 20.0;
        // Nine significant digits are enough to write a float as text and read back the same
        // value, so the trace starts from the very colour in the image.
        std::ostringstream line;
        line.precision(9);
        // The ray is given in the gas's own space: the gas stands at x = -3, so x = -2 in the
        // world is x = 1 here. Starting at y = -20, distance 16 is the near face at y = -4,
        // distance 24 the far face at y = 4, and distance 20 the wall at y = 0.
        line << "1 -20 0 0 1 0 16 " << tOut << " " << surface[0] << " " << surface[1] << " "
             << surface[2] << " 1";
        const auto expected = TraceOne(directory, line.str());
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixels[0][c], expected[c], 1e-5) << "wall at y = " << wallY;
        if (std::string(wallY) == "5") {
            EXPECT_LT(pixels[0][0], surface[0] - 0.05f) << "the gas darkens the lit paint";
        }
    }
}

TEST(GasrenderCli, GasShadowsASurfaceByItsAttenuation) {
    const ScratchDirectory directory("surface-shadow");
    // Ground facing up, seen from above; light travelling along (1, 0, -1). The gas
    // cube (-7 … 1 in x, 6 … 14 in z) shadows the ground at x = 5 but is not in the
    // camera's view of it; the ground at x = -12 is lit.
    auto scene = [](bool light) {
        // The view is 17 high and 34 wide around x = -3.5, so the two pixel centres lie 8.5 to
        // either side, at x = -12 and x = 5. Both look straight down past the gas, and what they
        // show is the ground alone.
        return std::string(R"({"image": {"width": 2, "height": 1},
            "camera": {"type": "orthographic", "height": 17, "position": [-3.5, 0, 20],
                       "target": [-3.5, 0, 0], "up": [0, 1, 0]},
            "lights": [)") +
               (light ? R"({"type": "distant", "direction": [1, 0, -1], "color": [1, 1, 1]})"
                      : "") +
               R"(],
            "shaders": [{"name": "Paint", "type": "constant", "color": [0.8, 0.6, 0.4, 1]}],
            "meshes": [{"name": "ground", "shape": "plane", "scale": 40, "shader": "Paint"}],
            "objects": [{"name": "gas", "class": "Smog", "position": [-3, 0, 10],
                         "params": {"fJitter": 0}}]})";
    };
    WriteFile(directory + "/scene.json", scene(false));
    ASSERT_EQ(RunGasrender(directory, {"render", "scene.json", "-o", "dark.pfm", "-q"}).fExit, 0);
    WriteFile(directory + "/scene.json", scene(true));
    ASSERT_EQ(RunGasrender(directory, {"render", "scene.json", "-o", "lit.pfm", "-q"}).fExit, 0);
    const auto dark = ReadPfmPixels(directory + "/dark.pfm", 2, 1);
    const auto lit = ReadPfmPixels(directory + "/lit.pfm", 2, 1);
    EXPECT_EQ(dark[0], dark[1]) << "without the light both points get the same ambient light";
    // Taking away the image without the light leaves what the light adds. The ground is flat and
    // the light distant, so both points would get the same amount without gas, and the paint
    // cancels out in the ratio below.
    const double direct = lit[0][0] - dark[0][0];
    const double shadowed = lit[1][0] - dark[1][0];
    // This guards the division below: with hardly any light on the ground the ratio would say
    // nothing.
    EXPECT_GT(direct, 0.1);

    // The shadow ray from just above (5, 0, 0) in the gas's local space, clipped
    // to its cube: from (2.001, 0, -4) to (-4, 0, 2.001). The light let through is
    // the march over white less the march over nothing.
    const std::string segment = "2.001 0 -4 -4 0 2.001 ";
    // From (5, 0, 0) towards the light the ray passes (5 - t, 0, t) and is inside the cube for t
    // from 6 to 12, from (-1, 0, 6) to (-7, 0, 12). Less the gas's position (-3, 0, 10), that is
    // (2, 0, -4) to (-4, 0, 2), give or take the small lift off the ground.
    const auto white = TraceOne(directory, segment + "1 1 1 1", true);
    const auto none = TraceOne(directory, segment + "0 0 0 0", true);
    // A march dims the colour it starts with and may add some of its own. The added part is the
    // same over white and over black, so the difference leaves only the share of light let
    // through.
    const double through = white[0] - none[0];
    EXPECT_LT(through, 0.9) << "a shadow worth the name";
    EXPECT_NEAR(shadowed / direct, through, 2e-3);
}

TEST(GasrenderCli, ScenesWithSurfacesRenderTheSameOnOneThreadAndSeveral) {
    // Surfaces shaded by RimRatio (which asks for the camera) and a ramp, gas
    // shadows on them, and a mesh-shaped gas, from several threads at once.
    const ScratchDirectory directory("surface-threads");
    // The torus is hidden and only lends its shape to the second gas, which names it in fMeshName.
    // The ball, the floor and both gases are placed to share one small picture, so that the
    // different kinds of shading run side by side.
    WriteFile(directory + "/scene.json", R"({
        "image": {"width": 24, "height": 16},
        "camera": {"position": [0, -20, 4], "target": [0, 0, 0], "up": [0, 0, 1], "fov": 40},
        "lights": [{"type": "distant", "direction": [-0.4, 0.5, -1]}],
        "shaders": [{"name": "Rim", "type": "RimRatio"},
                    {"name": "Ramp", "type": "ramp", "axis": [1, 0, 0], "from": -5, "to": 5}],
        "meshes": [{"name": "ball", "shape": "sphere", "segments": 24, "scale": 2, "shader": "Rim"},
                   {"name": "floor", "shape": "plane", "position": [0, 0, -3], "scale": 20,
                    "shader": "Ramp"},
                   {"name": "ring", "shape": "torus", "visible": false}],
        "objects": [{"name": "fog", "class": "Smog", "params": {"fDensity": 0.5}},
                    {"name": "shaped", "class": "Smog", "position": [3, 0, 2],
                     "params": {"fShapeSource": 0, "fMeshName": "ring"}}]})");
    const RunResult single =
        RunGasrender(directory, {"render", "scene.json", "-o", "one.pfm", "--threads", "1", "-q"});
    const RunResult several =
        RunGasrender(directory, {"render", "scene.json", "-o", "four.pfm", "--threads", "4", "-q"});
    ASSERT_EQ(single.fExit, 0) << single.fErr;
    ASSERT_EQ(several.fExit, 0) << several.fErr;
    // The files must match byte for byte. Any value that threads share and change while rendering
    // could make a pixel depend on which thread came first, and would show up here.
    EXPECT_EQ(ReadFile(directory + "/one.pfm"), ReadFile(directory + "/four.pfm"));
}
