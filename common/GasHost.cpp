/*
 * Wraps the host's scene and resource services for the gas code. The scene and string helpers
 * leave their output alone when the global utilities are absent. String reads run inside a
 * TGasResources scope; scopes can nest, as each keeps its own token.
 */
#include "common/GasHost.h"

#include "frame/QXCountedPtr.h"
#include "frame/QXString.h"
#include "frame/QXUtilities.h"

void GetScene(I3DShScene** scene) {
    if (!gShell3DUtilities) return;
    TQXCountedPtr<I3DShSceneHolder> holder;
    // Adopt takes over the reference GetSceneHolder returns, so the holder is released on leaving.
    holder.Adopt(gShell3DUtilities->GetSceneHolder());
    if (holder) holder->GetHolderScene(scene);
}

void InitShadingIn(ShadingIn& record) {
    // U along X, V along Y and the normal along Z form one orthogonal frame, repeated in the Loc
    // fields.
    const TVector3 zero(0, 0, 0), unitX(1, 0, 0), unitY(0, 1, 0), unitZ(0, 0, 1);
    record.fPoint = zero;
    record.fNormal = unitZ;
    record.fPointLoc = zero;
    record.fNormalLoc = unitZ;
    record.fUV = TVector2(0, 0);
    record.fIsoU = unitX;
    record.fIsoV = unitY;
    record.fIsoULoc = unitX;
    record.fIsoVLoc = unitY;
    record.fDPDU = TVector2(1, 0);
    record.fDPDV = TVector2(0, 1);
    record.fDNDU = unitX;
    record.fDNDV = unitY;
    record.fDPDULoc = unitX;
    record.fDPDVLoc = unitY;
    record.fDNDULoc = unitX;
    record.fDNDVLoc = unitY;
    record.fUVSpaceID = 0;
    record.fIsBackFace = 0;
    record.fCurrentCompletion = 0;
    record.fInstance = nullptr;
}

TGasResources::TGasResources() {
    if (gResourceUtilities) {
        gResourceUtilities->BeginComponentResources(kGasResourceKind, kGasResourceID, &fToken);
        fActive = true;
    }
}

TGasResources::~TGasResources() {
    // Only a scope whose Begin call was made may end, with the token it received.
    if (fActive) gResourceUtilities->EndComponentResources(fToken);
}

void GetGasString(int16_t index, TQXString& text) {
    TGasResources resources;
    if (gResourceUtilities) gResourceUtilities->GetIndexedString(text, kGasStringList, index);
}

void GetNoiseName(int32_t source, TQXString& name) {
    // Indexed by source - 1; item 7 is skipped, so source 4 reads item 6 and source 5 item 8.
    static const int16_t kItems[] = {3, 4, 5, 6, 8};
    TGasResources resources;
    if (source >= 1 && source <= 5 && gResourceUtilities)
        gResourceUtilities->GetIndexedString(name, kGasStringList, kItems[source - 1]);
}
