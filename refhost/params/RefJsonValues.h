// Values of a JSON document read with their key path: each reader checks the
// value's kind and limits and throws RefSceneError("path: what is wrong").
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/QXColor.h"
#include "frame/QXGeometry.h"
#include "refhost/scene/RefPlacement.h"

namespace RefJson {

using Json = nlohmann::ordered_json;

[[noreturn]] void Fail(const std::string& path, const std::string& message);

// path[i]
std::string Index(const std::string& path, size_t i);
// A key of the path: plain names as .name, anything else (empty, spaces, control
// characters, a newline that would split the message) quoted as ["..."].
std::string Key(const std::string& path, const std::string& key);
// Quotes a text for a message, keeping the line short and printable.
std::string Quote(const std::string& text);

const Json& RequireObject(const Json& value, const std::string& path);
// Rejects keys that are not in the list: a misspelt key must not pass unnoticed.
void CheckKeys(const Json& object, const std::string& path,
               std::initializer_list<const char*> keys);

double Number(const Json& value, const std::string& path);
// A number a float can hold.
float Float(const Json& value, const std::string& path);
// An integer from low to high.
int64_t Integer(const Json& value, const std::string& path, int64_t low, int64_t high);
std::string Text(const Json& value, const std::string& path);
bool Boolean(const Json& value, const std::string& path);
// An array of exactly count floats.
std::vector<float> Floats(const Json& value, const std::string& path, size_t count);
// [x, y, z]
TVector3 Vector(const Json& value, const std::string& path);
// [r, g, b] or, where alpha is allowed, [r, g, b, a] (alpha 1 when not given).
TQXColorRGBA Color(const Json& value, const std::string& path, bool withAlpha);
// A four-character code ("Opt1") or its integer value.
int32_t FourCC(const Json& value, const std::string& path);

// Where an object or a mesh sits.
using Placement = RefPlacement;
// The "position", "rotation" and "scale" keys of an item (path names the item),
// each optional; the scale is a number (uniform) or [x, y, z].
Placement ReadPlacement(const Json& item, const std::string& path);

} // namespace RefJson
