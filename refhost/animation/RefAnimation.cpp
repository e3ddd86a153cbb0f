/*
 * Turns the "animation" part of a scene into tracks and then writes their values into the loaded
 * scene for one frame at a time. RefLoadAnimation reads the settings first and then each track:
 * the key path is resolved against the scene, which fixes the target and the number of floats per
 * key, and only then are the keys read and checked. ApplyFrame evaluates the tracks, collects
 * placements and the camera view in local copies, and afterwards moves meshes, then objects, and
 * last notifies the components whose blocks changed. Because input is refused while loading, with
 * a RefSceneError that names the path, ApplyFrame uses the stored indices, widths and field
 * pointers without checking them again.
 */
#include "refhost/animation/RefAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#include "refhost/components/RefParameterComponent.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/params/ParamTables.h"
#include "refhost/params/RefParamValues.h"
#include "refhost/scene/RefLoadedScene.h"
#include "refhost/scene/RefScene.h"

using Json = nlohmann::ordered_json;

namespace {

// Since this never returns, callers may treat what follows as reached only by valid input, and
// functions such as Interpolation can end in a call to it without a return value.
[[noreturn]] void Fail(const std::string& path, const std::string& message) {
    throw RefSceneError(path + ": " + message);
}

std::string Index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// Values are kept as double for interpolation but end up as float in blocks, vectors and the
// camera, so a number that would overflow there is refused here. Integers in the JSON are accepted
// and converted.
double Number(const Json& value, const std::string& path) {
    if (!value.is_number()) Fail(path, "expected a number");
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<float>::max()))
        Fail(path, "number out of the range of a float");
    return number;
}

RefInterpolation Interpolation(const Json& value, const std::string& path) {
    if (value.is_string()) {
        if (value.get<std::string>() == "linear") return RefInterpolation::kLinear;
        if (value.get<std::string>() == "smooth") return RefInterpolation::kSmooth;
    }
    Fail(path, "expected \"linear\" or \"smooth\"");
}

// Expects digits only, as captured by \d+ in the key path patterns, so std::stoul has at least one
// digit to read. The limit of nine digits keeps the value at 999999999 or below, which fits an
// unsigned long of 32 bits, so std::stoul cannot throw its own out_of_range. The length is what
// counts: ten digits are refused even with leading zeros.
size_t ParseIndex(const std::string& digits, const std::string& path) {
    if (digits.size() > 9) Fail(path, "index out of range");
    return static_cast<size_t>(std::stoul(digits));
}

// A camera key: which part of the view or projection it drives.
void ResolveCamera(RefAnimationTrack& track, const RefCamera& camera, const std::string& which,
                   const std::string& at, size_t& width) {
    using Target = RefAnimationTrack::Target;
    const bool perspective = camera.GetProjection() == RefCamera::Projection::kPerspective;
    // Three floats suit position, target and up; the fov and height branches reduce this to one.
    width = 3;
    if (which == "position") {
        track.fTarget = Target::kCameraPosition;
    } else if (which == "target") {
        track.fTarget = Target::kCameraTarget;
    } else if (which == "up") {
        track.fTarget = Target::kCameraUp;
    } else if (which == "fov") {
        if (!perspective) Fail(at, "an orthographic camera has no fov (animate camera.height)");
        track.fTarget = Target::kCameraFov;
        // The final else can only be "height", because kCamera in Resolve admits just the five
        // names. A name added to that pattern needs its own branch here, or it would be taken for
        // the height.
        width = 1;
    } else {
        if (perspective) Fail(at, "a perspective camera has no height (animate camera.fov)");
        track.fTarget = Target::kCameraHeight;
        width = 1;
    }
}

// Resolves a key path against the loaded scene; the width is the number of floats
// each key value holds.
void Resolve(RefAnimationTrack& track, const RefLoadedScene& loaded, const std::string& at,
             size_t& width) {
    // The patterns are static so that they are compiled once and not for every track. They are
    // used with regex_match, which must consume the whole path, so trailing text such as
    // "objects[0].position.x" matches none of them and ends in the error below.
    static const std::regex kObjectParam(R"(objects\[(\d+)\]\.params\.([A-Za-z0-9_]+))");
    static const std::regex kModifierParam(
        R"(objects\[(\d+)\]\.modifiers\[(\d+)\]\.params\.([A-Za-z0-9_]+))");
    static const std::regex kPlacement(R"(objects\[(\d+)\]\.(position|rotation|scale))");
    static const std::regex kMeshPlacement(R"(meshes\[(\d+)\]\.(position|rotation|scale))");
    static const std::regex kLight(R"(lights\[(\d+)\]\.(direction|position|color))");
    static const std::regex kCamera(R"(camera\.(position|target|up|fov|height))");
    // The match results hold iterators into this string, so track.fPath must not be modified while
    // match is in use.
    const std::string& path = track.fPath;
    std::smatch match;
    // Turns the captured digits into an index that is valid for loaded.fObjects, or fails.
    // ApplyFrame later indexes with it unchecked, so the scene's objects must keep their number
    // and order after loading.
    auto object = [&](const std::string& digits) {
        const size_t i = ParseIndex(digits, at);
        if (i >= loaded.fObjects.size())
            Fail(at, "no objects[" + std::to_string(i) + "] in the scene (" +
                         std::to_string(loaded.fObjects.size()) + " objects)");
        return i;
    };
    // Looks the parameter up in the class's field table and derives the key width from its type. A
    // float array field with fCount 3 therefore takes keys of three numbers, while fields that are
    // neither numbers nor float arrays are refused.
    auto field = [&](const RefClassInfo& info, const std::string& name) {
        const RefParamField* found = info.FindField(name);
        if (!found) Fail(at, "unknown parameter " + name + " of " + info.fName);
        if (found->fType == RefParamType::kFloat) {
            width = 1;
        } else if (found->fType == RefParamType::kInt32) {
            width = 1;
            // Makes Evaluate round in-between values and ApplyFrame write an int32_t instead of a
            // float into the block.
            track.fInteger = true;
        } else if (found->fType == RefParamType::kFloatArray) {
            width = found->fCount;
        } else {
            Fail(at, name + " of " + info.fName +
                         " cannot be animated (numbers and vectors of numbers only)");
        }
        // Points into the class's table and is not a copy. The table must outlive the track, since
        // ApplyFrame takes the byte offset from it.
        track.fField = found;
    };
    if (std::regex_match(path, match, kObjectParam)) {
        track.fTarget = RefAnimationTrack::Target::kParam;
        track.fObject = object(match[1]);
        field(*loaded.fObjects[track.fObject].fPrimitive.fClass, match[2]);
    } else if (std::regex_match(path, match, kModifierParam)) {
        track.fTarget = RefAnimationTrack::Target::kModifierParam;
        track.fObject = object(match[1]);
        const auto& modifiers = loaded.fObjects[track.fObject].fModifiers;
        // The modifier index is checked against the list of this one object, so the object index
        // has to be resolved first.
        track.fModifier = ParseIndex(match[2], at);
        if (track.fModifier >= modifiers.size())
            Fail(at, "no modifiers[" + std::to_string(track.fModifier) + "] on objects[" +
                         std::to_string(track.fObject) + "] (" + std::to_string(modifiers.size()) +
                         " modifiers)");
        field(*modifiers[track.fModifier]->GetClassInfo(), match[3]);
    } else if (std::regex_match(path, match, kPlacement)) {
        track.fObject = object(match[1]);
        const std::string which = match[2];
        track.fTarget = which == "position"   ? RefAnimationTrack::Target::kPosition
                        : which == "rotation" ? RefAnimationTrack::Target::kRotation
                                              : RefAnimationTrack::Target::kScale;
        width = 3;
    } else if (std::regex_match(path, match, kMeshPlacement)) {
        track.fMesh = ParseIndex(match[1], at);
        const size_t count = loaded.fScene->GetMeshes().size();
        if (track.fMesh >= count)
            Fail(at, "no meshes[" + std::to_string(track.fMesh) + "] in the scene (" +
                         std::to_string(count) + " meshes)");
        const std::string which = match[2];
        track.fTarget = which == "position"   ? RefAnimationTrack::Target::kMeshPosition
                        : which == "rotation" ? RefAnimationTrack::Target::kMeshRotation
                                              : RefAnimationTrack::Target::kMeshScale;
        width = 3;
    } else if (std::regex_match(path, match, kLight)) {
        track.fLight = ParseIndex(match[1], at);
        const int32_t count = loaded.fScene->GetLightCount();
        if (track.fLight >= size_t(count))
            Fail(at, "no lights[" + std::to_string(track.fLight) + "] in the scene (" +
                         std::to_string(count) + " lights)");
        // Reached only after the range check above, so the index refers to an existing light.
        const RefLight& light = *loaded.fScene->GetLightNoRef(int32_t(track.fLight));
        const std::string which = match[2];
        const bool distant = light.GetType() == RefLight::Type::kDistant;
        if (which == "direction" && !distant) Fail(at, "a point light has no direction");
        if (which == "position" && distant) Fail(at, "a distant light has no position");
        // Direction and position share one target because ApplyFrame hands both to SetVector. The
        // light's type was compared with the name just above, so the vector has the meaning this
        // light expects. ReadKeys has to go back to the path to tell the two apart.
        track.fTarget = which == "color" ? RefAnimationTrack::Target::kLightColor
                                         : RefAnimationTrack::Target::kLightVector;
        width = 3;
    } else if (std::regex_match(path, match, kCamera)) {
        ResolveCamera(track, *loaded.fScene->GetCamera(), match[1], at, width);
    } else {
        Fail(at, "not an animatable key path (objects[i].params.NAME, "
                 "objects[i].modifiers[j].params.NAME, objects[i].position, "
                 "objects[i].rotation, objects[i].scale, meshes[i].position, "
                 "meshes[i].rotation, meshes[i].scale, lights[i].direction, "
                 "lights[i].position, lights[i].color, camera.position, camera.target, "
                 "camera.up, camera.fov, camera.height)");
    }
}

// One number of a key. A parameter's keys are checked as the loader checks the
// parameter; since every interpolation stays between its two keys (see Evaluate) and
// the hard ranges are intervals, no frame between checked keys can leave the range.
double KeyNumber(const RefAnimationTrack& track, const Json& value, const std::string& path) {
    // Runs before the parameter check so that the latter only sees a finite number within float
    // range. Targets other than parameters have no fField and get just this check here, with
    // CheckKey adding their limits.
    const double number = Number(value, path);
    if (track.fField) RefCheckParamNumber(*track.fField, value, path);
    return number;
}

// The limits the loader puts on the value a key animates.
void CheckKey(const RefAnimationTrack& track, const std::vector<double>& value,
              const std::string& at) {
    using Target = RefAnimationTrack::Target;
    // The same bound serves the camera's vectors and an orthographic height.
    const double reach = kRefMaxCameraCoordinate;
    switch (track.fTarget) {
    case Target::kScale:
    case Target::kMeshScale:
        // The comparison is negated so that a value that compares false with everything would be
        // refused too. Zero is excluded, and since interpolation stays between its keys, a scale
        // cannot pass through zero between two valid ones.
        for (double v : value)
            if (!(v > 0.0)) Fail(at, "must be greater than 0");
        break;
    case Target::kCameraPosition:
    case Target::kCameraTarget:
    case Target::kCameraUp:
        for (size_t i = 0; i < value.size(); ++i)
            if (!(std::fabs(value[i]) <= reach))
                Fail(Index(at, i), "beyond the ray tracer's reach (allowed: -1e+15 … 1e+15)");
        // Only up is tested for zero length, as a position or target at the origin is valid. Two
        // valid up keys can still meet at zero in between, for example (0, 0, 1) and (0, 0, -1)
        // halfway; ApplyFrame leaves that case to SetView.
        if (track.fTarget == Target::kCameraUp && value[0] == 0.0 && value[1] == 0.0 &&
            value[2] == 0.0)
            Fail(at, "must not be the zero vector");
        break;
    case Target::kCameraFov:
        if (!(value[0] > 0.0 && value[0] < 180.0)) Fail(at, "expected degrees between 0 and 180");
        break;
    case Target::kCameraHeight:
        if (!(value[0] > 0.0 && value[0] <= reach))
            Fail(at, "expected a height greater than 0 and at most 1e+15 scene units");
        break;
    // Parameters were already checked number by number in KeyNumber, and the remaining placement
    // and light values have no limits here beyond those of Number.
    default:
        break;
    }
}

// Appends to fFrames and fValues in step, so both have the same length and at least one element
// afterwards. Evaluate relies on this, and on every value having exactly width numbers. The track
// must already be resolved, because its target and field decide which checks apply.
void ReadKeys(RefAnimationTrack& track, const Json& keys, const std::string& at, size_t width) {
    if (!keys.is_array() || keys.empty()) Fail(at, "expected a non-empty array of [frame, value]");
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string keyAt = Index(at, k);
        const Json& key = keys[k];
        if (!key.is_array() || key.size() != 2) Fail(keyAt, "expected [frame, value]");
        const double frame = Number(key[0], Index(keyAt, 0));
        // Strictly increasing frames keep the divisor in Evaluate above zero, so two keys on the
        // same frame are refused. Frames may be fractional or negative, and they are not compared
        // with the animation's first and last frame.
        if (!track.fFrames.empty() && !(frame > track.fFrames.back()))
            Fail(Index(keyAt, 0), "frames of keys must increase");
        std::vector<double> value;
        const std::string valueAt = Index(keyAt, 1);
        const bool scale = track.fTarget == RefAnimationTrack::Target::kScale ||
                           track.fTarget == RefAnimationTrack::Target::kMeshScale;
        // A scale given as a single number is spread over the three axes, so [48, 2] is stored as
        // (2, 2, 2) and can be interpolated against a key such as [1, 1, 2].
        const bool uniformScale = scale && key[1].is_number();
        // A target of width 1 takes a bare number; an array holding one number fails in Number.
        if (width == 1 || uniformScale) {
            value.assign(width, KeyNumber(track, key[1], valueAt));
        } else {
            if (!key[1].is_array() || key[1].size() != width)
                Fail(valueAt, "expected an array of " + std::to_string(width) + " numbers");
            for (size_t i = 0; i < width; ++i)
                value.push_back(KeyNumber(track, key[1][i], Index(valueAt, i)));
        }
        CheckKey(track, value, valueAt);
        // This test sits here and not in CheckKey because kLightVector covers both kinds of light:
        // a zero direction is refused, whereas a point light at the origin is allowed. The path is
        // what distinguishes them.
        if (track.fTarget == RefAnimationTrack::Target::kLightVector && value[0] == 0.0 &&
            value[1] == 0.0 && value[2] == 0.0 &&
            track.fPath.find("direction") != std::string::npos)
            Fail(valueAt, "must not be the zero vector");
        track.fFrames.push_back(frame);
        track.fValues.push_back(std::move(value));
    }
}

// "frames": [first, last].
void ReadFrames(const Json& frames, const std::string& at, RefAnimation& result) {
    // The JSON type must be an integer, so 24.0 is refused although its value is whole.
    if (!frames.is_array() || frames.size() != 2 || !frames[0].is_number_integer() ||
        !frames[1].is_number_integer())
        Fail(at, "expected [first, last] frame numbers (integers)");
    const int64_t first = frames[0].get<int64_t>();
    const int64_t last = frames[1].get<int64_t>();
    // The comparison is done in 64 bits, before the values are narrowed to int32_t, so the casts
    // below lose nothing. First and last may be equal, which gives an animation of one frame.
    if (first < 0 || last > 999999 || last < first)
        Fail(at, "expected 0 <= first <= last <= 999999");
    result.fFirstFrame = int32_t(first);
    result.fLastFrame = int32_t(last);
}

// Needs three numbers, which holds for each target ApplyFrame uses it on, as Resolve gave them
// width 3.
TVector3 ToVector(const std::vector<double>& value) {
    return TVector3(float(value[0]), float(value[1]), float(value[2]));
}

} // namespace

std::vector<double> RefAnimationTrack::Evaluate(double frame) const {
    // These two exits hold the end values outside the keyed span and also cover a track with a
    // single key. Past them the frame lies strictly between the first and last key, so the search
    // below stops inside the array.
    if (frame <= fFrames.front()) return fValues.front();
    if (frame >= fFrames.back()) return fValues.back();
    size_t k = 1;
    while (fFrames[k] < frame)
        ++k;
    // With keys [1, 0] and [48, -2], frame 24.5 gives t = 23.5 / 47 = 0.5 and a value of -1. At
    // frame 12.75 t is 0.25: linear gives -0.5, while smooth turns t into 0.0625 * 2.5 = 0.15625
    // and gives -0.3125.
    double t = (frame - fFrames[k - 1]) / (fFrames[k] - fFrames[k - 1]);
    if (fInterpolation == RefInterpolation::kSmooth) t = t * t * (3.0 - 2.0 * t);
    const std::vector<double>& a = fValues[k - 1];
    const std::vector<double>& b = fValues[k];
    std::vector<double> value(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Between the keys also after rounding (a + (b - a) * 1 need not be b), so that
        // a value between two keys in a range stays in it.
        value[i] = std::clamp(a[i] + (b[i] - a[i]) * t, std::min(a[i], b[i]), std::max(a[i], b[i]));
        // std::round takes halves away from zero, so halfway between 2 and 3 the result is 3. An
        // integer parameter thus moves in steps and often stays unchanged from one frame to the
        // next, which ApplyFrame notices.
        if (fInteger) value[i] = std::round(value[i]);
    }
    return value;
}

void RefAnimation::ApplyFrame(RefLoadedScene& scene, double frame) const {
    // Which components and instances changed, so that each is told once.
    std::vector<bool> objectChanged(scene.fObjects.size(), false);
    std::vector<std::vector<bool>> modifierChanged(scene.fObjects.size());
    for (size_t i = 0; i < scene.fObjects.size(); ++i)
        modifierChanged[i].assign(scene.fObjects[i].fModifiers.size(), false);
    // Starts from the placements as loaded and not from the previous frame. With only the position
    // keyed, rotation and scale keep their loaded values, and the keyed placement for a frame does
    // not depend on which frame was applied before.
    std::vector<Placement> placements = fPlacements;
    std::vector<bool> placed(scene.fObjects.size(), false);
    std::vector<Placement> meshPlacements = fMeshPlacements;
    std::vector<bool> meshPlaced(fMeshPlacements.size(), false);
    // As with placements, parts of the view without a track come from the loaded camera.
    CameraView view = fCamera;
    bool viewed = false;

    // Writes floats (or rounded integers) into a block; true when any byte changed.
    auto write = [](const RefAnimationTrack& track, void* block, const std::vector<double>& v) {
        // Assumes the block belongs to the class the field was looked up in, since the offset is
        // applied without a check. Elements are four bytes each and lie one after another.
        uint8_t* at = static_cast<uint8_t*>(block) + track.fField->fOffset;
        bool changed = false;
        for (size_t i = 0; i < v.size(); ++i) {
            uint8_t bytes[4];
            if (track.fInteger) {
                // Converting a double outside the range of int32_t is undefined in C++, so the
                // value is limited first. Both limits are exact as doubles.
                const double clamped =
                    std::min(std::max(v[i], double(INT32_MIN)), double(INT32_MAX));
                const int32_t n = static_cast<int32_t>(clamped);
                std::memcpy(bytes, &n, 4);
            } else {
                const float f = static_cast<float>(v[i]);
                std::memcpy(bytes, &f, 4);
            }
            // Compares bytes and not numbers, so a change from 0.0 to -0.0 counts as a change.
            // Values are compared after narrowing: a difference too small for a float leaves the
            // block as it is and causes no notification.
            if (std::memcmp(at + 4 * i, bytes, 4) != 0) {
                std::memcpy(at + 4 * i, bytes, 4);
                changed = true;
            }
        }
        return changed;
    };

    for (const RefAnimationTrack& track : fTracks) {
        const std::vector<double> value = track.Evaluate(frame);
        switch (track.fTarget) {
        case RefAnimationTrack::Target::kParam:
            // The notification is deferred to the end, so several tracks on one component's block
            // lead to a single ExtensionDataChanged.
            if (write(track, scene.fObjects[track.fObject].fPrimitive.GetBlock(), value))
                objectChanged[track.fObject] = true;
            break;
        case RefAnimationTrack::Target::kModifierParam: {
            RefParameterComponent& modifier =
                *scene.fObjects[track.fObject].fModifiers[track.fModifier].Get();
            if (write(track, modifier.GetParameterBlock(), value))
                modifierChanged[track.fObject][track.fModifier] = true;
            break;
        }
        case RefAnimationTrack::Target::kPosition:
            // Position, rotation and scale come from separate tracks and are gathered in one
            // placement; the transform is built from it once, after all tracks have been
            // evaluated.
            placements[track.fObject].fPosition = ToVector(value);
            placed[track.fObject] = true;
            break;
        case RefAnimationTrack::Target::kRotation:
            placements[track.fObject].fRotation = ToVector(value);
            placed[track.fObject] = true;
            break;
        case RefAnimationTrack::Target::kScale:
            placements[track.fObject].fScale = ToVector(value);
            placed[track.fObject] = true;
            break;
        case RefAnimationTrack::Target::kMeshPosition:
            meshPlacements[track.fMesh].fPosition = ToVector(value);
            meshPlaced[track.fMesh] = true;
            break;
        case RefAnimationTrack::Target::kMeshRotation:
            meshPlacements[track.fMesh].fRotation = ToVector(value);
            meshPlaced[track.fMesh] = true;
            break;
        case RefAnimationTrack::Target::kMeshScale:
            meshPlacements[track.fMesh].fScale = ToVector(value);
            meshPlaced[track.fMesh] = true;
            break;
        case RefAnimationTrack::Target::kLightVector: {
            // The modules see a moved light at their next ray (they compare the lights
            // with their own records on every call).
            RefLight& light = *scene.fScene->GetLightNoRef(int32_t(track.fLight));
            light.SetVector(ToVector(value));
            break;
        }
        case RefAnimationTrack::Target::kLightColor: {
            RefLight& light = *scene.fScene->GetLightNoRef(int32_t(track.fLight));
            // Colour keys hold three numbers, so alpha is fixed at 1.
            light.SetColor(TQXColorRGBA(float(value[0]), float(value[1]), float(value[2]), 1.0f));
            break;
        }
        case RefAnimationTrack::Target::kCameraPosition:
            // The three parts of the view are collected and set together after the loop. Setting
            // them one by one would present SetView with mixtures of new and old vectors, which
            // might be degenerate although the final view is not.
            view.fPosition = ToVector(value);
            viewed = true;
            break;
        case RefAnimationTrack::Target::kCameraTarget:
            view.fTarget = ToVector(value);
            viewed = true;
            break;
        case RefAnimationTrack::Target::kCameraUp:
            view.fUp = ToVector(value);
            viewed = true;
            break;
        case RefAnimationTrack::Target::kCameraFov:
            // Can be set at once since it is independent of the view. ResolveCamera accepted this
            // track only for a perspective camera, so the call does not switch the projection; the
            // height below is the orthographic counterpart.
            scene.fScene->GetCamera()->SetPerspective(float(value[0]));
            break;
        case RefAnimationTrack::Target::kCameraHeight:
            scene.fScene->GetCamera()->SetOrthographic(float(value[0]));
            break;
        }
    }
    // A view that degenerates between keys (the camera on its target, up along the
    // view) keeps the frame before: SetView changes nothing then.
    if (viewed) scene.fScene->GetCamera()->SetView(view.fPosition, view.fTarget, view.fUp);

    // Meshes move before the objects they place are laid over them.
    const auto& meshes = scene.fScene->GetMeshes();
    for (size_t m = 0; m < meshPlaced.size() && m < meshes.size(); ++m) {
        // A mesh without placement keys keeps the transform it already has.
        if (!meshPlaced[m]) continue;
        // The scene's record is updated together with the transform so that the two agree when
        // objects are fitted to their meshes below.
        scene.fMeshPlacements[m] = meshPlacements[m];
        meshes[m]->SetTransform(RefMakeTransform(meshPlacements[m]));
    }

    for (size_t i = 0; i < scene.fObjects.size(); ++i) {
        RefSceneObject& object = scene.fObjects[i];
        // Keys take precedence over fitting: an object with a keyed placement is not laid over its
        // mesh, even if it has one. For the rest, a negative fPlacingMesh means there is no mesh
        // to follow, and it must be tested before the value is used as an index. A change to
        // whichever parameter triggers a new fit, since objectChanged does not record which field
        // was written.
        if (placed[i]) {
            object.fPlacement = placements[i];
            object.fInstance->SetTransform(RefMakeTransform(placements[i]));
        } else if (object.fPlacingMesh >= 0 &&
                   (meshPlaced[size_t(object.fPlacingMesh)] || objectChanged[i])) {
            // Laid over its mesh again (the mesh moved, or fSize may have changed). A
            // frame whose fit leaves the range of a float keeps the frame before.
            const RefMeshFit fit = RefFitObjectToMesh(scene, object);
            if (fit.fValid) {
                object.fPlacement = fit.fPlacement;
                object.fInstance->SetTransform(RefMakeTransform(fit.fPlacement));
            }
        }
        bool anyModifier = false;
        for (size_t j = 0; j < object.fModifiers.size(); ++j) {
            if (!modifierChanged[i][j]) continue;
            // The modifiers are told before the primitive that uses them, and only those whose own
            // block changed.
            object.fModifiers[j]->GetDataExchanger()->ExtensionDataChanged();
            anyModifier = true;
        }
        // A modifier's new values change the density the primitive's light grid was
        // built from, so the primitive is told as well (it refreshes its modifiers
        // and rebuilds the grid at its next ray).
        if (objectChanged[i] || anyModifier) object.fPrimitive.fExchanger->ExtensionDataChanged();
    }
}

namespace {

// The animation's own keys: frames, rate and the interpolation its tracks default to.
RefInterpolation ReadSettings(const Json& animation, const std::string& path,
                              RefAnimation& result) {
    // Applies when the animation names no interpolation. Missing frames and rate likewise leave
    // the defaults of RefAnimation in place.
    RefInterpolation interpolation = RefInterpolation::kLinear;
    for (auto it = animation.begin(); it != animation.end(); ++it) {
        const std::string at = path + "." + it.key();
        if (it.key() == "frames") {
            ReadFrames(it.value(), at, result);
        } else if (it.key() == "rate") {
            result.fRate = Number(it.value(), at);
            if (!(result.fRate > 0.0)) Fail(at, "must be greater than 0");
        } else if (it.key() == "interpolation") {
            // Returned to the caller and not stored, because it is only the default that each
            // track starts from.
            interpolation = Interpolation(it.value(), at);
        } else if (it.key() != "keys") {
            // "keys" is let through without being read here. It waits until this loop has
            // finished, so an "interpolation" written after "keys" in the scene still applies to
            // all tracks.
            Fail(at, "unknown key (frames, rate, interpolation, keys)");
        }
    }
    return interpolation;
}

// One entry of "keys": a list of keys, or an object with its own interpolation.
RefAnimationTrack ReadTrack(const std::string& keyPath, const Json& entry, const std::string& at,
                            RefInterpolation interpolation, const RefLoadedScene& loaded) {
    RefAnimationTrack track;
    track.fPath = keyPath;
    track.fInterpolation = interpolation;
    size_t width = 1;
    // Has to come before ReadKeys, which needs the target, the field and the width.
    Resolve(track, loaded, at, width);
    // The short form, a bare list of keys. Values of other types also go this way and are refused
    // by ReadKeys, as it expects an array.
    if (!entry.is_object()) {
        ReadKeys(track, entry, at, width);
        return track;
    }
    // Unknown names are errors, so a misspelt "interpolation" is reported instead of silently
    // leaving the default in force.
    for (auto field = entry.begin(); field != entry.end(); ++field)
        if (field.key() != "interpolation" && field.key() != "keys")
            Fail(at + "." + field.key(), "unknown key (interpolation, keys)");
    // The const operator[] of the JSON library requires the key to exist, hence the test before
    // each lookup.
    if (entry.contains("interpolation"))
        track.fInterpolation = Interpolation(entry["interpolation"], at + ".interpolation");
    if (!entry.contains("keys")) Fail(at + ".keys", "missing");
    ReadKeys(track, entry["keys"], at + ".keys", width);
    return track;
}

} // namespace

// The scene must contain "animation", as the lookup on a const object does not create or report a
// missing key. It must also be the scene that loaded was built from: indices in key paths and in
// "objects" are taken to mean the same objects in both. If reading fails, the exception passes
// through and the partly filled result is released.
std::unique_ptr<RefAnimation> RefLoadAnimation(const Json& scene, const RefLoadedScene& loaded) {
    const std::string path = "animation";
    const Json& animation = scene["animation"];
    if (!animation.is_object()) Fail(path, "expected an object");
    std::unique_ptr<RefAnimation> result(new RefAnimation());
    const RefInterpolation interpolation = ReadSettings(animation, path, *result);
    if (animation.contains("keys")) {
        const Json& keys = animation["keys"];
        if (!keys.is_object()) Fail(path + ".keys", "expected an object of key paths");
        // The tracks keep the order of the scene text, because the JSON type is the ordered one,
        // and ApplyFrame evaluates them in that order.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            result->fTracks.push_back(ReadTrack(
                it.key(), it.value(), path + ".keys[\"" + it.key() + "\"]", interpolation, loaded));
    }
    // The placements the loader gave each object (it has checked them already).
    const Json empty = Json::object();
    // Both alternatives are const lvalues, so this binds to the existing array without copying it.
    // Without "objects" in the scene, loaded.fObjects has to be empty, or the loop would index
    // into the empty object.
    const Json& objects = scene.contains("objects") ? scene["objects"] : empty;
    for (size_t i = 0; i < loaded.fObjects.size(); ++i)
        result->fPlacements.push_back(RefJson::ReadPlacement(objects[i], Index("objects", i)));
    // ApplyFrame writes to scene.fMeshPlacements, so the loaded state is copied here to remain the
    // starting point for every frame.
    result->fMeshPlacements = loaded.fMeshPlacements;
    const RefCamera& camera = *loaded.fScene->GetCamera();
    // The order must follow the members of CameraView: position, target, up.
    result->fCamera = {camera.GetPosition(), camera.GetTarget(), camera.GetUpHint()};
    return result;
}

// Each level is tested for its type before it is entered, so a malformed scene yields false here
// and the error is left to RefLoadAnimation. Only the presence of a key path matters; its keys are
// not looked at.
bool RefAnimatesPlacement(const Json& scene, size_t object) {
    if (!scene.is_object() || !scene.contains("animation")) return false;
    const Json& animation = scene["animation"];
    if (!animation.is_object() || !animation.contains("keys")) return false;
    const Json& keys = animation["keys"];
    if (!keys.is_object()) return false;
    // For object 1 the names looked up are "objects[1].position", "objects[1].rotation" and
    // "objects[1].scale". They are compared as whole keys, so parameters of the same object do not
    // count.
    const std::string prefix = "objects[" + std::to_string(object) + "].";
    for (const char* which : {"position", "rotation", "scale"})
        if (keys.contains(prefix + which)) return true;
    return false;
}
