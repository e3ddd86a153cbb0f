/*
 * Holds the host's side of the scene that modules query while rendering: lights, shaders,
 * instances, meshes and a camera, reached by index or by name. Names, positions and scales go in
 * through the Add methods and the setters; answers come back through the interface methods as
 * status codes with an out pointer. Instances point back to the scene without a reference, so
 * ClearInstances cuts those links before the scene goes. Light answers depend on a per-thread
 * frame set by RefObjectFrame, which moves the light into the asking object's local space. Nothing
 * here locks, so changes to the scene must be finished before render threads read it.
 */
#include "refhost/scene/RefScene.h"

#include <cmath>
#include <cstring>

#include "frame/QXString.h"

namespace {

// Unit vector of v in double precision, stored as float; the zero vector stays zero.
TVector3 Normalised(const TVector3& v) {
    // Squaring in double keeps large or tiny float components from overflowing or vanishing: 1e30
    // squared is 1e60, beyond a float but well within a double.
    const double x = v.x, y = v.y, z = v.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written as a negated comparison so that a NaN length also gives the zero vector, which
    // SetView treats as a failed direction.
    if (!(length > 0.0)) return TVector3(0.0f, 0.0f, 0.0f);
    return TVector3(static_cast<float>(x / length), static_cast<float>(y / length),
                    static_cast<float>(z / length));
}

// The order of the arguments fixes the handedness: forward (0,1,0) with up (0,0,1) gives right
// (1,0,0), and right with forward gives up (0,0,1) again. Swapping them would mirror the camera.
TVector3 Cross(const TVector3& a, const TVector3& b) {
    const double x = double(a.y) * b.z - double(a.z) * b.y;
    const double y = double(a.z) * b.x - double(a.x) * b.z;
    const double z = double(a.x) * b.y - double(a.y) * b.x;
    return TVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// An exact, case-sensitive match of bytes. The lengths are compared first, so memcmp never reads
// past the end of the shorter text.
bool SameText(const std::string& text, const TQXString& name) {
    return text.size() == name.GetByteLength() &&
           std::memcmp(text.data(), name.StrGet(), text.size()) == 0;
}

} // namespace

TTransform3D RefMakeTransform(const TVector3& position, const TVector3& rotationDegrees,
                              float scale) {
    return RefMakeTransform(position, rotationDegrees, TVector3(scale, scale, scale));
}

// Turning by (0, 0, 90) gives rows close to (0,-1,0), (1,0,0), (0,0,1): local x ends up along
// world y. RefFitToMesh uses the same matrix, so a fitted cube and its mesh turn alike.
void RefRotationMatrix(const TVector3& rotationDegrees, double r[3][3]) {
    const double kDegrees = 3.14159265358979323846 / 180.0;
    const double ax = rotationDegrees.x * kDegrees, ay = rotationDegrees.y * kDegrees,
                 az = rotationDegrees.z * kDegrees;
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    // R = Rz · Ry · Rx: a point turns about x first, then y, then z.
    const double rows[3][3] = {
        {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
        {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
        {-sy, cy * sx, cy * cx},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = rows[i][j];
}

TTransform3D RefMakeTransform(const RefPlacement& placement) {
    return RefMakeTransform(placement.fPosition, placement.fRotation, placement.fScale);
}

TTransform3D RefMakeTransform(const TVector3& position, const TVector3& rotationDegrees,
                              const TVector3& scale) {
    double r[3][3];
    RefRotationMatrix(rotationDegrees, r);
    TTransform3D transform;
    // Scaling column j by scale[j] applies the scale along the local axes, before the turn. With
    // scale (2,1,1) and 90 degrees about z, local (1,0,0) lands near (0,2,0); scaling rows instead
    // would stretch the world axes. The product is rounded to float once, at the end.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            transform.fRotationAndScale.m[i][j] = static_cast<float>(r[i][j] * scale[j]);
    transform.fTranslation = position;
    return transform;
}

// ---------------------------------------------------------------------------

QXCOMErr RefTreeElement::GetGlobalTransform3D(TTransform3D& transform) {
    transform = fTransform;
    return QX_S_OK;
}

QXCOMErr RefTreeElement::GetName(TQXString& name) {
    name.FromText(fName.data(), static_cast<uint32_t>(fName.size()));
    return QX_S_OK;
}

// The cast to the interface type matters: the caller will use the returned void pointer as that
// interface, so it must be the address of that base.
void* RefTreeElement::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShTreeElement, static_cast<I3DShTreeElement*>(this)}});
}

// ---------------------------------------------------------------------------

RefInstance::RefInstance(RefScene* scene, const std::string& name, IQXUnknown* primitive,
                         const TTransform3D& transform, int32_t kind)
    : fScene(scene), fName(name), fPrimitive(primitive), fKind(kind) {
    // Goes through SetTransform so that the inverse is filled in from the start; lights read it as
    // soon as a frame is set for this instance.
    SetTransform(transform);
}

// The only place that writes the two matrices, which keeps them a matching pair. The inverse is
// stored because lights need it on every query made inside an object frame.
void RefInstance::SetTransform(const TTransform3D& transform) {
    fTransform = transform;
    fTransform.GetInverse(fInverse);
}

QXCOMErr RefInstance::GetGlobalTransform3D(TTransform3D& transform) {
    transform = fTransform;
    return QX_S_OK;
}

QXCOMErr RefInstance::GetName(TQXString& name) {
    name.FromText(fName.data(), static_cast<uint32_t>(fName.size()));
    return QX_S_OK;
}

QXCOMErr RefInstance::GetSceneDocument(I3DShDocument** document) {
    if (!document) return QX_E_UNEXPECTED;
    // After DetachScene fScene is null, so a caller that kept the instance beyond the scene
    // receives null and an error code, not a pointer to a destroyed scene.
    RefStoreOut<I3DShDocument>(document, fScene);
    return fScene ? QX_S_OK : QX_E_UNEXPECTED;
}

// The kind and flags arguments are ignored. The box comes from the primitive on each call, so it
// follows changes in the primitive and is not moved by this instance's transform.
QXCOMErr RefInstance::GetInstanceBoundingBox(TBBox3D& box, int32_t, int32_t) {
    if (!fPrimitive) return QX_E_UNEXPECTED;
    TQXCountedPtr<I3DExGeometricPrimitive> geometry;
    if (fPrimitive->QueryInterface(IID_I3DExGeometricPrimitive, geometry.GetOutVoid()) != QX_S_OK ||
        !geometry)
        return QX_E_UNEXPECTED;
    return geometry->GetBoundingBox(box);
}

void* RefInstance::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShTreeElement, static_cast<I3DShTreeElement*>(this)},
                             {IID_I3DShInstance, static_cast<I3DShInstance*>(this)}});
}

// ---------------------------------------------------------------------------

bool RefCamera::SetView(const TVector3& position, const TVector3& target, const TVector3& up) {
    // Both directions are computed and checked before a member is written; that is what leaves the
    // old view whole on failure. Position (0,-30,0), target (0,0,0) and up (0,0,1) reproduce the
    // default frame of the members.
    const TVector3 forward = Normalised(target - position);
    if (forward == TVector3(0.0f, 0.0f, 0.0f)) return false;
    const TVector3 right = Normalised(Cross(forward, up));
    if (right == TVector3(0.0f, 0.0f, 0.0f)) return false;
    fPosition = position;
    fTarget = target;
    fUpHint = up;
    fForward = forward;
    fRight = right;
    // Needs no normalising: right and forward are already unit length and at right angles. This
    // replaces the caller's up, which may lean towards the view direction and is kept apart in
    // fUpHint.
    fUp = Cross(right, forward);
    UpdateElement();
    return true;
}

RefCamera::RefCamera() {
    // Publishes the default view, so GetTreeElement has an element to give even if SetView is
    // never called.
    UpdateElement();
}

void RefCamera::UpdateElement() {
    // Built with the view, not on first use: render threads shading surfaces ask for
    // the camera's element at the same time and must only read it.
    TTransform3D transform;
    transform.fRotationAndScale.SetColumn(0, fRight);
    transform.fRotationAndScale.SetColumn(1, fForward);
    transform.fRotationAndScale.SetColumn(2, fUp);
    transform.fTranslation = fPosition;
    // A new element takes the place of the former one instead of being changed in place, so
    // whoever still holds the former element keeps seeing the view it was made for.
    fElement.Adopt(new RefTreeElement("Camera", transform));
}

QXCOMErr RefCamera::GetTreeElement(I3DShTreeElement** element) {
    if (!element) return QX_E_UNEXPECTED;
    RefStoreOut<I3DShTreeElement>(element, fElement.Get());
    return QX_S_OK;
}

// Takes the full angle in degrees and halves it: 90 gives tan 45° = 1, and the default 35 gives
// about 0.315.
double RefCamera::TanHalfFov(float fovDegrees) {
    return std::tan(0.5 * double(fovDegrees) * 3.14159265358979323846 / 180.0);
}

Ray3D RefCamera::GetRay(double x, double y, int32_t width, int32_t height) const {
    const double aspect = height > 0 ? double(width) / double(height) : 1.0;
    // Image-plane coordinates: -1 … 1 vertically, -aspect … aspect horizontally.
    const double u = (2.0 * x / double(width) - 1.0) * aspect;
    // The sign is flipped against u because image y grows downwards. In a 640 × 360 image the
    // centre (320, 180) gives u = v = 0, and the corner (0, 0) gives u = -1.78, v = 1.
    const double v = 1.0 - 2.0 * y / double(height);
    Ray3D ray;
    if (fProjection == Projection::kPerspective) {
        const double t = fTanHalfFov;
        double d[3];
        // A point on the plane one unit ahead of the camera. With a field of view of 90 degrees, t
        // is 1, so the middle of the top edge gives forward + up, a ray 45 degrees above the axis.
        for (int i = 0; i < 3; ++i)
            d[i] = fForward[i] + u * t * fRight[i] + v * t * fUp[i];
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ray.fOrigin = fPosition;
        ray.fDirection =
            TVector3(static_cast<float>(d[0] / length), static_cast<float>(d[1] / length),
                     static_cast<float>(d[2] / length));
    } else {
        // Orthographic rays share one direction and differ in origin. At height 10, half is 5, so
        // the top edge starts 5 units above the camera position; u already holds the aspect, so
        // the same half serves both axes.
        const double half = 0.5 * double(fHeight);
        for (int i = 0; i < 3; ++i)
            ray.fOrigin[i] =
                static_cast<float>(fPosition[i] + u * half * fRight[i] + v * half * fUp[i]);
        ray.fDirection = fForward;
    }
    return ray;
}

void* RefCamera::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShCamera, static_cast<I3DShCamera*>(this)}});
}

// ---------------------------------------------------------------------------

RefLight::RefLight(const std::string& name, Type type, const TVector3& vector,
                   const TQXColorRGBA& color, int32_t kind)
    : fName(name), fType(type), fVector(vector), fColor(color), fKind(kind) {}

QXCOMErr RefLight::GetDescription(LightDescription& description) {
    description.fKind = fKind;
    description.fFlags = 0;
    return QX_S_OK;
}

namespace {
// One pointer per thread, so render threads working on different objects don't disturb each
// other's frame. It holds no reference: the instance must outlive the RefObjectFrame that names
// it.
thread_local const RefInstance* tObjectFrame = nullptr;
} // namespace

// The outer frame is saved in the initialiser, before the body overwrites it. Scopes must end in
// reverse order on the thread that began them, or the wrong frame is restored. A null instance
// switches to world space for the scope.
RefObjectFrame::RefObjectFrame(const RefInstance* instance) : fPrevious(tObjectFrame) {
    tObjectFrame = instance;
}

RefObjectFrame::~RefObjectFrame() {
    tObjectFrame = fPrevious;
}

const RefInstance* RefObjectFrame::Current() {
    return tObjectFrame;
}

QXCOMErr RefLight::GetDirectionAt(const TVector3& point, TVector3& direction, float& distance) {
    // The light is carried into the asking object's frame first, so that the same
    // arithmetic serves both frames (and an object at the origin, unturned and
    // unscaled, gets exactly the world-space answer).
    const RefInstance* frame = RefObjectFrame::Current();
    if (fType == Type::kDistant) {
        // Normalising comes after the change of frame because an object's scale alters length and
        // angle. For an unturned object at the origin with scale (2,1,1), travel (1,0,-1) becomes
        // (0.5,0,-1), and the reported direction is about (-0.447, 0, 0.894).
        const TVector3 travel =
            frame ? frame->GetInverseTransform().TransformVector(fVector) : fVector;
        direction = -Normalised(travel);
        distance = kRefDistantLightDistance;
        return QX_S_OK;
    }
    // Distance is therefore in the object's units: for an object at the origin scaled by 2, a
    // light at (0,0,10) lies at local (0,0,5), and the local origin gets distance 5.
    const TVector3 position =
        frame ? frame->GetInverseTransform().TransformPoint(fVector) : fVector;
    const double dx = double(position.x) - point.x, dy = double(position.y) - point.y,
                 dz = double(position.z) - point.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    distance = static_cast<float>(length);
    // A point exactly at the light has no direction; it gets the zero vector and distance 0
    // instead of a division by zero.
    direction = length > 0.0
                    ? TVector3(static_cast<float>(dx / length), static_cast<float>(dy / length),
                               static_cast<float>(dz / length))
                    : TVector3(0.0f, 0.0f, 0.0f);
    return QX_S_OK;
}

QXCOMErr RefLight::GetColorAt(const TVector3&, const TVector3&, TQXColorRGBA& color, float& factor,
                              float) {
    // The stored alpha is dropped, so an alpha given to SetColor or the constructor doesn't reach
    // the modules.
    color = TQXColorRGBA(fColor.R, fColor.G, fColor.B, 1.0f);
    factor = 1.0f;
    return QX_S_OK;
}

void* RefLight::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShLight, static_cast<I3DShLight*>(this)}});
}

// ---------------------------------------------------------------------------

RefMasterShader::RefMasterShader(const std::string& name, I3DShShader* shader)
    : fName(name), fShader(shader) {}

QXCOMErr RefMasterShader::GetShader(I3DShShader** shader) {
    if (!shader) return QX_E_UNEXPECTED;
    RefStoreOut(shader, fShader.Get());
    // A master without a shader is not an error: the caller gets QX_S_FALSE and null, so the
    // pointer must be checked as well as the code.
    return fShader ? QX_S_OK : QX_S_FALSE;
}

QXCOMErr RefMasterShader::GetName(TQXString& name) {
    name.FromText(fName.data(), static_cast<uint32_t>(fName.size()));
    return QX_S_OK;
}

void* RefMasterShader::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShMasterShader, static_cast<I3DShMasterShader*>(this)}});
}

// ---------------------------------------------------------------------------

RefScene::~RefScene() {
    // Modules may still hold references to instances or meshes, which then outlive the scene;
    // detaching them here stops them from using a dead back pointer.
    ClearInstances();
}

void* RefScene::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShScene, static_cast<I3DShScene*>(this)},
                             {IID_I3DShSceneHolder, static_cast<I3DShSceneHolder*>(this)},
                             {IID_I3DShDocument, static_cast<I3DShDocument*>(this)}});
}

QXCOMErr RefScene::GetLight(I3DShLight** light, int32_t index) {
    if (!light) return QX_E_UNEXPECTED;
    const bool valid = index >= 0 && index < GetLightCount();
    // A bad index still writes null to the out pointer, so the caller is not left with a stale
    // value.
    RefStoreOut<I3DShLight>(light, valid ? fLights[index].Get() : nullptr);
    return valid ? QX_S_OK : QX_E_UNEXPECTED;
}

QXCOMErr RefScene::GetMasterShaderByName(I3DShMasterShader** master, const TQXString& name) {
    if (!master) return QX_E_UNEXPECTED;
    RefMasterShader* found = nullptr;
    // With duplicate names the first one added wins. An unknown name answers QX_S_FALSE, whereas a
    // bad index in GetMasterShaderByIndex answers QX_E_UNEXPECTED.
    for (const auto& shader : fShaders)
        if (SameText(shader->GetNameText(), name)) {
            found = shader.Get();
            break;
        }
    RefStoreOut<I3DShMasterShader>(master, found);
    return found ? QX_S_OK : QX_S_FALSE;
}

QXCOMErr RefScene::GetTreeElementByName(I3DShTreeElement** element, const TQXString& name) {
    if (!element) return QX_E_UNEXPECTED;
    I3DShTreeElement* found = nullptr;
    for (const auto& instance : fInstances)
        if (SameText(instance->GetNameText(), name)) {
            found = instance.Get();
            break;
        }
    // Meshes count only when no instance matched, so a gas object hides a mesh of the same name;
    // the test of found also keeps the first of several equal meshes.
    for (const auto& mesh : fMeshes)
        if (!found && SameText(mesh->GetNameText(), name)) found = mesh.Get();
    RefStoreOut<I3DShTreeElement>(element, found);
    return found ? QX_S_OK : QX_S_FALSE;
}

QXCOMErr RefScene::GetCurrentCamera(I3DShCamera** camera) {
    if (!camera) return QX_E_UNEXPECTED;
    // Does not create a camera, unlike GetCamera: until the host has called that, modules get null
    // and QX_S_FALSE.
    RefStoreOut<I3DShCamera>(camera, fCamera.Get());
    return fCamera ? QX_S_OK : QX_S_FALSE;
}

QXCOMErr RefScene::GetMasterShaderByIndex(I3DShMasterShader** master, int32_t index) {
    if (!master) return QX_E_UNEXPECTED;
    const bool valid = index >= 0 && index < GetMasterShadersCount();
    RefStoreOut<I3DShMasterShader>(master, valid ? fShaders[index].Get() : nullptr);
    return valid ? QX_S_OK : QX_E_UNEXPECTED;
}

QXCOMErr RefScene::GetHolderScene(I3DShScene** scene) {
    if (!scene) return QX_E_UNEXPECTED;
    RefStoreOut<I3DShScene>(scene, this);
    return QX_S_OK;
}

QXCOMErr RefScene::GetDocumentScene(I3DShScene** scene) {
    return GetHolderScene(scene);
}

std::vector<RefBankEntry> RefScene::GetRenderBankObjects() {
    std::vector<RefBankEntry> objects;
    RefBankEntry scene;
    scene.fObject = this;
    // The scene and holder interfaces are separate bases with different addresses in one object,
    // so the holder's pointer is listed as an alias of the same entry.
    scene.fAlias = GetHolder();
    objects.push_back(scene);
    for (const auto& light : fLights) {
        RefBankEntry entry;
        entry.fObject = light.Get();
        objects.push_back(entry);
    }
    for (const auto& master : fShaders) {
        RefBankEntry entry;
        entry.fObject = master.Get();
        objects.push_back(entry);
    }
    return objects;
}

RefLight* RefScene::AddLight(RefLight* light) {
    fLights.emplace_back(light);
    return light;
}

RefLight* RefScene::AddDistantLight(const std::string& name, const TVector3& direction,
                                    const TQXColorRGBA& color, int32_t kind) {
    // Adopt takes over the reference that new starts with, and AddLight adds the scene's own. When
    // the local pointer goes out of scope one reference remains, held by fLights.
    TQXCountedPtr<RefLight> light;
    light.Adopt(new RefLight(name, RefLight::Type::kDistant, direction, color, kind));
    return AddLight(light.Get());
}

RefLight* RefScene::AddPointLight(const std::string& name, const TVector3& position,
                                  const TQXColorRGBA& color, int32_t kind) {
    TQXCountedPtr<RefLight> light;
    light.Adopt(new RefLight(name, RefLight::Type::kPoint, position, color, kind));
    return AddLight(light.Get());
}

void RefScene::RemoveLight(int32_t index) {
    // An index out of range is ignored. Later lights move down by one, and a plain pointer to the
    // removed light must not be used unless the caller holds its own reference.
    if (index >= 0 && index < GetLightCount()) fLights.erase(fLights.begin() + index);
}

RefMasterShader* RefScene::AddMasterShader(const std::string& name, I3DShShader* shader) {
    TQXCountedPtr<RefMasterShader> master;
    master.Adopt(new RefMasterShader(name, shader));
    fShaders.push_back(master);
    return master.Get();
}

RefMasterShader* RefScene::FindMasterShader(const std::string& name) const {
    for (const auto& shader : fShaders)
        if (shader->GetNameText() == name) return shader.Get();
    return nullptr;
}

RefInstance* RefScene::AddInstance(const std::string& name, IQXUnknown* primitive,
                                   const TTransform3D& transform, int32_t kind) {
    TQXCountedPtr<RefInstance> instance;
    // Passes this as a plain back pointer; a counted one would form a cycle with fInstances, and
    // neither the scene nor its instances would be released.
    instance.Adopt(new RefInstance(this, name, primitive, transform, kind));
    fInstances.push_back(instance);
    return instance.Get();
}

RefInstance* RefScene::FindInstance(const std::string& name) const {
    for (const auto& instance : fInstances)
        if (instance->GetNameText() == name) return instance.Get();
    return nullptr;
}

RefCamera* RefScene::GetCamera() {
    // Creation writes fCamera without a lock, so the first call belongs before rendering starts.
    // After RemoveCamera the next call makes a new camera with the default view.
    if (!fCamera) fCamera.Adopt(new RefCamera());
    return fCamera.Get();
}

void RefScene::ClearInstances() {
    // Detach first, then release: once the vector is cleared, an instance kept alive by someone
    // else can no longer be reached to null its scene pointer.
    for (auto& instance : fInstances)
        instance->DetachScene();
    fInstances.clear();
    for (auto& mesh : fMeshes)
        mesh->DetachScene();
    fMeshes.clear();
}

RefMeshInstance* RefScene::AddMesh(RefMeshInstance* mesh) {
    fMeshes.emplace_back(mesh);
    return mesh;
}

RefMeshInstance* RefScene::FindMesh(const std::string& name) const {
    for (const auto& mesh : fMeshes)
        if (mesh->GetNameText() == name) return mesh.Get();
    return nullptr;
}

I3DShTreeElement* RefScene::GetTreeElementByIndex(int32_t index) {
    if (index < 0 || index >= GetTreeElementCount()) return nullptr;
    const size_t i = static_cast<size_t>(index);
    // Indices run through the instances and on into the meshes: with 2 instances, index 3 is mesh
    // 1. The order must agree with the sum in GetTreeElementCount.
    I3DShTreeElement* element = i < fInstances.size()
                                    ? static_cast<I3DShTreeElement*>(fInstances[i].Get())
                                    : fMeshes[i - fInstances.size()].Get();
    // The element is returned directly, so the reference for the caller is added by hand; the
    // caller must release it.
    element->AddRef();
    return element;
}
