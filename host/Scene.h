// The host's scene: holder, document, tree elements, instances, cameras and lights.
#pragma once

#include <cstdint>

#include "frame/QXColor.h"
#include "frame/QXGeometry.h"
#include "host/IQXUnknown.h"
#include "host/Rendering.h"

class TQXString;
struct I3DShScene;
struct I3DShLight;
struct I3DShCamera;
struct I3DShTreeElement;
struct I3DShMasterShader;
struct I3DShDocument;
struct I3DShObject;

struct I3DShSceneHolder : IQXUnknown {
    virtual QXCOMErr GetHolderScene(I3DShScene** scene) = 0;
};

struct I3DShScene : IQXUnknown {
    // Scene units per modelling unit; primitives size themselves by it.
    virtual float GetUnitScale() = 0;
    virtual int32_t GetLightCount() = 0;
    virtual QXCOMErr GetLight(I3DShLight** light, int32_t index) = 0;
    // The master shader of that name, or null.
    virtual QXCOMErr GetMasterShaderByName(I3DShMasterShader** master, const TQXString& name) = 0;
    // The tree element (object) of that name, or null.
    virtual QXCOMErr GetTreeElementByName(I3DShTreeElement** element, const TQXString& name) = 0;
    virtual QXCOMErr GetCurrentCamera(I3DShCamera** camera) = 0;
    virtual int32_t GetMasterShadersCount() = 0;
    virtual QXCOMErr GetMasterShaderByIndex(I3DShMasterShader** master, int32_t index) = 0;
    // The scene's objects, in scene order.
    virtual int32_t GetTreeElementCount() = 0;
    // The element at that index with one reference for the caller, or null.
    virtual I3DShTreeElement* GetTreeElementByIndex(int32_t index) = 0;
};

struct I3DShDocument : IQXUnknown {
    virtual QXCOMErr GetDocumentScene(I3DShScene** scene) = 0;
};

// A node of the scene's object tree.
struct I3DShTreeElement : IQXUnknown {
    // Local-to-world transform of the element.
    virtual QXCOMErr GetGlobalTransform3D(TTransform3D& transform) = 0;
    virtual QXCOMErr GetName(TQXString& name) = 0;
};

// The geometric object behind an instance.
struct I3DShObject : IQXUnknown {};

// An object instance (the tree element of a primitive or a mesh answers it).
// Mesh space is the frame of the instance's own geometry (a mesh's file
// coordinates): the bounding box and the ray queries answer in it.
struct I3DShInstance : IQXUnknown {
    // Host kind code of the instance; 1 for meshes the facet generator can read.
    virtual int32_t GetInstanceKind() = 0;
    virtual QXCOMErr GetSceneDocument(I3DShDocument** document) = 0;
    // Bounding box in mesh space; the two codes select the host's box kind and are
    // passed through as the caller gives them.
    virtual QXCOMErr GetInstanceBoundingBox(TBBox3D& box, int32_t kind, int32_t flags) = 0;
    // Nearest crossing of query.fRay (mesh space) with the surface whose distance
    // lies in [fTMin, fTMax], written into *query.fHit; false when there is none.
    // Safe to call from several threads at once.
    virtual bool IntersectRay(RayHitQuery& query) = 0;
    // The instance's facet mesh (owned by the instance), or null when it has none.
    virtual const FacetMesh* GetRenderingFacetMesh() = 0;
    // The geometric object with one reference for the caller, or null.
    virtual I3DShObject* Get3DObject() = 0;
};

struct I3DShCamera : IQXUnknown {
    virtual QXCOMErr GetTreeElement(I3DShTreeElement** element) = 0;
};

// The host's light description; the first field is the light's kind code.
struct LightDescription {
    int32_t fKind = 0;
    int32_t fFlags = 0;
};

struct I3DShLight : IQXUnknown {
    virtual QXCOMErr GetDescription(LightDescription& description) = 0;
    // Unit direction from the point towards the light, and the distance to it.
    virtual QXCOMErr GetDirectionAt(const TVector3& point, TVector3& direction,
                                    float& distance) = 0;
    // The light's colour arriving at the point (and an attenuation factor).
    virtual QXCOMErr GetColorAt(const TVector3& point, const TVector3& direction,
                                TQXColorRGBA& color, float& factor, float distance) = 0;
};

inline constexpr QXGUID IID_I3DShSceneHolder = {
    0xB184F48C, 0x7C3A, 0x4B54, {0xBC, 0x60, 0xB9, 0x07, 0xF4, 0xF4, 0x37, 0x7A}};
inline constexpr QXGUID IID_I3DShScene = {
    0x1273C8FB, 0x6258, 0x45FE, {0x99, 0x3E, 0x97, 0x1D, 0xAF, 0x1A, 0x1D, 0x74}};
inline constexpr QXGUID IID_I3DShDocument = {
    0xEE39D8FC, 0x8F37, 0x4EA5, {0x90, 0x7E, 0x16, 0x87, 0x85, 0x94, 0xFC, 0x14}};
inline constexpr QXGUID IID_I3DShTreeElement = {
    0x988EB5C4, 0x3D1F, 0x4A22, {0x8E, 0xCF, 0x83, 0x58, 0x1A, 0xA4, 0x06, 0x9A}};
inline constexpr QXGUID IID_I3DShInstance = {
    0x7514C6C2, 0x2529, 0x442B, {0x9C, 0x20, 0x90, 0x17, 0xDD, 0x7D, 0x86, 0xA2}};
inline constexpr QXGUID IID_I3DShObject = {
    0x5D0C3E71, 0x9B2A, 0x4C6E, {0x8F, 0x13, 0x62, 0xA4, 0x0E, 0x7B, 0x91, 0xD5}};
inline constexpr QXGUID IID_I3DShCamera = {
    0xAA9C0522, 0x4480, 0x41FB, {0x84, 0x74, 0xF8, 0x5D, 0x48, 0x84, 0x0D, 0x5F}};
inline constexpr QXGUID IID_I3DShLight = {
    0x2A78E643, 0x4A6C, 0x4060, {0xA8, 0x4A, 0xEB, 0xE9, 0xFA, 0x30, 0xBB, 0x0F}};
