/*
 * Turns the JSON text of a scene into a RefLoadedScene. The file is read, its nesting is checked,
 * the text is parsed, and the sections are then loaded in a fixed order, with errors that name the
 * key path. The order matters: meshes look up their shaders by name, objects may be placed over
 * meshes already in the scene, and the animation is loaded on top of the finished objects. Plug-in
 * objects get their presets and parameters before they are told that their data changed.
 */
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/loader/RefSceneFile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include "frame/QXString.h"
#include "frame/TQXGradient.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/components/RefShaderComponent.h"
#include "refhost/loader/RefLooks.h"
#include "refhost/mesh/RefMesh.h"
#include "refhost/panel/RefEditing.h"
#include "refhost/params/RefJsonValues.h"
#include "refhost/params/RefSpelling.h"
#include "refhost/scene/RefShaders.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"
#include <sys/stat.h>

using namespace RefJson;

namespace {

// ---------------------------------------------------------------------------
// The sections of a scene.

void LoadImage(const Json& image, RefLoadedScene& loaded) {
    const std::string path = "image";
    RequireObject(image, path);
    CheckKeys(image, path, {"width", "height", "background", "samples", "exposure"});
    // A key that is missing leaves the value RefLoadedScene was created with. The upper bounds
    // also keep the casts to int32_t exact.
    if (image.contains("width"))
        loaded.fWidth = static_cast<int32_t>(Integer(image["width"], Key(path, "width"), 1, 65535));
    if (image.contains("height"))
        loaded.fHeight =
            static_cast<int32_t>(Integer(image["height"], Key(path, "height"), 1, 65535));
    if (image.contains("background"))
        loaded.fBackground = Color(image["background"], Key(path, "background"), true);
    if (image.contains("samples"))
        loaded.fSamples =
            static_cast<int32_t>(Integer(image["samples"], Key(path, "samples"), 1, 4096));
    if (image.contains("exposure")) {
        loaded.fExposure = Float(image["exposure"], Key(path, "exposure"));
        // Written as a negated comparison, so that a NaN, which fails any comparison, is refused
        // as well.
        if (!(std::fabs(loaded.fExposure) <= 20.0f))
            Fail(Key(path, "exposure"), "expected a number of stops from -20 to 20");
    }
}

// "1e+15"
std::string Reach() {
    // The %g format keeps at most six significant digits, so 32 characters are ample for any
    // double.
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(kRefMaxCameraCoordinate));
    return text;
}

// A camera vector whose coordinates the ray tracer can take (see kRefMaxCameraCoordinate).
TVector3 CameraVector(const Json& value, const std::string& path) {
    const TVector3 v = Vector(value, path);
    // The coordinates are tested one by one, so that the error path carries the index of the bad
    // one, 0 for x to 2 for z. The negated test refuses a NaN too.
    for (size_t i = 0; i < 3; ++i)
        if (!(std::fabs(v[int(i)]) <= kRefMaxCameraCoordinate))
            Fail(Index(path, i), "beyond the ray tracer's reach (allowed: -" + Reach() + " … " +
                                     Reach() + " scene units)");
    return v;
}

// The projection: perspective with its field of view, or orthographic with its height.
void LoadProjection(const Json& camera, const std::string& path, RefCamera& target) {
    // A camera without a type is a perspective one, so a bare "fov" is accepted and a bare
    // "height" is not.
    const std::string type =
        camera.contains("type") ? Text(camera["type"], Key(path, "type")) : "perspective";
    if (type == "perspective") {
        float fov = 35.0f;
        // A key of the other projection is refused instead of ignored, so that a value the user
        // wrote does not go unused without notice.
        if (camera.contains("height")) Fail(Key(path, "height"), "only for an orthographic camera");
        if (camera.contains("fov")) {
            fov = Float(camera["fov"], Key(path, "fov"));
            // Both ends are excluded: at 0 degrees the view has no extent, and at 180 the tangent
            // of the half angle is no longer finite.
            if (!(fov > 0.0f && fov < 180.0f))
                Fail(Key(path, "fov"), "expected degrees between 0 and 180");
        }
        target.SetPerspective(fov);
    } else if (type == "orthographic") {
        float height = 10.0f;
        if (camera.contains("fov")) Fail(Key(path, "fov"), "only for a perspective camera");
        if (camera.contains("height")) {
            height = Float(camera["height"], Key(path, "height"));
            // The height has the same upper limit as a camera coordinate, and the negated test
            // again refuses a NaN.
            if (!(height > 0.0f && height <= kRefMaxCameraCoordinate))
                Fail(Key(path, "height"), "expected a height greater than 0 and at most " +
                                              Reach() + " scene units (the ray tracer's reach)");
        }
        target.SetOrthographic(height);
    } else {
        Fail(Key(path, "type"),
             "unknown camera type " + Quote(type) + " (perspective, orthographic)");
    }
}

// Sets the projection first and the view second. With no keys given, the camera stands at (0, -30,
// 0), looks at the origin and has z pointing up. A "target" or "position" given alone is combined
// with the default of the other.
void LoadCamera(const Json& camera, RefCamera& target) {
    const std::string path = "camera";
    RequireObject(camera, path);
    CheckKeys(camera, path, {"type", "position", "target", "up", "fov", "height"});
    LoadProjection(camera, path, target);
    const TVector3 position = camera.contains("position")
                                  ? CameraVector(camera["position"], Key(path, "position"))
                                  : TVector3(0.0f, -30.0f, 0.0f);
    const TVector3 lookAt = camera.contains("target")
                                ? CameraVector(camera["target"], Key(path, "target"))
                                : TVector3(0.0f, 0.0f, 0.0f);
    const TVector3 up = camera.contains("up") ? CameraVector(camera["up"], Key(path, "up"))
                                              : TVector3(0.0f, 0.0f, 1.0f);
    // Equal points leave no viewing direction. They are caught before SetView, so that a failure
    // there can be put down to the up vector.
    if (position == lookAt) Fail(Key(path, "target"), "equals the camera position");
    if (!target.SetView(position, lookAt, up))
        Fail(Key(path, "up"), "parallel to the viewing direction");
}

void LoadLights(const Json& lights, RefScene& scene) {
    const std::string path = "lights";
    if (!lights.is_array()) Fail(path, "expected an array of lights");
    for (size_t i = 0; i < lights.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& light = RequireObject(lights[i], at);
        CheckKeys(light, at, {"name", "type", "direction", "position", "color", "kind"});
        // A light without a name is called after its index in the array, so an unnamed third light
        // becomes "light2".
        const std::string name = light.contains("name") ? Text(light["name"], Key(at, "name"))
                                                        : "light" + std::to_string(i);
        if (!light.contains("type")) Fail(Key(at, "type"), "missing (distant, point)");
        const std::string type = Text(light["type"], Key(at, "type"));
        const TQXColorRGBA color = light.contains("color")
                                       ? Color(light["color"], Key(at, "color"), false)
                                       : TQXColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        // The number is passed on to the scene without being interpreted. The range only makes
        // sure that the cast to 32 bits loses nothing.
        const int32_t kind = light.contains("kind")
                                 ? static_cast<int32_t>(Integer(light["kind"], Key(at, "kind"),
                                                                INT32_MIN, INT32_MAX))
                                 : 1;
        if (type == "distant") {
            // The place of a distant light and the direction of a point light mean nothing, so
            // each type refuses the other's key.
            if (light.contains("position")) Fail(Key(at, "position"), "only for a point light");
            const TVector3 direction = light.contains("direction")
                                           ? Vector(light["direction"], Key(at, "direction"))
                                           : TVector3(0.0f, 0.0f, -1.0f);
            // Only the exact zero vector is refused. A direction of another length is passed on as
            // written, without being normalised here.
            if (direction == TVector3(0.0f, 0.0f, 0.0f))
                Fail(Key(at, "direction"), "must not be the zero vector");
            scene.AddDistantLight(name, direction, color, kind);
        } else if (type == "point") {
            if (light.contains("direction")) Fail(Key(at, "direction"), "only for a distant light");
            const TVector3 position = light.contains("position")
                                          ? Vector(light["position"], Key(at, "position"))
                                          : TVector3(0.0f, 0.0f, 0.0f);
            scene.AddPointLight(name, position, color, kind);
        } else {
            Fail(Key(at, "type"), "unknown light type " + Quote(type) + " (distant, point)");
        }
    }
}

// {"type": "constant", "value", "color"}
void AddConstantShader(const Json& shader, const std::string& at, const std::string& name,
                       RefScene& scene) {
    CheckKeys(shader, at, {"name", "type", "value", "color"});
    // Without keys the shader gives the value 0 and opaque white.
    const float value = shader.contains("value") ? Float(shader["value"], Key(at, "value")) : 0.0f;
    const TQXColorRGBA color = shader.contains("color")
                                   ? Color(shader["color"], Key(at, "color"), true)
                                   : TQXColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    TQXCountedPtr<RefConstantShader> made;
    // Adopt takes over the reference that comes with creation, so no extra one is added and made
    // gives it back at the end of the function. The shader lives on through the scene.
    made.Adopt(new RefConstantShader(value, color));
    scene.AddMasterShader(name, made.Get());
}

// {"type": "ramp", "axis", "from", "to", "color0", "color1"}
void AddRampShader(const Json& shader, const std::string& at, const std::string& name,
                   RefScene& scene) {
    CheckKeys(shader, at, {"name", "type", "axis", "from", "to", "color0", "color1"});
    // The defaults together describe a ramp from opaque black at 0 to opaque white at 1 along the
    // z axis.
    const TVector3 axis = shader.contains("axis") ? Vector(shader["axis"], Key(at, "axis"))
                                                  : TVector3(0.0f, 0.0f, 1.0f);
    const float from = shader.contains("from") ? Float(shader["from"], Key(at, "from")) : 0.0f;
    const float to = shader.contains("to") ? Float(shader["to"], Key(at, "to")) : 1.0f;
    const TQXColorRGBA color0 = shader.contains("color0")
                                    ? Color(shader["color0"], Key(at, "color0"), true)
                                    : TQXColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    const TQXColorRGBA color1 = shader.contains("color1")
                                    ? Color(shader["color1"], Key(at, "color1"), true)
                                    : TQXColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    TQXCountedPtr<RefRampShader> made;
    made.Adopt(new RefRampShader(axis, from, to, color0, color1));
    scene.AddMasterShader(name, made.Get());
}

// A module's shader class in a host shader component, with its "params".
void AddModuleShader(const Json& shader, const std::string& at, const std::string& name,
                     const RefClassInfo& info, RefScene& scene, const RefModules& modules) {
    CheckKeys(shader, at, {"name", "type", "params"});
    QXCOMErr code = QX_S_OK;
    TQXCountedPtr<IQXClassFactory> factory =
        RefModuleFor(info, modules).GetFactory(info.fClassID, &code);
    TQXCountedPtr<RefShaderComponent> component;
    // Without a factory the component stays null, so a class the module does not offer and a
    // failed creation end in the same error below.
    if (factory) component.Adopt(RefShaderComponent::Create(factory.Get(), &code));
    // This is a RefHostError and not a Fail: the scene text is valid here, and it is the module
    // that did not deliver.
    if (!component)
        throw RefHostError(Key(at, "type") + ": the " + info.fModule + " module made no " +
                           info.fName + " shader");
    // The sizes must agree before anything is written, because the host's tables address fields by
    // their offset in the block. A component without an exchanger reports 0 bytes and is refused
    // here when the table expects more, which is why the exchanger is used below without a test of
    // its own.
    if (component->GetParameterBlockSize() != int32_t(info.fBlockSize))
        throw RefHostError(Key(at, "type") + ": " + info.fName + " reports a block of " +
                           std::to_string(component->GetParameterBlockSize()) +
                           " bytes, the host expects " + std::to_string(info.fBlockSize));
    if (shader.contains("params")) {
        RefWriteParams(info, component->GetParameterBlock(), shader["params"], Key(at, "params"));
        // The params were written straight into the plug-in's memory, so the plug-in has to be
        // told that they changed.
        component->GetDataExchanger()->ExtensionDataChanged();
    }
    // The component inherits IQXUnknown twice, through its parameter component and through
    // I3DShShader. The cast picks the shader side.
    scene.AddMasterShader(name, static_cast<I3DShShader*>(component.Get()));
}

void LoadShaders(const Json& shaders, RefScene& scene, const RefModules& modules) {
    const std::string path = "shaders";
    if (!shaders.is_array()) Fail(path, "expected an array of shaders");
    for (size_t i = 0; i < shaders.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& shader = RequireObject(shaders[i], at);
        if (!shader.contains("name")) Fail(Key(at, "name"), "missing");
        const std::string name = Text(shader["name"], Key(at, "name"));
        // Meshes refer to shaders by name, so a name may occur once. The scene already holds the
        // shaders added in earlier rounds, and no separate set is needed.
        if (scene.FindMasterShader(name))
            Fail(Key(at, "name"), "a shader " + Quote(name) + " exists already");
        if (!shader.contains("type")) Fail(Key(at, "type"), "missing (constant, ramp, RimRatio)");
        const std::string type = Text(shader["type"], Key(at, "type"));
        // Looked up for "constant" and "ramp" too, but those names are tested first and win. A
        // known class that is not a shader, such as a modifier, ends in the unknown type error.
        const RefClassInfo* info = RefFindClass(type);
        if (type == "constant")
            AddConstantShader(shader, at, name, scene);
        else if (type == "ramp")
            AddRampShader(shader, at, name, scene);
        else if (info && info->fKind == RefClassKind::kShader)
            AddModuleShader(shader, at, name, *info, scene, modules);
        else
            Fail(Key(at, "type"),
                 "unknown shader type " + Quote(type) + " (constant, ramp, RimRatio)");
    }
}

// Finds the table row of the object's class and insists on the kind the caller can use. The
// reference returned points into the parameter tables, so it may be kept after the JSON is gone.
const RefClassInfo& ClassOf(const Json& object, const std::string& at, RefClassKind kind) {
    if (!object.contains("class")) Fail(Key(at, "class"), "missing");
    const std::string name = Text(object["class"], Key(at, "class"));
    const RefClassInfo* info = RefFindClass(name);
    if (!info || info->fKind != kind) {
        // The valid names are gathered only on failure, from the tables themselves, so that a
        // class added there shows up in the message.
        std::string known;
        for (const RefClassInfo& candidate : RefParamTables())
            if (candidate.fKind == kind)
                known += (known.empty() ? "" : ", ") + std::string(candidate.fName);
        // A class that exists but has the wrong kind gets its own message, for instance when a
        // modifier is named as an object's class. That helps more than calling it unknown.
        if (info)
            Fail(Key(at, "class"), Quote(name) + " is a " + RefClassKindName(info->fKind) +
                                       ", not a " + RefClassKindName(kind) + " (" + known + ")");
        Fail(Key(at, "class"), "unknown " + std::string(RefClassKindName(kind)) + " class " +
                                   Quote(name) + " (" + known + ")");
    }
    return *info;
}

// Creates the modifiers in array order and hands them to the primitive as one list. The list holds
// bare pointers; they stay valid because object.fModifiers receives each component as well.
void LoadModifiers(const Json& modifiers, const std::string& path, RefSceneObject& object,
                   const RefModules& modules) {
    if (!modifiers.is_array()) Fail(path, "expected an array of modifiers");
    std::vector<IShParameterComponent*> list;
    for (size_t i = 0; i < modifiers.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& modifier = RequireObject(modifiers[i], at);
        CheckKeys(modifier, at, {"class", "params"});
        const RefClassInfo& info = ClassOf(modifier, at, RefClassKind::kModifier);
        QXCOMErr code = QX_S_OK;
        TQXCountedPtr<IQXClassFactory> factory =
            RefModuleFor(info, modules).GetFactory(info.fClassID, &code);
        TQXCountedPtr<RefParameterComponent> component;
        if (factory) component.Adopt(RefParameterComponent::Create(factory.Get(), &code));
        // The exchanger is needed for the block and for the change message, so an object without
        // one is treated as not made.
        if (!component || !component->GetDataExchanger())
            throw RefHostError(Key(at, "class") + ": the " + info.fModule + " module made no " +
                               info.fName + " modifier");
        // The layout has to match for modifiers as it does for shaders, since the params are
        // written into the block by the host's own field table.
        if (component->GetParameterBlockSize() != int32_t(info.fBlockSize))
            throw RefHostError(Key(at, "class") + ": " + info.fName + " reports a block of " +
                               std::to_string(component->GetParameterBlockSize()) +
                               " bytes, the host expects " + std::to_string(info.fBlockSize));
        component->SetClassInfo(&info);
        if (modifier.contains("params")) {
            RefWriteParams(info, component->GetParameterBlock(), modifier["params"],
                           Key(at, "params"));
            component->GetDataExchanger()->ExtensionDataChanged();
        }
        list.push_back(component.Get());
        object.fModifiers.push_back(component);
    }
    // An empty array has the same effect as no "modifiers" key: the primitive is not contacted.
    if (list.empty()) return;
    // Starts as false, so a primitive that does not accept the list is reported as an error and
    // the modifiers are not lost in silence.
    bool taken = false;
    RefHandOverComponents(object.fPrimitive.fExchanger.Get(), list, &taken);
    if (!taken)
        throw RefHostError(path + ": " + object.fPrimitive.fClass->fName +
                           " did not take the modifier list from the chooser");
}

// A mesh's OBJ file, named relative to the scene's directory.
RefMeshGeometry MeshFile(const Json& mesh, const std::string& at,
                         const std::string& baseDirectory) {
    // An OBJ file brings its own geometry, so the keys that steer generated shapes are refused.
    for (const char* key : {"segments", "radii"})
        if (mesh.contains(key)) Fail(Key(at, key), "only for a built-in shape");
    const std::string file = Text(mesh["file"], Key(at, "file"));
    if (file.empty()) Fail(Key(at, "file"), "empty file name");
    // An absolute path is used as it stands, and so is a relative one when there is no base
    // directory. With the base "scenes", "a.obj" becomes "scenes/a.obj" while "/tmp/a.obj" stays
    // unchanged.
    const std::string path =
        file[0] == '/' || baseDirectory.empty() ? file : baseDirectory + "/" + file;
    try {
        return RefLoadObj(path);
    } catch (const RefMeshError& error) {
        // The mesh reader's message is passed on under the key that named the file. Fail throws,
        // so the function does not end here without a result.
        Fail(Key(at, "file"), error.what());
    }
}

// A torus's [major, minor] radii, major > minor > 0.
void TorusRadii(const Json& mesh, const std::string& at, float& major, float& minor) {
    // Without the key the caller's values stay in place, so major and minor must hold usable
    // defaults on entry.
    if (!mesh.contains("radii")) return;
    const std::vector<float> radii = Floats(mesh["radii"], Key(at, "radii"), 2);
    major = radii[0];
    minor = radii[1];
    // A major radius above the minor one keeps the hole open: 1 and 0.35 leave an inner radius of
    // 0.65, while equal radii would close it to a point.
    if (!(minor > 0.0f && major > minor))
        Fail(Key(at, "radii"), "expected [major, minor] with major > minor > 0");
}

// A built-in shape with its segments and radii.
RefMeshGeometry MeshShape(const Json& mesh, const std::string& at) {
    const std::string shape = Text(mesh["shape"], Key(at, "shape"));
    const bool round = shape == "sphere" || shape == "torus";
    // These two tests come before the shape's name is checked, so an unknown shape with "segments"
    // is first told that the key does not apply.
    if (mesh.contains("segments") && !round)
        Fail(Key(at, "segments"), "only for a sphere or a torus");
    if (mesh.contains("radii") && shape != "torus") Fail(Key(at, "radii"), "only for a torus");
    // A ring needs at least 3 segments to enclose an area. Box and plane cannot have the key, so
    // the default of 48 has no effect on them.
    const int32_t segments =
        mesh.contains("segments")
            ? static_cast<int32_t>(Integer(mesh["segments"], Key(at, "segments"), 3, 1024))
            : 48;
    if (shape == "sphere") return RefMakeSphere(segments);
    if (shape == "box") return RefMakeBox();
    if (shape == "plane") return RefMakePlane();
    if (shape == "torus") {
        float major = 1.0f, minor = 0.35f;
        TorusRadii(mesh, at, major, minor);
        return RefMakeTorus(major, minor, segments);
    }
    Fail(Key(at, "shape"), "unknown shape " + Quote(shape) + " (sphere, box, torus, plane)");
}

// A mesh's geometry: a file or a built-in shape.
RefMeshGeometry MeshGeometry(const Json& mesh, const std::string& at,
                             const std::string& baseDirectory) {
    // Exactly one source must be given. Both flags are worked out first, so that "both" and
    // "neither" each get their own message.
    const bool hasFile = mesh.contains("file"), hasShape = mesh.contains("shape");
    if (hasFile && hasShape) Fail(Key(at, "shape"), "give either \"file\" or \"shape\", not both");
    if (!hasFile && !hasShape)
        Fail(Key(at, "shape"), "missing (a \"file\" or a shape: sphere, box, torus, plane)");
    return hasFile ? MeshFile(mesh, at, baseDirectory) : MeshShape(mesh, at);
}

void LoadMeshes(const Json& meshes, RefLoadedScene& loaded, const std::string& baseDirectory) {
    RefScene& scene = *loaded.fScene.Get();
    const std::string path = "meshes";
    if (!meshes.is_array()) Fail(path, "expected an array of meshes");
    for (size_t i = 0; i < meshes.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& mesh = RequireObject(meshes[i], at);
        CheckKeys(mesh, at,
                  {"name", "file", "shape", "segments", "radii", "position", "rotation", "scale",
                   "shader", "visible"});
        if (!mesh.contains("name")) Fail(Key(at, "name"), "missing");
        const std::string name = Text(mesh["name"], Key(at, "name"));
        if (scene.FindMesh(name))
            Fail(Key(at, "name"), "a mesh " + Quote(name) + " exists already");
        const Placement placement = ReadPlacement(mesh, at);
        // Stays null for a mesh without a "shader" key. A name that is given but not found is an
        // error, so null does not hide a misspelling.
        RefMasterShader* shader = nullptr;
        if (mesh.contains("shader")) {
            const std::string shaderName = Text(mesh["shader"], Key(at, "shader"));
            shader = scene.FindMasterShader(shaderName);
            if (!shader)
                Fail(Key(at, "shader"), "no shader " + Quote(shaderName) + " in \"shaders\"");
        }
        const bool visible =
            mesh.contains("visible") ? Boolean(mesh["visible"], Key(at, "visible")) : true;
        // Comes after the checks of placement, shader and visibility, so that a mistake in those
        // keys is reported before an OBJ file is read.
        RefMeshGeometry geometry = MeshGeometry(mesh, at, baseDirectory);
        TQXCountedPtr<RefMeshInstance> made;
        // Geometry that was read without error can still be refused when the instance is built.
        // The error then names the mesh as a whole, as no single key is to blame.
        try {
            made.Adopt(new RefMeshInstance(
                &scene, name, std::move(geometry),
                RefMakeTransform(placement.fPosition, placement.fRotation, placement.fScale)));
        } catch (const RefMeshError& error) {
            throw RefHostError(at + ": " + error.what());
        }
        made->SetVisible(visible);
        made->SetShader(shader);
        scene.AddMesh(made.Get());
        // One entry for each mesh, in the order in which the meshes are added. Both must be added
        // together, or the later placements would belong to the wrong meshes.
        loaded.fMeshPlacements.push_back(placement);
    }
}

// Presets an object may name, delivered through the panel part that offers them,
// as a user's pick in the property panel: by four-character code or by name.
struct PresetChoice {
    const char* fName;
    // Four characters and the closing zero, so that the code can be compared as text and also be
    // turned into a number.
    char fCode[5];
};

// Only the rows of the table passed to PresetCode are accepted, so "Pre1" is refused as a density
// preset although it is a valid colour preset.
const PresetChoice kDensityPresets[] = {{"none", "NoPt"}, {"sphere", "Opt1"}, {"cylinder", "Opt2"},
                                        {"box", "Opt3"},  {"tube", "Opt4"},   {"top", "Opt5"}};
const PresetChoice kColorPresets[] = {{"none", "NoPt"}, {"sphere", "Pre1"}, {"cylinder", "Pre2"},
                                      {"box", "Pre3"},  {"tube", "Pre4"},   {"top", "Pre5"}};
// The colour schemes of the fire's and the smog's own popups (gradient presets).
const PresetChoice kFireSchemes[] = {{"flame", "Opt0"}, {"candle", "Opt1"}, {"inferno", "Opt2"},
                                     {"gas", "Opt3"},   {"smoky", "Opt4"},  {"ghost", "Opt5"}};
// Uses the same codes, Opt0 to Opt5, as the fire table. The panel part that sends them tells the
// two apart.
const PresetChoice kSmogSchemes[] = {{"haze", "Opt0"},  {"toxic", "Opt1"},  {"dust", "Opt2"},
                                     {"steel", "Opt3"}, {"sunset", "Opt4"}, {"white", "Opt5"}};

// Accepts a preset by its name or its code, matched exactly and with case: for the density presets
// "cylinder" and "Opt2" give the same number. The table's length is deduced, so rows can be added
// without a count to update.
template <size_t N>
int32_t PresetCode(const Json& value, const std::string& path, const PresetChoice (&choices)[N]) {
    const std::string text = Text(value, path);
    std::string known;
    for (const PresetChoice& choice : choices) {
        if (text == choice.fName || text == choice.fCode) return QXFourCC(choice.fCode);
        // The list grows with each row that does not match. It is used only when the search ends
        // without a result, and by then it is complete.
        known +=
            (known.empty() ? "" : ", ") + std::string(choice.fName) + " (" + choice.fCode + ")";
    }
    Fail(path, "unknown preset " + Quote(text) + " (" + known + ")");
    // Not reached, because Fail throws; it gives the function a value on its last path.
    return 0;
}

// A part-value change from the panel part partID, holding code.
void PickInPanel(IExDataExchanger* exchanger, const char (&partID)[5], int32_t code) {
    TQXCountedPtr<RefPanelPart> part;
    part.Adopt(new RefPanelPart(QXFourCC(partID)));
    // The code has to be in the part before the event is sent, because the event carries only the
    // message and the part.
    part->SetInt(code);
    exchanger->SimpleHandleEvent(kMsgPartValueChanged, static_cast<IMFResponder*>(part.Get()),
                                 nullptr);
}

// Picks density, then colour, then scheme, whatever the order of the keys in the file, so that a
// scene gives the same result however it is written.
void ApplyPresets(const Json& object, const std::string& at, const RefClassInfo& info,
                  IExDataExchanger* exchanger) {
    if (object.contains("densityPreset"))
        PickInPanel(exchanger, "DePr",
                    PresetCode(object["densityPreset"], Key(at, "densityPreset"), kDensityPresets));
    if (object.contains("colorPreset"))
        PickInPanel(exchanger, "CoPr",
                    PresetCode(object["colorPreset"], Key(at, "colorPreset"), kColorPresets));
    // The table and the panel part depend on the class. "flame" on a Smog object fails as an
    // unknown preset, while on a class other than Fire and Smog the key itself is refused.
    if (object.contains("colorScheme")) {
        const std::string path = Key(at, "colorScheme");
        if (std::strcmp(info.fName, "Fire") == 0)
            PickInPanel(exchanger, "FirP", PresetCode(object["colorScheme"], path, kFireSchemes));
        else if (std::strcmp(info.fName, "Smog") == 0)
            PickInPanel(exchanger, "SmoP", PresetCode(object["colorScheme"], path, kSmogSchemes));
        else
            Fail(path, std::string("only Fire and Smog offer colour schemes, not ") + info.fName);
    }
}

// The name of the mesh that shapes an object (fShapeSource 0), or nothing when the
// object is not shaped by a mesh.
std::optional<std::string> ShapingMeshName(const RefSceneObject& object) {
    const RefClassInfo& info = *object.fPrimitive.fClass;
    const uint8_t* block = static_cast<const uint8_t*>(object.fPrimitive.GetBlock());
    const RefParamField* shape = info.FindField("fShapeSource");
    const RefParamField* mesh = info.FindField("fMeshName");
    // A class without these two fields, or an object without a block, counts as not shaped by a
    // mesh. Callers need no test of the class for that reason.
    if (!block || !shape || !mesh) return std::nullopt;
    int32_t source;
    // Copied byte by byte, because the block is only known as raw bytes and a field offset.
    std::memcpy(&source, block + shape->fOffset, sizeof source);
    if (source != 0) return std::nullopt;
    // The block holds a real string object, so it is viewed in place. The result is built from its
    // bytes and its length, and does not depend on the block afterwards.
    const TQXString& name = *reinterpret_cast<const TQXString*>(block + mesh->fOffset);
    return std::string(name.StrGet(), name.GetByteLength());
}

// The index of the mesh that shapes an object (a mesh of the scene), or −1.
int32_t ShapingMesh(const RefSceneObject& object, const RefScene& scene) {
    const std::optional<std::string> name = ShapingMeshName(object);
    // The answer -1 stands both for an object that uses no mesh and for one whose mesh is not in
    // the scene. The second case gets its warning at the end of the load.
    if (!name) return -1;
    const auto& meshes = scene.GetMeshes();
    for (size_t i = 0; i < meshes.size(); ++i)
        if (meshes[i]->GetNameText() == *name) return int32_t(i);
    return -1;
}

// An object shaped by a mesh and given no placement of its own (no "position",
// "rotation" or "scale", none animated) lies over its mesh. Any placement key the
// user gives means the user places the object; the keys not given keep their defaults.
void PlaceByMesh(RefSceneObject& made, const Json& object, const std::string& at,
                 bool animatedPlacement, const RefLoadedScene& loaded) {
    // An animated placement counts as one the user gave, even when the object itself has none of
    // the three keys.
    if (animatedPlacement) return;
    for (const char* key : {"position", "rotation", "scale"})
        if (object.contains(key)) return;
    // The mesh's name is read from the plug-in's block, so this works only after presets and
    // params have been written. LoadObjects calls it in that order.
    const int32_t mesh = ShapingMesh(made, *loaded.fScene.Get());
    if (mesh < 0) return;
    // Set before the fit, which is given the object but no mesh index.
    made.fPlacingMesh = mesh;
    const RefMeshFit fit = RefFitObjectToMesh(loaded, made);
    const std::string& meshName = loaded.fScene->GetMeshes()[size_t(mesh)]->GetNameText();
    if (!fit.fValid)
        Fail(at, "placed by mesh " + Quote(meshName) +
                     ": its box and placement give a scale beyond the range of a float; give "
                     "the object a \"scale\" of its own");
    made.fPlacement = fit.fPlacement;
    // One bit stands for each axis: 1 for x, 2 for y and 4 for z. A value of 5 gives the text "x,
    // z". The object still loads with this placement, so the user gets a warning and not an error.
    if (fit.fFlatAxes != 0) {
        std::string axes;
        for (int axis = 0; axis < 3; ++axis)
            if (fit.fFlatAxes & (1 << axis))
                axes += (axes.empty() ? "" : ", ") + std::string(1, "xyz"[axis]);
        RefWarn(at + ": placed by mesh " + Quote(meshName) + ", flat along " + axes +
                ": a flat mesh has no inside and shapes no gas");
    }
}

// Builds each object in a local and moves it into the list as the last step, so fObjects does not
// receive a half-filled entry when something throws. The whole scene is passed along only to find
// out whether an animation moves the object.
void LoadObjects(const Json& objects, RefLoadedScene& loaded, const RefModules& modules,
                 const Json& scene) {
    const std::string path = "objects";
    if (!objects.is_array()) Fail(path, "expected an array of objects");
    std::set<std::string> names;
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string at = Index(path, i);
        RequireObject(objects[i], at);
        // Checks the object as the user wrote it, before a look adds keys of its own.
        CheckKeys(objects[i], at,
                  {"name", "class", "look", "position", "rotation", "scale", "densityPreset",
                   "colorPreset", "colorScheme", "params", "modifiers"});
        // A null value marks an object without a look, which is then read in place. Only an object
        // with a look needs the merged copy, and it has to outlive the reference taken from it.
        const Json withLook = objects[i].contains("look") ? RefApplyLook(objects[i], at) : Json();
        const Json& object = withLook.is_null() ? objects[i] : withLook;
        if (!object.contains("name")) Fail(Key(at, "name"), "missing");
        const std::string name = Text(object["name"], Key(at, "name"));
        // The insert both records the name and reports a duplicate, as it returns false for a name
        // that is already in the set.
        if (!names.insert(name).second)
            Fail(Key(at, "name"), "an object " + Quote(name) + " exists already");
        // Objects and meshes share their names, so an object cannot be called like a mesh that was
        // loaded before it.
        if (loaded.fScene->FindMesh(name))
            Fail(Key(at, "name"), "a mesh " + Quote(name) + " exists already");
        const RefClassInfo& info = ClassOf(object, at, RefClassKind::kPrimitive);
        const Placement placement = ReadPlacement(object, at);
        // Catches params that are not an object before a plug-in object is made. RefApplyLook
        // leaves such a value in place for this test.
        if (object.contains("params")) RequireObject(object["params"], Key(at, "params"));

        RefSceneObject made;
        made.fName = name;
        made.fPrimitive = RefCreateComponent(info, modules);
        IQXUnknown* unknown = made.fPrimitive.fUnknown.Get();
        // The return codes are not looked at; the three pointers are tested together below.
        // Volume, attenuation and geometry are all required of a primitive.
        unknown->QueryInterface(IID_I3DExNewVolumePrimitive, made.fVolume.GetOutVoid());
        unknown->QueryInterface(IID_IVolumePrimitive, made.fAttenuation.GetOutVoid());
        unknown->QueryInterface(IID_I3DExGeometricPrimitive, made.fGeometry.GetOutVoid());
        if (!made.fVolume || !made.fAttenuation || !made.fGeometry)
            throw RefHostError(Key(at, "class") + ": " + info.fName +
                               " does not answer the volume and geometry interfaces");
        // Presets first, so that params can refine what a preset set.
        ApplyPresets(object, at, info, made.fPrimitive.fExchanger.Get());
        if (object.contains("params"))
            RefWriteParams(info, made.fPrimitive.GetBlock(), object["params"], Key(at, "params"));
        // Called with or without params, once presets and params are both in the block and before
        // modifiers are handed over.
        made.fPrimitive.fExchanger->ExtensionDataChanged();
        if (object.contains("modifiers"))
            LoadModifiers(object["modifiers"], Key(at, "modifiers"), made, modules);
        // The placement from the file goes in first and PlaceByMesh may replace it. The transform
        // of the instance has to be made after that, from the final values.
        made.fPlacement = placement;
        PlaceByMesh(made, object, at, RefAnimatesPlacement(scene, i), loaded);
        made.fInstance =
            loaded.fScene->AddInstance(name, unknown, RefMakeTransform(made.fPlacement));
        // Each round adds one entry or throws, so the index in fObjects equals the index in the
        // JSON array. WarnAboutEmptyObjects builds its key paths on that.
        loaded.fObjects.push_back(std::move(made));
    }
}

} // namespace

// ---------------------------------------------------------------------------

// Refuses documents nested deeper than kRefMaxJsonDepth before they are parsed:
// the walks over a parsed document (freeing, copying, printing) recurse once per
// level and would exhaust the stack. Brackets inside strings do not count.
static void CheckNesting(const std::string& text, const std::string& name) {
    // Counts open brackets without parsing, so "[[1]]" reaches a depth of 2. Whether brackets
    // match is left to the parser, which reads the same text afterwards.
    int depth = 0;
    long line = 1;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (c == '\n') ++line;
        // Inside a string only its end matters. A backslash makes the next character plain, so in
        // "a\"[" the inner quote does not end the string and the bracket is not counted.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The depth is raised before it is compared, so a document with exactly
            // kRefMaxJsonDepth levels still passes.
            if (++depth > kRefMaxJsonDepth)
                throw RefSceneError(name + ": line " + std::to_string(line) +
                                    ": nesting too deep (more than " +
                                    std::to_string(kRefMaxJsonDepth) + " levels)");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

Json RefParseJson(const std::string& text, const std::string& name) {
    // Where the parser is, so that a value it cannot hold (1e400) is named by its key
    // path like every other bad value.
    struct Frame {
        bool fArray;
        std::string fKey;
        // Starts at -1, so that the first element raises it to 0.
        long fIndex; // elements of an array seen so far, minus one
    };
    std::vector<Frame> frames;
    // Called by the parser as it reads. It keeps frames as a stack of the objects and arrays that
    // are open, which is the only record of the position once the parser throws.
    const auto track = [&frames](int, Json::parse_event_t event, Json& value) {
        using E = Json::parse_event_t;
        const bool element =
            event == E::value || event == E::object_start || event == E::array_start;
        // The element is counted in its parent before a frame of its own is pushed. The other way
        // round, a nested array would count itself.
        if (element && !frames.empty() && frames.back().fArray) ++frames.back().fIndex;
        if (event == E::object_start) frames.push_back({false, "", -1});
        if (event == E::array_start) frames.push_back({true, "", -1});
        // Overwritten by each new key, so while a value is read this is the key it belongs to. A
        // key occurs only inside an object, so there is a frame to write to.
        if (event == E::key) frames.back().fKey = value.get<std::string>();
        if ((event == E::object_end || event == E::array_end) && !frames.empty()) frames.pop_back();
        // True tells the parser to keep the value; false would drop it from the result.
        return true;
    };
    const auto where = [&frames]() {
        std::string path;
        // Goes from the outermost frame inwards. For {"a": [1, 1e400]} the object gives the key
        // "a", the array has index 0 after the 1, and the number that fails is named as element 1
        // of it.
        for (size_t i = 0; i < frames.size(); ++i) {
            if (!frames[i].fArray) {
                if (!frames[i].fKey.empty()) path = Key(path, frames[i].fKey);
            } else {
                // The innermost array's failing element is the one after the last seen.
                const long index = frames[i].fIndex + (i + 1 == frames.size() ? 1 : 0);
                // An outer array needs no step forward, because its current element was already
                // counted when it was opened.
                path = Index(path, size_t(std::max(0L, index)));
            }
        }
        // With no frame open, as for a document that is a single number, there is no key to name
        // and the word "scene" takes its place.
        return path.empty() ? std::string("scene") : path;
    };
    CheckNesting(text, name);
    try {
        return Json::parse(text, track);
    } catch (const Json::out_of_range& error) {
        // A number too large for a double: named by its key path.
        std::string message = error.what();
        // The library puts a tag in square brackets in front of its messages. The text after the
        // bracket and the space is kept; a message without the tag stays whole.
        const size_t start = message.find("] ");
        if (start != std::string::npos) message = message.substr(start + 2);
        throw RefSceneError(name + ": " + where() + ": malformed JSON: " + message);
    } catch (const Json::exception& error) {
        // The out_of_range handler has to stand before this one, because its type derives from
        // this one. Other errors keep the position the library gives and get no key path.
        std::string message = error.what();
        const size_t start = message.find("] ");
        if (start != std::string::npos) message = message.substr(start + 2);
        // Line breaks become spaces, so that the message stays on one line.
        for (char& c : message)
            if (c == '\n' || c == '\r') c = ' ';
        throw RefSceneError(name + ": malformed JSON: " + message);
    }
}

namespace {

// Objects that load but show no gas: shaped by a mesh the scene does not have, or
// of density 0 (at the first frame).
void WarnAboutEmptyObjects(const RefLoadedScene& loaded) {
    // Collected once for all objects; the names serve as suggestions when a mesh name is misspelt.
    std::vector<std::string> meshes;
    for (const auto& mesh : loaded.fScene->GetMeshes())
        meshes.push_back(mesh->GetNameText());
    for (size_t i = 0; i < loaded.fObjects.size(); ++i) {
        const RefSceneObject& object = loaded.fObjects[i];
        const uint8_t* block = static_cast<const uint8_t*>(object.fPrimitive.GetBlock());
        const RefParamField* density = object.fPrimitive.fClass->FindField("fDensity");
        if (!block) continue;
        // The path points to the params even when the value came from a preset, a look or a
        // default, since that is where the user can set it.
        const std::string at = Index("objects", i) + ".params";
        // Holds a name only when the object takes its shape from a mesh. For other shapes an
        // unknown fMeshName has no effect and gives no warning.
        const std::optional<std::string> mesh = ShapingMeshName(object);
        if (mesh && !loaded.fScene->FindMesh(*mesh))
            RefWarn(at + ".fMeshName: no mesh " + Quote(*mesh) + " in the scene" +
                    RefDidYouMean(*mesh, meshes) + "; the gas is empty");
        if (density) {
            float value;
            std::memcpy(&value, block + density->fOffset, sizeof value);
            // Only an exact zero counts, so a very thin gas gives no warning. A class without the
            // field is skipped.
            if (value == 0.0f) RefWarn(at + ".fDensity: 0 gives no gas; the object is invisible");
        }
    }
}

} // namespace

std::unique_ptr<RefLoadedScene> RefLoadScene(const Json& scene, RefHost& host,
                                             const RefModules& modules,
                                             const std::string& baseDirectory) {
    RequireObject(scene, "scene");
    CheckKeys(
        scene, "",
        {"image", "camera", "unitScale", "lights", "shaders", "meshes", "objects", "animation"});
    // Owned from the start, so that an exception from a later section frees what has been loaded
    // so far.
    std::unique_ptr<RefLoadedScene> loaded(new RefLoadedScene(host));
    // Created before the first section is read and kept until the function returns, so that it
    // spans the whole load, including the warnings about empty objects.
    const RefWarningCollector collect(loaded->fWarnings);
    if (scene.contains("image")) LoadImage(scene["image"], *loaded);
    if (scene.contains("unitScale"))
        loaded->fScene->SetUnitScale(Float(scene["unitScale"], "unitScale"));
    RefCamera& camera = *loaded->fScene->GetCamera();
    // Runs without a "camera" section too: the empty object makes LoadCamera set its defaults.
    LoadCamera(scene.contains("camera") ? scene["camera"] : Json::object(), camera);
    if (scene.contains("lights")) LoadLights(scene["lights"], *loaded->fScene.Get());
    if (scene.contains("shaders")) LoadShaders(scene["shaders"], *loaded->fScene.Get(), modules);
    if (scene.contains("meshes")) LoadMeshes(scene["meshes"], *loaded, baseDirectory);
    if (scene.contains("objects")) LoadObjects(scene["objects"], *loaded, modules, scene);
    if (scene.contains("animation")) {
        loaded->fAnimation = RefLoadAnimation(scene, *loaded);
        // Applied at once, so that the scene is handed out in its first state and the test for
        // density 0 sees the animated values.
        loaded->fAnimation->ApplyFrame(*loaded, loaded->fAnimation->fFirstFrame);
    }
    WarnAboutEmptyObjects(*loaded);
    return loaded;
}

RefSceneFileText RefReadSceneFile(const std::string& path) {
    struct stat status;
    // Some systems open a directory as a file and fail only on reading, so it is told apart first.
    // A failing stat is passed over here, and opening the file then reports the problem.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw RefSceneError(path + ": is a directory, not a scene file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw RefSceneError(path + ": cannot read the scene file");
    std::ostringstream text;
    // An empty file gives an empty text without an error here, and the parser refuses it later.
    text << file.rdbuf();
    if (file.bad()) throw RefSceneError(path + ": cannot read the scene file");
    // Mesh files are named relative to the scene file.
    const size_t slash = path.find_last_of('/');
    // Three cases: "scene.json" gives "", "/scene.json" gives "/" and "a/b/scene.json" gives
    // "a/b". Without the middle case a file in the root would look like one in the working
    // directory.
    const std::string directory =
        slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
    return {text.str(), directory};
}

std::unique_ptr<RefLoadedScene> RefLoadSceneFile(const std::string& path, RefHost& host,
                                                 const RefModules& modules) {
    // The path serves twice: parse errors are reported under it, and its directory is the base for
    // mesh files.
    const RefSceneFileText file = RefReadSceneFile(path);
    return RefLoadScene(RefParseJson(file.fText, path), host, modules, file.fDirectory);
}
