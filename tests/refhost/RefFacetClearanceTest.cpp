// The clearance grid of a mesh: its bound never exceeds the true distance to the
// facets, it tells deep interior and far exterior points apart from the surface,
// and a short query it answers gives what the hierarchy gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "refhost/mesh/RefFacetClearance.h"
#include "refhost/mesh/RefMesh.h"

namespace {

// Random queries per shape (millions were run once, with the same answers).
constexpr int32_t kQueries = 20000;

double Dot(const double (&a)[3], const double (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Distance from p to the triangle a b c (closest point by regions, in double).
double PointTriangleDistance(const TVector3& p, const TVector3& a, const TVector3& b,
                             const TVector3& c) {
    const double ab[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double ac[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double ap[3] = {double(p.x) - a.x, double(p.y) - a.y, double(p.z) - a.z};
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    double u = 0.0, v = 0.0; // the closest point is a + u ab + v ac
    if (d1 <= 0.0 && d2 <= 0.0) {
    } else {
        const double bp[3] = {double(p.x) - b.x, double(p.y) - b.y, double(p.z) - b.z};
        const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
        const double cp[3] = {double(p.x) - c.x, double(p.y) - c.y, double(p.z) - c.z};
        const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
        const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0.0 && d4 <= d3) {
            u = 1.0;
        } else if (d6 >= 0.0 && d5 <= d6) {
            v = 1.0;
        } else if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
            u = d1 / (d1 - d3);
        } else if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
            v = d2 / (d2 - d6);
        } else if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
            const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
            u = 1.0 - w;
            v = w;
        } else {
            const double denominator = 1.0 / (va + vb + vc);
            u = vb * denominator;
            v = vc * denominator;
        }
    }
    double d = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double e = ap[i] - u * ab[i] - v * ac[i];
        d += e * e;
    }
    return std::sqrt(d);
}

double DistanceToMesh(const RefMeshGeometry& g, const TVector3& p) {
    double best = 1e300;
    for (const TFacetIndices& f : g.fFacets)
        best = std::min(best, PointTriangleDistance(p, g.fPositions[f.fIndex[0]],
                                                    g.fPositions[f.fIndex[1]],
                                                    g.fPositions[f.fIndex[2]]));
    return best;
}

struct ShapeCase {
    const char* fName;
    RefMeshGeometry (*fMake)();
};

class RefFacetClearanceShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(RefFacetClearanceShapes, BoundNeverExceedsTheDistanceToTheFacets) {
    const RefMeshGeometry geometry = GetParam().fMake();
    const RefFacetClearance clearance(geometry);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-1.3f, 1.3f);
    int32_t bounded = 0;
    for (int i = 0; i < 400; ++i) {
        const TVector3 p(coordinate(random), coordinate(random), coordinate(random));
        const double bound = clearance.LowerBound(p);
        EXPECT_LE(bound, DistanceToMesh(geometry, p)) << p.x << " " << p.y << " " << p.z;
        if (bound > 0.0) ++bounded;
    }
    // The grid says something useful about a good share of the points.
    EXPECT_GT(bounded, 25);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInShapes, RefFacetClearanceShapes,
    testing::Values(ShapeCase{"sphere", [] { return RefMakeSphere(24); }},
                    ShapeCase{"torus", [] { return RefMakeTorus(1.0f, 0.3f, 24); }},
                    ShapeCase{"box", [] { return RefMakeBox(); }}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.fName); });

TEST(RefFacetClearance, TellsTheDeepInsideAndTheFarOutsideFromTheSurface) {
    const RefFacetClearance clearance(RefMakeSphere(40));
    EXPECT_TRUE(clearance.NothingWithin(TVector3(0.0f, 0.0f, 0.0f), 0.5));
    EXPECT_FALSE(clearance.NothingWithin(TVector3(0.0f, 0.0f, 0.0f), 1.0));
    EXPECT_FALSE(clearance.NothingWithin(TVector3(0.0f, 0.0f, 0.97f), 0.1));
    EXPECT_FALSE(clearance.NothingWithin(TVector3(0.0f, 0.0f, 0.0f), std::nan("")));
    // Outside the grid nothing is claimed.
    EXPECT_FALSE(clearance.NothingWithin(TVector3(0.0f, 0.0f, 5.0f), 0.1));
    EXPECT_EQ(RefFacetClearance().LowerBound(TVector3(0.0f, 0.0f, 0.0f)), 0.0);
}

TEST(RefFacetClearance, ShortQueriesMissExactlyWhereNoFacetIsWithinReach) {
    // Probes from inside a sphere along random directions, as the gas's smoothing
    // takes them: a crossing is reported just when the facets come within reach.
    TQXCountedPtr<RefMeshInstance> mesh;
    const RefMeshGeometry geometry = RefMakeSphere(40);
    mesh.Adopt(new RefMeshInstance(nullptr, "ball", geometry, TTransform3D()));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-0.9f, 0.9f);
    for (int i = 0; i < 300; ++i) {
        Ray3D ray;
        ray.fOrigin = TVector3(coordinate(random), coordinate(random), coordinate(random));
        ray.fDirection = TVector3(coordinate(random), coordinate(random), coordinate(random));
        RayHit3D hit(-3);
        RayHitQuery query;
        query.fTMin = 6.103515625e-05f;
        query.fTMax = 0.1f;
        query.fRay = &ray;
        query.fHit = &hit;
        const double distance = DistanceToMesh(geometry, ray.fOrigin);
        if (distance > 0.1001) {
            EXPECT_FALSE(mesh->IntersectRay(query));
        }
        if (mesh->IntersectRay(query)) {
            EXPECT_LE(hit.fT, 0.1f + 1e-6f);
        }
    }
}

// Queries shaped like those of mesh-shaped gas, and harder ones: short probes
// from points near a facet (along its normal, against it, or across it), probes
// along a facet's plane (grazing, past its edges), queries starting just past a
// crossing as the crossing list takes them, and queries reaching behind the origin.
struct QueryMaker {
    const RefMeshGeometry& fGeometry;
    std::mt19937 fRandom;

    float Uniform(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(fRandom);
    }
    TVector3 Corner(const TFacetIndices& facet, int c) const {
        return fGeometry.fPositions[facet.fIndex[c]];
    }
    // A point of a random facet (or just past its edges) and that facet's unit
    // normal and first edge.
    void FacetPoint(TVector3& point, TVector3& normal, TVector3& edge) {
        const auto& facets = fGeometry.fFacets;
        const TFacetIndices& facet =
            facets[std::uniform_int_distribution<size_t>(0, facets.size() - 1)(fRandom)];
        float b1 = Uniform(-0.05f, 1.05f), b2 = Uniform(-0.05f, 1.05f);
        if (b1 + b2 > 1.1f) b1 = 1.0f - b1, b2 = 1.0f - b2;
        const TVector3 a = Corner(facet, 0), b = Corner(facet, 1), c = Corner(facet, 2);
        point = a + (b - a) * b1 + (c - a) * b2;
        edge = b - a;
        edge.Normalize(0.0f);
        const TVector3 e1 = b - a, e2 = c - a;
        normal = TVector3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                          e1.x * e2.y - e1.y * e2.x);
        normal.Normalize(0.0f);
    }
    TVector3 RandomDirection() {
        TVector3 d(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        d.Normalize(0.0f);
        return d;
    }
    // Kind 0 … 4: near-facet probe, grazing probe, random probe, behind-origin
    // query, long query.
    void Make(int kind, Ray3D& ray, float& tMin, float& tMax) {
        TVector3 point, normal, edge;
        FacetPoint(point, normal, edge);
        tMin = 6.103515625e-05f;
        tMax = std::array<float, 3>{0.02f, 0.1f, 0.3f}[fRandom() % 3];
        switch (kind) {
        case 0: { // from just inside or outside, along or against the normal, or anywhere
            ray.fOrigin = point + normal * Uniform(-0.15f, 0.15f);
            const int way = int(fRandom() % 3);
            ray.fDirection = way == 0 ? normal : way == 1 ? -normal : RandomDirection();
            ray.fDirection = ray.fDirection + RandomDirection() * Uniform(0.0f, 0.3f);
            break;
        }
        case 1: // along the facet's plane, a hair above or below it
            ray.fOrigin = point + normal * Uniform(-1e-4f, 1e-4f) - edge * Uniform(0.0f, 0.1f);
            ray.fDirection = edge + normal * Uniform(-1e-3f, 1e-3f);
            break;
        case 2:
            ray.fOrigin = point + RandomDirection() * Uniform(0.0f, 0.3f);
            ray.fDirection = RandomDirection();
            break;
        case 3:
            ray.fOrigin = point + RandomDirection() * Uniform(0.0f, 0.2f);
            ray.fDirection = RandomDirection();
            tMin = -Uniform(0.0f, 0.2f);
            break;
        default:
            ray.fOrigin = point + RandomDirection() * Uniform(0.0f, 2.0f);
            ray.fDirection = RandomDirection();
            tMin = -1.0f;
            tMax = 5.0f;
            break;
        }
    }
};

bool SameAnswer(bool a, const RayHit3D& ha, bool b, const RayHit3D& hb) {
    if (a != b) return false;
    if (!a) return true;
    return std::memcmp(&ha.fT, &hb.fT, sizeof(double)) == 0 && ha.fPoint == hb.fPoint &&
           ha.fNormal == hb.fNormal &&
           std::memcmp(ha.fBarycentric, hb.fBarycentric, sizeof(ha.fBarycentric)) == 0 &&
           ha.fFacetIndex == hb.fFacetIndex;
}

class RefMeshQueryShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(RefMeshQueryShapes, AnswersExactlyWhatTheHierarchyAloneAnswers) {
    const RefMeshGeometry geometry = GetParam().fMake();
    TQXCountedPtr<RefMeshInstance> mesh;
    mesh.Adopt(new RefMeshInstance(nullptr, "shape", geometry, TTransform3D()));
    QueryMaker maker{geometry, std::mt19937(23)};
    int32_t hits = 0, misses = 0;
    for (int i = 0; i < kQueries; ++i) {
        Ray3D ray;
        float tMin = 0.0f, tMax = 0.0f;
        maker.Make(i % 5, ray, tMin, tMax);
        RayHit3D expected(-3), got(-3);
        RayHitQuery query;
        query.fTMin = tMin;
        query.fTMax = tMax;
        query.fRay = &ray;
        query.fHit = &expected;
        const bool hierarchy = mesh->IntersectRayByHierarchy(query);
        query.fHit = &got;
        const bool answer = mesh->IntersectRay(query);
        ASSERT_TRUE(SameAnswer(hierarchy, expected, answer, got))
            << "query " << i << " from " << ray.fOrigin.x << " " << ray.fOrigin.y << " "
            << ray.fOrigin.z << " along " << ray.fDirection.x << " " << ray.fDirection.y << " "
            << ray.fDirection.z << " over " << tMin << " … " << tMax;
        ++(hierarchy ? hits : misses);
        // The next crossing along the ray, as the crossing list asks for it.
        if (!hierarchy) continue;
        query.fTMin = static_cast<float>(expected.fT + 6.103515625e-05);
        query.fHit = &expected;
        const bool nextByHierarchy = mesh->IntersectRayByHierarchy(query);
        query.fHit = &got;
        ASSERT_TRUE(SameAnswer(nextByHierarchy, expected, mesh->IntersectRay(query), got))
            << "the query after crossing " << i;
    }
    // Both answers are well represented.
    EXPECT_GT(hits, kQueries / 10);
    EXPECT_GT(misses, kQueries / 10);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInShapes, RefMeshQueryShapes,
    testing::Values(ShapeCase{"sphere", [] { return RefMakeSphere(100); }},
                    ShapeCase{"coarseSphere", [] { return RefMakeSphere(12); }},
                    ShapeCase{"torus", [] { return RefMakeTorus(1.0f, 0.3f, 24); }},
                    ShapeCase{"box", [] { return RefMakeBox(); }},
                    ShapeCase{"plane", [] { return RefMakePlane(); }}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.fName); });

} // namespace
