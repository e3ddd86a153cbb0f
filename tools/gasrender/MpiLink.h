// The MPI calls of `gasrender render --mpi`, in a library of its own
// (gasrender-mpi.so beside gasrender) that the option loads when it is given: the
// MPI library and its runtime take about ten milliseconds of every process start
// to load, which no other run should pay. Only plain C types cross the boundary:
// MPI's handles stay inside the library, in the opaque storage below; every call
// works on the world communicator.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a structure below or a call's meaning changes.
#define GAS_MPI_INTERFACE_VERSION 1u
#define GAS_MPI_LIBRARY_FILE "gasrender-mpi.so"
#define GAS_MPI_ENTRY_POINT "GasMpiGetInterface"

// Any source rank or any tag, in Probe.
#define GAS_MPI_ANY (-1)

enum GasMpiType {
    kGasMpiByte,
    kGasMpiChar,
    kGasMpiInt,
    kGasMpiFloat,
    kGasMpiLongLong,
};

// A request in flight, until Test says it is complete.
struct GasMpiRequest {
    uint64_t fOpaque[4];
};

// What Probe found: the message's source and tag, and the library's own status
// (for Count).
struct GasMpiStatus {
    int32_t fSource;
    int32_t fTag;
    uint64_t fOpaque[8];
};

struct GasMpiInterface {
    uint32_t fVersion;
    // MPI_Init_thread asking for MPI_THREAD_SERIALIZED; non-zero when granted.
    int (*fInit)(int* argc, char*** argv);
    void (*fFinalize)(void);
    void (*fAbort)(int code);
    int32_t (*fRank)(void);
    int32_t (*fSize)(void);
    // This machine's name, as the library knows it, into name (size bytes, terminated).
    void (*fProcessorName)(char* name, size_t size);

    void (*fIsend)(const void* data, int32_t count, enum GasMpiType type, int32_t to, int32_t tag,
                   struct GasMpiRequest* request);
    void (*fIrecv)(void* data, int32_t count, enum GasMpiType type, int32_t from, int32_t tag,
                   struct GasMpiRequest* request);
    void (*fIbcast)(void* data, int32_t count, enum GasMpiType type, int32_t root,
                    struct GasMpiRequest* request);
    // count items from each rank, gathered in rank order into all on root.
    void (*fIgather)(const void* mine, void* all, int32_t count, enum GasMpiType type, int32_t root,
                     struct GasMpiRequest* request);
    // Non-zero when the request is complete (it is then released).
    int (*fTest)(struct GasMpiRequest* request);
    // Non-zero when a message from source with tag (or GAS_MPI_ANY) is waiting.
    int (*fProbe)(int32_t source, int32_t tag, struct GasMpiStatus* status);
    int32_t (*fCount)(const struct GasMpiStatus* status, enum GasMpiType type);
    // A blocking receive, for a message Probe found.
    void (*fRecv)(void* data, int32_t count, enum GasMpiType type, int32_t from, int32_t tag);

    // The ranks sharing this machine's memory: every one's bytes (size each),
    // gathered into all, which holds room for fSize() of them; returns how many.
    int32_t (*fGatherOnThisMachine)(const void* mine, int32_t size, void* all);
};

typedef const struct GasMpiInterface* (*GasMpiGetInterfaceFunction)(uint32_t version);

#ifdef __cplusplus
}
#endif
