// The base of every plug-in part of a host panel. The host creates a part of its
// own and aggregates the plug-in part into it as the outer object; the plug-in
// part answers IMFExPart and IMFExResponder with default answers and reaches the
// host part that wraps it through GetThisPartNoAddRef.
//
// Lifetime: the first use of the host part caches one reference to it (which
// keeps the outer object alive); SelfPrepareToDestroy, which the host calls
// before it destroys the panel, drops that reference and stops further lookups,
// so that the outer object and this part can go away. Every concrete part
// implements Release itself (ReleaseAs) and is deleted as its own class.
#pragma once

#include <cstdint>

#include "frame/QXCountedPtr.h"
#include "frame/TBasicUnknown.h"
#include "host/Editing.h"

class TBasicPart : public TBasicUnknown, public IMFExResponder, public IMFExPart {
public:
    TBasicPart() = default;
    TBasicPart(const TBasicPart&) = delete;
    TBasicPart& operator=(const TBasicPart&) = delete;

    // IMFExPart and IMFExResponder with their views; everything else goes to
    // TBasicUnknown (and so, aggregated, to the host part).
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return TBasicUnknown::AddRef(); }
    // The counting rule, implemented by each concrete part with ReleaseAs.
    uint32_t Release() override = 0;

    // The part's own virtual operations, in their slot order; the two interface
    // views dispatch to these.
    void ValidateCaches() override {}
    void SelfActivate(bool) override {}
    void SetShown(bool) override {}
    void BaseWindowBecameVisible(bool) override {}
    bool SelfMouseMoved(const TQXPoint&, TMFModifiers) override { return false; }
    // The three tracking events go back to the host part's own handling.
    bool SelfMouseEntering(const TQXPoint& point, TMFModifiers modifiers) override;
    bool SelfMouseStillInside(const TQXPoint& point, TMFModifiers modifiers) override;
    bool SelfMouseLeaving(TMFModifiers modifiers) override;
    TMFEventResult SelfMouseDown(const TQXPoint&, TQXPlatformEvent*) override {
        return TMFEventResult(false, false);
    }
    bool SelfContextMouseDown(const TQXPoint&, TQXPlatformEvent*) override { return false; }
    bool SelfMiddleMouseDown(const TQXPoint&, TQXPlatformEvent*) override { return false; }
    void SelfTrackDragAndDropEntering(const TQXPoint&, const TMFDragFlavors*) override {}
    void SelfTrackDragAndDropStillInside(const TQXPoint&, const TMFDragFlavors*) override {}
    void SelfTrackDragAndDropLeaving(const TMFDragFlavors*) override {}
    bool SelfMouseWheel(const TQXPoint&, TMFModifiers, int16_t) override { return false; }
    // Drawing is the host part's.
    void SelfDraw(IQXGraphicContext* context, const TQXRect& area) override;
    // Drops the cached host part and stops looking it up. Overrides call it.
    void SelfPrepareToDestroy() override;
    void FinishRead() override {}
    void FinishCreateFromResource() override {}
    void* GetPlatformWindow() override { return nullptr; }
    void FillContextualMenu(IMFMenu*) override {}
    bool OverridesContextualMenuID() override { return false; }
    int32_t GetContextualMenuID() override { return -1; }
    bool ParentChangedBounds(const TQXRect&, const TQXRect&, bool) override { return false; }
    // Releases and clears *area.
    void GetDropArea(const TQXPoint&, IMFDropCandidate*, uint32_t&, IMFDropArea** area,
                     bool&) override;
    bool GetValue(void*, uint32_t) const override { return false; }
    bool SetValueLowLevel(void*, uint32_t) override { return false; }
    bool Receive(int32_t, IMFResponder*, void*) override { return false; }
    bool SelfMenuAction(int32_t) override { return false; }
    void SelfPrepareMenus() override {}
    bool SelfKeyDown(TQXPlatformEvent*) override { return false; }
    void SelfKeyUp(TQXPlatformEvent*) override {}
    bool SelfToolAction(int32_t, int32_t) override { return false; }
    // Releases and clears *candidate.
    bool GetToolDropCandidate(IMFDropCandidate** candidate, int32_t, IMFToolbarPart*) override;
    // Releases and clears the three result pointers.
    bool GetIndirectToolAction(IShMouseAction** action, int32_t&, IMFResponder** responder,
                               IMFPart** part, const TQXPoint&, int32_t, IMFToolbarPart*) override;
    bool ChangedBounds(const TQXRect&, const TQXRect&, bool) override { return false; }
    // Stores the one-argument GetCursorID of the point; returns 0.
    QXCOMErr GetCursorID(const TQXPoint& point, uint32_t& cursor) const override;
    virtual uint32_t GetCursorID(const TQXPoint&) const { return 0; }
    // Tells the host's responder that it became (or stopped being) first responder.
    void BecameFirstResponder(bool becomes) override;
    bool ReadAttribute(int32_t, IMFAttributeStream*) override { return false; }
    virtual void TrackMouse(int16_t, const TQXPoint&, const TQXPoint&, const TQXPoint&) {}

    // The host part that wraps this object, or null (stand-alone, or after
    // SelfPrepareToDestroy). No reference is added for the caller.
    IMFPart* GetThisPartNoAddRef() const;
    // Sends a message up the host's responder chain from the host part, with the
    // host part's responder as the source. Nothing is sent without a host part.
    void BroadcastUp(int32_t message, void* data);

protected:
    // Releases the cached host part (the TQXCountedPtr does it) after the subclass.
    ~TBasicPart() = default;

private:
    mutable TQXCountedPtr<IMFPart> fHostPart; // found on first use
    mutable bool fLookupAllowed = true;       // cleared by SelfPrepareToDestroy
};
