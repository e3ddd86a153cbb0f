// The gas primitives as the host reaches them: through the loaded module's
// factory, the parameter block written in place, panel messages and the ray entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GasTestSupport.h"
#include "common/GasClassIDs.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/panel/RefEditing.h"

namespace {

// Offsets of the common block that these tests write.
constexpr size_t kDensity = 52, kSeed = 60, kDensityRampFlags = 412, kColorRampFlags = 240,
                 kDensityPairs = 416, kColorGradient = 216;

struct Primitive {
    TQXCountedPtr<IExDataExchanger> fExchanger;
    TQXCountedPtr<I3DExNewVolumePrimitive> fVolume;

    void* Block() const { return fExchanger->GetExtensionDataBuffer(); }

    TQXColorRGBA Trace(float y, float z,
                       const TQXColorRGBA& incoming = TQXColorRGBA(0.2f, 0.3f, 0.4f, 1)) const {
        Ray3D ray;
        ray.fOrigin = TVector3(-8.0f, y, z);
        ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
        TQXColorRGBA color = incoming;
        EXPECT_EQ(
            fVolume->TraceRay(ray, ray, 4.0, 12.0, color, nullptr, nullptr, nullptr, 0, 0, 0, 0),
            QX_S_OK);
        return color;
    }
};

bool SameColor(const TQXColorRGBA& a, const TQXColorRGBA& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class GasModule : public LoadedGasTest {
protected:
    Primitive Make(const QXGUID& classID) {
        Primitive p;
        p.fExchanger = Create<IExDataExchanger>(classID, IID_IExDataExchanger);
        if (p.fExchanger)
            p.fExchanger->QueryInterface(IID_I3DExNewVolumePrimitive, p.fVolume.GetOutVoid());
        return p;
    }
    // A part of the panel reporting a change to the primitive.
    QXCOMErr Send(const Primitive& p, RefPanelPart* part, int32_t message = kMsgPartValueChanged) {
        return p.fExchanger->SimpleHandleEvent(message, static_cast<IMFResponder*>(part), nullptr);
    }
    // A host parameter component around a new component of the module.
    TQXCountedPtr<IShParameterComponent> Component(const QXGUID& classID) {
        TQXCountedPtr<IShParameterComponent> component;
        component.Adopt(RefParameterComponent::Create(fModule.GetFactory(classID).Get()));
        EXPECT_TRUE(component);
        return component;
    }
};

TEST_F(GasModule, FactoryMakesEachPrimitiveWithItsBlock) {
    const struct {
        QXGUID id;
        int32_t size;
    } cases[] = {
        {CLSID_Smog, 568}, {CLSID_Clouds, 592}, {CLSID_Fire, 572}, {CLSID_RisingSmoke, 576}};
    for (const auto& c : cases) {
        Primitive p = Make(c.id);
        ASSERT_TRUE(p.fExchanger);
        ASSERT_TRUE(p.fVolume);
        EXPECT_EQ(p.fExchanger->GetParamsBufferSize(), c.size);
        EXPECT_EQ(ReadField<float>(p.Block(), 0), 4.0f);
        // The private identifier reaches the object itself, with a reference.
        void* self = nullptr;
        ASSERT_EQ(p.fVolume->QueryInterface(CLSID_GasBase, &self), QX_S_OK);
        void* again = nullptr;
        p.fExchanger->QueryInterface(CLSID_GasBase, &again);
        EXPECT_EQ(self, again);
        static_cast<IQXUnknown*>(self)->Release();
        static_cast<IQXUnknown*>(again)->Release();
        // Geometric-primitive answers.
        TQXCountedPtr<I3DExGeometricPrimitive> geometry;
        p.fVolume->QueryInterface(IID_I3DExGeometricPrimitive, geometry.GetOutVoid());
        ASSERT_TRUE(geometry);
        TBBox3D box;
        EXPECT_EQ(geometry->GetBoundingBox(box), QX_S_OK);
        EXPECT_EQ(box.fMax.y, 4.0f);
        EXPECT_TRUE(geometry->IsBBoxPickable());
        EXPECT_TRUE(geometry->AutoSwitchToModeler());
        EXPECT_EQ(geometry->GetScalingFactor(), 1.0f);
        // An identifier nobody answers: what the slot held is released, the slot cleared.
        void* none = nullptr;
        p.fVolume->QueryInterface(IID_IQXUnknown, &none);
        const QXGUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        EXPECT_EQ(p.fVolume->QueryInterface(unknown, &none), QX_E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
}

TEST_F(GasModule, LevelOfDetailFollowsTheBox) {
    Primitive p = Make(CLSID_Smog);
    TQXCountedPtr<I3DExGeometricPrimitive> geometry;
    p.fVolume->QueryInterface(IID_I3DExGeometricPrimitive, geometry.GetOutVoid());
    // A cube of edge 8: maximum 2, minimum 8/256; 7 levels.
    int16_t count = 0;
    geometry->GetNbrLOD(count);
    EXPECT_EQ(count, 7);
    float level = 0.0f;
    geometry->GetLOD(1, level);
    EXPECT_FLOAT_EQ(level, 8.0f / 256.0f);
    geometry->GetLOD(7, level);
    EXPECT_FLOAT_EQ(level, 2.0f);
}

TEST_F(GasModule, BlockWrittenInPlaceTakesEffectAfterExtensionDataChanged) {
    Primitive p = Make(CLSID_Smog);
    const TQXColorRGBA incoming(0.2f, 0.3f, 0.4f, 1.0f);
    const TQXColorRGBA gas = p.Trace(0.0f, 0.0f, incoming);
    EXPECT_FALSE(SameColor(gas, incoming));
    WriteField(p.Block(), kDensity, 0.0f);
    EXPECT_FALSE(SameColor(p.Trace(0.0f, 0.0f, incoming), incoming)) << "not yet told";
    p.fExchanger->ExtensionDataChanged();
    EXPECT_TRUE(SameColor(p.Trace(0.0f, 0.0f, incoming), incoming));
}

TEST_F(GasModule, RampSwitchesSetAndClearOneBit) {
    Primitive p = Make(CLSID_Smog);
    TQXCountedPtr<RefPanelPart> part;
    const struct {
        const char* id;
        bool on;
        int32_t density;
        int32_t color;
    } steps[] = {
        {"DZPo", true, 0xFC00, 0}, // already set by the construction preset
        {"DZPo", false, 0xFC00 & ~4096, 0},
        {"DPHU", true, (0xFC00 & ~4096) | 1, 0},
        {"FNXC", true, (0xFC00 & ~4096) | 1, 128},
        {"FZNe", true, (0xFC00 & ~4096) | 1, 128 | 32768},
        {"FNXC", false, (0xFC00 & ~4096) | 1, 32768},
    };
    for (const auto& s : steps) {
        const char(&code)[5] = *reinterpret_cast<const char(*)[5]>(s.id);
        part.Adopt(new RefPanelPart(QXFourCC(code)));
        part->SetBool(s.on);
        EXPECT_EQ(Send(p, part.Get()), QX_S_FALSE);
        EXPECT_EQ(ReadField<int32_t>(p.Block(), kDensityRampFlags), s.density) << s.id;
        EXPECT_EQ(ReadField<int32_t>(p.Block(), kColorRampFlags), s.color) << s.id;
    }
}

TEST_F(GasModule, RampSwitchesAndPresetsReachTheNextRay) {
    // The march keeps constants made from the ramp-off flags: a switch or a preset
    // changed through the panel must reach the next ray as a fresh object sees it.
    const struct {
        const char* part;
        bool on;         // for a switch
        const char* opt; // for the preset popup, else null
    } edits[] = {{"DXPo", false, nullptr}, {"DePr", false, "Opt1"}, {"DPHU", false, nullptr}};
    Primitive p = Make(CLSID_Smog);
    TQXColorRGBA before = p.Trace(0.1f, 0.2f);
    for (const auto& e : edits) {
        const char(&code)[5] = *reinterpret_cast<const char(*)[5]>(e.part);
        TQXCountedPtr<RefPanelPart> part;
        part.Adopt(new RefPanelPart(QXFourCC(code)));
        if (e.opt) {
            const char(&opt)[5] = *reinterpret_cast<const char(*)[5]>(e.opt);
            part->SetInt(QXFourCC(opt));
        } else {
            part->SetBool(e.on);
        }
        Send(p, part.Get());
        const TQXColorRGBA after = p.Trace(0.1f, 0.2f);
        EXPECT_FALSE(SameColor(after, before)) << e.part;

        Primitive fresh = Make(CLSID_Smog);
        // The flags and the sixteen pairs (the block also holds owned arrays).
        for (size_t at = kDensityRampFlags; at < kDensityPairs + 16 * 8; at += 4)
            std::memcpy(static_cast<char*>(fresh.Block()) + at,
                        static_cast<const char*>(p.Block()) + at, 4);
        fresh.fExchanger->ExtensionDataChanged();
        EXPECT_TRUE(SameColor(fresh.Trace(0.1f, 0.2f), after)) << e.part;
        before = after;
    }
}

TEST_F(GasModule, PresetPopupsApplyAndShowNoPresetAgain) {
    Primitive p = Make(CLSID_Smog);
    WriteField(p.Block(), kDensityPairs + 10 * 8 + 4, 0.7f);
    TQXCountedPtr<RefPanelPart> popup;
    popup.Adopt(new RefPanelPart(QXFourCC("DePr")));
    popup->SetInt(QXFourCC("Opt3"));
    EXPECT_EQ(Send(p, popup.Get()), QX_S_FALSE);
    EXPECT_EQ(ReadField<int32_t>(p.Block(), kDensityRampFlags), 64512);
    EXPECT_EQ(ReadField<float>(p.Block(), kDensityPairs + 10 * 8 + 4), 0.1f);
    ASSERT_FALSE(popup->GetSetRecords().empty());
    EXPECT_EQ(popup->GetSetRecords().back().fInt, QXFourCC("NoPt"));
    EXPECT_EQ(popup->GetInt(), QXFourCC("NoPt"));

    // An unreadable popup leaves the code at −1: no preset, flags cleared.
    TQXCountedPtr<RefPanelPart> colour;
    colour.Adopt(new RefPanelPart(QXFourCC("CoPr")));
    colour->SetInt(QXFourCC("Pre4"));
    Send(p, colour.Get());
    EXPECT_EQ(ReadField<int32_t>(p.Block(), kColorRampFlags), 128);
    colour->SetReadable(false);
    Send(p, colour.Get());
    EXPECT_EQ(ReadField<int32_t>(p.Block(), kColorRampFlags), 0);
}

TEST_F(GasModule, SeedButtonDrawsANewSeedUsedOnTheNextRay) {
    Primitive p = Make(CLSID_Smog);
    const TQXColorRGBA before = p.Trace(0.1f, 0.2f);
    TQXCountedPtr<RefPanelPart> seed;
    seed.Adopt(new RefPanelPart(QXFourCC("SEED")));
    Send(p, seed.Get());
    const float first = ReadField<float>(p.Block(), kSeed);
    Send(p, seed.Get());
    const float second = ReadField<float>(p.Block(), kSeed);
    EXPECT_NE(first, 777.0f);
    EXPECT_NE(first, second);
    EXPECT_FALSE(SameColor(p.Trace(0.1f, 0.2f), before));

    // The same stored seed in a new object reproduces the gas.
    Primitive copy = Make(CLSID_Smog);
    WriteField(copy.Block(), kSeed, second);
    copy.fExchanger->ExtensionDataChanged();
    // A new object reads its seed on its first ray: equal seeds, equal gas.
    EXPECT_TRUE(SameColor(copy.Trace(0.4f, 0.2f), p.Trace(0.4f, 0.2f)));

    // An unknown part id changes nothing and still answers 1.
    TQXCountedPtr<RefPanelPart> other;
    other.Adopt(new RefPanelPart(QXFourCC("xxxx")));
    EXPECT_EQ(Send(p, other.Get()), QX_S_FALSE);
    EXPECT_EQ(ReadField<float>(p.Block(), kSeed), second);
}

TEST_F(GasModule, ChooserHandOverReplacesTheModifierListInOrder) {
    Primitive p = Make(CLSID_Smog);
    const TQXColorRGBA plain = p.Trace(0.1f, 0.3f);

    TQXCountedPtr<IShParameterComponent> scale = Component(CLSID_Scale);
    TQXCountedPtr<IShParameterComponent> shift = Component(CLSID_Shift);
    TQXCountedPtr<IShParameterComponent> notModifier = Component(CLSID_Fire);
    WriteField(static_cast<RefParameterComponent*>(scale.Get())->GetParameterBlock(), 0, 2.0f);

    bool taken = false;
    EXPECT_EQ(RefHandOverComponents(p.fExchanger.Get(), {scale.Get(), shift.Get()}, &taken),
              QX_S_FALSE);
    EXPECT_TRUE(taken);
    const TQXCountedPtrArray<IShParameterComponent>& list =
        *reinterpret_cast<TQXCountedPtrArray<IShParameterComponent>*>(
            static_cast<char*>(p.Block()) + 544);
    ASSERT_EQ(list.GetElemCount(), 2u);
    EXPECT_EQ(list[0], scale.Get());
    const TQXColorRGBA scaleShift = p.Trace(0.1f, 0.3f);
    EXPECT_FALSE(SameColor(scaleShift, plain));

    RefHandOverComponents(p.fExchanger.Get(), {shift.Get(), scale.Get()});
    EXPECT_FALSE(SameColor(p.Trace(0.1f, 0.3f), scaleShift)) << "order matters";

    // A component that is no modifier is skipped.
    RefHandOverComponents(p.fExchanger.Get(), {scale.Get(), notModifier.Get(), shift.Get()});
    EXPECT_EQ(list.GetElemCount(), 3u);
    EXPECT_TRUE(SameColor(p.Trace(0.1f, 0.3f), scaleShift));

    // New modifier parameters reach the next ray through the primitive's notice.
    WriteField(static_cast<RefParameterComponent*>(scale.Get())->GetParameterBlock(), 0, 3.0f);
    p.fExchanger->ExtensionDataChanged();
    EXPECT_FALSE(SameColor(p.Trace(0.1f, 0.3f), scaleShift));

    // The chooser message fills a chooser with the current list and changes nothing.
    TQXCountedPtr<RefChooser> chooser;
    chooser.Adopt(new RefChooser());
    EXPECT_EQ(p.fExchanger->SimpleHandleEvent(kMsgChooserFill,
                                              static_cast<IMFResponder*>(chooser.Get()), nullptr),
              QX_S_FALSE);
    EXPECT_EQ(chooser->GetSetCount(), 1);
    EXPECT_EQ(chooser->GetList().GetElemCount(), 3u);
    EXPECT_EQ(list.GetElemCount(), 3u);
}

TEST_F(GasModule, ControlRecordOfAnotherMessageIsFreedAndChangesNothing) {
    Primitive p = Make(CLSID_Smog);
    TQXCountedPtr<RefChooser> chooser;
    chooser.Adopt(new RefChooser());
    TQXCountedPtr<IShParameterComponent> scale = Component(CLSID_Scale);
    chooser->AddComponent(scale.Get());
    TQXCountedPtr<RefPanelPart> control;
    control.Adopt(new RefPanelPart(kRefPartControl));
    RefMultiCompData* record = new RefMultiCompData(5110, chooser.Get());
    EXPECT_EQ(p.fExchanger->SimpleHandleEvent(kMsgPartValueChanged,
                                              static_cast<IMFResponder*>(control.Get()), record),
              QX_S_FALSE);
    EXPECT_EQ(chooser->GetGetCount(), 0);
    EXPECT_EQ(chooser->GetRefCount(), 1) << "the record's reference was released";
    // The leak check of the fixture shows that the record was freed.
}

TEST_F(GasModule, ColourSchemePopupsCopyTheirPresets) {
    const struct {
        QXGUID id;
        const char* popup;
        const char* choice;
        float greenAtZero; // of the preset copied, or of the default when nothing is copied
    } cases[] = {
        {CLSID_Smog, "SmoP", "Opt5", 1.0f},            // preset 1 (white), not 13
        {CLSID_Smog, "SmoP", "Opt2", 0.0f},            // preset 10 starts black
        {CLSID_Fire, "FirP", "Opt3", 212.0f / 255.0f}, // preset 5
        {CLSID_Fire, "FirP", "Opt9", 168.0f / 255.0f}, // no choice: the default preset 2
        {CLSID_Smog, "FirP", "Opt3", 0.4f},            // another primitive's popup: default 8
    };
    for (const auto& c : cases) {
        Primitive p = Make(c.id);
        TQXCountedPtr<RefPanelPart> popup;
        const char(&id)[5] = *reinterpret_cast<const char(*)[5]>(c.popup);
        const char(&choice)[5] = *reinterpret_cast<const char(*)[5]>(c.choice);
        popup.Adopt(new RefPanelPart(QXFourCC(id)));
        popup->SetInt(QXFourCC(choice));
        EXPECT_EQ(Send(p, popup.Get()), QX_S_FALSE);
        const TQXGradient& gradient =
            *reinterpret_cast<const TQXGradient*>(static_cast<char*>(p.Block()) + kColorGradient);
        TQXColorRGBA color;
        gradient.GetColor(0.0f, color);
        EXPECT_FLOAT_EQ(color.G, c.greenAtZero) << c.popup << " " << c.choice;
        const bool ownPopup = std::strcmp(c.popup, c.id == CLSID_Fire ? "FirP" : "SmoP") == 0;
        if (ownPopup) {
            EXPECT_EQ(popup->GetInt(), QXFourCC("NoPt"));
        }
    }
}

TEST_F(GasModule, SphereSeedButtonTakesTheMessageOver) {
    Primitive p = Make(CLSID_Clouds);
    const int32_t seed = ReadField<int32_t>(p.Block(), 572);
    EXPECT_EQ(seed, 131313);
    const TQXColorRGBA before = p.Trace(0.0f, 0.1f);
    TQXCountedPtr<RefPanelPart> button;
    button.Adopt(new RefPanelPart(QXFourCC("SpSe")));
    EXPECT_EQ(
        p.fExchanger->SimpleHandleEvent(12345, static_cast<IMFResponder*>(button.Get()), nullptr),
        QX_S_OK);
    EXPECT_NE(ReadField<int32_t>(p.Block(), 572), seed);
    // The new spheres come with the next preparation.
    p.fExchanger->ExtensionDataChanged();
    EXPECT_FALSE(SameColor(p.Trace(0.0f, 0.1f), before));
}
