// `gasrender render --mpi`: one render spread over the processes of an MPI job
// (mpirun, srun). Rank 0 reads the scene and hands it to every rank; each rank
// loads the modules and the scene itself. Work is dealt on request by rank 0: the
// frames of a sequence (each written by the rank that rendered it) or, for a
// still, bands of rows (gathered and written by rank 0). Every unit is rendered
// with all of the rank's threads, and a pixel's value does not depend on the rank
// or thread that rendered it, so the images are those of a one-process render.
//
// Errors: every rank's first report is collected instead of printed; at each
// point where the ranks agree (after reading the scene, before the work, at the
// end), rank 0 prints the message of the first rank that failed for a reason of
// its own (not because it was told to stop), once, and every rank exits with
// that rank's code. A failure during the work stops the other ranks at their next
// progress check.
//
// The interface needs no MPI header, so that main.cpp compiles without MPI; the
// implementation (Mpi.cpp) is built only when CMake finds MPI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/ImageWriter.h"
#include "render/Renderer.h"
#include "render/Sequence.h"

class RefHost;
class RefInterrupter;
class RefLoadedScene;
struct RefModules;

class MpiJob {
public:
    virtual ~MpiJob() = default;

    virtual bool IsRoot() const = 0;
    virtual int Ranks() const = 0;
    // Render threads when --threads is not given: the cores this rank may run on,
    // shared among the ranks of this machine that may run on them too.
    virtual int32_t DefaultThreads() const = 0;
    // Whether rank 0 writes progress as log lines (stderr is not a terminal, as
    // under mpirun or a batch system, and --quiet is absent).
    virtual void SetLogProgress(bool log) = 0;

    // Rank 0 reads the scene (a file, "-" for stdin, "" for the built-in scene) and
    // checks that it parses; every rank then loads the same text, with mesh paths
    // relative to the scene file's directory. Collective. Throws as the scene
    // loader does, or when another rank failed.
    virtual std::unique_ptr<RefLoadedScene> LoadScene(const std::string& path, RefHost& host,
                                                      const RefModules& modules,
                                                      const std::string& defaultScene) = 0;

    // A still, dealt in bands of rows: rank 0 answers the whole image, the other
    // ranks an empty one. Objects must be prepared. Collective. Throws RenderError.
    virtual std::vector<float> RenderStill(const RefLoadedScene& scene,
                                           const RenderSettings& settings,
                                           RefInterrupter* interrupter) = 0;

    // The frames of a sequence, dealt one by one; each rank writes the frames it
    // rendered. Collective. Throws RenderError or std::runtime_error.
    virtual void RenderFrames(RefLoadedScene& scene, const RenderSettings& settings,
                              const FrameRange& range, const std::string& pattern,
                              const ImageEncoding& encoding, RefInterrupter* interrupter,
                              bool (*abandon)()) = 0;

    // The end of the job: the ranks agree on its outcome (rank 0 prints the failure
    // that matters), and the exit code of this process is returned. Collective.
    virtual int Finish(int code) = 0;
};

#ifdef GASRENDER_HAVE_MPI
// Joins the MPI job (MPI_Init_thread); from here on Report's lines are collected
// for the agreement. Null (rank 0 has said why) when the MPI library cannot give
// the thread support rank 0's dealer needs.
std::unique_ptr<MpiJob> StartMpiJob(int* argc, char*** argv);
#endif
