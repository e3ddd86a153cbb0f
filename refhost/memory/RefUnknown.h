// Reference counting for the host's own objects. Render threads share lights,
// shaders and the scene, so counts are atomic; an object deletes itself when its
// last reference goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "host/IQXUnknown.h"

// One interface an object answers: its identifier and the object's view of it.
struct RefInterfaceView {
    const QXGUID& fIID;
    void* fView;
};

// The view an object gives for iid among its views, or null. The first view also
// answers IID_IQXUnknown: it is the object's identity.
inline void* RefFindView(const QXGUID& iid, std::initializer_list<RefInterfaceView> views) {
    if (iid == IID_IQXUnknown) return views.begin()->fView;
    for (const RefInterfaceView& view : views)
        if (iid == view.fIID) return view.fView;
    return nullptr;
}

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

// References a thread takes through its reference bank (RefReferenceBank.h) are
// counted in the bank, not in the object, so that render threads asking for the
// scene and its lights on every ray do not write to memory they all share. A bank
// holds a large reservation in each object's count while it is open; the object
// lives at least until the bank is settled.
class RefBankable {
public:
    // Adds delta to the count; the object deletes itself when the count reaches 0.
    virtual void AdjustCount(int64_t delta) = 0;

protected:
    ~RefBankable() = default;
};

struct RefBankEntry {
    RefBankable* fObject = nullptr;
    const void* fAlias = nullptr; // another pointer that names the object, or null
    int64_t fTaken = 0;           // references taken minus released through the bank
};

struct RefBankEntries {
    RefBankEntry* fEntries = nullptr;
    size_t fCount = 0;
};

// The calling thread's open bank (empty when it has none).
extern thread_local RefBankEntries tRefBank;

inline RefBankEntry* RefFindBankEntry(const RefBankable* object) {
    for (size_t i = 0; i < tRefBank.fCount; ++i)
        if (tRefBank.fEntries[i].fObject == object) return &tRefBank.fEntries[i];
    return nullptr;
}

// Base of every host object: one reference at construction (the creator's),
// QueryInterface over the views that FindInterface gives.
template <class... Interfaces> class TRefUnknown : public Interfaces..., public RefBankable {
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
    uint32_t AddRef() override {
        if (RefBankEntry* entry = RefFindBankEntry(this)) {
            ++entry->fTaken;
            return 2; // the bank's reservation and this one, at least
        }
        return static_cast<uint32_t>(++fRefCount.fValue);
    }
    uint32_t Release() override {
        if (RefBankEntry* entry = RefFindBankEntry(this)) {
            --entry->fTaken;
            return 1; // the bank's reservation keeps the object
        }
        const int64_t count = --fRefCount.fValue;
        if (count == 0) delete this;
        return static_cast<uint32_t>(count);
    }
    void AdjustCount(int64_t delta) override {
        if ((fRefCount.fValue += delta) == 0) delete this;
    }

    // Current reference count (a test aid).
    int32_t GetRefCount() const { return static_cast<int32_t>(fRefCount.fValue.load()); }

protected:
    virtual ~TRefUnknown() = default;
    // The view of this object for an identifier, or null when it does not answer it.
    virtual void* FindInterface(const QXGUID& iid) = 0;

private:
    // Threads without a bank still share counts (the tests', a host's worker
    // threads); the count has a cache line of its own so that its writes do not
    // evict the object's table and data, which the same threads only read.
    struct alignas(64) Count {
        std::atomic<int64_t> fValue{1};
    } fRefCount;
};
