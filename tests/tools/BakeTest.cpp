// gasrender bake read back with OpenVDB: grid names, classes and transform,
// sparse where the gas is empty, and densities that give back, along a row of
// voxels, the transmission a shadow ray along that row sees; without its OpenVDB
// writer beside it, bake stops with one line.
#include <gtest/gtest.h>

#include <openvdb/openvdb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "GasrenderRunner.h"

namespace {

// Smog in a cube of half edge 4 (local), doubled in size, turned 90° about z and
// moved; a second smog without density.
const char* const kScene = R"({
    "objects": [
      {"name": "smog", "class": "Smog", "position": [1, 2, 3], "rotation": [0, 0, 90], "scale": 2,
       "params": {"fSize": 4, "fDensity": 0.3}},
      {"name": "empty", "class": "Smog", "position": [20, 0, 0],
       "params": {"fSize": 4, "fDensity": 0}}]})";

openvdb::GridPtrVecPtr ReadGrids(const std::string& path) {
    openvdb::initialize();
    openvdb::io::File file(path);
    file.open();
    openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    return grids;
}

// The grid of that name (files need not keep the order grids were written in).
openvdb::GridBase::Ptr Find(const openvdb::GridPtrVecPtr& grids, const std::string& name) {
    for (const openvdb::GridBase::Ptr& grid : *grids)
        if (grid->getName() == name) return grid;
    ADD_FAILURE() << "no grid " << name;
    return nullptr;
}

TEST(GasrenderBake, GridsCarryNamesClassTransformAndStaySparse) {
    ScratchDirectory directory("bake-grids");
    WriteFile(directory + "/scene.json", kScene);
    const RunResult run = RunGasrender(directory, {"bake", "scene.json", "--object", "smog",
                                                   "--resolution", "16", "-o", "smog.vdb", "-q"});
    ASSERT_EQ(run.fExit, 0) << run.fErr;
    const openvdb::GridPtrVecPtr grids = ReadGrids(directory + "/smog.vdb");
    ASSERT_EQ(grids->size(), 2u);
    openvdb::FloatGrid::Ptr density = openvdb::gridPtrCast<openvdb::FloatGrid>(Find(grids, "density"));
    openvdb::Vec3SGrid::Ptr color = openvdb::gridPtrCast<openvdb::Vec3SGrid>(Find(grids, "color"));
    ASSERT_TRUE(density && color);
    EXPECT_EQ(density->getName(), "density");
    EXPECT_EQ(color->getName(), "color");
    EXPECT_EQ(density->getGridClass(), openvdb::GRID_FOG_VOLUME);
    // Voxel (0, 0, 0) is centred at local (−3.75, −3.75, −3.75), one scene unit wide
    // (0.5 local × scale 2); turned about z and moved, it lands at (8.5, −5.5, −4.5).
    const openvdb::Vec3d corner = density->indexToWorld(openvdb::Coord(0, 0, 0));
    EXPECT_NEAR(corner.x(), 8.5, 1e-4);
    EXPECT_NEAR(corner.y(), -5.5, 1e-4);
    EXPECT_NEAR(corner.z(), -4.5, 1e-4);
    EXPECT_NEAR(density->voxelSize().x(), 1.0, 1e-5);
    const openvdb::Vec3d along = density->indexToWorld(openvdb::Coord(1, 0, 0)) - corner;
    EXPECT_NEAR(along.x(), 0.0, 1e-5); // local x turns into world y
    EXPECT_NEAR(along.y(), 1.0, 1e-5);
    EXPECT_EQ(color->transform(), density->transform());
    const openvdb::CoordBBox box = density->evalActiveVoxelBoundingBox();
    EXPECT_GE(box.min().x(), 0);
    EXPECT_GE(box.min().y(), 0);
    EXPECT_GE(box.min().z(), 0);
    EXPECT_LE(box.max().x(), 15);
    EXPECT_LE(box.max().y(), 15);
    EXPECT_LE(box.max().z(), 15);
    EXPECT_GT(density->activeVoxelCount(), 0u);
    EXPECT_EQ(density->background(), 0.0f);
    // Every active voxel has gas; every voxel without gas is inactive (zero).
    for (auto it = density->cbeginValueOn(); it; ++it)
        EXPECT_GT(*it, 0.0f);

    // Gas without density bakes to empty grids.
    const RunResult empty = RunGasrender(directory, {"bake", "scene.json", "--object", "empty",
                                                     "--resolution", "8", "-o", "empty.vdb", "-q"});
    ASSERT_EQ(empty.fExit, 0) << empty.fErr;
    const openvdb::GridPtrVecPtr none = ReadGrids(directory + "/empty.vdb");
    ASSERT_EQ(none->size(), 2u);
    EXPECT_EQ((*none)[0]->activeVoxelCount(), 0u);
    EXPECT_EQ((*none)[1]->activeVoxelCount(), 0u);

    // --all: one pair per object, named after it.
    const RunResult all = RunGasrender(
        directory, {"bake", "scene.json", "--all", "--resolution", "8", "-o", "all.vdb", "-q"});
    ASSERT_EQ(all.fExit, 0) << all.fErr;
    const openvdb::GridPtrVecPtr both = ReadGrids(directory + "/all.vdb");
    ASSERT_EQ(both->size(), 4u);
    for (const char* name : {"smog.density", "smog.color", "empty.density", "empty.color"})
        EXPECT_TRUE(Find(both, name)) << name;
}

// Density along a row of voxels against a shadow ray along the same row. The
// bake crosses each voxel with its own short segment, so the march's steps fall
// differently: the transmissions agree to within 0.02 (absolute).
TEST(GasrenderBake, DensityAlongARowGivesTheShadowRayTransmission) {
    ScratchDirectory directory("bake-row");
    WriteFile(directory + "/scene.json", kScene);
    const RunResult run = RunGasrender(directory, {"bake", "scene.json", "--object", "smog",
                                                   "--resolution", "16", "-o", "smog.vdb", "-q"});
    ASSERT_EQ(run.fExit, 0) << run.fErr;
    openvdb::FloatGrid::Ptr density =
        openvdb::gridPtrCast<openvdb::FloatGrid>(Find(ReadGrids(directory + "/smog.vdb"), "density"));
    ASSERT_TRUE(density);
    const double voxelLength = density->voxelSize().x(); // scene units
    for (int row : {4, 8, 11}) {
        double depth = 0.0;
        auto access = density->getConstAccessor();
        for (int i = 0; i < 16; ++i)
            depth += access.getValue(openvdb::Coord(i, row, row)) * voxelLength;
        const double baked = std::exp(-depth);
        // The same row in the object's local space: y = z = −3.75 + 0.5 row.
        const double y = -3.75 + 0.5 * row;
        char line[160];
        std::snprintf(line, sizeof line, "-4 %.9g %.9g 4 %.9g %.9g 0 0 0 0\n", y, y, y, y);
        const RunResult shadow = RunGasrender(
            directory, {"trace", "scene.json", "--object", "smog", "--shadow"}, line);
        ASSERT_EQ(shadow.fExit, 0) << shadow.fErr;
        float r, g, b, a;
        ASSERT_EQ(std::sscanf(shadow.fOut.c_str(), "%f %f %f %f", &r, &g, &b, &a), 4);
        const double traced = 1.0 - a;
        EXPECT_NEAR(baked, traced, 0.02) << "row " << row;
        EXPECT_LT(traced, 0.999) << "row " << row << " crosses gas";
    }
}

// A copy of gasrender in a directory of its own, with or without something named
// like the writer beside it. The writer is looked for beside the executable only:
// never in the working directory nor through the library path, even when both
// offer one.
TEST(GasrenderBake, WithoutAWorkingWriterBesideItStopsWithOneLine) {
    struct Case {
        const char* fName;
        const char* fBeside; // contents of bin/gasrender-vdb.so, or null for none
        const char* fReason;
    };
    const Case cases[] = {
        {"missing", nullptr, "gasrender-vdb.so not found beside gasrender"},
        {"not a library", "not a shared object\n", "cannot load "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        ScratchDirectory directory("bake-writer");
        WriteFile(directory + "/scene.json", kScene);
        WriteFile(directory + "/gasrender-vdb.so", "a stranger's library\n");
        std::vector<std::string> beside;
        if (c.fBeside) beside.push_back(std::string("gasrender-vdb.so=") + c.fBeside);
        const RunResult run = RunLoneGasrender(
            directory, {"bake", "scene.json", "--object", "smog", "--resolution", "4", "-o",
                        "smog.vdb", "-q"},
            beside);
        EXPECT_EQ(run.fExit, 1);
        EXPECT_EQ(run.fErr.rfind("gasrender: bake: ", 0), 0u) << run.fErr;
        EXPECT_NE(run.fErr.find(c.fReason), std::string::npos) << run.fErr;
        EXPECT_NE(run.fErr.find(directory + "/bin"), std::string::npos) << run.fErr;
        EXPECT_EQ(run.fErr.find(directory + "/gasrender-vdb.so"), std::string::npos) << run.fErr;
        EXPECT_EQ(std::count(run.fErr.begin(), run.fErr.end(), '\n'), 1) << run.fErr;
        EXPECT_EQ(run.fOut, "");
        EXPECT_FALSE(FileExists(directory + "/smog.vdb"));
    }
}

} // namespace
