// Interfaces the host defines and the plug-in components implement. Operations
// are listed in slot order; the host calls them through these tables.
#pragma once

#include <cstdint>

#include "frame/QXColor.h"
#include "frame/QXGeometry.h"
#include "host/Editing.h"
#include "host/IQXUnknown.h"
#include "host/Rendering.h"
#include "host/Shading.h"

// Declarations are enough here because the signatures below use these types only by reference or
// pointer; a module that touches a list's elements or a string's text needs the full definition as
// well.
class TQXString;
template <class T> class TQXArray;
template <class T> class TQXPtrArray;
template <class T> class TQXCountedPtrArray;

// The TQXUIHandler alias below names this type before its definition, so this line has to come
// ahead of it.
struct IExDataExchanger;
struct I3DShTreeElement;
struct I3DShInstance;

// Host records that appear in signatures but are never read by the modules.
struct FacetMesh;
struct TMeshList;
struct TFaceSet;
struct UVSpaceInfo;
struct UVSpaceInfoZel5;
struct TRenderableAndTfmArray;
struct RayHitParameters;
struct I3DShObject;
struct I3DImportData;
struct I3DExGeometricPrimitive;

// Handler of panel messages for a set of edited components.
using TQXUIHandler = int32_t (*)(int32_t message, IMFResponder* source, void* data,
                                 TQXPtrArray<IExDataExchanger>& components);

// Parameter exchange: the host reads and writes a component's parameter block in
// place and tells it afterwards.
struct IExDataExchanger : IQXUnknown {
    virtual QXCOMErr Clone(IExDataExchanger** result, IQXUnknown* outer) = 0;
    virtual bool IsEqual(IExDataExchanger* other) = 0;
    // Neither this call nor SetParameter carries a size or type for value, so both sides must
    // agree for each key on what it points to; a mismatch would still compile and could overwrite
    // neighbouring memory.
    virtual QXCOMErr GetParameter(uint32_t key, void* value) = 0;
    virtual QXCOMErr SetParameter(uint32_t key, void* value) = 0;
    // The pointer is untyped and the extent of the block comes from GetParamsBufferSize, so the
    // fields the host may touch have to lie together from this address on.
    virtual void* GetExtensionDataBuffer() = 0;
    // The call names no changed field, so an implementer that keeps values derived from the block
    // has to treat them all as outdated.
    virtual QXCOMErr ExtensionDataChanged() = 0;
    virtual QXCOMErr HandleEvent(int32_t message, IMFResponder* source, void* data) = 0;
    // Smog's override deals with its scheme popup and then returns what GasBase answers for the
    // same arguments; an override that does not pass the call on cuts off the base class's
    // handling.
    virtual QXCOMErr SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) = 0;
    // The handler is a plain function pointer without an object, so the components it works on
    // reach it through its list argument.
    virtual void GetUIHandler(TQXUIHandler& handler) = 0;
    virtual int16_t GetResID() = 0;
    virtual int16_t GetMiniPartID() = 0;
    // Answers with an error code, not a bool, so the result must be compared as a QXCOMErr rather
    // than tested like that of IsEqual.
    virtual QXCOMErr OverridesMiniPartID() = 0;
    virtual QXCOMErr InitComponent() = 0;
    virtual QXCOMErr CopyComponentExtraData(IExDataExchanger* source) = 0;
    // Size of the block in bytes. Smog adds no fields and answers 568; RisingSmoke's two persisted
    // floats add 2 × 4 bytes and give 576, while its fHalfHeight, declared behind them, is not
    // counted. The overrides return literals, so a new persisted field needs the number raised
    // with it.
    virtual int32_t GetParamsBufferSize() const = 0;
};

using TPatchCallback = void (*)(void* patch, void* userData);

// A geometric primitive of the host's scene.
struct I3DExGeometricPrimitive : IQXUnknown {
    // The numbers at the line ends are table slots. They start at 3 because the operations of
    // IQXUnknown fill 0 to 2. Reordering the lines would send the host's calls to the wrong
    // functions, with no compile error to show it.
    virtual QXCOMErr GetBoundingBox(TBBox3D& box) = 0;            // 3
    virtual QXCOMErr GetRenderingBoundingBox(TBBox3D& box) = 0;   // 4
    virtual QXCOMErr GetApproximateBoundingBox(TBBox3D& box) = 0; // 5
    virtual QXCOMErr EnumPatches(TPatchCallback callback, void* userData, bool& stop) = 0;
    virtual QXCOMErr GetNbrLOD(int16_t& count) = 0;                      // 7
    // The index is 16 bits wide like the count from GetNbrLOD, whereas GetLODIndex answers 32
    // bits, so that answer narrows when it is passed here.
    virtual QXCOMErr GetLOD(int16_t index, float& value) = 0;            // 8
    virtual QXCOMErr GetFacetMesh(uint32_t level, FacetMesh** mesh) = 0; // 9
    virtual bool HasRenderingFacetMesh() = 0;                            // 10
    virtual QXCOMErr GetRenderingFacetMesh(FacetMesh** mesh) = 0;        // 11
    // Unlike GetRenderingFacetMesh this returns no error code, so a caller can tell a missing mesh
    // only from the pointer, which it should set to null before the call.
    virtual void GetRenderingMesh(TMeshList** mesh) = 0;                 // 12
    virtual void GetFaceSetList(TQXCountedPtrArray<TFaceSet>& list) = 0; // 13
    virtual bool CanBeSplit() = 0;                                       // 14
    virtual QXCOMErr SplitPrimitive(TQXCountedPtrArray<I3DExGeometricPrimitive>& parts,
                                    TQXArray<TTransform3D>& transforms) = 0;   // 15
    virtual uint32_t GetUVSpaceCount() = 0;                                    // 16
    virtual QXCOMErr GetUVSpace(uint32_t index, UVSpaceInfo* info) = 0;        // 17
    virtual bool CanRenameUVSpace() = 0;                                       // 18
    virtual QXCOMErr RenameUVSpace(uint32_t index, const TQXString& name) = 0; // 19
    // count is the only length passed: uv is the read-only input, while xyz and valid are bare
    // pointers to write through, so the caller must provide room for count entries in both.
    virtual QXCOMErr UV2XYZ(const TVector2* uv, uint32_t count, TVector3* xyz,
                            uint8_t* valid) = 0;                                // 20
    virtual QXCOMErr GetUVSpaceZel5(uint32_t index, UVSpaceInfoZel5* info) = 0; // 21
    virtual QXCOMErr AppendToRenderables(const TTransform3D& transform,
                                         TRenderableAndTfmArray& renderables) = 0; // 22
    virtual bool AutoSwitchToModeler() const = 0;                                  // 23
    virtual bool IsBBoxPickable() const = 0;                                       // 24
    virtual bool IsExcludedFromTripleBuffer() = 0;                                 // 25
    virtual void GetDefaultShader(I3DShShader** shader, TQXString* name) = 0;      // 26
    virtual void GetDefaultShaderInfo(int32_t& a, int32_t& b, int32_t& c) = 0;     // 27
    virtual void ChangedData() = 0;                                                // 28
    virtual QXCOMErr GetWizardPath(TQXString& path) = 0;                           // 29
    virtual bool CanConvertToOtherModeler() = 0;                                   // 30
    virtual void ChangeLocalTimeInHit(RayHitParameters& hit) = 0;                  // 31
    virtual bool NeedAnimatedShader() = 0;                                         // 32
    virtual bool IsGenerator() const = 0;                                          // 33
    // Returns nothing, so the three out pointers are the only place where a missing object or
    // element can show.
    virtual void GetPreviewObject(I3DShMasterShader* master, I3DShObject** object,
                                  I3DShTreeElement** element1,
                                  I3DShTreeElement** element2) = 0;                        // 34
    virtual int32_t GetPrimitiveInstanceType() const = 0;                                  // 35
    virtual bool IsScalable() const = 0;                                                   // 36
    virtual float GetScalingFactor() const = 0;                                            // 37
    virtual void SetScalingFactor(float factor) = 0;                                       // 38
    virtual bool CanImportData(I3DImportData* data, I3DShInstance* instance) = 0;          // 39
    virtual bool ImportData(I3DImportData* data, I3DShInstance* instance) = 0;             // 40
    virtual bool ImplementDisplacementMapping() = 0;                                       // 41
    virtual void DisplacementShaderChanged() = 0;                                          // 42
    virtual int32_t GetLODParamType() const = 0;                                           // 43
    virtual int32_t GetLODIndex(float value) const = 0;                                    // 44
    virtual void GetAdditionalBoundingBoxVertices(TQXArray<TVector3>& vertices) const = 0; // 45
    virtual void AboutToRemoveInstance(I3DShInstance* instance) = 0;                       // 46
    virtual bool ShouldDeleteWithInstance(I3DShInstance* instance) = 0;                    // 47
};

// A data component attached to an object (the volume modifiers).
struct I3DExDataComponent : IQXUnknown {
    // No slot numbers are written here, but the order binds all the same: this is slot 3 and
    // FullReRenderOfPreview is slot 8.
    virtual QXCOMErr GetPostRenderList(TQXArray<uint32_t>& list) = 0;
    virtual bool IsActive(I3DShTreeElement* element) = 0;
    virtual void GetVolumetricList(TQXArray<uint32_t>& list) = 0;
    virtual bool CanImportData(I3DImportData* data) = 0;
    virtual bool ImportData(I3DImportData* data) = 0;
    virtual bool FullReRenderOfPreview() = 0;
};

// A volume: colour and opacity along rays, attenuation of shadow rays.
struct IVolumePrimitive : IQXUnknown {
    // Answers for a single point, with colour and opacity as two separate RGBA results; the
    // operations that composite along a stretch take one colour and change it in place instead.
    virtual QXCOMErr GetVolumeDensity(const TVector3& point, TQXColorRGBA& color,
                                      TQXColorRGBA& opacity) = 0;
    // Composites the gas between from and to (local space) over colour, in place.
    virtual QXCOMErr GetVolumeAttenuation(const TVector3& from, const TVector3& to,
                                          TQXColorRGBA& color, TColorRGBLinearEffect* effect,
                                          uint8_t flag1, uint8_t flag2) = 0;
};

// The ray tracer's entry into a volume primitive.
struct I3DExNewVolumePrimitive : IQXUnknown {
    // BeginRender and EndRender take no arguments, so whatever an implementer prepares here for
    // its TraceRay calls has to be reachable from the object itself.
    virtual QXCOMErr BeginRender() = 0;
    virtual QXCOMErr EndRender() = 0;
    // Composites the gas along localRay between tIn and tOut over colour, in place.
    virtual QXCOMErr TraceRay(const Ray3D& ray, const Ray3D& localRay, const double& tIn,
                              const double& tOut, TQXColorRGBA& color,
                              TColorRGBLinearEffect* effect, I3DExRaytracer* raytracer,
                              I3DShInstance* instance, uint32_t value, uint8_t flag1, uint8_t flag2,
                              uint8_t flag3) = 0;
    virtual bool UsesShaders() = 0;
};

// An extension shader; the host wraps it in its own shader component. Operations
// without a name are ones whose role the modules do not settle.
struct I3DExShader : IQXUnknown {
    // The Reserved entries hold their places in the table: without this one, GetShadingFlags would
    // move from slot 4 to slot 3 and the host would call the wrong function. They are pure
    // virtual, so a concrete shader has to define them even if it has no use for them.
    virtual bool Reserved3(void* a) = 0;                                             // 3
    virtual QXCOMErr GetShadingFlags(ShadingFlags& flags) = 0;                       // 4
    virtual bool Reserved5() = 0;                                                    // 5
    virtual int32_t GetImplementedOutput() = 0;                                      // 6
    virtual bool Reserved7(void* a) = 0;                                             // 7
    virtual QXCOMErr Reserved8(void* a, void* b, void* c, void* d) = 0;              // 8
    // The results go into out, and the QXCOMErr reports only how the call went. The argument in is
    // not const either, so the signature does not keep an implementer from changing it.
    virtual QXCOMErr DoShade(ShadingOut& out, ShadingIn& in) = 0;                    // 9
    virtual float GetValue(float& result, bool& fullArea, ShadingIn& in) = 0;        // 10
    virtual float GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) = 0; // 11
    virtual void Reserved12(void* a, void* b) = 0;                                   // 12
    virtual void Reserved13(void* a, void* b) = 0;                                   // 13
    virtual void Reserved14(void* a, void* b) = 0;                                   // 14
    virtual void Reserved15(void* a, void* b) = 0;                                   // 15
    virtual float Reserved16(void* a, void* b) = 0;                                  // 16
    virtual QXCOMErr Reserved17(void* a, void* b) = 0;                               // 17
    virtual void Reserved18(void* a) = 0;                                            // 18
    virtual bool Reserved19() = 0;                                                   // 19
    virtual bool Reserved20(void* a, void* b) = 0;                                   // 20
    virtual int32_t Reserved21(void* a, void* b, int32_t& value) = 0;                // 21
    virtual bool Reserved22(IQXUnknown** out, IQXUnknown* in, void* ignored) = 0;    // 22
    virtual QXCOMErr Reserved23(void* argument) = 0;                                 // 23
    virtual bool Reserved24(void* a) = 0;                                            // 24
    virtual int32_t Reserved25(void* a) = 0;                                         // 25
    virtual int32_t Reserved26() = 0;                                                // 26
    virtual int32_t Reserved27(void* a) = 0;                                         // 27
    virtual QXCOMErr Reserved28(void* a, void* b) = 0;                               // 28
    virtual void Reserved29(void* a, void* b) = 0;                                   // 29
    virtual void Reserved30(void* a, void* b, void* c) = 0;                          // 30
    virtual void Reserved31(void* a, void* b, void* c) = 0;                          // 31
    virtual void Reserved32(void* a, void* b, void* c, void* d) = 0;                 // 32
    virtual void Reserved33(void* a, void* b, void* c, void* d) = 0;                 // 33
    virtual void Reserved34(void* a, void* b, void* c, void* d) = 0;                 // 34
    virtual void Reserved35(void* a, void* b, void* c, void* d) = 0;                 // 35
    virtual bool Reserved36(void* a) = 0;                                            // 36
    // The first argument has to stay although it is ignored: dropping it would move channel to
    // another argument position than the one the host fills.
    virtual bool HasShadingChannel(void* ignored, int32_t& channel) = 0;             // 37
    virtual QXCOMErr Reserved38(void* a, void* b, void* c) = 0;                      // 38
    virtual bool Reserved39(void* a, void* b, void* c) = 0;                          // 39
    virtual void Reserved40(void* a, void* b, IQXUnknown** out) = 0;                 // 40
    virtual QXCOMErr Reserved41(void* a) = 0;                                        // 41
    virtual void Reserved42(TVector3& out) = 0;                                      // 42
    virtual float Reserved43() = 0;                                                  // 43
    virtual QXCOMErr Reserved44(void* a) = 0;                                        // 44
};

// inline constexpr gives the program one copy of each id however many files include the header.
// The ids must match the host's in every byte, since an interface is asked for by its id and not
// by its C++ type.
inline constexpr QXGUID IID_IExDataExchanger = {
    0xB295B680, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
// Differs from IID_IExDataExchanger only in the first 32-bit field, so a comparison has to include
// that field; the last eight bytes are also the same as in IID_I3DExShader.
inline constexpr QXGUID IID_I3DExGeometricPrimitive = {
    0xAB40E1C0, 0x3A02, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
inline constexpr QXGUID IID_I3DExDataComponent = {
    0x817684A9, 0x8B35, 0x11D0, {0xA5, 0x4A, 0x00, 0xAA, 0x00, 0xA3, 0x63, 0x75}};
inline constexpr QXGUID IID_IVolumePrimitive = {
    0x5BB73F36, 0xDC05, 0x4387, {0xB9, 0xDF, 0x77, 0x43, 0x21, 0x60, 0x73, 0x3B}};
inline constexpr QXGUID IID_I3DExNewVolumePrimitive = {
    0xB7B7FA55, 0x111D, 0x4237, {0x93, 0xC1, 0x15, 0xB6, 0xAE, 0x9A, 0x30, 0x0E}};
inline constexpr QXGUID IID_I3DExShader = {
    0x06DD2161, 0x2ED7, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
