// What every volume modifier shares: creation through the class table, the
// private modifier identifier, the parameter block and lazy recomputation.
#include <cstring>
#include <iterator>

#include "ModifierHostFixture.h"
#include "common/GasClassIDs.h"
#include "frame/QXModule.h"
#include "modifiers/ScaleModifier.h"
#include "modifiers/ShiftModifier.h"
#include "modifiers/TaperModifier.h"
#include "modifiers/TwistModifier.h"

namespace {

// One expected row of the class table, with the size in bytes of the modifier's parameter block.
struct ModifierClass {
    const char* name;
    QXGUID classID;
    int32_t blockSize;
};

// The order counts: row i is compared with entry 4 + i of the class table, so Taper is expected at
// 4 and Scale at 13.
const ModifierClass kModifierClasses[] = {
    {"Taper", CLSID_Taper, 20}, {"Wave", CLSID_Wave, 28},   {"Bulge", CLSID_Bulge, 20},
    {"Punch", CLSID_Punch, 16}, {"Twist", CLSID_Twist, 16}, {"Bend", CLSID_Bend, 20},
    {"Shift", CLSID_Shift, 20}, {"Noise", CLSID_Noise, 96}, {"Stretch", CLSID_Stretch, 20},
    {"Scale", CLSID_Scale, 12},
};

// A component made by the class table, as the host gets it.
class TableComponent {
public:
    // Takes over the creation reference. If no object is made, fObject is null, which the tests
    // check before use and the destructor skips.
    explicit TableComponent(const QXGUID& id) : fObject(MakeCOMObject(id)) {}
    ~TableComponent() {
        if (fObject) fObject->Release();
    }
    TBasicUnknown* Get() const { return fObject; }

private:
    TBasicUnknown* fObject;
};

using ModifierFramework = ModifierHostTest;

} // namespace

TEST_F(ModifierFramework, ClassTableListsTheModifiersInOrder) {
    // The ten modifiers follow the four primitives, in this order; the five editor
    // parts close the table.
    ASSERT_EQ(gClassTableSize, 4u + std::size(kModifierClasses) + 5u);
    for (size_t i = 0; i < std::size(kModifierClasses); ++i) {
        const TQXClassTableEntry& row = gClassTable[4 + i];
        EXPECT_STREQ(row.fName, kModifierClasses[i].name);
        EXPECT_EQ(row.fClassID, kModifierClasses[i].classID) << row.fName;
    }
}

TEST_F(ModifierFramework, ClassTableMakesEveryModifierWithItsBlockSize) {
    for (const ModifierClass& c : kModifierClasses) {
        TableComponent component(c.classID);
        ASSERT_NE(component.Get(), nullptr) << c.name;
        void* answer = nullptr;
        ASSERT_EQ(component.Get()->QueryInterface(CLSID_VolumeModifier, &answer), QX_S_OK)
            << c.name;
        // The cast from void* adjusts nothing, so it is right only because this query answers with
        // a BasicVolumeModifier pointer.
        auto* modifier = static_cast<BasicVolumeModifier*>(answer);
        EXPECT_EQ(modifier->GetParamsBufferSize(), c.blockSize) << c.name;
        EXPECT_NE(modifier->GetExtensionDataBuffer(), nullptr) << c.name;
        EXPECT_TRUE(modifier->NeedsPreProcess()) << c.name;
        // The block reached through the host's exchanger view is the same one.
        void* exchanger = nullptr;
        ASSERT_EQ(component.Get()->QueryInterface(IID_IExDataExchanger, &exchanger), QX_S_OK);
        auto* view = static_cast<IExDataExchanger*>(exchanger);
        EXPECT_EQ(view->GetExtensionDataBuffer(), modifier->GetExtensionDataBuffer()) << c.name;
        EXPECT_EQ(view->GetParamsBufferSize(), c.blockSize) << c.name;
        // Each query added a reference; both go back here, before the component releases the
        // creation reference at the end of the pass.
        view->Release();
        modifier->Release();
    }
    // The private identifier works for queries only; no object can be made from it.
    EXPECT_EQ(MakeCOMObject(CLSID_VolumeModifier), nullptr);
}

TEST_F(ModifierFramework, ModifierIdentifierAnswersTheSameObjectAndAddsAReference) {
    for (const ModifierClass& c : kModifierClasses) {
        TableComponent component(c.classID);
        ASSERT_NE(component.Get(), nullptr) << c.name;
        // Later counts are relative to this one, so the test does not depend on how many
        // references creation leaves.
        const int32_t before = component.Get()->GetRefCount();
        void* first = nullptr;
        void* second = nullptr;
        ASSERT_EQ(component.Get()->QueryInterface(CLSID_VolumeModifier, &first), QX_S_OK);
        ASSERT_EQ(component.Get()->QueryInterface(CLSID_VolumeModifier, &second), QX_S_OK);
        EXPECT_EQ(first, second) << c.name;
        EXPECT_EQ(component.Get()->GetRefCount(), before + 2) << c.name;
        // The answer is the modifier object itself, whose primary view is the
        // host's data-component interface.
        void* dataComponent = nullptr;
        ASSERT_EQ(component.Get()->QueryInterface(IID_I3DExDataComponent, &dataComponent), QX_S_OK);
        // Equal addresses need the data-component interface to lie at the start of the modifier
        // object; a view at an offset would differ.
        EXPECT_EQ(dataComponent, first) << c.name;
        // A slot that holds a reference gives it up.
        ASSERT_EQ(component.Get()->QueryInterface(CLSID_VolumeModifier, &second), QX_S_OK);
        // Four queries have succeeded, but the last one released the old reference in the slot, so
        // the count is before + 3 and not before + 4.
        EXPECT_EQ(component.Get()->GetRefCount(), before + 3) << c.name;
        static_cast<BasicVolumeModifier*>(first)->Release();
        static_cast<BasicVolumeModifier*>(second)->Release();
        static_cast<I3DExDataComponent*>(dataComponent)->Release();
        EXPECT_EQ(component.Get()->GetRefCount(), before) << c.name;
    }
}

TEST_F(ModifierFramework, OtherIdentifiersAreNotAnswered) {
    TableComponent component(CLSID_Twist);
    void* answer = static_cast<IQXUnknown*>(&fShell); // a slot holding a reference
    // With this reference the count is 2; the failed query must release it and clear the slot,
    // which brings the count back to 1.
    fShell.AddRef();
    EXPECT_EQ(component.Get()->QueryInterface(CLSID_GasBase, &answer), QX_E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(fShell.fRefCount, 1);
}

TEST_F(ModifierFramework, DefaultBlocksHaveTheStoredLayout) {
    ModifierRef<TaperModifier> taper;
    // Read as raw bytes, not through TaperPMap, so that the offsets themselves are tested: three
    // floats at 0, 4 and 8, the axis at 12 and single bytes from 16 to 19.
    const auto* bytes = static_cast<const uint8_t*>(taper->GetExtensionDataBuffer());
    float f[3];
    std::memcpy(f, bytes, sizeof f);
    int32_t axis;
    std::memcpy(&axis, bytes + 12, 4);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(axis, QXFourCC("ZAXI"));
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[17], 1);
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[19], 0); // padding written as 0

    ModifierRef<ScaleModifier> scale;
    float factors[3];
    std::memcpy(factors, scale->GetExtensionDataBuffer(), sizeof factors);
    EXPECT_EQ(factors[0], 1.0f);
    EXPECT_EQ(factors[1], 1.0f);
    EXPECT_EQ(factors[2], 1.0f);
}

TEST_F(ModifierFramework, ExtensionDataChangedAsksForRecomputation) {
    ModifierRef<TwistModifier> twist;
    EXPECT_TRUE(twist->NeedsPreProcess());
    // The first call does the pending preparation and clears the request; the notice below must
    // set it again.
    Deform(*twist, {0.1f, 0.2f, 0.3f});
    EXPECT_FALSE(twist->NeedsPreProcess());
    EXPECT_EQ(twist->ExtensionDataChanged(), QX_S_OK);
    EXPECT_TRUE(twist->NeedsPreProcess());
    Deform(*twist, {0.1f, 0.2f, 0.3f});
    EXPECT_FALSE(twist->NeedsPreProcess());
}

TEST_F(ModifierFramework, DerivedParametersWaitForExtensionDataChanged) {
    ModifierRef<TaperModifier> taper;
    // At a low face the default amount 0.5 gives a divisor of 0.5, so −1 becomes −2 and 0.3
    // becomes 0.6. Lying on both faces, the point has the same divisor for either axis, and the
    // coordinate left undivided shows which axis is in use.
    const TVector3 p{-1.0f, 0.3f, -1.0f}; // on the low face of both X and Z
    EXPECT_VEC_NEAR(Deform(*taper, p), TVector3(-2.0f, 0.6f, -1.0f), 1e-6f);

    // The axis is derived: changed in the block only, it still acts on Z.
    BlockOf<TaperPMap>(*taper).fAxis = QXFourCC("XAXI");
    EXPECT_VEC_NEAR(Deform(*taper, p), TVector3(-2.0f, 0.6f, -1.0f), 1e-6f);
    // The amount is read straight from the block and acts at once.
    BlockOf<TaperPMap>(*taper).fAmount = 0.75f;
    // The divisor is now 1 − 0.75 = 0.25, so −1 becomes −4 and 0.3 becomes 1.2, still along Z.
    EXPECT_VEC_NEAR(Deform(*taper, p), TVector3(-4.0f, 1.2f, -1.0f), 1e-6f);
    // After the host's notice the next call uses the new axis.
    taper->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*taper, p), TVector3(-1.0f, 1.2f, -4.0f), 1e-6f);
}

TEST_F(ModifierFramework, ModifiersApplyInListOrder) {
    ModifierRef<ScaleModifier> scale;
    // Set before the first call, while the modifier still has its preparation ahead, so no
    // ExtensionDataChanged is needed.
    BlockOf<ScalePMap>(*scale).fScaleX = 2.0f;
    ModifierRef<ShiftModifier> shift;
    const TVector3 p{0.4f, 0.2f, -1.0f};
    auto chain = [&p](BasicVolumeModifier& first, BasicVolumeModifier& second) {
        TVector3 q = p, t;
        first.DeformPoint(q, t);
        q = t;
        second.DeformPoint(q, t);
        return t;
    };
    const TVector3 scaleThenShift = chain(*scale, *shift);
    const TVector3 shiftThenScale = chain(*shift, *scale);
    // At z = −1 the shift takes v to (v − 0.5)·2. Scaling first turns x = 0.4 into 0.2 and then
    // −0.6; shifting first gives −0.2 and then −0.1, while y is −0.6 both ways.
    EXPECT_VEC_NEAR(scaleThenShift, TVector3((0.2f - 0.5f) * 2.0f, (0.2f - 0.5f) * 2.0f, -1.0f),
                    1e-6f);
    EXPECT_VEC_NEAR(shiftThenScale,
                    TVector3((0.4f - 0.5f) * 2.0f / 2.0f, (0.2f - 0.5f) * 2.0f, -1.0f), 1e-6f);
    EXPECT_NE(scaleThenShift.x, shiftThenScale.x);
}

TEST_F(ModifierFramework, DeformPointMayWriteOverItsInput) {
    ModifierRef<TwistModifier> twist;
    const TVector3 p{0.3f, -0.2f, 0.1f};
    const TVector3 expected = Deform(*twist, p);
    TVector3 inPlace = p;
    // Input and output are one object here, so a coordinate written before the others are read
    // would spoil the result, which must equal the one with separate output exactly.
    twist->DeformPoint(inPlace, inPlace);
    EXPECT_EQ(inPlace, expected);
}
