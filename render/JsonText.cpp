/*
 * Prints a JSON value by recursion, going two spaces deeper for each nested level and leaving
 * plain values to the library's dump. The opening bracket is appended right where out ends, so
 * indent governs only the lines after it and the caller writes whatever precedes the value.
 */
#include "render/JsonText.h"

// JSON as a scene file would hold it: objects indented, arrays of plain values on
// one line, arrays of arrays one element per line.
void PrintJson(const nlohmann::ordered_json& value, int indent, std::string& out) {
    const std::string pad(size_t(indent), ' ');
    const std::string inner(size_t(indent) + 2, ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++i) {
            out += inner + nlohmann::ordered_json(it.key()).dump() + ": ";
            PrintJson(it.value(), indent + 2, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else if (value.is_array()) {
        // An empty array stays flat and prints as []; one object or array among the elements is
        // enough to spread them over lines.
        bool flat = true;
        for (const auto& element : value)
            flat = flat && !element.is_structured();
        if (flat) {
            out += "[";
            for (size_t i = 0; i < value.size(); ++i)
                out += (i ? ", " : "") + value[i].dump();
            out += "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < value.size(); ++i) {
            out += inner;
            PrintJson(value[i], indent + 2, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else {
        // Invalid UTF-8 in a string is replaced here instead of making dump throw.
        out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}
