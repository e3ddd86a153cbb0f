// gasrender against hostile and careless input, each case from an input that
// once went wrong: a clear message and exit 2 (or a finite image), nothing left
// behind, and a termination request honoured like Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GasrenderRunner.h"
#include "support/Process.h"

namespace {

// A scene with one gas at default parameters and no image size. The trace tests depend on the name
// "gas", which they pass to --object.
const char* const kSmog = R"({"objects": [{"name": "gas", "class": "Smog"}]})";

// The floats of a PFM file (after its three header lines).
std::vector<float> PfmValues(const std::string& image) {
    size_t at = 0;
    // Each pass steps over one newline, so three passes leave `at` on the first pixel byte. With
    // the header "PF\n16 16\n-1.0\n" it moves 0, 3, 9, 14.
    for (int line = 0; line < 3 && at != std::string::npos; ++line)
        at = image.find('\n', at) + 1;
    std::vector<float> values((image.size() - at) / sizeof(float));
    // The pixel data starts at whatever offset the header ends, which need not be aligned for
    // float, so the bytes are copied instead of being read through a cast pointer. They are taken
    // in the host's byte order.
    std::memcpy(values.data(), image.data() + at, values.size() * sizeof(float));
    return values;
}

} // namespace

TEST(GasrenderHostileInput, ImagesBeyondTheSizeLimitAreRefusedBeforeAnyWork) {
    const ScratchDirectory directory("image-limit");
    WriteFile(directory + "/scene.json", kSmog);
    WriteFile(directory + "/big.json",
              R"({"image": {"width": 16384, "height": 4097}, "objects": []})");
    // The limit must hold wherever the size comes from: the first case gives it by options, the
    // second in the scene file. 65535 x 65535 is 4294836225, too big for a signed 32-bit product.
    // 16384 x 4097 is 67125248, a single row of 16384 pixels over the limit.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"render", "scene.json", "--width", "65535", "--height", "65535", "-o", "o.png", "-q"},
         "image 65535x65535: more than 67108864 pixels"},
        {{"render", "big.json", "-o", "o.exr", "-q"}, "image 16384x4097: more than 67108864"},
    };
    for (const auto& c : cases) {
        const RunResult run = RunGasrender(directory, c.args);
        EXPECT_EQ(run.fExit, 2) << run.fErr;
        EXPECT_NE(run.fErr.find(c.message), std::string::npos) << run.fErr;
        // The whole listing is compared, so a partial image or a temporary file fails the test.
        // Both scenes are written before the loop, so the same list holds for both cases.
        EXPECT_EQ(directory.List(), (std::vector<std::string>{".stderr", ".stdin", ".stdout",
                                                              "big.json", "scene.json"}));
    }
    // 2^26 is the 67108864 of the messages; the help has to state the same limit.
    const RunResult help = RunGasrender(directory, {"render", "--help"});
    EXPECT_NE(help.fOut.find("2^26"), std::string::npos) << help.fOut;
}

TEST(GasrenderHostileInput, TraceRefusesNumbersThatAreNotFiniteOrCutByANul) {
    const ScratchDirectory directory("trace-numbers");
    WriteFile(directory + "/scene.json", kSmog);
    // A valid line sent ahead of the bad one. It makes the bad line number 2 and shows that
    // answers given before the error are kept.
    const std::string good = "-6 0 0 1 0 0 2 10 0 0 0 0\n";
    // The first line needs the explicit length 26: it has 25 characters and then a NUL, at which a
    // plain C string would end, losing the very byte under test. In the last case 1e300 is finite
    // as a double and the segment has length zero, so neither a finiteness check nor a length
    // check alone would refuse it.
    const struct {
        std::string line;
        const char* message;
    } cases[] = {
        {std::string("-6 0 0 1 0 0 2 10 0 0 0 1\0", 26) + "\n", "input line 2: expected 12"},
        {"-6 0 0 1 0 0 2 10 0 0 0 1e99999\n", "input line 2: a number is out of range"},
        {"-6 0 0 1 0 0 2 1e99999 0 0 0 0\n", "input line 2: a number is out of range"},
        {"-6 0 0 1 0 0 2 inf 0 0 0 0\n", "input line 2: a number is out of range"},
        {"nan 0 0 1 0 0 2 10 0 0 0 0\n", "input line 2: a number is out of range"},
        {"-6 0 0 1 0 0 2 10 0 0 0 0x\n", "input line 2: expected 12"},
        {"-6 0 0 1 0 0 1e300 1e300 0 0 0 0\n", "input line 2: an end of the segment is out"},
    };
    for (const auto& c : cases) {
        const RunResult run =
            RunGasrender(directory, {"trace", "scene.json", "--object", "gas"}, good + c.line);
        EXPECT_EQ(run.fExit, 2) << c.line;
        EXPECT_NE(run.fErr.find(c.message), std::string::npos) << run.fErr;
        // The refused line may hold a NUL, which must not be carried into the message.
        EXPECT_EQ(run.fErr.find('\0'), std::string::npos);
        // One newline on stderr means one message line. One on stdout means that the good line got
        // its answer and the refused line got none.
        EXPECT_EQ(std::count(run.fErr.begin(), run.fErr.end(), '\n'), 1) << run.fErr;
        EXPECT_EQ(std::count(run.fOut.begin(), run.fOut.end(), '\n'), 1)
            << "the good line was answered";
    }
}

// tout 1e7 took five seconds a line: segments are bounded, not clipped.
TEST(GasrenderHostileInput, TraceRefusesSegmentsFarLongerThanTheCube) {
    const ScratchDirectory directory("trace-length");
    WriteFile(directory + "/scene.json", kSmog);
    // The default Smog's box is 8 on each side: its diagonal is 8√3 ≈ 13.86.
    const RunResult longRay = RunGasrender(directory, {"trace", "scene.json", "--object", "gas"},
                                           "-6 0 0 1 0 0 2 10000000 0 0 0 0\n");
    EXPECT_EQ(longRay.fExit, 2);
    // The segment runs from 2 to 10000000, so its length is 9999998, which the message rounds to
    // 1e+07. Sixteen times 13.86 is about 221.7, far below it.
    EXPECT_NE(longRay.fErr.find("input line 1: the segment is 1e+07 long, more than 16 times"),
              std::string::npos)
        << longRay.fErr;
    const RunResult longShadow =
        RunGasrender(directory, {"trace", "scene.json", "--object", "gas", "--shadow"},
                     "-1e6 0 0 1e6 0 0 0 0 0 0\n");
    EXPECT_EQ(longShadow.fExit, 2);
    // Shadow lines hold ten numbers instead of twelve but meet the same bound. The fragment stops
    // before the length, so the printed value is left open here.
    EXPECT_NE(longShadow.fErr.find("input line 1: the segment is"), std::string::npos);

    // Up to sixteen diagonals is marched as given.
    const RunResult bound = RunGasrender(directory, {"trace", "scene.json", "--object", "gas"},
                                         "-100 0 0 1 0 0 0 221 0 0 0 0\n");
    // 221 lies just under the bound of about 221.7, so this fails if the limit is tightened even
    // slightly; 222 would already be too long.
    EXPECT_EQ(bound.fExit, 0) << bound.fErr;
    const RunResult help = RunGasrender(directory, {"trace", "--help"});
    EXPECT_NE(help.fOut.find("not clipped"), std::string::npos) << help.fOut;
}

TEST(GasrenderHostileInput, DeepNestingAndOddKeysGiveOneClearLine) {
    const ScratchDirectory directory("nesting");
    // The brackets balance, so depth is what is wrong with this text. At 70000 levels, a parser
    // that recursed without a limit could run out of stack.
    WriteFile(directory + "/deep.json", std::string(70000, '[') + std::string(70000, ']'));
    const RunResult deep = RunGasrender(directory, {"render", "deep.json", "-o", "o.png", "-q"});
    EXPECT_EQ(deep.fExit, 2);
    EXPECT_EQ(deep.fErr, "gasrender: deep.json: line 1: nesting too deep (more than 64 levels)\n");

    // The C++ literal leaves a JSON \n escape in the file, so the parsed key has a real line break
    // in it. The message prints it as `?` to stay on one line, and the key is still close enough
    // to `image` for the suggestion.
    WriteFile(directory + "/keys.json", "{\"ima\\nge\": {}}");
    const RunResult keys = RunGasrender(directory, {"render", "keys.json", "-o", "o.png", "-q"});
    EXPECT_EQ(keys.fExit, 2);
    EXPECT_EQ(keys.fErr, "gasrender: [\"ima?ge\"]: unknown key (did you mean `image`?)\n");
}

// Each produced NaN, ran for minutes or wrote past a block before.
TEST(GasrenderHostileInput, ExtremeParametersRenderFiniteImages) {
    const ScratchDirectory directory("extreme");
    // Each entry is spliced into the object after its name, so it starts with the class and leaves
    // the closing brackets to the code below. 3e38 is just inside the range of float (about
    // 3.4e38), so doubling it already gives infinity.
    const char* const params[] = {
        R"("class": "Smog", "params": {"fDensity": 3e38})",
        R"("class": "Smog", "params": {"fDensity": 3e38, "fShadingMode": "Opt1"})",
        R"("class": "RisingSmoke", "params": {"fNoiseScaleY": 1e10})",
        R"("class": "RisingSmoke", "params": {"fNoiseScaleX": 1e10})",
        R"("class": "RisingSmoke", "params": {"fNoiseScaleZ": 1e-6})",
    };
    for (const char* p : params) {
        WriteFile(directory + "/scene.json", std::string(R"({"image": {"width": 16, "height": 16},
                   "lights": [{"name": "sun", "type": "distant", "direction": [0, 1, -1],
                               "color": [1, 1, 1]}],
                   "objects": [{"name": "gas", )") +
                                                 p + "}]}");
        const RunResult run =
            RunGasrender(directory, {"render", "scene.json", "-o", "out.pfm", "-q"});
        // The cases share out.pfm. Stopping here on a failed run keeps the checks below from
        // reading the image of the case before.
        ASSERT_EQ(run.fExit, 0) << p << ": " << run.fErr;
        const std::vector<float> values = PfmValues(ReadFile(directory + "/out.pfm"));
        // The size, 768 floats, is checked first because the loop below would pass on an empty
        // image without testing anything.
        ASSERT_EQ(values.size(), 16u * 16u * 3u) << p;
        for (float v : values)
            ASSERT_TRUE(std::isfinite(v)) << p;
    }
}

// SIGTERM used to leave OUT.tmpPID behind when it came while the image was
// written; it now stops the run like Ctrl-C. Either ends as shells expect of a
// signal: 128 + its number (130 for SIGINT, 143 for SIGTERM).
TEST(GasrenderHostileInput, InterruptAndTerminationStopARenderWithTheShellsCodeAndLeaveNothing) {
    struct Case {
        int fSignal;
        int fExit;
    };
    for (const Case& c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        const ScratchDirectory directory("signal" + std::to_string(c.fSignal));
        // A light grid that takes far longer than the test waits: 64 planes of 4096
        // points, each a march of hundreds of steps.
        WriteFile(directory + "/slow.json", R"({"image": {"width": 64, "height": 64},
            "objects": [{"name": "gas", "class": "Smog",
                         "params": {"fShadingMode": "Opt1", "fQuality": 50}}]})");
        testsupport::ChildProcess child(directory.Path(), testsupport::GasrenderPath(),
                                        {"render", "slow.json", "-o", "out.png", "-q"});
        ASSERT_TRUE(child.Started());
        // Gives the child time to get into the render. A signal that came before its handling was
        // set up would end the process by default action, which the check for -1 below reports.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        child.Signal(c.fSignal);
        const auto start = std::chrono::steady_clock::now();
        int exitCode = 0;
        // The child is killed and reaped with the object when it does not stop.
        ASSERT_TRUE(child.WaitFor(std::chrono::seconds(60), exitCode))
            << "gasrender did not stop on signal " << c.fSignal;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_NE(exitCode, -1) << "ended by the signal, not by itself";
        EXPECT_EQ(exitCode, c.fExit);
        // The 60 second wait is there to catch a hang; this is the real bound on how quickly a
        // cancel must take effect.
        EXPECT_LT(seconds, 10.0) << "cancel is polled within the light grid's planes";
        // This child is not started through RunGasrender, so the listing has no .stdin, .stdout or
        // .stderr, and the scene must be the sole file left.
        EXPECT_EQ(directory.List(), std::vector<std::string>{"slow.json"});
    }
}
