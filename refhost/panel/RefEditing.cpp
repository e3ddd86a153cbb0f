#include "refhost/panel/RefEditing.h"

#include <cstddef>

#include "frame/QXString.h"

static_assert(offsetof(RefMultiCompData, fMessage) == 0, "message first");
static_assert(offsetof(RefMultiCompData, fChooser) == 8, "chooser reference after the message");
static_assert(sizeof(RefMultiCompData) == 16, "the record a panel hands over");

QXCOMErr RefPanelPart::GetPartValue(void* value, int32_t typeCode) {
    if (!value || !fReadable) return QX_E_UNEXPECTED;
    if (typeCode == kRefTypeInt32) {
        *static_cast<int32_t*>(value) = fInt;
    } else if (typeCode == kRefTypeBool) {
        *static_cast<uint8_t*>(value) = fBool ? 1 : 0;
    } else if (typeCode == kRefTypeString) {
        static_cast<TQXString*>(value)->FromText(fText.data(), static_cast<uint32_t>(fText.size()));
    } else {
        return QX_E_UNEXPECTED;
    }
    return QX_S_OK;
}

QXCOMErr RefPanelPart::SetPartValue(const void* value, int32_t typeCode, bool markChanged,
                                    bool notify) {
    if (!value) return QX_E_UNEXPECTED;
    SetRecord record{typeCode, 0, false, std::string(), markChanged, notify};
    if (typeCode == kRefTypeInt32) {
        fInt = record.fInt = *static_cast<const int32_t*>(value);
    } else if (typeCode == kRefTypeBool) {
        fBool = record.fBool = *static_cast<const uint8_t*>(value) != 0;
    } else if (typeCode == kRefTypeString) {
        const TQXString* text = static_cast<const TQXString*>(value);
        fText = record.fText = std::string(text->StrGet(), text->GetByteLength());
    } else {
        return QX_E_UNEXPECTED;
    }
    fSets.push_back(record);
    return QX_S_OK;
}

QXCOMErr RefPanelPart::FindChildPartByID(IMFPart** child, int32_t id) {
    if (!child) return QX_E_UNEXPECTED;
    RefStoreOut<IMFPart>(child, id == fID ? static_cast<IMFPart*>(this) : nullptr);
    return *child ? QX_S_OK : QX_E_UNEXPECTED;
}

QXCOMErr RefPanelPart::BroadcastMessageUp(int32_t message, IMFResponder* source, void* data) {
    fBroadcasts.push_back({message, source, data});
    return QX_S_OK;
}

void* RefPanelPart::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_IMFPart, static_cast<IMFPart*>(this)},
                             {IID_IMFResponder, static_cast<IMFResponder*>(this)}});
}

RefChooser::~RefChooser() = default;

QXCOMErr RefChooser::SetChosenComponents(const TQXCountedPtrArray<IShParameterComponent>& list) {
    ++fSetCount;
    fList = list;
    return QX_S_OK;
}

QXCOMErr RefChooser::GetChosenComponents(TQXCountedPtrArray<IShParameterComponent>& list) {
    ++fGetCount;
    list = fList;
    return list.GetElemCount() == fList.GetElemCount() ? QX_S_OK : QX_E_UNEXPECTED;
}

void* RefChooser::FindInterface(const QXGUID& iid) {
    return RefFindView(
        iid, {{IID_IMultipleComponentChooser, static_cast<IMultipleComponentChooser*>(this)},
              {IID_IMFResponder, static_cast<IMFResponder*>(this)}});
}

QXCOMErr RefHandOverComponents(IExDataExchanger* primitive,
                               const std::vector<IShParameterComponent*>& components, bool* taken) {
    if (taken) *taken = false;
    if (!primitive) return QX_E_UNEXPECTED;
    TQXCountedPtr<RefChooser> chooser;
    chooser.Adopt(new RefChooser());
    for (IShParameterComponent* component : components)
        chooser->AddComponent(component);
    TQXCountedPtr<RefPanelPart> part;
    part.Adopt(new RefPanelPart(kRefPartControl));

    // The primitive owns the record from here on: it releases the chooser and frees it.
    RefMultiCompData* record = new RefMultiCompData(kRefMsgChooserChanged, chooser.Get());
    if (!record) return QX_E_UNEXPECTED;
    const QXCOMErr result = primitive->SimpleHandleEvent(
        kMsgPartValueChanged, static_cast<IMFResponder*>(part.Get()), record);
    if (taken) *taken = chooser->GetGetCount() > 0;
    return result;
}
