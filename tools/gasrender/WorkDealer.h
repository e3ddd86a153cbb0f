// Who renders a command's work: this process alone, or the ranks of an MPI job
// (Mpi.h), each of which deals the same units (a still's bands of rows, a
// sequence's frames) and gives the images of a one-process render. The render
// command runs the same way on either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/ImageWriter.h"
#include "render/Renderer.h"
#include "render/Sequence.h"

class CommandSession;
class RefInterrupter;
class RefLoadedScene;

class WorkDealer {
public:
    virtual ~WorkDealer() = default;

    // Render threads when --threads is not given.
    virtual int32_t DefaultThreads() const = 0;
    // Whether this process writes a still (holds the whole image).
    virtual bool WritesStill() const = 0;

    // Opens the scene ("" the built-in scene, "-" stdin, else a file) in the
    // session, every process the same. Throws as CommandSession::OpenScene does.
    virtual RefLoadedScene& OpenScene(CommandSession& session, const std::string& path) = 0;

    // A still; objects must be prepared. The whole image where WritesStill,
    // else empty. Throws RenderError.
    virtual std::vector<float> RenderStill(const RefLoadedScene& scene,
                                           const RenderSettings& settings,
                                           RefInterrupter* interrupter) = 0;

    // The frames of a sequence, each written to its file by the process that
    // rendered it. Throws RenderError or std::runtime_error.
    virtual void RenderFrames(RefLoadedScene& scene, const RenderSettings& settings,
                              const FrameRange& range, const std::string& pattern,
                              const ImageEncoding& encoding, RefInterrupter* interrupter,
                              bool (*abandon)()) = 0;
};

// All the work in this process, with all of its threads.
class LocalDealer final : public WorkDealer {
public:
    int32_t DefaultThreads() const override;
    bool WritesStill() const override { return true; }
    RefLoadedScene& OpenScene(CommandSession& session, const std::string& path) override;
    std::vector<float> RenderStill(const RefLoadedScene& scene, const RenderSettings& settings,
                                   RefInterrupter* interrupter) override;
    void RenderFrames(RefLoadedScene& scene, const RenderSettings& settings,
                      const FrameRange& range, const std::string& pattern,
                      const ImageEncoding& encoding, RefInterrupter* interrupter,
                      bool (*abandon)()) override;
};
