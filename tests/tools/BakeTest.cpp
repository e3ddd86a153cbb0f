// gasrender bake read back with OpenVDB: grid names, classes and transform,
// sparse where the gas is empty, and densities that give back, along a row of
// voxels, the transmission a shadow ray along that row sees; without its OpenVDB
// writer beside it, bake stops with one line.
#include <gtest/gtest.h>

#include <openvdb/openvdb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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
    ASSERT_EQ(grids->size(), 3u);
    openvdb::FloatGrid::Ptr density =
        openvdb::gridPtrCast<openvdb::FloatGrid>(Find(grids, "density"));
    openvdb::Vec3SGrid::Ptr color = openvdb::gridPtrCast<openvdb::Vec3SGrid>(Find(grids, "color"));
    openvdb::Vec3SGrid::Ptr albedo =
        openvdb::gridPtrCast<openvdb::Vec3SGrid>(Find(grids, "albedo"));
    ASSERT_TRUE(density && color && albedo);
    EXPECT_EQ(density->getName(), "density");
    EXPECT_EQ(color->getName(), "color");
    EXPECT_EQ(albedo->transform(), density->transform());
    EXPECT_EQ(albedo->activeVoxelCount(), density->activeVoxelCount());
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

    // Gas without density bakes to empty grids, with a warning that says so.
    const RunResult empty = RunGasrender(directory, {"bake", "scene.json", "--object", "empty",
                                                     "--resolution", "8", "-o", "empty.vdb", "-q"});
    ASSERT_EQ(empty.fExit, 0) << empty.fErr;
    EXPECT_NE(empty.fErr.find("warning: empty: no gas"), std::string::npos) << empty.fErr;
    const openvdb::GridPtrVecPtr none = ReadGrids(directory + "/empty.vdb");
    ASSERT_EQ(none->size(), 3u);
    for (const openvdb::GridBase::Ptr& grid : *none)
        EXPECT_EQ(grid->activeVoxelCount(), 0u) << grid->getName();

    // --all: a file per object, named after it, with the same grid names.
    const RunResult all = RunGasrender(
        directory, {"bake", "scene.json", "--all", "--resolution", "8", "-o", "all.vdb", "-q"});
    ASSERT_EQ(all.fExit, 0) << all.fErr;
    EXPECT_FALSE(FileExists(directory + "/all.vdb"));
    for (const char* file : {"/all_smog.vdb", "/all_empty.vdb"}) {
        const openvdb::GridPtrVecPtr one = ReadGrids(directory + file);
        ASSERT_EQ(one->size(), 3u) << file;
        for (const char* name : {"density", "color", "albedo"})
            EXPECT_TRUE(Find(one, name)) << file << " " << name;
    }
}

// Density along a row of voxels against a shadow ray along the same row: the
// transmissions agree to within 0.02 (absolute).
TEST(GasrenderBake, DensityAlongARowGivesTheShadowRayTransmission) {
    ScratchDirectory directory("bake-row");
    WriteFile(directory + "/scene.json", kScene);
    const RunResult run = RunGasrender(directory, {"bake", "scene.json", "--object", "smog",
                                                   "--resolution", "16", "-o", "smog.vdb", "-q"});
    ASSERT_EQ(run.fExit, 0) << run.fErr;
    openvdb::FloatGrid::Ptr density = openvdb::gridPtrCast<openvdb::FloatGrid>(
        Find(ReadGrids(directory + "/smog.vdb"), "density"));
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
        const RunResult shadow =
            RunGasrender(directory, {"trace", "scene.json", "--object", "smog", "--shadow"}, line);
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
            directory,
            {"bake", "scene.json", "--object", "smog", "--resolution", "4", "-o", "smog.vdb", "-q"},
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

// A scene of the examples with one object moved, turned and stretched unevenly.
const char* const kStretchedScene = R"({
    "objects": [
      {"name": "cloud", "class": "Clouds", "position": [3, -2, 5], "rotation": [20, -35, 60],
       "scale": [1.4, 0.6, 0.9]}]})";

// The mean and largest difference between each column's transmission through the
// baked grid and a shadow ray along the same column (as the image measures it),
// along each local axis in turn (every fourth column of each face).
struct ColumnDifference {
    double fMean = 0.0;
    double fMax = 0.0;
    double fSigned = 0.0; // mean of baked − traced
    int fColumns = 0;
};

ColumnDifference CompareColumns(const std::string& directory, const std::string& scene,
                                const std::string& object, const openvdb::FloatGrid& density) {
    const openvdb::Vec3d origin = density.metaValue<openvdb::Vec3d>("gasrender_local_origin");
    const openvdb::Vec3d step = density.metaValue<openvdb::Vec3d>("gasrender_local_voxel");
    const openvdb::Coord count = density.evalActiveVoxelBoundingBox().max() + openvdb::Coord(1);
    const double voxel = density.voxelSize().x(); // scene units, cubic
    int n[3];
    for (int a = 0; a < 3; ++a) // the lattice's own counts: from the local extent
        n[a] = int(std::lround(-2.0 * origin[a] / step[a])) + 1;
    (void)count;
    auto access = density.getConstAccessor();
    std::string lines;
    std::vector<double> baked;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int p = 1; p < n[u]; p += 4)
            for (int q = 1; q < n[v]; q += 4) {
                double depth = 0.0;
                openvdb::Coord at;
                at[u] = p;
                at[v] = q;
                for (int i = 0; i < n[axis]; ++i) {
                    at[axis] = i;
                    depth += access.getValue(at) * voxel;
                }
                baked.push_back(std::exp(-depth));
                double from[3], to[3];
                for (int a = 0; a < 3; ++a)
                    from[a] = to[a] = origin[a] + step[a] * (a == u ? p : q);
                from[axis] = origin[axis] - 0.5 * step[axis];
                to[axis] = origin[axis] + (n[axis] - 0.5) * step[axis];
                // The image's measure: how the answer's alpha changes when the alpha
                // arriving from behind goes from 0 to 1.
                for (int behind = 1; behind >= 0; --behind) {
                    char line[200];
                    std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g 0 0 0 %d\n",
                                  from[0], from[1], from[2], to[0], to[1], to[2], behind);
                    lines += line;
                }
            }
    }
    const RunResult shadow =
        RunGasrender(directory, {"trace", scene, "--object", object, "--shadow"}, lines);
    EXPECT_EQ(shadow.fExit, 0) << shadow.fErr;
    std::istringstream out(shadow.fOut);
    ColumnDifference difference;
    for (double b : baked) {
        float r, g, bl, through, glow;
        if (!(out >> r >> g >> bl >> through >> r >> g >> bl >> glow)) break;
        const double traced = std::clamp(double(through) - glow, 0.0, 1.0);
        const double d = std::fabs(b - traced);
        difference.fMean += d;
        difference.fSigned += b - traced;
        difference.fMax = std::max(difference.fMax, d);
        ++difference.fColumns;
    }
    EXPECT_EQ(difference.fColumns, int(baked.size()));
    if (difference.fColumns > 0) {
        difference.fMean /= difference.fColumns;
        difference.fSigned /= difference.fColumns;
    }
    return difference;
}

// Columns of voxels along each axis let through what a shadow ray along the same
// column lets through, for every kind of gas and at every resolution: the bake
// samples the gas, not the renderer's steps. Mesh-shaped gas bakes whole.
TEST(GasrenderBake, ColumnsAlongEachAxisGiveTheShadowRayTransmission) {
    struct Case {
        const char* fScene; // an example, or "" for the stretched cloud
        const char* fObject;
        const char* fResolution;
        // Mean |ΔT| allowed: unevenly scaled gas is denser along its shorter axes,
        // so one extinction per voxel (the geometric mean) comes near, not exactly;
        // at a mesh's sharp surface the renderer's own steps decide more.
        double fMean;
    };
    const Case cases[] = {
        {"clouds.json", "cumulus", "64", 0.03},          {"clouds.json", "cumulus", "128", 0.03},
        {"campfire.json", "flames", "64", 0.03},         {"smog-bank.json", "bank", "64", 0.03},
        {"anim-rising-smoke.json", "smoke", "48", 0.03}, {"bottle-smoke.json", "smoke", "64", 0.06},
        {"bottle-smoke.json", "smoke", "32", 0.07},      {"", "cloud", "64", 0.08},
    };
    ScratchDirectory directory("bake-columns");
    WriteFile(directory + "/stretched.json", kStretchedScene);
    for (const Case& c : cases) {
        const std::string scene = *c.fScene ? std::string(GAS_SOURCE_DIR) + "/examples/" + c.fScene
                                            : directory + "/stretched.json";
        SCOPED_TRACE(scene + " at " + c.fResolution);
        const RunResult run =
            RunGasrender(directory, {"bake", scene, "--object", c.fObject, "--resolution",
                                     c.fResolution, "-o", "gas.vdb", "-q"});
        ASSERT_EQ(run.fExit, 0) << run.fErr;
        openvdb::FloatGrid::Ptr density = openvdb::gridPtrCast<openvdb::FloatGrid>(
            Find(ReadGrids(directory + "/gas.vdb"), "density"));
        ASSERT_TRUE(density);
        const ColumnDifference difference = CompareColumns(directory, scene, c.fObject, *density);
        EXPECT_GT(difference.fColumns, 50);
        EXPECT_LE(difference.fMean, c.fMean) << "largest " << difference.fMax;
        std::printf("[ columns  ] %s %s at %s: mean |dT| %.4f (signed %+.4f), max %.4f over %d\n",
                    c.fScene, c.fObject, c.fResolution, difference.fMean, difference.fSigned,
                    difference.fMax, difference.fColumns);
    }
}

// Voxels are cubes in scene units however unevenly the object is scaled;
// --resolution counts along the longest edge in scene units.
TEST(GasrenderBake, VoxelsAreCubicAndResolutionCountsAlongTheLongestEdge) {
    // Half edge 4 (local), scaled (1, 0.5, 2): edges 8, 4 and 16 scene units.
    const char* const scene = R"({"objects": [{"name": "smog", "class": "Smog",
        "scale": [1, 0.5, 2], "rotation": [0, 0, 30], "params": {"fSize": 4}}]})";
    struct Case {
        std::vector<std::string> fGrid;
        double fVoxel;
        int fCount[3];
    };
    const Case cases[] = {
        {{"--resolution", "32"}, 0.5, {16, 8, 32}},
        {{"--voxel", "0.25"}, 0.25, {32, 16, 64}},
        {{}, 0.25, {32, 16, 64}}, // 64 along the longest edge
    };
    ScratchDirectory directory("bake-cubic");
    WriteFile(directory + "/scene.json", scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fVoxel);
        std::vector<std::string> args = {"bake", "scene.json", "--object", "smog",
                                         "-o",   "smog.vdb",   "-q"};
        args.insert(args.end(), c.fGrid.begin(), c.fGrid.end());
        const RunResult run = RunGasrender(directory, args);
        ASSERT_EQ(run.fExit, 0) << run.fErr;
        openvdb::FloatGrid::Ptr density = openvdb::gridPtrCast<openvdb::FloatGrid>(
            Find(ReadGrids(directory + "/smog.vdb"), "density"));
        ASSERT_TRUE(density);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(density->voxelSize()[a], c.fVoxel, 1e-6) << "axis " << a;
            const openvdb::Vec3d step = density->metaValue<openvdb::Vec3d>("gasrender_local_voxel");
            const openvdb::Vec3d origin =
                density->metaValue<openvdb::Vec3d>("gasrender_local_origin");
            EXPECT_EQ(int(std::lround(-2.0 * origin[a] / step[a])) + 1, c.fCount[a])
                << "axis " << a;
        }
        EXPECT_TRUE(density->transform().isLinear());
    }
}

// Each grid and the file say what they hold: units, meaning, object, class, scene, frame.
TEST(GasrenderBake, GridsAndFileDescribeThemselves) {
    ScratchDirectory directory("bake-metadata");
    WriteFile(directory + "/scene.json", kScene);
    const RunResult run = RunGasrender(directory, {"bake", "scene.json", "--object", "smog",
                                                   "--resolution", "8", "-o", "smog.vdb", "-q"});
    ASSERT_EQ(run.fExit, 0) << run.fErr;
    openvdb::initialize();
    openvdb::io::File file(directory + "/smog.vdb");
    file.open();
    const openvdb::MetaMap::Ptr meta = file.getMetadata();
    openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    for (const char* key :
         {"creator", "gasrender_scene", "gasrender_frame", "gasrender_units", "gasrender_grids"})
        EXPECT_TRUE((*meta)[key]) << key;
    EXPECT_EQ(meta->metaValue<std::string>("creator").rfind("gasrender ", 0), 0u);
    for (const openvdb::GridBase::Ptr& grid : *grids) {
        SCOPED_TRACE(grid->getName());
        EXPECT_EQ(grid->metaValue<std::string>("gasrender_object"), "smog");
        EXPECT_EQ(grid->metaValue<std::string>("gasrender_class"), "Smog");
        EXPECT_EQ(grid->metaValue<std::string>("gasrender_scene"), "scene.json");
        EXPECT_EQ(grid->metaValue<int32_t>("gasrender_frame"), 1);
        EXPECT_FALSE(grid->metaValue<std::string>("gasrender_units").empty());
        EXPECT_FALSE(grid->metaValue<std::string>("gasrender_meaning").empty());
    }
    EXPECT_NE(Find(grids, "density")->metaValue<std::string>("gasrender_units").find("scene unit"),
              std::string::npos);
}

// What bake says: a closing line per file, a suggestion for a misspelt object,
// and a refusal of an output that is not OpenVDB before any work.
TEST(GasrenderBake, SaysWhatItWroteAndWhatIsWrong) {
    struct Case {
        const char* fName;
        std::vector<std::string> fArgs;
        int fExit;
        const char* fErr;
        const char* fFile; // the file left behind, or null for none
    };
    const Case cases[] = {
        {"wrote",
         {"--object", "smog", "-o", "smog.vdb"},
         0,
         "gasrender: wrote smog.vdb (smog: ",
         "smog.vdb"},
        {"did you mean",
         {"--object", "smogg", "-o", "smog.vdb"},
         2,
         "(did you mean `smog`?)",
         nullptr},
        {"not vdb", {"--object", "smog", "-o", "smog.exr"}, 2, "name the file .vdb", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        ScratchDirectory directory("bake-says");
        WriteFile(directory + "/scene.json", kScene);
        std::vector<std::string> args = {"bake", "scene.json", "--resolution", "8"};
        args.insert(args.end(), c.fArgs.begin(), c.fArgs.end());
        const RunResult run = RunGasrender(directory, args);
        EXPECT_EQ(run.fExit, c.fExit);
        EXPECT_NE(run.fErr.find(c.fErr), std::string::npos) << run.fErr;
        EXPECT_EQ(run.fOut, "");
        if (c.fFile)
            EXPECT_TRUE(FileExists(directory + "/" + c.fFile));
        else {
            EXPECT_FALSE(FileExists(directory + "/smog.vdb"));
            EXPECT_FALSE(FileExists(directory + "/smog.exr"));
        }
    }
}

} // namespace
