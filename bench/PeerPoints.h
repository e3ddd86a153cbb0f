// Sample points shared by a kernel and its peer, and the pairing of the two in
// one benchmark run: both run over the same points in alternation, so that a
// noisy machine slows both alike and the ratio stays meaningful.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

struct PeerPoint {
    float x, y, z;
};

// 4096 points spread through [−8, 8)³ by a fixed generator.
inline std::vector<PeerPoint> MakePeerPoints() {
    std::vector<PeerPoint> points;
    uint32_t s = 12345u;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) * (16.0f / 16777216.0f) - 8.0f;
    };
    for (int i = 0; i < 4096; ++i) {
        const float x = next(), y = next(), z = next();
        points.push_back({x, y, z});
    }
    return points;
}

// Runs ours (a pass over all points, returning the sum of its values) and the
// peer over all points once per iteration, timing each, and reports both per
// point and the ratio ours / peer (below 1: ours is faster).
template <class OursPass, class Peer>
void RunPassAgainstPeer(benchmark::State& state, const std::vector<PeerPoint>& points,
                        OursPass oursPass, Peer peer) {
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, peerSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const float a = oursPass(points);
        benchmark::DoNotOptimize(a);
        const auto t1 = Clock::now();
        float b = 0.0f;
        for (const PeerPoint& p : points)
            b += peer(p);
        benchmark::DoNotOptimize(b);
        const auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        peerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double calls = static_cast<double>(state.iterations()) * points.size();
    state.counters["ns_ours"] = 1e9 * oursSeconds / calls;
    state.counters["ns_peer"] = 1e9 * peerSeconds / calls;
    state.counters["ratio"] = oursSeconds / peerSeconds;
}

// The same with ours called once per point.
template <class Ours, class Peer>
void RunAgainstPeer(benchmark::State& state, const std::vector<PeerPoint>& points, Ours ours,
                    Peer peer) {
    RunPassAgainstPeer(
        state, points,
        [&ours](const std::vector<PeerPoint>& all) {
            float a = 0.0f;
            for (const PeerPoint& p : all)
                a += ours(p);
            return a;
        },
        peer);
}
