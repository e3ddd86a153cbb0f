// What gasrender writes when writing fails or is attacked: on a full disk every
// output (image, sequence frame, grid file, saved scene) fails with exit 1 and a
// message, and the previous file stays; links planted at temporary names are not
// followed; two saves to one file each finish whole. And the option checks that
// answer exit 2 with exactly one line.
#include <gtest/gtest.h>

#include <algorithm>

#include "FullDisk.h"
#include "GasrenderRunner.h"

namespace {

const char* const kScene = R"({
  "image": {"width": 24, "height": 16, "background": [0.1, 0.2, 0.3, 1]},
  "camera": {"position": [0, -20, 0], "target": [0, 0, 0], "fov": 30},
  "objects": [{"name": "smog", "class": "Smog", "params": {"fSize": 4, "fDensity": 1}}]
})";

bool HasBake() {
    const ScratchDirectory directory("has-bake");
    return RunGasrender(directory, {"--version"}).fOut.find("OpenVDB") != std::string::npos;
}

int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

// Bake answered 0 and left a truncated grid file; a save replaced the scene with
// an empty file. Now each output fails and keeps what was there.
TEST(GasrenderWriteFailure, AFullDiskFailsEveryOutputAndKeepsThePreviousFile) {
    const ScratchDirectory directory("full-disk");
    WriteFile(directory + "/scene.json", kScene);
    const struct {
        const char* fFile;
        std::vector<std::string> fArgs;
        bool fNeedsBake;
    } cases[] = {
        {"image.png", {"render", "scene.json", "-q", "-o", "full/image.png"}, false},
        {"image.exr", {"render", "scene.json", "-q", "-o", "full/image.exr"}, false},
        {"image.pfm", {"render", "scene.json", "-q", "-o", "full/image.pfm"}, false},
        {"frame_2.png",
         {"render", "scene.json", "-q", "--frames", "2", "-o", "full/frame_#.png"},
         false},
        {"gas.vdb",
         {"bake", "scene.json", "--object", "smog", "--resolution", "8", "-q", "-o",
          "full/gas.vdb"},
         true},
        {"saved.json",
         {"panel", "scene.json", "--object", "smog", "--save", "full/saved.json"},
         false},
    };
    const bool bake = HasBake();
    for (const auto& c : cases) {
        if (c.fNeedsBake && !bake) continue;
        const FullDisk disk(directory, {c.fFile});
        if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Refusal();
        const RunResult run =
            RunGasrender(directory, c.fArgs, "{\"set\": \"fDensity\", \"value\": 3}\n");
        EXPECT_EQ(run.fExit, 1) << c.fFile << ": " << run.fErr;
        EXPECT_NE(run.fErr.find(std::string("full/") + c.fFile), std::string::npos) << run.fErr;
        EXPECT_NE(run.fErr.find("No space left on device"), std::string::npos) << run.fErr;
        EXPECT_EQ(ReadFile(disk.Path() + "/" + c.fFile), std::string("previous ") + c.fFile);
        const std::string list =
            "LC_ALL=C ls " + ShellQuote(disk.Path()) + " > " + ShellQuote(directory + "/.listing");
        std::system(list.c_str());
        std::vector<std::string> names = {c.fFile, "filler"};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(ReadFile(directory + "/.listing"), names[0] + "\n" + names[1] + "\n")
            << "no temporary is left";
    }
}

// The temporaries had fixed names (OUT.tmp for a save, OUT.tmpPID for an image),
// opened without O_EXCL: a link planted there had its target overwritten. The
// shell's own process id is gasrender's after exec.
TEST(GasrenderWriteFailure, LinksPlantedAtTheOldTemporaryNamesAreNotFollowed) {
    const ScratchDirectory directory("planted-links");
    WriteFile(directory + "/scene.json", kScene);
    WriteFile(directory + "/victim", "precious");
    const std::string gasrender = ShellQuote(std::string(GAS_BINARY_DIR) + "/gasrender");
    const std::string plant = "ln -s victim out.png.tmp$$ && ln -s victim out.png.tmp && "
                              "ln -s victim saved.json.tmp && ln -s victim saved.json.tmp$$ && ";
    const RunResult render = RunInDirectory(
        directory, "cd " + ShellQuote(directory) + " && sh -c '" + plant + "exec " + gasrender +
                       " render scene.json -q -o out.png' > .stdout 2> .stderr");
    EXPECT_EQ(render.fExit, 0) << render.fErr;
    const RunResult save = RunInDirectory(
        directory, "cd " + ShellQuote(directory) + " && rm -f *.tmp* && sh -c '" + plant + "exec " +
                       gasrender +
                       " panel scene.json --object smog --save saved.json' < /dev/null > "
                       ".stdout 2> .stderr");
    EXPECT_EQ(save.fExit, 0) << save.fErr;
    EXPECT_EQ(ReadFile(directory + "/victim"), "precious");
    EXPECT_EQ(ReadFile(directory + "/out.png").substr(1, 3), "PNG");
    EXPECT_NE(ReadFile(directory + "/saved.json").find("\"smog\""), std::string::npos);
}

// Two saves to one file at once collided on one temporary name.
TEST(GasrenderWriteFailure, TwoSavesToOneFileAtOnceBothFinishWhole) {
    const ScratchDirectory directory("concurrent-saves");
    WriteFile(directory + "/scene.json", kScene);
    WriteFile(directory + "/a.txt", "{\"set\": \"fDensity\", \"value\": 3}\n");
    WriteFile(directory + "/b.txt", "{\"set\": \"fDensity\", \"value\": 7}\n");
    const std::string gasrender = ShellQuote(std::string(GAS_BINARY_DIR) + "/gasrender");
    const std::string panel = gasrender + " panel scene.json --object smog --save ";
    // Each text alone first, to know both complete answers.
    ASSERT_EQ(RunInDirectory(directory, "cd " + ShellQuote(directory) + " && " + panel +
                                            "alone-a.json < a.txt > .stdout 2> .stderr && " +
                                            panel + "alone-b.json < b.txt > .stdout 2> .stderr")
                  .fExit,
              0);
    const std::string a = ReadFile(directory + "/alone-a.json");
    const std::string b = ReadFile(directory + "/alone-b.json");
    ASSERT_NE(a, b);
    for (int round = 0; round < 4; ++round) {
        const RunResult both = RunInDirectory(
            directory, "cd " + ShellQuote(directory) + " && (" + panel +
                           "shared.json < a.txt > .out-a 2>&1 & " + panel +
                           "shared.json < b.txt > .out-b 2>&1 & wait %1 && wait %2) > .stdout "
                           "2> .stderr; echo $? > .status; ls > .listing");
        EXPECT_EQ(ReadFile(directory + "/.status"), "0\n")
            << ReadFile(directory + "/.out-a") << ReadFile(directory + "/.out-b");
        const std::string shared = ReadFile(directory + "/shared.json");
        EXPECT_TRUE(shared == a || shared == b) << shared;
        EXPECT_EQ(ReadFile(directory + "/.listing").find(".tmp"), std::string::npos);
    }
}

// Bad option values: exit 2 and exactly one line, naming the option.
TEST(GasrenderWriteFailure, BadOutputAndVoxelOptionsAnswerOneLineAndExitTwo) {
    const ScratchDirectory directory("bad-outputs");
    WriteFile(directory + "/scene.json", kScene);
    // fQuality 4 is legal but costly: the loader warns about it.
    WriteFile(directory + "/costly.json",
              R"({"objects": [{"name": "smog", "class": "Smog", "params": {"fQuality": 4}}]})");
    const bool bake = HasBake();
    const struct {
        std::vector<std::string> fArgs;
        const char* fSays;
        bool fNeedsBake;
    } cases[] = {
        {{"render", "scene.json", "-o", ""}, "--output: the path is empty", false},
        {{"render", "costly.json", "--frames", "1-3", "-o", "still.png"}, "run of '#'", false},
        {{"render", "costly.json", "--width", "10000", "--height", "10000"}, "more than", false},
        {{"bake", "scene.json", "--object", "smog", "--voxel", "0"}, "--voxel", true},
        {{"bake", "scene.json", "--object", "smog", "--voxel", "-1"}, "--voxel", true},
        {{"bake", "scene.json", "--object", "smog", "-o", ""}, "--output: the path is empty", true},
        {{"bake", "scene.json", "--object", "smog", "-o", "-"}, "cannot go to stdout", true},
        {{"bake", "costly.json", "--object", "smog", "--frames", "1-3", "-o", "one.vdb"},
         "run of '#'",
         true},
    };
    for (const auto& c : cases) {
        if (c.fNeedsBake && !bake) continue;
        const RunResult run = RunGasrender(directory, c.fArgs);
        const std::string shown =
            c.fArgs[0] + " " + c.fArgs[c.fArgs.size() - 2] + " " + c.fArgs.back();
        EXPECT_EQ(run.fExit, 2) << shown << ": " << run.fErr;
        EXPECT_EQ(LineCount(run.fErr), 1) << shown << ": " << run.fErr;
        EXPECT_NE(run.fErr.find(c.fSays), std::string::npos) << shown << ": " << run.fErr;
        EXPECT_FALSE(FileExists(directory + "/-"));
    }
}

// Bytes that are not UTF-8 in a command got the JSON library's message and exit 1.
TEST(GasrenderWriteFailure, ACommandThatIsNotUtf8IsRefusedInThePanelsWords) {
    const ScratchDirectory directory("not-utf8");
    WriteFile(directory + "/scene.json", kScene);
    for (const std::string& command :
         {std::string("{\"set\": \"fDensity\", \"value\": \"\xff\"}\n"),
          std::string("{\"set\": \"fDen\xc3\", \"value\": 2}\n"),
          std::string("{\"press\": \"\xed\xa0\x80\"}\n")}) {
        const RunResult run =
            RunGasrender(directory, {"panel", "scene.json", "--object", "smog"}, command);
        EXPECT_EQ(run.fExit, 2) << run.fErr;
        EXPECT_NE(run.fErr.find("line 1: the command is not UTF-8 text"), std::string::npos)
            << run.fErr;
        EXPECT_EQ(LineCount(run.fErr), 1) << run.fErr;
    }
}

// UTF-8 of every length passes the check and reaches the panel, which answers
// about the command itself.
TEST(GasrenderWriteFailure, UnicodeTextInACommandIsNotMistakenForBadBytes) {
    const ScratchDirectory directory("utf8");
    WriteFile(directory + "/scene.json", kScene);
    for (const char* text : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8c\xab", "\xf4\x8f\xbf\xbf"}) {
        const RunResult run = RunGasrender(directory, {"panel", "scene.json", "--object", "smog"},
                                           std::string("{\"press\": \"") + text + "\"}\n");
        EXPECT_EQ(run.fExit, 2) << run.fErr;
        EXPECT_EQ(run.fErr.find("UTF-8"), std::string::npos) << run.fErr;
        EXPECT_NE(run.fErr.find("line 1:"), std::string::npos) << run.fErr;
    }
}
