/*
 * Opens a shared library, keeps its four entry points as function pointers and forwards calls
 * through them. A successful Load sets the handle and pointers together, and a successful Unload
 * clears them together, so the forwarding methods test only their own pointer. Instances come from
 * GetClassObject by way of GetFactory and CreateInstance. Unload closes only when the module
 * agrees, and the destructor takes the same path.
 */
#include "refhost/services/RefModule.h"

#include <dlfcn.h>

#include <cstdio>

RefModule::~RefModule() {
    // If Unload refuses here, the library stays mapped after this object is gone, so surviving
    // module objects keep their code.
    Unload();
}

bool RefModule::Load(const std::string& path, IQXUnknown* root, bool initialise) {
    if (fHandle) {
        fError = "a module is already loaded from " + fPath;
        return false;
    }
    fPath = path;
    fError.clear();
    fCleanedUp = false;
    fKeptLoaded = false;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        fError = reason ? reason : ("cannot open " + path);
        return false;
    }
    auto find = [&](const char* name) {
        void* symbol = dlsym(handle, name);
        // Only the first missing name is kept, although all four are looked up.
        if (!symbol && fError.empty()) fError = path + ": missing export " + name;
        return symbol;
    };
    void* init = find("QXDllInit");
    void* cleanUp = find("QXDllCleanUp");
    void* canUnload = find("QXDllCanUnloadNow");
    void* getClassObject = find("QXDllGetClassObject");
    if (!init || !cleanUp || !canUnload || !getClassObject) {
        dlclose(handle);
        return false;
    }
    // Members are set only once every export is found, so after a failed Load another can be
    // tried.
    fHandle = handle;
    fInit = reinterpret_cast<InitFunction>(init);
    fCleanUp = reinterpret_cast<CleanUpFunction>(cleanUp);
    fCanUnloadNow = reinterpret_cast<CanUnloadNowFunction>(canUnload);
    fGetClassObject = reinterpret_cast<GetClassObjectFunction>(getClassObject);
    if (initialise) Init(root);
    return true;
}

QXCOMErr RefModule::Init(IQXUnknown* root) {
    return fInit ? fInit(root) : QX_E_UNEXPECTED;
}

QXCOMErr RefModule::CleanUp() {
    if (!fCleanUp) return QX_E_UNEXPECTED;
    // Set before the call, so Unload does not repeat the clean-up even when the export returns an
    // error.
    fCleanedUp = true;
    return fCleanUp();
}

QXCOMErr RefModule::CanUnloadNow() {
    return fCanUnloadNow ? fCanUnloadNow() : QX_S_OK;
}

QXCOMErr RefModule::GetClassObject(const QXGUID& classID, const QXGUID& iid, void** out) {
    return fGetClassObject ? fGetClassObject(classID, iid, out) : QX_E_UNEXPECTED;
}

TQXCountedPtr<IQXClassFactory> RefModule::GetFactory(const QXGUID& classID, QXCOMErr* result) {
    TQXCountedPtr<IQXClassFactory> factory;
    const QXCOMErr code = GetClassObject(classID, IID_IQXClassFactory, factory.GetOutVoid());
    if (result) *result = code;
    if (code != QX_S_OK) factory.Adopt(nullptr);
    return factory;
}

QXCOMErr RefModule::CreateInstance(const QXGUID& classID, IQXUnknown* outer, const QXGUID& iid,
                                   void** out) {
    QXCOMErr code = QX_S_OK;
    TQXCountedPtr<IQXClassFactory> factory = GetFactory(classID, &code);
    // A factory that is null despite QX_S_OK still becomes an error for the caller.
    if (!factory) return code != QX_S_OK ? code : QX_E_UNEXPECTED;
    return factory->CreateInstance(outer, iid, out);
}

bool RefModule::Unload() {
    if (!fHandle) return true;
    if (CanUnloadNow() != QX_S_OK) {
        // Objects of the module are still alive: closing the library would pull the
        // code from under them, and cleaning up would leave them without utilities.
        if (!fKeptLoaded)
            std::fprintf(stderr, "%s: objects of the module are still alive; kept loaded\n",
                         fPath.c_str());
        // Set after the message, so repeated refusals print it once.
        fKeptLoaded = true;
        fError = "objects of the module are still alive";
        return false;
    }
    if (!fCleanedUp) CleanUp();
    dlclose(fHandle);
    fHandle = nullptr;
    fInit = nullptr;
    fCleanUp = nullptr;
    fCanUnloadNow = nullptr;
    fGetClassObject = nullptr;
    fKeptLoaded = false;
    return true;
}
