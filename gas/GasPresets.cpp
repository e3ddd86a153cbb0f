/*
 * Turns literal lists of colour keys into a table of gradients and copies one out by index. The
 * constructor does all the conversion, so a lookup is just a bounds check. Callers go through one
 * shared pointer, which stays null until module start-up sets it, and a copy requested before then
 * changes nothing.
 */
#include "gas/GasPresets.h"

#include "frame/QXTypes.h"

GradientPreset* gGradientPresets = nullptr;

namespace {

// Position comes first in each initialiser, then the colour: {0.5f, 157, 145, 124} is a key
// halfway along. There is no alpha here; AddKeys supplies 0.
struct PresetKey {
    float fPosition;
    float fRed, fGreen, fBlue; // 0..255 unless a preset gives decimals
};

// Appends to whatever keys the gradient already holds, so two calls can build one gradient from
// lists in different units.
void AddKeys(TQXGradient& gradient, const PresetKey* keys, int count, bool decimals = false) {
    for (int i = 0; i < count; ++i) {
        const PresetKey& k = keys[i];
        // A component of 51 becomes 51 / 255 = 0.2, while with decimals set 0.5 stays 0.5. The
        // flag covers the whole call, not single keys.
        const TQXColorRGBA color =
            decimals ? TQXColorRGBA(k.fRed, k.fGreen, k.fBlue, 0.0f)
                     : TQXColorRGBA(k.fRed / 255.0f, k.fGreen / 255.0f, k.fBlue / 255.0f, 0.0f);
        gradient.AddColorKey(color, k.fPosition);
    }
}

// Takes the count from the array type, so a list can grow without a count to update. It leaves
// decimals at false, so its lists must use 0..255.
template <int N> void AddKeys(TQXGradient& gradient, const PresetKey (&keys)[N]) {
    AddKeys(gradient, keys, N);
}

} // namespace

GradientPreset::GradientPreset() {
    // If sizing fails, no entry may be touched, so the fills below are skipped.
    if (!fEntries.SetElemCount(kCount)) return;

    static const PresetKey k0[] = {{0, 0, 0, 0}, {1, 0, 0, 0}};
    static const PresetKey k1[] = {{0, 255, 255, 255}, {1, 255, 255, 255}};
    static const PresetKey k2[] = {
        {0.07f, 255, 168, 51}, {0.41f, 255, 218, 1}, {0.75f, 255, 255, 253}};
    static const PresetKey k3[] = {
        {0, 255, 186, 76}, {0.16f, 255, 249, 76}, {0.4f, 255, 242, 166}, {0.75f, 255, 255, 253}};
    static const PresetKey k4[] = {
        {0.15f, 3, 3, 3},     {0.32f, 165, 148, 141}, {0.43f, 255, 88, 26}, {0.67f, 255, 175, 24},
        {0.8f, 255, 253, 24}, {0.92f, 255, 255, 248}, {1, 13, 22, 255}};
    static const PresetKey k5[] = {{0, 213, 212, 210},
                                   {0.16f, 255, 158, 16},
                                   {0.38f, 238, 192, 123},
                                   {0.54f, 255, 254, 253},
                                   {1, 97, 97, 180}};
    static const PresetKey k6[] = {{0, 55, 52, 2},         {0.2f, 117, 117, 117},
                                   {0.29f, 146, 103, 103}, {0.46f, 254, 255, 255},
                                   {0.61f, 255, 166, 50},  {0.75f, 250, 253, 151},
                                   {0.9f, 255, 255, 252}};
    static const PresetKey k7[] = {{0, 117, 117, 117},     {0.07f, 146, 103, 103},
                                   {0.23f, 254, 255, 255}, {0.38f, 255, 166, 50},
                                   {0.51f, 250, 254, 151}, {0.74f, 255, 255, 254},
                                   {1, 229, 225, 255}};
    // Preset 8 mixes units: this key is in decimals and the next in 0..255, hence two lists.
    static const PresetKey k8a[] = {{0, 0.5f, 0.4f, 0.4f}};
    static const PresetKey k8b[] = {{1, 255, 255, 255}};
    static const PresetKey k9[] = {{0.42f, 183, 255, 44}, {0.52f, 56, 56, 25}, {1, 23, 23, 51}};
    static const PresetKey k10[] = {{0, 0, 0, 0}, {0.5f, 157, 145, 124}, {1, 206, 195, 176}};
    static const PresetKey k11[] = {{0, 170, 180, 198}, {0.5f, 89, 107, 141}, {1, 64, 82, 126}};
    static const PresetKey k12[] = {
        {0, 253, 90, 89}, {0.34f, 255, 181, 97}, {0.7f, 255, 248, 169}, {1, 255, 254, 241}};

    // The entry number is the preset index callers pass, so reordering these calls changes which
    // gradient an index selects.
    AddKeys(fEntries[0], k0);
    AddKeys(fEntries[1], k1);
    AddKeys(fEntries[2], k2);
    AddKeys(fEntries[3], k3);
    AddKeys(fEntries[4], k4);
    AddKeys(fEntries[5], k5);
    AddKeys(fEntries[6], k6);
    AddKeys(fEntries[7], k7);
    // The array overload has no decimals parameter, so the count of 1 is spelled out.
    AddKeys(fEntries[8], k8a, 1, /*decimals*/ true);
    AddKeys(fEntries[8], k8b);
    AddKeys(fEntries[9], k9);
    AddKeys(fEntries[10], k10);
    AddKeys(fEntries[11], k11);
    AddKeys(fEntries[12], k12);
}

GradientPreset::~GradientPreset() {
    fEntries.ArrayFree();
}

// With the full table, 0 to 12 give an entry and -1 or 13 gives null. The result points into the
// table and lives only as long as it does.
const TQXGradient* GradientPreset::Get(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= fEntries.GetElemCount()) return nullptr;
    return &fEntries[index];
}

void CopyGradientPreset(int32_t index, TQXGradient& target) {
    // A table that could not be built leaves the gradient as it is rather than
    // reading entries that do not exist.
    const TQXGradient* preset = gGradientPresets ? gGradientPresets->Get(index) : nullptr;
    if (preset) target = *preset;
}
