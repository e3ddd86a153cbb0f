/*
 * Connects a plug-in part to the host part that aggregates it. Tracking events and broadcasts go
 * through the reference cached by GetThisPartNoAddRef, while drawing and first-responder notices
 * query for the host afresh. Stand-alone, these calls find no host and do nothing or return false.
 */
#include "frame/TBasicPart.h"

QXCOMErr TBasicPart::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_IMFExPart) return AnswerInterface(static_cast<IMFExPart*>(this), out);
    if (iid == IID_IMFExResponder) return AnswerInterface(static_cast<IMFExResponder*>(this), out);
    return TBasicUnknown::QueryInterface(iid, out);
}

IMFPart* TBasicPart::GetThisPartNoAddRef() const {
    // Stand-alone the request fails and is tried again next time; aggregated it
    // reaches the host part, whose reference the cache keeps.
    if (!fHostPart && fLookupAllowed)
        const_cast<TBasicPart*>(this)->QueryInterface(IID_IMFPart, fHostPart.GetOutVoid());
    // The pointer is borrowed from the cache, so callers must not release it or keep it past
    // SelfPrepareToDestroy.
    return fHostPart.Get();
}

void TBasicPart::BroadcastUp(int32_t message, void* data) {
    IMFPart* part = GetThisPartNoAddRef();
    if (!part) return;
    TQXCountedPtr<IMFResponder> responder;
    part->QueryInterface(IID_IMFResponder, responder.GetOutVoid());
    // The counted pointer holds the responder for the whole broadcast and releases it on return.
    if (responder) responder->BroadcastMessageUp(message, responder.Get(), data);
}

bool TBasicPart::SelfMouseEntering(const TQXPoint& point, TMFModifiers modifiers) {
    IMFPart* part = GetThisPartNoAddRef();
    return part ? part->HostMouseEntering(point, modifiers) : false;
}

bool TBasicPart::SelfMouseStillInside(const TQXPoint& point, TMFModifiers modifiers) {
    IMFPart* part = GetThisPartNoAddRef();
    return part ? part->HostMouseStillInside(point, modifiers) : false;
}

bool TBasicPart::SelfMouseLeaving(TMFModifiers modifiers) {
    IMFPart* part = GetThisPartNoAddRef();
    return part ? part->HostMouseLeaving(modifiers) : false;
}

void TBasicPart::SelfDraw(IQXGraphicContext* context, const TQXRect& area) {
    TQXCountedPtr<IMFPart> part;
    // Queries directly instead of using the cache, so drawing leaves no lasting reference and does
    // not depend on fLookupAllowed.
    QueryInterface(IID_IMFPart, part.GetOutVoid());
    if (part) part->DrawPart(context, area);
}

void TBasicPart::SelfPrepareToDestroy() {
    fHostPart.Clear();
    // Without this, the next GetThisPartNoAddRef would cache a new reference and keep the outer
    // object alive.
    fLookupAllowed = false;
}

void TBasicPart::GetDropArea(const TQXPoint&, IMFDropCandidate*, uint32_t&, IMFDropArea** area,
                             bool&) {
    // The other two reference results are not written, so the caller's values stand.
    QXReleaseOut(reinterpret_cast<void**>(area));
}

bool TBasicPart::GetToolDropCandidate(IMFDropCandidate** candidate, int32_t, IMFToolbarPart*) {
    QXReleaseOut(reinterpret_cast<void**>(candidate));
    return false;
}

bool TBasicPart::GetIndirectToolAction(IShMouseAction** action, int32_t&, IMFResponder** responder,
                                       IMFPart** part, const TQXPoint&, int32_t, IMFToolbarPart*) {
    QXReleaseOut(reinterpret_cast<void**>(action));
    QXReleaseOut(reinterpret_cast<void**>(responder));
    QXReleaseOut(reinterpret_cast<void**>(part));
    return false;
}

QXCOMErr TBasicPart::GetCursorID(const TQXPoint& point, uint32_t& cursor) const {
    // Calls the virtual one-argument form, so a subclass overrides just that one to change both.
    cursor = GetCursorID(point);
    return QX_S_OK;
}

void TBasicPart::BecameFirstResponder(bool becomes) {
    TQXCountedPtr<IMFResponder> responder;
    QueryInterface(IID_IMFResponder, responder.GetOutVoid());
    if (responder) responder->NotifyFirstResponder(becomes);
}
