// The common base of the volume modifiers: components that map each density
// sample point of a gas primitive to the point where density is looked up.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/GasDensity.h"
#include "frame/QXGeometry.h"
#include "frame/TBasicDataComponent.h"

// Four-character codes of the main-axis parameter.
inline constexpr int32_t kModifierAxisX = QXFourCC("XAXI");
inline constexpr int32_t kModifierAxisY = QXFourCC("YAXI");
inline constexpr int32_t kModifierAxisZ = QXFourCC("ZAXI");

// Coordinate indices (0 = X, 1 = Y, 2 = Z) of a deformer's main axis and of the
// two side axes across it; starts on Z.
struct TAxisTriple {
    uint32_t fMainAxis = 2;
    uint32_t fSideAxis1 = 0;
    uint32_t fSideAxis2 = 1;

    // From a main-axis code: "XAXI" (0, 1, 2), "YAXI" (1, 2, 0), "ZAXI" (2, 0, 1).
    // Any other code keeps the triple.
    void Set(int32_t code);
};

// A deformer's range along its main axis, from the block's fFrom and fTo
// (fractions of the volume, 0 = low face, 1 = high face).
struct TModifierRange {
    float fLow = 0.0f;
    float fHigh = 1.0f;

    // For deformers that first normalise the main-axis coordinate to 0 … 1.
    void SetFractions(float from, float to) {
        fLow = from;
        fHigh = to;
    }
    // For deformers that compare with the cube-space coordinate (−1 … 1) itself.
    void SetCubeSpace(float from, float to) {
        fLow = 2.0f * from - 1.0f;
        fHigh = 2.0f * to - 1.0f;
    }
    // 1/(high − low); infinite for a zero-length range.
    float InverseLength() const { return 1.0f / (fHigh - fLow); }
};

// A gas primitive finds the modifier behind a host component by asking it for
// CLSID_VolumeModifier, which answers with this object itself. Derived values
// are recomputed lazily: ExtensionDataChanged only sets fNeedsPreProcess, and the
// next DeformPoint recomputes.
//
// DeformPoint writes the derived values only while fNeedsPreProcess is set; the
// gas primitive lets that first call happen under its own lock, after which render
// threads call DeformPoint at the same time, only reading.
class BasicVolumeModifier : public TBasicDataComponent {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;

    // The host has written the parameter block: recompute before the next use.
    QXCOMErr ExtensionDataChanged() override;
    // Maps in (unit-cube coordinates, −1 … 1) to the lookup point out. in is only read.
    virtual void DeformPoint(const TVector3& in, TVector3& out) = 0;
    void* GetExtensionDataBuffer() override = 0;
    int32_t GetParamsBufferSize() const override = 0;
    // Only the noise modifier answers messages; declared here so that its slot
    // follows the block accessors for every modifier.
    QXCOMErr SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) override {
        return TBasicDataComponent::SimpleHandleEvent(message, source, data);
    }
    // After the last operation of the class table, which has no destructor slot.
    virtual ~BasicVolumeModifier() = default;

    bool NeedsPreProcess() const { return fNeedsPreProcess; }

    // DeformPoint on the first count (at most eight) of a batch of points in
    // place, point after point, or all at once where the modifier offers that.
    void DeformPoints(TVector3 (&points)[8], int32_t count) {
        if (fDeformBatch) {
            fDeformBatch(*this, points, count);
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            TVector3 q = points[i];
            DeformPoint(points[i], q);
            points[i] = q;
        }
    }

    // Divisors not above this are degenerate.
    static constexpr float kNegligible = ::kNegligible; // 2^-14
    // Where a degenerate division sends a coordinate: far outside the volume.
    static constexpr float kOutside = 16384.0f;

protected:
    BasicVolumeModifier() = default;

    // coordinate / s when s > 2^-14; otherwise (also for NaN) the coordinate is
    // sent outside the volume.
    static void SafeDivide(float& coordinate, float s) {
        coordinate = s > kNegligible ? coordinate / s : kOutside;
    }

    // 0 below lo, 1 from hi on, x²·(3 − 2x) in between with x = (v − lo)/(hi − lo).
    static float SmoothStep(float v, float lo, float hi) {
        if (lo > v) return 0.0f;
        if (v >= hi) return 1.0f;
        const float x = (v - lo) / (hi - lo);
        return x * x * (3.0f - 2.0f * x);
    }

    // Position of a main-axis coordinate (cube space) within the range that
    // starts at the volume fraction low, 0 … 1: u = invRange·((c + 1)/2 − low) in
    // double, clamped (NaN gives 0). A zero-length range gives a step.
    static float RangeFraction(float coordinate, float low, float invRange);

    // Atomic: render threads test it without a lock.
    std::atomic<bool> fNeedsPreProcess{true};
    // A whole batch at once, each point deformed as DeformPoint deforms it; set by
    // a modifier that has a faster way for a batch (a plain pointer rather than a
    // virtual, so that the operations keep their slots); null: point after point.
    using DeformBatch = void (*)(BasicVolumeModifier& modifier, TVector3 (&points)[8],
                                 int32_t count);
    DeformBatch fDeformBatch = nullptr;
};
