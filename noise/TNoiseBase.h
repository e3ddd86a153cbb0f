// Seeded three-dimensional gradient noise and its band-limited fractal sums.
#pragma once

#include <cstdint>

#include "frame/QXGeometry.h"

// Gradient (lattice) noise over a 256-entry permutation and 256 random unit
// gradients, drawn from the host's random generator so that a seed always
// yields the same field. A plain value type: copy it freely.
//
// Re-seeding: set fSeed, clear fReady, call InitGradientTab. The interpolants
// build the tables on first use; an owner that samples from several threads
// builds them first, after which every operation only reads the object.
class TNoiseBase {
public:
    // Identity permutation, tables not built, fMaxFrequency 100 and a seed
    // drawn from the host's generator.
    TNoiseBase();

    // Builds fPermutation and fGradients from fSeed unless fReady is set.
    // The permutation restarts from the identity, so the tables depend on the
    // seed alone.
    void InitGradientTab();

    // Noise at p with linear, cubic and quintic interpolation; 0 at every
    // lattice point, unscaled.
    float GetValueLinear(const TVector3& p);
    float GetValueSmooth(const TVector3& p);
    float GetValueVerySmooth(const TVector3& p);

    // Band-limited sums over octaves 1, 2.13, 2.13², …; w is the sample
    // spacing (frequencies above 0.5/w are left out), g the amplitude factor
    // from one octave to the next, h the exponent of the power-law weights.
    float GetTurbulence(const TVector3& p, float g, float w); // sum of |noise|
    float GetSum(const TVector3& p, float g, float w);        // sum of signed noise
    float GetPlasma(const TVector3& p, float h, float w);     // weights 2.13^(−h·n)
    float RidgedMultifractal(const TVector3& p, float w);     // ridged, cubic interpolant

    // The same sums at four points at once, for callers with several independent
    // points at hand (consecutive samples of a ray): out[i] is, bit for bit, the
    // one-point sum at p[i], since each SIMD lane does exactly its operations.
    void GetTurbulence4(const TVector3 (&p)[4], float g, float w, float (&out)[4]);
    void GetSum4(const TVector3 (&p)[4], float g, float w, float (&out)[4]);
    void GetPlasma4(const TVector3 (&p)[4], float h, float w, float (&out)[4]);
    void RidgedMultifractal4(const TVector3 (&p)[4], float w, float (&out)[4]);
    // Eight points: eight lanes where the processor has them, else two sets of four.
    void GetValueSmooth8(const TVector3 (&p)[8], float (&out)[8]);
    void GetTurbulence8(const TVector3 (&p)[8], float g, float w, float (&out)[8]);
    void GetSum8(const TVector3 (&p)[8], float g, float w, float (&out)[8]);
    void GetPlasma8(const TVector3 (&p)[8], float h, float w, float (&out)[8]);
    void RidgedMultifractal8(const TVector3 (&p)[8], float w, float (&out)[8]);

    int32_t fPermutation[256];
    float fGradients[256][3];
    bool fReady;
    int32_t fMaxFrequency; // upper limit of the frequencies the sums use
    int32_t fSeed;

    // Fills fHash and fCornerGradient from fPermutation and fGradients.
    void BuildHashTables();

    // Derived from the two tables by InitGradientTab, for the lattice hash without
    // masks: fHash[i] = fPermutation[i mod 256] mod 256 over two periods, and
    // fCornerGradient[i] = the gradient fHash[i] selects (padded to four floats).
    // Lattice sums index them with values below 512 only.
    uint8_t fHash[512];
    alignas(16) float fCornerGradient[512][4];
};
