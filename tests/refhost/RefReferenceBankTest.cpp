// A thread's reference bank: counts settle to exactly what they would have been
// without it, objects live while a bank holds them, and a banked render thread
// gets the current scene without the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "refhost/memory/RefReferenceBank.h"
#include "refhost/scene/RefScene.h"
#include "refhost/services/RefHost.h"

namespace {

// A host object that says when it is deleted.
class Probe final : public TRefUnknown<IQXUnknown> {
public:
    explicit Probe(std::atomic<bool>& deleted) : fDeleted(deleted) {}
    ~Probe() override { fDeleted = true; }

private:
    void* FindInterface(const QXGUID& iid) override {
        return iid == IID_IQXUnknown ? static_cast<IQXUnknown*>(this) : nullptr;
    }
    std::atomic<bool>& fDeleted;
};

std::vector<RefBankEntry> Bank(RefBankable* object, const void* alias = nullptr) {
    RefBankEntry entry;
    entry.fObject = object;
    entry.fAlias = alias;
    return {entry};
}

TEST(RefReferenceBank, CountsSettleToWhatTheyWouldHaveBeen) {
    struct Case {
        const char* fName;
        int fTakenBefore;    // AddRef calls before the bank opens
        int fTakenInside;    // AddRef calls while it is open
        int fReleasedInside; // Release calls while it is open
    };
    const Case cases[] = {
        {"balanced", 0, 5, 5},
        {"kept past the bank", 0, 3, 1},
        {"taken before, released inside", 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        std::atomic<bool> deleted{false};
        auto* probe = new Probe(deleted);
        for (int i = 0; i < c.fTakenBefore; ++i)
            probe->AddRef();
        {
            const RefReferenceBank bank(Bank(probe));
            const int32_t opened = probe->GetRefCount();
            for (int i = 0; i < c.fTakenInside; ++i)
                probe->AddRef();
            for (int i = 0; i < c.fReleasedInside; ++i)
                probe->Release();
            // Nothing the bank's thread does reaches the shared count.
            EXPECT_EQ(probe->GetRefCount(), opened);
        }
        const int32_t expected = 1 + c.fTakenBefore + c.fTakenInside - c.fReleasedInside;
        EXPECT_EQ(probe->GetRefCount(), expected);
        EXPECT_FALSE(deleted);
        for (int32_t i = 0; i < expected; ++i)
            probe->Release();
        EXPECT_TRUE(deleted);
    }
}

TEST(RefReferenceBank, TheLastReleaseInsideDeletesWhenTheBankCloses) {
    std::atomic<bool> deleted{false};
    auto* probe = new Probe(deleted);
    {
        const RefReferenceBank bank(Bank(probe));
        probe->Release(); // the creator's reference, the last one
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(RefReferenceBank, AnObjectOutlivesItsOtherReferencesWhileBankedElsewhere) {
    std::atomic<bool> deleted{false};
    auto* probe = new Probe(deleted);
    std::atomic<int> stage{0};
    std::thread renderer([&] {
        const RefReferenceBank bank(Bank(probe));
        probe->AddRef(); // a reference the thread takes and keeps
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        // The creator has let go; the object is still there for this thread.
        EXPECT_FALSE(deleted);
        probe->Release();
        EXPECT_FALSE(deleted);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    probe->Release();
    EXPECT_FALSE(deleted);
    stage = 2;
    renderer.join();
    EXPECT_TRUE(deleted);
}

TEST(RefReferenceBank, ConcurrentBanksOverOneSceneSettleExactly) {
    RefHost host;
    TQXCountedPtr<RefScene> scene;
    scene.Adopt(new RefScene());
    scene->AddDistantLight("sun", TVector3(0, 0, -1), TQXColorRGBA(1, 1, 1, 1));
    host.SetCurrentScene(scene->GetHolder());
    TQXCountedPtr<I3DShUtilities> utilities;
    host.GetRoot()->QueryInterface(IID_I3DShUtilities, utilities.GetOutVoid());
    ASSERT_TRUE(utilities);
    const int32_t sceneCount = scene->GetRefCount();
    const int32_t lightCount = scene->GetLightNoRef(0)->GetRefCount();
    const std::vector<RefBankEntry> objects = scene->GetRenderBankObjects();

    // What a gas object does on every ray, on four banked threads at once.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            const RefReferenceBank bank(objects);
            for (int ray = 0; ray < 2000; ++ray) {
                TQXCountedPtr<I3DShSceneHolder> holder;
                holder.Adopt(utilities->GetSceneHolder());
                TQXCountedPtr<I3DShScene> current;
                if (holder) holder->GetHolderScene(current.GetOutPtr());
                TQXCountedPtr<I3DShLight> light;
                if (current) current->GetLight(light.GetOutPtr(), 0);
                if (holder.Get() != scene->GetHolder() || !light) ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(scene->GetRefCount(), sceneCount);
    EXPECT_EQ(scene->GetLightNoRef(0)->GetRefCount(), lightCount);
}

TEST(RefReferenceBank, ABankedThreadSeesTheSceneMadeCurrentAfterIt) {
    RefHost host;
    TQXCountedPtr<RefScene> first, second;
    first.Adopt(new RefScene());
    second.Adopt(new RefScene());
    host.SetCurrentScene(first->GetHolder());
    TQXCountedPtr<I3DShUtilities> utilities;
    host.GetRoot()->QueryInterface(IID_I3DShUtilities, utilities.GetOutVoid());
    ASSERT_TRUE(utilities);

    const RefReferenceBank bank(first->GetRenderBankObjects());
    TQXCountedPtr<I3DShSceneHolder> holder;
    holder.Adopt(utilities->GetSceneHolder());
    EXPECT_EQ(holder.Get(), first->GetHolder());
    host.SetCurrentScene(second->GetHolder());
    holder.Adopt(utilities->GetSceneHolder());
    EXPECT_EQ(holder.Get(), second->GetHolder());
    host.SetCurrentScene(nullptr);
    holder.Adopt(utilities->GetSceneHolder());
    EXPECT_FALSE(holder);
}

} // namespace
