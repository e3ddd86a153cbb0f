// The edits `gasrender serve` makes to a scene document beyond one object's
// block: keys of the image, the camera, the lights and the objects' placements
// set or taken out, objects added (from a look, say) and removed. They change
// the document only; the server then has the loader build the scene from it.
#pragma once

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

// The entry of the named object in a scene document, or null.
nlohmann::ordered_json* ObjectEntry(nlohmann::ordered_json& document, const std::string& name);

// Applies an edit request to a copy of the document:
//   {"set": [{"path": PATH, "value": VALUE}, ...]}, PATH one of ["image", KEY],
//     ["camera", KEY], ["lights", INDEX, KEY], ["objects", NAME, KEY], VALUE null
//     taking the key out;
//   {"add": ENTRY, "at": INDEX} (at the end without "at");
//   {"remove": NAME}, answering {"removed": {"entry": ENTRY, "at": INDEX}}.
// baselines (an edited object's entry as written, which Save starts from) follow a
// placement edited; baselines and edited forget a removed object. Throws
// RefSceneError ("edit: ...") for a request that is not one of these.
void ApplySceneEdit(const nlohmann::ordered_json& request, nlohmann::ordered_json& document,
                    std::map<std::string, nlohmann::ordered_json>& baselines,
                    std::set<std::string>& edited, nlohmann::ordered_json& answer);

// Whether a (valid) request sets only keys of the image and the camera.
bool IsViewEdit(const nlohmann::ordered_json& request);
