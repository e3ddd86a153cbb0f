// Reference-holding pointers and the out-parameter helpers used to return
// interfaces from QueryInterface and getters.
#pragma once

#include <cstdint>

#include "frame/QXException.h"
#include "host/IQXUnknown.h"

// One interface pointer holding one reference.
template <class T> class TQXCountedPtr {
public:
    TQXCountedPtr() = default;
    explicit TQXCountedPtr(T* p) { Assign(p); }
    TQXCountedPtr(const TQXCountedPtr& other) { Assign(other.fPtr); }
    TQXCountedPtr& operator=(const TQXCountedPtr& other) {
        Assign(other.fPtr);
        return *this;
    }
    TQXCountedPtr& operator=(T* p) {
        Assign(p);
        return *this;
    }
    ~TQXCountedPtr() {
        if (fPtr) {
            T* p = fPtr;
            fPtr = nullptr;
            p->Release();
        }
    }

    // Same pointer: nothing. Otherwise reference the new one, release the old one.
    void Assign(T* p) {
        if (p == fPtr) return;
        if (p) p->AddRef();
        T* old = fPtr;
        fPtr = p;
        if (old) old->Release();
    }
    // Drops the held reference.
    void Clear() { Assign(nullptr); }
    // Takes over a pointer that already carries a reference for us.
    void Adopt(T* p) {
        T* old = fPtr;
        fPtr = p;
        if (old) old->Release();
    }

    T* Get() const { return fPtr; }
    T* operator->() const { return fPtr; }
    explicit operator bool() const { return fPtr != nullptr; }
    // Slot for a getter or QueryInterface that stores one reference into it.
    T** GetOutPtr() { return &fPtr; }
    void** GetOutVoid() { return reinterpret_cast<void**>(&fPtr); }

private:
    T* fPtr = nullptr;
};

// Wraps a caller's out-pointer: releases and clears it on construction; assigning
// stores the new pointer with one added reference.
template <class T> class TQXCountedGetHelper {
public:
    explicit TQXCountedGetHelper(T** out) : fOut(out) {
        if (*fOut) {
            T* old = *fOut;
            *fOut = nullptr;
            old->Release();
        }
    }
    TQXCountedGetHelper& operator=(T* p) {
        if (*fOut) (*fOut)->Release();
        *fOut = p;
        if (p) p->AddRef();
        return *this;
    }

private:
    T** fOut;
};

// Wraps a caller's out-pointer: releases and clears it on construction; assigning
// a new object passes its creation reference to the caller; null means the object
// could not be made.
template <class T> class TQXCountedCreateHelper {
public:
    TQXCountedCreateHelper(T** out, const char* file, int32_t line)
        : fOut(out), fFile(file), fLine(line) {
        if (*fOut) {
            T* old = *fOut;
            *fOut = nullptr;
            old->Release();
        }
    }
    TQXCountedCreateHelper& operator=(T* p) {
        if (!p) throw TQXException(QX_E_OUTOFMEMORY, fFile, fLine);
        *fOut = p;
        return *this;
    }

private:
    T** fOut;
    const char* fFile;
    int32_t fLine;
};

// One pointer to a plain frame object that it owns and deletes.
template <class T> class TQXSmartPtr {
public:
    TQXSmartPtr() = default;
    explicit TQXSmartPtr(T* p) : fPtr(p) {}
    TQXSmartPtr(const TQXSmartPtr&) = delete;
    TQXSmartPtr& operator=(const TQXSmartPtr&) = delete;
    ~TQXSmartPtr() { Assign(nullptr); }

    void Assign(T* p) {
        if (p == fPtr) return;
        T* old = fPtr;
        fPtr = p;
        delete old;
    }
    T* Get() const { return fPtr; }
    T* operator->() const { return fPtr; }

private:
    T* fPtr = nullptr;
};

// An unsigned 32-bit set of flags.
struct TBitField {
    uint32_t fBits = 0;

    // Sets or clears bit (number mod 32).
    void SetBitValue(uint32_t bit, bool value) {
        const uint32_t mask = 1u << (bit & 31u);
        fBits = value ? (fBits | mask) : (fBits & ~mask);
    }
    bool GetBitValue(uint32_t bit) const { return (fBits >> (bit & 31u)) & 1u; }
};
