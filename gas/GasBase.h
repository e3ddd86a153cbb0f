// The common base of the four gas primitives: a density field in a cube,
// ray-marched with absorption, coloured from a gradient or a scene shader and
// self-shadowed through a light grid. The shapes supply GetLocalDensity.
#pragma once

#include <cstdint>

#include "frame/QXArray.h"
#include "frame/QXCountedPtr.h"
#include "frame/QXCriticalSection.h"
#include "frame/TBasicPrimitive.h"
#include "gas/FacetGenerator.h"
#include "gas/GasBasePMap.h"
#include "gas/Swirl.h"
#include "host/Scene.h"
#include "host/Shading.h"
#include "modifiers/BasicVolumeModifier.h"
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
    // Density of the shape at a point of the unit cube (−1 … 1 on each axis).
    virtual float GetLocalDensity(const TVector3& p) = 0;

    // Presets: replace a ramp-off flag word and reset the pairs the code names.
    void SetDensityPreset(int32_t code);
    void SetColorPreset(int32_t code);

    // Density evaluation.
    float GetGasValue(const TVector3& n);
    void ApplyModifiers(TVector3& p);
    float InterpolateIntensity(const TVector3& p);
    float RampOff(const TVector3& p, int32_t flags, const RampOffFactors& factors);

    // Preparation.
    void PreProcess();
    void Prepare3DTransform();
    void InitModifiers();

    // Lighting.
    float GetLightIntensity(const TVector3& p, const LightInfo& light);
    void InitSelfShadowTable();
    void CheckShadowTable();
    void GetMasterShader();

    // The march.
    void IncrementColorAndOpacity(const TVector3& x, float length, float& opacity, float& depth,
                                  TQXColorRGBA& color);
    void GetGasColor(TQXColorRGBA& out, float density, const TVector3& x);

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

    bool fNeedsPreProcess = true;
    bool fNeedsNoiseInit = true;
    bool fNeedsModifierInit = true;
    TTransform3D fNoiseTransform;
    TTransform3D fInverseNoiseTransform;
    TQXClassArray<Swirl> fSwirls;
    TQXArray<float> fGainTable;
    TQXArray<float> fBiasTable;
    float fAbsorption = 1.0f;
    float fDensityFactor = 1.0f;
    TNoiseBase fNoise;
    TQXCountedPtr<I3DShMasterShader> fColorMasterShader;
    TQXCountedPtr<I3DShShader> fColorShader;
    TQXCountedPtr<I3DShMasterShader> fDensityMasterShader;
    TQXCountedPtr<I3DShShader> fDensityShader;
    ShadingIn fShadingIn;
    bool fShadingOn = false;
    float fShadowGridSize = 32.0f;
    TQXClassArray<Plane> fShadowGrid;
    TQXClassArray<LightInfo> fLights;
    float fColorByDensityWeight = 0.0f;
    float fColorByRampWeight = 0.0f;
    float fColorByProductWeight = 0.0f;
    float fLastRamp = 0.0f;
    FacetGenerator fFacets;
    TQXCriticalSection* fLock = nullptr;
    TQXCountedPtrArray<BasicVolumeModifier> fModifiers;
    PrimitiveSize fPrimitiveSize;
    // Whether the gain and bias tables hold all their entries; density reads them
    // only then (the tables are sized when the host has the memory for them).
    bool fTablesComplete = false;
    // Whether the light grid holds all its cells; self-shadowing reads it only then.
    bool fGridComplete = false;
    GasBasePMap fData; // the persisted block; the shapes' own fields follow it directly
};

// The scene's lights of kind 1, each reduced to its direction and colour at the origin.
void FillInLightInfoArray(TQXClassArray<LightInfo>& lights);
