// Geometric primitives: the host's primitive interface with the default answers
// for everything a volumetric primitive does not need, and the level-of-detail
// figures derived from the bounding box.
#pragma once

#include "frame/TBasicDataExchanger.h"

class TQXDynamicString;

// The inline defaults that answer QX_S_FALSE or QX_E_NOTIMPL leave their out-arguments untouched,
// so a caller must check the code before reading them. Queries about optional features answer
// false while the matching operations refuse or do nothing, so a derived class that turns a
// feature on must override both halves, such as CanBeSplit and SplitPrimitive.
class TBasicPrimitive : public TBasicDataExchanger, public I3DExGeometricPrimitive {
public:
    // The destructor comes first among the class's own slots, right after the exchanger's.
    virtual ~TBasicPrimitive() = default;

    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    // The base is named explicitly because an unqualified call would come back to this override
    // without end.
    uint32_t AddRef() override { return TBasicUnknown::AddRef(); }
    // Reaches the version that throws instead of deleting, so a concrete class still needs its own
    // Release built on ReleaseAs. With a count of 1 and no outer object, this one drops it to 0
    // and throws.
    uint32_t Release() override { return TBasicUnknown::Release(); }

    // Where a derived class's first member lies; every primitive here overrides it.
    void* GetExtensionDataBuffer() override {
        // Counts from this subobject, so the address moves with sizeof(TBasicPrimitive) whenever
        // this class or a base gains a field.
        return reinterpret_cast<char*>(this) + sizeof(TBasicPrimitive);
    }

    // Goes through the virtual call, so a derived class that overrides only GetBoundingBox gives
    // the same box for rendering.
    QXCOMErr GetRenderingBoundingBox(TBBox3D& box) override { return GetBoundingBox(box); }
    QXCOMErr GetApproximateBoundingBox(TBBox3D&) override { return QX_S_FALSE; }
    QXCOMErr EnumPatches(TPatchCallback, void*, bool&) override { return QX_E_NOTIMPL; }
    QXCOMErr GetNbrLOD(int16_t& count) override;
    QXCOMErr GetLOD(int16_t index, float& value) override;
    QXCOMErr GetFacetMesh(uint32_t, FacetMesh** mesh) override;
    void ChangeLocalTimeInHit(RayHitParameters&) override {}
    bool NeedAnimatedShader() override { return false; }
    bool HasRenderingFacetMesh() override { return false; }
    QXCOMErr GetRenderingFacetMesh(FacetMesh** mesh) override;
    void GetRenderingMesh(TMeshList** mesh) override;
    void GetFaceSetList(TQXCountedPtrArray<TFaceSet>&) override {}
    bool CanBeSplit() override { return false; }
    QXCOMErr SplitPrimitive(TQXCountedPtrArray<I3DExGeometricPrimitive>&,
                            TQXArray<TTransform3D>&) override {
        return QX_E_NOTIMPL;
    }
    uint32_t GetUVSpaceCount() override { return 0; }
    QXCOMErr GetUVSpace(uint32_t, UVSpaceInfo*) override { return QX_E_NOTIMPL; }
    bool CanRenameUVSpace() override { return false; }
    QXCOMErr RenameUVSpace(uint32_t, const TQXString&) override { return QX_E_NOTIMPL; }
    QXCOMErr UV2XYZ(const TVector2*, uint32_t, TVector3*, uint8_t*) override {
        return QX_E_NOTIMPL;
    }
    QXCOMErr GetUVSpaceZel5(uint32_t, UVSpaceInfoZel5*) override { return QX_E_NOTIMPL; }
    QXCOMErr AppendToRenderables(const TTransform3D&, TRenderableAndTfmArray&) override {
        return QX_E_NOTIMPL;
    }
    bool AutoSwitchToModeler() const override { return false; }
    bool IsBBoxPickable() const override { return false; }
    QXCOMErr GetWizardPath(TQXString&) override { return QX_S_FALSE; }
    bool CanConvertToOtherModeler() override { return false; }
    // Declared without override, so it adds a slot of its own to the class table; moving it among
    // the other new virtual functions changes the slot order.
    virtual void GetUserPresetPath(TQXDynamicString& path);
    bool IsExcludedFromTripleBuffer() override { return false; }
    void GetDefaultShader(I3DShShader** shader, TQXString*) override;
    void GetDefaultShaderInfo(int32_t& a, int32_t& b, int32_t& c) override { a = b = c = 0; }
    void ChangedData() override {}
    bool IsGenerator() const override { return false; }
    // Writes none of the out-pointers and returns no code, so a caller can recognise the absence
    // of a preview only by clearing them beforehand.
    void GetPreviewObject(I3DShMasterShader*, I3DShObject**, I3DShTreeElement**,
                          I3DShTreeElement**) override {}
    int32_t GetPrimitiveInstanceType() const override { return 0; }
    bool IsScalable() const override { return false; }
    // Stays neutral because SetScalingFactor drops its argument: after SetScalingFactor(2.0f) this
    // still answers 1.0f.
    float GetScalingFactor() const override { return 1.0f; }
    void SetScalingFactor(float) override {}
    bool CanImportData(I3DImportData*, I3DShInstance*) override { return false; }
    bool ImportData(I3DImportData*, I3DShInstance*) override { return false; }
    bool ImplementDisplacementMapping() override { return false; }
    void DisplacementShaderChanged() override {}
    int32_t GetLODParamType() const override { return 0; }
    // Primitives that report a level-of-detail parameter type override it.
    int32_t GetLODIndex(float) const override;
    void GetAdditionalBoundingBoxVertices(TQXArray<TVector3>&) const override {}
    void AboutToRemoveInstance(I3DShInstance*) override {}
    bool ShouldDeleteWithInstance(I3DShInstance*) override { return false; }
    virtual float GetFidelity() { return 1.0f; }
    // Finest and coarsest level of detail, from the bounding box and the fidelity.
    virtual void GetMinMaxLOD(float& minimum, float& maximum);
};
