// Cost of one DeformPoint of each volume modifier with its default parameters.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/QXUtilities.h"
#include "modifiers/BendModifier.h"
#include "modifiers/BulgeModifier.h"
#include "modifiers/NoiseModifier.h"
#include "modifiers/PunchModifier.h"
#include "modifiers/ScaleModifier.h"
#include "modifiers/ShiftModifier.h"
#include "modifiers/StretchModifier.h"
#include "modifiers/TaperModifier.h"
#include "modifiers/TwistModifier.h"
#include "modifiers/WaveModifier.h"
#include "refhost/services/RefHost.h"

namespace {

template <class T> void BM_DeformPoint(benchmark::State& state) {
    RefHost host; // memory, random numbers and resources for the modifier
    T* modifier = new T;
    // Sample points spread through the unit cube, as a ray march visits them.
    std::vector<TVector3> points;
    for (int i = 0; i < 1024; ++i)
        points.push_back({(i % 17) * 0.117f - 1.0f, (i % 29) * 0.069f - 1.0f, i * 0.00195f - 1.0f});
    TVector3 out;
    modifier->DeformPoint(points[0], out); // recomputes outside the timed loop
    size_t i = 0;
    for (auto _ : state) {
        modifier->DeformPoint(points[i], out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & 1023;
    }
    modifier->Release();
}

BENCHMARK_TEMPLATE(BM_DeformPoint, TaperModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, WaveModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, BulgeModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, PunchModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, TwistModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, BendModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, ShiftModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, NoiseModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, StretchModifier);
BENCHMARK_TEMPLATE(BM_DeformPoint, ScaleModifier);

} // namespace
