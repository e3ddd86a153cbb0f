// Scenes from JSON: the image, camera, unit scale, lights, master shaders, meshes
// and gas objects of the gasrender scene format, built in a reference-host scene with
// components made through the modules' class factories. Parameters are written
// into each component's block in place and followed by ExtensionDataChanged;
// modifiers reach their primitive through a chooser hand-over, as from a panel.
// A gas object shaped by a mesh and given no placement of its own lies over the
// mesh's box, wherever the mesh is (RefFitToMesh).
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

// The scene model and the parameter values: most readers of a loaded scene need
// them, and include this header for them.
#include "refhost/params/RefParamValues.h"
#include "refhost/scene/RefLoadedScene.h"

class RefHost;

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

// Largest camera coordinate (position, target, up; and orthographic height), in
// scene units. The ray tracer refuses ray origins beyond about 1.8e18; 1e15 leaves
// three orders of magnitude for the mesh placements that carry camera rays into
// mesh space, and is far beyond any scene (a float there is already 1e8 units coarse).
inline constexpr float kRefMaxCameraCoordinate = 1.0e15f;

// Parses JSON text; a syntax error becomes a RefSceneError naming where.
nlohmann::ordered_json RefParseJson(const std::string& text, const std::string& name);
