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

// The part's own table as a host reaches it through the part's class identifier,
// declared here from the published slot list. Calls of slots whose answers tell
// them apart catch a shifted table. External linkage: the compiler must not
// assume it sees every implementation.
namespace publishedpart {

struct PartTable {
    virtual int32_t QueryInterface(const QXGUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual void ValidateCaches() = 0;
    virtual void SelfActivate(bool) = 0;
    virtual void SetShown(bool) = 0;
    virtual void BaseWindowBecameVisible(bool) = 0;
    virtual bool SelfMouseMoved(const TQXPoint&, uint32_t) = 0;
    virtual bool SelfMouseEntering(const TQXPoint&, uint32_t) = 0;
    virtual bool SelfMouseStillInside(const TQXPoint&, uint32_t) = 0;
    virtual bool SelfMouseLeaving(uint32_t) = 0;
    virtual TMFEventResult SelfMouseDown(const TQXPoint&, void*) = 0;
    virtual bool SelfContextMouseDown(const TQXPoint&, void*) = 0;
    virtual bool SelfMiddleMouseDown(const TQXPoint&, void*) = 0;
    virtual void SelfTrackDragAndDropEntering(const TQXPoint&, const void*) = 0;
    virtual void SelfTrackDragAndDropStillInside(const TQXPoint&, const void*) = 0;
    virtual void SelfTrackDragAndDropLeaving(const void*) = 0;
    virtual bool SelfMouseWheel(const TQXPoint&, uint32_t, int16_t) = 0;
    virtual void SelfDraw(void*, const TQXRect&) = 0;
    virtual void SelfPrepareToDestroy() = 0;
    virtual void FinishRead() = 0;
    virtual void FinishCreateFromResource() = 0;
    virtual void* GetPlatformWindow() = 0;
    virtual void FillContextualMenu(void*) = 0;
    virtual bool OverridesContextualMenuID() = 0;
    virtual int32_t GetContextualMenuID() = 0;
    virtual bool ParentChangedBounds(const TQXRect&, const TQXRect&, bool) = 0;
    virtual void GetDropArea(const TQXPoint&, void*, uint32_t&, void**, bool&) = 0;
    virtual bool GetValue(void*, uint32_t) const = 0;
    virtual bool SetValueLowLevel(void*, uint32_t) = 0;
    virtual bool Receive(int32_t, void*, void*) = 0;
    virtual bool SelfMenuAction(int32_t) = 0;
    virtual void SelfPrepareMenus() = 0;
    virtual bool SelfKeyDown(void*) = 0;
    virtual void SelfKeyUp(void*) = 0;
    virtual bool SelfToolAction(int32_t, int32_t) = 0;
    virtual bool GetToolDropCandidate(void**, int32_t, void*) = 0;
    virtual bool GetIndirectToolAction(void**, int32_t&, void**, void**, const TQXPoint&, int32_t,
                                       void*) = 0;
    virtual bool ChangedBounds(const TQXRect&, const TQXRect&, bool) = 0;
    virtual int32_t GetCursorIDOut(const TQXPoint&, uint32_t&) const = 0;
    virtual uint32_t GetCursorIDOf(const TQXPoint&) const = 0;
    virtual void BecameFirstResponder(bool) = 0;
    virtual bool ReadAttribute(int32_t, IMFAttributeStream*) = 0;
    virtual void TrackMouse(int16_t, const TQXPoint&, const TQXPoint&, const TQXPoint&) = 0;
};

} // namespace publishedpart

namespace {

// Calls through a table declared here, not through the part's own class: the
// sanitizer's dynamic-type check would object to exactly what this test does.
__attribute__((no_sanitize("vptr"))) void CheckCommonPartTable(publishedpart::PartTable* table) {
    EXPECT_EQ(table->GetContextualMenuID(), -1);
    EXPECT_FALSE(table->OverridesContextualMenuID());
    EXPECT_EQ(table->GetPlatformWindow(), nullptr);
    EXPECT_EQ(table->SelfMouseDown(TQXPoint(), nullptr).fBits, 0u);
    uint32_t cursor = 5;
    EXPECT_EQ(table->GetCursorIDOut(TQXPoint(), cursor), 0);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(table->GetCursorIDOf(TQXPoint()), 0u);
    // The common part takes message 9 and no other of these.
    EXPECT_TRUE(table->Receive(9, nullptr, nullptr));
    EXPECT_FALSE(table->Receive(10, nullptr, nullptr));
    EXPECT_FALSE(table->SelfMenuAction(9));
    EXPECT_FALSE(table->ReadAttribute(FourCC("Type"), nullptr));
    table->Release();
}

__attribute__((no_sanitize("vptr"))) void CheckPopupTable(publishedpart::PartTable* table) {
    EXPECT_FALSE(table->ReadAttribute(FourCC("Typo"), nullptr));
    table->TrackMouse(0, TQXPoint(), TQXPoint(), TQXPoint());
    table->Release();
}

} // namespace

TEST_F(PartBase, ThePartsOwnTableFollowsThePublishedSlotOrder) {
    TQXCountedPtr<IMFExPart> part = fModule.Create<IMFExPart>(CLSID_GasCommonPart, IID_IMFExPart);
    ASSERT_TRUE(part);
    void* answer = nullptr;
    ASSERT_EQ(part->QueryInterface(CLSID_GasCommonPart, &answer), QX_S_OK);
    CheckCommonPartTable(static_cast<publishedpart::PartTable*>(answer));

    // A popup reads its kind through the slot after BecameFirstResponder.
    TQXCountedPtr<IMFExPart> popup =
        fModule.Create<IMFExPart>(CLSID_ShaderPopupPart, IID_IMFExPart);
    ASSERT_TRUE(popup);
    answer = nullptr;
    ASSERT_EQ(popup->QueryInterface(CLSID_ShaderPopupPart, &answer), QX_S_OK);
    CheckPopupTable(static_cast<publishedpart::PartTable*>(answer));
}
