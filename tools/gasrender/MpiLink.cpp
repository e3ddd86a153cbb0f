// gasrender-mpi.so: the MPI calls of `gasrender render --mpi`.
#include "MpiLink.h"

#include <mpi.h>

#include <cstring>
#include <new>

namespace {

// The opaque arrays hold 32 and 64 bytes, and placement new below builds MPI's own objects in
// them. An MPI library whose types are larger or more strictly aligned stops the build here
// instead of overwriting the memory beside them.
static_assert(sizeof(MPI_Request) <= sizeof(GasMpiRequest::fOpaque), "room for a request");
static_assert(alignof(MPI_Request) <= alignof(GasMpiRequest), "a request's alignment");
static_assert(sizeof(MPI_Status) <= sizeof(GasMpiStatus::fOpaque), "room for a status");
static_assert(alignof(MPI_Status) <= alignof(GasMpiStatus), "a status's alignment");

MPI_Datatype Type(GasMpiType type) {
    switch (type) {
    case kGasMpiByte:
        return MPI_BYTE;
    case kGasMpiChar:
        return MPI_CHAR;
    case kGasMpiInt:
        return MPI_INT;
    case kGasMpiFloat:
        return MPI_FLOAT;
    case kGasMpiLongLong:
        return MPI_LONG_LONG;
    }
    return MPI_BYTE;
}

// The values of MPI_ANY_SOURCE and MPI_ANY_TAG belong to the MPI library, so -1 is translated on
// this side of the boundary. Only Probe does this; Recv passes its source and tag on unchanged.
int Source(int32_t source) {
    return source == GAS_MPI_ANY ? MPI_ANY_SOURCE : source;
}
int Tag(int32_t tag) {
    return tag == GAS_MPI_ANY ? MPI_ANY_TAG : tag;
}

MPI_Request* RequestOf(GasMpiRequest* request) {
    return reinterpret_cast<MPI_Request*>(request->fOpaque);
}

// Threads may take turns calling MPI but must not overlap, so callers have to serialise their
// calls. The levels are ordered, hence a library granting more also passes. On 0 MPI is still
// initialised and still needs Finalize.
int Init(int* argc, char*** argv) {
    int provided = 0;
    MPI_Init_thread(argc, argv, MPI_THREAD_SERIALIZED, &provided);
    return provided >= MPI_THREAD_SERIALIZED ? 1 : 0;
}

void Finalize() {
    MPI_Finalize();
}

void Abort(int code) {
    MPI_Abort(MPI_COMM_WORLD, code);
}

int32_t Rank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int32_t Size() {
    int ranks = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    return ranks;
}

void ProcessorName(char* name, size_t size) {
    char host[MPI_MAX_PROCESSOR_NAME] = {};
    int length = 0;
    MPI_Get_processor_name(host, &length);
    if (size == 0) return;
    // One byte is kept for the terminator: with size 8, a 5-character name is copied whole, a
    // 12-character one is cut to 7. Size 0 has returned already, as size - 1 would wrap.
    const size_t copied = length > 0 && size_t(length) < size ? size_t(length) : size - 1;
    std::memcpy(name, host, copied);
    name[copied] = '\0';
}

// The data must stay alive and unchanged until Test reports completion. The new handle overwrites
// whatever the storage held, so a request still in flight must not be reused.
void Isend(const void* data, int32_t count, GasMpiType type, int32_t to, int32_t tag,
           GasMpiRequest* request) {
    MPI_Isend(data, count, Type(type), to, tag, MPI_COMM_WORLD, new (request->fOpaque) MPI_Request);
}

void Irecv(void* data, int32_t count, GasMpiType type, int32_t from, int32_t tag,
           GasMpiRequest* request) {
    MPI_Irecv(data, count, Type(type), from, tag, MPI_COMM_WORLD,
              new (request->fOpaque) MPI_Request);
}

void Ibcast(void* data, int32_t count, GasMpiType type, int32_t root, GasMpiRequest* request) {
    MPI_Ibcast(data, count, Type(type), root, MPI_COMM_WORLD, new (request->fOpaque) MPI_Request);
}

// Collective, and without a tag: all ranks must start their collectives in the same order. The
// count is per rank, so 2 items from 4 ranks need room for 8 on root.
void Igather(const void* mine, void* all, int32_t count, GasMpiType type, int32_t root,
             GasMpiRequest* request) {
    MPI_Igather(mine, count, Type(type), all, count, Type(type), root, MPI_COMM_WORLD,
                new (request->fOpaque) MPI_Request);
}

int Test(GasMpiRequest* request) {
    int done = 0;
    MPI_Test(RequestOf(request), &done, MPI_STATUS_IGNORE);
    return done;
}

// Does not wait and leaves the message queued for Recv. When it returns 0, the status holds
// nothing usable.
int Probe(int32_t source, int32_t tag, GasMpiStatus* status) {
    int found = 0;
    MPI_Status* mpi = new (status->fOpaque) MPI_Status;
    MPI_Iprobe(Source(source), Tag(tag), MPI_COMM_WORLD, &found, mpi);
    if (found) {
        status->fSource = mpi->MPI_SOURCE;
        status->fTag = mpi->MPI_TAG;
    }
    return found;
}

int32_t Count(const GasMpiStatus* status, GasMpiType type) {
    int count = 0;
    MPI_Get_count(reinterpret_cast<const MPI_Status*>(status->fOpaque), Type(type), &count);
    return count;
}

void Recv(void* data, int32_t count, GasMpiType type, int32_t from, int32_t tag) {
    MPI_Recv(data, count, Type(type), from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

// Every rank of the world must call this, as the split is collective. Key 0 keeps world order
// within a machine: with 8 ranks on two machines of 4, each gets its own 4 entries.
int32_t GatherOnThisMachine(const void* mine, int32_t size, void* all) {
    MPI_Comm local;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &local);
    int localRanks = 1;
    MPI_Comm_size(local, &localRanks);
    MPI_Allgather(mine, size, MPI_BYTE, all, size, MPI_BYTE, local);
    MPI_Comm_free(&local);
    return localRanks;
}

// Filled by position, so the order must follow the struct. Rank and Size have the same type, and
// swapping them would still compile.
const GasMpiInterface kInterface = {GAS_MPI_INTERFACE_VERSION,
                                    Init,
                                    Finalize,
                                    Abort,
                                    Rank,
                                    Size,
                                    ProcessorName,
                                    Isend,
                                    Irecv,
                                    Ibcast,
                                    Igather,
                                    Test,
                                    Probe,
                                    Count,
                                    Recv,
                                    GatherOnThisMachine};

} // namespace

// Looked up by its name as a string, which C linkage keeps unmangled. Another version gets null
// rather than a table whose layout it would misread.
extern "C" __attribute__((visibility("default"))) const GasMpiInterface*
GasMpiGetInterface(uint32_t version) {
    return version == GAS_MPI_INTERFACE_VERSION ? &kInterface : nullptr;
}
