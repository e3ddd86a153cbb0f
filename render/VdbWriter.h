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
#define GAS_VDB_INTERFACE_VERSION 3u
#define GAS_VDB_LIBRARY_FILE "gasrender-vdb.so"
#define GAS_VDB_ENTRY_POINT "GasVdbGetInterface"

// One sampled voxel: its extinction (per scene unit; 0: no gas, left inactive),
// lit colour (the radiance the renderer composites) and unlit colour.
struct GasVdbVoxel {
    float fDensity;
    float fColor[3];
    float fAlbedo[3];
};

// One object's dense samples, turned into grids "density", "color" and "albedo",
// each carrying the object, class, scene and frame in its metadata.
struct GasVdbObject {
    const char* fName;          // the object's name ("gasrender_object")
    const char* fClass;         // its class ("gasrender_class")
    const char* fScene;         // the scene file ("gasrender_scene")
    int32_t fFrame;             // the frame baked ("gasrender_frame")
    int32_t fCount[3];          // voxels along x, y and z
    double fIndexToWorld[4][4]; // row vectors: world = (i, j, k, 1) · M
    // Voxel (0, 0, 0)'s centre and the voxel edges in the object's local space
    // ("gasrender_local_origin", "gasrender_local_voxel"), for tracing it again.
    double fLocalOrigin[3];
    double fLocalVoxel[3];
    const struct GasVdbVoxel* fVoxels; // x fastest, then y, then z
};

typedef struct GasVdbFile GasVdbFile;

// Every call returns 0 (or a file) on success; on failure it returns non-zero (or
// null) and writes a reason, terminated, into error (errorSize bytes).
struct GasVdbInterface {
    uint32_t fVersion;
    // An empty list of grids.
    GasVdbFile* (*fCreate)(char* error, size_t errorSize);
    // Adds the object's density, colour and albedo grids, in that order.
    // Grid names are the same for every object: a file holds one object.
    int (*fAddObject)(GasVdbFile* file, const struct GasVdbObject* object, char* error,
                      size_t errorSize);
    // Sets a string of the file's own metadata (added to what every file says).
    int (*fSetFileMetadata)(GasVdbFile* file, const char* key, const char* value, char* error,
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
