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
// The interface needs no MPI header, so that the render command compiles without
// MPI; the implementation (Mpi.cpp) is built only when CMake finds MPI.
#pragma once

#include <memory>

#include "WorkDealer.h"

// One rank of the job: the dealer of a render's work units over the ranks.
class MpiJob : public WorkDealer {
public:
    virtual bool IsRoot() const = 0;
    virtual int Ranks() const = 0;
    // Whether rank 0 writes progress as log lines (stderr is not a terminal, as
    // under mpirun or a batch system, and --quiet is absent).
    virtual void SetLogProgress(bool log) = 0;

    // The WorkDealer operations are collective here:
    //   DefaultThreads: the cores this rank may run on, shared among the ranks of
    //     this machine that may run on them too;
    //   WritesStill: rank 0, which gathers the bands of a still;
    //   OpenScene: rank 0 reads the scene and checks that it parses; every rank
    //     then loads the same text, with mesh paths relative to the scene file's
    //     directory (throws as the scene loader does, or when another rank failed);
    //   RenderStill: bands of rows dealt on request; rank 0 answers the whole
    //     image, the other ranks an empty one;
    //   RenderFrames: frames dealt one by one; each rank writes those it rendered.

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
