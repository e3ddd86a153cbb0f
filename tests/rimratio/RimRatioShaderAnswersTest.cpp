// The shader's answers to the host apart from its value: the operations whose
// role the module does not settle, flags and colour, DoShade through the host
// component, shading channels, and the argument hand-over to the host's
// parameter component.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frame/QXException.h"
#include "tests/rimratio/RimRatioFixture.h"

namespace {

// Any pointer the host passes to an operation the shader ignores.
int gDummy[4];
void* const kArg = &gDummy[0];

// Each call is wrapped to return a double, so one table can hold flags, numbers and result codes;
// 32-bit integers and floats fit in a double exactly. Operations without a result use the comma
// operator to yield 0.0. The slot number serves only to name the test.
struct AnswerCase {
    int fSlot;
    std::function<double(I3DExShader&)> fCall;
    double fExpected;
};

// Operations that answer a constant, and those that answer nothing (0 here:
// they must just return).
const AnswerCase kAnswers[] = {
    {3, [](I3DExShader& s) { return double(s.Reserved3(kArg)); }, 0},
    {5, [](I3DExShader& s) { return double(s.Reserved5()); }, 1},
    {6, [](I3DExShader& s) { return double(s.GetImplementedOutput()); }, 2},
    {7, [](I3DExShader& s) { return double(s.Reserved7(kArg)); }, 0},
    {8, [](I3DExShader& s) { return double(s.Reserved8(kArg, kArg, kArg, kArg)); }, QX_E_NOTIMPL},
    {12, [](I3DExShader& s) { return s.Reserved12(kArg, kArg), 0.0; }, 0},
    {13, [](I3DExShader& s) { return s.Reserved13(kArg, kArg), 0.0; }, 0},
    {14, [](I3DExShader& s) { return s.Reserved14(kArg, kArg), 0.0; }, 0},
    {15, [](I3DExShader& s) { return s.Reserved15(kArg, kArg), 0.0; }, 0},
    {16, [](I3DExShader& s) { return double(s.Reserved16(kArg, kArg)); }, 1.0},
    {17, [](I3DExShader& s) { return double(s.Reserved17(kArg, kArg)); }, QX_E_NOTIMPL},
    {18, [](I3DExShader& s) { return s.Reserved18(kArg), 0.0; }, 0},
    {19, [](I3DExShader& s) { return double(s.Reserved19()); }, 1},
    {20, [](I3DExShader& s) { return double(s.Reserved20(kArg, kArg)); }, 0},
    {24, [](I3DExShader& s) { return double(s.Reserved24(kArg)); }, 0},
    {25, [](I3DExShader& s) { return double(s.Reserved25(kArg)); }, -1},
    {26, [](I3DExShader& s) { return double(s.Reserved26()); }, 0},
    {27, [](I3DExShader& s) { return double(s.Reserved27(kArg)); }, 0},
    {28, [](I3DExShader& s) { return double(s.Reserved28(kArg, kArg)); }, QX_E_NOTIMPL},
    {29, [](I3DExShader& s) { return s.Reserved29(kArg, kArg), 0.0; }, 0},
    {30, [](I3DExShader& s) { return s.Reserved30(kArg, kArg, kArg), 0.0; }, 0},
    {31, [](I3DExShader& s) { return s.Reserved31(kArg, kArg, kArg), 0.0; }, 0},
    {32, [](I3DExShader& s) { return s.Reserved32(kArg, kArg, kArg, kArg), 0.0; }, 0},
    {33, [](I3DExShader& s) { return s.Reserved33(kArg, kArg, kArg, kArg), 0.0; }, 0},
    {34, [](I3DExShader& s) { return s.Reserved34(kArg, kArg, kArg, kArg), 0.0; }, 0},
    {35, [](I3DExShader& s) { return s.Reserved35(kArg, kArg, kArg, kArg), 0.0; }, 0},
    {36, [](I3DExShader& s) { return double(s.Reserved36(kArg)); }, 1},
    {38, [](I3DExShader& s) { return double(s.Reserved38(kArg, kArg, kArg)); }, QX_E_NOTIMPL},
    {39, [](I3DExShader& s) { return double(s.Reserved39(kArg, kArg, kArg)); }, 0},
    {41, [](I3DExShader& s) { return double(s.Reserved41(kArg)); }, QX_E_NOTIMPL},
    {43, [](I3DExShader& s) { return double(s.Reserved43()); }, 1.0},
    {44, [](I3DExShader& s) { return double(s.Reserved44(kArg)); }, QX_E_NOTIMPL},
};

// Each row of the table runs as its own test with a fresh host, module and component, so no call
// can affect the next.
class RimRatioAnswers : public RimRatioInScene, public testing::WithParamInterface<AnswerCase> {};

TEST_P(RimRatioAnswers, OperationGivesItsFixedAnswer) {
    // The shader is aggregated, so references taken on it are counted by the component. An
    // unchanged count shows that the operation kept none.
    const uint32_t refs = fComponent->GetRefCount();
    EXPECT_EQ(GetParam().fCall(*fShader), GetParam().fExpected);
    EXPECT_EQ(fComponent->GetRefCount(), refs);
}

INSTANTIATE_TEST_SUITE_P(Slots, RimRatioAnswers, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                             // Test names must be unique within a suite, so a slot number may
                             // appear only once in the table.
                             return "Op" + std::to_string(info.param.fSlot);
                         });

TEST_F(RimRatioInScene, Op21ClearsItsOutValueAndAnswersOne) {
    // Starting at 77 shows that the 0 below is written by the call.
    int32_t value = 77;
    EXPECT_EQ(fShader->Reserved21(kArg, kArg, value), 1);
    EXPECT_EQ(value, 0);
}

// The slot is a raw pointer that owns one reference. Storing adds a reference to the new object
// and releases the old one, so an element held by both the test and the slot counts 2.
TEST_F(RimRatioInScene, Op22StoresTheInterfaceWithAReference) {
    TQXCountedPtr<RefTreeElement> first, second;
    first.Adopt(new RefTreeElement("First", TTransform3D()));
    second.Adopt(new RefTreeElement("Second", TTransform3D()));
    IQXUnknown* slot = nullptr;
    EXPECT_TRUE(fShader->Reserved22(&slot, first.Get(), kArg));
    EXPECT_EQ(slot, static_cast<IQXUnknown*>(first.Get()));
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_TRUE(fShader->Reserved22(&slot, second.Get(), kArg));
    EXPECT_EQ(slot, static_cast<IQXUnknown*>(second.Get()));
    EXPECT_EQ(first->GetRefCount(), 1) << "the old one is released";
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_TRUE(fShader->Reserved22(&slot, second.Get(), kArg));
    EXPECT_EQ(second->GetRefCount(), 2) << "storing the same interface keeps one reference";
    // Storing null is also how the slot is emptied. Nothing else would release its reference, and
    // the element would then outlive the test.
    EXPECT_TRUE(fShader->Reserved22(&slot, nullptr, kArg));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(second->GetRefCount(), 1);
}

TEST_F(RimRatioInScene, Op40ReleasesAndClearsItsOutPointer) {
    TQXCountedPtr<RefTreeElement> element;
    element.Adopt(new RefTreeElement("Held", TTransform3D()));
    // This extra reference belongs to the slot. The operation releases that one, taking the count
    // from 2 to 1, and the test's own stays valid.
    element->AddRef();
    IQXUnknown* slot = element.Get();
    fShader->Reserved40(kArg, kArg, &slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(element->GetRefCount(), 1);
    fShader->Reserved40(kArg, kArg, &slot); // an empty slot stays empty
    EXPECT_EQ(slot, nullptr);
}

TEST_F(RimRatioInScene, Op42SetsTheVectorToOnes) {
    TVector3 v(0.5f, -2.0f, 9.0f);
    fShader->Reserved42(v);
    EXPECT_EQ(v, TVector3(1.0f, 1.0f, 1.0f));
}

// Bits one and two are 0x2 and 0x4, and they are added to what is already set: 0x8011 | 0x6 =
// 0x8017. The channels are overwritten, whatever the caller had put there.
TEST_F(RimRatioInScene, ShadingFlagsAddBitsOneAndTwoAndClearTheChannels) {
    ShadingFlags flags;
    flags.fNeeds = 0x8011;
    flags.fChannels = 0xABCD;
    EXPECT_EQ(fShader->GetShadingFlags(flags), QX_S_OK);
    EXPECT_EQ(flags.fNeeds, 0x8017);
    EXPECT_EQ(flags.fChannels, 0);
}

TEST_F(RimRatioInScene, OwnColourIsOpaqueBlack) {
    // The starting colour differs from opaque black in all four parts, so a part the shader failed
    // to write would show.
    TQXColorRGBA color(0.2f, 0.4f, 0.6f, 0.0f);
    bool flag = false;
    EXPECT_EQ(fShader->GetColor(color, flag, fIn), 1.0f);
    EXPECT_EQ(color.R, 0.0f);
    EXPECT_EQ(color.G, 0.0f);
    EXPECT_EQ(color.B, 0.0f);
    EXPECT_EQ(color.A, 1.0f);
}

// DoShade copies the local normal to the output, sets full coverage and asks the surrounding
// component for the colour. Coverage is 1 even though the colour's alpha is 0.5, so the two are
// independent.
TEST_F(RimRatioInScene, DoShadeTakesTheColourFromTheHostComponent) {
    fComponent->SetOwnColor(TQXColorRGBA(0.25f, 0.5f, 0.75f, 0.5f));
    fIn.fNormalLoc = TVector3(0.0f, 0.6f, 0.8f);
    ShadingOut out;
    EXPECT_EQ(fShader->DoShade(out, fIn), QX_S_OK);
    EXPECT_EQ(out.fChangedNormalLoc, fIn.fNormalLoc);
    EXPECT_EQ(out.fCoverage, 1.0f);
    EXPECT_EQ(out.fColor.R, 0.25f);
    EXPECT_EQ(out.fColor.G, 0.5f);
    EXPECT_EQ(out.fColor.B, 0.75f);
    EXPECT_EQ(out.fColor.A, 0.5f);

    // Without a colour of its own the host component asks the shader back.
    fComponent->ClearOwnColor();
    ShadingOut plain;
    EXPECT_EQ(fShader->DoShade(plain, fIn), QX_S_OK);
    EXPECT_EQ(plain.fColor.A, 1.0f);
    EXPECT_EQ(plain.fColor.R, 0.0f);
    // The count is back at the fixture's single reference, so both DoShade calls released what
    // they took on the component.
    EXPECT_EQ(fComponent->GetRefCount(), 1u);
}

struct ChannelCase {
    int32_t fChannel;
    bool fExpected;
};

class RimRatioChannels : public RimRatioInScene, public testing::WithParamInterface<ChannelCase> {};

// The shader looks up one bit of the component's mask, using the channel number modulo 32. 0x8005
// has bits 0, 2 and 15 set, so 34 reads bit 2 and is true, 33 reads bit 1 and is false, and -32
// reads bit 0 and is true.
TEST_P(RimRatioChannels, AnswerTheHostComponentsChannelBits) {
    // The host component reports channels 0, 2 and 15 of its own.
    fComponent->SetOwnChannels(0x8005);
    int32_t channel = GetParam().fChannel;
    EXPECT_EQ(fShader->HasShadingChannel(kArg, channel), GetParam().fExpected);
    // The channel is passed by reference, and the reduction modulo 32 must not be written back to
    // the caller.
    EXPECT_EQ(channel, GetParam().fChannel);
    EXPECT_EQ(fComponent->GetRefCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Channels, RimRatioChannels,
                         testing::Values(ChannelCase{0, true}, ChannelCase{1, false},
                                         ChannelCase{2, true}, ChannelCase{15, true},
                                         ChannelCase{16, false}, ChannelCase{31, false},
                                         // taken mod 32
                                         ChannelCase{32, true}, ChannelCase{34, true},
                                         ChannelCase{33, false}, ChannelCase{-32, true}));

// With no channels set on the component, the numbers that were true in the test above are false,
// so the shader adds none itself.
TEST_F(RimRatioInScene, NoChannelsOfItsOwn) {
    for (int32_t channel : {0, 1, 2, 15}) {
        EXPECT_FALSE(fShader->HasShadingChannel(kArg, channel)) << "channel " << channel;
    }
}

TEST_F(RimRatioInScene, Op23HandsTheArgumentToTheHostParameterComponent) {
    int argument = 42;
    EXPECT_EQ(fShader->Reserved23(&argument), QX_S_OK);
    // The size is asserted first because the next line reads element 0. Comparing addresses then
    // shows that the pointer itself was passed on, not a copy of what it points to.
    ASSERT_EQ(fComponent->GetReceivedArguments().size(), 1u);
    EXPECT_EQ(fComponent->GetReceivedArguments()[0], &argument);
    EXPECT_EQ(fComponent->GetRefCount(), 1u);
}

TEST_F(RimRatioInScene, ExchangerKeepsTheDefaultAnswers) {
    IExDataExchanger* exchanger = fComponent->GetDataExchanger();
    ASSERT_NE(exchanger, nullptr);
    EXPECT_TRUE(exchanger->IsEqual(exchanger));
    uint32_t value = 0;
    EXPECT_EQ(exchanger->GetParameter(QXFourCC("Expo"), &value), QX_E_NOTIMPL);
    EXPECT_EQ(exchanger->SetParameter(QXFourCC("Expo"), &value), QX_E_NOTIMPL);
    // The exchanger gives out the very block that SetParams writes to, not a copy.
    EXPECT_EQ(exchanger->GetExtensionDataBuffer(), static_cast<void*>(fParams));
    EXPECT_EQ(exchanger->InitComponent(), QX_E_UNHANDLED);
}

// Stand-alone, without a host component around it.
class RimRatioAlone : public RimRatioInScene {
protected:
    void SetUp() override {
        // The base set-up has to come first, since it loads the module that creates the shader.
        RimRatioInScene::SetUp();
        QXCOMErr code = QX_E_UNEXPECTED;
        // Created without an outer object, this shader has no component to ask for a colour,
        // channels or parameters.
        fAlone = fModule.Create<I3DExShader>(CLSID_RimRatio, IID_I3DExShader, &code);
        ASSERT_EQ(code, QX_S_OK);
        ASSERT_TRUE(fAlone);
    }
    void TearDown() override {
        // The shader must go before the base tear-down, which expects the module to be ready to
        // unload and then unloads it along with the shader's code.
        fAlone.Clear();
        RimRatioInScene::TearDown();
    }

    TQXCountedPtr<I3DExShader> fAlone;
};

// The exception is caught by hand because the test needs its code as well as its type. If nothing
// is thrown, code stays 0 and the final check fails too.
TEST_F(RimRatioAlone, Op23WithoutParameterComponentThrowsNilPointer) {
    int argument = 1;
    int32_t code = 0;
    try {
        fAlone->Reserved23(&argument);
        ADD_FAILURE() << "no exception";
    } catch (const TQXException& error) {
        code = error.fErrorCode;
    }
    EXPECT_EQ(code, QX_E_NILPOINTER);
}

TEST_F(RimRatioAlone, DoShadeWithoutHostShaderOnlyCopiesTheNormal) {
    fIn.fNormalLoc = TVector3(1.0f, 0.0f, 0.0f);
    ShadingOut out;
    // The colour is filled in beforehand to show that DoShade leaves it alone when there is no
    // component. Coverage likewise stays 0, where the aggregated shader sets 1.
    out.fColor = TQXColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(fAlone->DoShade(out, fIn), QX_S_OK);
    EXPECT_EQ(out.fChangedNormalLoc, fIn.fNormalLoc);
    EXPECT_EQ(out.fCoverage, 0.0f);
    EXPECT_EQ(out.fColor.R, 0.1f);
    EXPECT_EQ(out.fColor.A, 0.4f);
    int32_t channel = 0;
    EXPECT_FALSE(fAlone->HasShadingChannel(kArg, channel));
}

// Both shaders have default parameters and find the camera through the instance in fIn, so
// aggregation must make no difference. The camera lies along +z, so the facing ratio is 0.5 and
// the rim value 1 - 0.5 = 0.5.
TEST_F(RimRatioAlone, ValueIsTheSameAsAggregated) {
    fIn.fPoint = TVector3(0, 0, 0);
    fIn.fNormal = TVector3(0.8660254f, 0, 0.5f);
    // The two start values differ, so the results cannot match merely because neither call wrote
    // anything.
    float alone = -1.0f, aggregated = -2.0f;
    bool flag = false;
    EXPECT_EQ(fAlone->GetValue(alone, flag, fIn), 1.0f);
    EXPECT_EQ(fShader->GetValue(aggregated, flag, fIn), 1.0f);
    EXPECT_EQ(alone, aggregated);
    EXPECT_NEAR(alone, 0.5f, 1e-6);
}

} // namespace
