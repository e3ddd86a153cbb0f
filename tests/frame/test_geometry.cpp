// Vectors, matrices, transforms, boxes, the half-line/plane intersection and
// colour interpolation.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "frame/QXColor.h"
#include "frame/QXGeometry.h"
#include "support/Near.h"

namespace {

// Allows for single-precision rounding. Checks whose values are exact in binary pass 0 instead.
constexpr float kTol = 1e-6f;

// Compares element by element and names the row and column that differ. A tolerance of 0 demands
// equal values but still accepts -0 for 0.
void ExpectMatrixNear(const TMatrix33& a, const TMatrix33& b, float tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

// No element equals its mirror across the diagonal, so a mix-up of rows and columns shows. Its
// determinant is a whole number, which makes the expected products easy to state.
const TMatrix33 kGeneral(2, -1, 0.5f, 1, 3, -2, 0, 4, 1);

} // namespace

TEST(Vector3, MagnitudeIsComputedInDoublePrecision) {
    // 9 + 16 + 144 = 169, whose root is exactly 13.
    EXPECT_DOUBLE_EQ(TVector3(3, 4, 12).GetMagnitude(), 13.0);
    // Squares of 1e30 overflow single precision.
    EXPECT_NEAR(TVector3(1e30f, 1e30f, 0).GetMagnitude() / 1e30, std::sqrt(2.0), 1e-6);
    EXPECT_DOUBLE_EQ(TVector3(0.1f, 0, 0).GetMagnitude(), double(0.1f));
}

TEST(Vector3, NormalizeInPlaceRespectsThreshold) {
    TVector3 v(3, 4, 0);
    // The argument is the smallest magnitude to exceed, not a target length: 5 is above 0.5, so
    // the vector becomes a unit vector. When the call returns false the vector must be left as it
    // was.
    EXPECT_TRUE(v.Normalize(0.5f));
    EXPECT_VEC_NEAR(v, TVector3(0.6f, 0.8f, 0), kTol);

    TVector3 small(0.3f, 0.4f, 0); // magnitude 0.5: not above the threshold
    EXPECT_FALSE(small.Normalize(0.5f));
    EXPECT_EQ(small, TVector3(0.3f, 0.4f, 0));
}

TEST(Vector3, NormalizeIntoOtherReturnsMagnitude) {
    TVector3 out(9, 9, 9);
    // This overload writes the unit vector to its argument and returns the former length. A zero
    // vector gives length 0 and a zero result, so nothing is divided by 0.
    EXPECT_FLOAT_EQ(TVector3(0, -2, 0).Normalize(out), 2.0f);
    EXPECT_EQ(out, TVector3(0, -1, 0));
    EXPECT_EQ(TVector3(0, 0, 0).Normalize(out), 0.0f);
    EXPECT_EQ(out, TVector3(0, 0, 0));
    EXPECT_EQ(-TVector3(1, -2, 3), TVector3(-1, 2, -3));
}

TEST(Matrix33, ProductMultipliesRowsByColumns) {
    const TMatrix33 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const TMatrix33 b(0, 1, 0, 0, 0, 1, 1, 0, 0); // cyclic permutation
    // On the right, b moves the columns of a: the first row 1, 2, 3 becomes 3, 1, 2. On the left
    // it moves the rows, so 4, 5, 6 comes first. The different results pin down the order of the
    // factors.
    ExpectMatrixNear(a * b, TMatrix33(3, 1, 2, 6, 4, 5, 9, 7, 8), 0);
    ExpectMatrixNear(b * a, TMatrix33(4, 5, 6, 7, 8, 9, 1, 2, 3), 0);
    EXPECT_VEC_NEAR(a * TVector3(1, 0, -1), TVector3(-2, -2, -2), 0);

    TMatrix33 scaled = a;
    scaled *= 2;
    EXPECT_EQ(scaled.m[2][1], 16);
    TMatrix33 columns;
    // A default matrix is the identity, so the columns not set keep their 1 on the diagonal.
    columns.SetColumn(1, TVector3(7, 8, 9));
    ExpectMatrixNear(columns, TMatrix33(1, 7, 0, 0, 8, 0, 0, 9, 1), 0);
}

TEST(Matrix33, AdjointTimesMatrixIsDeterminantTimesIdentity) {
    // det(kGeneral) = 2·(3+8) + 1·(1-0) + 0.5·4 = 25
    TMatrix33 expected = kIdentity;
    // Scales a copy, because the shared identity constant is used by other tests.
    expected *= 25.0f;
    ExpectMatrixNear(kGeneral.GetAdjoint() * kGeneral, expected, 1e-5f);
    ExpectMatrixNear(kGeneral * kGeneral.GetAdjoint(), expected, 1e-5f);
}

TEST(Matrix33, InverseOfSingularMatrixIsIdentity) {
    const TMatrix33 zero(0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Starts as true so that the false below proves the flag was written.
    bool invertible = true;
    ExpectMatrixNear(zero.Inverse(&invertible), kIdentity, 0);
    EXPECT_FALSE(invertible);

    // The second row is twice the first, so the determinant is -2 - 4 + 6 = 0, exact in floats.
    // The matrix is not zero itself, which shows that the determinant decides.
    const TMatrix33 rankTwo(1, 2, 3, 2, 4, 6, 0, 1, 1);
    ExpectMatrixNear(rankTwo.Inverse(&invertible), kIdentity, 0);
    EXPECT_FALSE(invertible);
}

TEST(Matrix33, InverseUndoesMatrix) {
    bool invertible = false;
    // The reciprocals of 2, 4 and 8 are exact in binary, so no tolerance is needed.
    ExpectMatrixNear(TMatrix33(2, 0, 0, 0, 4, 0, 0, 0, 8).Inverse(&invertible),
                     TMatrix33(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f), 0);
    EXPECT_TRUE(invertible);
    ExpectMatrixNear(kGeneral.Inverse() * kGeneral, kIdentity, 2e-6f);

    // Only an exact zero determinant is singular: NaN counts as invertible.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TMatrix33(nan, 0, 0, 0, 1, 0, 0, 0, 1).Inverse(&invertible);
    EXPECT_TRUE(invertible);
    // A tiny determinant still inverts.
    const TMatrix33 tiny = TMatrix33(1e-10f, 0, 0, 0, 1e-10f, 0, 0, 0, 1e-10f).Inverse(&invertible);
    EXPECT_TRUE(invertible);
    // The determinant is about 1e-30, still within the range of a float. The tolerance of 1e4 is
    // one millionth of the expected value.
    EXPECT_NEAR(tiny.m[0][0], 1e10f, 1e4f);
}

TEST(Transform3D, MapsPointsWithTranslationAndVectorsWithout) {
    TTransform3D t;
    t.fRotationAndScale = TMatrix33(0, -1, 0, 1, 0, 0, 0, 0, 2);
    t.fTranslation = TVector3(10, 20, 30);
    // The matrix turns (1, 2, 3) into (-2, 1, 6); a point then adds (10, 20, 30) and gives (8, 21,
    // 36), while a vector, being a direction, does not.
    EXPECT_VEC_NEAR(t.TransformPoint(TVector3(1, 2, 3)), TVector3(8, 21, 36), 0);
    EXPECT_VEC_NEAR(t.TransformVector(TVector3(1, 2, 3)), TVector3(-2, 1, 6), 0);
}

TEST(Transform3D, GetInverseInvertsMatrixAndTranslation) {
    TTransform3D t;
    t.fRotationAndScale = TMatrix33(2, 0, 0, 0, 2, 0, 0, 0, 2);
    t.fTranslation = TVector3(1, 2, 3);
    TTransform3D inverse;
    t.GetInverse(inverse);
    ExpectMatrixNear(inverse.fRotationAndScale, TMatrix33(0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f), 0);
    // The inverse translation is the negated translation put through the inverse matrix: -0.5
    // times (1, 2, 3).
    EXPECT_VEC_NEAR(inverse.fTranslation, TVector3(-0.5f, -1, -1.5f), 0);

    t.fRotationAndScale = kGeneral;
    t.GetInverse(inverse);
    const TVector3 p(0.3f, -1.2f, 2.5f);
    // Going there and back must return the point, whatever the matrix; the tolerance is wider
    // because two transforms add their rounding.
    EXPECT_VEC_NEAR(inverse.TransformPoint(t.TransformPoint(p)), p, 1e-5f);

    TTransform3D singular;
    singular.fRotationAndScale = TMatrix33(0, 0, 0, 0, 0, 0, 0, 0, 0);
    singular.fTranslation = TVector3(1, 2, 3);
    // Source and result are the same object, so the old translation must still be available when
    // the new one is worked out. With the identity as inverse it is simply negated.
    singular.GetInverse(singular); // in place, identity matrix
    ExpectMatrixNear(singular.fRotationAndScale, kIdentity, 0);
    EXPECT_VEC_NEAR(singular.fTranslation, TVector3(-1, -2, -3), 0);
}

TEST(BBox3D, DefaultBoxIsEmpty) {
    const TBBox3D box;
    TVector3 delta;
    box.GetDelta(delta);
    // The delta is maximum minus minimum, so a negative extent on each axis means the default box
    // has its minimum above its maximum.
    EXPECT_EQ(delta, TVector3(-2e20f, -2e20f, -2e20f));
}

TEST(BBox3D, CenterDeltaAndLargestExtent) {
    TBBox3D box;
    box.fMin = TVector3(-1, 0, 2);
    box.fMax = TVector3(3, 1, 4);
    TVector3 v;
    box.GetCenter(v);
    EXPECT_EQ(v, TVector3(1, 0.5f, 3));
    box.GetDelta(v);
    EXPECT_EQ(v, TVector3(4, 1, 2));

    const struct {
        TVector3 max;
        float expected;
    } cases[] = {
        {{5, 1, 1}, 5}, {{1, 5, 1}, 5},
        {{1, 1, 5}, 5}, {{5, 5, 1}, 5}, // x not strictly largest: larger of y and z
        {{2, 1, 3}, 3},
    };
    for (const auto& c : cases) {
        TBBox3D b;
        b.fMin = TVector3(0, 0, 0);
        b.fMax = c.max;
        EXPECT_EQ(b.GetMax(), c.expected);
    }
}

TEST(IntersectHalfLinePlane, ReportsWhetherIntersectionLiesAhead) {
    const TVector3 origin(0, 0, 0), up(0, 0, 1);
    TVector3 out(7, 7, 7);
    EXPECT_FALSE(IntersectHalfLinePlane(TVector3(0, 0, 1), TVector3(0, 0, 2), origin, up, out));
    EXPECT_VEC_NEAR(out, TVector3(0, 0, 0), 0); // t = -1: behind, still written

    // The second argument is a point on the line, not a direction. The step is (0, 1, -2), so z
    // reaches 0 at t = 2, giving (1, 4, 0). That lies beyond the second point, and the half-line
    // still counts it.
    EXPECT_TRUE(IntersectHalfLinePlane(TVector3(1, 2, 4), TVector3(1, 3, 2), origin, up, out));
    EXPECT_VEC_NEAR(out, TVector3(1, 4, 0), kTol);

    out = TVector3(7, 7, 7);
    // The step (1, 0, 0) is at right angles to the plane normal, so there is no t to compute.
    EXPECT_FALSE(IntersectHalfLinePlane(TVector3(0, 0, 1), TVector3(1, 0, 1), origin, up, out));
    EXPECT_EQ(out, TVector3(7, 7, 7)); // parallel: untouched

    EXPECT_TRUE(IntersectHalfLinePlane(TVector3(0, 0, 0), TVector3(0, 0, 1), origin, up, out));
    EXPECT_EQ(out, TVector3(0, 0, 0)); // start on the plane: t = 0
}

TEST(ColorRGBA, InterpolateIsUnclampedPerChannel) {
    TQXColorRGBA c;
    // Each channel is a + (b - a) · t: blue goes from 1 to 0 and gives 0.75 at t = 0.25, and alpha
    // is treated the same way.
    c.Interpolate(TQXColorRGBA(0, 0.5f, 1, 1), TQXColorRGBA(1, 0.5f, 0, 0), 0.25f);
    EXPECT_FLOAT_EQ(c.R, 0.25f);
    EXPECT_FLOAT_EQ(c.G, 0.5f);
    EXPECT_FLOAT_EQ(c.B, 0.75f);
    EXPECT_FLOAT_EQ(c.A, 0.75f);
    // Factors outside 0 to 1 extrapolate: t = 2 gives 2 and t = -1 gives -1, so callers must clamp
    // if they need colours in range.
    c.Interpolate(TQXColorRGBA(0, 0, 0, 0), TQXColorRGBA(1, 1, 1, 1), 2);
    EXPECT_FLOAT_EQ(c.R, 2);
    EXPECT_FLOAT_EQ(c.A, 2);
    c.Interpolate(TQXColorRGBA(0, 0, 0, 0), TQXColorRGBA(1, 1, 1, 1), -1);
    EXPECT_FLOAT_EQ(c.G, -1);
}

// Both constants have alpha 0, so using them where an opaque colour is wanted would give a fully
// transparent one.
TEST(ColorRGBA, NamedColoursHaveNoAlpha) {
    const TQXColorRGBA& black = TQXColorRGBA::kBlackNoAlpha;
    const TQXColorRGBA& white = TQXColorRGBA::kWhiteNoAlpha;
    EXPECT_EQ(black.R + black.G + black.B + black.A, 0);
    EXPECT_EQ(white.R, 1);
    EXPECT_EQ(white.G, 1);
    EXPECT_EQ(white.B, 1);
    EXPECT_EQ(white.A, 0);
}
