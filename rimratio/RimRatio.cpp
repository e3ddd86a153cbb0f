#include "rimratio/RimRatio.h"

#include <cmath>
#include <cstring>

#include "frame/QXCountedPtr.h"
#include "host/Scene.h"
#include "host/Shading.h"

uint32_t RimRatio::Release() {
    return ReleaseAs(this);
}

RimRatio::RimRatio() {
    // The padding is zeroed so that saved records do not depend on the heap.
    std::memset(&fData, 0, sizeof(fData));
    fData.fExponent = 1.0f;
    fData.fFacingRatio = false;
}

QXCOMErr RimRatio::GetShadingFlags(ShadingFlags& flags) {
    flags.fNeeds |= 6;
    flags.fChannels = 0;
    return QX_S_OK;
}

float RimRatio::GetValue(float& result, bool& fullArea, ShadingIn& in) {
    fullArea = true;
    result = 0.0f;

    // Walk from the shaded instance to the current camera's place in the scene.
    // Each getter hands over one reference, which the counted pointers give back.
    I3DShInstance* instance = in.fInstance;
    if (!instance) return 0.0f;
    TQXCountedPtr<I3DShDocument> document;
    instance->GetSceneDocument(document.GetOutPtr());
    if (!document) return 0.0f;
    TQXCountedPtr<I3DShScene> scene;
    document->GetDocumentScene(scene.GetOutPtr());
    if (!scene) return 0.0f;
    TQXCountedPtr<I3DShCamera> camera;
    scene->GetCurrentCamera(camera.GetOutPtr());
    if (!camera) return 0.0f;
    TQXCountedPtr<I3DShTreeElement> cameraElement;
    camera->GetTreeElement(cameraElement.GetOutPtr());
    if (!cameraElement) return 0.0f;

    TTransform3D cameraTransform; // identity, zero translation
    cameraElement->GetGlobalTransform3D(cameraTransform);
    const TVector3& c = cameraTransform.fTranslation;

    // Facing ratio: cosine between the normal and the unit direction to the camera.
    TVector3 v = c - in.fPoint;
    v.Normalize(0.0f); // a zero direction stays zero, so r = 0
    const TVector3& n = in.fNormal;
    const float r = n.y * v.y + n.x * v.x + n.z * v.z;

    float g;
    if (r < 0.0f)
        g = 0.0f;
    else if (r > 1.0f)
        g = 1.0f;
    else
        g = std::pow(r, fData.fExponent); // single-precision power

    result = fData.fFacingRatio ? g : 1.0f - g;
    return 1.0f;
}
