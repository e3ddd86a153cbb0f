/*
 * Out-of-line arithmetic for the vector, matrix, transform and box types, plus a half-line and
 * plane intersection. Inverting a transform builds on the matrix inverse, which scales the adjoint
 * by the reciprocal determinant. Degenerate input is reported through a return value or flag, or
 * replaced by a fallback result; nothing here throws.
 */
#include "frame/QXGeometry.h"

#include <cmath>

const TMatrix33 kIdentity(1, 0, 0, 0, 1, 0, 0, 0, 1);

// ---------------------------------------------------------------------------
// TVector3

bool TVector3::Normalize(float threshold) {
    const float magnitude = static_cast<float>(GetMagnitude());
    // Written as a negated comparison so that a NaN magnitude also fails; the vector then stays
    // unchanged.
    if (!(magnitude > threshold)) return false;
    const float inverse = 1.0f / magnitude;
    x *= inverse;
    y *= inverse;
    z *= inverse;
    return true;
}

float TVector3::Normalize(TVector3& out) const {
    out = *this;
    const float magnitude = static_cast<float>(GetMagnitude());
    if (magnitude != 0.0f) {
        const float inverse = 1.0f / magnitude;
        out.x *= inverse;
        out.y *= inverse;
        out.z *= inverse;
    }
    return magnitude;
}

// ---------------------------------------------------------------------------
// TMatrix33

TMatrix33 TMatrix33::operator*(const TMatrix33& b) const {
    TMatrix33 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    return c;
}

TMatrix33& TMatrix33::operator*=(float s) {
    for (auto& row : m)
        for (float& e : row)
            e *= s;
    return *this;
}

void TMatrix33::SetColumn(int column, const TVector3& v) {
    m[0][column] = v.x;
    m[1][column] = v.y;
    m[2][column] = v.z;
}

TMatrix33 TMatrix33::GetAdjoint() const {
    const float m0 = m[0][0], m1 = m[0][1], m2 = m[0][2];
    const float m3 = m[1][0], m4 = m[1][1], m5 = m[1][2];
    const float m6 = m[2][0], m7 = m[2][1], m8 = m[2][2];
    // These are the cofactors already transposed, so matrix times adjoint equals the determinant
    // times identity: diagonal 2, 3, 4 gives diagonal 12, 8, 6 with determinant 24.
    return TMatrix33(m4 * m8 - m5 * m7, -(m1 * m8 - m7 * m2), m1 * m5 - m4 * m2,
                     -(m3 * m8 - m6 * m5), m0 * m8 - m2 * m6, -(m0 * m5 - m3 * m2),
                     m3 * m7 - m6 * m4, -(m0 * m7 - m6 * m1), m0 * m4 - m1 * m3);
}

// Only an exactly zero determinant counts as singular (a NaN one does not).
TMatrix33 TMatrix33::Inverse(bool* invertible) const {
    const float m0 = m[0][0], m1 = m[0][1], m2 = m[0][2];
    const float m3 = m[1][0], m4 = m[1][1], m5 = m[1][2];
    const float m6 = m[2][0], m7 = m[2][1], m8 = m[2][2];
    const float det =
        (m4 * m8 - m7 * m5) * m0 - (m8 * m3 - m5 * m6) * m1 + (m7 * m3 - m4 * m6) * m2;
    if (invertible) *invertible = det != 0.0f;
    if (det == 0.0f) return kIdentity;
    TMatrix33 result = GetAdjoint();
    result *= 1.0f / det;
    return result;
}

// ---------------------------------------------------------------------------
// TTransform3D

void TTransform3D::GetInverse(TTransform3D& out) const {
    const TVector3 translation = fTranslation; // out may be this transform
    out.fRotationAndScale = fRotationAndScale.Inverse();
    // Solving q = M p + t for p gives M⁻¹ q - M⁻¹ t. Scale 2 with translation (4, 0, 0) inverts to
    // scale 0.5 and translation (-2, 0, 0). A singular matrix leaves identity and the negated
    // translation.
    out.fTranslation = -(out.fRotationAndScale * translation);
}

// ---------------------------------------------------------------------------
// TBBox3D

void TBBox3D::GetCenter(TVector3& out) const {
    out = TVector3((fMin.x + fMax.x) * 0.5f, (fMin.y + fMax.y) * 0.5f, (fMin.z + fMax.z) * 0.5f);
}

void TBBox3D::GetDelta(TVector3& out) const {
    out = fMax - fMin;
}

float TBBox3D::GetMax() const {
    // A default box, still holding its inverted limits, yields a negative extent.
    const TVector3 d = fMax - fMin;
    // Ties fall through safely to the next line: extents (2, 2, 1) return y, which is 2.
    if (d.x > d.y && d.x > d.z) return d.x;
    return d.y > d.z ? d.y : d.z;
}

// ---------------------------------------------------------------------------

// The direction is single precision; the denominator and the line parameter are
// worked out in double precision.
bool IntersectHalfLinePlane(const TVector3& a, const TVector3& b, const TVector3& p,
                            const TVector3& n, TVector3& out) {
    const TVector3 d = b - a;
    const double denominator = double(d.x) * n.x + double(d.y) * n.y + double(d.z) * n.z;
    if (denominator == 0.0) return false;
    // t is 0 at a and 1 at b. From z = 0 through z = 2 to the plane z = 6, it is 6 / 2 = 3.
    const double t =
        ((double(p.x) - a.x) * n.x + (double(p.y) - a.y) * n.y + (double(p.z) - a.z) * n.z) /
        denominator;
    const float tf = static_cast<float>(t);
    out = TVector3(a.x + d.x * tf, a.y + d.y * tf, a.z + d.z * tf);
    // By now out is written even for a negative t, so false alone doesn't mean out kept its old
    // value.
    return t >= 0.0;
}
