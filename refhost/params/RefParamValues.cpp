/*
 * Copies values between JSON and a raw parameter block, steered by the class's field table.
 * WriteField and ReadField switch on the field's type and work at its offset, so the table must
 * describe exactly the block passed in. Single numbers go through RefCheckParamNumber, which lets
 * CodeValue or FlagValue turn words into integers and then tests the hard range; after that come
 * the warnings about cost and codes, then the store. RefWarn hands warnings to the innermost
 * RefWarningCollector of the thread, or to stderr.
 */
#include "refhost/params/RefParamValues.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/QXString.h"
#include "frame/TQXGradient.h"
#include "refhost/params/RefJsonValues.h"
#include "refhost/params/RefSpelling.h"
#include "refhost/scene/RefSceneError.h"

using namespace RefJson;

namespace {

// Copies bytes, so the offset needs no alignment. The size is that of V, not fWidth, so the caller
// must pass exactly the field's type: a flag goes in as uint8_t, since an int would overwrite the
// three bytes after it.
template <class V> void Store(uint8_t* block, uint32_t offset, const V& value) {
    std::memcpy(block + offset, &value, sizeof value);
}

template <class V> V Load(const uint8_t* block, uint32_t offset) {
    V value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// A code field's value: a listed code, one of the codes' readable names, or (where
// the field documents other values) any code.
int32_t CodeValue(const RefParamField& field, const Json& value, const std::string& path) {
    // Readable names are tried first, so a name of four letters still gives its listed code
    // instead of being packed as a code itself.
    if (value.is_string())
        for (const RefParamCode& code : field.fCodes)
            if (value.get<std::string>() == code.fName) return code.fValue;
    // A word that is neither a name nor a code of a listed field is reported with the list.
    const bool unlisted =
        value.is_string() && !field.fCodes.empty() &&
        (field.fType != RefParamType::kFourCC || value.get<std::string>().size() != 4);
    // The 0 for an unlisted word is a placeholder and never returned: both tests below also ask
    // for !unlisted, since 0 may be a listed code. In a field without a list, a word goes on to
    // FourCC or Integer, which judges it.
    const int32_t code = unlisted ? 0
                         : field.fType == RefParamType::kFourCC
                             ? FourCC(value, path)
                             : static_cast<int32_t>(Integer(value, path, INT32_MIN, INT32_MAX));
    // fOtherCodesAllowed lets through other numbers and four-character codes, but not a word that
    // matched nothing.
    if (!unlisted && (field.fCodes.empty() || field.fOtherCodesAllowed)) return code;
    for (const RefParamCode& known : field.fCodes)
        if (known.fValue == code && !unlisted) return code;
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

// A flag word written as a list of names (or one name): the union of their bits.
int32_t FlagValue(const RefParamField& field, const Json& value, const std::string& path) {
    // Requires fFlagNames to be set; RefCheckParamNumber sends words and arrays of such fields
    // here, and plain numbers to CodeValue.
    std::vector<std::string> known;
    for (const RefFlagName& name : *field.fFlagNames)
        known.push_back(name.fName);
    auto bitsOf = [&](const Json& item, const std::string& at) {
        const std::string name = Text(item, at);
        const int32_t bits = RefFlagBits(field, name);
        if (bits < 0)
            Fail(at, "unknown flag " + Quote(name) + RefDidYouMean(name, known) +
                         "; see `gasrender params --flags`");
        return bits;
    };
    if (value.is_string()) return bitsOf(value, path);
    // An empty array gives 0, no flags, and a name given twice changes nothing because the bits
    // are joined with OR.
    int32_t bits = 0;
    for (size_t i = 0; i < value.size(); ++i)
        bits |= bitsOf(value[i], Index(path, i));
    return bits;
}

thread_local std::vector<std::string>* gWarnings = nullptr;

// Warns about legal values that make the render much slower than the default.
void WarnIfCostly(const RefParamField& field, double number, const std::string& path) {
    // A field without a cost limit has 1e300 here, which no float or 32-bit integer exceeds. With
    // a limit of 50 and a base of 20, a value of 100 is reported as about 5 times the default. The
    // base is a divisor, so it must not be 0.
    if (number > field.fCostlyAbove) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%g means about %.0f times the %s of the default %g; the render will be "
                      "that much slower",
                      number, number / field.fCostBase, field.fCostNote, field.fCostBase);
        RefWarn(path + ": " + text);
    }
}

// Warns about a code outside a field's list that the field takes with a meaning of
// its own (a density source of 7 is no noise at all): rarely what was meant.
void WarnIfUnlisted(const RefParamField& field, int32_t code, const std::string& path) {
    // Fields that refuse other codes need no warning, since CodeValue has already thrown for them.
    if (field.fCodes.empty() || !field.fOtherCodesAllowed) return;
    for (const RefParamCode& known : field.fCodes)
        if (known.fValue == code) return;
    RefWarn(path + ": " + RefCodeText(field, code) + " is none of the listed codes (" +
            field.CodesText() + "); it means: " + field.fMeaning);
}

void WriteField(const RefClassInfo& info, const RefParamField& field, uint8_t* block,
                const Json& value, const std::string& path) {
    switch (field.fType) {
    case RefParamType::kFloat: {
        // The value comes back already rounded to float, so this cast changes nothing, and a
        // refused value throws before the block is touched.
        const float number = static_cast<float>(RefCheckParamNumber(field, value, path));
        WarnIfCostly(field, number, path);
        Store(block, field.fOffset, number);
        break;
    }
    case RefParamType::kInt32:
    case RefParamType::kFourCC: {
        // A double holds any 32-bit integer exactly, so the way through RefCheckParamNumber loses
        // no bits of a code.
        const int32_t number = static_cast<int32_t>(RefCheckParamNumber(field, value, path));
        WarnIfCostly(field, number, path);
        WarnIfUnlisted(field, number, path);
        Store(block, field.fOffset, number);
        break;
    }
    case RefParamType::kFlag:
        Store(block, field.fOffset, static_cast<uint8_t>(Boolean(value, path) ? 1 : 0));
        break;
    case RefParamType::kFloatArray: {
        const std::vector<float> floats = Floats(value, path, field.fCount);
        std::memcpy(block + field.fOffset, floats.data(), floats.size() * sizeof(float));
        break;
    }
    case RefParamType::kRampOffFactors: {
        if (!value.is_array() || value.size() != 16) Fail(path, "expected 16 pairs [a, b]");
        // Collected here first, so that a bad pair leaves the block's factors as they were. Pair i
        // fills bytes 8i to 8i+7, the layout ReadField expects.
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
        // Built apart from the block and assigned once all keys have passed, so an error in a late
        // key keeps the old gradient.
        TQXGradient gradient;
        for (size_t i = 0; i < value.size(); ++i) {
            const std::string keyPath = Index(path, i);
            if (!value[i].is_array() || value[i].size() != 5)
                Fail(keyPath, "expected a key [position, r, g, b, a]");
            const std::vector<float> key = Floats(value[i], keyPath, 5);
            const TQXColorRGBAIndex entry(TQXColorRGBA(key[1], key[2], key[3], key[4]), key[0]);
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
        // The cast needs a live string object at this offset, as the gradient case does for its
        // type: the block must have been constructed, not just allocated.
        reinterpret_cast<TQXString*>(block + field.fOffset)
            ->FromText(text.data(), static_cast<uint32_t>(text.size()));
        break;
    }
    case RefParamType::kModifierList:
        Fail(path, std::string("not a params key of ") + info.fName +
                       " (modifiers come from \"modifiers\")");
    }
}

Json FloatValue(float value) {
    // JSON has no form for NaN or infinity, so they become null.
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(RefShortestDouble(value));
}

Json ReadField(const RefParamField& field, const uint8_t* block) {
    switch (field.fType) {
    case RefParamType::kFloat:
        return FloatValue(Load<float>(block, field.fOffset));
    case RefParamType::kInt32: {
        const int32_t number = Load<int32_t>(block, field.fOffset);
        std::vector<std::string> names;
        // Names are used if they cover all set bits; otherwise the plain number is written, so no
        // bit is lost. RefCheckParamNumber takes both forms back.
        if (RefFlagNamesOf(field, number, names)) return Json(names);
        return Json(number);
    }
    case RefParamType::kFourCC: {
        const uint32_t code = Load<uint32_t>(block, field.fOffset);
        std::string text;
        // Unpacks from the highest byte, the reverse of FourCC: 0x4F707431 gives `Opt1`. One
        // unprintable byte turns the whole code into its integer, so 1, whose top byte is 0, comes
        // out as the number 1; FourCC takes that form back.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>((code >> shift) & 0xFF);
            if (c < 0x20 || c > 0x7E) return Json(static_cast<int32_t>(code));
            text += c;
        }
        return Json(text);
    }
    case RefParamType::kFlag:
        return Json(block[field.fOffset] != 0);
    case RefParamType::kFloatArray: {
        Json array = Json::array();
        for (uint32_t i = 0; i < field.fCount; ++i)
            array.push_back(FloatValue(Load<float>(block, field.fOffset + 4 * i)));
        return array;
    }
    case RefParamType::kRampOffFactors: {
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
        return Json(std::string(text.StrGet(), text.GetByteLength()));
    }
    case RefParamType::kModifierList:
        return Json(nullptr);
    }
    return Json(nullptr);
}

} // namespace

double RefCheckParamNumber(const RefParamField& field, const Json& value, const std::string& path) {
    double number = 0.0;
    switch (field.fType) {
    case RefParamType::kFloat:
    case RefParamType::kFloatArray:
        number = Float(value, path); // checked as stored: a float
        break;
    case RefParamType::kInt32:
    case RefParamType::kFourCC:
        // Words and arrays mean flag names only where the field has them; elsewhere an array
        // reaches CodeValue and is refused as neither integer nor code.
        number = field.fFlagNames && (value.is_array() || value.is_string())
                     ? FlagValue(field, value, path)
                     : CodeValue(field, value, path);
        break;
    default:
        Fail(path, std::string("not a number field (") + RefParamTypeText(field) + ")");
    }
    // Tests the converted value: in a field that must exceed 0, 1e-50 has become 0 as a float and
    // is refused.
    if (!field.InRange(number)) {
        char given[32];
        std::snprintf(given, sizeof given, "%g", number);
        Fail(path, std::string(given) + " is out of range (allowed: " + field.RangeText() + ")");
    }
    return number;
}

Json RefReadParams(const RefClassInfo& info, const void* block) {
    Json params = Json::object();
    for (const RefParamField& field : info.fFields) {
        if (field.fType == RefParamType::kModifierList) continue;
        params[field.fName] = ReadField(field, static_cast<const uint8_t*>(block));
    }
    return params;
}

void RefWriteParams(const RefClassInfo& info, void* block, const Json& params,
                    const std::string& path) {
    RequireObject(params, path);
    // Keys are written one after another without rollback: if the third fails, the first two are
    // already in the block. Fields whose keys are missing keep the values they had.
    for (auto it = params.begin(); it != params.end(); ++it) {
        const RefParamField* field = info.FindField(it.key());
        if (!field) {
            std::vector<std::string> names;
            // The modifier list is left out of the suggestions because WriteField would refuse it.
            for (const RefParamField& candidate : info.fFields)
                if (candidate.fType != RefParamType::kModifierList)
                    names.push_back(candidate.fName);
            Fail(Key(path, it.key()), std::string("unknown parameter of ") + info.fName +
                                          RefDidYouMean(it.key(), names) +
                                          "; see `gasrender params " + info.fName + "`");
        }
        WriteField(info, *field, static_cast<uint8_t*>(block), it.value(), Key(path, it.key()));
    }
}

// Saves the list in use so that collectors can nest. The vector must outlive the collector, and
// collectors must end in reverse order on the thread that made them, as locals do, or gWarnings
// would point at the wrong list.
RefWarningCollector::RefWarningCollector(std::vector<std::string>& into) : fOuter(gWarnings) {
    gWarnings = &into;
}

RefWarningCollector::~RefWarningCollector() {
    gWarnings = fOuter;
}

void RefWarn(const std::string& message) {
    if (gWarnings)
        gWarnings->push_back(message);
    else
        std::fprintf(stderr, "warning: %s\n", message.c_str());
}

double RefShortestDouble(float value) {
    char text[32];
    // Nine significant digits tell any two floats apart, so a finite value ends with an exact
    // text. 0.2f stops at six digits with 0.2, while 16777216 needs eight, as seven give 16777220.
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}
