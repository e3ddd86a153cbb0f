/*
 * Turns JSON values into checked C++ numbers, vectors, colours and codes. The readers stack:
 * Vector and Scale come down to Floats, Float and Number, so a bad third element is reported at
 * its own path, such as `objects[0].position[2]`. The caller hands in the path of the value, and
 * Key and Index extend it on the way down. No state is kept between calls, and a failed check
 * throws through Fail, so the caller gets a whole value or an exception.
 */
#include "refhost/params/RefJsonValues.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "refhost/params/RefSpelling.h"
#include "refhost/scene/RefSceneError.h"

namespace RefJson {

namespace {

// Decides whether a key may stand bare after a dot: `fSize` may, `2nd` and `a b` may not. The
// casts are needed because the cctype functions are undefined for negative char values, which
// bytes of UTF-8 text can be.
bool IsPlainKey(const std::string& key) {
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

} // namespace

[[noreturn]] void Fail(const std::string& path, const std::string& message) {
    throw RefSceneError(path + ": " + message);
}

std::string Index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// Quotes a text for a message, keeping the line short and printable.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text.substr(0, 60))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (text.size() > 60) out += "…";
    return out + "\"";
}

// A key of the path: plain names as .name, anything else (empty, spaces, control
// characters, a newline that would split the message) quoted as ["..."].
std::string Key(const std::string& path, const std::string& key) {
    if (!IsPlainKey(key)) return path + "[" + Quote(key) + "]";
    return path.empty() ? key : path + "." + key;
}

const Json& RequireObject(const Json& value, const std::string& path) {
    if (!value.is_object()) Fail(path, "expected an object");
    return value;
}

// Rejects keys that are not in the list: a misspelt key must not pass unnoticed.
void CheckKeys(const Json& object, const std::string& path,
               std::initializer_list<const char*> keys) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        // The match is exact but the suggestion ignores case, so `Position` is refused and
        // answered with `position` where that is listed.
        for (const char* key : keys)
            known = known || it.key() == key;
        if (!known)
            Fail(Key(path, it.key()),
                 "unknown key" +
                     RefDidYouMean(it.key(), std::vector<std::string>(keys.begin(), keys.end())));
    }
}

double Number(const Json& value, const std::string& path) {
    if (!value.is_number()) Fail(path, "expected a number");
    return value.get<double>();
}

float Float(const Json& value, const std::string& path) {
    const double number = Number(value, path);
    // Must come before the cast: converting a double beyond the float range, such as 1e39, is
    // undefined.
    if (std::fabs(number) > double(std::numeric_limits<float>::max()))
        Fail(path, "number out of the range of a float");
    return static_cast<float>(number);
}

int64_t Integer(const Json& value, const std::string& path, int64_t low, int64_t high) {
    // The JSON library stores 3.0 as a floating-point number, so it is refused here where 3 is
    // accepted.
    if (!value.is_number_integer()) Fail(path, "expected an integer");
    // Unsigned values are capped before the cast; 18446744073709551615 would otherwise turn into
    // -1 and could pass a range that includes it.
    const int64_t number =
        value.is_number_unsigned()
            ? static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), uint64_t(INT64_MAX)))
            : value.get<int64_t>();
    if (number < low || number > high)
        Fail(path,
             "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    return number;
}

std::string Text(const Json& value, const std::string& path) {
    if (!value.is_string()) Fail(path, "expected a string");
    return value.get<std::string>();
}

bool Boolean(const Json& value, const std::string& path) {
    if (!value.is_boolean()) Fail(path, "expected true or false");
    return value.get<bool>();
}

std::vector<float> Floats(const Json& value, const std::string& path, size_t count) {
    if (!value.is_array() || value.size() != count)
        Fail(path, "expected an array of " + std::to_string(count) + " numbers");
    std::vector<float> floats;
    for (size_t i = 0; i < count; ++i)
        floats.push_back(Float(value[i], Index(path, i)));
    return floats;
}

TVector3 Vector(const Json& value, const std::string& path) {
    const std::vector<float> v = Floats(value, path, 3);
    return TVector3(v[0], v[1], v[2]);
}

// [r, g, b] or, where alpha is allowed, [r, g, b, a] (alpha 1 when not given).
TQXColorRGBA Color(const Json& value, const std::string& path, bool withAlpha) {
    const bool ok = value.is_array() && (value.size() == 3 || (withAlpha && value.size() == 4));
    if (!ok) Fail(path, withAlpha ? "expected [r, g, b] or [r, g, b, a]" : "expected [r, g, b]");
    TQXColorRGBA color(Float(value[0], Index(path, 0)), Float(value[1], Index(path, 1)),
                       Float(value[2], Index(path, 2)), 1.0f);
    // Four elements get this far only with withAlpha set; the check above has refused them
    // otherwise.
    if (value.size() == 4) color.A = Float(value[3], Index(path, 3));
    return color;
}

int32_t FourCC(const Json& value, const std::string& path) {
    if (value.is_number_integer())
        return static_cast<int32_t>(Integer(value, path, INT32_MIN, INT32_MAX));
    if (!value.is_string() || value.get<std::string>().size() != 4)
        Fail(path, "expected a four-character code such as \"Opt1\"");
    const std::string code = value.get<std::string>();
    // The first character ends up in the highest byte: `Opt1` becomes 0x4F707431. The cast to
    // uint8_t stops a negative char from setting the bits above its own.
    uint32_t result = 0;
    for (char c : code)
        result = (result << 8) | static_cast<uint8_t>(c);
    return static_cast<int32_t>(result);
}

// A uniform scale (a number) or one per axis ([x, y, z]), each greater than 0.
TVector3 Scale(const Json& value, const std::string& path) {
    TVector3 scale;
    if (value.is_array()) {
        scale = Vector(value, path);
    } else {
        const float uniform = Float(value, path);
        scale = TVector3(uniform, uniform, uniform);
    }
    // Written as a negated test so that NaN fails too, and made on the floats, so that a number
    // too small for a float counts as 0.
    if (!(scale.x > 0.0f && scale.y > 0.0f && scale.z > 0.0f)) Fail(path, "must be greater than 0");
    return scale;
}

Placement ReadPlacement(const Json& item, const std::string& path) {
    Placement placement;
    // A missing key leaves the default of RefPlacement. The contains test has to come first,
    // because operator[] on a const object requires the key to exist.
    if (item.contains("position"))
        placement.fPosition = Vector(item["position"], Key(path, "position"));
    if (item.contains("rotation"))
        placement.fRotation = Vector(item["rotation"], Key(path, "rotation"));
    if (item.contains("scale")) placement.fScale = Scale(item["scale"], Key(path, "scale"));
    return placement;
}

} // namespace RefJson
