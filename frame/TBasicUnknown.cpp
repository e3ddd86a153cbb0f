/*
 * Keeps one reference count per aggregate by passing counting to the outer object when there is
 * one, and otherwise counts in fRefCount. Construction and destruction keep the module's
 * live-object total.
 */
#include "frame/TBasicUnknown.h"

#include "frame/QXException.h"

int32_t gBasicComRefCount = 0;

TBasicUnknown::TBasicUnknown() {
    ++gBasicComRefCount;
}

TBasicUnknown::~TBasicUnknown() {
    --gBasicComRefCount;
}

QXCOMErr TBasicUnknown::AnswerInterface(void* view, void** out) {
    // The slot must hold null or a valid interface on entry, since its old content is released
    // through IQXUnknown.
    QXReleaseOut(out);
    *out = view;
    AddRef();
    return QX_S_OK;
}

QXCOMErr TBasicUnknown::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_IQXUnknown) return AnswerInterface(static_cast<IQXUnknown*>(this), out);
    if (fOuterUnknown) return fOuterUnknown->QueryInterface(iid, out);
    QXReleaseOut(out);
    return QX_E_NOINTERFACE;
}

uint32_t TBasicUnknown::AddRef() {
    if (fOuterUnknown) return fOuterUnknown->AddRef();
    return static_cast<uint32_t>(++fRefCount);
}

uint32_t TBasicUnknown::Release() {
    uint32_t result = 0;
    if (DropReference(result) && !fOuterUnknown)
        throw TQXException(QX_E_REFCOUNTUNDERFLOW, nullptr, 0);
    return result;
}

bool TBasicUnknown::DropReference(uint32_t& result) {
    if (fOuterUnknown) {
        result = fOuterUnknown->Release();
        return result == 0xFFFFFFFFu;
    }
    --fRefCount;
    // From a count of 1 this gives result 0 and true; one more call reaches -1 and throws.
    if (fRefCount == 0) {
        result = 0;
        return true;
    }
    if (fRefCount < 0) throw TQXException(QX_E_REFCOUNTUNDERFLOW, nullptr, 0);
    result = static_cast<uint32_t>(fRefCount);
    return false;
}
