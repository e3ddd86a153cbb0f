// A plug-in module loaded the way the host application loads one: dlopen, the
// four exports, QXDllInit with the host's root, class factories, and before
// unloading QXDllCanUnloadNow and QXDllCleanUp. Nothing else of a module is
// reachable from the host.
#pragma once

#include <string>

#include "frame/QXCountedPtr.h"
#include "host/IQXUnknown.h"

class RefModule {
public:
    using InitFunction = QXCOMErr (*)(IQXUnknown* root);
    using CleanUpFunction = QXCOMErr (*)();
    using CanUnloadNowFunction = QXCOMErr (*)();
    using GetClassObjectFunction = QXCOMErr (*)(const QXGUID& classID, const QXGUID& iid,
                                                void** out);

    RefModule() = default;
    // Unloads (see Unload).
    ~RefModule();
    RefModule(const RefModule&) = delete;
    RefModule& operator=(const RefModule&) = delete;

    // Opens the library (RTLD_NOW | RTLD_LOCAL) and finds the four exports, then,
    // when initialise is true, calls QXDllInit with root (which may be null). False,
    // with GetError() set and nothing kept open, when the library or an export is
    // missing.
    bool Load(const std::string& path, IQXUnknown* root, bool initialise = true);

    // The exports, called as they stand (they must be loaded).
    QXCOMErr Init(IQXUnknown* root);
    QXCOMErr CleanUp();
    QXCOMErr CanUnloadNow();
    QXCOMErr GetClassObject(const QXGUID& classID, const QXGUID& iid, void** out);

    // The class factory of a class, or null (the code goes to *result when given).
    TQXCountedPtr<IQXClassFactory> GetFactory(const QXGUID& classID, QXCOMErr* result = nullptr);
    // A new instance of a class through its factory: CreateInstance(outer, iid, out).
    QXCOMErr CreateInstance(const QXGUID& classID, IQXUnknown* outer, const QXGUID& iid,
                            void** out);
    // A new stand-alone instance answering iid, or null (the code goes to *result).
    template <class T>
    TQXCountedPtr<T> Create(const QXGUID& classID, const QXGUID& iid, QXCOMErr* result = nullptr) {
        TQXCountedPtr<T> object;
        const QXCOMErr code = CreateInstance(classID, nullptr, iid, object.GetOutVoid());
        if (result) *result = code;
        if (code != QX_S_OK) object.Adopt(nullptr);
        return object;
    }

    // Unloads the module: asks QXDllCanUnloadNow first; while it answers 1 (objects
    // of the module are alive) the module is neither cleaned up nor closed, and the
    // answer is reported (IsKeptLoaded, GetError, and a line on stderr). Otherwise
    // QXDllCleanUp runs (when it has not yet) and the library is closed. Returns
    // whether it was closed.
    bool Unload();

    bool IsLoaded() const { return fHandle != nullptr; }
    bool IsKeptLoaded() const { return fKeptLoaded; }
    const std::string& GetPath() const { return fPath; }
    const std::string& GetError() const { return fError; }

private:
    void* fHandle = nullptr;
    InitFunction fInit = nullptr;
    CleanUpFunction fCleanUp = nullptr;
    CanUnloadNowFunction fCanUnloadNow = nullptr;
    GetClassObjectFunction fGetClassObject = nullptr;
    bool fCleanedUp = false;
    bool fKeptLoaded = false;
    std::string fPath;
    std::string fError;
};
