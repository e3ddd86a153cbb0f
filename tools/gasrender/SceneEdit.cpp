#include "SceneEdit.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "refhost/scene/RefSceneError.h"

using Json = nlohmann::ordered_json;

namespace {

// The keys of a scene's sections that the page edits, and how a request names
// them: ["image", KEY], ["camera", KEY], ["lights", INDEX, KEY] and
// ["objects", NAME, KEY] (objects by name, since adding and removing them moves
// the others).
const std::set<std::string> kImageKeys = {"samples", "exposure"};
const std::set<std::string> kCameraKeys = {"type", "position", "target", "up", "fov", "height"};
const std::set<std::string> kLightKeys = {"direction", "position", "color"};
const std::set<std::string> kPlacementKeys = {"position", "rotation", "scale"};

// Sets a key of a section (value null: the key is taken out, so the loader's
// default applies again).
void SetKey(Json& section, const std::string& key, const Json& value) {
    if (value.is_null())
        section.erase(key);
    else
        section[key] = value;
}

std::string PathText(const Json& path) {
    std::string text;
    for (const Json& part : path)
        text +=
            (text.empty() ? "" : ".") + (part.is_string() ? part.get<std::string>() : part.dump());
    return text;
}

// {"set": [...]}: each key in its section. A placement edited is also the
// placement "as written" that Save starts an edited object's entry from.
void SetKeys(const Json& sets, Json& document, std::map<std::string, Json>& baselines) {
    if (!sets.is_array() || sets.empty())
        throw RefSceneError("edit: set: expected a list of {\"path\": [...], \"value\": ...}");
    for (const Json& set : sets) {
        if (!set.is_object() || !set.contains("path") || !set["path"].is_array() ||
            !set.contains("value"))
            throw RefSceneError("edit: set: expected {\"path\": [...], \"value\": ...}");
        const Json& path = set["path"];
        const Json& value = set["value"];
        const auto key = [&path](size_t at, const std::set<std::string>& allowed) {
            if (path.size() != at + 1 || !path[at].is_string() ||
                !allowed.count(path[at].get<std::string>()))
                throw RefSceneError("edit: " + PathText(path) + ": not a key the page edits");
            return path[at].get<std::string>();
        };
        const std::string section =
            !path.empty() && path[0].is_string() ? path[0].get<std::string>() : "";
        if (section == "image" || section == "camera") {
            const std::string name = key(1, section == "image" ? kImageKeys : kCameraKeys);
            if (!document.contains(section)) document[section] = Json::object();
            if (!document[section].is_object()) continue; // the loader names it
            SetKey(document[section], name, value);
        } else if (section == "lights" && path.size() > 1 && path[1].is_number_unsigned()) {
            const size_t index = path[1].get<size_t>();
            const std::string name = key(2, kLightKeys);
            if (!document.contains("lights") || !document["lights"].is_array() ||
                index >= document["lights"].size() || !document["lights"][index].is_object())
                throw RefSceneError("edit: " + PathText(path) + ": no such light");
            SetKey(document["lights"][index], name, value);
        } else if (section == "objects" && path.size() > 1 && path[1].is_string()) {
            const std::string object = path[1].get<std::string>();
            const std::string name = key(2, kPlacementKeys);
            Json* entry = ObjectEntry(document, object);
            if (!entry) throw RefSceneError("edit: no object " + path[1].dump() + " in the scene");
            SetKey(*entry, name, value);
            const auto baseline = baselines.find(object);
            if (baseline != baselines.end() && baseline->second.contains("entry"))
                SetKey(baseline->second["entry"], name, value);
        } else {
            throw RefSceneError("edit: " + PathText(path) + ": not a key the page edits");
        }
    }
}

// {"add": ENTRY, "at": INDEX}: the entry among the objects, at the end when no index is given.
void AddObject(const Json& request, Json& document) {
    const Json& entry = request["add"];
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
        throw RefSceneError("edit: add: expected an object with a \"name\"");
    if (!document.contains("objects")) document["objects"] = Json::array();
    Json& objects = document["objects"];
    if (!objects.is_array()) throw RefSceneError("objects: expected an array of objects");
    size_t at = objects.size();
    if (request.contains("at")) {
        if (!request["at"].is_number_unsigned() || request["at"].get<size_t>() > objects.size())
            throw RefSceneError("edit: add: \"at\" must be an index from 0 to " +
                                std::to_string(objects.size()));
        at = request["at"].get<size_t>();
    }
    objects.insert(objects.begin() + std::ptrdiff_t(at), entry);
}

// {"remove": NAME}: answers {"entry": ENTRY, "at": INDEX}, what adds it back.
Json RemoveObject(const Json& name, Json& document) {
    if (!name.is_string()) throw RefSceneError("edit: remove: expected an object's name");
    Json* entry = ObjectEntry(document, name.get<std::string>());
    if (!entry) throw RefSceneError("edit: no object " + name.dump() + " in the scene");
    Json& objects = document["objects"];
    const size_t at = size_t(entry - &objects[0]);
    Json removed = {{"entry", *entry}, {"at", at}};
    objects.erase(objects.begin() + std::ptrdiff_t(at));
    return removed;
}

} // namespace

Json* ObjectEntry(Json& document, const std::string& name) {
    if (!document.contains("objects") || !document["objects"].is_array()) return nullptr;
    for (Json& entry : document["objects"])
        if (entry.is_object() && entry.value("name", std::string()) == name) return &entry;
    return nullptr;
}

// The request's change made to a copy of the document, with the baselines and
// the edited objects that go with it. Throws RefSceneError for a bad request.
void ApplySceneEdit(const Json& request, Json& document, std::map<std::string, Json>& baselines,
                    std::set<std::string>& edited, Json& answer) {
    const char* const usage =
        "edit: expected {\"set\": [...]}, {\"add\": OBJECT} or {\"remove\": NAME}";
    if (!request.is_object() || request.size() > 2) throw RefSceneError(usage);
    if (request.contains("set")) {
        SetKeys(request["set"], document, baselines);
    } else if (request.contains("add")) {
        AddObject(request, document);
    } else if (request.contains("remove")) {
        answer["removed"] = RemoveObject(request["remove"], document);
        const std::string name = request["remove"].get<std::string>();
        baselines.erase(name);
        edited.erase(name);
    } else {
        throw RefSceneError(usage);
    }
}

// Whether an edit sets only keys of the image and the camera.
bool IsViewEdit(const Json& request) {
    if (!request.contains("set")) return false;
    for (const Json& set : request["set"]) {
        const Json& section = set["path"][0];
        if (section != "image" && section != "camera") return false;
    }
    return true;
}
