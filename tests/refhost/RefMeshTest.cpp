// Meshes of the reference host: built-in shapes and OBJ files become closed,
// outward-facing facet meshes; instances answer ray queries in mesh space from
// several threads; scenes list them and bind gas to them; bad mesh input names
// its key path and file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RefTestSupport.h"
#include "frame/QXString.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/mesh/RefMesh.h"
#include "refhost/scene/RefScene.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

namespace {

const std::string kMeshDirectory = std::string(GAS_SOURCE_DIR) + "/tests/tools/reference-traces";

// A scratch directory for OBJ files, removed with its files at the end.
class ObjFiles {
public:
    explicit ObjFiles(const std::string& name)
        : fDirectory(testing::TempDir() + "refmesh-" + name) {
        std::string command = "mkdir -p '" + fDirectory + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    ~ObjFiles() {
        std::string command = "rm -rf '" + fDirectory + "'";
        (void)std::system(command.c_str());
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = fDirectory + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    const std::string& Directory() const { return fDirectory; }

private:
    std::string fDirectory;
};

// Every directed edge once and its reverse once: closed and consistently turned.
bool IsClosedAndConsistent(const RefMeshGeometry& g) {
    // Vertices split for their normals still close by position.
    std::map<std::tuple<float, float, float>, int> ids;
    auto id = [&](uint32_t i) {
        const TVector3& p = g.fPositions[i];
        return ids.emplace(std::make_tuple(p.x, p.y, p.z), int(ids.size())).first->second;
    };
    std::map<std::pair<int, int>, int> edges;
    for (const TFacetIndices& f : g.fFacets)
        for (int k = 0; k < 3; ++k)
            ++edges[{id(f.fIndex[k]), id(f.fIndex[(k + 1) % 3])}];
    for (const auto& [edge, count] : edges) {
        if (count != 1) return false;
        auto reverse = edges.find({edge.second, edge.first});
        if (reverse == edges.end() || reverse->second != 1) return false;
    }
    return true;
}

// Facet normals (right-hand rule) agree with the vertex normals.
bool FacesOutward(const RefMeshGeometry& g) {
    for (const TFacetIndices& f : g.fFacets) {
        const TVector3 p0 = g.fPositions[f.fIndex[0]];
        const TVector3 a = g.fPositions[f.fIndex[1]] - p0, b = g.fPositions[f.fIndex[2]] - p0;
        const TVector3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        for (uint32_t i : f.fIndex)
            if (!(n * g.fNormals[i] > 0.0f)) return false;
    }
    return true;
}

TQXCountedPtr<RefMeshInstance> MakeInstance(RefMeshGeometry geometry,
                                            const TTransform3D& transform = TTransform3D()) {
    TQXCountedPtr<RefMeshInstance> instance;
    instance.Adopt(new RefMeshInstance(nullptr, "mesh", std::move(geometry), transform));
    return instance;
}

bool Query(I3DShInstance& instance, const TVector3& origin, const TVector3& direction, float tMin,
           float tMax, RayHit3D& hit) {
    Ray3D ray;
    ray.fOrigin = origin;
    ray.fDirection = direction;
    RayHitQuery query;
    query.fTMin = tMin;
    query.fTMax = tMax;
    query.fRay = &ray;
    query.fHit = &hit;
    return instance.IntersectRay(query);
}

} // namespace

TEST(RefMeshShapes, BuiltInShapesAreClosedAndFaceOutward) {
    const struct {
        const char* fName;
        RefMeshGeometry fGeometry;
        bool fClosed;
        TVector3 fMin, fMax;
    } cases[] = {
        {"sphere", RefMakeSphere(24), true, {-1, -1, -1}, {1, 1, 1}},
        {"box", RefMakeBox(), true, {-1, -1, -1}, {1, 1, 1}},
        {"torus",
         RefMakeTorus(1.0f, 0.25f, 32),
         true,
         {-1.25f, -1.25f, -0.25f},
         {1.25f, 1.25f, 0.25f}},
        {"plane", RefMakePlane(), false, {-1, -1, 0}, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsClosedAndConsistent(c.fGeometry), c.fClosed) << c.fName;
        EXPECT_TRUE(FacesOutward(c.fGeometry)) << c.fName;
        const TBBox3D box = c.fGeometry.GetBounds();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(box.fMin[axis], c.fMin[axis], 1e-5f) << c.fName;
            EXPECT_NEAR(box.fMax[axis], c.fMax[axis], 1e-5f) << c.fName;
        }
        for (const TVector3& n : c.fGeometry.fNormals)
            EXPECT_NEAR(n.GetMagnitude(), 1.0, 1e-5) << c.fName;
    }
    EXPECT_THROW(RefMakeSphere(2), RefMeshError);
    EXPECT_THROW(RefMakeTorus(0.2f, 0.5f, 16), RefMeshError);
}

TEST(RefMeshObj, NormalsComeFromTheFileOrAreAreaWeighted) {
    // Flat normals in the file: each corner is split per face normal.
    const RefMeshGeometry flat = RefLoadObj(kMeshDirectory + "/meshes/box_vn.obj");
    EXPECT_EQ(flat.fFacets.size(), 12u);
    EXPECT_EQ(flat.fPositions.size(), 24u);
    EXPECT_TRUE(IsClosedAndConsistent(flat));
    EXPECT_TRUE(FacesOutward(flat));

    // No normals: one vertex per position, normals weighted by facet area. A
    // unit-square pyramid with a tall apex: the apex normal is straight up.
    const ObjFiles files("normals");
    const std::string path =
        files.Write("pyramid.obj", "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 3\n"
                                   "f 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 1 4 3\nf 1 3 2\n");
    const RefMeshGeometry pyramid = RefLoadObj(path);
    EXPECT_EQ(pyramid.fFacets.size(), 6u);
    EXPECT_EQ(pyramid.fPositions.size(), 5u);
    EXPECT_TRUE(IsClosedAndConsistent(pyramid));
    auto normalAt = [&](const TVector3& p) {
        for (size_t i = 0; i < pyramid.fPositions.size(); ++i)
            if (pyramid.fPositions[i] == p) return pyramid.fNormals[i];
        ADD_FAILURE() << "no vertex at " << p.x << " " << p.y << " " << p.z;
        return TVector3();
    };
    // The apex: four slanted faces of equal area, so straight up.
    EXPECT_NEAR(normalAt({0, 0, 3}).z, 1.0f, 1e-6f);
    // A base corner: twice the cross products (0,-6,2) and (-6,0,2) of its two
    // slanted faces, and (0,0,-4) twice from the base's two triangles.
    const TVector3 corner = normalAt({-1, -1, 0});
    const float k = 1.0f / std::sqrt(88.0f);
    EXPECT_NEAR(corner.x, -6 * k, 1e-6f);
    EXPECT_NEAR(corner.y, -6 * k, 1e-6f);
    EXPECT_NEAR(corner.z, -4 * k, 1e-6f);

    // Polygons are triangulated.
    const std::string quad =
        files.Write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    EXPECT_EQ(RefLoadObj(quad).fFacets.size(), 2u);
}

TEST(RefMeshObj, BadFilesGiveOneClearLineNamingTheFile) {
    const ObjFiles files("errors");
    const struct {
        const char* fName;
        const char* fText; // null: the file is not written
        const char* fMessage;
    } cases[] = {
        {"missing.obj", nullptr, "missing.obj: cannot read the file"},
        {"empty.obj", "# nothing\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", "empty.obj: no faces"},
        {"range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n",
         "range.obj: face 2: vertex index 9 out of range (3 vertices)"},
        {"normal.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//2\n",
         "normal.obj: face 1: normal index 2 out of range (1 normals)"},
        {"nan.obj", "v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n",
         "nan.obj line 2: coordinate \"nan\" is not a finite number"},
        // The reader wrapped such an index to another vertex.
        {"huge.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999\n",
         "huge.obj line 4: index \"99999999999999999999\" out of range"},
        {"huge-normal.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//4294967297\n",
         "huge-normal.obj line 5: index \"3//4294967297\" out of range"},
    };
    for (const auto& c : cases) {
        const std::string path =
            c.fText ? files.Write(c.fName, c.fText) : files.Directory() + "/" + c.fName;
        try {
            RefLoadObj(path);
            ADD_FAILURE() << c.fName << ": no error";
        } catch (const RefMeshError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message, files.Directory() + "/" + c.fMessage);
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

// Only a regular file is read: a FIFO blocked the open for ever (deaf to SIGINT and
// SIGTERM), /dev/zero was read without end, and a directory was reported as "no faces".
TEST(RefMeshObj, NamesThatAreNotRegularFilesAreRefusedBeforeReading) {
    const ObjFiles files("special");
    const std::string fifo = files.Directory() + "/fifo.obj";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = files.Directory() + "/folder.obj";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // Larger than the cap without taking the space: only the size is looked at.
    const std::string large = files.Write("large.obj", "");
    ASSERT_EQ(truncate(large.c_str(), (off_t(1) << 30) + 1), 0);
    const struct {
        std::string fPath;
        std::string fMessage;
    } cases[] = {
        {fifo, fifo + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {directory, directory + ": is a directory, not a mesh file"},
        {large, large + ": larger than 1 GiB, the most a mesh file may hold"},
    };
    for (const auto& c : cases) {
        try {
            RefLoadObj(c.fPath);
            ADD_FAILURE() << c.fPath << ": no error";
        } catch (const RefMeshError& error) {
            EXPECT_EQ(std::string(error.what()), c.fMessage);
        }
    }
    // A link to a regular file is that file.
    const std::string triangle =
        files.Write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string link = files.Directory() + "/link.obj";
    ASSERT_EQ(symlink(triangle.c_str(), link.c_str()), 0);
    EXPECT_EQ(RefLoadObj(link).fFacets.size(), 1u);
}

TEST(RefMeshInstanceQueries, NearestCrossingInMeshSpaceWithBarycentricsOfTheFacetVertices) {
    // Placement in the scene does not move the mesh's own space.
    const TTransform3D moved = RefMakeTransform({5, 6, 7}, {10, 20, 30}, {2, 1, 0.5f});
    TQXCountedPtr<RefMeshInstance> sphere = MakeInstance(RefMakeSphere(64), moved);
    EXPECT_EQ(sphere->GetInstanceKind(), 1);
    TBBox3D box;
    ASSERT_EQ(sphere->GetInstanceBoundingBox(box, 2, 1), QX_S_OK);
    EXPECT_EQ(box.fMin, TVector3(-1, -1, -1));
    EXPECT_EQ(box.fMax, TVector3(1, 1, 1));

    RayHit3D hit(-3);
    ASSERT_TRUE(Query(*sphere.Get(), {-3, 0.1f, 0.2f}, {1, 0, 0}, 0.0f, 100.0f, hit));
    const double entry = 3.0 - std::sqrt(1.0 - 0.01 - 0.04);
    EXPECT_NEAR(hit.fT, entry, 2e-3) << "the 64-segment sphere is close to the round one";
    EXPECT_NEAR(hit.fPoint.x, -3.0 + hit.fT, 1e-5);
    EXPECT_LT(hit.fNormal.x, -0.9f) << "the outward normal at the entry";
    EXPECT_NEAR(hit.fNormal.GetMagnitude(), 1.0, 1e-5);

    // b0, b1, b2 weigh the facet's vertices i0, i1, i2 and place the hit point.
    const FacetMesh* mesh = sphere->GetRenderingFacetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_GE(hit.fFacetIndex, 0);
    ASSERT_LT(uint32_t(hit.fFacetIndex), mesh->fFacetCount);
    EXPECT_EQ(mesh->fVertexCount, sphere->GetGeometry().fPositions.size());
    const TFacetIndices& facet = mesh->fFacets[hit.fFacetIndex];
    const auto& positions = sphere->GetGeometry().fPositions;
    const TVector3 p = positions[facet.fIndex[0]] * hit.fBarycentric[0] +
                       positions[facet.fIndex[1]] * hit.fBarycentric[1] +
                       positions[facet.fIndex[2]] * hit.fBarycentric[2];
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(p[axis], hit.fPoint[axis], 1e-5f) << axis;

    // A distance range that starts past the entry finds the exit; one that ends
    // before the entry finds nothing.
    RayHit3D exit(-3);
    ASSERT_TRUE(
        Query(*sphere.Get(), {-3, 0.1f, 0.2f}, {1, 0, 0}, float(hit.fT) + 1e-3f, 100.0f, exit));
    EXPECT_NEAR(exit.fT, 6.0 - entry, 2e-3);
    EXPECT_GT(exit.fNormal.x, 0.9f);
    EXPECT_FALSE(Query(*sphere.Get(), {-3, 0.1f, 0.2f}, {1, 0, 0}, 0.0f, 1.5f, exit));
    // Directions need not be unit length: distances are true distances.
    ASSERT_TRUE(Query(*sphere.Get(), {-3, 0.1f, 0.2f}, {4, 0, 0}, 0.0f, 100.0f, exit));
    EXPECT_NEAR(exit.fT, hit.fT, 1e-5);
    EXPECT_FALSE(Query(*sphere.Get(), {-3, 0, 0}, {0, 0, 0}, 0.0f, 100.0f, exit));
}

TEST(RefMeshInstanceQueries, ANegativeNearLimitReportsCrossingsBehindTheOrigin) {
    TQXCountedPtr<RefMeshInstance> box = MakeInstance(RefMakeBox());
    RayHit3D hit(-3);
    // From just inside the x = -1 face looking along +x.
    ASSERT_TRUE(Query(*box.Get(), {-0.8f, 0.3f, 0.1f}, {1, 0, 0}, -1.0f, 10.0f, hit));
    EXPECT_NEAR(hit.fT, -0.2, 1e-6);
    EXPECT_NEAR(hit.fPoint.x, -1.0f, 1e-6f);
    EXPECT_EQ(hit.fNormal, TVector3(-1, 0, 0));
    ASSERT_TRUE(Query(*box.Get(), {-0.8f, 0.3f, 0.1f}, {1, 0, 0}, 0.0f, 10.0f, hit));
    EXPECT_NEAR(hit.fT, 1.8, 1e-6);
}

TEST(RefMeshInstanceQueries, QueriesFromSeveralThreadsAgree) {
    TQXCountedPtr<RefMeshInstance> torus = MakeInstance(RefMakeTorus(1.0f, 0.4f, 48));
    auto sweep = [&](std::vector<double>& out) {
        for (int i = 0; i < 400; ++i) {
            RayHit3D hit(-3);
            const float y = -1.5f + 3.0f * float(i) / 400.0f;
            out.push_back(Query(*torus.Get(), {-3, y, 0.1f}, {1, 0, 0}, 0.0f, 10.0f, hit) ? hit.fT
                                                                                          : -1);
        }
    };
    std::vector<double> expected;
    sweep(expected);
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back(sweep, std::ref(result));
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

TEST(RefMeshScene, MeshesFollowTheGasObjectsInTheSceneTree) {
    TQXCountedPtr<RefScene> scene;
    scene.Adopt(new RefScene());
    TQXCountedPtr<RefMeshInstance> mesh;
    mesh.Adopt(new RefMeshInstance(scene.Get(), "bottle", RefMakeSphere(8), TTransform3D()));
    scene->AddMesh(mesh.Get());
    EXPECT_EQ(scene->GetTreeElementCount(), 1);
    I3DShTreeElement* element = scene->GetTreeElementByIndex(0);
    ASSERT_NE(element, nullptr);
    TQXCountedPtr<I3DShInstance> instance;
    ASSERT_EQ(element->QueryInterface(IID_I3DShInstance, instance.GetOutVoid()), QX_S_OK);
    element->Release();
    EXPECT_EQ(instance->GetInstanceKind(), 1);
    EXPECT_NE(instance->GetRenderingFacetMesh(), nullptr);
    I3DShObject* object = instance->Get3DObject();
    ASSERT_NE(object, nullptr);
    object->Release();
    TQXCountedPtr<I3DShDocument> document;
    EXPECT_EQ(instance->GetSceneDocument(document.GetOutPtr()), QX_S_OK);
    EXPECT_NE(document.Get(), nullptr);

    TQXCountedPtr<I3DShTreeElement> found;
    EXPECT_EQ(scene->GetTreeElementByName(found.GetOutPtr(), TQXString31("bottle")), QX_S_OK);
    EXPECT_EQ(found.Get(), static_cast<I3DShTreeElement*>(mesh.Get()));
    EXPECT_EQ(scene->GetTreeElementByIndex(1), nullptr);
    scene->ClearInstances();
}
