#include "refhost/panel/RefPanel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/GasClassIDs.h"
#include "frame/QXException.h"
#include "frame/QXString.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/memory/RefUnknown.h"
#include "refhost/panel/RefEditing.h"
#include "refhost/panel/RefPanelResources.h"
#include "refhost/params/RefJsonValues.h"
#include "refhost/params/RefParamValues.h"
#include "refhost/params/RefSpelling.h"
#include "refhost/services/RefModule.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr int32_t kTypeInt32 = QXFourCC("in32");
constexpr int32_t kTypeFloat = QXFourCC("fl32");
constexpr int32_t kTypeBool = QXFourCC("bool");
constexpr int32_t kTypeString = QXFourCC("str ");
// The host tells the plug-in parts that the panel shows the component's values.
constexpr int32_t kMsgPanelShown = 104;

// The plug-in parts a description may name, by the Gas module's published identifiers.
struct PlugInClass {
    const char* fName;
    QXGUID fClassID;
};
const PlugInClass kPlugInClasses[] = {
    {"GasCommonPart", CLSID_GasCommonPart},         {"ShaderPopupPart", CLSID_ShaderPopupPart},
    {"ShaderChooserPart", CLSID_ShaderChooserPart}, {"MeshPopupPart", CLSID_MeshPopupPart},
    {"MeshChooserPart", CLSID_MeshChooserPart},
};

std::string CodeText(int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    return text;
}

bool IsCodeText(const std::string& text) {
    return text.size() == 4;
}

int32_t CodeOf(const std::string& text) {
    uint32_t code = 0;
    for (char c : text)
        code = (code << 8) | static_cast<uint8_t>(c);
    return static_cast<int32_t>(code);
}

std::string HexCode(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// The values of one resource attribute: numbers and four-character codes, in order.
class RefAttributeStream final : public TRefUnknown<IMFAttributeStream> {
public:
    explicit RefAttributeStream(std::vector<int32_t> tokens) : fTokens(std::move(tokens)) {}

    QXCOMErr ReadInt32(int32_t& value) override { return Next(value); }
    QXCOMErr ReadFourCharCode(int32_t& value) override { return Next(value); }

private:
    QXCOMErr Next(int32_t& value) {
        if (fNext >= fTokens.size()) return QX_E_UNEXPECTED;
        value = fTokens[fNext++];
        return QX_S_OK;
    }
    void* FindInterface(const QXGUID& iid) override {
        return RefFindView(iid, {{IID_IMFAttributeStream, static_cast<IMFAttributeStream*>(this)}});
    }

    std::vector<int32_t> fTokens;
    size_t fNext = 0;
};

template <class V> void Store(void* block, uint32_t offset, const V& value) {
    std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof value);
}

template <class V> V Load(const void* block, uint32_t offset) {
    V value;
    std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof value);
    return value;
}

RefPartKind KindOf(const std::string& text, const std::string& where) {
    static const struct {
        const char* fName;
        RefPartKind fKind;
    } kKinds[] = {{"group", RefPartKind::kGroup},       {"number", RefPartKind::kNumber},
                  {"checkbox", RefPartKind::kCheckbox}, {"text", RefPartKind::kText},
                  {"button", RefPartKind::kButton},     {"popup", RefPartKind::kPopup},
                  {"chooser", RefPartKind::kChooser}};
    for (const auto& k : kKinds)
        if (text == k.fName) return k.fKind;
    throw RefPanelFailure(where + ": unknown part kind \"" + text + "\"");
}

// Binds a value part to its field ("fName" or "fName[element]").
void BindField(const Json& bind, const RefClassInfo& info, RefHostPart* part,
               const std::string& where) {
    std::string name = bind.get<std::string>();
    int32_t element = -1;
    const size_t bracket = name.find('[');
    if (bracket != std::string::npos) {
        element = std::atoi(name.c_str() + bracket + 1);
        name = name.substr(0, bracket);
    }
    const RefParamField* field = info.FindField(name);
    if (!field) throw RefPanelFailure(where + ": no field " + name);
    part->Bind(field, element);
}

// A popup's items: texts, [text, code] pairs (a coded popup) and null separators.
void SetPopupItems(const Json& entries, RefHostPart* part) {
    std::vector<RefPopupItem> items;
    bool coded = false;
    for (const Json& entry : entries) {
        RefPopupItem item;
        if (entry.is_null()) {
            item.fSeparator = true;
        } else if (entry.is_array()) {
            item.fText = entry[0].get<std::string>();
            item.fCode = CodeOf(entry[1].get<std::string>());
            coded = true;
        } else {
            item.fText = entry.get<std::string>();
        }
        items.push_back(item);
    }
    part->SetItems(items, coded);
    part->StorePopupValue(coded ? items.front().fCode : 0);
}

// Hands a plug-in part its resource attributes, each a number, a code or a list of them.
void ReadAttributes(const Json& attributes, RefHostPart* part) {
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        std::vector<int32_t> tokens;
        const Json values = it.value().is_array() ? it.value() : Json::array({it.value()});
        for (const Json& value : values)
            tokens.push_back(value.is_string() ? CodeOf(value.get<std::string>())
                                               : value.get<int32_t>());
        TQXCountedPtr<RefAttributeStream> stream;
        stream.Adopt(new RefAttributeStream(tokens));
        part->GetExPart()->ReadAttribute(CodeOf(it.key()), stream.Get());
    }
}

// Makes the part an aggregate around the Gas module's plug-in part the description names.
void AddPlugInPart(const Json& description, const RefModules& modules, RefHostPart* part,
                   const std::string& where) {
    const std::string name = description["part"].get<std::string>();
    const PlugInClass* plugIn = nullptr;
    for (const PlugInClass& candidate : kPlugInClasses)
        if (name == candidate.fName) plugIn = &candidate;
    if (!plugIn) throw RefPanelFailure(where + ": unknown plug-in part " + name);
    if (!modules.fGas || !modules.fGas->IsLoaded())
        throw RefPanelFailure(where + ": the Gas module is not loaded");
    QXCOMErr code = QX_S_OK;
    TQXCountedPtr<IQXClassFactory> factory = modules.fGas->GetFactory(plugIn->fClassID, &code);
    if (factory) code = part->Aggregate(factory.Get());
    if (!factory || code != QX_S_OK || !part->GetExPart() || !part->GetExResponder())
        throw RefPanelFailure(where + ": the Gas module made no " + name + " (" + HexCode(code) +
                              ")");
    part->SetPlugInName(name);
    // The attributes are read while the part is built, before its children.
    if (description.contains("attributes")) ReadAttributes(description["attributes"], part);
}

// The number a number part takes: of its field's type and within its range, checked
// as the loader checks it, so that a panel never writes what a saved scene could not
// load again.
double CheckedNumber(const RefHostPart& part, const std::string& name, const Json& value) {
    if (!value.is_number()) throw RefPanelError("\"" + name + "\" takes a number");
    const RefParamField* field = part.GetField();
    if (!field) return value.get<double>();
    if ((field->fType == RefParamType::kInt32 || field->fType == RefParamType::kFourCC) &&
        !value.is_number_integer())
        throw RefPanelError("\"" + name + "\" takes an integer");
    try {
        RefCheckParamNumber(*field, value, "\"" + name + "\"");
    } catch (const RefSceneError& error) {
        throw RefPanelError(error.what());
    }
    return value.get<double>();
}

// An item index as a 32-bit integer (a larger one would wrap to another item).
int32_t ItemIndex(const Json& value, const std::string& path) {
    try {
        return static_cast<int32_t>(RefJson::Integer(value, path, INT32_MIN, INT32_MAX));
    } catch (const RefSceneError& error) {
        throw RefPanelError(error.what());
    }
}

// The item a popup value names: an index, or a code of a coded popup.
int32_t PopupIndex(const RefHostPart& part, const std::string& name, const Json& value) {
    if (value.is_number_integer()) return ItemIndex(value, "\"" + name + "\"");
    const auto& items = part.GetItems();
    const std::string code = value.is_string() ? value.get<std::string>() : std::string();
    int32_t found = -1;
    for (size_t i = 0; i < items.size() && part.IsCoded() && IsCodeText(code); ++i)
        if (!items[i].fSeparator && items[i].fCode == CodeOf(code)) found = static_cast<int32_t>(i);
    if (found >= 0) return found;
    std::string known;
    for (const RefPopupItem& item : items)
        if (!item.fSeparator && part.IsCoded())
            known += (known.empty() ? "" : ", ") + CodeText(item.fCode);
    throw RefPanelError("\"" + name + "\" takes an item index" +
                        (known.empty() ? std::string() : " or one of " + known));
}

// The value of a part as the state shows it.
Json PartValue(const RefHostPart& part) {
    const RefParamField* field = part.GetField();
    switch (part.GetKind()) {
    case RefPartKind::kNumber:
        if (field &&
            (field->fType == RefParamType::kInt32 || field->fType == RefParamType::kFourCC))
            return static_cast<int64_t>(part.GetNumber());
        if (std::isfinite(part.GetNumber()))
            return RefShortestDouble(static_cast<float>(part.GetNumber()));
        return nullptr;
    case RefPartKind::kCheckbox:
        return part.GetFlag();
    case RefPartKind::kText:
        return part.GetText();
    case RefPartKind::kPopup:
        if (part.IsCoded()) return CodeText(part.GetPopupValue());
        return part.GetPopupValue();
    default:
        return nullptr;
    }
}

// A popup's item texts (null for a separator), or the class names a chooser holds.
Json PartItems(const RefHostPart& part) {
    Json items = Json::array();
    if (part.GetKind() == RefPartKind::kPopup) {
        for (const RefPopupItem& item : part.GetItems())
            items.push_back(item.fSeparator ? Json(nullptr) : Json(item.fText));
        return items;
    }
    const auto& components = part.GetComponents();
    for (uint32_t i = 0; i < components.GetElemCount(); ++i) {
        // Every component of this host is a parameter component.
        const RefParameterComponent* component =
            static_cast<const RefParameterComponent*>(components[i]);
        const RefClassInfo* info = component ? component->GetClassInfo() : nullptr;
        items.push_back(info ? Json(info->fName) : Json(nullptr));
    }
    return items;
}

// One part of the state: id, kind, value, whether enabled, items, field and plug-in part.
Json PartState(const RefHostPart& part) {
    Json entry = Json::object();
    entry["id"] = part.GetIDText();
    entry["kind"] = RefPartKindName(part.GetKind());
    entry["value"] = PartValue(part);
    entry["enabled"] = part.IsEnabled();
    if (part.GetKind() == RefPartKind::kPopup || part.GetKind() == RefPartKind::kChooser)
        entry["items"] = PartItems(part);
    if (part.GetField()) entry["field"] = part.GetFieldText();
    // A ramp-off switch shows the name a scene writes for its mode.
    if (part.GetKind() == RefPartKind::kCheckbox)
        if (const RefFlagName* flag = RefFlagNameOfSwitch(part.GetIDText()))
            entry["label"] = flag->fName;
    if (!part.GetPlugInName().empty()) entry["part"] = part.GetPlugInName();
    return entry;
}

} // namespace

const char* RefPartKindName(RefPartKind kind) {
    switch (kind) {
    case RefPartKind::kGroup:
        return "group";
    case RefPartKind::kNumber:
        return "number";
    case RefPartKind::kCheckbox:
        return "checkbox";
    case RefPartKind::kText:
        return "text";
    case RefPartKind::kButton:
        return "button";
    case RefPartKind::kPopup:
        return "popup";
    case RefPartKind::kChooser:
        return "chooser";
    }
    return "part";
}

bool RefPanelTarget::TakesComponentLists() const {
    return fClass && fClass->fKind == RefClassKind::kPrimitive && fExchanger;
}

// ---------------------------------------------------------------------------
// RefHostPart

RefHostPart::RefHostPart(RefPanel* panel, RefHostPart* parent, RefPartKind kind, int32_t id)
    : fPanel(panel), fParent(parent), fKind(kind), fID(id) {}

RefHostPart::~RefHostPart() = default;

QXCOMErr RefHostPart::AnswerInterface(void* view, void** out) {
    // Reference first: the slot may hold the last reference to this very part.
    AddRef();
    void* old = *out;
    *out = view;
    if (old) static_cast<IQXUnknown*>(old)->Release();
    return QX_S_OK;
}

QXCOMErr RefHostPart::QueryInterface(const QXGUID& iid, void** out) {
    if (!out) return QX_E_UNEXPECTED;
    if (void* view = RefFindView(iid, {{IID_IMFPart, static_cast<IMFPart*>(this)},
                                       {IID_IMFResponder, static_cast<IMFResponder*>(this)}}))
        return AnswerInterface(view, out);
    if (iid == IID_IMFTextPopupPart && fKind == RefPartKind::kPopup)
        return AnswerInterface(static_cast<IMFTextPopupPart*>(this), out);
    if (iid == IID_IMultipleComponentChooser && fKind == RefPartKind::kChooser)
        return AnswerInterface(static_cast<IMultipleComponentChooser*>(this), out);
    // The plug-in part passes back what it does not answer; such a request,
    // arriving while we are handing it on, has no answer.
    if (fInner && !fDestroying && !fDelegating) {
        fDelegating = true;
        const QXCOMErr result = fInner->QueryInterface(iid, out);
        fDelegating = false;
        return result;
    }
    RefReleaseOut(out);
    return QX_E_NOINTERFACE;
}

uint32_t RefHostPart::AddRef() {
    return static_cast<uint32_t>(++fRefCount);
}

uint32_t RefHostPart::Release() {
    if (fDestroying) return 0xFFFFFFFFu;
    const int32_t count = --fRefCount;
    if (count != 0) return static_cast<uint32_t>(count);
    fDestroying = true;
    if (fInner) {
        IQXUnknown* inner = fInner;
        fInner = nullptr;
        fExPart = nullptr;
        fExResponder = nullptr;
        inner->Release();
    }
    delete this;
    return 0;
}

QXCOMErr RefHostPart::Aggregate(IQXClassFactory* factory) {
    if (!factory) return QX_E_UNEXPECTED;
    void* inner = nullptr;
    // The plug-in's AddRef and Release during creation come back here and cancel out.
    const QXCOMErr code =
        factory->CreateInstance(static_cast<IMFPart*>(this), IID_IQXUnknown, &inner);
    if (code != QX_S_OK) return code;
    if (!inner) return QX_E_UNEXPECTED;
    fInner = static_cast<IQXUnknown*>(inner);
    // Borrowed views: each query's reference went to this part and is given back.
    void* view = nullptr;
    if (fInner->QueryInterface(IID_IMFExPart, &view) == QX_S_OK && view) {
        fExPart = static_cast<IMFExPart*>(view);
        fExPart->Release();
    }
    view = nullptr;
    if (fInner->QueryInterface(IID_IMFExResponder, &view) == QX_S_OK && view) {
        fExResponder = static_cast<IMFExResponder*>(view);
        fExResponder->Release();
    }
    return QX_S_OK;
}

std::string RefHostPart::GetIDText() const {
    return CodeText(fID);
}

std::string RefHostPart::GetFieldText() const {
    if (!fField) return std::string();
    if (fElement >= 0) return std::string(fField->fName) + "[" + std::to_string(fElement) + "]";
    return fField->fName;
}

RefHostPart* RefHostPart::AddChild(RefPartKind kind, int32_t id) {
    TQXCountedPtr<RefHostPart> child;
    child.Adopt(new RefHostPart(fPanel, this, kind, id));
    fChildren.push_back(child);
    return child.Get();
}

bool RefHostPart::IsEnabled() const {
    for (const RefHostPart* part = this; part; part = part->fParent)
        if (!part->fEnabled) return false;
    return true;
}

void RefHostPart::SetItems(const std::vector<RefPopupItem>& items, bool coded) {
    fItems = items;
    fCoded = coded;
}

QXCOMErr RefHostPart::GetPartValue(void* value, int32_t typeCode) {
    if (!value) return QX_E_UNEXPECTED;
    switch (fKind) {
    case RefPartKind::kNumber:
        if (typeCode == kTypeInt32) {
            *static_cast<int32_t*>(value) = static_cast<int32_t>(fNumber);
            return QX_S_OK;
        }
        if (typeCode == kTypeFloat) {
            *static_cast<float*>(value) = static_cast<float>(fNumber);
            return QX_S_OK;
        }
        break;
    case RefPartKind::kCheckbox:
        if (typeCode == kTypeBool) {
            *static_cast<uint8_t*>(value) = fFlag ? 1 : 0;
            return QX_S_OK;
        }
        break;
    case RefPartKind::kText:
        if (typeCode == kTypeString) {
            static_cast<TQXString*>(value)->FromText(fText.data(),
                                                     static_cast<uint32_t>(fText.size()));
            return QX_S_OK;
        }
        break;
    case RefPartKind::kPopup:
        if (typeCode == kTypeInt32) {
            *static_cast<int32_t*>(value) = fPopupValue;
            return QX_S_OK;
        }
        if (typeCode == kTypeString) {
            // The chosen item's text: by code, or by index.
            for (size_t i = 0; i < fItems.size(); ++i) {
                const bool chosen = fCoded ? fItems[i].fCode == fPopupValue
                                           : static_cast<int32_t>(i) == fPopupValue;
                if (chosen && !fItems[i].fSeparator) {
                    static_cast<TQXString*>(value)->FromText(
                        fItems[i].fText.data(), static_cast<uint32_t>(fItems[i].fText.size()));
                    return QX_S_OK;
                }
            }
        }
        break;
    default:
        break;
    }
    return QX_E_UNEXPECTED;
}

QXCOMErr RefHostPart::SetPartValue(const void* value, int32_t typeCode, bool, bool notify) {
    if (!value) return QX_E_UNEXPECTED;
    if (fKind == RefPartKind::kNumber && typeCode == kTypeInt32)
        fNumber = *static_cast<const int32_t*>(value);
    else if (fKind == RefPartKind::kNumber && typeCode == kTypeFloat)
        fNumber = *static_cast<const float*>(value);
    else if (fKind == RefPartKind::kCheckbox && typeCode == kTypeBool)
        fFlag = *static_cast<const uint8_t*>(value) != 0;
    else if (fKind == RefPartKind::kText && typeCode == kTypeString) {
        const TQXString* text = static_cast<const TQXString*>(value);
        fText.assign(text->StrGet(), text->GetByteLength());
    } else if (fKind == RefPartKind::kPopup && typeCode == kTypeInt32)
        fPopupValue = *static_cast<const int32_t*>(value);
    else
        return QX_E_UNEXPECTED;
    WriteField();
    if (notify) BroadcastMessageUp(kMsgPartValueChanged, static_cast<IMFResponder*>(this), nullptr);
    return QX_S_OK;
}

void RefHostPart::CommitUserChange() {
    WriteField();
    BroadcastMessageUp(kMsgPartValueChanged, static_cast<IMFResponder*>(this), nullptr);
}

void RefHostPart::WriteField() {
    void* block = fPanel->GetBlock();
    if (!fField || !block) return;
    const uint32_t offset = fField->fOffset;
    switch (fField->fType) {
    case RefParamType::kFloat:
        Store(block, offset, static_cast<float>(fNumber));
        break;
    case RefParamType::kFloatArray:
        Store(block, offset + 4 * static_cast<uint32_t>(fElement), static_cast<float>(fNumber));
        break;
    case RefParamType::kInt32:
    case RefParamType::kFourCC: {
        int32_t v = 0;
        if (fKind == RefPartKind::kPopup)
            v = fPopupValue;
        else if (fKind == RefPartKind::kCheckbox)
            v = fFlag ? 1 : 0;
        else
            v = static_cast<int32_t>(fNumber);
        Store(block, offset, v);
        break;
    }
    case RefParamType::kFlag:
        Store(block, offset, static_cast<uint8_t>(fFlag ? 1 : 0));
        break;
    case RefParamType::kString:
        reinterpret_cast<TQXString*>(static_cast<uint8_t*>(block) + offset)
            ->FromText(fText.data(), static_cast<uint32_t>(fText.size()));
        break;
    default:
        return;
    }
    if (IExDataExchanger* exchanger = fPanel->GetTarget().fExchanger)
        exchanger->ExtensionDataChanged();
}

RefHostPart* RefHostPart::FindByID(int32_t id) {
    if (fID == id) return this;
    for (const TQXCountedPtr<RefHostPart>& part : fChildren)
        if (RefHostPart* found = part->FindByID(id)) return found;
    return nullptr;
}

QXCOMErr RefHostPart::FindChildPartByID(IMFPart** child, int32_t id) {
    if (!child) return QX_E_UNEXPECTED;
    RefHostPart* found = FindByID(id);
    RefStoreOut<IMFPart>(child, found);
    return found ? QX_S_OK : QX_E_UNEXPECTED;
}

QXCOMErr RefHostPart::BroadcastMessageUp(int32_t message, IMFResponder* source, void* data) {
    for (RefHostPart* part = fParent; part; part = part->fParent) {
        // Hold the container while its plug-in part works.
        TQXCountedPtr<RefHostPart> hold(part);
        if (part->fExResponder && part->fExResponder->Receive(message, source, data))
            return QX_S_OK;
    }
    return fPanel->DeliverToComponent(message, source, data);
}

void RefHostPart::AppendItem(const TQXString& text) {
    RefPopupItem item;
    item.fText.assign(text.StrGet(), text.GetByteLength());
    fItems.push_back(item);
}

void RefHostPart::AppendSeparator() {
    RefPopupItem item;
    item.fSeparator = true;
    fItems.push_back(item);
}

QXCOMErr RefHostPart::SetChosenComponents(const TQXCountedPtrArray<IShParameterComponent>& list) {
    fComponents = list;
    return fComponents.GetElemCount() == list.GetElemCount() ? QX_S_OK : QX_E_UNEXPECTED;
}

QXCOMErr RefHostPart::GetChosenComponents(TQXCountedPtrArray<IShParameterComponent>& list) {
    list = fComponents;
    return list.GetElemCount() == fComponents.GetElemCount() ? QX_S_OK : QX_E_UNEXPECTED;
}

// ---------------------------------------------------------------------------
// RefPanel

RefPanel::RefPanel(const RefPanelTarget& target, const RefModules& modules)
    : fTarget(target), fModules(modules) {
    if (!fTarget.fClass) throw RefPanelError("a panel needs a class");
    Create(RefPanelDescription(fTarget.fClass->fName));
}

RefPanel::RefPanel(const RefPanelTarget& target, const RefModules& modules, const Json& parts)
    : fTarget(target), fModules(modules) {
    if (!fTarget.fClass) throw RefPanelError("a panel needs a class");
    Create(parts);
}

void RefPanel::Create(const Json& description) {
    fRoot.Adopt(new RefHostPart(this, nullptr, RefPartKind::kGroup, QXFourCC("Panl")));
    try {
        Build(description, fRoot.Get());
    } catch (const TQXException& error) {
        PrepareToDestroy(fRoot.Get());
        throw RefPanelFailure(std::string("building the panel of ") + fTarget.fClass->fName +
                              ": a plug-in part raised " + HexCode(error.fErrorCode));
    } catch (...) {
        PrepareToDestroy(fRoot.Get());
        throw;
    }
}

RefPanel::~RefPanel() {
    PrepareToDestroy(fRoot.Get());
    fRoot.Clear();
}

void RefPanel::PrepareToDestroy(RefHostPart* part) {
    for (const TQXCountedPtr<RefHostPart>& child : part->GetChildren())
        PrepareToDestroy(child.Get());
    if (part->GetExPart()) part->GetExPart()->SelfPrepareToDestroy();
}

void* RefPanel::GetBlock() const {
    return fTarget.fExchanger ? fTarget.fExchanger->GetExtensionDataBuffer() : nullptr;
}

void RefPanel::Build(const Json& parts, RefHostPart* parent) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const Json& description = parts[i];
        const std::string where = std::string(fTarget.fClass->fName) + " panel, part " +
                                  description.value("id", std::string("?"));
        const std::string idText = description.value("id", std::string());
        if (!IsCodeText(idText)) throw RefPanelFailure(where + ": the id is not 4 characters");
        RefHostPart* part = parent->AddChild(
            KindOf(description.value("kind", std::string()), where), CodeOf(idText));
        part->SetName(description.value("name", std::string()));
        if (description.contains("bind"))
            BindField(description["bind"], *fTarget.fClass, part, where);
        if (description.contains("items")) SetPopupItems(description["items"], part);
        if (description.contains("part")) AddPlugInPart(description, fModules, part, where);
        if (description.contains("children")) Build(description["children"], part);
        // Children exist now: the plug-in part may look at them.
        if (part->GetExPart()) part->GetExPart()->FinishCreateFromResource();
    }
}

void RefPanel::ReadFields(RefHostPart* part) {
    const void* block = GetBlock();
    const RefParamField* field = part->GetField();
    if (field && block) {
        const uint32_t offset = field->fOffset;
        switch (field->fType) {
        case RefParamType::kFloat:
            part->StoreNumber(Load<float>(block, offset));
            break;
        case RefParamType::kFloatArray:
            part->StoreNumber(
                Load<float>(block, offset + 4 * static_cast<uint32_t>(part->GetElement())));
            break;
        case RefParamType::kInt32:
        case RefParamType::kFourCC: {
            const int32_t v = Load<int32_t>(block, offset);
            if (part->GetKind() == RefPartKind::kPopup)
                part->StorePopupValue(v);
            else if (part->GetKind() == RefPartKind::kCheckbox)
                part->StoreFlag(v != 0);
            else
                part->StoreNumber(v);
            break;
        }
        case RefParamType::kFlag:
            part->StoreFlag(Load<uint8_t>(block, offset) != 0);
            break;
        case RefParamType::kString: {
            const TQXString& text =
                *reinterpret_cast<const TQXString*>(static_cast<const uint8_t*>(block) + offset);
            part->StoreText(std::string(text.StrGet(), text.GetByteLength()));
            break;
        }
        default:
            break;
        }
    }
    for (const TQXCountedPtr<RefHostPart>& child : part->GetChildren())
        ReadFields(child.Get());
}

void RefPanel::SendToPlugIns(RefHostPart* part, int32_t message) {
    if (part->GetExResponder()) part->GetExResponder()->Receive(message, nullptr, nullptr);
    for (const TQXCountedPtr<RefHostPart>& child : part->GetChildren())
        SendToPlugIns(child.Get(), message);
}

void RefPanel::Show() {
    try {
        ReadFields(fRoot.Get());
        // Choosers show the component's current list, which it hands them itself.
        std::vector<RefHostPart*> choosers;
        std::vector<RefHostPart*> pending{fRoot.Get()};
        while (!pending.empty()) {
            RefHostPart* part = pending.back();
            pending.pop_back();
            if (part->GetKind() == RefPartKind::kChooser) choosers.push_back(part);
            for (const TQXCountedPtr<RefHostPart>& child : part->GetChildren())
                pending.push_back(child.Get());
        }
        for (RefHostPart* chooser : choosers)
            chooser->BroadcastMessageUp(kMsgChooserFill, static_cast<IMFResponder*>(chooser),
                                        nullptr);
        SendToPlugIns(fRoot.Get(), kMsgPanelShown);
    } catch (const TQXException& error) {
        throw RefPanelFailure("showing the panel: a plug-in part raised " +
                              HexCode(error.fErrorCode));
    }
}

void RefPanel::Refresh() {
    ReadFields(fRoot.Get());
    SendToPlugIns(fRoot.Get(), kMsgPanelShown);
}

QXCOMErr RefPanel::DeliverToComponent(int32_t message, IMFResponder* source, void* data) {
    QXCOMErr result = QX_E_UNHANDLED;
    fDeliveries.push_back({message, source ? source->GetResponderID() : 0, data != nullptr});
    if (fTarget.fExchanger) result = fTarget.fExchanger->SimpleHandleEvent(message, source, data);
    // A chooser hand-over record nobody takes would leak: the panel frees it. A
    // primitive takes every record that comes from "Ctrl" (it always frees it).
    if (message == kMsgPartValueChanged && data && source &&
        source->GetResponderID() == kRefPartControl && !fTarget.TakesComponentLists()) {
        RefMultiCompData* record = static_cast<RefMultiCompData*>(data);
        record->fChooser.Clear();
        delete record;
        ++fFreedRecords;
    }
    return result;
}

RefHostPart* RefPanel::Find(const std::string& name) const {
    std::vector<RefHostPart*> pending{fRoot.Get()};
    // Depth-first, in tree order.
    while (!pending.empty()) {
        RefHostPart* part = pending.back();
        pending.pop_back();
        if (part != fRoot.Get() && (part->GetIDText() == name || part->GetFieldText() == name))
            return part;
        const auto& children = part->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(it->Get());
    }
    return nullptr;
}

RefHostPart* RefPanel::Require(const std::string& name) const {
    RefHostPart* part = Find(name);
    if (!part) {
        // The ids and field names a command may use, for the same hint the command line gives.
        std::vector<std::string> names;
        std::vector<const RefHostPart*> pending{fRoot.Get()};
        while (!pending.empty()) {
            const RefHostPart* next = pending.back();
            pending.pop_back();
            if (next != fRoot.Get()) {
                names.push_back(next->GetIDText());
                if (next->GetField()) names.push_back(next->GetFieldText());
            }
            for (const auto& child : next->GetChildren())
                pending.push_back(child.Get());
        }
        throw RefPanelError("no part \"" + name + "\" in the " + fTarget.fClass->fName + " panel" +
                            RefDidYouMean(name, names));
    }
    if (!part->IsEnabled()) throw RefPanelError("the part \"" + name + "\" is disabled");
    return part;
}

void RefPanel::Press(const std::string& name) {
    RefHostPart* part = Require(name);
    if (part->GetKind() == RefPartKind::kButton) {
        part->CommitUserChange();
    } else if (part->GetExPart()) {
        part->GetExPart()->SelfMouseDown(TQXPoint(), nullptr);
    }
    Refresh();
}

void RefPanel::Choose(const std::string& name, int32_t index) {
    RefHostPart* part = Require(name);
    if (part->GetKind() != RefPartKind::kPopup)
        throw RefPanelError("\"" + name + "\" is a " + RefPartKindName(part->GetKind()) +
                            ", not a popup");
    const auto& items = part->GetItems();
    if (index < 0 || index >= static_cast<int32_t>(items.size()))
        throw RefPanelError("\"" + name + "\" has no item " + std::to_string(index) + " (" +
                            std::to_string(items.size()) + " items)");
    if (items[index].fSeparator)
        throw RefPanelError("item " + std::to_string(index) + " of \"" + name +
                            "\" is a separator");
    part->StorePopupValue(part->IsCoded() ? items[index].fCode : index);
    part->CommitUserChange();
    Refresh();
}

void RefPanel::Set(const std::string& name, const Json& value) {
    RefHostPart* part = Require(name);
    switch (part->GetKind()) {
    case RefPartKind::kNumber:
        part->StoreNumber(CheckedNumber(*part, name, value));
        break;
    case RefPartKind::kCheckbox:
        if (!value.is_boolean()) throw RefPanelError("\"" + name + "\" takes true or false");
        part->StoreFlag(value.get<bool>());
        break;
    case RefPartKind::kText:
        if (!value.is_string()) throw RefPanelError("\"" + name + "\" takes a text");
        part->StoreText(value.get<std::string>());
        break;
    case RefPartKind::kPopup:
        Choose(name, PopupIndex(*part, name, value));
        return;
    default:
        throw RefPanelError("\"" + name + "\" is a " + RefPartKindName(part->GetKind()) +
                            " and has no value to set");
    }
    part->CommitUserChange();
    Refresh();
}

void RefPanel::SetModifiers(const std::vector<std::string>& classNames) {
    RefHostPart* chooser = nullptr;
    std::vector<RefHostPart*> pending{fRoot.Get()};
    while (!pending.empty() && !chooser) {
        RefHostPart* part = pending.back();
        pending.pop_back();
        if (part->GetKind() == RefPartKind::kChooser) chooser = part;
        for (const TQXCountedPtr<RefHostPart>& child : part->GetChildren())
            pending.push_back(child.Get());
    }
    if (!chooser)
        throw RefPanelError(std::string("the ") + fTarget.fClass->fName +
                            " panel has no modifier chooser");
    if (!chooser->IsEnabled()) throw RefPanelError("the modifier chooser is disabled");
    TQXCountedPtrArray<IShParameterComponent> list;
    for (const std::string& name : classNames) {
        const RefClassInfo* info = RefFindClass(name);
        if (!info || info->fKind != RefClassKind::kModifier) {
            std::string known;
            for (const RefClassInfo& candidate : RefParamTables())
                if (candidate.fKind == RefClassKind::kModifier)
                    known += (known.empty() ? "" : ", ") + std::string(candidate.fName);
            throw RefPanelError("unknown modifier class \"" + name + "\" (" + known + ")");
        }
        QXCOMErr code = QX_S_OK;
        TQXCountedPtr<IQXClassFactory> factory =
            RefModuleFor(*info, fModules).GetFactory(info->fClassID, &code);
        TQXCountedPtr<RefParameterComponent> component;
        if (factory) component.Adopt(RefParameterComponent::Create(factory.Get(), &code));
        if (!component) throw RefPanelFailure("the Gas module made no " + name + " modifier");
        component->SetClassInfo(info);
        list.AddElem(component.Get());
    }
    chooser->SetChosenComponents(list);
    // The chooser reports the new list (5103) up its chain, as after the user's choice.
    chooser->BroadcastMessageUp(5103, static_cast<IMFResponder*>(chooser), nullptr);
    Refresh();
}

void RefPanel::Apply(const Json& command) {
    if (!command.is_object()) throw RefPanelError("expected a JSON object");
    auto expectKeys = [&](std::initializer_list<const char*> keys) {
        for (auto it = command.begin(); it != command.end(); ++it) {
            bool known = false;
            for (const char* key : keys)
                known = known || it.key() == key;
            if (!known) throw RefPanelError("unknown key \"" + it.key() + "\"");
        }
    };
    auto partName = [&](const char* key) {
        if (!command[key].is_string()) throw RefPanelError(std::string(key) + ": expected a part");
        return command[key].get<std::string>();
    };
    try {
        if (command.contains("press")) {
            expectKeys({"press"});
            Press(partName("press"));
        } else if (command.contains("choose")) {
            expectKeys({"choose", "index"});
            if (!command.contains("index") || !command["index"].is_number_integer())
                throw RefPanelError("index: expected an item index");
            Choose(partName("choose"), ItemIndex(command["index"], "index"));
        } else if (command.contains("set")) {
            expectKeys({"set", "value"});
            if (!command.contains("value")) throw RefPanelError("value: missing");
            Set(partName("set"), command["value"]);
        } else if (command.contains("modifiers")) {
            expectKeys({"modifiers"});
            const Json& names = command["modifiers"];
            if (!names.is_array()) throw RefPanelError("modifiers: expected an array of classes");
            std::vector<std::string> classes;
            for (const Json& name : names) {
                if (!name.is_string()) throw RefPanelError("modifiers: expected class names");
                classes.push_back(name.get<std::string>());
            }
            SetModifiers(classes);
        } else {
            throw RefPanelError("expected \"press\", \"choose\", \"set\" or \"modifiers\"");
        }
    } catch (const TQXException& error) {
        throw RefPanelFailure("a plug-in part raised " + HexCode(error.fErrorCode));
    }
}

Json RefPanel::State() const {
    Json parts = Json::array();
    // Depth-first, in tree order.
    std::vector<RefHostPart*> pending;
    const auto& top = fRoot->GetChildren();
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        pending.push_back(it->Get());
    while (!pending.empty()) {
        RefHostPart* part = pending.back();
        pending.pop_back();
        parts.push_back(PartState(*part));
        const auto& children = part->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(it->Get());
    }
    Json state = Json::object();
    state["parts"] = parts;
    return state;
}
