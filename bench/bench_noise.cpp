// Cost of one noise sample and of each fractal sum at the gas's sample spacing.
#include <benchmark/benchmark.h>

#include <vector>

#include <stb/stb_perlin.h>

#include "bench/PeerPoints.h"
#include "frame/QXUtilities.h"
#include "noise/TNoiseBase.h"
#include "refhost/services/RefHost.h"

namespace {

constexpr float kSpacing = 0.002f;

struct NoiseSetup {
    NoiseSetup() {
        fNoise.fSeed = 1234;
        fNoise.fMaxFrequency = 8;
        fNoise.InitGradientTab();
        // Points spread through the unit cube, as a ray march visits them.
        for (int i = 0; i < 1024; ++i)
            fPoints.push_back(
                {(i % 17) * 0.117f - 1.0f, (i % 29) * 0.069f - 1.0f, i * 0.00195f - 1.0f});
    }

    RefHost fHost; // the host's random generator draws the tables
    TNoiseBase fNoise;
    std::vector<TVector3> fPoints;
};

template <class Sample> void RunOverPoints(benchmark::State& state, Sample sample) {
    NoiseSetup setup;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sample(setup.fNoise, setup.fPoints[i]));
        i = (i + 1) & 1023;
    }
}

void BM_GetValueVerySmooth(benchmark::State& state) {
    RunOverPoints(state, [](TNoiseBase& n, const TVector3& p) { return n.GetValueVerySmooth(p); });
}
BENCHMARK(BM_GetValueVerySmooth);

void BM_GetTurbulence(benchmark::State& state) {
    RunOverPoints(
        state, [](TNoiseBase& n, const TVector3& p) { return n.GetTurbulence(p, 0.5f, kSpacing); });
}
BENCHMARK(BM_GetTurbulence);

void BM_GetSum(benchmark::State& state) {
    RunOverPoints(state,
                  [](TNoiseBase& n, const TVector3& p) { return n.GetSum(p, 0.5f, kSpacing); });
}
BENCHMARK(BM_GetSum);

void BM_GetPlasma(benchmark::State& state) {
    RunOverPoints(state,
                  [](TNoiseBase& n, const TVector3& p) { return n.GetPlasma(p, 0.5f, kSpacing); });
}
BENCHMARK(BM_GetPlasma);

void BM_RidgedMultifractal(benchmark::State& state) {
    RunOverPoints(
        state, [](TNoiseBase& n, const TVector3& p) { return n.RidgedMultifractal(p, kSpacing); });
}
BENCHMARK(BM_RidgedMultifractal);

// Side by side with stb_perlin on the same points: the lattice noise alone, and
// the sums at three octaves (fMaxFrequency 8 at the gas's spacing: two full
// octaves and a faded third) against stb's fBm of three octaves, lacunarity 2.13.
void BM_VsPeer_GetValueVerySmooth(benchmark::State& state) {
    NoiseSetup setup;
    RunAgainstPeer(
        state, MakePeerPoints(),
        [&](const PeerPoint& p) {
            return setup.fNoise.GetValueVerySmooth(TVector3(p.x, p.y, p.z));
        },
        [](const PeerPoint& p) { return stb_perlin_noise3(p.x, p.y, p.z, 0, 0, 0); });
}
BENCHMARK(BM_VsPeer_GetValueVerySmooth);

void BM_VsPeer_GetSum3(benchmark::State& state) {
    NoiseSetup setup;
    RunAgainstPeer(
        state, MakePeerPoints(),
        [&](const PeerPoint& p) {
            return setup.fNoise.GetSum(TVector3(p.x, p.y, p.z), 0.5f, kSpacing);
        },
        [](const PeerPoint& p) { return stb_perlin_fbm_noise3(p.x, p.y, p.z, 2.13f, 0.5f, 3); });
}
BENCHMARK(BM_VsPeer_GetSum3);

void BM_VsPeer_GetPlasma3(benchmark::State& state) {
    NoiseSetup setup;
    RunAgainstPeer(
        state, MakePeerPoints(),
        [&](const PeerPoint& p) {
            return setup.fNoise.GetPlasma(TVector3(p.x, p.y, p.z), 0.5f, kSpacing);
        },
        [](const PeerPoint& p) { return stb_perlin_fbm_noise3(p.x, p.y, p.z, 2.13f, 0.5f, 3); });
}
BENCHMARK(BM_VsPeer_GetPlasma3);

// The several-point sums, as the march takes them for consecutive samples, per
// point against stb's fBm at one point per call.
template <int Width> void BM_VsPeer_GetSum3Points(benchmark::State& state) {
    NoiseSetup setup;
    RunPassAgainstPeer(
        state, MakePeerPoints(),
        [&](const std::vector<PeerPoint>& all) {
            float a = 0.0f;
            for (size_t i = 0; i + Width <= all.size(); i += Width) {
                TVector3 p[Width];
                for (int l = 0; l < Width; ++l)
                    p[l] = TVector3(all[i + l].x, all[i + l].y, all[i + l].z);
                float out[Width];
                if constexpr (Width == 4)
                    setup.fNoise.GetSum4(p, 0.5f, kSpacing, out);
                else
                    setup.fNoise.GetSum8(p, 0.5f, kSpacing, out);
                for (float v : out)
                    a += v;
            }
            return a;
        },
        [](const PeerPoint& p) { return stb_perlin_fbm_noise3(p.x, p.y, p.z, 2.13f, 0.5f, 3); });
}
BENCHMARK_TEMPLATE(BM_VsPeer_GetSum3Points, 4);
BENCHMARK_TEMPLATE(BM_VsPeer_GetSum3Points, 8);

} // namespace
