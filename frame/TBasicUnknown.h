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
    // Every concrete class implements Release with ReleaseAs, so that the object is
    // destroyed as its own class. TBasicUnknown declares no virtual destructor: the
    // host's class tables continue with each class's own operations right after
    // Release, and a destructor slot here would shift all of them.
    //
    // This version is reached only through the table of a base class, that is on an
    // object whose own destructor has already run (its storage still with the host):
    // the count is spent, so it throws QX_E_REFCOUNTUNDERFLOW and never destroys the
    // object a second time.
    uint32_t Release() override;

    // Set only by the class factory while it creates the object.
    void SetOuterUnknown(IQXUnknown* outer) { fOuterUnknown = outer; }
    IQXUnknown* GetOuterUnknown() const { return fOuterUnknown; }
    int32_t GetRefCount() const { return fRefCount; }

protected:
    ~TBasicUnknown();

    // The counting rule of Release. Forwarded to the outer object when aggregated (an
    // answer of 0xFFFFFFFF means the outer object is going away and this object
    // destroys itself); otherwise the object is destroyed at zero and
    // QX_E_REFCOUNTUNDERFLOW is thrown below zero. T is the caller's own class.
    template <class T> static uint32_t ReleaseAs(T* self) {
        uint32_t result = 0;
        if (static_cast<TBasicUnknown*>(self)->DropReference(result)) delete self;
        return result;
    }

    // Answer of a matched QueryInterface: releases what *out held, stores the view
    // and adds a reference to this object.
    QXCOMErr AnswerInterface(void* view, void** out);

    int32_t fRefCount = 1;

private:
    // Applies the counting rule; true when the object must now be destroyed.
    bool DropReference(uint32_t& result);

protected:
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
