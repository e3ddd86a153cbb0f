// The reference host's scene: one object that is the scene, its document and the
// holder the 3D utilities hand out; tree elements with global transforms;
// instances of primitives; cameras; lights.
//
// A scene is built on one thread before rendering starts; while modules render
// (from any number of threads) it is only read. The tests' setters (a light's
// colour, direction, kind) are meant for the pauses between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/QXColor.h"
#include "frame/QXCountedPtr.h"
#include "frame/QXGeometry.h"
#include "host/ExtensionInterfaces.h"
#include "host/Rendering.h"
#include "host/Scene.h"
#include "host/Shading.h"
#include "refhost/memory/RefUnknown.h"
#include "refhost/mesh/RefMesh.h"
#include "refhost/scene/RefPlacement.h"

class RefScene;

// Instance kind codes the host reports: 1 is a facet mesh a module can read; the
// gas primitives of this host are volumes.
inline constexpr int32_t kRefInstanceKindMesh = 1;
inline constexpr int32_t kRefInstanceKindVolume = 2;

// The distance a distant light reports from any point.
inline constexpr float kRefDistantLightDistance = 1.0e30f;

// Local-to-world transform from a position, rotations in degrees applied about x,
// then y, then z, and a uniform scale. Entries are computed in double precision.
TTransform3D RefMakeTransform(const TVector3& position, const TVector3& rotationDegrees,
                              float scale);
// The same with a scale per axis, applied before the rotations.
TTransform3D RefMakeTransform(const TVector3& position, const TVector3& rotationDegrees,
                              const TVector3& scale);
// The same from a placement.
TTransform3D RefMakeTransform(const RefPlacement& placement);
// The rotation of RefMakeTransform (about x, then y, then z), in double precision:
// r[i][j] is row i, column j.
void RefRotationMatrix(const TVector3& rotationDegrees, double r[3][3]);

// A named node of the scene tree with a local-to-world transform.
class RefTreeElement : public TRefUnknown<I3DShTreeElement> {
public:
    RefTreeElement(const std::string& name, const TTransform3D& transform)
        : fName(name), fTransform(transform) {}

    QXCOMErr GetGlobalTransform3D(TTransform3D& transform) override;
    QXCOMErr GetName(TQXString& name) override;

    const std::string& GetNameText() const { return fName; }
    const TTransform3D& GetTransform() const { return fTransform; }
    void SetTransform(const TTransform3D& transform) { fTransform = transform; }

protected:
    void* FindInterface(const QXGUID& iid) override;

private:
    std::string fName;
    TTransform3D fTransform;
};

// An object of the scene: a tree element that is also an instance of a primitive
// (the instance holds one reference to the primitive's component).
class RefInstance final : public TRefUnknown<I3DShTreeElement, I3DShInstance> {
public:
    RefInstance(RefScene* scene, const std::string& name, IQXUnknown* primitive,
                const TTransform3D& transform, int32_t kind);

    // I3DShTreeElement
    QXCOMErr GetGlobalTransform3D(TTransform3D& transform) override;
    QXCOMErr GetName(TQXString& name) override;
    // I3DShInstance
    int32_t GetInstanceKind() override { return fKind; }
    // The scene's document; null (QX_E_UNEXPECTED) once the scene is gone.
    QXCOMErr GetSceneDocument(I3DShDocument** document) override;
    // The primitive's box in its own (local) space, from I3DExGeometricPrimitive.
    QXCOMErr GetInstanceBoundingBox(TBBox3D& box, int32_t kind, int32_t flags) override;
    // Volume instances have no surface: no crossings, no facet mesh, no object.
    bool IntersectRay(RayHitQuery&) override { return false; }
    const FacetMesh* GetRenderingFacetMesh() override { return nullptr; }
    I3DShObject* Get3DObject() override { return nullptr; }

    // Host side.
    const std::string& GetNameText() const { return fName; }
    const TTransform3D& GetTransform() const { return fTransform; }
    const TTransform3D& GetInverseTransform() const { return fInverse; }
    void SetTransform(const TTransform3D& transform);
    IQXUnknown* GetPrimitive() const { return fPrimitive.Get(); }
    void DetachScene() { fScene = nullptr; }

private:
    void* FindInterface(const QXGUID& iid) override;

    RefScene* fScene; // not referenced: the scene owns its instances
    std::string fName;
    TQXCountedPtr<IQXUnknown> fPrimitive;
    TTransform3D fTransform;
    TTransform3D fInverse;
    int32_t fKind;
};

// A camera: perspective (vertical field of view) or orthographic (height of the
// view in scene units). Its tree element's transform maps the camera frame (x
// right, y forward, z up) to the world; its translation is the camera position.
class RefCamera final : public TRefUnknown<I3DShCamera> {
public:
    enum class Projection { kPerspective, kOrthographic };

    RefCamera();

    // False (and nothing changed) when position equals target or up is parallel to
    // the view direction.
    bool SetView(const TVector3& position, const TVector3& target, const TVector3& up);
    void SetPerspective(float fovDegrees) {
        fProjection = Projection::kPerspective;
        fFov = fovDegrees;
        fTanHalfFov = TanHalfFov(fovDegrees);
    }
    void SetOrthographic(float height) {
        fProjection = Projection::kOrthographic;
        fHeight = height;
    }

    QXCOMErr GetTreeElement(I3DShTreeElement** element) override;

    // The world-space ray through image position (x, y) of a width × height image,
    // in pixels from the top-left corner (pixel centres at +0.5). The direction is
    // unit length.
    Ray3D GetRay(double x, double y, int32_t width, int32_t height) const;
    const TVector3& GetPosition() const { return fPosition; }
    // The point looked at and the up direction as the view was set (up not yet
    // made square to the view): what an animated view starts from.
    const TVector3& GetTarget() const { return fTarget; }
    const TVector3& GetUpHint() const { return fUpHint; }
    Projection GetProjection() const { return fProjection; }
    // The frame GetRay builds its rays from (unit vectors in world space) and the
    // size of the view: tan of half the field of view (perspective), the view's
    // height in scene units (orthographic).
    const TVector3& GetRight() const { return fRight; }
    const TVector3& GetForward() const { return fForward; }
    const TVector3& GetUp() const { return fUp; }
    double GetTanHalfFov() const { return fTanHalfFov; }
    float GetViewHeight() const { return fHeight; }
    // The vertical field of view in degrees, as set (perspective).
    float GetFov() const { return fFov; }

private:
    void* FindInterface(const QXGUID& iid) override;
    void UpdateElement();
    static double TanHalfFov(float fovDegrees);

    Projection fProjection = Projection::kPerspective;
    float fFov = 35.0f;
    double fTanHalfFov = TanHalfFov(35.0f); // of fFov: taken once, not per ray
    float fHeight = 10.0f;
    TVector3 fPosition{0.0f, -30.0f, 0.0f};
    TVector3 fRight{1.0f, 0.0f, 0.0f};
    TVector3 fForward{0.0f, 1.0f, 0.0f};
    TVector3 fUp{0.0f, 0.0f, 1.0f};
    TVector3 fTarget{0.0f, 0.0f, 0.0f};
    TVector3 fUpHint{0.0f, 0.0f, 1.0f};
    TQXCountedPtr<RefTreeElement> fElement;
};

// A light whose colour is the same at every point (no fall-off).
// The frame in which the scene's lights answer on this thread. While the host calls
// into a gas object (a ray, a shadow ray, the light-grid build inside them) it
// holds one of these for the object's instance: the object asks its lights at
// points of its own local space, so the query point is local, and directions,
// distances and positions come back in the object's axes and units. Outside any
// call the lights answer in world space. Nested scopes restore the outer frame.
class RefObjectFrame {
public:
    explicit RefObjectFrame(const RefInstance* instance);
    ~RefObjectFrame();
    RefObjectFrame(const RefObjectFrame&) = delete;
    RefObjectFrame& operator=(const RefObjectFrame&) = delete;

    // The instance whose frame is current on this thread, or null (world space).
    static const RefInstance* Current();

private:
    const RefInstance* fPrevious;
};

class RefLight final : public TRefUnknown<I3DShLight> {
public:
    enum class Type { kDistant, kPoint };

    RefLight(const std::string& name, Type type, const TVector3& vector, const TQXColorRGBA& color,
             int32_t kind = 1);

    // Kind code first; no flags.
    QXCOMErr GetDescription(LightDescription& description) override;
    // Unit vector from the point towards the light and the distance to it; for a
    // distant light minus its normalised direction and kRefDistantLightDistance.
    // In the current object frame (RefObjectFrame) when there is one.
    QXCOMErr GetDirectionAt(const TVector3& point, TVector3& direction, float& distance) override;
    // The light's colour (alpha 1) and a factor of 1, wherever the point.
    QXCOMErr GetColorAt(const TVector3& point, const TVector3& direction, TQXColorRGBA& color,
                        float& factor, float distance) override;

    // Host side and tests' setters.
    const std::string& GetNameText() const { return fName; }
    Type GetType() const { return fType; }
    void SetColor(const TQXColorRGBA& color) { fColor = color; }
    // The direction of travel (distant) or the position (point).
    void SetVector(const TVector3& vector) { fVector = vector; }
    void SetKind(int32_t kind) { fKind = kind; }
    const TQXColorRGBA& GetColor() const { return fColor; }
    const TVector3& GetVector() const { return fVector; }
    int32_t GetKind() const { return fKind; }

private:
    void* FindInterface(const QXGUID& iid) override;

    std::string fName;
    Type fType;
    TVector3 fVector;
    TQXColorRGBA fColor;
    int32_t fKind;
};

// A named shader of the scene.
class RefMasterShader final : public TRefUnknown<I3DShMasterShader> {
public:
    RefMasterShader(const std::string& name, I3DShShader* shader);

    QXCOMErr GetShader(I3DShShader** shader) override;
    QXCOMErr GetName(TQXString& name) override;

    const std::string& GetNameText() const { return fName; }
    I3DShShader* GetShaderNoRef() const { return fShader.Get(); }

private:
    void* FindInterface(const QXGUID& iid) override;

    std::string fName;
    TQXCountedPtr<I3DShShader> fShader;
};

// The scene. It is also its own document and the holder of itself.
class RefScene final : public TRefUnknown<I3DShScene, I3DShSceneHolder, I3DShDocument> {
public:
    RefScene() = default;

    // I3DShScene
    float GetUnitScale() override { return fUnitScale; }
    int32_t GetLightCount() override { return static_cast<int32_t>(fLights.size()); }
    QXCOMErr GetLight(I3DShLight** light, int32_t index) override;
    QXCOMErr GetMasterShaderByName(I3DShMasterShader** master, const TQXString& name) override;
    QXCOMErr GetTreeElementByName(I3DShTreeElement** element, const TQXString& name) override;
    QXCOMErr GetCurrentCamera(I3DShCamera** camera) override;
    int32_t GetMasterShadersCount() override { return static_cast<int32_t>(fShaders.size()); }
    QXCOMErr GetMasterShaderByIndex(I3DShMasterShader** master, int32_t index) override;
    // The gas objects in scene order, then the meshes in scene order.
    int32_t GetTreeElementCount() override {
        return static_cast<int32_t>(fInstances.size() + fMeshes.size());
    }
    I3DShTreeElement* GetTreeElementByIndex(int32_t index) override;
    // I3DShSceneHolder
    QXCOMErr GetHolderScene(I3DShScene** scene) override;
    // I3DShDocument
    QXCOMErr GetDocumentScene(I3DShScene** scene) override;

    // Host side. Objects added are owned by the scene (one reference each); the
    // returned pointers stay valid while the scene lives.
    I3DShSceneHolder* GetHolder() { return this; }
    void SetUnitScale(float scale) { fUnitScale = scale; }
    RefLight* AddLight(RefLight* light);
    RefLight* AddDistantLight(const std::string& name, const TVector3& direction,
                              const TQXColorRGBA& color, int32_t kind = 1);
    RefLight* AddPointLight(const std::string& name, const TVector3& position,
                            const TQXColorRGBA& color, int32_t kind = 1);
    void RemoveLight(int32_t index);
    RefLight* GetLightNoRef(int32_t index) const { return fLights[index].Get(); }
    // What a render thread asks for on every ray, for its reference bank: the scene
    // (also by its holder's pointer), its lights and its master shaders.
    std::vector<RefBankEntry> GetRenderBankObjects();
    // A master shader around any shader of the host (a reference is taken).
    RefMasterShader* AddMasterShader(const std::string& name, I3DShShader* shader);
    RefMasterShader* FindMasterShader(const std::string& name) const;
    // The instance takes one reference to the primitive.
    RefInstance* AddInstance(const std::string& name, IQXUnknown* primitive,
                             const TTransform3D& transform, int32_t kind = kRefInstanceKindVolume);
    RefInstance* FindInstance(const std::string& name) const;
    const std::vector<TQXCountedPtr<RefInstance>>& GetInstances() const { return fInstances; }
    // The scene takes one reference to the mesh.
    RefMeshInstance* AddMesh(RefMeshInstance* mesh);
    RefMeshInstance* FindMesh(const std::string& name) const;
    const std::vector<TQXCountedPtr<RefMeshInstance>>& GetMeshes() const { return fMeshes; }
    // The camera (created on first use).
    RefCamera* GetCamera();
    // Leaves the scene without a camera (GetCurrentCamera then answers null).
    void RemoveCamera() { fCamera.Clear(); }
    // Drops every instance (and so the references to their primitives) and every mesh.
    void ClearInstances();

private:
    ~RefScene() override;
    void* FindInterface(const QXGUID& iid) override;

    float fUnitScale = 1.0f;
    std::vector<TQXCountedPtr<RefLight>> fLights;
    std::vector<TQXCountedPtr<RefMasterShader>> fShaders;
    std::vector<TQXCountedPtr<RefInstance>> fInstances;
    std::vector<TQXCountedPtr<RefMeshInstance>> fMeshes;
    TQXCountedPtr<RefCamera> fCamera;
};
