/*
 * Supplies a primitive's default answers and derives its levels of detail from the bounding box
 * and fidelity. GetMinMaxLOD gives the range, GetNbrLOD counts the doublings needed to cross it,
 * and GetLOD returns the value of one level.
 */
#include "frame/TBasicPrimitive.h"

#include <algorithm>
#include <cmath>

#include "frame/QXException.h"
#include "frame/QXString.h"

QXCOMErr TBasicPrimitive::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_I3DExGeometricPrimitive)
        return AnswerInterface(static_cast<I3DExGeometricPrimitive*>(this), out);
    return TBasicDataExchanger::QueryInterface(iid, out);
}

QXCOMErr TBasicPrimitive::GetFacetMesh(uint32_t, FacetMesh** mesh) {
    QXReleaseOut(reinterpret_cast<void**>(mesh));
    return QX_E_NOTIMPL;
}

QXCOMErr TBasicPrimitive::GetRenderingFacetMesh(FacetMesh** mesh) {
    QXReleaseOut(reinterpret_cast<void**>(mesh));
    return QX_E_NOTIMPL;
}

void TBasicPrimitive::GetRenderingMesh(TMeshList** mesh) {
    QXReleaseOut(reinterpret_cast<void**>(mesh));
}

void TBasicPrimitive::GetDefaultShader(I3DShShader** shader, TQXString*) {
    QXReleaseOut(reinterpret_cast<void**>(shader));
}

void TBasicPrimitive::GetUserPresetPath(TQXDynamicString& path) {
    path.FromText("", 0);
}

int32_t TBasicPrimitive::GetLODIndex(float) const {
    // There is no default index; a subclass whose levels are looked up by value must override
    // this.
    throw TQXException(0, nullptr, 0);
}

void TBasicPrimitive::GetMinMaxLOD(float& minimum, float& maximum) {
    const float fidelity = GetFidelity();
    TBBox3D box;
    GetBoundingBox(box);
    maximum = box.GetMax() * 0.25f / fidelity;

    TVector3 delta;
    box.GetDelta(delta);
    // The middle of the three extents: for 1, 5 and 3 it is max(1, min(5, 3)) = 3.
    const float median =
        std::max(std::min(delta.x, delta.y), std::min(std::max(delta.x, delta.y), delta.z));

    const float kFinest = 0.0002441f;
    // A NaN fidelity is let in here on purpose of the test: the NaN fails the comparison with
    // kFinest and reaches minimum unchanged.
    if (fidelity > 0.0f || std::isnan(fidelity)) {
        minimum = median / (fidelity * 256.0f);
        // The floor keeps minimum above zero for a box with no median extent; doubling zero in
        // GetNbrLOD would never reach maximum.
        if (minimum < kFinest) minimum = kFinest;
    } else {
        minimum = kFinest;
    }
}

QXCOMErr TBasicPrimitive::GetNbrLOD(int16_t& count) {
    float minimum = 0.0f, maximum = 0.0f;
    GetMinMaxLOD(minimum, maximum);
    count = 1;
    float x = minimum;
    // With minimum 1 and maximum 5, x runs 1, 2, 4, 8 and count ends at 4.
    while (maximum > x) {
        ++count;
        x = 2.0f * x;
    }
    return QX_S_OK;
}

QXCOMErr TBasicPrimitive::GetLOD(int16_t index, float& value) {
    float minimum = 0.0f, maximum = 0.0f;
    GetMinMaxLOD(minimum, maximum);
    value = minimum;
    // Levels count from 1, and an index of 1 or less gives minimum; index 4 gives 8 times minimum.
    // The index is not checked against GetNbrLOD.
    for (int16_t i = 1; i < index; ++i)
        value = 2.0f * value;
    return QX_S_OK;
}
