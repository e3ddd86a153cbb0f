// Numbered image sequences: the frames of a scene's animation rendered one after
// the other into files named from a pattern whose run of '#' is the frame number
// padded with zeros (smoke_####.png → smoke_0001.png), under one progress bar.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "render/ImageWriter.h"
#include "render/Renderer.h"

class RefInterrupter;
class RefLoadedScene;

// A malformed --frames value or output pattern (the message names the option).
class SequenceInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FrameRange {
    int32_t fFirst = 1;
    int32_t fLast = 1;
};

// "A-B" (A ≤ B) or "N"; frames from 0 to 999999. Throws SequenceInputError.
FrameRange ParseFrameRange(const std::string& text);

// Whether the path holds a run of '#'.
bool HasFramePattern(const std::string& path);
// The path of one frame: the last run of '#' replaced by the frame number padded
// with zeros to the run's length (longer numbers are written in full).
std::string FramePath(const std::string& pattern, int32_t frame);

// Renders frames first … last of the scene: before each frame the scene's
// animation (when it has one) is applied, the objects are brought up to date and
// the frame is rendered with all of settings' threads and written to its file
// (temporary name, then renamed). A failed frame stops the run with the frames
// before it complete on disk. Progress of the whole run goes to the interrupter
// (may be null). Throws RenderError or std::runtime_error.
void RenderSequence(RefLoadedScene& scene, const RenderSettings& settings, const FrameRange& range,
                    const std::string& pattern, const ImageEncoding& encoding,
                    RefInterrupter* interrupter, bool (*abandon)() = nullptr);
