// Construction, identity and the parameter-block plumbing of GasBase.
#include "gas/GasBase.h"

#include "common/BasicVolumeModifier.h"
#include "common/GasClassIDs.h"
#include "common/GasHost.h"
#include "frame/QXUtilities.h"
#include "gas/GasPresets.h"

const RampOffPair init0_5 = {0.0f, 0.5f};
const RampOffPair init0_1 = {0.0f, 0.1f};
const RampOffPair init0_3 = {0.0f, 0.3f};
const RampOffPair init3_5 = {0.3f, 0.5f};

namespace {
const RampOffPair kUnitPair = {0.0f, 1.0f};
} // namespace

RampOffFactors::RampOffFactors() {
    for (RampOffPair& pair : fPairs)
        pair = init0_5;
}

// Defaults of the persisted block. The GasBase constructor afterwards replaces the size and the
// density ramp-off flags, so the values given here for those two do not survive in a finished
// primitive.
GasBasePMap::GasBasePMap()
    : fSize(4.0f), fNoiseScale(40.0f), fNoiseScaleX(100.0f), fNoiseScaleY(100.0f),
      fNoiseScaleZ(100.0f), fNoiseOffsetX(0.0f), fNoiseOffsetY(0.0f), fNoiseOffsetZ(0.0f),
      fNoiseRotationZ(0.0f), fNoiseRotationY(0.0f), fNoiseRotationX(0.0f), fJitter(1.0f),
      fQuality(0.2f), fDensity(1.0f), fTransparency(1.0f), fSeed(777.0f), fDetail(2.0f),
      fGain(0.5f), fBias(0.5f), fDensitySource(kDensitySourcePlasma), fShapeSource(1),
      fMeshSmoothing(0.1f), fShadingMode(kShadingNone), fShadingAmount(1.0f),
      fShadingDensityInfluence(0.0f), fLightDirection(0.0f, 0.0f, -1.0f), fColorRampFlags(0),
      fColorBlend(0.0f), fColorSource(1), fDensityRampFlags(0) {
    GetNoiseName(kDensitySourcePlasma, fDensityShaderName);
    GetNoiseName(kDensitySourceNoneName, fMeshName);
    CopyGradientPreset(8, fColorGradient);
    CopyGradientPreset(0, fShadowGradient);
    GetGasString(8, fColorShaderName);
}

// A size of 4 gives a box from -4 to 4 and an fInvExtent of 0.125. On a fresh object a size of 0
// equals the initial fSize and returns early, so the division by zero is not reached and
// fInvExtent stays 0.
void PrimitiveSize::Init(float size) {
    if (size == fSize) return;
    fSize = size;
    fInvExtent = 1.0f / (size + size);
    fBox.fMin = TVector3(-size, -size, -size);
    fBox.fMax = TVector3(size, size, size);
}

GasBase::GasBase() {
    fShadingIn = ShadingIn();
    fNeedsPreProcess = true;
    fNeedsNoiseInit = true;
    fNeedsModifierInit = true;
    // The chain stops at the first table that cannot be sized, leaving fTablesComplete false.
    // Density evaluation must test that flag before it reads any of the three tables.
    fTablesComplete = fGainTable.SetElemCount(kGainBiasTableSize) &&
                      fBiasTable.SetElemCount(kGainBiasTableSize) &&
                      fShapingTable.SetElemCount(kGainBiasTableSize);
    fAbsorption = 1.0f;
    fDensityFactor = 1.0f;
    fShadowGridSize = 32.0f;
    fShadingOn = false;
    fColorByDensityWeight = fColorByRampWeight = fColorByProductWeight = 0.0f;
    InitShadingIn(fShadingIn);
    // Runs on the already constructed fData: it replaces the zero flag word and sets pairs 10 to
    // 15 to {0, 0.1}, while the other pairs keep {0, 0.5}.
    SetDensityPreset(kDensityPresetFaceFades);

    // Stays null when there is no scene. Otherwise the reference obtained here is held until the
    // Release at the end of the constructor.
    I3DShScene* scene = nullptr;
    GetScene(&scene);
    fData.fSize = 4.0f;
    if (scene) {
        const float unitScale = scene->GetUnitScale();
        // The default half edge follows the scene's units: a unit scale of 2.5 gives 10. A zero or
        // negative scale would make an empty or inverted box, so the plain 4 is kept then.
        if (unitScale > 0.0f) fData.fSize = 4.0f * unitScale;
    }
    fLock = NewCS();
    if (scene) scene->Release();
}

GasBase::~GasBase() {
    // Members then go in reverse order: the block (with its component list), the
    // modifiers, the mesh, lights and grid, the shader references, the noise, the
    // tables and the swirls.
    DeleteCS(fLock);
    fLock = nullptr;
}

// Each cast selects the base subobject that belongs to the requested interface. With several bases
// these addresses can differ, so returning a bare this for all of them would hand out the wrong
// function table.
QXCOMErr GasBase::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_I3DExNewVolumePrimitive)
        return AnswerInterface(static_cast<I3DExNewVolumePrimitive*>(this), out);
    if (iid == IID_IVolumePrimitive)
        return AnswerInterface(static_cast<IVolumePrimitive*>(this), out);
    if (iid == CLSID_GasBase) return AnswerInterface(static_cast<GasBase*>(this), out);
    return TBasicPrimitive::QueryInterface(iid, out);
}

// Only marks the derived state as stale; the work waits for the next preparation. The modifiers
// are told as well, since they keep state of their own.
QXCOMErr GasBase::ExtensionDataChanged() {
    fNeedsPreProcess = true;
    for (uint32_t i = 0; i < fModifiers.GetElemCount(); ++i)
        fModifiers[i]->ExtensionDataChanged();
    return QX_S_OK;
}

QXCOMErr GasBase::GetBoundingBox(TBBox3D& box) {
    // Refreshes the cube from the persisted size first, so the answer is right even when an edit
    // has not been prepared yet.
    fPrimitiveSize.Init(fData.fSize);
    box = fPrimitiveSize.fBox;
    return QX_S_OK;
}

QXCOMErr GasBase::SetDeformedBoundingBox(const TVector3&, const TVector3&) {
    return QX_S_OK;
}

// Leaves both output colours untouched, so a caller must check the result before reading them.
QXCOMErr GasBase::GetVolumeDensity(const TVector3&, TQXColorRGBA&, TQXColorRGBA&) {
    return QX_E_NOTIMPL;
}

// Pairs the code does not name keep their earlier values, including ones set by a previous preset
// or by the user. An unknown code still replaces the flag word but changes no pair.
void GasBase::SetDensityPreset(int32_t code) {
    RampOffPair* pairs = fData.fDensityRampFactors.fPairs;
    fData.fDensityRampFlags = GetDensityFlag(code);
    switch (code) {
    case kDensityPresetSolidSphere:
        pairs[0] = pairs[1] = init0_3;
        break;
    case kDensityPresetSolidCylinderZ:
        pairs[6] = init0_3;
        break;
    case kDensityPresetFaceFades:
        for (int k = 10; k <= 15; ++k)
            pairs[k] = init0_1;
        break;
    case kDensityPresetHollowCylinderX:
        pairs[7] = init3_5;
        break;
    case kDensityPresetFadePlusZ:
        pairs[12] = init0_3;
        break;
    default:
        break;
    }
}

// Works like SetDensityPreset, and takes its flags from the same GetDensityFlag, but writes the
// colour block and uses wider ranges: the face fades get {0, 0.5} instead of {0, 0.1}, and pair 7
// gets {0, 1} instead of {0.3, 0.5}.
void GasBase::SetColorPreset(int32_t code) {
    RampOffPair* pairs = fData.fColorRampFactors.fPairs;
    fData.fColorRampFlags = GetDensityFlag(code);
    switch (code) {
    case kColorPresetSolidSphere:
        pairs[0] = pairs[1] = kUnitPair;
        break;
    case kColorPresetSolidCylinderZ:
        pairs[6] = kUnitPair;
        break;
    case kColorPresetFaceFades:
        for (int k = 10; k <= 15; ++k)
            pairs[k] = init0_5;
        break;
    case kColorPresetHollowCylinderX:
        pairs[7] = kUnitPair;
        break;
    case kColorPresetFadePlusZ:
        pairs[12] = kUnitPair;
        break;
    default:
        break;
    }
}
