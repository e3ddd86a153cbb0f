// JSON printed as a scene file holds it, for the commands that print scenes'
// pieces (info, params, looks) and for the edits written into a saved scene.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Appends value to out: objects indented (by indent spaces at this level),
// arrays of plain values on one line, arrays of arrays one element per line.
void PrintJson(const nlohmann::ordered_json& value, int indent, std::string& out);
