// The clearance grid of a mesh: its bound never exceeds the true distance to the
// facets, it tells deep interior and far exterior points apart from the surface,
// and a short query it answers gives what the hierarchy gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "refhost/mesh/RefFacetClearance.h"
#include "refhost/mesh/RefMesh.h"

namespace {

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

} // namespace
