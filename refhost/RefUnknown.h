// Reference counting for the host's own objects. Render threads share lights,
// shaders and the scene, so counts are atomic; an object deletes itself when its
// last reference goes.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/IQXUnknown.h"

// Releases and clears what an out-pointer holds (host side).
inline void RefReleaseOut(void** out) {
    if (out && *out) {
        IQXUnknown* old = static_cast<IQXUnknown*>(*out);
        *out = nullptr;
        old->Release();
    }
}

// Stores an interface into a caller's out-pointer the way every host getter does:
// the new pointer gains one reference, then whatever the slot held is released.
template <class T> void RefStoreOut(T** out, T* value) {
    if (value) value->AddRef();
    T* old = *out;
    *out = value;
    if (old) old->Release();
}

// Base of every host object: one reference at construction (the creator's),
// QueryInterface over the views that FindInterface gives.
template <class... Interfaces> class TRefUnknown : public Interfaces... {
public:
    TRefUnknown() = default;
    TRefUnknown(const TRefUnknown&) = delete;
    TRefUnknown& operator=(const TRefUnknown&) = delete;

    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override {
        if (!out) return QX_E_UNEXPECTED;
        void* view = FindInterface(iid);
        if (!view) {
            RefReleaseOut(out);
            return QX_E_NOINTERFACE;
        }
        // Reference first: the slot may hold the last reference to this very object.
        AddRef();
        void* old = *out;
        *out = view;
        if (old) static_cast<IQXUnknown*>(old)->Release();
        return QX_S_OK;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++fRefCount); }
    uint32_t Release() override {
        const int32_t count = --fRefCount;
        if (count == 0) delete this;
        return static_cast<uint32_t>(count);
    }

    // Current reference count (a test aid).
    int32_t GetRefCount() const { return fRefCount.load(); }

protected:
    virtual ~TRefUnknown() = default;
    // The view of this object for an identifier, or null when it does not answer it.
    virtual void* FindInterface(const QXGUID& iid) = 0;

private:
    std::atomic<int32_t> fRefCount{1};
};
