// The editor parts' common base as the host meets it: the default answers of
// the two extension-part interfaces, the class identifiers each part answers,
// and the forwarding to the host part that aggregates a part.
#include <gtest/gtest.h>

#include "PanelFixture.h"

using namespace editortest;

namespace {

const QXGUID kPartClasses[] = {CLSID_GasCommonPart, CLSID_ShaderPopupPart, CLSID_ShaderChooserPart,
                               CLSID_MeshPopupPart, CLSID_MeshChooserPart};

} // namespace

class PartBase : public PanelTest {};

TEST_F(PartBase, EachPartAnswersItsOwnClassIdentifierAndRefusesTheOthers) {
    for (const QXGUID& made : kPartClasses) {
        TQXCountedPtr<IMFExPart> part = fModule.Create<IMFExPart>(made, IID_IMFExPart);
        ASSERT_TRUE(part);
        for (const QXGUID& asked : kPartClasses) {
            TQXCountedPtr<IQXUnknown> probe;
            probe.Adopt(new moduletest::Probe);
            void* out = probe.Get();
            probe->AddRef(); // the slot's reference, given up to the call
            const QXCOMErr result = part->QueryInterface(asked, &out);
            if (asked == made) {
                EXPECT_EQ(result, QX_S_OK);
                ASSERT_NE(out, nullptr);
                static_cast<IQXUnknown*>(out)->Release();
            } else {
                EXPECT_EQ(result, QX_E_NOINTERFACE);
                EXPECT_EQ(out, nullptr);
            }
        }
        // Both extension views are answered, the host part's interface is not.
        TQXCountedPtr<IMFExResponder> responder;
        EXPECT_EQ(part->QueryInterface(IID_IMFExResponder, responder.GetOutVoid()), QX_S_OK);
        TQXCountedPtr<IMFPart> host;
        EXPECT_EQ(part->QueryInterface(IID_IMFPart, host.GetOutVoid()), QX_E_NOINTERFACE);
    }
}

TEST_F(PartBase, AStandAlonePartGivesTheDefaultAnswers) {
    TQXCountedPtr<IMFExPart> part = fModule.Create<IMFExPart>(CLSID_MeshChooserPart, IID_IMFExPart);
    ASSERT_TRUE(part);
    TQXCountedPtr<IMFExResponder> responder;
    part->QueryInterface(IID_IMFExResponder, responder.GetOutVoid());
    ASSERT_TRUE(responder);

    EXPECT_EQ(part->SelfMouseDown(TQXPoint(), nullptr).fBits, 0u);
    EXPECT_EQ(part->GetContextualMenuID(), -1);
    EXPECT_FALSE(part->OverridesContextualMenuID());
    EXPECT_FALSE(part->SelfMouseMoved(TQXPoint(), 0));
    EXPECT_FALSE(part->SelfMouseEntering(TQXPoint(), 0)); // no host part: nothing
    EXPECT_FALSE(part->GetValue(nullptr, 0));
    EXPECT_EQ(part->GetPlatformWindow(), nullptr);
    uint32_t cursor = 77;
    EXPECT_EQ(part->GetCursorID(TQXPoint(), cursor), QX_S_OK);
    EXPECT_EQ(cursor, 0u);
    EXPECT_FALSE(part->ReadAttribute(FourCC("Type"), nullptr));
    EXPECT_FALSE(responder->Receive(kMsgPartValueChanged, nullptr, nullptr));
    EXPECT_FALSE(responder->SelfMenuAction(1));

    // Result slots are released and cleared.
    TQXCountedPtr<moduletest::Probe> probe;
    probe.Adopt(new moduletest::Probe);
    IMFDropCandidate* candidate = reinterpret_cast<IMFDropCandidate*>(probe.Get());
    probe->AddRef();
    EXPECT_FALSE(responder->GetToolDropCandidate(&candidate, 0, nullptr));
    EXPECT_EQ(candidate, nullptr);
    EXPECT_EQ(probe->GetRefCount(), 1);
    part->SelfPrepareToDestroy();
}

TEST_F(PartBase, AnAggregatedPartForwardsToItsHostPartUntilPreparedToDestroy) {
    Open("Smog");
    RefHostPart* host = Part("ShPo");
    IMFExPart* part = host->GetExPart();
    ASSERT_NE(part, nullptr);
    part->SelfDraw(nullptr, TQXRect());
    EXPECT_EQ(host->GetDrawCount(), 1);
    EXPECT_TRUE(part->SelfMouseEntering(TQXPoint(), 0));
    EXPECT_TRUE(part->SelfMouseStillInside(TQXPoint(), 0));
    EXPECT_TRUE(part->SelfMouseLeaving(0));
    EXPECT_EQ(host->GetTrackingCount(), 3);
    // The plug-in's interfaces are reached through the host part, and back.
    TQXCountedPtr<IQXUnknown> own;
    EXPECT_EQ(host->QueryInterface(CLSID_ShaderPopupPart, own.GetOutVoid()), QX_S_OK);
    own.Clear();
    TQXCountedPtr<IMFPart> back;
    EXPECT_EQ(part->QueryInterface(IID_IMFPart, back.GetOutVoid()), QX_S_OK);
    EXPECT_EQ(back.Get(), static_cast<IMFPart*>(host));
    back.Clear();
    // Afterwards the cached host part is gone and tracking is no longer forwarded.
    part->SelfPrepareToDestroy();
    EXPECT_FALSE(part->SelfMouseEntering(TQXPoint(), 0));
    EXPECT_EQ(host->GetTrackingCount(), 3);
}
