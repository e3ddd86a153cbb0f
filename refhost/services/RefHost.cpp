#include "refhost/services/RefHost.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame/QXString.h"
#include "frame/QXUtilities.h"
#include "host/Scene.h"
#include "refhost/memory/RefReferenceBank.h"
#include "refhost/memory/RefUnknown.h"
#include "refhost/services/RefInterrupter.h"
#include "refhost/services/RefRandom.h"

namespace {

// Private identifier by which the shell utilities recognise their own progress
// displays among the IQXUnknown pointers a module hands back.
constexpr QXGUID IID_RefProgress = {
    0x6D1A0C52, 0x4B7E, 0x4F0B, {0x9E, 0x61, 0x2C, 0x0D, 0x8A, 0x53, 0x17, 0xB4}};

const char* const kGasStrings[8] = {
    "Gas",                    // 1: the family's title
    "Computing self-shadows", // 2: progress title of the light grid
    "Plasma",                 // 3: density source 1
    "Turbulence",             // 4: density source 2
    "Ridged Multifractal",    // 5: density source 3
    "Sum",                    // 6: density source 4
    "Shader",                 // 7: density source 0, a scene shader
    "None",                   // 8: no object / no shader; density source 5
};

// A utility the modules acquire and release but never call.
template <class I> class RefEmptyUtility final : public TRefUnknown<I> {
public:
    explicit RefEmptyUtility(const QXGUID& iid) : fIID(iid) {}

private:
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid, {{fIID, static_cast<I*>(this)}});
    }
    QXGUID fIID;
};

// One progress display: its range and how far it has come.
class RefProgress final : public TRefUnknown<IQXUnknown> {
public:
    explicit RefProgress(float range) : fRange(range) {}
    float Advance(float amount) {
        fAmount += amount;
        return fRange > 0.0f ? std::min(100.0f, 100.0f * fAmount / fRange) : 100.0f;
    }
    bool fEnded = false;

private:
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid, {{IID_RefProgress, static_cast<IQXUnknown*>(this)}});
    }
    float fRange;
    float fAmount = 0.0f;
};

// The component whose resources are current, per thread: modules read strings from
// render threads, and each Begin/End pair belongs to its own thread.
struct ResourceKey {
    int32_t fKind;
    int32_t fIdentifier;
};
thread_local std::vector<ResourceKey> tResourceStack;

} // namespace

struct RefHost::Impl {
    // Shared state the utilities read; they keep a pointer to it.
    std::mutex fProgressMutex;
    RefInterrupter* fInterrupter = nullptr;
    std::atomic<int32_t> fOpenProgress{0};
    std::atomic<int64_t> fYieldCount{0};
    std::atomic<int32_t> fProcessorCount{1};
    std::atomic<int64_t> fRootQueries{0};
    // Every ray of a gas object asks for the scene, from every render thread: readers
    // share the lock, so they never queue on each other, and a render thread whose
    // reference bank holds the current scene takes no lock at all.
    alignas(64) std::shared_mutex fSceneMutex;
    TQXCountedPtr<I3DShSceneHolder> fCurrentScene;
    std::atomic<I3DShSceneHolder*> fCurrentSceneName{nullptr}; // compared, never followed

    RefMemoryUtilities fMemory;

    struct Entry {
        QXGUID fIID;
        IQXUnknown* fUtility; // one reference, the host's
    };
    std::vector<Entry> fUtilities;
    TQXCountedPtr<IQXUnknown> fRoot;

    Impl();
    ~Impl();
    IQXUnknown* Find(const QXGUID& iid) const {
        for (const Entry& entry : fUtilities)
            if (entry.fIID == iid) return entry.fUtility;
        return nullptr;
    }
    template <class I> void AddEmpty(const QXGUID& iid) {
        fUtilities.push_back({iid, static_cast<I*>(new RefEmptyUtility<I>(iid))});
    }
};

namespace {

class RefShellUtilities final : public TRefUnknown<IShUtilities> {
public:
    explicit RefShellUtilities(RefHost::Impl& host) : fHost(host) {}

    int32_t GetRandom() override { return RefRandom(); }
    void SetRandomSeed(int32_t seed) override { RefSetRandomSeed(seed); }

    QXCOMErr CreateProgress(const TQXString& title, IQXUnknown** progress, float range) override {
        if (!progress) return QX_E_UNEXPECTED;
        RefProgress* display = new RefProgress(range);
        RefReleaseOut(reinterpret_cast<void**>(progress));
        *progress = display;
        ++fHost.fOpenProgress;
        std::lock_guard<std::mutex> lock(fHost.fProgressMutex);
        if (fHost.fInterrupter) fHost.fInterrupter->Start(title.StrGet());
        return QX_S_OK;
    }

    void AdvanceProgress(IQXUnknown* progress, float amount) override {
        RefProgress* display = Own(progress);
        if (!display) return;
        std::lock_guard<std::mutex> lock(fHost.fProgressMutex);
        const float percent = display->Advance(amount);
        if (fHost.fInterrupter) fHost.fInterrupter->WasInterrupted(percent);
    }

    void EndProgress(IQXUnknown* progress) override {
        RefProgress* display = Own(progress);
        if (!display || display->fEnded) return;
        display->fEnded = true;
        --fHost.fOpenProgress;
        std::lock_guard<std::mutex> lock(fHost.fProgressMutex);
        if (fHost.fInterrupter) fHost.fInterrupter->End();
    }

    bool IsAbortRequested() override {
        std::lock_guard<std::mutex> lock(fHost.fProgressMutex);
        return fHost.fInterrupter ? fHost.fInterrupter->WasInterrupted() : false;
    }

private:
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid, {{IID_IShUtilities, static_cast<IShUtilities*>(this)}});
    }
    // The host's display behind a pointer a module hands back (no reference kept).
    static RefProgress* Own(IQXUnknown* progress) {
        if (!progress) return nullptr;
        void* view = nullptr;
        if (progress->QueryInterface(IID_RefProgress, &view) != QX_S_OK || !view) return nullptr;
        RefProgress* display = static_cast<RefProgress*>(static_cast<IQXUnknown*>(view));
        display->Release();
        return display;
    }

    RefHost::Impl& fHost;
};

class RefResourceUtilities final : public TRefUnknown<IShResourceUtilities> {
public:
    QXCOMErr BeginComponentResources(int32_t kind, int32_t identifier, int32_t* token) override {
        if (token) *token = static_cast<int32_t>(tResourceStack.size());
        tResourceStack.push_back({kind, identifier});
        return QX_S_OK;
    }

    // Only the gas family's list 300 exists; with no resources made current, or for
    // any other list or item, the text is left as it was and an error returned.
    QXCOMErr GetIndexedString(TQXString& text, int16_t list, int16_t index) override {
        if (tResourceStack.empty()) return QX_E_UNEXPECTED;
        const ResourceKey& current = tResourceStack.back();
        if (current.fKind != kGasResourceKind || current.fIdentifier != kGasResourceID ||
            list != kGasStringList)
            return QX_E_UNEXPECTED;
        const char* item = RefGasString(index);
        if (!item) return QX_E_UNEXPECTED;
        text.FromText(item);
        return QX_S_OK;
    }

    // Restores the resources that were current when the token was handed out.
    void EndComponentResources(int32_t token) override {
        if (token >= 0 && static_cast<size_t>(token) < tResourceStack.size())
            tResourceStack.resize(static_cast<size_t>(token));
    }

private:
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid,
                           {{IID_IShResourceUtilities, static_cast<IShResourceUtilities*>(this)}});
    }
};

class RefSMPUtilities final : public TRefUnknown<IShSMPUtilities> {
public:
    explicit RefSMPUtilities(RefHost::Impl& host) : fHost(host) {}
    int32_t GetProcessorCount() override { return fHost.fProcessorCount.load(); }
    // The reference host keeps no thread-local storage for modules.
    int32_t GetThreadLocalStorageIndex() override { return -1; }

private:
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid, {{IID_IShSMPUtilities, static_cast<IShSMPUtilities*>(this)}});
    }
    RefHost::Impl& fHost;
};

class RefThreadUtilities final : public TRefUnknown<IShThreadUtilities> {
public:
    explicit RefThreadUtilities(RefHost::Impl& host) : fHost(host) {}
    // There is no interface to keep alive; the calls are only counted.
    void YieldProcessing(int32_t) override { ++fHost.fYieldCount; }

private:
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid, {{IID_IShThreadUtilities, static_cast<IShThreadUtilities*>(this)}});
    }
    RefHost::Impl& fHost;
};

class Ref3DUtilities final : public TRefUnknown<I3DShUtilities> {
public:
    explicit Ref3DUtilities(RefHost::Impl& host) : fHost(host) {}

    // The holder of the current scene with one reference; null when the host has no
    // current scene.
    I3DShSceneHolder* GetSceneHolder() override {
        // The bank keeps its objects alive, so the pointer is safe to hand out even
        // if another thread makes a different scene current meanwhile.
        I3DShSceneHolder* named = fHost.fCurrentSceneName.load(std::memory_order_acquire);
        if (RefBankEntry* entry = RefFindBankAlias(named)) {
            ++entry->fTaken;
            return named;
        }
        std::shared_lock<std::shared_mutex> lock(fHost.fSceneMutex);
        I3DShSceneHolder* current = fHost.fCurrentScene.Get();
        if (current) current->AddRef();
        return current;
    }

private:
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid, {{IID_I3DShUtilities, static_cast<I3DShUtilities*>(this)}});
    }
    RefHost::Impl& fHost;
};

class RefRoot final : public TRefUnknown<IQXUnknown> {
public:
    explicit RefRoot(RefHost::Impl& host) : fHost(host) {}

    // Every utility identifier is answered with its utility (one added reference);
    // IQXUnknown with the root itself.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override {
        ++fHost.fRootQueries;
        if (!out) return QX_E_UNEXPECTED;
        IQXUnknown* utility = fHost.Find(iid);
        if (utility) {
            RefStoreOut(reinterpret_cast<IQXUnknown**>(out), utility);
            return QX_S_OK;
        }
        return TRefUnknown<IQXUnknown>::QueryInterface(iid, out);
    }

private:
    void* FindInterface(const QXGUID& iid) override {
        return iid == IID_IQXUnknown ? static_cast<IQXUnknown*>(this) : nullptr;
    }
    RefHost::Impl& fHost;
};

} // namespace

RefHost::Impl::Impl() {
    fProcessorCount = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    // In the frame's acquisition order.
    fUtilities.push_back(
        {IID_IShUtilities, static_cast<IShUtilities*>(new RefShellUtilities(*this))});
    AddEmpty<IShFileFormatUtilities>(IID_IShFileFormatUtilities);
    AddEmpty<IShFileUtilities>(IID_IShFileUtilities);
    fUtilities.push_back(
        {IID_IShResourceUtilities, static_cast<IShResourceUtilities*>(new RefResourceUtilities())});
    fUtilities.push_back(
        {IID_IShSMPUtilities, static_cast<IShSMPUtilities*>(new RefSMPUtilities(*this))});
    AddEmpty<IShNetworkUtilities>(IID_IShNetworkUtilities);
    AddEmpty<IShDebugUtilities>(IID_IShDebugUtilities);
    fMemory.AddRef(); // the entry's reference
    fUtilities.push_back({IID_IShMemoryUtilities, static_cast<IShMemoryUtilities*>(&fMemory)});
    AddEmpty<IShSafeUtilities>(IID_IShSafeUtilities);
    AddEmpty<IShComponentUtilities>(IID_IShComponentUtilities);
    AddEmpty<IChangeManager>(IID_IChangeManager);
    AddEmpty<IShDragAndDropUtilities>(IID_IShDragAndDropUtilities);
    AddEmpty<IShPersonalityUtilities>(IID_IShPersonalityUtilities);
    AddEmpty<IShPartUtilities>(IID_IShPartUtilities);
    AddEmpty<IShMenuUtilities>(IID_IShMenuUtilities);
    AddEmpty<IShActionManager>(IID_IShActionManager);
    fUtilities.push_back(
        {IID_IShThreadUtilities, static_cast<IShThreadUtilities*>(new RefThreadUtilities(*this))});
    AddEmpty<IShMouseUtilities>(IID_IShMouseUtilities);
    AddEmpty<IShSoundUtilities>(IID_IShSoundUtilities);
    AddEmpty<IShParamUtilities>(IID_IShParamUtilities);
    AddEmpty<IMFClipboard>(IID_IMFClipboard);
    AddEmpty<IShRasterLayerUtilities>(IID_IShRasterLayerUtilities);
    AddEmpty<IShColorConversionUtilities>(IID_IShColorConversionUtilities);
    AddEmpty<IShImageUtilities>(IID_IShImageUtilities);
    AddEmpty<IShPixelBucketUtilities>(IID_IShPixelBucketUtilities);
    fUtilities.push_back(
        {IID_I3DShUtilities, static_cast<I3DShUtilities*>(new Ref3DUtilities(*this))});
    AddEmpty<IShMovieUtilities>(IID_IShMovieUtilities);
    AddEmpty<I3DDBActionServer>(IID_I3DDBActionServer);
    fRoot.Adopt(new RefRoot(*this));
}

RefHost::Impl::~Impl() {
    fCurrentScene.Clear();
    fRoot.Clear();
    // A utility a module still holds outlives the host (and shows as a leak).
    for (Entry& entry : fUtilities)
        entry.fUtility->Release();
    fUtilities.clear();
}

namespace {
// The frame's module-wide pointers exist once per process: so does the host.
std::atomic<bool> gHostAlive{false};
} // namespace

RefHost::RefHost() {
    if (gHostAlive.exchange(true)) throw std::logic_error("one RefHost at a time");
    fImpl.reset(new Impl);
    // The host's own frame copy allocates through the same utilities as the modules.
    IQXUnknown* root = fImpl->fRoot.Get();
    InitSafeUtilities(root);
    InitImagesUtilities(root);
    Init3DUtilities(root);
}

RefHost::~RefHost() {
    Cleanup3DUtilities();
    CleanupImagesUtilities();
    CleanUpSafeUtilities();
    fImpl.reset();
    gHostAlive = false;
}

IQXUnknown* RefHost::GetRoot() const {
    return fImpl->fRoot.Get();
}

RefMemoryUtilities& RefHost::GetMemory() {
    return fImpl->fMemory;
}

void RefHost::SetCurrentScene(I3DShSceneHolder* holder) {
    TQXCountedPtr<I3DShSceneHolder> previous;
    {
        std::unique_lock<std::shared_mutex> lock(fImpl->fSceneMutex);
        previous = fImpl->fCurrentScene;
        fImpl->fCurrentScene = holder;
        fImpl->fCurrentSceneName.store(holder, std::memory_order_release);
    }
    // The scene replaced is released outside the lock: its teardown may take time.
}

I3DShSceneHolder* RefHost::GetCurrentScene() const {
    std::shared_lock<std::shared_mutex> lock(fImpl->fSceneMutex);
    return fImpl->fCurrentScene.Get();
}

void RefHost::SetInterrupter(RefInterrupter* interrupter) {
    std::lock_guard<std::mutex> lock(fImpl->fProgressMutex);
    fImpl->fInterrupter = interrupter;
}

void RefHost::SetProcessorCount(int32_t count) {
    fImpl->fProcessorCount = count;
}

int64_t RefHost::GetYieldCount() const {
    return fImpl->fYieldCount.load();
}

int32_t RefHost::GetOpenProgressCount() const {
    return fImpl->fOpenProgress.load();
}

int32_t RefHost::GetResourceDepth() const {
    return static_cast<int32_t>(tResourceStack.size());
}

int32_t RefHost::GetUtilityRefCount(const QXGUID& iid) const {
    IQXUnknown* utility = fImpl->Find(iid);
    if (!utility) return -1;
    // AddRef/Release answer the new count; the pair leaves it unchanged.
    utility->AddRef();
    return static_cast<int32_t>(utility->Release());
}

int64_t RefHost::GetRootQueryCount() const {
    return fImpl->fRootQueries.load();
}

const char* RefGasString(int16_t index) {
    if (index < 1 || index > 8) return nullptr;
    return kGasStrings[index - 1];
}
