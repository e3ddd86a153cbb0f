// The common gas panel in a host panel: ramp-off checkboxes in step with the
// bit sets, preset popups, the density-source popup and the modifier hand-over.
#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "refhost/components/RefParameterComponent.h"

using namespace editortest;

namespace {

// The index in this table is the bit number in the density set, so the order matters: "DZPo"
// stands at index 12 and answers to 1 << 12 = 4096.
const char* const kDensityBoxes[16] = {"DPHU", "DPHD", "DNHU", "DNHD", "DPXC", "DPYC",
                                       "DPZC", "DNXC", "DNYC", "DNZC", "DXPo", "DYPo",
                                       "DZPo", "DXNe", "DYNe", "DZNe"};
// Same bit order as the density boxes, for the colour set: "FNXC" at index 7 is bit 128.
const char* const kColorBoxes[16] = {"FPHU", "FPHD", "FNHU", "FNHD", "FPXC", "FPYC",
                                     "FPZC", "FNXC", "FNYC", "FNZC", "FXPo", "FYPo",
                                     "FZPo", "FXNe", "FYNe", "FZNe"};

} // namespace

class GasPanel : public PanelTest {
protected:
    // Every box of both columns set against what the bit sets will say.
    void CheckBoxes(const char* const (&ids)[16], int32_t flags) {
        // Clear bits are checked as well as set ones: flags 3 demands the first two boxes on and
        // the other fourteen off.
        for (int bit = 0; bit < 16; ++bit)
            EXPECT_EQ(Part(ids[bit])->GetFlag(), ((flags >> bit) & 1) != 0)
                << ids[bit] << " for bit set " << flags;
    }
    // Puts each box in the opposite state to the one expected, so that a box the panel fails to
    // update cannot pass by already being right.
    void Invert(const char* const (&ids)[16], int32_t flags) {
        for (int bit = 0; bit < 16; ++bit)
            Part(ids[bit])->StoreFlag(((flags >> bit) & 1) == 0);
    }
};

TEST_F(GasPanel, ShowingThePanelSetsExactlyTheBoxesOfBothBitSets) {
    Open("Smog");
    SetField<int32_t>(kDensityRampFlags, 3);
    SetField<int32_t>(kColorRampFlags, 0xFC00);
    // The two sets have no bit in common (3 is bits 0 and 1, 0xFC00 is bits 10 to 15), so mixing
    // up the columns would show.
    Invert(kDensityBoxes, 3);
    Invert(kColorBoxes, 0xFC00);
    fPanel->Refresh(); // the fields into "Ramp" and "ColR", then message 104
    EXPECT_EQ(Part("Ramp")->GetNumber(), 3.0);
    EXPECT_EQ(Part("ColR")->GetNumber(), double(0xFC00));
    CheckBoxes(kDensityBoxes, 3);
    CheckBoxes(kColorBoxes, 0xFC00);
}

TEST_F(GasPanel, DensityPresetChecksItsBoxesAndThePopupShowsNoPresetAgain) {
    Open("Clouds");
    Invert(kDensityBoxes, 0xFC00);
    fPanel->Set("DePr", "Opt3");
    CheckBoxes(kDensityBoxes, 0xFC00);
    // 64512 is 0xFC00, the six boxes from "DXPo" to "DZNe".
    EXPECT_EQ(Field<int32_t>(kDensityRampFlags), 64512);
    // The popup works as a command, not a state: once the preset is applied it falls back to its
    // "NoPt" item.
    EXPECT_EQ(Part("DePr")->GetPopupValue(), FourCC("NoPt"));
    // The colour column follows its own preset family.
    fPanel->Set("CoPr", "Pre1");
    CheckBoxes(kColorBoxes, 3);
    EXPECT_EQ(Field<int32_t>(kColorRampFlags), 3);
}

TEST_F(GasPanel, ACheckboxTogglesItsBitThroughThePrimitive) {
    Open("Smog");
    // Starting from an empty set lets the checks below compare the whole field, not just one bit.
    SetField<int32_t>(kDensityRampFlags, 0);
    fPanel->Refresh();
    fPanel->Set("DZPo", true);
    EXPECT_EQ(Field<int32_t>(kDensityRampFlags), 4096);
    EXPECT_EQ(Part("Ramp")->GetNumber(), 4096.0);
    fPanel->Set("FNXC", true);
    // The colour set was not cleared beforehand, so only bit 7 is looked at here.
    EXPECT_EQ(Field<int32_t>(kColorRampFlags) & 128, 128);
    // A colour box must leave the density set alone.
    EXPECT_EQ(Field<int32_t>(kDensityRampFlags), 4096);
    fPanel->Set("DZPo", false);
    EXPECT_EQ(Field<int32_t>(kDensityRampFlags), 0);
}

TEST_F(GasPanel, DensitySourcePopupChoosesMasterShadersAndNoises) {
    AddShaders({"Alpha", "Beta", "Gamma"});
    Open("Clouds");
    // The popup's items are filled in when it is pressed, so Press has to come before Choose.
    fPanel->Press("ShPo");
    std::vector<std::string> expected = {"Alpha", "Beta", "Gamma", "-"};
    expected.insert(expected.end(), kNoiseNames.begin(), kNoiseNames.end());
    EXPECT_EQ(Items("ShPo"), expected);

    // Items count from 0, so 1 is "Beta". A shader choice stores its name and sets the density
    // source to 0.
    fPanel->Choose("ShPo", 1);
    EXPECT_EQ(Part("ShaN")->GetText(), "Beta");
    EXPECT_EQ(Part("CusI")->GetNumber(), 0.0);
    EXPECT_EQ(TextField(kDensityShaderName), "Beta");
    EXPECT_EQ(Field<int32_t>(kDensitySource), 0);
    EXPECT_FALSE(Part("Opti")->IsEnabled());
    // After a choice the popup is back to one empty item and has to be pressed again before the
    // next choice.
    EXPECT_EQ(Items("ShPo"), std::vector<std::string>{""});

    // The noise controls are disabled now, the popup is not.
    EXPECT_THROW(fPanel->Set("fDetail", 2.0), RefPanelError);
    fPanel->Press("ShPo");
    // The separator takes an index too: the three shaders are 0 to 2, "-" is 3, and 4 is the first
    // noise, "Plasma".
    fPanel->Choose("ShPo", 4);
    EXPECT_EQ(Part("ShaN")->GetText(), "Plasma");
    EXPECT_EQ(Part("CusI")->GetNumber(), 1.0);
    EXPECT_EQ(Field<int32_t>(kDensitySource), 1);
    EXPECT_TRUE(Part("Opti")->IsEnabled());
}

TEST_F(GasPanel, AChoiceFromTheResetPopupChangesNothing) {
    AddShaders({"Alpha"});
    Open("Smog");
    const std::string name = TextField(kDensityShaderName);
    const int32_t source = Field<int32_t>(kDensitySource);
    // The invalidation count shows whether the common part was touched at all, even if the fields
    // kept their values.
    const int32_t invalidations = Part("Ctrl")->GetInvalidationCount();
    fPanel->Choose("ShPo", 0); // one empty item: nothing was offered
    EXPECT_EQ(TextField(kDensityShaderName), name);
    EXPECT_EQ(Field<int32_t>(kDensitySource), source);
    EXPECT_EQ(Part("Ctrl")->GetInvalidationCount(), invalidations);
}

TEST_F(GasPanel, ChooserNotificationHandsExactlyOneRecordToThePrimitive) {
    Open("Clouds");
    fPanel->SetModifiers({"Twist", "Noise"});
    int records = 0;
    // Looks through the deliveries for two things: 5103 must not appear among them, and a value
    // change from "Ctrl" that carries data must appear exactly once.
    for (const RefPanel::Delivery& d : fPanel->GetDeliveries()) {
        EXPECT_NE(d.fMessage, 5103) << "the common part takes the chooser's notification";
        if (d.fMessage == kMsgPartValueChanged && d.fSourceID == FourCC("Ctrl") && d.fWithData)
            ++records;
    }
    EXPECT_EQ(records, 1);
    // The primitive took the chooser's list as its modifier list.
    const auto& list = *reinterpret_cast<const TQXCountedPtrArray<IShParameterComponent>*>(
        static_cast<const uint8_t*>(Block()) + kModifierList);
    const auto& chosen = Part("MCho")->GetComponents();
    // These stop the test on a wrong count, because the elements are indexed next.
    ASSERT_EQ(list.GetElemCount(), 2u);
    ASSERT_EQ(chosen.GetElemCount(), 2u);
    // Order counts: the primitive's list must hold the same components as the chooser, in the same
    // places.
    EXPECT_EQ(list[0], chosen[0]);
    EXPECT_EQ(list[1], chosen[1]);
    // The primitive took the record, so the panel had none left to free;
    // ARecordNobodyTakesIsFreedByThePanel covers the opposite case.
    EXPECT_EQ(fPanel->GetFreedRecordCount(), 0);
    // Shown again, the chooser is filled from the primitive's list (5110).
    Part("MCho")->SetChosenComponents(TQXCountedPtrArray<IShParameterComponent>());
    // The chooser was emptied just above, so the two components found afterwards can only have
    // come back from the primitive.
    fPanel->Show();
    EXPECT_EQ(Part("MCho")->GetComponents().GetElemCount(), 2u);
}

TEST_F(GasPanel, ARecordNobodyTakesIsFreedByThePanel) {
    // A gas panel around a target that does not take component lists.
    const RefClassInfo* info = RefFindClass("Smog");
    // Only the class is set; with no exchanger in the target, nobody is there to take the record.
    RefPanelTarget target;
    target.fClass = info;
    fPanel = std::make_unique<RefPanel>(target, fModules);
    fPanel->Show();
    fPanel->SetModifiers({"Scale"});
    EXPECT_EQ(fPanel->GetFreedRecordCount(), 1);
}

TEST_F(GasPanel, CommonPartAnswersChooserAndAcknowledgeMessages) {
    Open("Smog");
    IMFExResponder* common = Part("Ctrl")->GetExResponder();
    ASSERT_NE(common, nullptr);
    // Deliveries are compared by count: each message sent below must leave this number unchanged.
    const size_t before = fPanel->GetDeliveries().size();
    // 5103 from a part that is no chooser: taken, nothing broadcast.
    EXPECT_TRUE(common->Receive(5103, static_cast<IMFResponder*>(Part("Ramp")), nullptr));
    EXPECT_TRUE(common->Receive(9, nullptr, nullptr));
    // An unknown message is declined, which shows that the true answers above are not given to
    // everything.
    EXPECT_FALSE(common->Receive(12345, nullptr, nullptr));
    EXPECT_EQ(fPanel->GetDeliveries().size(), before);
    // After SelfPrepareToDestroy the part no longer reaches its host part.
    Part("Ctrl")->GetExPart()->SelfPrepareToDestroy();
    // This time the sender is the real chooser, yet nothing is delivered: the message is still
    // taken, but the link to the host part is gone.
    EXPECT_TRUE(common->Receive(5103, static_cast<IMFResponder*>(Part("MCho")), nullptr));
    EXPECT_EQ(fPanel->GetDeliveries().size(), before);
}

TEST_F(GasPanel, SeedButtonReseedsThePrimitive) {
    Open("Fire");
    // Field 60 holds the seed. It is read before the press so that the new value can be compared
    // with it, and then with the number shown in the "Seed" part.
    const float seed = Field<float>(60);
    fPanel->Press("SEED");
    EXPECT_NE(Field<float>(60), seed);
    EXPECT_EQ(Part("Seed")->GetNumber(), double(Field<float>(60)));
}

TEST_F(GasPanel, EveryClassWithAPanelBuildsAndShowsIt) {
    for (const std::string& name : RefPanelClasses()) {
        const RefClassInfo* info = RefFindClass(name);
        ASSERT_NE(info, nullptr) << name;
        // Declared before the panel and so destroyed after it: the target holds only the plain
        // pointer from Get(), and this reference keeps the component alive meanwhile.
        TQXCountedPtr<IExDataExchanger> component =
            fModule.Create<IExDataExchanger>(info->fClassID, IID_IExDataExchanger);
        ASSERT_TRUE(component) << name;
        RefPanelTarget target;
        target.fClass = info;
        target.fExchanger = component.Get();
        RefPanel panel(target, fModules);
        panel.Show();
        EXPECT_GT(panel.State()["parts"].size(), 5u) << name;
    }
}

// A panel writes only what a saved scene can load again: each number the loader
// refuses is refused with the loader's message, and the part keeps its value.
TEST_F(GasPanel, NumbersTheLoaderRefusesAreRefusedWithItsMessage) {
    Open("Clouds");
    // Each value fails for its own reason: 1e39 exceeds the largest float (about 3.4e38), 1e-50
    // rounds to 0 as a float and is therefore reported as 0, 2147483648 is one past the largest
    // int32_t, and 20000 fits the type but not the allowed range.
    const struct {
        const char* fPart;
        nlohmann::ordered_json fValue;
        const char* fError;
    } cases[] = {
        {"fSize", 1e39, "\"fSize\": number out of the range of a float"},
        {"fSize", 0, "\"fSize\": 0 is out of range (allowed: > 0)"},
        {"fSize", 1e-50, "\"fSize\": 0 is out of range (allowed: > 0)"},
        {"fDensity", -5, "\"fDensity\": -5 is out of range (allowed: ≥ 0)"},
        {"fSphereCount", 2147483648u,
         "\"fSphereCount\": expected an integer from -2147483648 to 2147483647"},
        {"fSphereCount", 20000, "\"fSphereCount\": 20000 is out of range (allowed: 0 … 10000)"},
    };
    for (const auto& c : cases) {
        const double before = Part(c.fPart)->GetNumber();
        try {
            fPanel->Set(c.fPart, c.fValue);
            // Reached only when Set did not throw; without it, a value wrongly accepted could go
            // unnoticed.
            ADD_FAILURE() << c.fPart << " " << c.fValue.dump() << ": no error";
        } catch (const RefPanelError& error) {
            EXPECT_EQ(std::string(error.what()), c.fError);
        }
        // Checked after the catch, so a refusal that had already changed the part would fail here.
        EXPECT_EQ(Part(c.fPart)->GetNumber(), before) << c.fPart;
    }
    // An item index past 32 bits does not wrap to another item.
    EXPECT_THROW(fPanel->Set("DePr", nlohmann::ordered_json(4294967297u)), RefPanelError);
    // The upper bound itself is allowed, so the limit is inclusive.
    fPanel->Set("fSphereCount", 10000);
    EXPECT_EQ(Part("fSphereCount")->GetNumber(), 10000.0);
}
