// Components with a persisted parameter block: the host's exchanger interface
// with its default answers.
#pragma once

#include "frame/TBasicUnknown.h"
#include "host/ExtensionInterfaces.h"

// Base for components that override only what they support. A query is tried against
// IExDataExchanger first and then falls through to TBasicUnknown.
class TBasicDataExchanger : public TBasicUnknown, public IExDataExchanger {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    // Calls through the IExDataExchanger view end in TBasicUnknown's counting, so both views share
    // one count.
    uint32_t AddRef() override { return TBasicUnknown::AddRef(); }
    uint32_t Release() override { return TBasicUnknown::Release(); }

    // Releases and clears the result; makes no copy.
    QXCOMErr Clone(IExDataExchanger** result, IQXUnknown* outer) override;
    // Does not look at its argument, so even null or a component of another class counts as equal;
    // a subclass whose parameters matter must override it.
    bool IsEqual(IExDataExchanger*) override { return true; }
    QXCOMErr GetParameter(uint32_t, void*) override { return QX_E_NOTIMPL; }
    QXCOMErr SetParameter(uint32_t, void*) override { return QX_E_NOTIMPL; }
    void* GetExtensionDataBuffer() override { return nullptr; }
    QXCOMErr ExtensionDataChanged() override { return QX_S_OK; }
    QXCOMErr HandleEvent(int32_t, IMFResponder*, void*) override { return QX_E_NOTIMPL; }
    QXCOMErr SimpleHandleEvent(int32_t, IMFResponder*, void*) override { return QX_E_NOTIMPL; }
    void GetUIHandler(TQXUIHandler& handler) override { handler = nullptr; }
    int16_t GetResID() override { return 0; }
    int16_t GetMiniPartID() override { return 0; }
    QXCOMErr OverridesMiniPartID() override { return QX_E_NOTIMPL; }
    // This and CopyComponentExtraData answer QX_E_UNHANDLED, which a caller can tell from the
    // QX_E_NOTIMPL used above.
    QXCOMErr InitComponent() override { return QX_E_UNHANDLED; }
    QXCOMErr CopyComponentExtraData(IExDataExchanger*) override { return QX_E_UNHANDLED; }
};
