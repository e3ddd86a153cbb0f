// The module's four exports. Compiled into each module, so that every module has
// its own lifetime state.
#include "frame/QXModule.h"
#include "frame/QXUtilities.h"
#include "frame/TBasicObjectFactory.h"

bool gCleanUpHasBeenDone = false;

void ExtensionInit(IQXUnknown* root) {
    InitImagesUtilities(root);
    Init3DUtilities(root);
    Extension3DInit(root);
}

void ExtensionCleanup() {
    Extension3DCleanup();
    Cleanup3DUtilities();
    CleanupImagesUtilities();
}

QX_EXPORT QXCOMErr QXDllInit(IQXUnknown* root) {
    InitSafeUtilities(root);
    ExtensionInit(root);
    return QX_S_OK;
}

QX_EXPORT QXCOMErr QXDllCleanUp() {
    if (gCleanUpHasBeenDone) return QX_S_OK;
    ExtensionCleanup();
    CleanUpSafeUtilities();
    gCleanUpHasBeenDone = true;
    return QX_S_OK;
}

QX_EXPORT QXCOMErr QXDllCanUnloadNow() {
    return gBasicComRefCount > 0 ? QX_S_FALSE : QX_S_OK;
}

QX_EXPORT QXCOMErr QXDllGetClassObject(const QXGUID& classID, const QXGUID& iid, void** out) {
    // A factory is made for any identifier; an unknown class shows in CreateInstance.
    IQXClassFactory* factory = nullptr;
    {
        TQXCountedCreateHelper<IQXClassFactory> creator(&factory, __FILE__, __LINE__);
        creator = new TBasicObjectFactory(classID);
    }
    const QXCOMErr result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
}
