// Data components (the volume modifiers): the host's data-component interface,
// whose view is the start of the object, over a data exchanger.
#pragma once

#include "frame/TBasicDataExchanger.h"

class TBasicDataComponent : public I3DExDataComponent, public TBasicDataExchanger {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return TBasicUnknown::AddRef(); }
    uint32_t Release() override { return TBasicUnknown::Release(); }

    QXCOMErr GetPostRenderList(TQXArray<uint32_t>&) override { return QX_E_NOTIMPL; }
    bool IsActive(I3DShTreeElement*) override { return true; }
    void GetVolumetricList(TQXArray<uint32_t>&) override {}
    bool CanImportData(I3DImportData*) override { return false; }
    bool ImportData(I3DImportData*) override { return false; }
    bool FullReRenderOfPreview() override { return false; }
};
