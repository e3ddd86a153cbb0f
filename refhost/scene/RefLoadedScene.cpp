/*
 * Ties a scene to the host while it lives, and makes the components that go into it. The
 * constructor makes its scene the host's current one; the destructor withdraws it after the
 * objects are gone and before the mesh instances are cleared. RefCreateComponent picks the module
 * by class, asks it for an object and returns it once the size of its parameter block matches the
 * table. The remaining functions look up objects, or read a block or a mesh to size and fit one.
 */
#include "refhost/scene/RefLoadedScene.h"

#include <cstdio>
#include <cstring>

#include "refhost/animation/RefAnimation.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

RefLoadedScene::RefLoadedScene(RefHost& host) : fHost(host) {
    fScene.Adopt(new RefScene());
    fHost.SetCurrentScene(fScene->GetHolder());
}

RefLoadedScene::~RefLoadedScene() {
    // Components first (they may still hold scene objects), then the scene itself.
    fObjects.clear();
    // Another scene may have become current since; then the host's pointer is left alone.
    if (fHost.GetCurrentScene() == fScene->GetHolder()) fHost.SetCurrentScene(nullptr);
    fScene->ClearInstances();
    fScene.Clear();
}

const RefSceneObject* RefLoadedScene::FindObject(const std::string& name) const {
    for (const RefSceneObject& object : fObjects)
        if (object.fName == name) return &object;
    return nullptr;
}

RefMeshFit RefFitObjectToMesh(const RefLoadedScene& scene, const RefSceneObject& object) {
    // The object must be placed by a mesh, since fPlacingMesh is the index into both the mesh list
    // and fMeshPlacements, which have to run in step.
    const size_t index = size_t(object.fPlacingMesh);
    RefMeshInstance& mesh = *scene.fScene->GetMeshes()[index].Get();
    TBBox3D box;
    mesh.GetInstanceBoundingBox(box, 2, 1);
    return RefFitToMesh(box, scene.fMeshPlacements[index], RefObjectSize(object));
}

float RefObjectSize(const RefSceneObject& object) {
    // Stays 0 for a class without an fSize field or an object without a block.
    float size = 0.0f;
    const RefParamField* field = object.fPrimitive.fClass->FindField("fSize");
    const void* block = object.fPrimitive.GetBlock();
    if (field && block)
        std::memcpy(&size, static_cast<const uint8_t*>(block) + field->fOffset, sizeof size);
    return size;
}

RefModule& RefModuleFor(const RefClassInfo& info, const RefModules& modules) {
    // A module name other than `Gas` selects RimRatio.
    RefModule* module = std::strcmp(info.fModule, "Gas") == 0 ? modules.fGas : modules.fRimRatio;
    if (!module || !module->IsLoaded())
        throw RefHostError(std::string(info.fName) + ": the " + info.fModule +
                           " module is not loaded");
    return *module;
}

RefComponent RefCreateComponent(const RefClassInfo& info, const RefModules& modules) {
    RefModule& module = RefModuleFor(info, modules);
    RefComponent component;
    component.fClass = &info;
    const QXCOMErr code = module.CreateInstance(info.fClassID, nullptr, IID_IQXUnknown,
                                                component.fUnknown.GetOutVoid());
    if (code != QX_S_OK || !component.fUnknown) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
        throw RefHostError(std::string(info.fName) + ": the " + info.fModule +
                           " module made no object (" + text + ")");
    }
    // The result code is not needed: the pointer tested next tells whether the interface was
    // found.
    component.fUnknown->QueryInterface(IID_IExDataExchanger, component.fExchanger.GetOutVoid());
    if (!component.fExchanger || !component.fExchanger->GetExtensionDataBuffer())
        throw RefHostError(std::string(info.fName) + ": no parameter block");
    // The table's offsets hold for a block of the expected size; with another, writes could land
    // in the wrong field or past the end.
    const int32_t size = component.fExchanger->GetParamsBufferSize();
    if (size != int32_t(info.fBlockSize))
        throw RefHostError(std::string(info.fName) + ": the module reports a block of " +
                           std::to_string(size) + " bytes, the host expects " +
                           std::to_string(info.fBlockSize));
    return component;
}
