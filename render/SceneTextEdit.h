// Writing an edited scene back into the text it was read from, so that a saved
// scene differs from the hand-written one only where it was edited: the other
// keys keep their order, spacing and numbers as written.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The text of `after`, made from `text` (whose parse is `before`): values equal
// in both keep their text; changed values are written in the scene-file style
// at their line's indentation; removed keys and elements are cut with their
// separator; new keys go after an object's last key. Elements of an array are
// matched by their "name" when every element has one (objects, lights), else by
// position when the lengths agree, else as a subsequence of equal values; an
// array whose matches would reorder it is written anew. Throws
// std::invalid_argument when `text` is not well-formed JSON or does not hold
// `before`.
std::string EditSceneText(const std::string& text, const nlohmann::ordered_json& before,
                          const nlohmann::ordered_json& after);
