// Parameter blocks as JSON: a block read as a `params` object, and a `params`
// object written into a block, with every value checked against the field's
// table entry (type, hard range) and refused with its key path.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "refhost/params/ParamTables.h"

// A block as a `params` object: every field except the modifier list, in table
// order, in the value forms a scene accepts.
nlohmann::ordered_json RefReadParams(const RefClassInfo& info, const void* block);
// Writes the keys of a `params` object into a block in place (without calling
// ExtensionDataChanged). path names the object in error messages
// ("objects[0].params"). Throws RefSceneError.
void RefWriteParams(const RefClassInfo& info, void* block, const nlohmann::ordered_json& params,
                    const std::string& path);

// One number of a field as a scene, a panel or an animation key gives it, checked
// the one way all of them share, so that nothing can be set that a saved scene
// could not load again: a float field (or one element of a float array) takes a
// number a float can hold; an integer or code field a 32-bit integer, or a listed
// code (by code or name); and the value as stored lies in the field's hard range.
// Returns the value as stored. Throws RefSceneError("path: what is wrong").
double RefCheckParamNumber(const RefParamField& field, const nlohmann::ordered_json& value,
                           const std::string& path);

// Warnings about values that load but probably do not do what was meant (a
// costly quality, a code outside its list, a mesh not in the scene). While a
// collector lives on this thread they go into its list, so that a command prints
// them once its own checks have passed; otherwise each goes to stderr at once.
class RefWarningCollector {
public:
    explicit RefWarningCollector(std::vector<std::string>& into);
    ~RefWarningCollector();
    RefWarningCollector(const RefWarningCollector&) = delete;
    RefWarningCollector& operator=(const RefWarningCollector&) = delete;

private:
    std::vector<std::string>* fOuter;
};
// "path: what is doubtful", collected or printed as "warning: …".
void RefWarn(const std::string& message);

// The shortest decimal that reads back as the same float, as a double (0.2f →
// 0.2), so that JSON output is both readable and exact.
double RefShortestDouble(float value);
