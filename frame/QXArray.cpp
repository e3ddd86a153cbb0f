/*
 * Decides how far a full array grows and moves its elements to a new block as bytes. GrownSpace
 * turns the current increment into a new space, which the typed arrays pass to their SetElemSpace,
 * ending in MoveStorage or AdoptStorage. Neither of these updates fElemCount or runs constructors
 * or destructors, so that stays with the typed callers.
 */
#include "frame/QXArray.h"

#include <cstdint>

uint32_t TQXArrayBase::GetCurrentIncrement() const {
    const uint32_t field = fFlags & kQXArrayIncrementMask;
    if (!(fFlags & kQXArraySmartGrow)) return field;
    // A fifth of the count, in single precision and truncated, plus one.
    const float fifth = static_cast<float>(fElemCount) * 0.2f;
    // With 12 elements, 2.4 truncates to 2, so the step is 3 unless the field is smaller.
    const uint32_t step = static_cast<uint32_t>(fifth) + 1;
    return step < field ? step : field;
}

uint32_t TQXArrayBase::GetGrowStep() const {
    // Every constructor gives an increment of at least one; a zero field set by
    // hand must still not leave a full array unable to take its element.
    const uint32_t step = GetCurrentIncrement();
    return step ? step : 1;
}

bool TQXArrayBase::GrownSpace(uint32_t& space) const {
    // Summed in 64 bits, so a space past UINT32_MAX is refused instead of wrapping to a small one.
    const uint64_t grown = uint64_t(fElemSpace) + GetGrowStep();
    if (grown > UINT32_MAX) return false;
    space = uint32_t(grown);
    return true;
}

void TQXArrayBase::SetSmartGrowFor(uint32_t elemSize) {
    // Elements of 8 bytes give 16384; elements above 131072 bytes give 0, which GetGrowStep raises
    // to one.
    const uint32_t maximum = (kQXArrayMaxGrowBytes / elemSize) & kQXArrayIncrementMask;
    fFlags = (fFlags & ~kQXArrayIncrementMask) | kQXArraySmartGrow | maximum;
}

void TQXArrayBase::ResetHeader(uint32_t increment, bool zeroFill) {
    fElemCount = 0;
    fElemSpace = 0;
    fStorage = nullptr;
    fFlags = (increment & kQXArrayIncrementMask) | (zeroFill ? kQXArrayZeroFill : 0u);
}

bool TQXArrayBase::MoveStorage(uint32_t space, uint32_t elemSize, uint32_t keepCount,
                               bool zeroRest) {
    if (space == 0) {
        QXfree(fStorage);
        fStorage = nullptr;
        fElemSpace = 0;
        return true;
    }
    void* block = QXmalloc(size_t(space) * elemSize);
    if (!block) return false;
    AdoptStorage(block, space, elemSize, keepCount, zeroRest);
    return true;
}

void TQXArrayBase::AdoptStorage(void* block, uint32_t space, uint32_t elemSize, uint32_t keepCount,
                                bool zeroRest) {
    const size_t kept = size_t(keepCount) * elemSize;
    // The old block must outlive this copy; fStorage may be null when nothing is kept.
    if (kept) QXmemcpy(block, fStorage, kept);
    if (zeroRest)
        QXmemfill8(0, static_cast<uint8_t*>(block) + kept, size_t(space) * elemSize - kept);
    QXfree(fStorage);
    fStorage = block;
    fElemSpace = space;
}

bool TQXArrayBase::Contains(const void* address, uint32_t elemSize) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(fStorage);
    // Tests the whole space, not just the counted elements.
    return fStorage && a >= begin && a < begin + uintptr_t(fElemSpace) * elemSize;
}
