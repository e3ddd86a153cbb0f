/*
 * Computes a sine of one wave variable and divides coordinates by the resulting factor. fMode
 * picks the variable and, with it, the coordinates that change. PreProcess turns the block into a
 * range, an angular frequency and a phase, which DeformPoint then uses for each point.
 */
#include "modifiers/WaveModifier.h"

#include <cmath>

#include "frame/QXMath.h"

// The range has to be set before the frequency, which divides by half its length: fFrequency 1
// over −1 to 1 gives π, so crossing the range adds 2π.
void WaveModifier::PreProcess() {
    fNeedsPreProcess = false;
    fAxes.Set(fData.fAxis);
    // The radial variable runs from 0 outwards, the others across the cube;
    // an unknown mode keeps the previous range (it deforms nothing anyway).
    if (fData.fMode == kWaveRadial) {
        fRange.SetFractions(fData.fFrom, fData.fTo);
    } else if (fData.fMode == kWaveAlongSide2 || fData.fMode == kWaveAlongSide1 ||
               fData.fMode == kWaveAlongMain) {
        fRange.SetCubeSpace(fData.fFrom, fData.fTo);
    }
    // fFrequency full periods over the range.
    fAngularFrequency = static_cast<float>(
        static_cast<double>(fData.fFrequency) * kPi /
        ((static_cast<double>(fRange.fHigh) - static_cast<double>(fRange.fLow)) * 0.5));
    fPhaseOffset = static_cast<float>(static_cast<double>(fData.fPhase) * kPi);
    fHalfAmplitude = 0.5f * fData.fAmplitude;
}

void WaveModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    // Copied before the switch so that an unknown mode returns the point undeformed.
    out = p;

    float v;
    switch (fData.fMode) {
    case kWaveAlongSide2:
        v = p[fAxes.fSideAxis2];
        break;
    case kWaveAlongSide1:
        v = p[fAxes.fSideAxis1];
        break;
    case kWaveRadial:
        v = std::sqrt(p[fAxes.fSideAxis1] * p[fAxes.fSideAxis1] +
                      p[fAxes.fSideAxis2] * p[fAxes.fSideAxis2]);
        break;
    case kWaveAlongMain:
        v = p[fAxes.fMainAxis];
        break;
    default:
        return;
    }
    // Clamping holds the factor at its edge value outside the range instead of letting the wave go
    // on.
    if (v < fRange.fLow) v = fRange.fLow;
    if (v > fRange.fHigh) v = fRange.fHigh;

    // With fAmplitude 0.5, a sine of −1, 0 or 1 gives 0.5, 0.75 or 1.
    const float s = (std::sin(v * fAngularFrequency + fPhaseOffset) + 1.0f) * fHalfAmplitude +
                    (1.0f - fData.fAmplitude);
    // The coordinate that drives the wave is never the one divided.
    if (fData.fMode == kWaveAlongMain) {
        SafeDivide(out[fAxes.fSideAxis1], s);
        SafeDivide(out[fAxes.fSideAxis2], s);
    } else {
        SafeDivide(out[fAxes.fMainAxis], s);
    }
}
