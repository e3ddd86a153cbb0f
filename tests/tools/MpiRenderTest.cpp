// gasrender render --mpi, run for real under mpirun: a still and a sequence are
// the very bytes of the one-process render whatever the number of ranks and
// threads, and a failure on any rank is reported once and leaves no output.
// Without MPI the option is refused, and so it is without gasrender's own MPI
// library beside it; a slice of a sequence (a job of a job
// array) is the same frames under the same numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GasrenderRunner.h"

namespace {

// Smog under a sun turned at frame 4, and rising smoke whose noise offset moves
// on every frame; three camera rays per pixel (strata in rows, jittered).
const char* const kAnimatedScene = R"({
    "image": {"width": 26, "height": 15, "samples": 3, "background": [0, 0, 0, 0.5]},
    "camera": {"position": [0, -20, 2], "target": [0, 0, 0], "fov": 30},
    "lights": [{"name": "sun", "type": "distant", "direction": [0, 0, -1]}],
    "objects": [
      {"name": "smog", "class": "Smog", "position": [-2, 0, 0],
       "params": {"fShadingMode": "Opt2", "fDensity": 2.0}},
      {"name": "smoke", "class": "RisingSmoke", "position": [2, 0, 0],
       "params": {"fShadingMode": "Opt2"}}],
    "animation": {"frames": [1, 4], "keys": {
      "lights[0].direction": [[1, [0, 0, -1]], [3, [0, 0, -1]], [4, [1, 0.5, -0.2]]],
      "objects[1].params.fNoiseOffsetZ": {"interpolation": "smooth", "keys": [[1, 0], [4, -1.5]]}}}})";

// Without MPI, each job of a scheduler's job array renders a slice A-B of the
// sequence: its files carry their own frame numbers and hold the whole run's frames.
TEST(MpiRender, SliceOfASequenceIsNamedAndRenderedAsInTheWholeRun) {
    ScratchDirectory directory("slice");
    WriteFile(directory + "/scene.json", kAnimatedScene);
    const RunResult whole = RunGasrender(
        directory, {"render", "scene.json", "-o", "all_####.pfm", "--frames", "1-4", "-q"});
    ASSERT_EQ(whole.fExit, 0) << whole.fErr;
    const RunResult slice = RunGasrender(
        directory, {"render", "scene.json", "-o", "part_####.pfm", "--frames", "3-4", "-q"});
    ASSERT_EQ(slice.fExit, 0) << slice.fErr;
    EXPECT_EQ(Files(directory), (std::vector<std::string>{
                                    "all_0001.pfm", "all_0002.pfm", "all_0003.pfm", "all_0004.pfm",
                                    "part_0003.pfm", "part_0004.pfm", "scene.json"}));
    for (const char* frame : {"3", "4"})
        EXPECT_TRUE(ReadFile(directory + "/part_000" + frame + ".pfm") ==
                    ReadFile(directory + "/all_000" + frame + ".pfm"))
            << "frame " << frame;
}

#ifdef GAS_MPIEXEC

// Runs gasrender on `ranks` processes of one machine.
RunResult RunMpi(const std::string& directory, int ranks, const std::vector<std::string>& args,
                 const std::string& input = "") {
    WriteFile(directory + "/.stdin", input);
    // Open MPI refuses to start as root unless told; CI and containers run as root.
    std::string command = "cd " + ShellQuote(directory) +
                          " && env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1";
#ifdef GAS_MPI_SHARED_MEMORY_ONLY
    // The ThreadSanitizer build: Open MPI's TCP transport takes its locks in an order
    // the sanitizer reports inside the library; one machine needs only shared memory.
    command += " OMPI_MCA_btl=self,vader";
#endif
#ifdef GAS_MPI_NO_LEAK_CHECK
    // The AddressSanitizer build: Open MPI keeps memory to the exit in components it
    // has unloaded by then, which no suppression can name, so leaks are not checked
    // under mpirun (memory errors and undefined behaviour still are; the plain
    // tests check the same render code for leaks).
    command += " ASAN_OPTIONS=detect_leaks=0";
#endif
    command += " " + ShellQuote(GAS_MPIEXEC) + " -n " + std::to_string(ranks) +
               " --oversubscribe " + ShellQuote(testsupport::GasrenderPath());
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " --mpi < .stdin > .stdout 2> .stderr";
    return RunInDirectory(directory, command);
}

// The lines of gasrender's own on stderr (mpirun adds its notes on a failed job).
std::vector<std::string> GasrenderLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("gasrender:", 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(MpiRender, StillIsTheOneProcessImageForAnyRanksAndThreads) {
    ScratchDirectory directory("mpi-still");
    // The built-in scene (all four primitives, self-shadowed), an odd height and a
    // sample count that is not a square: bands end mid-image and strata matter.
    const std::vector<std::string> image = {"render", "--width",   "90", "--height",
                                            "37",     "--samples", "3",  "-q"};
    std::vector<std::string> plainArgs = image;
    plainArgs.insert(plainArgs.end(), {"-o", "plain.pfm", "--threads", "2"});
    const RunResult plain = RunGasrender(directory, plainArgs);
    ASSERT_EQ(plain.fExit, 0) << plain.fErr;
    const std::string expected = ReadFile(directory + "/plain.pfm");
    ASSERT_FALSE(expected.empty());

    struct Case {
        int fRanks;
        const char* fThreads;
    };
    for (const Case& c : {Case{2, "1"}, Case{2, "2"}, Case{3, "1"}}) {
        std::vector<std::string> args = image;
        args.insert(args.end(), {"-o", "mpi.pfm", "--threads", c.fThreads});
        const RunResult run = RunMpi(directory, c.fRanks, args);
        ASSERT_EQ(run.fExit, 0) << run.fErr;
        EXPECT_EQ(run.fErr, "");
        EXPECT_TRUE(ReadFile(directory + "/mpi.pfm") == expected)
            << c.fRanks << " ranks, " << c.fThreads << " threads";
        EXPECT_EQ(Files(directory), (std::vector<std::string>{"mpi.pfm", "plain.pfm"}));
    }

    // A scene on stdin reaches rank 0 alone, which hands it on.
    WriteFile(directory + "/scene.json", kAnimatedScene);
    const RunResult fromFile =
        RunGasrender(directory, {"render", "scene.json", "-o", "file.pfm", "-q"});
    ASSERT_EQ(fromFile.fExit, 0) << fromFile.fErr;
    const RunResult fromStdin =
        RunMpi(directory, 2, {"render", "-", "-o", "stdin.pfm", "-q"}, kAnimatedScene);
    ASSERT_EQ(fromStdin.fExit, 0) << fromStdin.fErr;
    EXPECT_TRUE(ReadFile(directory + "/stdin.pfm") == ReadFile(directory + "/file.pfm"));
}

TEST(MpiRender, SequenceFramesAreTheOneProcessFrames) {
    ScratchDirectory directory("mpi-sequence");
    WriteFile(directory + "/scene.json", kAnimatedScene);
    const RunResult plain = RunGasrender(
        directory, {"render", "scene.json", "-o", "plain_####.pfm", "--frames", "1-4", "-q"});
    ASSERT_EQ(plain.fExit, 0) << plain.fErr;
    // Each rank renders the frames it is dealt, in whatever order they come.
    const RunResult run = RunMpi(
        directory, 2, {"render", "scene.json", "-o", "mpi_####.pfm", "--frames", "1-4", "-q"});
    ASSERT_EQ(run.fExit, 0) << run.fErr;
    EXPECT_EQ(run.fErr, "");
    EXPECT_EQ(Files(directory),
              (std::vector<std::string>{"mpi_0001.pfm", "mpi_0002.pfm", "mpi_0003.pfm",
                                        "mpi_0004.pfm", "plain_0001.pfm", "plain_0002.pfm",
                                        "plain_0003.pfm", "plain_0004.pfm", "scene.json"}));
    for (const char* frame : {"1", "2", "3", "4"}) {
        const std::string expected = ReadFile(directory + "/plain_000" + frame + ".pfm");
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(ReadFile(directory + "/mpi_000" + frame + ".pfm") == expected)
            << "frame " << frame;
    }
}

TEST(MpiRender, FailureOnAnyRankIsReportedOnceAndLeavesNoOutput) {
    struct Case {
        const char* fName;
        const char* fScene; // written as scene.json (null: none)
        std::vector<std::string> fArgs;
        int fExit;
        const char* fMessage;
    };
    const Case cases[] = {
        {"unknown class",
         R"({"objects": [{"name": "a", "class": "Nope"}]})",
         {"render", "scene.json", "-o", "out.png"},
         2,
         "objects[0].class: unknown primitive class \"Nope\""},
        {"malformed",
         R"({"objects": [)",
         {"render", "scene.json", "-o", "out.png"},
         2,
         "scene.json"},
        {"missing scene",
         nullptr,
         {"render", "none.json", "-o", "out.png"},
         2,
         "none.json: cannot read the scene file"},
        {"bad option value",
         kAnimatedScene,
         {"render", "scene.json", "-o", "out_#.png", "--frames", "4-1"},
         2,
         "--frames: the last frame comes before the first"},
        {"animated sequence",
         R"({"objects": [{"name": "a", "class": "Smog"}],
            "animation": {"keys": {"objects[0].params.fDensty": [[1, 2]]}}})",
         {"render", "scene.json", "-o", "out_#.png", "--frames", "1-3"},
         2,
         "animation.keys[\"objects[0].params.fDensty\"]"},
    };
    for (const Case& c : cases) {
        ScratchDirectory directory("mpi-fail");
        if (c.fScene) WriteFile(directory + "/scene.json", c.fScene);
        const RunResult run = RunMpi(directory, 2, c.fArgs);
        EXPECT_EQ(run.fExit, c.fExit) << c.fName << ": " << run.fErr;
        const std::vector<std::string> lines = GasrenderLines(run.fErr);
        ASSERT_EQ(lines.size(), 1u) << c.fName << ": " << run.fErr;
        EXPECT_NE(lines[0].find(c.fMessage), std::string::npos) << c.fName << ": " << lines[0];
        EXPECT_EQ(Files(directory),
                  c.fScene ? std::vector<std::string>{"scene.json"} : std::vector<std::string>{})
            << c.fName;
    }

    // A frame that cannot be written (a directory holds its name) fails on
    // whichever rank renders it; the job stops with that message and every file
    // left is a whole frame.
    ScratchDirectory directory("mpi-fail-frame");
    WriteFile(directory + "/scene.json", kAnimatedScene);
    mkdir((directory + "/seq_0002.png").c_str(), 0755);
    const RunResult run =
        RunMpi(directory, 2, {"render", "scene.json", "-o", "seq_####.png", "-q"});
    EXPECT_EQ(run.fExit, 1) << run.fErr;
    const std::vector<std::string> lines = GasrenderLines(run.fErr);
    ASSERT_EQ(lines.size(), 1u) << run.fErr;
    EXPECT_NE(lines[0].find("seq_0002.png"), std::string::npos) << lines[0];
    for (const std::string& name : Files(directory)) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        if (name != "scene.json" && name != "seq_0002.png") {
            EXPECT_EQ(ReadFile(directory + "/" + name).substr(1, 3), "PNG") << name;
        }
    }
}

// The MPI calls live in a library beside gasrender, looked for there only:
// without it the option stops at once with one line and renders nothing.
TEST(MpiRender, WithoutItsMpiLibraryBesideItStopsWithOneLine) {
    ScratchDirectory directory("mpi-lone");
    WriteFile(directory + "/gasrender-mpi.so", "a stranger's library\n");
    const RunResult run = RunLoneGasrender(directory, {"render", "-o", "out.png", "-q", "--mpi"});
    EXPECT_EQ(run.fExit, 1);
    EXPECT_EQ(run.fErr.rfind("gasrender: --mpi: gasrender-mpi.so not found beside gasrender", 0),
              0u)
        << run.fErr;
    EXPECT_EQ(std::count(run.fErr.begin(), run.fErr.end(), '\n'), 1) << run.fErr;
    EXPECT_EQ(Files(directory), (std::vector<std::string>{"bin", "gasrender-mpi.so"}));
}

#else

TEST(MpiRender, OptionIsRefusedWithoutMpi) {
    ScratchDirectory directory("mpi-none");
    const RunResult run = RunGasrender(directory, {"render", "-o", "out.png", "-q", "--mpi"});
    EXPECT_EQ(run.fExit, 1);
    EXPECT_NE(run.fErr.find("--mpi: this gasrender was built without MPI"), std::string::npos)
        << run.fErr;
    EXPECT_EQ(Files(directory), std::vector<std::string>{});
}

#endif

} // namespace
