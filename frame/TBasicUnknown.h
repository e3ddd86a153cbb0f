// The reference-counted base of every object a module hands out, with COM-style
// aggregation and the module's live-object counter.
#pragma once

#include <cstdint>

#include "frame/QXMemory.h"
#include "host/IQXUnknown.h"

// Number of live TBasicUnknown objects of this module (components and factories).
extern int32_t gBasicComRefCount;

class TBasicUnknown : public IQXUnknown, public TQXObject {
public:
    TBasicUnknown();

    // Answers IQXUnknown with the object itself; every other request goes to the
    // outer object when aggregated, else fails with QX_E_NOINTERFACE.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override;
    // Forwarded to the outer object when aggregated (an answer of 0xFFFFFFFF means
    // the outer object is going away and this object destroys itself); otherwise
    // destroys the object at zero and throws QX_E_REFCOUNTUNDERFLOW below zero.
    uint32_t Release() override;
    virtual ~TBasicUnknown();

    // Set only by the class factory while it creates the object.
    void SetOuterUnknown(IQXUnknown* outer) { fOuterUnknown = outer; }
    IQXUnknown* GetOuterUnknown() const { return fOuterUnknown; }
    int32_t GetRefCount() const { return fRefCount; }

protected:
    // Answer of a matched QueryInterface: releases what *out held, stores the view
    // and adds a reference to this object.
    QXCOMErr AnswerInterface(void* view, void** out);

    int32_t fRefCount = 1;
    IQXUnknown* fOuterUnknown = nullptr; // controlling object of an aggregate, not owned
};

// Releases and clears what an out-pointer holds.
inline void QXReleaseOut(void** out) {
    if (out && *out) {
        IQXUnknown* old = static_cast<IQXUnknown*>(*out);
        *out = nullptr;
        old->Release();
    }
}
