/*
 * Builds a renderable scene from JSON text and moves parameter values between JSON and the raw
 * parameter blocks of module-made components. Text is checked for nesting depth and parsed; then
 * each section loader checks its keys and adds to one RefLoadedScene, in an order that lets later
 * sections look up names from earlier ones. Parameters go through a table of fields with type and
 * offset, so a block is touched only after its size matches the table. Bad scene content ends in
 * RefSceneError with the key path of the value, while module or host trouble ends in RefHostError.
 * Both leave by exception, and the half-built scene is torn down on the way.
 */
#include "refhost/RefSceneLoader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "frame/QXString.h"
#include "frame/TQXGradient.h"
#include "refhost/RefAnimation.h"
#include "refhost/RefEditing.h"
#include "refhost/RefHost.h"
#include "refhost/RefMesh.h"
#include "refhost/RefModule.h"
#include "refhost/RefParameterComponent.h"
#include "refhost/RefShaderComponent.h"
#include "refhost/RefShaders.h"
#include "refhost/RefSpelling.h"
#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

// Being [[noreturn]], this may stand as the last statement of a function that returns a value, as
// in FourCC's callers CodeValue and MeshGeometry; it has to keep throwing for those to stay valid.
[[noreturn]] void Fail(const std::string& path, const std::string& message) {
    throw RefSceneError(path + ": " + message);
}

// Builds the array part of a key path: Index("lights", 2) gives lights[2].
std::string Index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// Quotes a text for a message, keeping the line short and printable.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    // The test works byte by byte, so a two-byte UTF-8 letter becomes two question marks. It holds
    // whether char is signed or not: bytes from 0x80 up are either negative and below 0x20, or
    // larger than 0x7F.
    for (char c : text.substr(0, 60))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    // A text of exactly 60 bytes is shown whole; the ellipsis marks only a text that was really
    // cut.
    if (text.size() > 60) out += "…";
    return out + "\"";
}

// The casts to unsigned char are needed because the character tests of <cctype> are undefined for
// negative values, which a plain char may hold for non-ASCII bytes.
bool IsPlainKey(const std::string& key) {
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// A key of the path: plain names as .name, anything else (empty, spaces, control
// characters, a newline that would split the message) quoted as ["..."].
std::string Key(const std::string& path, const std::string& key) {
    // Key("image", "width") gives image.width, Key("", "camera") gives camera without a leading
    // dot, and Key("image", "a b") gives image["a b"].
    if (!IsPlainKey(key)) return path + "[" + Quote(key) + "]";
    return path.empty() ? key : path + "." + key;
}

// Hands back the reference it was given, so a caller can check and bind in one statement; the
// result lives only as long as the document passed in.
const Json& RequireObject(const Json& value, const std::string& path) {
    if (!value.is_object()) Fail(path, "expected an object");
    return value;
}

// Rejects keys that are not in the list: a misspelt key must not pass unnoticed.
void CheckKeys(const Json& object, const std::string& path,
               std::initializer_list<const char*> keys) {
    // Stops at the first unknown key in document order, and offers the allowed keys as candidates
    // for the spelling hint.
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : keys)
            known = known || it.key() == key;
        if (!known)
            Fail(Key(path, it.key()),
                 "unknown key" +
                     RefDidYouMean(it.key(), std::vector<std::string>(keys.begin(), keys.end())));
    }
}

double Number(const Json& value, const std::string& path) {
    // Integers count as numbers too, so 35 and 35.0 are both accepted wherever a float is
    // expected.
    if (!value.is_number()) Fail(path, "expected a number");
    return value.get<double>();
}

float Float(const Json& value, const std::string& path) {
    const double number = Number(value, path);
    // The comparison is made in double, before narrowing, because converting a double beyond the
    // float range is undefined. A value such as 1e39 parses as a double and is refused here.
    if (std::fabs(number) > double(std::numeric_limits<float>::max()))
        Fail(path, "number out of the range of a float");
    return static_cast<float>(number);
}

int64_t Integer(const Json& value, const std::string& path, int64_t low, int64_t high) {
    // The test looks at how the number was stored by the parser, not at its value: 48 passes,
    // while 48.0 is a floating-point number and is refused.
    if (!value.is_number_integer()) Fail(path, "expected an integer");
    // Values above INT64_MAX are clamped before the cast, since they would otherwise turn negative
    // and might land inside the range. 2^63 becomes INT64_MAX, which exceeds the upper limit of
    // every call in this file and is therefore refused.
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
    // The length must match exactly, so callers can index the result up to count - 1 without a
    // check of their own.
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
    // The array test comes first and the size is read only after it, because size() of an object
    // counts its members and could also be 3 or 4.
    const bool ok = value.is_array() && (value.size() == 3 || (withAlpha && value.size() == 4));
    if (!ok) Fail(path, withAlpha ? "expected [r, g, b] or [r, g, b, a]" : "expected [r, g, b]");
    TQXColorRGBA color(Float(value[0], Index(path, 0)), Float(value[1], Index(path, 1)),
                       Float(value[2], Index(path, 2)), 1.0f);
    // Four elements can get this far only when withAlpha is set, so colours of lights keep alpha
    // 1.
    if (value.size() == 4) color.A = Float(value[3], Index(path, 3));
    return color;
}

// Accepts the code as a number or as four bytes of text. The first character ends up in the
// highest byte: "Opt1" becomes 0x4F707431. ReadField takes the bytes apart in the same order.
int32_t FourCC(const Json& value, const std::string& path) {
    if (value.is_number_integer())
        return static_cast<int32_t>(Integer(value, path, INT32_MIN, INT32_MAX));
    // The length is counted in bytes, so four letters of which one is not ASCII do not make a
    // code.
    if (!value.is_string() || value.get<std::string>().size() != 4)
        Fail(path, "expected a four-character code such as \"Opt1\"");
    const std::string code = value.get<std::string>();
    uint32_t result = 0;
    for (char c : code)
        result = (result << 8) | static_cast<uint8_t>(c);
    return static_cast<int32_t>(result);
}

// Copies bytes rather than assigning through a cast pointer, so the offset needs no particular
// alignment. The width written is that of V, so callers must pass exactly the type the field has;
// there is no bounds check, and the offset must belong to the class of this block.
template <class V> void Store(uint8_t* block, uint32_t offset, const V& value) {
    std::memcpy(block + offset, &value, sizeof value);
}

// The counterpart of Store, with the same demands on the type and the offset.
template <class V> V Load(const uint8_t* block, uint32_t offset) {
    V value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// A code field's value: a listed code, one of the codes' readable names, or (where
// the field documents other values) any code.
int32_t CodeValue(const RefParamField& field, const Json& value, const std::string& path) {
    // Names are compared first, so a readable name wins even if it happens to be four bytes long
    // and could also be read as a code.
    if (value.is_string())
        for (const RefParamCode& code : field.fCodes)
            if (value.get<std::string>() == code.fName) return code.fValue;
    // A word that is neither a name nor a code of a listed field is reported with the list.
    const bool unlisted = value.is_string() && !field.fCodes.empty() &&
                          (field.fType != RefParamType::kFourCC ||
                           value.get<std::string>().size() != 4);
    // An unlisted word must not reach FourCC or Integer, which would report only a wrong type. The
    // 0 merely fills the variable in that case; both returns below test unlisted, so it is never
    // handed out.
    const int32_t code =
        unlisted ? 0
        : field.fType == RefParamType::kFourCC
            ? FourCC(value, path)
            : static_cast<int32_t>(Integer(value, path, INT32_MIN, INT32_MAX));
    // With no list, or with a list that is only a set of suggestions, a well-formed code passes as
    // it is. Otherwise it must equal one of the listed values.
    if (!unlisted && (field.fCodes.empty() || field.fOtherCodesAllowed)) return code;
    for (const RefParamCode& known : field.fCodes)
        if (known.fValue == code && !unlisted) return code;
    // Collects both spellings of each listed value, the code and the readable name, so that a
    // misspelling of either can lead to a hint.
    std::vector<std::string> names;
    for (const RefParamCode& known : field.fCodes) {
        std::string text = RefCodeText(field, known.fValue);
        names.push_back(text.substr(1, text.size() - 2));
        names.push_back(known.fName);
    }
    const std::string given =
        value.is_string() ? Quote(value.get<std::string>()) : RefCodeText(field, code);
    Fail(path, "unknown code " + given +
                   RefDidYouMean(value.is_string() ? value.get<std::string>() : "", names) +
                   "; allowed: " + field.CodesText());
}

// Rejects values outside the hard range; warns about legal values that make the
// render much slower than the default.
void CheckRange(const RefParamField& field, double number, const std::string& path) {
    // WriteField calls this before storing, so a refused value leaves the field's old contents in
    // the block. Floats arrive already narrowed, which means the limit is tested on the value that
    // would be stored.
    if (!field.InRange(number)) {
        char given[32];
        std::snprintf(given, sizeof given, "%g", number);
        Fail(path, std::string(given) + " is out of range (allowed: " + field.RangeText() + ")");
    }
    // The threshold and the base are separate: fCostlyAbove decides whether to warn, fCostBase is
    // what the factor is measured against. With a base of 50 and a value of 400 the message says
    // about 8 times. The value is still accepted.
    if (number > field.fCostlyAbove) {
        std::fprintf(stderr,
                     "warning: %s: %g means about %.0f times the %s of the default %g; the "
                     "render will be that much slower\n",
                     path.c_str(), number, number / field.fCostBase, field.fCostNote,
                     field.fCostBase);
    }
}

// Converts one JSON value by the field's type and writes it at the field's offset. Each case
// finishes its checks before it touches the block, so a bad value leaves that field as it was. The
// block must belong to info's class and already hold constructed objects where the field is a
// gradient or a string.
void WriteField(const RefClassInfo& info, const RefParamField& field, uint8_t* block,
                const Json& value, const std::string& path) {
    switch (field.fType) {
    case RefParamType::kFloat: {
        const float number = Float(value, path);
        CheckRange(field, number, path);
        Store(block, field.fOffset, number);
        break;
    }
    case RefParamType::kInt32: {
        // CodeValue also serves plain integers: with no listed codes it just reads an int32. The
        // range check follows because a listed or free code says nothing about the limits.
        const int32_t number = CodeValue(field, value, path);
        CheckRange(field, number, path);
        Store(block, field.fOffset, number);
        break;
    }
    case RefParamType::kFourCC:
        Store(block, field.fOffset, CodeValue(field, value, path));
        break;
    case RefParamType::kFlag:
        // A flag takes one byte in the block; the cast to uint8_t makes Store write that one byte
        // and leave its neighbours alone.
        Store(block, field.fOffset, static_cast<uint8_t>(Boolean(value, path) ? 1 : 0));
        break;
    case RefParamType::kFloatArray: {
        // Floats has already insisted on fCount elements, so the copy below covers the field
        // exactly.
        const std::vector<float> floats = Floats(value, path, field.fCount);
        std::memcpy(block + field.fOffset, floats.data(), floats.size() * sizeof(float));
        break;
    }
    case RefParamType::kRampOffFactors: {
        if (!value.is_array() || value.size() != 16) Fail(path, "expected 16 pairs [a, b]");
        // The pairs lie interleaved, a before b. Pair 3 goes to elements 6 and 7, that is to bytes
        // 24 and 28 from the field's offset, where ReadField looks for them.
        float pairs[32];
        for (size_t i = 0; i < 16; ++i) {
            const std::vector<float> pair = Floats(value[i], Index(path, i), 2);
            pairs[2 * i] = pair[0];
            pairs[2 * i + 1] = pair[1];
        }
        std::memcpy(block + field.fOffset, pairs, sizeof pairs);
        break;
    }
    case RefParamType::kGradient: {
        if (!value.is_array()) Fail(path, "expected an array of keys [position, r, g, b, a]");
        // The keys are gathered in a local gradient, so an error in a later key leaves the block's
        // gradient untouched. An empty array is accepted and assigns a gradient to which no key
        // was added.
        TQXGradient gradient;
        for (size_t i = 0; i < value.size(); ++i) {
            const std::string keyPath = Index(path, i);
            if (!value[i].is_array() || value[i].size() != 5)
                Fail(keyPath, "expected a key [position, r, g, b, a]");
            const std::vector<float> key = Floats(value[i], keyPath, 5);
            // The JSON key begins with the position, while the entry's constructor takes the
            // colour first, hence key[0] at the end.
            const TQXColorRGBAIndex entry(TQXColorRGBA(key[1], key[2], key[3], key[4]), key[0]);
            // Looking up the position before adding lets the message name the later of two keys
            // that share it.
            if (gradient.FindColorKeyByIndex(key[0], 0.0f) >= 0)
                Fail(keyPath, "a key at this position exists already");
            if (gradient.AddColorKey(entry) < 0) throw RefHostError(keyPath + ": out of memory");
        }
        // The block's gradient takes copies of the keys, allocated like the module's own.
        *reinterpret_cast<TQXGradient*>(block + field.fOffset) = gradient;
        break;
    }
    case RefParamType::kString: {
        const std::string text = Text(value, path);
        // The call acts on the string object that already lives in the block, and passes the
        // length in bytes instead of relying on a terminating zero.
        reinterpret_cast<TQXString*>(block + field.fOffset)
            ->FromText(text.data(), static_cast<uint32_t>(text.size()));
        break;
    }
    // No break is needed after this case, because Fail leaves by exception.
    case RefParamType::kModifierList:
        Fail(path, std::string("not a params key of ") + info.fName +
                       " (modifiers come from \"modifiers\")");
    }
}

Json FloatValue(float value) {
    // JSON has no notation for infinity or NaN, so such values are shown as null.
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(RefShortestDouble(value));
}

// The reverse of WriteField: each case yields JSON in the shape that WriteField accepts for the
// same type, except that non-finite floats and modifier lists come out as null.
Json ReadField(const RefParamField& field, const uint8_t* block) {
    switch (field.fType) {
    case RefParamType::kFloat:
        return FloatValue(Load<float>(block, field.fOffset));
    case RefParamType::kInt32:
        return Json(Load<int32_t>(block, field.fOffset));
    case RefParamType::kFourCC: {
        const uint32_t code = Load<uint32_t>(block, field.fOffset);
        std::string text;
        // Takes the bytes from the highest down. One byte outside printable ASCII turns the whole
        // code into a signed integer: 0x4F707431 reads as "Opt1", but 0 reads as the number 0.
        // FourCC accepts both forms.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>((code >> shift) & 0xFF);
            if (c < 0x20 || c > 0x7E) return Json(static_cast<int32_t>(code));
            text += c;
        }
        return Json(text);
    }
    case RefParamType::kFlag:
        // Any non-zero byte counts as true, although WriteField itself stores only 0 or 1.
        return Json(block[field.fOffset] != 0);
    case RefParamType::kFloatArray: {
        Json array = Json::array();
        for (uint32_t i = 0; i < field.fCount; ++i)
            array.push_back(FloatValue(Load<float>(block, field.fOffset + 4 * i)));
        return array;
    }
    case RefParamType::kRampOffFactors: {
        // Each pair covers 8 bytes, with b 4 bytes after a, matching the layout written by
        // WriteField.
        Json pairs = Json::array();
        for (uint32_t i = 0; i < 16; ++i)
            pairs.push_back(
                Json::array({FloatValue(Load<float>(block, field.fOffset + 8 * i)),
                             FloatValue(Load<float>(block, field.fOffset + 8 * i + 4))}));
        return pairs;
    }
    case RefParamType::kGradient: {
        const TQXGradient& gradient = *reinterpret_cast<const TQXGradient*>(block + field.fOffset);
        Json keys = Json::array();
        for (uint32_t i = 0; i < gradient.GetKeyCount(); ++i) {
            const TQXColorRGBAIndex& key = gradient.GetKey(i);
            keys.push_back(Json::array({FloatValue(key.fPosition), FloatValue(key.R),
                                        FloatValue(key.G), FloatValue(key.B), FloatValue(key.A)}));
        }
        return keys;
    }
    case RefParamType::kString: {
        const TQXString& text = *reinterpret_cast<const TQXString*>(block + field.fOffset);
        // The length is given explicitly, so the text is copied by its byte count and not up to
        // the first zero byte.
        return Json(std::string(text.StrGet(), text.GetByteLength()));
    }
    // RefReadParams skips this type before calling, so the null serves only other callers.
    case RefParamType::kModifierList:
        return Json(nullptr);
    }
    return Json(nullptr);
}

// ---------------------------------------------------------------------------
// The sections of a scene.

void LoadImage(const Json& image, RefLoadedScene& loaded) {
    // Changes only the values whose keys are present; everything else keeps what RefLoadedScene
    // started with.
    const std::string path = "image";
    RequireObject(image, path);
    CheckKeys(image, path, {"width", "height", "background", "samples", "exposure"});
    // The contains test is required, not just tidy: operator[] on a const Json does not insert a
    // missing key, and reading one is undefined.
    if (image.contains("width"))
        loaded.fWidth = static_cast<int32_t>(Integer(image["width"], Key(path, "width"), 1, 65535));
    if (image.contains("height"))
        loaded.fHeight =
            static_cast<int32_t>(Integer(image["height"], Key(path, "height"), 1, 65535));
    if (image.contains("background"))
        loaded.fBackground = Color(image["background"], Key(path, "background"), true);
    if (image.contains("samples"))
        loaded.fSamples =
            static_cast<int32_t>(Integer(image["samples"], Key(path, "samples"), 1, 4096));
    if (image.contains("exposure")) {
        loaded.fExposure = Float(image["exposure"], Key(path, "exposure"));
        // The limits themselves are allowed. Written as a negated comparison, the test would also
        // turn down a NaN, which a plain "greater than 20" lets through.
        if (!(std::fabs(loaded.fExposure) <= 20.0f))
            Fail(Key(path, "exposure"), "expected a number of stops from -20 to 20");
    }
}

// Also run with an empty object when the scene names no camera, so the defaults here define the
// standard view: perspective, 35 degrees, from (0, -30, 0) towards the origin, with z up.
void LoadCamera(const Json& camera, RefCamera& target) {
    const std::string path = "camera";
    RequireObject(camera, path);
    CheckKeys(camera, path, {"type", "position", "target", "up", "fov", "height"});
    const std::string type =
        camera.contains("type") ? Text(camera["type"], Key(path, "type")) : "perspective";
    if (type == "perspective") {
        float fov = 35.0f;
        // A key that belongs to the other projection is reported instead of ignored, so that
        // nobody tunes a value without effect.
        if (camera.contains("height")) Fail(Key(path, "height"), "only for an orthographic camera");
        if (camera.contains("fov")) {
            fov = Float(camera["fov"], Key(path, "fov"));
            // Both ends are excluded: 0 degrees would show nothing, and at 180 the tangent of the
            // half angle has no finite value.
            if (!(fov > 0.0f && fov < 180.0f))
                Fail(Key(path, "fov"), "expected degrees between 0 and 180");
        }
        target.SetPerspective(fov);
    } else if (type == "orthographic") {
        float height = 10.0f;
        if (camera.contains("fov")) Fail(Key(path, "fov"), "only for a perspective camera");
        if (camera.contains("height")) {
            height = Float(camera["height"], Key(path, "height"));
            if (!(height > 0.0f)) Fail(Key(path, "height"), "must be greater than 0");
        }
        target.SetOrthographic(height);
    } else {
        Fail(Key(path, "type"),
             "unknown camera type " + Quote(type) + " (perspective, orthographic)");
    }
    const TVector3 position = camera.contains("position")
                                  ? Vector(camera["position"], Key(path, "position"))
                                  : TVector3(0.0f, -30.0f, 0.0f);
    const TVector3 lookAt = camera.contains("target")
                                ? Vector(camera["target"], Key(path, "target"))
                                : TVector3(0.0f, 0.0f, 0.0f);
    const TVector3 up =
        camera.contains("up") ? Vector(camera["up"], Key(path, "up")) : TVector3(0.0f, 0.0f, 1.0f);
    // Tested before SetView because two equal points give no viewing direction, and a failure of
    // SetView is reported below as a problem of the up vector.
    if (position == lookAt) Fail(Key(path, "target"), "equals the camera position");
    if (!target.SetView(position, lookAt, up))
        Fail(Key(path, "up"), "parallel to the viewing direction");
}

void LoadLights(const Json& lights, RefScene& scene) {
    const std::string path = "lights";
    if (!lights.is_array()) Fail(path, "expected an array of lights");
    for (size_t i = 0; i < lights.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& light = RequireObject(lights[i], at);
        CheckKeys(light, at, {"name", "type", "direction", "position", "color", "kind"});
        // A light without a name is called after its place in the array, so the third one becomes
        // light2.
        const std::string name = light.contains("name") ? Text(light["name"], Key(at, "name"))
                                                        : "light" + std::to_string(i);
        if (!light.contains("type")) Fail(Key(at, "type"), "missing (distant, point)");
        const std::string type = Text(light["type"], Key(at, "type"));
        // Alpha is not accepted for lights; a fourth element is an error.
        const TQXColorRGBA color = light.contains("color")
                                       ? Color(light["color"], Key(at, "color"), false)
                                       : TQXColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        // The whole int32 range is let through unchanged, with 1 when the key is absent.
        const int32_t kind = light.contains("kind")
                                 ? static_cast<int32_t>(Integer(light["kind"], Key(at, "kind"),
                                                                INT32_MIN, INT32_MAX))
                                 : 1;
        if (type == "distant") {
            if (light.contains("position")) Fail(Key(at, "position"), "only for a point light");
            const TVector3 direction = light.contains("direction")
                                           ? Vector(light["direction"], Key(at, "direction"))
                                           : TVector3(0.0f, 0.0f, -1.0f);
            // A zero vector points nowhere. Other lengths are passed on as given; nothing is
            // normalised here.
            if (direction == TVector3(0.0f, 0.0f, 0.0f))
                Fail(Key(at, "direction"), "must not be the zero vector");
            scene.AddDistantLight(name, direction, color, kind);
        } else if (type == "point") {
            if (light.contains("direction")) Fail(Key(at, "direction"), "only for a distant light");
            const TVector3 position = light.contains("position")
                                          ? Vector(light["position"], Key(at, "position"))
                                          : TVector3(0.0f, 0.0f, 0.0f);
            scene.AddPointLight(name, position, color, kind);
        } else {
            Fail(Key(at, "type"), "unknown light type " + Quote(type) + " (distant, point)");
        }
    }
}

// Creates the shaders that meshes later refer to by name. The set of allowed keys depends on the
// type, so name and type are read before CheckKeys; a misspelt "name" is thus reported as missing
// rather than as unknown.
void LoadShaders(const Json& shaders, RefScene& scene, const RefModules& modules) {
    const std::string path = "shaders";
    if (!shaders.is_array()) Fail(path, "expected an array of shaders");
    for (size_t i = 0; i < shaders.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& shader = RequireObject(shaders[i], at);
        if (!shader.contains("name")) Fail(Key(at, "name"), "missing");
        const std::string name = Text(shader["name"], Key(at, "name"));
        // Names must be unique, because meshes find their shader by name alone.
        if (scene.FindMasterShader(name))
            Fail(Key(at, "name"), "a shader " + Quote(name) + " exists already");
        if (!shader.contains("type")) Fail(Key(at, "type"), "missing (constant, ramp, RimRatio)");
        const std::string type = Text(shader["type"], Key(at, "type"));
        if (type == "constant") {
            CheckKeys(shader, at, {"name", "type", "value", "color"});
            const float value =
                shader.contains("value") ? Float(shader["value"], Key(at, "value")) : 0.0f;
            const TQXColorRGBA color = shader.contains("color")
                                           ? Color(shader["color"], Key(at, "color"), true)
                                           : TQXColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
            TQXCountedPtr<RefConstantShader> made;
            // Adopt takes over the object fresh from new, so the counted pointer is responsible
            // for it even if AddMasterShader throws.
            made.Adopt(new RefConstantShader(value, color));
            scene.AddMasterShader(name, made.Get());
        } else if (type == "ramp") {
            CheckKeys(shader, at, {"name", "type", "axis", "from", "to", "color0", "color1"});
            const TVector3 axis = shader.contains("axis") ? Vector(shader["axis"], Key(at, "axis"))
                                                          : TVector3(0.0f, 0.0f, 1.0f);
            // from and to are not compared with each other, so a scene may give them in descending
            // order.
            const float from =
                shader.contains("from") ? Float(shader["from"], Key(at, "from")) : 0.0f;
            const float to = shader.contains("to") ? Float(shader["to"], Key(at, "to")) : 1.0f;
            const TQXColorRGBA color0 = shader.contains("color0")
                                            ? Color(shader["color0"], Key(at, "color0"), true)
                                            : TQXColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
            const TQXColorRGBA color1 = shader.contains("color1")
                                            ? Color(shader["color1"], Key(at, "color1"), true)
                                            : TQXColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
            TQXCountedPtr<RefRampShader> made;
            made.Adopt(new RefRampShader(axis, from, to, color0, color1));
            scene.AddMasterShader(name, made.Get());
        } else if (const RefClassInfo* info = RefFindClass(type);
                   info && info->fKind == RefClassKind::kShader) {
            // Reached only for a type that is neither constant nor ramp, which therefore take
            // precedence over a table class of the same name. The table must also list it as a
            // shader; a modifier or primitive falls to the error below.
            CheckKeys(shader, at, {"name", "type", "params"});
            QXCOMErr code = QX_S_OK;
            TQXCountedPtr<IQXClassFactory> factory =
                RefModuleFor(*info, modules).GetFactory(info->fClassID, &code);
            TQXCountedPtr<RefShaderComponent> component;
            // A missing factory leaves component empty, so both ways of failing end in the one
            // message below.
            if (factory) component.Adopt(RefShaderComponent::Create(factory.Get(), &code));
            if (!component)
                throw RefHostError(Key(at, "type") + ": the " + info->fModule + " module made no " +
                                   info->fName + " shader");
            // The field offsets in the table hold only for a block of the expected size. This must
            // come before RefWriteParams, which would otherwise write to wrong places or past the
            // end of the block.
            if (component->GetParameterBlockSize() != int32_t(info->fBlockSize))
                throw RefHostError(Key(at, "type") + ": " + info->fName + " reports a block of " +
                                   std::to_string(component->GetParameterBlockSize()) +
                                   " bytes, the host expects " + std::to_string(info->fBlockSize));
            if (shader.contains("params")) {
                RefWriteParams(*info, component->GetParameterBlock(), shader["params"],
                               Key(at, "params"));
                // The parameters were written straight into the component's memory, which it
                // cannot notice by itself, so it is told afterwards. Without params nothing
                // changed and the call is left out.
                component->GetDataExchanger()->ExtensionDataChanged();
            }
            scene.AddMasterShader(name, static_cast<I3DShShader*>(component.Get()));
        } else {
            Fail(Key(at, "type"),
                 "unknown shader type " + Quote(type) + " (constant, ramp, RimRatio)");
        }
    }
}

// Finds the table entry for an object's or modifier's class and insists on its kind. The reference
// points into the class tables, and RefCreateComponent keeps its address in the component, so the
// entry must outlive what is built from it.
const RefClassInfo& ClassOf(const Json& object, const std::string& at, RefClassKind kind) {
    if (!object.contains("class")) Fail(Key(at, "class"), "missing");
    const std::string name = Text(object["class"], Key(at, "class"));
    const RefClassInfo* info = RefFindClass(name);
    // A name that exists but has the wrong kind gets its own message, for example when a modifier
    // is used as an object. Both messages list the classes of the wanted kind.
    if (!info || info->fKind != kind) {
        std::string known;
        for (const RefClassInfo& candidate : RefParamTables())
            if (candidate.fKind == kind)
                known += (known.empty() ? "" : ", ") + std::string(candidate.fName);
        if (info)
            Fail(Key(at, "class"), Quote(name) + " is a " + RefClassKindName(info->fKind) +
                                       ", not a " + RefClassKindName(kind) + " (" + known + ")");
        Fail(Key(at, "class"), "unknown " + std::string(RefClassKindName(kind)) + " class " +
                                   Quote(name) + " (" + known + ")");
    }
    return *info;
}

// Works in two stages: all modifiers are created and filled first, then the primitive receives the
// complete list in a single call. An error in one entry therefore happens before the primitive has
// seen any of them.
void LoadModifiers(const Json& modifiers, const std::string& path, RefSceneObject& object,
                   const RefModules& modules) {
    if (!modifiers.is_array()) Fail(path, "expected an array of modifiers");
    std::vector<IShParameterComponent*> list;
    for (size_t i = 0; i < modifiers.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& modifier = RequireObject(modifiers[i], at);
        CheckKeys(modifier, at, {"class", "params"});
        const RefClassInfo& info = ClassOf(modifier, at, RefClassKind::kModifier);
        QXCOMErr code = QX_S_OK;
        TQXCountedPtr<IQXClassFactory> factory =
            RefModuleFor(info, modules).GetFactory(info.fClassID, &code);
        TQXCountedPtr<RefParameterComponent> component;
        if (factory) component.Adopt(RefParameterComponent::Create(factory.Get(), &code));
        // The exchanger is required even when no params are given, so that the notification
        // further down can use it without a test.
        if (!component || !component->GetDataExchanger())
            throw RefHostError(Key(at, "class") + ": the " + info.fModule + " module made no " +
                               info.fName + " modifier");
        // As for shaders, the sizes must agree before the table's offsets may be applied to the
        // block.
        if (component->GetParameterBlockSize() != int32_t(info.fBlockSize))
            throw RefHostError(Key(at, "class") + ": " + info.fName + " reports a block of " +
                               std::to_string(component->GetParameterBlockSize()) +
                               " bytes, the host expects " + std::to_string(info.fBlockSize));
        component->SetClassInfo(&info);
        if (modifier.contains("params")) {
            RefWriteParams(info, component->GetParameterBlock(), modifier["params"],
                           Key(at, "params"));
            component->GetDataExchanger()->ExtensionDataChanged();
        }
        // The list holds plain pointers for the hand-over, while fModifiers keeps counted ones, so
        // the components stay alive as long as the object does.
        list.push_back(component.Get());
        object.fModifiers.push_back(component);
    }
    // An empty array is legal and means the same as no "modifiers" key: the primitive is not
    // contacted.
    if (list.empty()) return;
    bool taken = false;
    RefHandOverComponents(object.fPrimitive.fExchanger.Get(), list, &taken);
    // The hand-over has no other visible result, so without this test an object that ignored the
    // list would simply render without its modifiers.
    if (!taken)
        throw RefHostError(path + ": " + object.fPrimitive.fClass->fName +
                           " did not take the modifier list from the chooser");
}

// A uniform scale (a number) or one per axis ([x, y, z]), each greater than 0.
TVector3 Scale(const Json& value, const std::string& path) {
    TVector3 scale;
    // The number 2 gives (2, 2, 2). All three axes are tested afterwards in either case, so
    // neither mirroring nor flattening to zero can be asked for.
    if (value.is_array()) {
        scale = Vector(value, path);
    } else {
        const float uniform = Float(value, path);
        scale = TVector3(uniform, uniform, uniform);
    }
    if (!(scale.x > 0.0f && scale.y > 0.0f && scale.z > 0.0f))
        Fail(path, "must be greater than 0");
    return scale;
}

// A mesh's geometry: a file (relative to the scene's directory) or a built-in shape.
RefMeshGeometry MeshGeometry(const Json& mesh, const std::string& at,
                             const std::string& baseDirectory) {
    // Exactly one source is allowed, and keys that do not apply to the chosen one are errors.
    // Nothing is built until the keys that concern it have been checked.
    const bool hasFile = mesh.contains("file"), hasShape = mesh.contains("shape");
    if (hasFile && hasShape) Fail(Key(at, "shape"), "give either \"file\" or \"shape\", not both");
    if (!hasFile && !hasShape)
        Fail(Key(at, "shape"), "missing (a \"file\" or a shape: sphere, box, torus, plane)");
    if (hasFile) {
        for (const char* key : {"segments", "radii"})
            if (mesh.contains(key)) Fail(Key(at, key), "only for a built-in shape");
        const std::string file = Text(mesh["file"], Key(at, "file"));
        if (file.empty()) Fail(Key(at, "file"), "empty file name");
        // An absolute path is used as it stands, as is any path when there is no base directory.
        // Otherwise the two are joined: base "scenes" and file "cup.obj" give "scenes/cup.obj".
        const std::string path =
            file[0] == '/' || baseDirectory.empty() ? file : baseDirectory + "/" + file;
        // Turns a mesh error into a scene error that carries the key path, since the file was
        // named by the scene.
        try {
            return RefLoadObj(path);
        } catch (const RefMeshError& error) {
            Fail(Key(at, "file"), error.what());
        }
    }
    const std::string shape = Text(mesh["shape"], Key(at, "shape"));
    const bool round = shape == "sphere" || shape == "torus";
    if (mesh.contains("segments") && !round)
        Fail(Key(at, "segments"), "only for a sphere or a torus");
    if (mesh.contains("radii") && shape != "torus") Fail(Key(at, "radii"), "only for a torus");
    // Three is the least number of segments that can enclose an area; 48 applies when the key is
    // absent, and is also set, without effect, for a box or plane.
    const int32_t segments =
        mesh.contains("segments")
            ? static_cast<int32_t>(Integer(mesh["segments"], Key(at, "segments"), 3, 1024))
            : 48;
    if (shape == "sphere") return RefMakeSphere(segments);
    if (shape == "box") return RefMakeBox();
    if (shape == "plane") return RefMakePlane();
    if (shape == "torus") {
        float major = 1.0f, minor = 0.35f;
        if (mesh.contains("radii")) {
            const std::vector<float> radii = Floats(mesh["radii"], Key(at, "radii"), 2);
            major = radii[0];
            minor = radii[1];
            // Requiring major > minor keeps the hole of the torus open; with equal radii the inner
            // side would shrink to a point. [1, 0.35] is the default.
            if (!(minor > 0.0f && major > minor))
                Fail(Key(at, "radii"), "expected [major, minor] with major > minor > 0");
        }
        return RefMakeTorus(major, minor, segments);
    }
    Fail(Key(at, "shape"), "unknown shape " + Quote(shape) + " (sphere, box, torus, plane)");
}

// Must run after LoadShaders, because a mesh's shader is looked up by name at once and not
// resolved later.
void LoadMeshes(const Json& meshes, RefScene& scene, const std::string& baseDirectory) {
    const std::string path = "meshes";
    if (!meshes.is_array()) Fail(path, "expected an array of meshes");
    for (size_t i = 0; i < meshes.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& mesh = RequireObject(meshes[i], at);
        CheckKeys(mesh, at,
                  {"name", "file", "shape", "segments", "radii", "position", "rotation", "scale",
                   "shader", "visible"});
        if (!mesh.contains("name")) Fail(Key(at, "name"), "missing");
        const std::string name = Text(mesh["name"], Key(at, "name"));
        if (scene.FindMesh(name)) Fail(Key(at, "name"), "a mesh " + Quote(name) + " exists already");
        const TVector3 position = mesh.contains("position")
                                      ? Vector(mesh["position"], Key(at, "position"))
                                      : TVector3(0.0f, 0.0f, 0.0f);
        const TVector3 rotation = mesh.contains("rotation")
                                      ? Vector(mesh["rotation"], Key(at, "rotation"))
                                      : TVector3(0.0f, 0.0f, 0.0f);
        const TVector3 scale = mesh.contains("scale") ? Scale(mesh["scale"], Key(at, "scale"))
                                                      : TVector3(1.0f, 1.0f, 1.0f);
        // Stays null when the key is absent, and SetShader then receives null. A name that is
        // given but not found is an error, not a silent fallback.
        RefMasterShader* shader = nullptr;
        if (mesh.contains("shader")) {
            const std::string shaderName = Text(mesh["shader"], Key(at, "shader"));
            shader = scene.FindMasterShader(shaderName);
            if (!shader) Fail(Key(at, "shader"), "no shader " + Quote(shaderName) + " in \"shaders\"");
        }
        const bool visible = mesh.contains("visible") ? Boolean(mesh["visible"], Key(at, "visible"))
                                                      : true;
        // Comes after the other keys have been checked, so a typing mistake is reported without
        // first reading a large mesh file.
        RefMeshGeometry geometry = MeshGeometry(mesh, at, baseDirectory);
        TQXCountedPtr<RefMeshInstance> made;
        try {
            made.Adopt(new RefMeshInstance(&scene, name, std::move(geometry),
                                           RefMakeTransform(position, rotation, scale)));
        } catch (const RefMeshError& error) {
            // Geometry that loaded but cannot be made into an instance is reported as a host
            // error, unlike a file that fails to load, which MeshGeometry reports as a scene
            // error.
            throw RefHostError(at + ": " + error.what());
        }
        // Visibility and shader are set before the mesh joins the scene, so the scene receives it
        // complete.
        made->SetVisible(visible);
        made->SetShader(shader);
        scene.AddMesh(made.Get());
    }
}

// Presets an object may name, delivered through the panel part that offers them,
// as a user's pick in the property panel: by four-character code or by name.
struct PresetChoice {
    const char* fName;
    // Four characters and the terminating zero, which is the array size that QXFourCC is given
    // elsewhere here as well.
    char fCode[5];
};

// Density and colour presets share their readable names but not all codes: "sphere" is Opt1 here
// and Pre1 in the colour table. That is why each key needs its own table.
const PresetChoice kDensityPresets[] = {{"none", "NoPt"}, {"sphere", "Opt1"}, {"cylinder", "Opt2"},
                                        {"box", "Opt3"},  {"tube", "Opt4"},   {"top", "Opt5"}};
const PresetChoice kColorPresets[] = {{"none", "NoPt"}, {"sphere", "Pre1"}, {"cylinder", "Pre2"},
                                      {"box", "Pre3"},  {"tube", "Pre4"},   {"top", "Pre5"}};
// The colour schemes of the fire's and the smog's own popups (gradient presets).
const PresetChoice kFireSchemes[] = {{"flame", "Opt0"}, {"candle", "Opt1"}, {"inferno", "Opt2"},
                                     {"gas", "Opt3"},   {"smoky", "Opt4"},  {"ghost", "Opt5"}};
// These codes repeat those of the fire schemes. Only the part ID sent along with the code tells
// the two popups apart, so a table and its part ID must be kept together.
const PresetChoice kSmogSchemes[] = {{"haze", "Opt0"},  {"toxic", "Opt1"},  {"dust", "Opt2"},
                                     {"steel", "Opt3"}, {"sunset", "Opt4"}, {"white", "Opt5"}};

// N is deduced from the table, so a table can grow without a count to maintain. Unlike code fields
// in params, a preset must be text; its number is not accepted.
template <size_t N>
int32_t PresetCode(const Json& value, const std::string& path, const PresetChoice (&choices)[N]) {
    const std::string text = Text(value, path);
    std::string known;
    for (const PresetChoice& choice : choices) {
        if (text == choice.fName || text == choice.fCode) return QXFourCC(choice.fCode);
        // The list for the message grows while searching. A match returns early, so it is complete
        // whenever it is used.
        known +=
            (known.empty() ? "" : ", ") + std::string(choice.fName) + " (" + choice.fCode + ")";
    }
    Fail(path, "unknown preset " + Quote(text) + " (" + known + ")");
    return 0;
}

// A part-value change from the panel part partID, holding code.
void PickInPanel(IExDataExchanger* exchanger, const char (&partID)[5], int32_t code) {
    // The part exists only for this one event and is released when the function returns. The code
    // travels inside the part, which is why it is set before the event is sent and the event's
    // last argument stays null.
    TQXCountedPtr<RefPanelPart> part;
    part.Adopt(new RefPanelPart(QXFourCC(partID)));
    part->SetInt(code);
    exchanger->SimpleHandleEvent(kMsgPartValueChanged, static_cast<IMFResponder*>(part.Get()),
                                 nullptr);
}

// Sends the picks in a fixed order, density, colour, then scheme, whatever their order in the
// document. A later pick therefore acts on what the earlier ones left in the component.
void ApplyPresets(const Json& object, const std::string& at, const RefClassInfo& info,
                  IExDataExchanger* exchanger) {
    if (object.contains("densityPreset"))
        PickInPanel(exchanger, "DePr",
                    PresetCode(object["densityPreset"], Key(at, "densityPreset"), kDensityPresets));
    if (object.contains("colorPreset"))
        PickInPanel(exchanger, "CoPr",
                    PresetCode(object["colorPreset"], Key(at, "colorPreset"), kColorPresets));
    if (object.contains("colorScheme")) {
        const std::string path = Key(at, "colorScheme");
        // One key serves two classes: the class decides which part ID and which table apply. Other
        // classes get an error, since they have no such popup to pick from.
        if (std::strcmp(info.fName, "Fire") == 0)
            PickInPanel(exchanger, "FirP", PresetCode(object["colorScheme"], path, kFireSchemes));
        else if (std::strcmp(info.fName, "Smog") == 0)
            PickInPanel(exchanger, "SmoP", PresetCode(object["colorScheme"], path, kSmogSchemes));
        else
            Fail(path, std::string("only Fire and Smog offer colour schemes, not ") + info.fName);
    }
}

// Creates each object in steps that build on each other: component, interfaces, presets, params,
// notification, modifiers, and last the instance in the scene. It needs the meshes to be loaded
// already, to compare names with them.
void LoadObjects(const Json& objects, RefLoadedScene& loaded, const RefModules& modules) {
    const std::string path = "objects";
    if (!objects.is_array()) Fail(path, "expected an array of objects");
    std::set<std::string> names;
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string at = Index(path, i);
        const Json& object = RequireObject(objects[i], at);
        CheckKeys(object, at,
                  {"name", "class", "position", "rotation", "scale", "densityPreset", "colorPreset",
                   "colorScheme", "params", "modifiers"});
        if (!object.contains("name")) Fail(Key(at, "name"), "missing");
        const std::string name = Text(object["name"], Key(at, "name"));
        // insert reports false in second when the name was there before. Together with the mesh
        // test below this keeps names unique across objects and meshes.
        if (!names.insert(name).second)
            Fail(Key(at, "name"), "an object " + Quote(name) + " exists already");
        if (loaded.fScene->FindMesh(name))
            Fail(Key(at, "name"), "a mesh " + Quote(name) + " exists already");
        const RefClassInfo& info = ClassOf(object, at, RefClassKind::kPrimitive);
        const TVector3 position = object.contains("position")
                                      ? Vector(object["position"], Key(at, "position"))
                                      : TVector3(0.0f, 0.0f, 0.0f);
        const TVector3 rotation = object.contains("rotation")
                                      ? Vector(object["rotation"], Key(at, "rotation"))
                                      : TVector3(0.0f, 0.0f, 0.0f);
        const TVector3 scale = object.contains("scale") ? Scale(object["scale"], Key(at, "scale"))
                                                        : TVector3(1.0f, 1.0f, 1.0f);
        // Checked here, ahead of its use, so that a wrong type is reported before a component is
        // created and presets are applied.
        if (object.contains("params")) RequireObject(object["params"], Key(at, "params"));

        RefSceneObject made;
        made.fName = name;
        made.fPrimitive = RefCreateComponent(info, modules);
        IQXUnknown* unknown = made.fPrimitive.fUnknown.Get();
        // The results of the three queries are not looked at one by one; a refused interface
        // leaves its pointer empty, and the joint test below catches it.
        unknown->QueryInterface(IID_I3DExNewVolumePrimitive, made.fVolume.GetOutVoid());
        unknown->QueryInterface(IID_IVolumePrimitive, made.fAttenuation.GetOutVoid());
        unknown->QueryInterface(IID_I3DExGeometricPrimitive, made.fGeometry.GetOutVoid());
        if (!made.fVolume || !made.fAttenuation || !made.fGeometry)
            throw RefHostError(Key(at, "class") + ": " + info.fName +
                               " does not answer the volume and geometry interfaces");
        // Presets first, so that params can refine what a preset set.
        ApplyPresets(object, at, info, made.fPrimitive.fExchanger.Get());
        if (object.contains("params"))
            RefWriteParams(info, made.fPrimitive.GetBlock(), object["params"], Key(at, "params"));
        // Called even without params, so the component is notified once after all direct writes,
        // and before it receives modifiers.
        made.fPrimitive.fExchanger->ExtensionDataChanged();
        if (object.contains("modifiers"))
            LoadModifiers(object["modifiers"], Key(at, "modifiers"), made, modules);
        made.fInstance =
            loaded.fScene->AddInstance(name, unknown, RefMakeTransform(position, rotation, scale));
        // Only a finished object joins the list. If anything above throws, made releases its
        // component on the way out.
        loaded.fObjects.push_back(std::move(made));
    }
}

} // namespace

// ---------------------------------------------------------------------------

RefLoadedScene::RefLoadedScene(RefHost& host) : fHost(host) {
    // The scene becomes the host's current one right away, before any component is created, so
    // components made during loading find it in place.
    fScene.Adopt(new RefScene());
    fHost.SetCurrentScene(fScene->GetHolder());
}

RefLoadedScene::~RefLoadedScene() {
    // Components first (they may still hold scene objects), then the scene itself.
    fObjects.clear();
    // Another scene may have become current since this one was loaded; the host is reset only if
    // it still points here.
    if (fHost.GetCurrentScene() == fScene->GetHolder()) fHost.SetCurrentScene(nullptr);
    // The instances go before the last step lets go of the scene, so they do not outlast it
    // through this object.
    fScene->ClearInstances();
    fScene.Clear();
}

// Searches in load order and returns null for an unknown name. The pointer leads into fObjects, so
// it is good only until that list changes.
const RefSceneObject* RefLoadedScene::FindObject(const std::string& name) const {
    for (const RefSceneObject& object : fObjects)
        if (object.fName == name) return &object;
    return nullptr;
}

RefModule& RefModuleFor(const RefClassInfo& info, const RefModules& modules) {
    // The module name "Gas" picks the first module; every other name picks the second. A further
    // module would need its own branch here, or its classes would be requested from the wrong one.
    RefModule* module = std::strcmp(info.fModule, "Gas") == 0 ? modules.fGas : modules.fRimRatio;
    // An absent module and one that is not loaded are treated alike, so callers can use the result
    // without a test.
    if (!module || !module->IsLoaded())
        throw RefHostError(std::string(info.fName) + ": the " + info.fModule +
                           " module is not loaded");
    return *module;
}

// Returns a component whose exchanger, block and block size have been verified, or throws; callers
// such as LoadObjects use those parts without testing them again.
RefComponent RefCreateComponent(const RefClassInfo& info, const RefModules& modules) {
    RefModule& module = RefModuleFor(info, modules);
    RefComponent component;
    component.fClass = &info;
    // The object is requested through the basic interface and asked for its exchanger afterwards,
    // so that failing to create it and lacking parameters give different messages.
    const QXCOMErr code = module.CreateInstance(info.fClassID, nullptr, IID_IQXUnknown,
                                                component.fUnknown.GetOutVoid());
    if (code != QX_S_OK || !component.fUnknown) {
        // Holds "0x", eight hexadecimal digits and the terminating zero, 11 characters in all.
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
        throw RefHostError(std::string(info.fName) + ": the " + info.fModule +
                           " module made no object (" + text + ")");
    }
    component.fUnknown->QueryInterface(IID_IExDataExchanger, component.fExchanger.GetOutVoid());
    if (!component.fExchanger || !component.fExchanger->GetExtensionDataBuffer())
        throw RefHostError(std::string(info.fName) + ": no parameter block");
    const int32_t size = component.fExchanger->GetParamsBufferSize();
    // From here on the table's offsets are applied to this block, so a different size is refused
    // before anything reads or writes it.
    if (size != int32_t(info.fBlockSize))
        throw RefHostError(std::string(info.fName) + ": the module reports a block of " +
                           std::to_string(size) + " bytes, the host expects " +
                           std::to_string(info.fBlockSize));
    return component;
}

Json RefReadParams(const RefClassInfo& info, const void* block) {
    // The ordered JSON type keeps insertion order, so the keys come out in the order of the class
    // table.
    Json params = Json::object();
    for (const RefParamField& field : info.fFields) {
        if (field.fType == RefParamType::kModifierList) continue;
        params[field.fName] = ReadField(field, static_cast<const uint8_t*>(block));
    }
    return params;
}

// Overwrites only the fields that are named, in document order, so a block keeps its defaults or
// preset values elsewhere. If a key fails, the ones before it have already been written; callers
// let the exception end the load. The caller also has to notify the component afterwards.
void RefWriteParams(const RefClassInfo& info, void* block, const Json& params,
                    const std::string& path) {
    RequireObject(params, path);
    for (auto it = params.begin(); it != params.end(); ++it) {
        const RefParamField* field = info.FindField(it.key());
        if (!field) {
            std::vector<std::string> names;
            // Modifier lists are kept out of the suggestions because WriteField refuses them as
            // params.
            for (const RefParamField& candidate : info.fFields)
                if (candidate.fType != RefParamType::kModifierList) names.push_back(candidate.fName);
            Fail(Key(path, it.key()), std::string("unknown parameter of ") + info.fName +
                                          RefDidYouMean(it.key(), names) + "; see `gasrender params " +
                                          info.fName + "`");
        }
        WriteField(info, *field, static_cast<uint8_t*>(block), it.value(), Key(path, it.key()));
    }
}

// Finds the shortest decimal text that reads back as the same float, then returns it as a double,
// so 0.1f prints as 0.1 and not as 0.10000000149. Six digits are enough there, while 16777216
// needs eight: six give 16777200 and seven 16777220. Nine digits are enough for any finite float,
// so the loop needs no failure case.
double RefShortestDouble(float value) {
    char text[32];
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

// Refuses documents nested deeper than kRefMaxJsonDepth before they are parsed:
// the walks over a parsed document (freeing, copying, printing) recurse once per
// level and would exhaust the stack. Brackets inside strings do not count.
static void CheckNesting(const std::string& text, const std::string& name) {
    int depth = 0;
    long line = 1;
    bool inString = false, escaped = false;
    for (const char c : text) {
        // Lines are counted inside strings too, so the number stays right even for text the parser
        // will refuse.
        if (c == '\n') ++line;
        // After a backslash the next character is skipped, whatever it is. In "a\"[" the inner
        // quote therefore does not end the string, and the bracket behind it is not counted.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Counted before the comparison, so exactly kRefMaxJsonDepth levels pass and one more
            // is refused.
            if (++depth > kRefMaxJsonDepth)
                throw RefSceneError(name + ": line " + std::to_string(line) +
                                    ": nesting too deep (more than " +
                                    std::to_string(kRefMaxJsonDepth) + " levels)");
        } else if (c == ']' || c == '}') {
            // Surplus closing brackets may take the depth below zero, and mismatched pairs go
            // unnoticed; both are left to the parser, which reports them as malformed.
            --depth;
        }
    }
}

Json RefParseJson(const std::string& text, const std::string& name) {
    // Where the parser is, so that a value it cannot hold (1e400) is named by its key
    // path like every other bad value.
    struct Frame {
        // One frame stands for each container still open: an object uses fKey for the member being
        // read, an array uses fIndex.
        bool fArray;
        std::string fKey;
        long fIndex; // elements of an array seen so far, minus one
    };
    std::vector<Frame> frames;
    // The parser calls this for each event, which keeps frames in step with it. Returning true
    // makes it keep the value; false would drop it from the result.
    const auto track = [&frames](int, Json::parse_event_t event, Json& value) {
        using E = Json::parse_event_t;
        const bool element = event == E::value || event == E::object_start || event == E::array_start;
        // Counting comes before the push, since a nested container is itself an element of the
        // array around it. Starting from -1, the first element gets index 0.
        if (element && !frames.empty() && frames.back().fArray) ++frames.back().fIndex;
        if (event == E::object_start) frames.push_back({false, "", -1});
        if (event == E::array_start) frames.push_back({true, "", -1});
        if (event == E::key) frames.back().fKey = value.get<std::string>();
        if ((event == E::object_end || event == E::array_end) && !frames.empty()) frames.pop_back();
        return true;
    };
    // Joins the frames into a path. For {"camera": {"position": [0, 1e400, 0]}} the array has seen
    // one element, so fIndex is 0; the failing number never produced an event, so 1 is added and
    // the result is camera.position[1]. Outer arrays need no such step, because the start of their
    // nested container was already counted.
    const auto where = [&frames]() {
        std::string path;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (!frames[i].fArray) {
                if (!frames[i].fKey.empty()) path = Key(path, frames[i].fKey);
            } else {
                // The innermost array's failing element is the one after the last seen.
                const long index = frames[i].fIndex + (i + 1 == frames.size() ? 1 : 0);
                path = Index(path, size_t(std::max(0L, index)));
            }
        }
        return path.empty() ? std::string("scene") : path;
    };
    // Has to precede the parse, as the limit exists to keep such a document from being built at
    // all.
    CheckNesting(text, name);
    // out_of_range derives from Json::exception, so its handler must stand first or the general
    // one would take the error and lose the path.
    try {
        return Json::parse(text, track);
    } catch (const Json::out_of_range& error) {
        // A number too large for a double: named by its key path.
        std::string message = error.what();
        // The library starts its messages with a tag in square brackets; what follows "] " is the
        // readable part. If no such tag is found, the message is kept whole.
        const size_t start = message.find("] ");
        if (start != std::string::npos) message = message.substr(start + 2);
        throw RefSceneError(name + ": " + where() + ": malformed JSON: " + message);
    } catch (const Json::exception& error) {
        std::string message = error.what();
        const size_t start = message.find("] ");
        if (start != std::string::npos) message = message.substr(start + 2);
        // Line breaks become spaces so that the error stays on one line.
        for (char& c : message)
            if (c == '\n' || c == '\r') c = ' ';
        throw RefSceneError(name + ": malformed JSON: " + message);
    }
}

std::unique_ptr<RefLoadedScene> RefLoadScene(const Json& scene, RefHost& host,
                                             const RefModules& modules,
                                             const std::string& baseDirectory) {
    RequireObject(scene, "scene");
    // The empty path makes top-level keys appear plainly, as camera rather than scene.camera.
    CheckKeys(scene, "",
              {"image", "camera", "unitScale", "lights", "shaders", "meshes", "objects",
               "animation"});
    // Owned from the start, so an exception in any loader runs the destructor, which releases the
    // components and withdraws the scene from the host.
    std::unique_ptr<RefLoadedScene> loaded(new RefLoadedScene(host));
    if (scene.contains("image")) LoadImage(scene["image"], *loaded);
    if (scene.contains("unitScale"))
        loaded->fScene->SetUnitScale(Float(scene["unitScale"], "unitScale"));
    RefCamera& camera = *loaded->fScene->GetCamera();
    // Called even without a "camera" key, since the defaults are set there. The temporary object
    // lives until the call has returned.
    LoadCamera(scene.contains("camera") ? scene["camera"] : Json::object(), camera);
    if (scene.contains("lights")) LoadLights(scene["lights"], *loaded->fScene.Get());
    // The order of these steps matters: meshes look up shaders by name, and objects compare their
    // names with the meshes. Moving meshes ahead of shaders would make every shader reference
    // fail.
    if (scene.contains("shaders")) LoadShaders(scene["shaders"], *loaded->fScene.Get(), modules);
    if (scene.contains("meshes"))
        LoadMeshes(scene["meshes"], *loaded->fScene.Get(), baseDirectory);
    if (scene.contains("objects")) LoadObjects(scene["objects"], *loaded, modules);
    if (scene.contains("animation")) {
        // Comes last because it receives the loaded scene along with the whole document. The first
        // frame is applied at once, so the returned scene already shows the state at fFirstFrame
        // and not only the static values.
        loaded->fAnimation = RefLoadAnimation(scene, *loaded);
        loaded->fAnimation->ApplyFrame(*loaded, loaded->fAnimation->fFirstFrame);
    }
    return loaded;
}

std::unique_ptr<RefLoadedScene> RefLoadSceneFile(const std::string& path, RefHost& host,
                                                 const RefModules& modules) {
    struct stat status;
    // Opening a directory as a stream can succeed on some systems and fail only on reading, so it
    // is ruled out here with a clear message. If stat itself fails, the open below reports the
    // problem.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw RefSceneError(path + ": is a directory, not a scene file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw RefSceneError(path + ": cannot read the scene file");
    std::ostringstream text;
    // An empty file leaves the text empty without marking the file stream bad; the parser then
    // reports it as malformed JSON.
    text << file.rdbuf();
    if (file.bad()) throw RefSceneError(path + ": cannot read the scene file");
    // Mesh files are named relative to the scene file.
    const size_t slash = path.find_last_of('/');
    // "scenes/a.json" gives "scenes", "/a.json" gives "/", and "a.json" gives an empty directory,
    // which MeshGeometry takes to mean that file names are used unchanged.
    const std::string directory =
        slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
    return RefLoadScene(RefParseJson(text.str(), path), host, modules, directory);
}
