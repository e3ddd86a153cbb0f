// Animation of a loaded scene: keys for numbers and vectors the scene sets,
// addressed by the key paths the loader's errors use, and the host's step
// between frames. A frame is applied the way a host drives an animation render:
// new values are written into the components' blocks in place, followed by
// ExtensionDataChanged; instances are moved; lights get their new direction,
// position or colour and the modules notice them at their next ray. Nothing is
// rebuilt: the modules' own change detection decides what to recompute.
//
// Scene form:
//   "animation": { "frames": [1, 48], "rate": 24, "interpolation": "linear",
//                  "keys": { "objects[0].params.fNoiseOffsetZ": [[1, 0], [48, -2]],
//                            "lights[0].direction": { "interpolation": "smooth",
//                                                     "keys": [[1, [0, 1, -1]], [48, [1, 0, -1]]] }
//                                                     },
//                            "objects[0].scale": [[1, 1], [48, [1, 1, 2]]],
//                            "meshes[0].position": [[1, [0, 0, 0]], [48, [4, 0, 0]]],
//                            "camera.position": [[1, [0, -30, 2]], [48, [10, -25, 4]]] } }
// A scale key is one number (uniform) or [x, y, z]; the camera's position, target
// and up are vectors, its fov (perspective) and height (orthographic) numbers.
// An object placed by its mesh (RefSceneObject::fPlacingMesh) follows the mesh's
// keys and its own fSize; an object whose placement is keyed is placed by its keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/QXGeometry.h"
#include "refhost/params/RefJsonValues.h"

class RefLoadedScene;
struct RefParamField;

enum class RefInterpolation {
    kLinear, // straight between keys
    kSmooth, // eased in and out at every key (cubic 3t² − 2t³ per segment): no overshoot
};

// One animated value: its key path, what it drives and its keys (frames strictly
// increasing; each value one number or a vector of the target's width).
struct RefAnimationTrack {
    enum class Target {
        kParam,          // objects[i].params.NAME
        kModifierParam,  // objects[i].modifiers[j].params.NAME
        kPosition,       // objects[i].position
        kRotation,       // objects[i].rotation (degrees about x, then y, then z)
        kScale,          // objects[i].scale (per axis)
        kMeshPosition,   // meshes[i].position
        kMeshRotation,   // meshes[i].rotation (degrees about x, then y, then z)
        kMeshScale,      // meshes[i].scale (per axis)
        kLightVector,    // lights[i].direction (distant) or lights[i].position (point)
        kLightColor,     // lights[i].color
        kCameraPosition, // camera.position
        kCameraTarget,   // camera.target
        kCameraUp,       // camera.up
        kCameraFov,      // camera.fov (degrees, perspective)
        kCameraHeight,   // camera.height (scene units, orthographic)
    };

    std::string fPath;
    Target fTarget = Target::kParam;
    size_t fObject = 0;
    size_t fModifier = 0;
    size_t fLight = 0;
    size_t fMesh = 0;
    const RefParamField* fField = nullptr; // the block field of a param target
    RefInterpolation fInterpolation = RefInterpolation::kLinear;
    bool fInteger = false; // an integer field: the value is rounded to the nearest
    std::vector<double> fFrames;
    std::vector<std::vector<double>> fValues;

    // The value at a frame: the first key's before it, the last key's after it.
    std::vector<double> Evaluate(double frame) const;
};

class RefAnimation {
public:
    int32_t fFirstFrame = 1;
    int32_t fLastFrame = 1;
    double fRate = 24.0; // frames per second (for the user; frames are what is keyed)
    std::vector<RefAnimationTrack> fTracks;

    // Brings the scene to a frame. Call it between frames only, when no thread
    // renders: blocks, transforms and lights are written without locks, exactly
    // as a host edits between the frames of an animation render. A component
    // whose values did not change is not notified.
    void ApplyFrame(RefLoadedScene& scene, double frame) const;

    // The placement each object was loaded with (animated tracks replace parts of it).
    using Placement = RefJson::Placement;
    std::vector<Placement> fPlacements;
    // The placement each mesh was loaded with, in the order of the scene's meshes.
    std::vector<Placement> fMeshPlacements;

    // The camera's view as loaded (animated tracks replace parts of it).
    struct CameraView {
        TVector3 fPosition;
        TVector3 fTarget;
        TVector3 fUp;
    };
    CameraView fCamera;
};

// Whether the scene's "animation" keys the placement of objects[object]
// (objects[i].position, rotation or scale); false for an animation the loader will
// refuse. The loader asks before the animation is read: such an object is placed
// by its keys, not by its mesh.
bool RefAnimatesPlacement(const nlohmann::ordered_json& scene, size_t object);

// Reads the scene's "animation" (the whole scene is given so that paths can be
// checked against it and placements read). Throws RefSceneError naming the key
// path at fault.
std::unique_ptr<RefAnimation> RefLoadAnimation(const nlohmann::ordered_json& scene,
                                               const RefLoadedScene& loaded);
