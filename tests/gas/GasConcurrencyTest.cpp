// Several render threads on one primitive: the primitive's lock serialises the
// march, so every ray gives what it gives on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "GasTestSupport.h"
#include "common/GasClassIDs.h"
#include "refhost/RefEditing.h"
#include "refhost/RefParameterComponent.h"

namespace {

struct RayCase {
    Ray3D ray;
    double tIn, tOut;
};

std::vector<RayCase> MakeRays(int count) {
    std::vector<RayCase> rays;
    for (int i = 0; i < count; ++i) {
        RayCase c;
        const float y = -3.5f + 7.0f * static_cast<float>(i) / static_cast<float>(count);
        c.ray.fOrigin = TVector3(-8.0f, y, 0.37f * y);
        c.ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
        c.tIn = 4.0;
        c.tOut = 12.0;
        rays.push_back(c);
    }
    return rays;
}

TQXColorRGBA Trace(I3DExNewVolumePrimitive* gas, const RayCase& c) {
    TQXColorRGBA color(0.1f, 0.2f, 0.3f, 1.0f);
    gas->TraceRay(c.ray, c.ray, c.tIn, c.tOut, color, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    return color;
}

} // namespace

class GasConcurrency : public LoadedGasTest {
protected:
    // A lit, modified cloud: preparation, light grid and modifiers all in play.
    TQXCountedPtr<I3DExNewVolumePrimitive> MakeCloud(IShParameterComponent* modifier) {
        TQXCountedPtr<IExDataExchanger> exchanger =
            Create<IExDataExchanger>(CLSID_Clouds, IID_IExDataExchanger);
        WriteField(exchanger->GetExtensionDataBuffer(), 568, int32_t(4));
        exchanger->ExtensionDataChanged();
        RefHandOverComponents(exchanger.Get(), {modifier});
        TQXCountedPtr<I3DExNewVolumePrimitive> volume;
        exchanger->QueryInterface(IID_I3DExNewVolumePrimitive, volume.GetOutVoid());
        return volume;
    }
};

TEST_F(GasConcurrency, ConcurrentTraceRayOnOnePrimitiveMatchesSerialResults) {
    fScene->AddDistantLight("sun", TVector3(-0.4f, 0.3f, -1.0f), TQXColorRGBA(1, 1, 1, 1));
    TQXCountedPtr<IShParameterComponent> twist;
    twist.Adopt(RefParameterComponent::Create(fModule.GetFactory(CLSID_Twist).Get()));
    ASSERT_TRUE(twist);

    const std::vector<RayCase> rays = MakeRays(48);
    TQXCountedPtr<I3DExNewVolumePrimitive> serial = MakeCloud(twist.Get());
    std::vector<TQXColorRGBA> expected;
    for (const RayCase& c : rays)
        expected.push_back(Trace(serial.Get(), c));

    TQXCountedPtr<I3DExNewVolumePrimitive> shared = MakeCloud(twist.Get());
    const int kThreads = 4;
    std::vector<std::vector<TQXColorRGBA>> results(kThreads,
                                                   std::vector<TQXColorRGBA>(rays.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks the rays from a different start.
            for (size_t k = 0; k < rays.size(); ++k) {
                const size_t i = (k + static_cast<size_t>(t) * 11) % rays.size();
                results[t][i] = Trace(shared.Get(), rays[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < rays.size(); ++i)
            EXPECT_EQ(std::memcmp(&results[t][i], &expected[i], sizeof(TQXColorRGBA)), 0)
                << "thread " << t << " ray " << i;
}
