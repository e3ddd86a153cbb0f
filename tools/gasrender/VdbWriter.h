// The OpenVDB side of `gasrender bake`: building sparse grids from sampled voxels
// and writing them to a file. It lives in a library of its own, gasrender-vdb.so
// beside gasrender, loaded by bake on first use, so that no other command pays
// for loading and binding OpenVDB at start-up. Only plain C types cross the
// boundary, and no exception does: each call reports failure with a return value
// and a one-line reason.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a structure below or a call's meaning changes.
#define GAS_VDB_INTERFACE_VERSION 2u
#define GAS_VDB_LIBRARY_FILE "gasrender-vdb.so"
#define GAS_VDB_ENTRY_POINT "GasVdbGetInterface"

// One sampled voxel: its extinction (0: no gas, left inactive) and lit colour.
struct GasVdbVoxel {
    float fDensity;
    float fColor[3];
};

// One object's dense samples, turned into a density grid and a colour grid.
struct GasVdbObject {
    const char* fName;                 // stored as the density grid's "gasrender_object"
    const char* fGridPrefix;           // before "density" and "color": "" or "NAME."
    int32_t fCount[3];                 // voxels along x, y and z
    double fIndexToWorld[4][4];        // row vectors: world = (i, j, k, 1) · M
    const struct GasVdbVoxel* fVoxels; // x fastest, then y, then z
};

typedef struct GasVdbFile GasVdbFile;

// Every call returns 0 (or a file) on success; on failure it returns non-zero (or
// null) and writes a reason, terminated, into error (errorSize bytes).
struct GasVdbInterface {
    uint32_t fVersion;
    // An empty list of grids.
    GasVdbFile* (*fCreate)(char* error, size_t errorSize);
    // Adds the object's density and colour grids, in that order.
    int (*fAddObject)(GasVdbFile* file, const struct GasVdbObject* object, char* error,
                      size_t errorSize);
    // Writes every grid added so far to the open, empty, seekable file descriptor
    // (the caller's temporary, which it syncs, closes and renames into place; the
    // descriptor stays open). Every write is checked: a full disk is a failure.
    int (*fWrite)(GasVdbFile* file, int descriptor, char* error, size_t errorSize);
    void (*fDestroy)(GasVdbFile* file);
};

// The library's one exported function: the interface of that version, or null
// when the library does not provide it.
typedef const struct GasVdbInterface* (*GasVdbGetInterfaceFunction)(uint32_t version);

#ifdef __cplusplus
}
#endif
