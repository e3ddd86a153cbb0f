// The persisted block, the defaults each primitive starts with, and the presets.
#include <gtest/gtest.h>

#include "GasTestSupport.h"
#include "gas/Clouds.h"
#include "gas/Fire.h"
#include "gas/RisingSmoke.h"
#include "gas/Smog.h"

using GasParameterBlock = InProcessGasTest;

namespace {
std::string Text(const TQXString& s) {
    return s.StrGet();
}
// Byte distance from the start of the buffer that the host writes in place, so the numbers
// expected below are the positions a host would use for these fields.
int64_t Offset(GasBase* gas, const void* field) {
    return static_cast<const char*>(field) -
           static_cast<const char*>(gas->GetExtensionDataBuffer());
}
} // namespace

// The sizes are checked against the fields: the last Clouds field starts at 588 and takes 4 bytes,
// giving 592, while Fire adds one 4-byte field (572) and RisingSmoke two (576). Inserting or
// reordering a field moves the ones after it and breaks in-place access by offset.
TEST_F(GasParameterBlock, EachPrimitiveReportsItsBufferAndExtendsTheBlockDirectly) {
    Smog* smog = Make<Smog>();
    Clouds* clouds = Make<Clouds>();
    Fire* fire = Make<Fire>();
    RisingSmoke* smoke = Make<RisingSmoke>();
    EXPECT_EQ(smog->GetParamsBufferSize(), 568);
    EXPECT_EQ(clouds->GetParamsBufferSize(), 592);
    EXPECT_EQ(fire->GetParamsBufferSize(), 572);
    EXPECT_EQ(smoke->GetParamsBufferSize(), 576);
    // The shapes' own fields follow the 568 common bytes, in order.
    EXPECT_EQ(Offset(clouds, &clouds->fSphereCount), 568);
    EXPECT_EQ(Offset(clouds, &clouds->fSphereSeed), 572);
    EXPECT_EQ(Offset(clouds, &clouds->fCloudMode), 576);
    EXPECT_EQ(Offset(clouds, &clouds->fSoftness), 580);
    EXPECT_EQ(Offset(clouds, &clouds->fBlend), 584);
    EXPECT_EQ(Offset(clouds, &clouds->fSphereStrength), 588);
    EXPECT_EQ(Offset(fire, &fire->fFlameStretch), 568);
    EXPECT_EQ(Offset(smoke, &smoke->fBaseWidth), 568);
    EXPECT_EQ(Offset(smoke, &smoke->fEdgeSoftness), 572);
    for (GasBase* gas : {static_cast<GasBase*>(smog), static_cast<GasBase*>(clouds),
                         static_cast<GasBase*>(fire), static_cast<GasBase*>(smoke)})
        gas->Release();
}

TEST_F(GasParameterBlock, DefaultsOfTheCommonBlock) {
    Smog* smog = Make<Smog>();
    // A reference into the object, so it may be used only until the Release at the end.
    const GasBasePMap& d = smog->fData;
    EXPECT_EQ(d.fSize, 4.0f);
    EXPECT_EQ(d.fNoiseScale, 40.0f);
    EXPECT_EQ(d.fQuality, 0.2f);
    EXPECT_EQ(d.fSeed, 777.0f);
    EXPECT_EQ(d.fShadingMode, QXFourCC("Opt0"));
    EXPECT_EQ(d.fLightDirection, TVector3(0, 0, -1));
    EXPECT_EQ(d.fDensitySource, 4);
    EXPECT_EQ(Text(d.fDensityShaderName), "Sum");
    EXPECT_EQ(Text(d.fMeshName), "None");
    EXPECT_EQ(Text(d.fColorShaderName), "None");
    // 0xFC00 sets bits 10 to 15, and bit k goes with pair k. That is why the loops below split at
    // 10: the preset gave pairs 10 to 15 the value 0.1, while the pairs it doesn't name still hold
    // 0.5.
    EXPECT_EQ(d.fDensityRampFlags, 0xFC00);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(d.fDensityRampFactors.fPairs[k].b, 0.5f);
    for (int k = 10; k < 16; ++k)
        EXPECT_EQ(d.fDensityRampFactors.fPairs[k].b, 0.1f);
    EXPECT_EQ(d.fColorGradient.GetKeyCount(), 2u);
    EXPECT_EQ(d.fModifierList.GetElemCount(), 0u);
    smog->Release();
}

TEST_F(GasParameterBlock, ShapesApplyTheirOwnDefaults) {
    struct Case {
        GasBase* gas;
        int32_t flags;
        int32_t source;
        const char* sourceName;
        float transparency;
        int32_t shading;
    };
    Clouds* clouds = Make<Clouds>();
    Fire* fire = Make<Fire>();
    RisingSmoke* smoke = Make<RisingSmoke>();
    // Flags 3 are bits 0 and 1, and 0x1000 is bit 12. Clouds no longer has bits 10 to 15 set, yet
    // its pairs 10 to 15 must still read 0.1, left by the common preset that was applied before
    // the shape's own.
    const Case cases[] = {
        {clouds, 3, 1, "Plasma", 1.5f, QXFourCC("Opt2")},
        {fire, 0xFC00, 3, "Ridged Multifractal", 1.5f, QXFourCC("Opt0")},
        {smoke, 0x1000, 2, "Turbulence", 1.0f, QXFourCC("Opt0")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.gas->fData.fDensityRampFlags, c.flags);
        EXPECT_EQ(c.gas->fData.fDensitySource, c.source);
        EXPECT_EQ(Text(c.gas->fData.fDensityShaderName), c.sourceName);
        EXPECT_EQ(c.gas->fData.fTransparency, c.transparency);
        EXPECT_EQ(c.gas->fData.fShadingMode, c.shading);
        // The subclass preset replaces the flags but resets only the pairs it names.
        for (int k = 10; k < 16; ++k) {
            // Pair 12 is the one that smoke's own preset overwrites; its value of 0.3 is checked
            // after the loop.
            if (c.gas == smoke && k == 12) continue;
            EXPECT_EQ(c.gas->fData.fDensityRampFactors.fPairs[k].b, 0.1f);
        }
    }
    EXPECT_EQ(clouds->fData.fDensityRampFactors.fPairs[0].b, 0.3f);
    EXPECT_EQ(smoke->fData.fDensityRampFactors.fPairs[12].b, 0.3f) << "Opt5 names pair 12";
    EXPECT_EQ(fire->fData.fQuality, 0.4f);
    // Clouds start white, fire with the first fire preset.
    TQXColorRGBA c;
    // White holds along the whole gradient, so any position would do here; fire's colour varies,
    // so its check is tied to position 0.
    clouds->fData.fColorGradient.GetColor(0.3f, c);
    EXPECT_EQ(c.R, 1.0f);
    fire->fData.fColorGradient.GetColor(0.0f, c);
    EXPECT_FLOAT_EQ(c.G, 168.0f / 255.0f);
    for (GasBase* gas :
         {static_cast<GasBase*>(clouds), static_cast<GasBase*>(fire), static_cast<GasBase*>(smoke)})
        gas->Release();
}

// The size is 4 times the scene's unit scale, so 2.5 gives 10, and a zero or negative scale falls
// back to 4. The box runs from -size to +size on each axis, making its edge twice the size.
TEST_F(GasParameterBlock, SizeFollowsTheSceneUnitScale) {
    const struct {
        float unitScale;
        float size;
    } cases[] = {{1.0f, 4.0f}, {2.5f, 10.0f}, {0.0f, 4.0f}, {-3.0f, 4.0f}};
    for (const auto& c : cases) {
        // Set before Make, because the value under test is the one a new object starts with.
        fScene->SetUnitScale(c.unitScale);
        Smog* smog = Make<Smog>();
        EXPECT_EQ(smog->fData.fSize, c.size) << c.unitScale;
        TBBox3D box;
        smog->GetBoundingBox(box);
        EXPECT_EQ(box.fMax.x, c.size);
        EXPECT_EQ(box.fMin.z, -c.size);
        smog->Release();
    }
    // Done last, since the loop above needs the scene in place.
    fHost->SetCurrentScene(nullptr);
    Smog* smog = Make<Smog>();
    EXPECT_EQ(smog->fData.fSize, 4.0f) << "no scene";
    smog->Release();
}

TEST_F(GasParameterBlock, GradientTableHoldsThirteenPresetsAndCopiesAreIndependent) {
    // These two checks must stop the test, not just record a failure: the lines below dereference
    // the table and index into it. They also run before any object is made, so leaving early skips
    // no Release.
    ASSERT_NE(gGradientPresets, nullptr);
    ASSERT_EQ(gGradientPresets->fEntries.GetElemCount(), 13u);
    TQXColorRGBA c;
    // Preset 0 is black and preset 1 white, so the channel sums are exactly 0 and 3 at both ends
    // and in between.
    for (float t : {0.0f, 0.4f, 1.0f}) {
        gGradientPresets->Get(0)->GetColor(t, c);
        EXPECT_EQ(c.R + c.G + c.B, 0.0f);
        gGradientPresets->Get(1)->GetColor(t, c);
        EXPECT_EQ(c.R + c.G + c.B, 3.0f);
    }
    gGradientPresets->Get(8)->GetColor(0.0f, c);
    EXPECT_EQ(c.R, 0.5f);
    EXPECT_EQ(c.G, 0.4f);

    Clouds* clouds = Make<Clouds>();
    // Clouds starts with the white preset. If its gradient shared keys with the table, this third
    // key would show up in preset 1, whose count must stay 2.
    clouds->fData.fColorGradient.AddColorKey(TQXColorRGBA(1, 0, 0, 0), 0.5f);
    EXPECT_EQ(gGradientPresets->Get(1)->GetKeyCount(), 2u);
    clouds->Release();

    // Start-up keeps an existing table.
    const GradientPreset* table = gGradientPresets;
    Extension3DInit(fHost->GetRoot());
    EXPECT_EQ(gGradientPresets, table);
}

TEST_F(GasParameterBlock, PresetsReplaceFlagsAndResetOnlyTheirPairs) {
    Smog* smog = Make<Smog>();
    RampOffPair* density = smog->fData.fDensityRampFactors.fPairs;
    RampOffPair* color = smog->fData.fColorRampFactors.fPairs;
    // Marks one pair that Opt3 names (12) and one that it doesn't (0), so that a reset can be told
    // from a value left alone.
    density[0] = density[12] = {0.2f, 0.2f};

    smog->SetDensityPreset(QXFourCC("Opt3"));
    EXPECT_EQ(smog->fData.fDensityRampFlags, 64512);
    EXPECT_EQ(density[0].a, 0.2f) << "pairs 0..9 keep their values";
    for (int k = 10; k < 16; ++k)
        EXPECT_EQ(density[k].b, 0.1f);

    density[10] = {0.2f, 0.2f};
    // Pre3 yields the same flag word as Opt3, so the flags alone can't tell the two apart; the
    // marked pair 10 does.
    smog->SetDensityPreset(QXFourCC("Pre3"));
    EXPECT_EQ(smog->fData.fDensityRampFlags, 64512);
    EXPECT_EQ(density[10].a, 0.2f) << "a colour code resets no density pair";

    smog->SetColorPreset(QXFourCC("Opt3"));
    EXPECT_EQ(smog->fData.fColorRampFlags, 64512);
    EXPECT_EQ(color[10].b, 0.5f);
    // Flag word 3 is bits 0 and 1, hence the checks on pairs 0 and 1.
    smog->SetColorPreset(QXFourCC("Pre1"));
    EXPECT_EQ(smog->fData.fColorRampFlags, 3);
    EXPECT_EQ(color[0].a, 0.0f);
    EXPECT_EQ(color[0].b, 1.0f);
    EXPECT_EQ(color[1].b, 1.0f);

    // Opt4 is 128, bit 7, so pair 7 is the one rewritten. It then serves as the marker for the
    // unknown code below, which clears the flags but names no pair.
    smog->SetDensityPreset(QXFourCC("Opt4"));
    EXPECT_EQ(density[7].a, 0.3f);
    EXPECT_EQ(density[7].b, 0.5f);
    smog->SetDensityPreset(-1);
    EXPECT_EQ(smog->fData.fDensityRampFlags, 0) << "an unknown code clears the word";
    EXPECT_EQ(density[7].a, 0.3f);
    smog->Release();

    const struct {
        const char* code;
        int32_t flags;
    } flags[] = {{"Opt1", 3},   {"Pre2", 64},   {"Opt3", 64512}, {"Pre4", 128},
                 {"Opt4", 128}, {"Opt5", 4096}, {"NoPt", 0}};
    for (const auto& f : flags) {
        // The table stores plain pointers, while QXFourCC is given an array of five chars. The
        // cast is valid only because each code is four characters plus the terminator; a shorter
        // string would be read past its end.
        const char(&code)[5] = *reinterpret_cast<const char(*)[5]>(f.code);
        EXPECT_EQ(GetDensityFlag(QXFourCC(code)), f.flags) << f.code;
    }
}
