#include "refhost/memory/RefReferenceBank.h"

#include <utility>

thread_local RefBankEntries tRefBank;

namespace {
// Far more references than any thread releases that it did not take itself, so
// an object's count cannot reach zero while a bank over it is open.
constexpr int64_t kReservation = int64_t(1) << 40;
} // namespace

RefReferenceBank::RefReferenceBank(std::vector<RefBankEntry> objects)
    : fEntries(std::move(objects)), fPrevious(tRefBank) {
    for (RefBankEntry& entry : fEntries) {
        entry.fTaken = 0;
        entry.fObject->AdjustCount(kReservation);
    }
    tRefBank = RefBankEntries{fEntries.data(), fEntries.size()};
}

RefReferenceBank::~RefReferenceBank() {
    tRefBank = fPrevious;
    for (RefBankEntry& entry : fEntries)
        entry.fObject->AdjustCount(entry.fTaken - kReservation);
}

RefBankEntry* RefFindBankAlias(const void* alias) {
    if (!alias) return nullptr;
    for (size_t i = 0; i < tRefBank.fCount; ++i)
        if (tRefBank.fEntries[i].fAlias == alias) return &tRefBank.fEntries[i];
    return nullptr;
}
