/*
 * Fills the module's global utility pointers by querying the host's root interface and gives those
 * references back at shutdown. Each of the three Init functions has a cleanup counterpart covering
 * the same pointers: general, image and 3D. Acquire and ReleaseUtility serve the raw pointers,
 * while the two counted pointers are filled and cleared through their own methods. A query may
 * leave a pointer null, so code that uses one tests it first, as QXRandom does.
 */
#include "frame/QXUtilities.h"

#include "frame/QXCriticalSection.h"

IShUtilities* gShellUtilities = nullptr;
IShFileFormatUtilities* gFileFormatUtilities = nullptr;
IShFileUtilities* gFileUtilities = nullptr;
IShResourceUtilities* gResourceUtilities = nullptr;
IShSMPUtilities* gShellSMPUtilities = nullptr;
// Counted, unlike its raw neighbours: it is filled through GetOutPtr and emptied with Clear,
// because ReleaseUtility only takes a raw pointer.
TQXCountedPtr<IShNetworkUtilities> gNetworkUtilities;
IShDebugUtilities* gDebugUtilities = nullptr;
IShMemoryUtilities* gMemoryUtilities = nullptr;
IShSafeUtilities* gShSafeUtilities = nullptr;
IShComponentUtilities* gComponentUtilities = nullptr;
IChangeManager* gChangeManager = nullptr;
IShDragAndDropUtilities* gDragAndDropUtilities = nullptr;
IShPersonalityUtilities* gPersonalityUtilities = nullptr;
IShPartUtilities* gPartUtilities = nullptr;
IShMenuUtilities* gMenuUtilities = nullptr;
IShActionManager* gActionManager = nullptr;
IShThreadUtilities* gShellThreadUtilities = nullptr;
IShMouseUtilities* gMouseUtilities = nullptr;
IShSoundUtilities* gSoundUtilities = nullptr;
IShParamUtilities* gParamUtilities = nullptr;
IMFClipboard* gClipboardUtilities = nullptr;
IShRasterLayerUtilities* gRasterLayerUtilities = nullptr;
IShColorConversionUtilities* gColorConversionUtilities = nullptr;
IShImageUtilities* gImageUtilities = nullptr;
IShPixelBucketUtilities* gPixelBucketUtilities = nullptr;
TQXCountedPtr<I3DShUtilities> gShell3DUtilities;
IShMovieUtilities* gShMovieUtilities = nullptr;
I3DDBActionServer* g3DDBActionServer = nullptr;

namespace {

// The iid and the slot's type must name the same interface. The cast to void** removes the
// compiler's check, so a mismatched pair would compile and later call through the wrong method
// table.
template <class T> void Acquire(IQXUnknown* root, const QXGUID& iid, T** slot) {
    // The result code is not examined: a missing utility simply stays null.
    root->QueryInterface(iid, reinterpret_cast<void**>(slot));
}

// Takes the slot by reference so that the global itself becomes null. A second cleanup then finds
// nothing to release.
template <class T> void ReleaseUtility(T*& slot) {
    if (slot) {
        T* p = slot;
        // Cleared before Release, so code that runs during the release sees null instead of a
        // pointer to an object that may be going away.
        slot = nullptr;
        p->Release();
    }
}

} // namespace

void InitSafeUtilities(IQXUnknown* root) {
    // A null root also skips InitSMP below, not just the queries.
    if (!root) return;
    Acquire(root, IID_IShUtilities, &gShellUtilities);
    Acquire(root, IID_IShFileFormatUtilities, &gFileFormatUtilities);
    Acquire(root, IID_IShFileUtilities, &gFileUtilities);
    Acquire(root, IID_IShResourceUtilities, &gResourceUtilities);
    Acquire(root, IID_IShSMPUtilities, &gShellSMPUtilities);
    Acquire(root, IID_IShNetworkUtilities, gNetworkUtilities.GetOutPtr());
    Acquire(root, IID_IShDebugUtilities, &gDebugUtilities);
    Acquire(root, IID_IShMemoryUtilities, &gMemoryUtilities);
    Acquire(root, IID_IShSafeUtilities, &gShSafeUtilities);
    Acquire(root, IID_IShComponentUtilities, &gComponentUtilities);
    Acquire(root, IID_IChangeManager, &gChangeManager);
    Acquire(root, IID_IShDragAndDropUtilities, &gDragAndDropUtilities);
    Acquire(root, IID_IShPersonalityUtilities, &gPersonalityUtilities);
    Acquire(root, IID_IShPartUtilities, &gPartUtilities);
    Acquire(root, IID_IShMenuUtilities, &gMenuUtilities);
    Acquire(root, IID_IShActionManager, &gActionManager);
    Acquire(root, IID_IShThreadUtilities, &gShellThreadUtilities);
    Acquire(root, IID_IShMouseUtilities, &gMouseUtilities);
    Acquire(root, IID_IShSoundUtilities, &gSoundUtilities);
    Acquire(root, IID_IShParamUtilities, &gParamUtilities);
    Acquire(root, IID_IMFClipboard, &gClipboardUtilities);
    // Comes after the queries, so gShellSMPUtilities and the other pointers above already have
    // their final values when it runs.
    InitSMP(true);
}

void InitImagesUtilities(IQXUnknown* root) {
    if (!root) return;
    Acquire(root, IID_IShRasterLayerUtilities, &gRasterLayerUtilities);
    Acquire(root, IID_IShColorConversionUtilities, &gColorConversionUtilities);
    Acquire(root, IID_IShImageUtilities, &gImageUtilities);
    Acquire(root, IID_IShPixelBucketUtilities, &gPixelBucketUtilities);
}

void Init3DUtilities(IQXUnknown* root) {
    if (!root) return;
    Acquire(root, IID_I3DShUtilities, gShell3DUtilities.GetOutPtr());
    Acquire(root, IID_IShMovieUtilities, &gShMovieUtilities);
    Acquire(root, IID_I3DDBActionServer, &g3DDBActionServer);
}

void Cleanup3DUtilities() {
    gShell3DUtilities.Clear();
    ReleaseUtility(gShMovieUtilities);
    ReleaseUtility(g3DDBActionServer);
}

void CleanupImagesUtilities() {
    ReleaseUtility(gRasterLayerUtilities);
    ReleaseUtility(gColorConversionUtilities);
    ReleaseUtility(gImageUtilities);
    ReleaseUtility(gPixelBucketUtilities);
}

// Needs no record of what was acquired, since null slots are passed over. The order is not the
// reverse of acquisition: the component utilities go first, and gShellUtilities follows the file
// and resource utilities.
void CleanUpSafeUtilities() {
    ReleaseUtility(gComponentUtilities);
    ReleaseUtility(gShellSMPUtilities);
    ReleaseUtility(gMemoryUtilities);
    ReleaseUtility(gDebugUtilities);
    ReleaseUtility(gShSafeUtilities);
    ReleaseUtility(gResourceUtilities);
    ReleaseUtility(gFileUtilities);
    ReleaseUtility(gFileFormatUtilities);
    ReleaseUtility(gShellUtilities);
    gNetworkUtilities.Clear();
    ReleaseUtility(gShellThreadUtilities);
    ReleaseUtility(gActionManager);
    ReleaseUtility(gMenuUtilities);
    ReleaseUtility(gPartUtilities);
    ReleaseUtility(gPersonalityUtilities);
    ReleaseUtility(gDragAndDropUtilities);
    ReleaseUtility(gChangeManager);
    ReleaseUtility(gClipboardUtilities);
    ReleaseUtility(gMouseUtilities);
    ReleaseUtility(gSoundUtilities);
    ReleaseUtility(gParamUtilities);
    // Runs whether or not InitSafeUtilities got as far as InitSMP, and at a point where the
    // pointers above are already null.
    TerminateSMP();
}

// Without the shell utilities each call gives the same 0, so a caller must not loop until the
// value changes.
int32_t QXRandom() {
    return gShellUtilities ? gShellUtilities->GetRandom() : 0;
}

// A seed given while gShellUtilities is null is dropped, not kept for later.
void QXSetRandomSeed(int32_t seed) {
    if (gShellUtilities) gShellUtilities->SetRandomSeed(seed);
}
