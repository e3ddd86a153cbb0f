// Growable arrays whose storage comes from the host: plain values, objects with
// constructors, raw pointers and reference-counted interface pointers. All four
// kinds share one 24-byte header and carry no vtable, so they can sit inside
// parameter blocks and host records.
#pragma once

#include <cstdint>
#include <new>

#include "frame/QXException.h"
#include "frame/QXMemory.h"

// Bits of the header's flags word.
inline constexpr uint32_t kQXArrayIncrementMask = 0x07FFFFFFu; // grow increment (or maximum)
inline constexpr uint32_t kQXArrayFixed = 1u << 27;            // storage must not move
inline constexpr uint32_t kQXArrayZeroFill = 1u << 28;         // unused storage is kept zero
inline constexpr uint32_t kQXArrayAllocated = 1u << 29;        // set by ArrayAlloc
inline constexpr uint32_t kQXArraySmartGrow = 1u << 31;        // grow by ~20 % of the count
// Smart growth never adds more than this many bytes of elements in one step.
inline constexpr uint32_t kQXArrayMaxGrowBytes = 131072;

// The header record shared by every array kind, with the logic that does not
// depend on the element type.
class TQXArrayBase : public TQXObject {
public:
    uint32_t GetElemCount() const { return fElemCount; }
    uint32_t GetElemSpace() const { return fElemSpace; }
    uint32_t GetFlags() const { return fFlags; }
    bool IsSmartGrow() const { return (fFlags & kQXArraySmartGrow) != 0; }

    // Elements to add when a full array grows: with smart growth about a fifth
    // of the count (at least one, at most the maximum), otherwise the fixed field.
    uint32_t GetCurrentIncrement() const;

protected:
    TQXArrayBase() = default;
    ~TQXArrayBase() = default;

    // Keeps the fixed/zero-fill/allocated bits, turns on smart growth and sets the
    // maximum increment for elements of the given size.
    void SetSmartGrowFor(uint32_t elemSize);
    // Clears the header and sets the flags for a fresh ArrayAlloc.
    void ResetHeader(uint32_t increment, bool zeroFill);
    // Moves the storage to a new block of space elements, copying keepCount
    // elements as bytes and zero-filling the rest when zeroRest is set. A space of
    // 0 frees the storage. Returns false, with nothing changed, when the host has
    // no block to give.
    bool MoveStorage(uint32_t space, uint32_t elemSize, uint32_t keepCount, bool zeroRest);
    // The second half of MoveStorage, for a block of space elements (space > 0)
    // already taken from the host.
    void AdoptStorage(void* block, uint32_t space, uint32_t elemSize, uint32_t keepCount,
                      bool zeroRest);
    // Whether an address lies inside the current storage.
    bool Contains(const void* address, uint32_t elemSize) const;
    // Smart growth or the increment field, never less than one element.
    uint32_t GetGrowStep() const;
    // The space after one growth step; false when it would not fit 32 bits.
    bool GrownSpace(uint32_t& space) const;
    // Grows a full array by one step through its kind's SetElemSpace.
    template <class Array> static bool Grow(Array& array) {
        uint32_t space = 0;
        return array.GrownSpace(space) && array.SetElemSpace(space);
    }

    // Frees everything of an array whatever its allocated bit says (fixed storage
    // is never set by this frame).
    template <class Array> static void FreeAll(Array& array) {
        array.fFlags = (array.fFlags | kQXArrayAllocated) & ~kQXArrayFixed;
        array.ArrayFree();
    }
    // The ArrayAlloc of every kind: frees what an earlier allocation left (so a
    // second ArrayAlloc leaks nothing), sets the header, then sizes the array
    // through the kind's own operations.
    template <class Array>
    static bool Allocate(Array& array, uint32_t count, uint32_t space, uint32_t increment,
                         bool zeroFill) {
        FreeAll(array);
        array.ResetHeader(increment, zeroFill);
        if (count > space) {
            array.fFlags = 0;
            return false;
        }
        array.fFlags |= kQXArrayAllocated;
        if (!array.SetElemSpace(space) || !array.SetElemCount(count)) {
            array.fFlags &= ~kQXArrayAllocated;
            return false;
        }
        return true;
    }

    uint32_t fElemCount = 0;
    uint32_t fElemSpace = 0;
    uint32_t fFlags = 0;
    void* fStorage = nullptr;
};
static_assert(sizeof(TQXArrayBase) == 24, "array header is 24 bytes");

// ---------------------------------------------------------------------------
// Plain values, copied and moved as bytes.
template <class T> class TQXArray : public TQXArrayBase {
public:
    // Empty, zero-filled, smart growth.
    TQXArray() {
        ArrayAlloc(0, 0, 1, true);
        SetSmartGrow();
    }
    // count elements (zero when zeroFill), then smart growth.
    explicit TQXArray(uint32_t count, bool zeroFill = true) {
        ArrayAlloc(count, count, 0, zeroFill);
        SetSmartGrow();
    }
    TQXArray(const TQXArray& other) {
        ArrayAlloc(0, 0, other.GetCurrentIncrement(), true);
        *this = other;
    }
    ~TQXArray() {
        FreeAll(*this);
        fFlags &= ~kQXArrayAllocated;
    }

    TQXArray& operator=(const TQXArray& other) {
        if (&other == this) return *this;
        if (other.IsSmartGrow()) SetSmartGrow();
        if (!SetElemCount(other.fElemCount)) return *this;
        QXmemcpy(fStorage, other.fStorage, size_t(other.fElemCount) * sizeof(T));
        return *this;
    }

    bool ArrayAlloc(uint32_t count, uint32_t space, uint32_t increment, bool zeroFill) {
        return Allocate(*this, count, space, increment, zeroFill);
    }
    void SetSmartGrow() { SetSmartGrowFor(uint32_t(sizeof(T))); }

    bool SetElemSpace(uint32_t space) {
        if (space == fElemSpace) return true;
        if (fFlags & kQXArrayFixed) return false;
        const uint32_t keep = fElemCount < space ? fElemCount : space;
        if (!MoveStorage(space, uint32_t(sizeof(T)), keep, (fFlags & kQXArrayZeroFill) != 0))
            return false;
        fElemCount = keep;
        return true;
    }
    bool SetElemCount(uint32_t count) {
        if (count < fElemCount) {
            if (fFlags & kQXArrayZeroFill)
                QXmemfill8(0, Data() + count, size_t(fElemCount - count) * sizeof(T));
        } else if (count > fElemSpace) {
            if (!SetElemSpace(count)) return false;
        }
        fElemCount = count;
        return true;
    }
    bool AddElem(const T& element) {
        const T copy = element; // the element may live in the storage about to move
        if (fElemCount == fElemSpace && !Grow(*this)) return false;
        Data()[fElemCount++] = copy;
        return true;
    }
    void ArrayFree() {
        if (!(fFlags & kQXArrayAllocated)) return;
        if (fFlags & kQXArrayFixed)
            SetElemCount(0);
        else
            SetElemSpace(0);
    }

    T& operator[](uint32_t i) { return Data()[i]; }
    const T& operator[](uint32_t i) const { return Data()[i]; }
    T* Data() { return static_cast<T*>(fStorage); }
    const T* Data() const { return static_cast<const T*>(fStorage); }
    T* begin() { return Data(); }
    T* end() { return Data() + fElemCount; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + fElemCount; }
};

// ---------------------------------------------------------------------------
// Objects with constructor and destructor: constructed and destroyed in place,
// moved as bytes when the storage is reallocated.
template <class T> class TQXClassArray : public TQXArrayBase {
public:
    // Empty, smart growth.
    TQXClassArray() {
        ArrayAlloc(0, 0, 1);
        SetSmartGrow();
    }
    // count default elements, then smart growth.
    explicit TQXClassArray(uint32_t count) {
        ArrayAlloc(count, count, 0);
        SetSmartGrow();
    }
    TQXClassArray(const TQXClassArray& other) {
        ArrayAlloc(0, 0, other.GetCurrentIncrement());
        *this = other;
    }
    ~TQXClassArray() {
        FreeAll(*this);
        fFlags &= ~kQXArrayAllocated;
    }

    TQXClassArray& operator=(const TQXClassArray& other) {
        if (&other == this) return *this;
        if (other.IsSmartGrow()) SetSmartGrow();
        if (!SetElemCount(other.fElemCount)) return *this;
        for (uint32_t i = 0; i < fElemCount; ++i)
            Data()[i] = other.Data()[i];
        return *this;
    }

    bool ArrayAlloc(uint32_t count, uint32_t space, uint32_t increment) {
        return Allocate(*this, count, space, increment, false);
    }
    void SetSmartGrow() { SetSmartGrowFor(uint32_t(sizeof(T))); }

    bool SetElemSpace(uint32_t space) {
        if (space == fElemSpace) return true;
        if (fFlags & kQXArrayFixed) return false;
        if (space == 0) {
            Destroy(0, fElemCount);
            fElemCount = 0;
            return MoveStorage(0, uint32_t(sizeof(T)), 0, false);
        }
        // The new block is taken before anything is destroyed, so that a failed
        // allocation leaves the array as it was.
        const uint32_t keep = fElemCount < space ? fElemCount : space;
        void* block = QXmalloc(size_t(space) * sizeof(T));
        if (!block) return false;
        Destroy(keep, fElemCount);
        fElemCount = keep;
        AdoptStorage(block, space, uint32_t(sizeof(T)), keep, (fFlags & kQXArrayZeroFill) != 0);
        return true;
    }
    bool SetElemCount(uint32_t count) {
        if (count < fElemCount) {
            Destroy(count, fElemCount);
        } else if (count > fElemCount) {
            if (count > fElemSpace && !SetElemSpace(count)) return false;
            ConstructDefaults(fElemCount, count);
        }
        fElemCount = count;
        return true;
    }
    bool AddElem(const T& element) {
        if (fElemCount == fElemSpace) {
            uint32_t space = 0;
            if (!GrownSpace(space)) return false;
            if (Contains(&element, uint32_t(sizeof(T)))) {
                const T copy = element;
                if (!SetElemSpace(space)) return false;
                ::new (static_cast<void*>(Data() + fElemCount)) T(copy);
                ++fElemCount;
                return true;
            }
            if (!SetElemSpace(space)) return false;
        }
        ::new (static_cast<void*>(Data() + fElemCount)) T(element);
        ++fElemCount;
        return true;
    }
    // Appends one element left unconstructed for the caller to fill (plain records
    // only). Throws when the storage cannot grow.
    T* AddElem() {
        if (fElemCount == fElemSpace && !Grow(*this))
            throw TQXException(QX_E_OUTOFMEMORY, __FILE__, __LINE__);
        return Data() + fElemCount++;
    }
    // Appends n default elements, growing the space to a multiple of the increment.
    bool AddElemCount(uint32_t n) {
        // Counts that do not fit 32 bits are refused like a failed allocation.
        const uint64_t target64 = uint64_t(fElemCount) + n;
        if (target64 > UINT32_MAX) return false;
        const uint32_t target = uint32_t(target64);
        if (target > fElemSpace) {
            const uint32_t increment = GetCurrentIncrement();
            if (increment == 0) return false;
            const uint64_t space = (target64 + increment - 1) / increment * increment;
            if (space > UINT32_MAX || !SetElemSpace(uint32_t(space))) return false;
        }
        ConstructDefaults(fElemCount, target);
        fElemCount = target;
        return true;
    }
    void ArrayFree() {
        if (!(fFlags & kQXArrayAllocated)) return;
        SetElemCount(0);
        if (!(fFlags & kQXArrayFixed)) SetElemSpace(0);
    }

    T& operator[](uint32_t i) { return Data()[i]; }
    const T& operator[](uint32_t i) const { return Data()[i]; }
    T* Data() { return static_cast<T*>(fStorage); }
    const T* Data() const { return static_cast<const T*>(fStorage); }
    T* begin() { return Data(); }
    T* end() { return Data() + fElemCount; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + fElemCount; }

private:
    void Destroy(uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i)
            Data()[i].~T();
    }
    // New elements are copies of one default-constructed element.
    void ConstructDefaults(uint32_t from, uint32_t to) {
        if (from >= to) return;
        const T prototype{};
        for (uint32_t i = from; i < to; ++i)
            ::new (static_cast<void*>(Data() + i)) T(prototype);
    }
};

// ---------------------------------------------------------------------------
// Raw pointers that the array does not own.
template <class T> class TQXPtrArray : public TQXArrayBase {
public:
    // Empty, zero-filled, smart growth.
    TQXPtrArray() {
        ArrayAlloc(0, 0, 1, true);
        SetSmartGrow();
    }
    TQXPtrArray(const TQXPtrArray& other) {
        ArrayAlloc(0, 0, other.GetCurrentIncrement(), true);
        *this = other;
    }
    ~TQXPtrArray() {
        FreeAll(*this);
        fFlags &= ~kQXArrayAllocated;
    }

    TQXPtrArray& operator=(const TQXPtrArray& other) {
        if (&other == this) return *this;
        if (other.IsSmartGrow()) SetSmartGrow();
        if (!SetElemCount(other.fElemCount)) return *this;
        QXmemcpy(fStorage, other.fStorage, size_t(other.fElemCount) * sizeof(T*));
        return *this;
    }

    bool ArrayAlloc(uint32_t count, uint32_t space, uint32_t increment, bool zeroFill) {
        return Allocate(*this, count, space, increment, zeroFill);
    }
    void SetSmartGrow() { SetSmartGrowFor(uint32_t(sizeof(T*))); }

    bool SetElemSpace(uint32_t space) {
        if (space == fElemSpace) return true;
        if (fFlags & kQXArrayFixed) return false;
        const uint32_t keep = fElemSpace < space ? fElemSpace : space;
        if (!MoveStorage(space, uint32_t(sizeof(T*)), keep, (fFlags & kQXArrayZeroFill) != 0))
            return false;
        if (fElemCount > space) fElemCount = space;
        return true;
    }
    bool SetElemCount(uint32_t count) {
        if (count < fElemCount) {
            if (fFlags & kQXArrayZeroFill)
                QXmemfill8(0, Data() + count, size_t(fElemCount - count) * sizeof(T*));
        } else if (count > fElemSpace) {
            if (!SetElemSpace(count)) return false;
        }
        fElemCount = count;
        return true;
    }
    bool AddElem(T* element) {
        if (fElemCount == fElemSpace && !Grow(*this)) return false;
        Data()[fElemCount++] = element;
        return true;
    }
    void SetElem(uint32_t i, T* element) { Data()[i] = element; }
    void ArrayFree() {
        if (!(fFlags & kQXArrayAllocated)) return;
        if (fFlags & kQXArrayFixed)
            SetElemCount(0);
        else
            SetElemSpace(0);
    }

    T*& operator[](uint32_t i) { return Data()[i]; }
    T* operator[](uint32_t i) const { return Data()[i]; }
    T** Data() { return static_cast<T**>(fStorage); }
    T* const* Data() const { return static_cast<T* const*>(fStorage); }
    T** begin() { return Data(); }
    T** end() { return Data() + fElemCount; }
    T* const* begin() const { return Data(); }
    T* const* end() const { return Data() + fElemCount; }
};

// ---------------------------------------------------------------------------
// Interface pointers, each element holding one reference. Elements are written
// only through AddElem and SetElem, so the references stay balanced.
template <class T> class TQXCountedPtrArray : public TQXArrayBase {
public:
    // Empty, zero-filled, smart growth.
    TQXCountedPtrArray() {
        ArrayAlloc(0, 0, 1);
        SetSmartGrow();
    }
    TQXCountedPtrArray(const TQXCountedPtrArray& other) {
        ArrayAlloc(0, 0, other.GetCurrentIncrement());
        *this = other;
    }
    ~TQXCountedPtrArray() {
        FreeAll(*this);
        fFlags &= ~kQXArrayAllocated;
    }

    // Each copied element takes its own reference.
    TQXCountedPtrArray& operator=(const TQXCountedPtrArray& other) {
        if (&other == this) return *this;
        if (other.IsSmartGrow()) SetSmartGrow();
        if (!SetElemCount(other.fElemCount)) return *this;
        for (uint32_t i = 0; i < fElemCount; ++i)
            SetElem(i, other.Data()[i]);
        return *this;
    }

    bool ArrayAlloc(uint32_t count, uint32_t space, uint32_t increment) {
        return Allocate(*this, count, space, increment, true);
    }
    void SetSmartGrow() { SetSmartGrowFor(uint32_t(sizeof(T*))); }

    // Storage beyond the elements is always zero, so new elements start null.
    bool SetElemSpace(uint32_t space) {
        if (space == fElemSpace) return true;
        if (fFlags & kQXArrayFixed) return false;
        const uint32_t keep = fElemSpace < space ? fElemSpace : space;
        if (space == 0 || fElemCount <= space) {
            if (!MoveStorage(space, uint32_t(sizeof(T*)), keep, true)) return false;
            if (space == 0) fElemCount = 0;
            return true;
        }
        // Shrinking below the count: the new block comes first, then the cut
        // elements give up their references.
        void* block = QXmalloc(size_t(space) * sizeof(T*));
        if (!block) return false;
        ReleaseRange(space, fElemCount);
        fElemCount = space;
        AdoptStorage(block, space, uint32_t(sizeof(T*)), keep, true);
        return true;
    }
    bool SetElemCount(uint32_t count) {
        if (count < fElemCount) {
            ReleaseRange(count, fElemCount);
        } else if (count > fElemSpace) {
            if (!SetElemSpace(count)) return false;
        }
        fElemCount = count;
        return true;
    }
    // Appends element, taking a reference on it.
    bool AddElem(T* element) {
        if (fElemCount == fElemSpace && !Grow(*this)) return false;
        if (element) element->AddRef();
        Data()[fElemCount++] = element;
        return true;
    }
    // Replaces element i: the new pointer is referenced, the old one released.
    void SetElem(uint32_t i, T* element) {
        T* const old = Data()[i];
        if (old == element) return;
        if (element) element->AddRef();
        Data()[i] = element;
        if (old) old->Release();
    }
    void ArrayFree() {
        if (!(fFlags & kQXArrayAllocated)) return;
        ReleaseRange(0, fElemCount);
        SetElemCount(0);
        if (!(fFlags & kQXArrayFixed)) SetElemSpace(0);
    }

    T* operator[](uint32_t i) const { return Data()[i]; }
    T** Data() { return static_cast<T**>(fStorage); }
    T* const* Data() const { return static_cast<T* const*>(fStorage); }
    T* const* begin() const { return Data(); }
    T* const* end() const { return Data() + fElemCount; }

private:
    // Each released slot is cleared before its Release runs, so a destructor that
    // looks back into the array sees a consistent state.
    void ReleaseRange(uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            T* const p = Data()[i];
            Data()[i] = nullptr;
            if (p) p->Release();
        }
    }
};
