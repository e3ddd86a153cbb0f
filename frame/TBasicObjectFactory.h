// The class factory handed out by QXDllGetClassObject.
#pragma once

#include "frame/TBasicUnknown.h"

class TBasicObjectFactory final : public TBasicUnknown, public IQXClassFactory {
public:
    explicit TBasicObjectFactory(const QXGUID& classID) : fClassID(classID) {}

    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return TBasicUnknown::AddRef(); }
    uint32_t Release() override { return ReleaseAs(this); }
    QXCOMErr CreateInstance(IQXUnknown* outer, const QXGUID& iid, void** out) override;
    // Locks are not counted; only live objects keep the module loaded.
    QXCOMErr LockServer(bool) override { return QX_S_OK; }

private:
    QXGUID fClassID;
};
