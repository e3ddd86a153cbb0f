// Looks: named starting points for a gas object, kept as data (looks/*.json,
// compiled into the host). A look gives a class, presets, params and modifiers;
// an object that names one ("look": "cumulus") takes them, and its own keys win.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct RefLook {
    std::string fName;            // "cumulus", "thick-smoke"
    std::string fDescription;     // one line for `gasrender looks`
    nlohmann::ordered_json fBody; // "class", presets, "params", "modifiers"
};

// Every look, by name.
const std::vector<RefLook>& RefLooks();
// The look of that name, or null.
const RefLook* RefFindLook(const std::string& name);

// The object with its look applied: the look's class, presets and modifiers
// where the object gives none, the look's params under the object's own. path
// names the object in errors (an unknown look, a class that differs from the
// look's). Throws RefSceneError.
nlohmann::ordered_json RefApplyLook(const nlohmann::ordered_json& object, const std::string& path);
