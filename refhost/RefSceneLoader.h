// Scenes from JSON: the image, camera, unit scale, lights, master shaders, meshes
// and gas objects of the gasrender scene format, built in a reference-host scene with
// components made through the modules' class factories. Parameters are written
// into each component's block in place and followed by ExtensionDataChanged;
// modifiers reach their primitive through a chooser hand-over, as from a panel.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/QXColor.h"
#include "frame/QXCountedPtr.h"
#include "host/ExtensionInterfaces.h"
#include "refhost/ParamTables.h"
#include "refhost/RefScene.h"

class RefHost;
class RefModule;
class RefParameterComponent;

// Bad input: the message names the key path at fault
// ("objects[2].params.fDensty: unknown parameter of Clouds").
class RefSceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the host or a module while building a scene (a missing module, a
// class the module does not make, a block of another size than the table's).
class RefHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

private:
    RefHost& fHost;
};

// Builds a scene. Throws RefSceneError for bad input and RefHostError for
// failures of the host or the modules.
// Mesh files are found relative to baseDirectory (the working directory when empty).
std::unique_ptr<RefLoadedScene> RefLoadScene(const nlohmann::ordered_json& scene, RefHost& host,
                                             const RefModules& modules,
                                             const std::string& baseDirectory = "");
// The same from a file; errors about the file itself name it.
std::unique_ptr<RefLoadedScene> RefLoadSceneFile(const std::string& path, RefHost& host,
                                                 const RefModules& modules);
// Deepest nesting of arrays and objects a scene document may have; a scene needs
// about six levels. Deeper text is refused with "nesting too deep" before parsing.
inline constexpr int kRefMaxJsonDepth = 64;

// Parses JSON text; a syntax error becomes a RefSceneError naming where.
nlohmann::ordered_json RefParseJson(const std::string& text, const std::string& name);

// A new component of a class through its module's factory (stand-alone, answering
// IExDataExchanger, with a block of the table's size). Throws RefHostError.
RefComponent RefCreateComponent(const RefClassInfo& info, const RefModules& modules);
// The module a class comes from, or a RefHostError naming what is missing.
RefModule& RefModuleFor(const RefClassInfo& info, const RefModules& modules);

// A block as a `params` object: every field except the modifier list, in table
// order, in the value forms a scene accepts.
nlohmann::ordered_json RefReadParams(const RefClassInfo& info, const void* block);
// Writes the keys of a `params` object into a block in place (without calling
// ExtensionDataChanged). path names the object in error messages
// ("objects[0].params"). Throws RefSceneError.
void RefWriteParams(const RefClassInfo& info, void* block, const nlohmann::ordered_json& params,
                    const std::string& path);

// The shortest decimal that reads back as the same float, as a double (0.2f →
// 0.2), so that JSON output is both readable and exact.
double RefShortestDouble(float value);
