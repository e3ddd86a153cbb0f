// Silent no-ops are warned about: each warning once on stderr with exit 0, and
// --strict turns the first into the command's error (exit 2, one line). A warning
// never precedes an error the command finds after loading.
#include <gtest/gtest.h>

#include <string>

#include "GasrenderRunner.h"

namespace {

// Runs the gasrender command on small scenes written to a scratch directory and checks its exit
// code, stderr and help text. Count and Lines turn stderr into numbers, so a test can tell a
// warning given once from a repeated one, and a lone error from one that follows warnings. Scene
// files have to be written before the run, because the command gets only their names. Most checks
// print stderr or stdout when they fail, as the cause is visible only there.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    // The search goes on one character after the start of the last match, so overlapping matches
    // count too: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Counts newline characters, so a last line without one is not counted; expecting 1 also requires
// the message to end its line.
size_t Lines(const std::string& text) {
    return Count(text, "\n");
}

// The keys lie at frames 1 and 3, the ends of the range. The "frames" case asks for 2-5, which
// overlaps that range but runs past its end.
const char* const kAnimated = R"({"image": {"width": 8, "height": 4},
    "objects": [{"name": "a", "class": "Smog"}],
    "animation": {"frames": [1, 3], "keys": {"objects[0].params.fNoiseOffsetZ": [[1, 0], [3, 1]]}}})";

TEST(GasrenderWarnings, EachSilentNoOpIsWarnedOnceAndStrictMakesItAnError) {
    const ScratchDirectory directory("warnings");
    WriteFile(directory + "/anim.json", kAnimated);
    struct Case {
        const char* fName;
        // Null makes the case render anim.json instead of a scene of its own.
        const char* fScene; // the object's params (a mesh "tumbler" is in the scene)
        std::vector<std::string> fArgs;
        // Held without a prefix, because a normal run prints it after "gasrender: warning: " and a
        // strict run after "gasrender: " alone.
        const char* fWarning;
    };
    // The expected warning must be the first of its run, since the strict run reports just that
    // one.
    const Case cases[] = {
        {"mesh",
         R"({"fShapeSource": 0, "fMeshName": "tumblr"})",
         {},
         "objects[0].params.fMeshName: no mesh \"tumblr\" in the scene (did you mean `tumbler`?)"},
        {"source",
         R"({"fDensitySource": 7})",
         {},
         "objects[0].params.fDensitySource: 7 is none of the listed codes"},
        {"colour",
         R"({"fColorSource": 5})",
         {},
         "objects[0].params.fColorSource: 5 is none of the listed codes"},
        {"density", R"({"fDensity": 0})", {}, "objects[0].params.fDensity: 0 gives no gas"},
        {"frames",
         nullptr,
         {"--frames", "2-5", "-o", "f_#.pfm"},
         "--frames 2-5: outside the animation's frames 1-3"},
    };
    for (const Case& c : cases) {
        std::string scene = "anim.json";
        if (c.fScene) {
            // The case name becomes the file name, so names must differ and be valid in a path.
            scene = std::string(c.fName) + ".json";
            WriteFile(directory + "/" + scene, std::string(R"({"image": {"width": 8, "height": 4},
                          "meshes": [{"name": "tumbler", "shape": "sphere"}],
                          "objects": [{"name": "a", "class": "Smog", "params": )") +
                                                   c.fScene + "}]}");
        }
        std::vector<std::string> args = {"render", scene, "-q"};
        // A case with arguments of its own must bring its own -o: several frames need the '#'
        // pattern, not x.pfm.
        if (c.fArgs.empty()) args.insert(args.end(), {"-o", "x.pfm"});
        args.insert(args.end(), c.fArgs.begin(), c.fArgs.end());
        const RunResult run = RunGasrender(directory, args);
        EXPECT_EQ(run.fExit, 0) << c.fName << ": " << run.fErr;
        // The bare text is counted first, then the text with its prefix. Both being 1 means that
        // it appears once and that this one is the warning.
        EXPECT_EQ(Count(run.fErr, c.fWarning), 1u) << c.fName << ": " << run.fErr;
        EXPECT_EQ(Count(run.fErr, "gasrender: warning: " + std::string(c.fWarning)), 1u)
            << run.fErr;

        // Added to the same arguments, so the flag is the only difference between the two runs.
        args.push_back("--strict");
        const RunResult strict = RunGasrender(directory, args);
        EXPECT_EQ(strict.fExit, 2) << c.fName << ": " << strict.fErr;
        EXPECT_EQ(Lines(strict.fErr), 1u) << strict.fErr;
        // rfind with position 0 can match only at the start, so a line that still said "warning: "
        // after "gasrender: " would fail.
        EXPECT_EQ(strict.fErr.rfind("gasrender: " + std::string(c.fWarning), 0), 0u) << strict.fErr;
    }
}

TEST(GasrenderWarnings, AnObjectWhollyOutsideTheViewIsNamed) {
    const ScratchDirectory directory("outside");
    WriteFile(directory + "/scene.json", R"({"image": {"width": 16, "height": 9},
        "objects": [{"name": "seen", "class": "Clouds"},
                    {"name": "far", "class": "Smog", "position": [100, 0, 0]},
                    {"name": "behind", "class": "Smog", "position": [0, -60, 0]}]})");
    const RunResult run = RunGasrender(directory, {"render", "scene.json", "-o", "x.pfm", "-q"});
    EXPECT_EQ(run.fExit, 0) << run.fErr;
    EXPECT_EQ(Count(run.fErr, "objects[1] (far): wholly outside the camera's view"), 1u)
        << run.fErr;
    EXPECT_EQ(Count(run.fErr, "objects[2] (behind): wholly outside the camera's view"), 1u)
        << run.fErr;
    // The name must not appear anywhere in stderr, so a warning of another kind about this object
    // fails as well.
    EXPECT_EQ(Count(run.fErr, "seen"), 0u) << run.fErr;
    const RunResult strict =
        RunGasrender(directory, {"render", "scene.json", "-o", "x.pfm", "-q", "--strict"});
    EXPECT_EQ(strict.fExit, 2);
    // Two objects would be warned about, yet one line comes out: the first warning ends the strict
    // run.
    EXPECT_EQ(Lines(strict.fErr), 1u) << strict.fErr;
}

TEST(GasrenderWarnings, AnErrorAfterLoadingIsTheOnlyLine) {
    const ScratchDirectory directory("warning-then-error");
    // Both parameters cause a warning. Asking for the absent object "b" must hide them, and asking
    // for "a" must show them.
    WriteFile(directory + "/scene.json", R"({"objects": [{"name": "a", "class": "Smog",
        "params": {"fQuality": 2, "fDensity": 0}}]})");
    const RunResult trace = RunGasrender(directory, {"trace", "scene.json", "--object", "b"}, "");
    EXPECT_EQ(trace.fExit, 2);
    EXPECT_EQ(Lines(trace.fErr), 1u) << trace.fErr;
    EXPECT_NE(trace.fErr.find("--object: no object \"b\""), std::string::npos) << trace.fErr;
    // Found, the object's scene warnings come once each.
    const RunResult found = RunGasrender(directory, {"trace", "scene.json", "--object", "a"}, "");
    EXPECT_EQ(found.fExit, 0) << found.fErr;
    // One line for fQuality and one for the zero fDensity; a repeated warning would raise the
    // count.
    EXPECT_EQ(Lines(found.fErr), 2u) << found.fErr;
    EXPECT_EQ(Count(found.fErr, "fQuality: 2 means about 10 times"), 1u) << found.fErr;
}

TEST(GasrenderWarnings, HelpPrintsTheHelpOfGasrenderOrOfACommand) {
    const ScratchDirectory directory("help");
    const RunResult all = RunGasrender(directory, {"help"});
    EXPECT_EQ(all.fExit, 0) << all.fErr;
    EXPECT_NE(all.fOut.find("Subcommands:"), std::string::npos) << all.fOut;
    const RunResult render = RunGasrender(directory, {"help", "render"});
    const RunResult dashed = RunGasrender(directory, {"render", "--help"});
    EXPECT_EQ(render.fExit, 0) << render.fErr;
    EXPECT_NE(render.fOut.find("--strict"), std::string::npos) << render.fOut;
    // Both spellings must print the same text, and on stdout, so the help has to come from one
    // source or be kept equal.
    EXPECT_EQ(render.fOut, dashed.fOut);
    const RunResult unknown = RunGasrender(directory, {"help", "rendr"});
    EXPECT_EQ(unknown.fExit, 2);
    EXPECT_NE(unknown.fErr.find("help: unknown command \"rendr\""), std::string::npos)
        << unknown.fErr;
}

} // namespace
