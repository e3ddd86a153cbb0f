// Gas shaped by a mesh: crossings recorded once per ray, inside/outside by their
// parity, a fade-in below the surface measured by probes along the normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <vector>

#include "GasTestSupport.h"
#include "common/GasDensity.h"
#include "frame/QXCriticalSection.h"
#include "gas/FacetGenerator.h"
#include "refhost/memory/RefUnknown.h"
#include "refhost/mesh/RefMesh.h"

namespace {

// A mesh instance answering ray queries analytically: either the surface of an
// axis-aligned box (outward face normals, no facet), or crossings at fixed
// distances along any ray (for parity and cap tests). Counts its queries.
class StubMeshInstance final : public TRefUnknown<I3DShInstance> {
public:
    explicit StubMeshInstance(const TBBox3D& box) : fBox(box) {}

    int32_t GetInstanceKind() override { return 1; }
    QXCOMErr GetSceneDocument(I3DShDocument**) override { return QX_E_NOTIMPL; }
    QXCOMErr GetInstanceBoundingBox(TBBox3D& box, int32_t kind, int32_t flags) override {
        fBoxKind = kind;
        fBoxFlags = flags;
        box = fBox;
        return QX_S_OK;
    }
    bool IntersectRay(RayHitQuery& query) override {
        ++fQueries;
        fTMins.push_back(query.fTMin);
        fTMaxs.push_back(query.fTMax);
        const Ray3D& ray = *query.fRay;
        RayHit3D& hit = *query.fHit;
        std::vector<std::pair<double, TVector3>> crossings;
        if (!fDistances.empty()) {
            for (double t : fDistances)
                crossings.push_back({t, fFixedNormal});
        } else {
            BoxCrossings(ray, crossings);
        }
        for (const auto& [t, normal] : crossings) {
            if (t < query.fTMin || t > query.fTMax) continue;
            hit.fT = t;
            hit.fPoint = ray.fOrigin + ray.fDirection * static_cast<float>(t);
            hit.fNormal = normal;
            hit.fFacetIndex = fFacetIndex;
            for (int i = 0; i < 3; ++i)
                hit.fBarycentric[i] = fBarycentric[i];
            return true;
        }
        return false;
    }
    const FacetMesh* GetRenderingFacetMesh() override { return fMesh; }
    I3DShObject* Get3DObject() override { return nullptr; }

    TBBox3D fBox;
    std::vector<double> fDistances; // fixed crossings, in order
    std::vector<float> fTMins;      // the near limit of every query, in order
    std::vector<float> fTMaxs;      // the far limit of every query, in order
    TVector3 fFixedNormal{0.0f, 0.0f, 1.0f};
    int32_t fFacetIndex = -1;
    float fBarycentric[3] = {0, 0, 0};
    const FacetMesh* fMesh = nullptr;
    std::atomic<int32_t> fQueries{0};
    int32_t fBoxKind = 0;
    int32_t fBoxFlags = 0;

private:
    void* FindInterface(const QXGUID& iid) override {
        return (iid == IID_IQXUnknown || iid == IID_I3DShInstance)
                   ? static_cast<I3DShInstance*>(this)
                   : nullptr;
    }

    // Entry and exit of the box along the line, in ray order.
    void BoxCrossings(const Ray3D& ray, std::vector<std::pair<double, TVector3>>& out) const {
        double low = -1e300, high = 1e300;
        int lowAxis = -1, highAxis = -1;
        for (int axis = 0; axis < 3; ++axis) {
            const double o = ray.fOrigin[axis], d = ray.fDirection[axis];
            if (d == 0.0) {
                if (o < fBox.fMin[axis] || o > fBox.fMax[axis]) return;
                continue;
            }
            double t0 = (fBox.fMin[axis] - o) / d, t1 = (fBox.fMax[axis] - o) / d;
            if (t0 > t1) std::swap(t0, t1);
            if (t0 > low) low = t0, lowAxis = axis;
            if (t1 < high) high = t1, highAxis = axis;
        }
        if (!(high > low)) return;
        TVector3 entry, exit;
        entry[lowAxis] = ray.fDirection[lowAxis] > 0 ? -1.0f : 1.0f;
        exit[highAxis] = ray.fDirection[highAxis] > 0 ? 1.0f : -1.0f;
        out.push_back({low, entry});
        out.push_back({high, exit});
    }
};

TBBox3D Box(const TVector3& min, const TVector3& max) {
    TBBox3D box;
    box.fMin = min;
    box.fMax = max;
    return box;
}

class FacetGeneratorTest : public InProcessGasTest {
protected:
    void SetUp() override {
        InProcessGasTest::SetUp();
        fFacets = new FacetGenerator;
    }
    void TearDown() override {
        delete fFacets; // frees the crossing list before the host checks its blocks
        if (fInstance) fInstance->Release();
        InProcessGasTest::TearDown();
    }
    // Binds a new stub over the box with the given smoothing factor.
    StubMeshInstance* Bind(const TBBox3D& box, float smoothing) {
        fInstance = new StubMeshInstance(box);
        fFacets->fSmoothing = smoothing;
        fFacets->Initialize(fInstance);
        return fInstance;
    }

    FacetGenerator* fFacets = nullptr;
    StubMeshInstance* fInstance = nullptr;
};

} // namespace

TEST_F(FacetGeneratorTest, MeasuresTheBoxAndFitsTheCubeOntoItAxisByAxis) {
    // A box that is not a cube: each axis is stretched on its own.
    Bind(Box({0, -2, 1}, {4, 2, 1.5f}), 0.1f);
    EXPECT_EQ(fInstance->fBoxKind, 2);
    EXPECT_EQ(fInstance->fBoxFlags, 1);
    EXPECT_EQ(fFacets->fCenter, TVector3(2, 0, 1.25f));
    EXPECT_EQ(fFacets->fHalfSize, TVector3(2, 2, 0.25f));
    EXPECT_FLOAT_EQ(fFacets->fDiagonal, std::sqrt(16.0f + 16.0f + 0.25f));
    EXPECT_FLOAT_EQ(fFacets->fSmoothDistance, 4.0f * 0.1f * 0.5f);
    EXPECT_FLOAT_EQ(fFacets->fSmoothDistanceSquared, 0.04f);
    EXPECT_EQ(fFacets->FitToBBox({1, 1, 1}), TVector3(4, 2, 1.5f));
    EXPECT_EQ(fFacets->FitToBBox({-1, -1, -1}), TVector3(0, -2, 1));
    EXPECT_EQ(fFacets->FitToBBox({0.5f, 0, -0.5f}), TVector3(3, 0, 1.125f));

    // A cube-space diagonal becomes a mesh-space direction of the stretched box.
    const float s = std::sqrt(0.5f);
    fFacets->RecordHits({0, 0, 0}, {0, s, s});
    const TVector3 d = fFacets->fCrossings.fRay.fDirection;
    EXPECT_NEAR(d.y / d.z, 2.0f / 0.25f, 1e-4f);
    EXPECT_NEAR(d.GetMagnitude(), 1.0, 1e-6);
    EXPECT_EQ(d.x, 0.0f);
}

TEST_F(FacetGeneratorTest, ARayThatMissesRecordsNothingAndHasNoDensity) {
    Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.1f);
    EXPECT_FALSE(fFacets->RecordHits({-2, 1.5f, 0}, {1, 0, 0}));
    EXPECT_EQ(fFacets->fCrossings.fHits.GetElemCount(), 0u);
    for (float x : {-1.5f, -0.5f, 0.0f, 0.5f, 1.5f})
        EXPECT_EQ(fFacets->Density({x, 1.5f, 0}), 0.0f) << x;
}

TEST_F(FacetGeneratorTest, AClosedMeshIsFullDeepInsideFadesNearItsSurfaceAndEmptyPastTheExit) {
    // Box of extent 2: smoothing 0.2 gives a fade-in depth of 0.2.
    Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.2f);
    ASSERT_FLOAT_EQ(fFacets->fSmoothDistance, 0.2f);
    ASSERT_TRUE(fFacets->RecordHits({-2, 0, 0}, {1, 0, 0}));
    ASSERT_EQ(fFacets->fCrossings.fHits.GetElemCount(), 2u);
    const Hitdata& entry = fFacets->fCrossings.fHits[0];
    const Hitdata& exit = fFacets->fCrossings.fHits[1];
    EXPECT_FLOAT_EQ(entry.fDistance, 1.0f);
    EXPECT_FLOAT_EQ(exit.fDistance, 3.0f);
    EXPECT_EQ(entry.fNormal, TVector3(-1, 0, 0));
    EXPECT_EQ(exit.fNormal, TVector3(1, 0, 0));
    EXPECT_EQ(entry.fPoint, TVector3(-1, 0, 0));
    EXPECT_FALSE(entry.fOdd);
    EXPECT_TRUE(exit.fOdd);

    EXPECT_EQ(fFacets->Density({-1.5f, 0, 0}), 0.0f) << "before the entry";
    EXPECT_EQ(fFacets->Density({0, 0, 0}), 1.0f) << "deeper than the smoothing distance";
    EXPECT_EQ(fFacets->Density({1.5f, 0, 0}), 0.0f) << "past the exit";
    // 0.05 below the entry face: the entry probe finds the face at 0.05.
    const float m = 0.05f;
    const float expected = DensityBlender((0.2f - m) * (0.2f - m), 0.04f);
    EXPECT_NEAR(fFacets->Density({-0.95f, 0, 0}), expected, 1e-4f);
    EXPECT_GT(fFacets->Density({-0.95f, 0, 0}), 0.0f);
    EXPECT_LT(fFacets->Density({-0.95f, 0, 0}), 1.0f);
    // Near the exit the exit probe measures the depth.
    EXPECT_NEAR(fFacets->Density({0.95f, 0, 0}), expected, 1e-4f);
    // The fade rises with depth.
    EXPECT_LT(fFacets->Density({-0.97f, 0, 0}), fFacets->Density({-0.9f, 0, 0}));
}

// A ray may start anywhere inside the mesh (a short segment deep inside the gas):
// its crossing list still begins with the surface it entered through, so the
// parity holds. A ray from the box's face looks back one unit, as it always did.
TEST_F(FacetGeneratorTest, ARayStartingDeepInsideSeesTheSurfaceBehindIt) {
    Bind(Box({-4, -4, -4}, {4, 4, 4}), 0.0f);
    ASSERT_TRUE(fFacets->RecordHits({0.5f, 0.25f, 0}, {1, 0, 0})); // mesh point (2, 1, 0)
    ASSERT_EQ(fFacets->fCrossings.fHits.GetElemCount(), 2u);
    EXPECT_FLOAT_EQ(fFacets->fCrossings.fHits[0].fDistance, -6.0f);
    EXPECT_FLOAT_EQ(fFacets->fCrossings.fHits[1].fDistance, 2.0f);
    EXPECT_LT(fInstance->fTMins.front(), -6.0f);
    for (float x : {0.5f, 0.75f, 0.99f})
        EXPECT_EQ(fFacets->Density({x, 0.25f, 0}), 1.0f) << x;
    EXPECT_EQ(fFacets->Density({1.01f, 0.25f, 0}), 0.0f);

    fInstance->fTMins.clear();
    ASSERT_TRUE(fFacets->RecordHits({-1, 0.25f, 0}, {1, 0, 0})); // on the entry face
    EXPECT_EQ(fInstance->fTMins.front(), -1.0f);
}

// In a slab thinner than twice the smoothing distance both probes can find a
// surface: the depth is the nearer of the two. The probe towards the surface
// nearer along the ray goes first, and the second reaches only as far as the
// first one's crossing, which changes no answer.
TEST_F(FacetGeneratorTest, TheSecondProbeReachesNoFartherThanTheFirstProbesCrossing) {
    // Slab x in [-0.1, 0.1], extent 2 in y and z: smoothing 0.2 gives a depth of 0.2.
    Bind(Box({-0.1f, -1, -1}, {0.1f, 1, 1}), 0.2f);
    const float s = 0.2f;
    ASSERT_FLOAT_EQ(fFacets->fSmoothDistance, s);
    ASSERT_TRUE(fFacets->RecordHits({-2, 0, 0}, {1, 0, 0}));
    ASSERT_EQ(fFacets->fCrossings.fHits.GetElemCount(), 2u);
    const struct {
        float x;        // cube space; mesh x is a tenth of it
        float entry;    // distance to the entry face (-x)
        float exit;     // distance to the exit face (+x)
        bool exitFirst; // the exit face is nearer along the ray
    } cases[] = {
        {-0.5f, 0.05f, 0.15f, false}, // the entry face is nearer
        {0.3f, 0.13f, 0.07f, true},   // the exit face is nearer
        {0.0f, 0.1f, 0.1f, false},    // both at once: the second crossing lies at the reach
    };
    for (const auto& c : cases) {
        fInstance->fTMaxs.clear();
        const float q = fFacets->FitToBBox({c.x, 0, 0}).x;
        const float entry = static_cast<float>(double(q) - -0.1f);
        const float exit = static_cast<float>(0.1f - double(q));
        ASSERT_NEAR(entry, c.entry, 1e-6f) << c.x;
        ASSERT_NEAR(exit, c.exit, 1e-6f) << c.x;
        const float m = std::min(entry, exit);
        EXPECT_EQ(fFacets->Density({c.x, 0, 0}), DensityBlender((s - m) * (s - m), s * s)) << c.x;
        ASSERT_EQ(fInstance->fTMaxs.size(), 2u) << c.x;
        EXPECT_EQ(fInstance->fTMaxs[0], s) << c.x;
        EXPECT_EQ(fInstance->fTMaxs[1], c.exitFirst ? exit : entry) << c.x;
    }
}

TEST_F(FacetGeneratorTest, WhereTheFirstProbeFindsNothingTheSecondHasTheFullReach) {
    StubMeshInstance* instance = Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.2f);
    instance->fDistances = {-0.5, 3.0}; // along every ray, probes included
    ASSERT_TRUE(fFacets->RecordHits({0, 0, 0}, {1, 0, 0}));
    fInstance->fTMaxs.clear();
    EXPECT_EQ(fFacets->Density({0.25f, 0, 0}), 1.0f) << "no surface within the smoothing distance";
    ASSERT_EQ(fInstance->fTMaxs.size(), 2u);
    EXPECT_EQ(fInstance->fTMaxs[0], 0.2f);
    EXPECT_EQ(fInstance->fTMaxs[1], 0.2f);
}

TEST_F(FacetGeneratorTest, NoSmoothingGivesExactlyOneAndZeroWithoutProbes) {
    Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.0f);
    ASSERT_TRUE(fFacets->RecordHits({-2, 0.3f, 0}, {1, 0, 0}));
    const int32_t queries = fInstance->fQueries;
    EXPECT_EQ(fFacets->Density({-0.999f, 0.3f, 0}), 1.0f);
    EXPECT_EQ(fFacets->Density({0.999f, 0.3f, 0}), 1.0f);
    EXPECT_EQ(fFacets->Density({-1.01f, 0.3f, 0}), 0.0f);
    EXPECT_EQ(fFacets->Density({1.01f, 0.3f, 0}), 0.0f);
    EXPECT_EQ(fInstance->fQueries, queries) << "no probe queries";
}

TEST_F(FacetGeneratorTest, ParityOfTheCrossingsBeforeTheSampleDecidesInside) {
    // A unit cube box maps cube space onto mesh space unchanged.
    StubMeshInstance* instance = Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.0f);
    instance->fDistances = {-0.2, 1.5, 3.0, 4.0};
    ASSERT_TRUE(fFacets->RecordHits({0, 0, 0}, {1, 0, 0}));
    ASSERT_EQ(fFacets->fCrossings.fHits.GetElemCount(), 4u)
        << "crossings behind the origin count too";
    EXPECT_FLOAT_EQ(fFacets->fCrossings.fHits[0].fDistance, -0.2f);
    const struct {
        float distance;
        float density;
    } cases[] = {
        {0.5f, 1.0f}, // first crossing beyond: index 1 (odd)
        {2.0f, 0.0f}, // index 2 (even): outside
        {3.5f, 1.0f}, // index 3 (odd): inside
        {4.5f, 0.0f}, // none beyond
    };
    for (const auto& c : cases)
        EXPECT_EQ(fFacets->Density({c.distance, 0, 0}), c.density) << c.distance;
}

TEST_F(FacetGeneratorTest, MoreThan128CrossingsKeepTheParityOfThe128th) {
    StubMeshInstance* instance = Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.0f);
    for (int k = 0; k < 200; ++k)
        instance->fDistances.push_back(0.01 * (k + 1));
    ASSERT_TRUE(fFacets->RecordHits({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(fFacets->fCrossings.fHits.GetElemCount(), 128u);
    EXPECT_EQ(instance->fQueries, 129) << "the query after the 128th is still made";
    EXPECT_EQ(fFacets->Density({1.275f, 0, 0}), 1.0f) << "between the 127th and 128th";
    EXPECT_EQ(fFacets->Density({1.295f, 0, 0}), 0.0f) << "past the 128th: outside";
    EXPECT_EQ(fFacets->Density({1.305f, 0, 0}), 0.0f) << "the 130th is not seen";
}

TEST_F(FacetGeneratorTest, NormalsComeFromTheFacetMeshOrFallBack) {
    StubMeshInstance* instance = Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.0f);
    const TFacetIndices facets[2] = {{{2, 0, 1}}, {{0, 1, 7}}};
    const TVector3 normals[3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}};
    FacetMesh mesh;
    mesh.fFacetCount = 2;
    mesh.fFacets = facets;
    mesh.fVertexCount = 3;
    mesh.fNormals = normals;
    instance->fMesh = &mesh;
    instance->fDistances = {0.5};
    instance->fFixedNormal = TVector3(0, 0, 1);

    // b0, b1, b2 weigh the facet's vertices i0, i1, i2 (here 2, 0, 1).
    instance->fFacetIndex = 0;
    instance->fBarycentric[0] = 0.5f;
    instance->fBarycentric[1] = 0.25f;
    instance->fBarycentric[2] = 0.25f;
    fFacets->RecordHits({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(fFacets->fCrossings.fHits[0].fNormal, TVector3(0.25f, 0.5f, 2.0f));

    // A facet index outside the mesh: the host's normal.
    instance->fFacetIndex = 2;
    fFacets->RecordHits({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(fFacets->fCrossings.fHits[0].fNormal, TVector3(0, 0, 1));
    // A facet naming a vertex outside the mesh: the host's normal too.
    instance->fFacetIndex = 1;
    fFacets->RecordHits({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(fFacets->fCrossings.fHits[0].fNormal, TVector3(0, 0, 1));

    // All-zero barycentrics and a (nearly) zero host normal: away from the centre.
    instance->fFacetIndex = 0;
    instance->fBarycentric[0] = instance->fBarycentric[1] = instance->fBarycentric[2] = 0.0f;
    instance->fFixedNormal = TVector3(0.5f, 0.0f, 0.0f);
    fFacets->RecordHits({0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(fFacets->fCrossings.fHits[0].fNormal, TVector3(0, 1, 0)) << "hit at (0, 0.5, 0)";
}

TEST_F(FacetGeneratorTest, HoldsOneReferenceToItsInstance) {
    StubMeshInstance* instance = Bind(Box({-1, -1, -1}, {1, 1, 1}), 0.1f);
    EXPECT_EQ(instance->GetRefCount(), 2);
    fFacets->Initialize(instance);
    EXPECT_EQ(instance->GetRefCount(), 2) << "binding the same instance again";
    fFacets->Initialize(nullptr);
    EXPECT_EQ(instance->GetRefCount(), 1);
    EXPECT_FALSE(fFacets->RecordHits({-2, 0, 0}, {1, 0, 0})) << "unbound: no crossings";
    EXPECT_EQ(fFacets->Density({0, 0, 0}), 0.0f);
    fFacets->Initialize(instance);
    delete fFacets;
    fFacets = nullptr;
    EXPECT_EQ(instance->GetRefCount(), 1) << "the destructor releases the instance";
}

// A mesh-shaped Smog in a scene with a sphere mesh, its own cube.
class MeshShapedSmog : public InProcessSmogTest {
protected:
    void SetUp() override {
        InProcessSmogTest::SetUp();
        TQXCountedPtr<RefMeshInstance> mesh;
        mesh.Adopt(new RefMeshInstance(fScene, "ball", RefMakeSphere(24), TTransform3D()));
        fScene->AddMesh(mesh.Get());
        fSmog->fData.fShapeSource = 0;
        fSmog->fData.fMeshName.FromText("ball", 4);
        fSmog->ExtensionDataChanged();
    }
};

TEST_F(MeshShapedSmog, ItsRaysRunWhileAnotherThreadHoldsThePrimitivesLock) {
    // Prepared by a first ray; later rays keep their crossings to themselves and
    // need the lock only for a preparation.
    const TQXColorRGBA first = TraceAlongX(fSmog, TQXColorRGBA(0, 0, 0, 0));
    ASSERT_GT(first.A, 0.0f) << "the ray crosses gas inside the mesh";
    ASSERT_NE(fSmog->fLock, nullptr);
    std::future<TQXColorRGBA> ray;
    {
        TQXCSGuard held(fSmog->fLock);
        ray = std::async(std::launch::async,
                         [this] { return TraceAlongX(fSmog, TQXColorRGBA(0, 0, 0, 0)); });
        ASSERT_EQ(ray.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "a ray of a mesh-shaped gas waited for the primitive's lock";
    }
    const TQXColorRGBA second = ray.get();
    EXPECT_EQ(std::memcmp(&first, &second, sizeof(TQXColorRGBA)), 0);
}

TEST_F(MeshShapedSmog, ARayPastTheMeshGivesWhatTheWholeMarchGives) {
    // Rays through the cube's corners miss the ball inside it: the march is left
    // out then, and the colour from behind must come out as the full march leaves
    // it (−0 made +0 by the compositing, the largest values kept finite).
    const float size = fSmog->fData.fSize;
    const TQXColorRGBA behind[] = {
        TQXColorRGBA(0.2f, -0.0f, 0.7f, 1.0f),
        TQXColorRGBA(std::numeric_limits<float>::infinity(), 0.5f, -0.25f, 0.0f)};
    const GasBase::DensityBatch batch = fSmog->fDensityBatch;
    for (const TQXColorRGBA& incoming : behind) {
        for (const float corner : {0.95f, -0.95f}) {
            TQXColorRGBA colours[2];
            for (int batched = 0; batched < 2; ++batched) {
                fSmog->fDensityBatch = batched ? batch : nullptr;
                colours[batched] = TraceAlongX(fSmog, incoming, corner * size, corner * size);
            }
            EXPECT_EQ(std::memcmp(&colours[0], &colours[1], sizeof(TQXColorRGBA)), 0)
                << "corner " << corner;
            EXPECT_EQ(colours[1].G, incoming.G);
            EXPECT_FALSE(std::signbit(colours[1].G)) << "the compositing's 0 + (−0)";
        }
    }
    fSmog->fDensityBatch = batch;
}
