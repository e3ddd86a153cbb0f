#include "modifiers/WaveModifier.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
}

void WaveModifier::PreProcess() {
    fNeedsPreProcess = false;
    SetAxes(fData.fAxis, fMainAxis, fSideAxis1, fSideAxis2);
    // The radial variable runs from 0 outwards, the others across the cube;
    // an unknown mode keeps the previous range (it deforms nothing anyway).
    if (fData.fMode == kWaveRadial) {
        fLow = fData.fFrom;
        fHigh = fData.fTo;
    } else if (fData.fMode == kWaveAlongSide2 || fData.fMode == kWaveAlongSide1 ||
               fData.fMode == kWaveAlongMain) {
        fLow = 2.0f * fData.fFrom - 1.0f;
        fHigh = 2.0f * fData.fTo - 1.0f;
    }
    // fFrequency full periods over the range.
    fAngularFrequency =
        static_cast<float>(static_cast<double>(fData.fFrequency) * kPi /
                           ((static_cast<double>(fHigh) - static_cast<double>(fLow)) * 0.5));
    fPhaseOffset = static_cast<float>(static_cast<double>(fData.fPhase) * kPi);
    fHalfAmplitude = 0.5f * fData.fAmplitude;
}

void WaveModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;

    float v;
    switch (fData.fMode) {
    case kWaveAlongSide2:
        v = p[fSideAxis2];
        break;
    case kWaveAlongSide1:
        v = p[fSideAxis1];
        break;
    case kWaveRadial:
        v = std::sqrt(p[fSideAxis1] * p[fSideAxis1] + p[fSideAxis2] * p[fSideAxis2]);
        break;
    case kWaveAlongMain:
        v = p[fMainAxis];
        break;
    default:
        return;
    }
    if (v < fLow) v = fLow;
    if (v > fHigh) v = fHigh;

    const float s = (std::sin(v * fAngularFrequency + fPhaseOffset) + 1.0f) * fHalfAmplitude +
                    (1.0f - fData.fAmplitude);
    if (fData.fMode == kWaveAlongMain) {
        SafeDivide(out[fSideAxis1], s);
        SafeDivide(out[fSideAxis2], s);
    } else {
        SafeDivide(out[fMainAxis], s);
    }
}
