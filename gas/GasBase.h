// The common base of the four gas primitives: a density field in a cube,
// ray-marched with absorption, coloured from a gradient or a scene shader and
// self-shadowed through a light grid. The shapes supply GetLocalDensity.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "common/BasicVolumeModifier.h"
#include "common/GasPresetFlags.h"
#include "frame/QXArray.h"
#include "frame/QXCountedPtr.h"
#include "frame/QXCriticalSection.h"
#include "frame/TBasicPrimitive.h"
#include "gas/FacetGenerator.h"
#include "gas/GasBasePMap.h"
#include "gas/RampFades.h"
#include "gas/Swirl.h"
#include "host/Scene.h"
#include "host/Shading.h"
#include "noise/TNoiseBase.h"

// One light used for self-shadowing, reduced to a direction and a colour.
struct LightInfo {
    bool fEnabled = false;
    TVector3 fPosition;  // not read by any computation
    TVector3 fDirection; // unit direction in which the light travels
    TQXColorRGBA fColor;
};

// One row (fixed z and y) of the light grid: N intensities along x.
struct Line {
    TQXArray<float> fValues;
};

// One plane (fixed z) of the light grid: N rows along y.
struct Plane {
    TQXClassArray<Line> fLines;
};

// The cube derived from fSize, recomputed only when the size changes.
struct PrimitiveSize {
    float fSize = 0.0f; // the half edge the rest was computed for
    TBBox3D fBox;
    float fInvExtent = 0.0f; // 1 / (2 × fSize)

    void Init(float size);
};

// Scratch state of one ray, on the marching thread's stack: the shader input record
// that the density evaluation fills and the colour lookup of the same sample reads,
// the ramp-off value of the last density sample, and, for mesh-shaped gas, the
// crossings of the ray being marched (none: the shared record of fFacets, which
// the light grid reads).
struct GasRayState {
    ShadingIn fShadingIn;
    float fLastRamp = 0.0f;
    const MeshCrossings* fCrossings = nullptr;
};

// Entries of the gain and bias tables, which make the shaping of every density
// sample two array reads instead of two powers; the last entry's index as the
// factor that turns a value in [0, 1] into an index.
inline constexpr int32_t kGainBiasTableSize = 10000;
inline constexpr float kGainBiasLastIndex = static_cast<float>(kGainBiasTableSize - 1);
// The step between the tables' sample positions: the single-precision constant
// 0.00010001, about 1/9999, so that the positions run from 0 to just below 1.
inline constexpr float kGainBiasTableStep = 0.00010001000191550702f;
// The light grid's resolution: fQuality × 50 points along each axis, at most 64.
inline constexpr double kShadowGridPerQuality = 50.0;
inline constexpr int32_t kMaxShadowGridSize = 64;

// Samples whose densities the march computes together (the noise's widest lanes).
inline constexpr int kDensityBatch = 8;

// A density sample between its shaping and its gas value: the shape has applied
// the modifiers and the ramp-off and knows where in noise space it wants the gas
// value, or already has the answer. Splitting a sample there lets the gas values
// of consecutive samples be computed together.
struct DensitySample {
    TVector3 fNoisePoint = TVector3(0.0f, 0.0f, 0.0f); // where the gas value is wanted
    bool fNeedsGas = false;                            // otherwise the density is fDensity
    float fDensity = 0.0f;
    float fWeight = 0.0f; // what the shape multiplies the gas value by (its ramp-off, mostly)
    float fExtra = 0.0f;  // one more value of the shape's own
    // A value the shape took for the whole batch before BeginDensity (PrepareSamples).
    bool fPrepared = false;
    float fPreparedValue = 0.0f;
    // The density ramp-off at the modified point, when the batch took it (RampOffs).
    bool fRampTaken = false;
    float fRamp = 0.0f;
};

// What the lights and the master shaders of the scene answered when the light grid
// and the shader references were last brought up to date: the bit patterns of the
// lights' directions and colours and the shader pointers, compared word by word.
struct SceneStamp {
    static constexpr uint32_t kCapacity = 64;
    uint32_t fCount = 0;
    bool fOverflow = false; // too many lights to record: compared under the lock instead
    uint32_t fWords[kCapacity];

    void Add(uint32_t word) {
        if (fCount < kCapacity)
            fWords[fCount++] = word;
        else
            fOverflow = true;
    }
    void AddFloat(float value);
    void AddPointer(const void* pointer);
};

class GasBase : public TBasicPrimitive, public IVolumePrimitive, public I3DExNewVolumePrimitive {
public:
    GasBase();
    ~GasBase() override;

    // IQXUnknown, shared by every face.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return TBasicUnknown::AddRef(); }
    uint32_t Release() override { return TBasicUnknown::Release(); }

    // IExDataExchanger
    void* GetExtensionDataBuffer() override { return &fData; }
    QXCOMErr ExtensionDataChanged() override;
    QXCOMErr SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) override;

    // I3DExGeometricPrimitive
    bool AutoSwitchToModeler() const override { return true; }
    bool IsBBoxPickable() const override { return true; }
    void ChangedData() override {}

    // Operations GasBase adds, in slot order.
    QXCOMErr GetBoundingBox(TBBox3D& box) override;
    virtual QXCOMErr SetDeformedBoundingBox(const TVector3& min, const TVector3& max);
    QXCOMErr GetVolumeDensity(const TVector3& point, TQXColorRGBA& color,
                              TQXColorRGBA& opacity) override;
    QXCOMErr GetVolumeAttenuation(const TVector3& from, const TVector3& to, TQXColorRGBA& color,
                                  TColorRGBLinearEffect* effect, uint8_t flag1,
                                  uint8_t flag2) override;
    QXCOMErr BeginRender() override { return QX_S_OK; }
    QXCOMErr EndRender() override { return QX_S_OK; }
    QXCOMErr TraceRay(const Ray3D& ray, const Ray3D& localRay, const double& tIn,
                      const double& tOut, TQXColorRGBA& color, TColorRGBLinearEffect* effect,
                      I3DExRaytracer* raytracer, I3DShInstance* instance, uint32_t value,
                      uint8_t flag1, uint8_t flag2, uint8_t flag3) override;
    bool UsesShaders() override { return false; }
    // The primitive's own preparation, run at the end of PreProcess.
    virtual void CustomPreProcess() {}
    // Density of the shape at a point of the unit cube (−1 … 1 on each axis); the
    // evaluation leaves its shader record and ramp value in the ray's state.
    virtual float GetLocalDensity(const TVector3& p, GasRayState& ray) = 0;

    // Presets: replace a ramp-off flag word and reset the pairs the code names.
    void SetDensityPreset(int32_t code);
    void SetColorPreset(int32_t code);

    // Density evaluation.
    float GetGasValue(const TVector3& n, GasRayState& ray);
    // The gas values of a batch of samples at once (the lanes without fNeedsGas
    // answer nothing useful); only without scene shaders, which read the shader
    // record of each sample.
    // The first count samples are taken (four lanes up to four, else eight).
    void GetGasValues(const DensitySample (&samples)[kDensityBatch], int32_t count,
                      float (&out)[kDensityBatch]);
    // Where in noise space the gas value of the modified point q is taken:
    // fNoiseTransform's rotation and scale times q, less the noise offset.
    TVector3 NoisePoint(const TVector3& q) const {
        return fNoiseTransform.fRotationAndScale * q - GetNoiseOffset();
    }
    // NoisePoint at the eight points of a batch, bit for bit.
    void NoisePoints(const TVector3 (&q)[kDensityBatch], TVector3 (&n)[kDensityBatch]) const;
    // The same at noise points. All eight are taken, any values past count will do;
    // their results are left out.
    void GetGasValues(const TVector3 (&n)[kDensityBatch], int32_t count,
                      float (&out)[kDensityBatch]);
    // The gas value's shaping curves (gain, then bias) applied to a raw value.
    float ShapeGasValue(float v) const;
    void ApplyModifiers(TVector3& p);
    // ApplyModifiers on the first count points of a batch, in place; a modifier
    // that can deform several points at once does so.
    void ApplyModifiers(TVector3 (&p)[kDensityBatch], int32_t count);
    float InterpolateIntensity(const TVector3& p);
    float RampOff(const TVector3& p, int32_t flags, const RampOffFactors& factors,
                  GasRayState& ray);
    // The ramp-off's start at a point: 1 for a cube-shaped gas, the mesh's density
    // (along the ray's crossings) for a mesh-shaped one.
    float ShapeRamp(const TVector3& p, const GasRayState& ray) const;
    // RampOff at the first count points of a batch at once (0 past count), each
    // value the one RampOff gives there, given the face fades' constants made from
    // the same flags and pairs (FadeConstantsOf); the ray state's last ramp value is
    // left as it was.
    void RampOffs(const TVector3 (&p)[kDensityBatch], int32_t count, int32_t flags,
                  const RampOffFactors& factors, const FadeConstants* fades, int32_t fadeCount,
                  const GasRayState& ray, float (&ramp)[kDensityBatch]);
    // The density ramp-off of the modified points of a batch, left in the samples
    // for shapes that take it there (DensityRampOff).
    void PrepareDensityRampOffs(const TVector3 (&q)[kDensityBatch], int32_t count,
                                DensitySample (&samples)[kDensityBatch], const GasRayState& ray);
    // The density ramp-off of the modified points of a batch (0 past count).
    void DensityRampOffs(const TVector3 (&q)[kDensityBatch], int32_t count, const GasRayState& ray,
                         float (&ramp)[kDensityBatch]) {
        RampOffs(q, count, fData.fDensityRampFlags, fData.fDensityRampFactors, fDensityFades,
                 fDensityFadeCount, ray, ramp);
    }
    // The density ramp-off at the modified point q of a sample: the batch's value
    // when it took one, else RampOff's; either way the ray's last ramp value.
    float DensityRampOff(const TVector3& q, const DensitySample& sample, GasRayState& ray) {
        if (!sample.fRampTaken)
            return RampOff(q, fData.fDensityRampFlags, fData.fDensityRampFactors, ray);
        ray.fLastRamp = sample.fRamp;
        return sample.fRamp;
    }
    // Values a shape takes at all modified points of a batch at once before their
    // densities, left in the samples for BeginDensity; none here (Clouds has some).
    void PrepareSamples(const TVector3 (&)[kDensityBatch], int32_t,
                        DensitySample (&)[kDensityBatch], const GasRayState&) {}
    // A fresh ray state: the primitive's shader record template and no ramp value yet.
    GasRayState NewRayState() const { return GasRayState{fShadingIn, 0.0f, nullptr}; }

    // Preparation.
    void PreProcess();
    void Prepare3DTransform();
    void InitModifiers();

    // Lighting.
    float GetLightIntensity(const TVector3& p, const LightInfo& light);
    void InitSelfShadowTable();
    // A user abort while the grid is built: throws QX_E_USERABORT, leaving the
    // primitive to be prepared again.
    [[noreturn]] void Abandon();
    void CheckShadowTable();
    void GetMasterShader();

    // Rendering entry, in three steps: bring the derived state up to date (without
    // the lock when nothing changed), then march one segment (cube-space scaling
    // included) with per-ray state on the stack. A mesh-shaped gas passes the
    // ray's own crossing record to fill (null otherwise).
    void BringUpToDate();
    void MarchSegment(const TVector3& from, const TVector3& to, TQXColorRGBA& color,
                      MeshCrossings* crossings);
    // What a march gathers along a segment, before the colour from behind: the
    // colour and alpha of the gas, its opacity, and false when it turned opaque on
    // the way (nothing from behind then shows).
    struct Gathered {
        TQXColorRGBA fAcc;
        float fOpacity = 0.0f;
        bool fFinished = true;
    };
    // The march of MarchSegment (batched: without scene shaders, densities taken
    // kDensityBatch at a time).
    Gathered Gather(const TVector3& from, const TVector3& to, MeshCrossings* crossings,
                    bool batched);
    // Whether no edit flag is set, no modifier waits for its recomputation and the
    // state was last prepared for this stamp (false while a preparation runs).
    bool IsPreparedFor(const SceneStamp& stamp) const;
    // Under the lock: the lazy preparation and the scene checks, then a new stamp.
    void PrepareLocked();
    // The size and the scene's answers that the light grid and the shader
    // references depend on.
    void TakeSceneStamp(SceneStamp& stamp) const;

    // The march.
    // The m samples X, X + S, …, each step S but the last (half a step), their
    // densities taken kDensityBatch at a time where the shape and the scene allow
    // (a scene shader reads the record its own sample's evaluation filled: one at a
    // time then). visit(i, x, rho), with the sample's ramp value in the ray state,
    // answers false to stop: the answer is then false, and at most one batch of
    // densities was taken in vain. X is left past the last sample.
    template <class Visit>
    bool MarchSamples(TVector3& X, const TVector3& S, int32_t m, GasRayState& ray, Visit visit);
    // The samples of one segment in order: the jittered first one at leadPoint (when
    // lead), m steps S from X, and the rest of a step (when tail) half a length
    // halfTail past the last step; false when the gas turned opaque on the way.
    // One by one as the shaders need it, or with the densities of all of them
    // taken kDensityBatch at a time; the answers are the same.
    bool MarchOneByOne(bool lead, const TVector3& leadPoint, float leadLength, TVector3& X,
                       const TVector3& S, int32_t m, const TVector3& U, bool tail, float halfTail,
                       float h, float& opacity, float& depth, TQXColorRGBA& acc, GasRayState& ray);
    bool MarchAllBatched(bool lead, const TVector3& leadPoint, float leadLength, TVector3& X,
                         const TVector3& S, int32_t m, const TVector3& U, bool tail, float halfTail,
                         float h, float& opacity, float& depth, TQXColorRGBA& acc,
                         GasRayState& ray);
    void IncrementColorAndOpacity(const TVector3& x, float length, float& opacity, float& depth,
                                  TQXColorRGBA& color, GasRayState& ray);
    // The same for a sample whose density rho is known.
    void AddSample(const TVector3& x, float rho, float length, float& opacity, float& depth,
                   TQXColorRGBA& color, GasRayState& ray);
    void GetGasColor(TQXColorRGBA& out, float density, const TVector3& x, GasRayState& ray);

    // A colour-scheme popup of a primitive's panel (message 5 from the part with id
    // popupID): copies the chosen gradient preset ("Opt0".."Opt5" → presets[0..5]) into
    // fColorGradient and sets the popup back to "NoPt".
    void HandleSchemePopup(int32_t message, IMFResponder* source, int32_t popupID,
                           const int32_t (&presets)[6]);

    // Cube-space step length for the current quality.
    float GetStepLength() const;

    // Parameters of the noise sample that Clouds and the modifiers also need.
    TVector3 GetNoiseOffset() const {
        return TVector3(fData.fNoiseOffsetX, fData.fNoiseOffsetY, fData.fNoiseOffsetZ);
    }

    // Set by the editing side, cleared by the preparation; atomic because render
    // threads test them without the lock.
    std::atomic<bool> fNeedsPreProcess{true};
    std::atomic<bool> fNeedsNoiseInit{true};
    std::atomic<bool> fNeedsModifierInit{true};
    TTransform3D fNoiseTransform;
    TTransform3D fInverseNoiseTransform;
    TQXClassArray<Swirl> fSwirls;
    TQXArray<float> fGainTable;
    TQXArray<float> fBiasTable;
    // The two tables read one after the other: entry i is the bias table's entry
    // at the clamped gain of entry i. The index into the gain table decides the
    // shaped value alone, so one read of this table gives what the two give, from
    // a third of the memory the two occupy in the data cache.
    TQXArray<float> fShapingTable;
    // The density ramp-off's face fades as the lanes take them, from fData.
    FadeConstants fDensityFades[6] = {};
    int32_t fDensityFadeCount = 0;
    float fAbsorption = 1.0f;
    float fDensityFactor = 1.0f;
    TNoiseBase fNoise;
    TQXCountedPtr<I3DShMasterShader> fColorMasterShader;
    TQXCountedPtr<I3DShShader> fColorShader;
    TQXCountedPtr<I3DShMasterShader> fDensityMasterShader;
    TQXCountedPtr<I3DShShader> fDensityShader;
    ShadingIn fShadingIn; // template of every ray's shader record (GasRayState)
    bool fShadingOn = false;
    float fShadowGridSize = 32.0f;
    TQXClassArray<Plane> fShadowGrid;
    TQXClassArray<LightInfo> fLights;
    float fColorByDensityWeight = 0.0f;
    float fColorByRampWeight = 0.0f;
    float fColorByProductWeight = 0.0f;
    FacetGenerator fFacets;
    // Guards the lazy preparation and the scene checks; rays run without it.
    TQXCriticalSection* fLock = nullptr;
    // Sequence of the prepared state: odd while a preparation rewrites it, so that a
    // ray that read the stamp during a rewrite takes the lock. The stamp itself is
    // atomic words, so that rays read it while a preparation publishes a new one.
    std::atomic<uint32_t> fPreparedSequence{0};
    std::atomic<uint32_t> fStampCount{0xFFFFFFFFu}; // no stamp yet: never matches
    std::atomic<uint32_t> fStampWords[SceneStamp::kCapacity] = {};
    TQXCountedPtrArray<BasicVolumeModifier> fModifiers;
    PrimitiveSize fPrimitiveSize;
    // Whether the gain and bias tables hold all their entries; density reads them
    // only then (the tables are sized when the host has the memory for them).
    bool fTablesComplete = false;
    // Whether the light grid holds all its cells; self-shadowing reads it only then.
    bool fGridComplete = false;
    // Densities and ramp-off values of a batch of samples, set by shapes that
    // compute their density in two steps around the gas value (TwoStepDensities);
    // null: the march takes one sample at a time.
    using DensityBatch = void (*)(GasBase& gas, const TVector3 (&p)[kDensityBatch], int32_t count,
                                  float (&rho)[kDensityBatch], float (&ramp)[kDensityBatch],
                                  GasRayState& ray);
    DensityBatch fDensityBatch = nullptr;
    // This primitive's number among all made in the process, never reused: what a
    // thread's record of its last marched segment names (MarchSegment).
    const uint64_t fSerial = NewSerial();
    static uint64_t NewSerial();
    GasBasePMap fData; // the persisted block; the shapes' own fields follow it directly
};

// The density of a shape that has it in two steps, Shape::BeginDensity (given the
// point p and its image q through the modifiers: ramp-off, the noise-space point)
// and Shape::EndDensity (from the gas value).
template <class Shape> float TwoStepDensity(Shape& shape, const TVector3& p, GasRayState& ray) {
    TVector3 q = p;
    shape.ApplyModifiers(q);
    DensitySample sample;
    shape.BeginDensity(p, q, sample, ray);
    if (!sample.fNeedsGas) return sample.fDensity;
    return shape.EndDensity(sample, shape.GetGasValue(sample.fNoisePoint, ray));
}

// The same at the first count points of a batch, the gas values computed
// together: each density and ramp value is the one TwoStepDensity gives there.
template <class Shape>
void TwoStepDensities(GasBase& gas, const TVector3 (&p)[kDensityBatch], int32_t count,
                      float (&rho)[kDensityBatch], float (&ramp)[kDensityBatch], GasRayState& ray) {
    Shape& shape = static_cast<Shape&>(gas);
    TVector3 q[kDensityBatch];
    for (int i = 0; i < count; ++i)
        q[i] = p[i];
    shape.ApplyModifiers(q, count);
    DensitySample samples[kDensityBatch];
    shape.PrepareSamples(q, count, samples, ray);
    bool any = false;
    for (int i = 0; i < count; ++i) {
        shape.BeginDensity(p[i], q[i], samples[i], ray);
        ramp[i] = ray.fLastRamp;
        any = any || samples[i].fNeedsGas;
    }
    float values[kDensityBatch] = {};
    if (any) shape.GetGasValues(samples, count, values);
    for (int i = 0; i < count; ++i)
        rho[i] =
            samples[i].fNeedsGas ? shape.EndDensity(samples[i], values[i]) : samples[i].fDensity;
}

// The scene's lights of kind 1, each reduced to its direction and colour at the origin.
void FillInLightInfoArray(TQXClassArray<LightInfo>& lights);

template <class Visit>
bool GasBase::MarchSamples(TVector3& X, const TVector3& S, int32_t m, GasRayState& ray,
                           Visit visit) {
    const bool batched = fDensityBatch && !fDensityShader && !fColorShader;
    for (int32_t i = 0; i < m;) {
        const int32_t count = batched ? std::min<int32_t>(kDensityBatch, m - i) : 1;
        TVector3 P[kDensityBatch];
        float rho[kDensityBatch], ramp[kDensityBatch];
        for (int32_t j = 0; j < count; ++j) {
            P[j] = X;
            X = i + j + 1 < m ? X + S : X + S * 0.5f;
        }
        if (count > 1) {
            fDensityBatch(*this, P, count, rho, ramp, ray);
        } else {
            rho[0] = GetLocalDensity(P[0], ray);
            ramp[0] = ray.fLastRamp;
        }
        for (int32_t j = 0; j < count; ++j, ++i) {
            ray.fLastRamp = ramp[j];
            if (!visit(i, P[j], rho[j])) return false;
        }
    }
    return true;
}
