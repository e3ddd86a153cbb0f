// The class tables a host or a second module relies on, checked the way an outside
// caller meets them: through the module's exports and the private identifiers,
// with interface declarations written here from the published slot lists rather
// than taken from the project's headers. Each test calls a slot whose answer
// identifies it, so a table shifted by one entry (a misplaced destructor, an
// operation declared out of order) fails here.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/module/ModuleTestSupport.h"

// The declarations have external linkage: the compiler must not assume that it
// sees every class implementing them (in an anonymous namespace it may conclude
// that no object of these types exists and drop the calls).
namespace published {

// Identifiers as the host publishes them.
constexpr QXGUID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr QXGUID kIExDataExchanger = {
    0xB295B680, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
constexpr QXGUID kClassGasBase = {
    0xBB7FC71C, 0x495E, 0x41DE, {0x91, 0x32, 0xEB, 0x0D, 0xB3, 0x2B, 0x5F, 0x59}};
constexpr QXGUID kClassVolumeModifier = {
    0xC347CC63, 0x1955, 0x4077, {0x9D, 0xC1, 0x25, 0xA7, 0x9A, 0x35, 0x94, 0x95}};
constexpr QXGUID kClassSmog = {
    0xC1654810, 0xDCFE, 0x4C51, {0xB9, 0xC3, 0x29, 0x44, 0x9E, 0x0E, 0xC3, 0x43}};
constexpr QXGUID kClassClouds = {
    0x8BDE4389, 0x72CF, 0x4AAD, {0xB5, 0x18, 0x1D, 0x9E, 0x4D, 0xD5, 0xBE, 0x5B}};
constexpr QXGUID kClassFire = {
    0x32DCE054, 0xD47D, 0x4377, {0x94, 0x01, 0x0A, 0xEE, 0x67, 0x07, 0x49, 0x84}};
constexpr QXGUID kClassRisingSmoke = {
    0x417E2FDD, 0xE4C8, 0x41A5, {0x81, 0x93, 0x9B, 0x34, 0xF0, 0x51, 0xD9, 0x25}};
constexpr QXGUID kClassScale = {
    0xB931D3EE, 0x7698, 0x45D0, {0x82, 0xDB, 0x0A, 0x8D, 0xF0, 0x5E, 0xC9, 0xDF}};
constexpr QXGUID kClassTwist = {
    0xDDB4D7E8, 0xDF6F, 0x4E04, {0x9D, 0xC5, 0x5A, 0xD0, 0x1A, 0x42, 0x57, 0x66}};
constexpr QXGUID kClassNoise = {
    0xC2D382C7, 0xB771, 0x4099, {0xB9, 0xE9, 0x60, 0x18, 0xD4, 0x03, 0x0F, 0x04}};

struct Vec3 {
    float x, y, z;
};

// Slots 0–2 of every table.
struct Unknown {
    virtual int32_t QueryInterface(const QXGUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

// The factory as its IQXUnknown answer: QueryInterface, AddRef, Release,
// CreateInstance, LockServer.
struct FactoryTable : Unknown {
    virtual int32_t CreateInstance(Unknown* outer, const QXGUID& iid, void** out) = 0;
    virtual int32_t LockServer(bool lock) = 0;
};

// The exchanger interface: the 17 operations after the first three, ending with
// the block size.
struct ExchangerTable : Unknown {
    virtual void Clone() = 0;
    virtual void IsEqual() = 0;
    virtual void GetParameter() = 0;
    virtual void SetParameter() = 0;
    virtual void* GetExtensionDataBuffer() = 0;
    virtual int32_t ExtensionDataChanged() = 0;
    virtual void HandleEvent() = 0;
    virtual void SimpleHandleEvent() = 0;
    virtual void GetUIHandler() = 0;
    virtual void GetResID() = 0;
    virtual void GetMiniPartID() = 0;
    virtual void OverridesMiniPartID() = 0;
    virtual void InitComponent() = 0;
    virtual void CopyComponentExtraData() = 0;
    virtual int32_t GetParamsBufferSize() = 0;
};

// A gas primitive reached through CLSID_GasBase: the exchanger's operations up to
// CopyComponentExtraData, the primitive base's destructor and own operations, the
// operations the gas base adds, and the shape's block size last.
struct GasBaseTable : Unknown {
    virtual void Clone() = 0;
    virtual void IsEqual() = 0;
    virtual void GetParameter() = 0;
    virtual void SetParameter() = 0;
    virtual void* GetExtensionDataBuffer() = 0;
    virtual int32_t ExtensionDataChanged() = 0;
    virtual void HandleEvent() = 0;
    virtual void SimpleHandleEvent() = 0;
    virtual void GetUIHandler() = 0;
    virtual void GetResID() = 0;
    virtual void GetMiniPartID() = 0;
    virtual void OverridesMiniPartID() = 0;
    virtual void InitComponent() = 0;
    virtual void CopyComponentExtraData() = 0;
    virtual ~GasBaseTable() = 0;
    virtual void GetRenderingBoundingBox() = 0;
    virtual void GetApproximateBoundingBox() = 0;
    virtual void EnumPatches() = 0;
    virtual void GetNbrLOD() = 0;
    virtual void GetLOD() = 0;
    virtual void GetFacetMesh() = 0;
    virtual void ChangeLocalTimeInHit() = 0;
    virtual void NeedAnimatedShader() = 0;
    virtual void HasRenderingFacetMesh() = 0;
    virtual void GetRenderingFacetMesh() = 0;
    virtual void GetRenderingMesh() = 0;
    virtual void GetFaceSetList() = 0;
    virtual void CanBeSplit() = 0;
    virtual void SplitPrimitive() = 0;
    virtual void GetUVSpaceCount() = 0;
    virtual void GetUVSpace() = 0;
    virtual void CanRenameUVSpace() = 0;
    virtual void RenameUVSpace() = 0;
    virtual void UV2XYZ() = 0;
    virtual void GetUVSpaceZel5() = 0;
    virtual void AppendToRenderables() = 0;
    virtual bool AutoSwitchToModeler() = 0;
    virtual bool IsBBoxPickable() = 0;
    virtual void GetWizardPath() = 0;
    virtual void CanConvertToOtherModeler() = 0;
    virtual void GetUserPresetPath() = 0;
    virtual void IsExcludedFromTripleBuffer() = 0;
    virtual void GetDefaultShader() = 0;
    virtual void GetDefaultShaderInfo() = 0;
    virtual void ChangedData() = 0;
    virtual void IsGenerator() = 0;
    virtual void GetPreviewObject() = 0;
    virtual void GetPrimitiveInstanceType() = 0;
    virtual void IsScalable() = 0;
    virtual float GetScalingFactor() = 0;
    virtual void SetScalingFactor() = 0;
    virtual void CanImportData() = 0;
    virtual void ImportData() = 0;
    virtual void ImplementDisplacementMapping() = 0;
    virtual void DisplacementShaderChanged() = 0;
    virtual void GetLODParamType() = 0;
    virtual void GetLODIndex() = 0;
    virtual void GetAdditionalBoundingBoxVertices() = 0;
    virtual void AboutToRemoveInstance() = 0;
    virtual void ShouldDeleteWithInstance() = 0;
    virtual float GetFidelity() = 0;
    virtual void GetMinMaxLOD(float& minimum, float& maximum) = 0;
    // The gas base.
    virtual int32_t GetBoundingBox(Vec3 box[2]) = 0;
    virtual int32_t SetDeformedBoundingBox(const Vec3& min, const Vec3& max) = 0;
    virtual void GetVolumeDensity() = 0;
    virtual void GetVolumeAttenuation() = 0;
    virtual int32_t BeginRender() = 0;
    virtual int32_t EndRender() = 0;
    virtual void TraceRay() = 0;
    virtual bool UsesShaders() = 0;
    virtual void CustomPreProcess() = 0;
    virtual float GetLocalDensity(const Vec3& p, void* rayState) = 0; // the per-ray scratch state
    // The shape.
    virtual int32_t GetParamsBufferSize() = 0;
};

// A volume modifier reached through CLSID_VolumeModifier: the nine data-component
// slots, then the modifier's own, with no destructor among them.
struct VolumeModifierTable : Unknown {
    virtual void GetPostRenderList() = 0;
    virtual bool IsActive(void* element) = 0;
    virtual void GetVolumetricList() = 0;
    virtual bool CanImportData(void* data) = 0;
    virtual bool ImportData(void* data) = 0;
    virtual bool FullReRenderOfPreview() = 0;
    virtual int32_t ExtensionDataChanged() = 0;
    virtual void DeformPoint(const Vec3& in, Vec3& out) = 0;
    virtual void* GetExtensionDataBuffer() = 0;
    virtual int32_t GetParamsBufferSize() = 0;
    virtual int32_t SimpleHandleEvent(int32_t message, void* source, void* data) = 0;
};

} // namespace published

namespace {

using moduletest::LoadedModuleTest;
using namespace published;

class ClassTables : public LoadedModuleTest {
protected:
    const char* ModuleFile() const override { return "Gas.so"; }

    // The factory of a class as its IQXUnknown answer, straight from the export.
    FactoryTable* FactoryUnknown(const QXGUID& classID) {
        void* factory = nullptr;
        EXPECT_EQ(fModule.GetClassObject(classID, kIUnknown, &factory), 0);
        return static_cast<FactoryTable*>(factory);
    }

    // A new stand-alone component of the class, as its IQXUnknown.
    Unknown* Create(const QXGUID& classID) {
        FactoryTable* factory = FactoryUnknown(classID);
        if (!factory) return nullptr;
        void* object = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, kIUnknown, &object), 0);
        factory->Release();
        return static_cast<Unknown*>(object);
    }

    template <class Table> Table* Private(Unknown* object, const QXGUID& identifier) {
        void* answer = nullptr;
        EXPECT_EQ(object->QueryInterface(identifier, &answer), 0);
        return static_cast<Table*>(answer);
    }
};

TEST_F(ClassTables, FactoryCreatesThroughItsUnknownAnswer) {
    FactoryTable* factory = FactoryUnknown(kClassSmog);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->LockServer(true), 0);

    void* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kIUnknown, &object), 0);
    ASSERT_NE(object, nullptr);
    // What was created is a gas primitive: it answers the private identifier.
    GasBaseTable* gas = Private<GasBaseTable>(static_cast<Unknown*>(object), kClassGasBase);
    ASSERT_NE(gas, nullptr);
    EXPECT_EQ(gas->GetParamsBufferSize(), 568);
    gas->Release();
    EXPECT_EQ(static_cast<Unknown*>(object)->Release(), 0u);

    // A class the table does not list: the failure shows in CreateInstance.
    constexpr QXGUID unknown = {0x0BADC0DE, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    FactoryTable* nothing = FactoryUnknown(unknown);
    ASSERT_NE(nothing, nullptr);
    void* untouched = &object;
    EXPECT_EQ(static_cast<uint32_t>(nothing->CreateInstance(nullptr, kIUnknown, &untouched)),
              0x8001FFFFu);
    EXPECT_EQ(untouched, static_cast<void*>(&object));
    nothing->Release();
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ClassTables, GasPrimitivesAnswerThroughTheirPrivateIdentifier) {
    const struct {
        const char* name;
        QXGUID classID;
        int32_t blockSize;
    } cases[] = {{"Fire", kClassFire, 572},
                 {"Smog", kClassSmog, 568},
                 {"RisingSmoke", kClassRisingSmoke, 576},
                 {"Clouds", kClassClouds, 592}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unknown* object = Create(c.classID);
        ASSERT_NE(object, nullptr);
        GasBaseTable* gas = Private<GasBaseTable>(object, kClassGasBase);
        ASSERT_NE(gas, nullptr);
        EXPECT_EQ(gas->GetParamsBufferSize(), c.blockSize);

        // The block is the one the host edits through the exchanger; its first
        // field is the cube's half edge, 4 scene units by default.
        ExchangerTable* exchanger = Private<ExchangerTable>(object, kIExDataExchanger);
        ASSERT_NE(exchanger, nullptr);
        void* block = gas->GetExtensionDataBuffer();
        EXPECT_EQ(block, exchanger->GetExtensionDataBuffer());
        EXPECT_EQ(exchanger->GetParamsBufferSize(), c.blockSize);
        ASSERT_NE(block, nullptr);
        EXPECT_FLOAT_EQ(*static_cast<const float*>(block), 4.0f);

        // Slots on either side of the destructor and at the end of the base's list.
        EXPECT_TRUE(gas->AutoSwitchToModeler());
        EXPECT_TRUE(gas->IsBBoxPickable());
        EXPECT_FLOAT_EQ(gas->GetScalingFactor(), 1.0f);
        EXPECT_FLOAT_EQ(gas->GetFidelity(), 1.0f);
        float minimum = 0.0f, maximum = 0.0f;
        gas->GetMinMaxLOD(minimum, maximum);
        EXPECT_FLOAT_EQ(maximum, 8.0f * 0.25f);
        Vec3 box[2] = {};
        EXPECT_EQ(gas->GetBoundingBox(box), 0);
        EXPECT_FLOAT_EQ(box[0].x, -4.0f);
        EXPECT_FLOAT_EQ(box[1].z, 4.0f);
        EXPECT_EQ(gas->BeginRender(), 0);
        EXPECT_FALSE(gas->UsesShaders());

        exchanger->Release();
        gas->Release();
        EXPECT_EQ(object->Release(), 0u);
    }
}

TEST_F(ClassTables, ModifiersAnswerThroughTheirPrivateIdentifier) {
    // Scale divides each coordinate by its factor: the block written through the
    // table's buffer slot, announced through its change slot, used by DeformPoint.
    Unknown* object = Create(kClassScale);
    ASSERT_NE(object, nullptr);
    VolumeModifierTable* scale = Private<VolumeModifierTable>(object, kClassVolumeModifier);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetParamsBufferSize(), 12);
    EXPECT_TRUE(scale->IsActive(nullptr));
    EXPECT_FALSE(scale->FullReRenderOfPreview());
    float* factors = static_cast<float*>(scale->GetExtensionDataBuffer());
    ASSERT_NE(factors, nullptr);
    factors[0] = 2.0f;
    factors[1] = 4.0f;
    factors[2] = 0.5f;
    EXPECT_EQ(scale->ExtensionDataChanged(), 0);
    Vec3 out = {0, 0, 0};
    scale->DeformPoint({1.0f, 1.0f, 0.25f}, out);
    EXPECT_FLOAT_EQ(out.x, 0.5f);
    EXPECT_FLOAT_EQ(out.y, 0.25f);
    EXPECT_FLOAT_EQ(out.z, 0.5f);
    // Only the noise modifier answers messages.
    EXPECT_NE(scale->SimpleHandleEvent(5, nullptr, nullptr), 1);
    scale->Release();
    EXPECT_EQ(object->Release(), 0u);

    const struct {
        const char* name;
        QXGUID classID;
        int32_t blockSize;
    } sizes[] = {{"Twist", kClassTwist, 16}, {"Noise", kClassNoise, 96}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        Unknown* modifier = Create(c.classID);
        ASSERT_NE(modifier, nullptr);
        VolumeModifierTable* table = Private<VolumeModifierTable>(modifier, kClassVolumeModifier);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetParamsBufferSize(), c.blockSize);
        table->Release();
        EXPECT_EQ(modifier->Release(), 0u);
    }
}

} // namespace
