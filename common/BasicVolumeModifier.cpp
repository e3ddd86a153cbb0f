/*
 * Shared base of the volume modifiers: interface lookup, deferred recomputation, axis choice and
 * range mapping. A data change only raises a flag, leaving the work for later.
 */
#include "common/BasicVolumeModifier.h"

#include "common/GasClassIDs.h"

QXCOMErr BasicVolumeModifier::QueryInterface(const QXGUID& iid, void** out) {
    // The private identifier hands out the object itself, so that a gas
    // primitive of this module can call DeformPoint.
    if (iid == CLSID_VolumeModifier)
        return AnswerInterface(static_cast<BasicVolumeModifier*>(this), out);
    return TBasicDataComponent::QueryInterface(iid, out);
}

QXCOMErr BasicVolumeModifier::ExtensionDataChanged() {
    fNeedsPreProcess = true;
    return QX_S_OK;
}

// The side axes follow the main one cyclically (Y gives 1, 2, 0); an unknown code leaves all three
// unchanged.
void TAxisTriple::Set(int32_t code) {
    if (code == kModifierAxisX) {
        fMainAxis = 0;
        fSideAxis1 = 1;
        fSideAxis2 = 2;
    } else if (code == kModifierAxisY) {
        fMainAxis = 1;
        fSideAxis1 = 2;
        fSideAxis2 = 0;
    } else if (code == kModifierAxisZ) {
        fMainAxis = 2;
        fSideAxis1 = 0;
        fSideAxis2 = 1;
    }
}

float BasicVolumeModifier::RangeFraction(float coordinate, float low, float invRange) {
    // Maps [-1, 1] to [0, 1], then into the range: coordinate 0, low 0.25, invRange 2 give 0.5.
    const float u = static_cast<float>(
        static_cast<double>(invRange) *
        ((static_cast<double>(coordinate) + 1.0) * 0.5 - static_cast<double>(low)));
    // A NaN fails this comparison and yields 0.
    if (u > 0.0f) return u < 1.0f ? u : 1.0f;
    return 0.0f;
}
