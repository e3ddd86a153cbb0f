/*
 * Builds a JSON Schema for scene files in memory and prints it to standard output. RunSchema lays
 * out the document and calls ClassedSchema twice: first for modifiers, whose schema nests inside
 * the object properties, then for the objects themselves. ClassedSchema walks the parameter tables
 * for one kind of class and has FieldSchema turn each table row into the rule for one parameter.
 * Names, ranges and looks are read from the tables on each run, so a change there reaches the
 * schema without an edit here. Key order follows insertion order, because ordered_json is used
 * throughout.
 */
#include "SchemaCommand.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "Exit.h"
#include "refhost/loader/RefLooks.h"
#include "refhost/params/ParamTables.h"

// The JSON Schema of a scene for editors' completion and validation: the layout
// loosely, every class's params exactly (names, types, ranges, codes, meanings).
namespace {

// Picks the JSON forms a parameter may take from its type, then attaches the description to
// whatever was built.
nlohmann::ordered_json FieldSchema(const RefParamField& field) {
    using J = nlohmann::ordered_json;
    std::string description = field.fMeaning;
    // Tests the first character, so a field without a unit must hold an empty string, not a null
    // pointer.
    if (*field.fUnit) description += " (" + std::string(field.fUnit) + ")";
    J schema;
    const J number = {{"type", "number"}};
    switch (field.fType) {
    case RefParamType::kFloat:
        schema = number;
        // A bound at or beyond 1e300 in size means no limit, and the keyword is then left out.
        // With fMin 0 and fMinExclusive set, the result is "exclusiveMinimum": 0, so 0 itself is
        // refused.
        if (field.fMin > -1e300)
            schema[field.fMinExclusive ? "exclusiveMinimum" : "minimum"] = field.fMin;
        if (field.fMax < 1e300) schema["maximum"] = field.fMax;
        break;
    case RefParamType::kInt32:
    case RefParamType::kFourCC: {
        J names = J::array();
        for (const RefParamCode& code : field.fCodes)
            names.push_back(code.fName);
        // Collects every accepted spelling of the value; they are joined into one schema after the
        // branches below.
        J forms = J::array();
        if (field.fType == RefParamType::kInt32) {
            J integer = {{"type", "integer"}, {"minimum", INT32_MIN}, {"maximum", INT32_MAX}};
            if (field.fMin > -1e300) integer["minimum"] = field.fMin;
            // Any integer in range is accepted, even when the field has named codes; the names are
            // only a further form.
            forms.push_back(integer);
        } else if (field.fCodes.empty() || field.fOtherCodesAllowed) {
            // An open set of codes takes any four-character string or a plain integer, while the
            // closed set below lists its codes one by one and takes no integer.
            forms.push_back({{"type", "string"}, {"minLength", 4}, {"maxLength", 4}});
            forms.push_back({{"type", "integer"}});
        } else {
            J codes = J::array();
            for (const RefParamCode& code : field.fCodes) {
                const std::string text = RefCodeText(field, code.fValue);
                // Drops the first and last character of the text, so six characters give the
                // middle four. The text must have at least two.
                codes.push_back(text.substr(1, text.size() - 2));
            }
            forms.push_back({{"enum", codes}});
        }
        // Skipped when there are no names, since an empty enum would match nothing.
        if (!names.empty()) forms.push_back({{"enum", names}});
        if (field.fFlagNames) {
            J flags = J::array();
            for (const RefFlagName& flag : *field.fFlagNames)
                flags.push_back(flag.fName);
            forms.push_back({{"enum", flags}});
            // Flags can be given as one name or as a list of names to combine.
            forms.push_back({{"type", "array"}, {"items", {{"enum", flags}}}});
        }
        // anyOf lets forms overlap: a code name four letters long matches both the string form and
        // the enum, which oneOf would reject.
        schema = forms.size() == 1 ? forms[0] : J{{"anyOf", forms}};
        break;
    }
    case RefParamType::kFlag:
        schema = {{"type", "boolean"}};
        break;
    case RefParamType::kFloatArray:
        schema = {{"type", "array"},
                  {"items", number},
                  {"minItems", field.fCount},
                  {"maxItems", field.fCount}};
        break;
    case RefParamType::kGradient:
        // Each row must hold exactly five numbers, but the number of rows is left open.
        schema = {
            {"type", "array"},
            {"items", {{"type", "array"}, {"items", number}, {"minItems", 5}, {"maxItems", 5}}}};
        break;
    case RefParamType::kRampOffFactors:
        schema = {
            {"type", "array"},
            {"items", {{"type", "array"}, {"items", number}, {"minItems", 2}, {"maxItems", 2}}},
            {"minItems", 16},
            {"maxItems", 16}};
        break;
    case RefParamType::kString:
        schema = {{"type", "string"}};
        break;
    case RefParamType::kModifierList:
        break;
    }
    // For a modifier list the schema is still null here; indexing it makes an object with only a
    // description, which accepts any value.
    schema["description"] = description;
    return schema;
}

// An object with a "class" of the given kind whose "params" follow that class's table.
nlohmann::ordered_json ClassedSchema(RefClassKind kind, nlohmann::ordered_json properties) {
    using J = nlohmann::ordered_json;
    J classes = J::array();
    J cases = J::array();
    for (const RefClassInfo& info : RefParamTables()) {
        if (info.fKind != kind) continue;
        classes.push_back(info.fName);
        // Refuses unknown parameter names, so an editor can flag a misspelled one.
        J params = {{"type", "object"}, {"additionalProperties", false}};
        J fields = J::object();
        for (const RefParamField& field : info.fFields)
            if (field.fType != RefParamType::kModifierList)
                fields[field.fName] = FieldSchema(field);
        params["properties"] = fields;
        cases.push_back({{"if", {{"properties", {{"class", {{"const", info.fName}}}}}}},
                         {"then", {{"properties", {{"params", params}}}}}});
    }
    // Both keys must sit beside the caller's properties, because additionalProperties looks only
    // at properties in the same schema object and not inside allOf. Here params is just an object;
    // the matching case in allOf adds the exact rules.
    properties["class"] = {{"enum", classes}};
    properties["params"] = {{"type", "object"}};
    return {{"type", "object"},
            {"required", J::array({"class"})},
            {"properties", properties},
            {"additionalProperties", false},
            {"allOf", cases}};
}

nlohmann::ordered_json LookNames() {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const RefLook& look : RefLooks())
        names.push_back(look.fName);
    return names;
}

} // namespace

int RunSchema() {
    using J = nlohmann::ordered_json;
    const J vector3 = {
        {"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3}, {"maxItems", 3}};
    J objectProperties = {
        {"name", {{"type", "string"}}},
        {"position", vector3},
        {"rotation", vector3},
        {"scale", {{"anyOf", J::array({{{"type", "number"}}, vector3})}}},
        {"densityPreset", {{"type", "string"}}},
        {"colorPreset", {{"type", "string"}}},
        {"colorScheme", {{"type", "string"}}},
        {"look",
         {{"enum", LookNames()},
          {"description", "a look to start from (gasrender looks); "
                          "the object's own keys win"}}},
        {"modifiers",
         {{"type", "array"}, {"items", ClassedSchema(RefClassKind::kModifier, J::object())}}}};
    J object = ClassedSchema(RefClassKind::kPrimitive, objectProperties);
    // The class comes from the object or from its look.
    object["required"] = J::array({"name"});
    // Either key is enough and having both is valid.
    object["anyOf"] =
        J::array({{{"required", J::array({"class"})}}, {{"required", J::array({"look"})}}});
    const J schema = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                      {"title", "gasrender scene"},
                      {"description",
                       "Generated by `gasrender schema`; the parameters come from the host's "
                       "parameter tables (see docs/parameters.md)."},
                      {"type", "object"},
                      {"additionalProperties", false},
                      {"properties",
                       {{"image", {{"type", "object"}}},
                        {"camera", {{"type", "object"}}},
                        {"unitScale", {{"type", "number"}}},
                        {"lights", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                        {"shaders", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                        {"meshes", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                        {"objects", {{"type", "array"}, {"items", object}}}}}};
    // dump throws on text that is not valid UTF-8, so names and meanings in the tables must be
    // UTF-8. Nothing is printed before the whole schema is built.
    std::printf("%s\n", schema.dump(2).c_str());
    std::fflush(stdout);
    return kExitOK;
}
