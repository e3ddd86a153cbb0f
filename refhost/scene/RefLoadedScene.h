// The model of a loaded scene: the gas objects with their components and
// modifiers, the image settings, the reference-host scene they live in, and the
// modules their classes come from. Readers of a scene include this header; only
// code that builds scenes from JSON needs the loader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/QXColor.h"
#include "frame/QXCountedPtr.h"
#include "host/ExtensionInterfaces.h"
#include "refhost/params/ParamTables.h"
#include "refhost/scene/RefScene.h"
#include "refhost/scene/RefSceneError.h"

class RefAnimation;
class RefHost;
class RefModule;
class RefParameterComponent;

// The modules a scene's classes come from (RimRatio may be absent).
struct RefModules {
    RefModule* fGas = nullptr;
    RefModule* fRimRatio = nullptr;
};

// A component made through its module's factory, with the block the table describes.
struct RefComponent {
    const RefClassInfo* fClass = nullptr;
    TQXCountedPtr<IQXUnknown> fUnknown;
    TQXCountedPtr<IExDataExchanger> fExchanger;

    void* GetBlock() const { return fExchanger ? fExchanger->GetExtensionDataBuffer() : nullptr; }
};

// A gas object of a loaded scene.
struct RefSceneObject {
    std::string fName;
    RefComponent fPrimitive;
    TQXCountedPtr<I3DExNewVolumePrimitive> fVolume;
    TQXCountedPtr<IVolumePrimitive> fAttenuation;
    TQXCountedPtr<I3DExGeometricPrimitive> fGeometry;
    RefInstance* fInstance = nullptr; // owned by the scene
    // The placement in effect (as loaded, then as the animation's current frame sets it).
    RefPlacement fPlacement;
    // The index (in the scene's meshes) of the mesh whose box places the object, or
    // −1 when the scene places it: a mesh-shaped object given no placement of its
    // own lies over its mesh and follows it (see RefFitToMesh).
    int32_t fPlacingMesh = -1;
    // The host components wrapping the object's modifiers, in order.
    std::vector<TQXCountedPtr<RefParameterComponent>> fModifiers;
};

// A scene built from JSON. While it lives it is the host's current scene; its
// destruction releases every component (so the modules can be unloaded after it).
class RefLoadedScene {
public:
    explicit RefLoadedScene(RefHost& host);
    ~RefLoadedScene();
    RefLoadedScene(const RefLoadedScene&) = delete;
    RefLoadedScene& operator=(const RefLoadedScene&) = delete;

    const RefSceneObject* FindObject(const std::string& name) const;

    int32_t fWidth = 640;
    int32_t fHeight = 360;
    TQXColorRGBA fBackground{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t fSamples = 1;   // camera rays per pixel
    float fExposure = 0.0f; // photographic stops: colour is scaled by 2^exposure when written
    TQXCountedPtr<RefScene> fScene;
    std::vector<RefSceneObject> fObjects;
    // Each mesh's placement, in the order of the scene's meshes (as loaded, then as
    // the animation's current frame sets it).
    std::vector<RefPlacement> fMeshPlacements;
    // What loaded but probably does not do what was meant ("path: why"), for the
    // command to print once its own checks pass (see RefWarn).
    std::vector<std::string> fWarnings;
    // The scene's "animation", or null; the scene is loaded at its first frame.
    std::unique_ptr<RefAnimation> fAnimation;

private:
    RefHost& fHost;
};

// The half edge of an object's gas cube (its fSize), in its local units.
float RefObjectSize(const RefSceneObject& object);

// The placement that lays an object over the mesh that places it (fPlacingMesh ≥ 0),
// from the mesh's placement now and the object's fSize now (see RefFitToMesh).
RefMeshFit RefFitObjectToMesh(const RefLoadedScene& scene, const RefSceneObject& object);

// A new component of a class through its module's factory (stand-alone, answering
// IExDataExchanger, with a block of the table's size). Throws RefHostError.
RefComponent RefCreateComponent(const RefClassInfo& info, const RefModules& modules);
// The module a class comes from, or a RefHostError naming what is missing.
RefModule& RefModuleFor(const RefClassInfo& info, const RefModules& modules);
