// Small geometric value types: vectors, 3x3 matrices, affine transforms and
// axis-aligned boxes. Single precision unless an operation says otherwise.
#pragma once

#include <cmath>
#include <cstdint>

struct TVector2 {
    float x = 0.0f;
    float y = 0.0f;

    TVector2() = default;
    constexpr TVector2(float ax, float ay) : x(ax), y(ay) {}
};

struct TVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    TVector3() = default;
    constexpr TVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    TVector3 operator+(const TVector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    TVector3 operator-(const TVector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    TVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    TVector3& operator+=(const TVector3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    TVector3& operator-=(const TVector3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    TVector3 operator-() const { return {-x, -y, -z}; }
    bool operator==(const TVector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const TVector3& v) const { return !(*this == v); }

    // Square root of x² + y² + z², squares and sums in double precision (inline:
    // the march takes it per sample).
    double GetMagnitude() const {
        const double dx = x, dy = y, dz = z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // Scales to unit length when the (single-precision) magnitude exceeds the threshold.
    bool Normalize(float threshold);
    // Writes the normalised vector to out (unchanged copy for a zero vector); returns the
    // magnitude.
    float Normalize(TVector3& out) const;
};

// Dot product in single precision, summed x, y, z.
inline float operator*(const TVector3& a, const TVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Row-major 3x3 matrix acting on column vectors from the left.
struct TMatrix33 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    TMatrix33() = default;
    constexpr TMatrix33(float a00, float a01, float a02, float a10, float a11, float a12, float a20,
                        float a21, float a22)
        : m{{a00, a01, a02}, {a10, a11, a12}, {a20, a21, a22}} {}

    TMatrix33 operator*(const TMatrix33& b) const;
    TMatrix33& operator*=(float s);
    // Inline: taken for every density sample.
    TVector3 operator*(const TVector3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    void SetColumn(int column, const TVector3& v);
    TMatrix33 GetAdjoint() const;
    // Inverse by the adjugate; an exactly singular matrix gives the identity.
    TMatrix33 Inverse(bool* invertible = nullptr) const;
};

extern const TMatrix33 kIdentity;

// Maps p to matrix × p + translation.
struct TTransform3D {
    TMatrix33 fRotationAndScale;
    TVector3 fTranslation;

    TVector3 TransformPoint(const TVector3& p) const {
        const auto& m = fRotationAndScale.m;
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + fTranslation.x,
                m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + fTranslation.y,
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + fTranslation.z};
    }
    TVector3 TransformVector(const TVector3& v) const { return fRotationAndScale * v; }
    void GetInverse(TTransform3D& out) const;
};

struct TBBox3D {
    TVector3 fMin{1e20f, 1e20f, 1e20f};
    TVector3 fMax{-1e20f, -1e20f, -1e20f};

    void GetCenter(TVector3& out) const;
    void GetDelta(TVector3& out) const;
    float GetMax() const;
};

// Intersection of the half-line from a through b with the plane through p with normal n.
// Returns whether the intersection lies on the half-line (t >= 0); out is untouched when
// the line is parallel to the plane.
bool IntersectHalfLinePlane(const TVector3& a, const TVector3& b, const TVector3& p,
                            const TVector3& n, TVector3& out);
