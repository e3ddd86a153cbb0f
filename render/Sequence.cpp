/*
 * Turns a frame range and a file name pattern into a series of image files. Each frame goes
 * through animation, object preparation, rendering and writing before the next one begins.
 * Progress from the renders passes through a wrapper that rescales it to the whole run, and the
 * wrapper must be told the frame's index before that frame's render starts.
 */
#include "render/Sequence.h"

#include <cstring>
#include <thread>

#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefInterrupter.h"
#include "render/ImageWriter.h"

namespace {

constexpr int32_t kLastFrameNumber = 999999;

int32_t FrameNumber(const std::string& text) {
    // At most six digits keeps the value within kLastFrameNumber and std::stol free of overflow;
    // the digit test also refuses signs and spaces.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw SequenceInputError("--frames: expected a frame number from 0 to " +
                                 std::to_string(kLastFrameNumber) + " in \"" + text + "\"");
    return static_cast<int32_t>(std::stol(text));
}

// One bar for a whole sequence. The renderer starts and ends a task for every
// frame; on the sequence's own thread that task is folded into the sequence's
// percentage. Tasks that modules start (light grids), and anything reported from
// other threads, pass through unchanged.
class SequenceProgress final : public RefInterrupter {
public:
    SequenceProgress(RefInterrupter* inner, int32_t frames)
        : fInner(inner), fFrames(frames), fOwner(std::this_thread::get_id()) {}

    void BeginFrame(int32_t index) { fIndex = index; }

    void Start(const char* title) override {
        // Only an outermost task titled exactly "Rendering" is swallowed, because RenderSequence
        // has already started the bar; under another title it would be forwarded as a task of its
        // own.
        if (Owner() && !fInFrame && fNested == 0 && std::strcmp(title, "Rendering") == 0) {
            fInFrame = true;
            return;
        }
        if (Owner()) ++fNested;
        fInner->Start(title);
    }
    void End() override {
        if (Owner()) {
            // Tasks close innermost first: a nested one is counted down and its End forwarded,
            // while the frame's own End is dropped to match its dropped Start.
            if (fNested > 0) {
                --fNested;
            } else if (fInFrame) {
                fInFrame = false;
                return;
            }
        }
        fInner->End();
    }
    bool WasInterrupted(float percent) override {
        // With 4 frames, index 1 at 50 percent gives (100 + 50) / 4 = 37.5. Negative values and
        // the percentages of nested tasks go through as they are.
        if (Owner() && fInFrame && fNested == 0 && percent >= 0.0f)
            percent = (100.0f * float(fIndex) + percent) / float(fFrames);
        return fInner->WasInterrupted(percent);
    }

private:
    bool Owner() const { return std::this_thread::get_id() == fOwner; }

    RefInterrupter* fInner;
    int32_t fFrames;
    std::thread::id fOwner;
    int32_t fIndex = 0;
    bool fInFrame = false;
    int32_t fNested = 0;
};

} // namespace

FrameRange ParseFrameRange(const std::string& text) {
    FrameRange range;
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        range.fFirst = range.fLast = FrameNumber(text);
    } else {
        // The split is at the first dash, so "1-2-3" leaves "2-3" as the last number and is
        // refused, as is "-5" for its empty first number.
        range.fFirst = FrameNumber(text.substr(0, dash));
        range.fLast = FrameNumber(text.substr(dash + 1));
        if (range.fLast < range.fFirst)
            throw SequenceInputError("--frames: the last frame comes before the first in \"" +
                                     text + "\"");
    }
    return range;
}

// A '#' in a directory name does not count, and FramePath likewise leaves directories untouched.
bool HasFramePattern(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return path.find('#', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

std::string FramePath(const std::string& pattern, int32_t frame) {
    const size_t slash = pattern.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t end = pattern.find_last_of('#');
    if (end == std::string::npos || end < start) return pattern;
    // Walks back from the last '#' to the start of its run: "a#b###.png" with frame 7 gives
    // "a#b007.png".
    size_t begin = end;
    while (begin > start && pattern[begin - 1] == '#')
        --begin;
    std::string number = std::to_string(frame);
    const size_t width = end - begin + 1;
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return pattern.substr(0, begin) + number + pattern.substr(end + 1);
}

void RenderSequence(RefLoadedScene& scene, const RenderSettings& settings, const FrameRange& range,
                    const std::string& pattern, const ImageEncoding& encoding,
                    RefInterrupter* interrupter, bool (*abandon)()) {
    const int32_t frames = range.fLast - range.fFirst + 1;
    SequenceProgress progress(interrupter, frames);
    // The wrapper forwards without a null check, so the renderer is given null when there is no
    // interrupter to wrap.
    RefInterrupter* report = interrupter ? &progress : nullptr;
    if (interrupter)
        interrupter->Start(frames > 1 ? ("Rendering " + std::to_string(frames) + " frames").c_str()
                                      : "Rendering");
    try {
        for (int32_t frame = range.fFirst; frame <= range.fLast; ++frame) {
            progress.BeginFrame(frame - range.fFirst);
            // Frames follow each other on this thread alone: the scene is edited only
            // while no render thread runs, as a host does between frames.
            if (scene.fAnimation) scene.fAnimation->ApplyFrame(scene, frame);
            PrepareObjects(scene);
            const std::vector<float> pixels = RenderImage(scene, settings, report);
            WriteImage(FramePath(pattern, frame), settings.fWidth, settings.fHeight, pixels,
                       encoding, abandon);
        }
    } catch (...) {
        // Balances the Start above on failure too, before the exception goes on to the caller.
        if (interrupter) interrupter->End();
        throw;
    }
    if (interrupter) interrupter->End();
}
