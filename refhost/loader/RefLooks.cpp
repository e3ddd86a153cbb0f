/*
 * Parses the look texts compiled into the host and merges a named look into an object's JSON. The
 * first call to RefLooks builds one sorted list that is kept until the program ends, and
 * RefFindLook returns pointers into it. RefApplyLook works on a copy, so neither the list nor the
 * caller's object is changed.
 */
#include "refhost/loader/RefLooks.h"

#include <algorithm>

#include "refhost/params/RefJsonValues.h"
#include "refhost/params/RefSpelling.h"
#include "refhost/scene/RefSceneError.h"

namespace {

using Json = nlohmann::ordered_json;

struct LookText {
    const char* fName;
    const char* fText;
};

// One entry per file of looks/, made by the build (refhost/CMakeLists.txt).
const LookText kLookTexts[] = {
#include "RefLookData.inc"
};

} // namespace

const std::vector<RefLook>& RefLooks() {
    static const std::vector<RefLook> looks = [] {
        std::vector<RefLook> made;
        for (const LookText& text : kLookTexts) {
            RefLook look;
            look.fName = text.fName;
            look.fBody = Json::parse(text.fText);
            look.fDescription = look.fBody.value("description", "");
            // Taken out once it is stored, so that the body keeps only what an object can inherit.
            look.fBody.erase("description");
            made.push_back(std::move(look));
        }
        std::sort(made.begin(), made.end(),
                  [](const RefLook& a, const RefLook& b) { return a.fName < b.fName; });
        return made;
    }();
    return looks;
}

const RefLook* RefFindLook(const std::string& name) {
    for (const RefLook& look : RefLooks())
        if (look.fName == name) return &look;
    return nullptr;
}

Json RefApplyLook(const Json& object, const std::string& path) {
    const std::string at = RefJson::Key(path, "look");
    const std::string name = RefJson::Text(object["look"], at);
    const RefLook* look = RefFindLook(name);
    if (!look) {
        std::vector<std::string> names;
        for (const RefLook& known : RefLooks())
            names.push_back(known.fName);
        RefJson::Fail(at, "unknown look " + RefJson::Quote(name) + RefDidYouMean(name, names) +
                              "; see `gasrender looks`");
    }
    Json result = object;
    result.erase("look");
    const Json& body = look->fBody;
    // The look's params and presets belong to its class, so another class is refused instead of
    // winning like other keys. Repeating the same class is allowed.
    if (object.contains("class") && object["class"] != body["class"])
        RefJson::Fail(RefJson::Key(path, "class"), "the look " + RefJson::Quote(name) + " is a " +
                                                       body["class"].get<std::string>() +
                                                       "; leave out \"class\" or use it");
    // These keys are taken whole or not at all: an object with its own "modifiers" gets none of
    // the look's.
    for (const char* key : {"class", "densityPreset", "colorPreset", "colorScheme", "modifiers"})
        if (body.contains(key) && !object.contains(key)) result[key] = body[key];
    if (body.contains("params")) {
        // Params merge key by key, one level deep: a look's {a: 1, b: 2} under an object's {b: 3}
        // gives {a: 1, b: 3}. A nested value is replaced as a whole.
        Json params = body["params"];
        if (object.contains("params") && object["params"].is_object())
            for (auto it = object["params"].begin(); it != object["params"].end(); ++it)
                params[it.key()] = it.value();
        else if (object.contains("params"))
            params = object["params"]; // not an object: the loader says so
        result["params"] = params;
    }
    return result;
}
