// The host's description of every parameter block of both modules, as data: for
// each class its name, module, class identifier, block size and fields (name,
// type, offset, width). The scene loader, `gasrender params`, the block-size
// checks and the documentation all read these tables; defaults are not listed
// here but read from a fresh instance's block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/QXTypes.h"

enum class RefParamType {
    kFloat,          // 32-bit float
    kInt32,          // signed 32-bit integer (also bit sets and int flags)
    kFourCC,         // four-character code
    kFlag,           // one byte, 0 or 1
    kFloatArray,     // a fixed group of floats (a vector, angles, amplitudes)
    kGradient,       // TQXGradient: keys [position, red, green, blue, alpha]
    kRampOffFactors, // 16 pairs of floats
    kString,         // TQXDynamicString
    kModifierList,   // TQXCountedPtrArray of components; set through "modifiers"
};

// One value of a field that holds a code, with the word a scene may write instead.
struct RefParamCode {
    int32_t fValue;
    const char* fName; // readable name ("turbulence", "z")
};

// A ramp-off mode by name, or a group of modes: the bits it stands for in a
// ramp-off flag word. Bit k of the word always uses factor pair k.
struct RefFlagName {
    int32_t fBits;
    const char* fName;    // "cylinder-z", "fade-z-"; groups: "sphere", "box"
    const char* fSwitch;  // the density panel's switch of a single mode ("DPZC"), "" for a group
    const char* fMeaning; // what it fades, for the documentation
};

// The ramp-off modes by name: the sixteen single modes in bit order, then the groups.
const std::vector<RefFlagName>& RefRampFlagNames();

struct RefParamField {
    const char* fName = ""; // as the block's field is named
    RefParamType fType = RefParamType::kFloat;
    uint32_t fOffset = 0;      // bytes from the start of the block
    uint32_t fWidth = 0;       // bytes
    uint32_t fCount = 1;       // floats of a kFloatArray, else 1
    const char* fMeaning = ""; // one line for the documentation
    // The rest describes the value for people and for the loader's checks.
    const char* fUnit = ""; // unit or space ("scene units", "cube space -1 … 1")
    double fMin = -1e300;   // hard range: a value outside it is rejected
    double fMax = 1e300;
    bool fMinExclusive = false;       // the value must exceed fMin
    std::vector<RefParamCode> fCodes; // the codes the field knows, with readable names
    bool fOtherCodesAllowed = false;  // codes outside fCodes have a documented meaning
    double fCostlyAbove = 1e300;      // above this the render gets much slower
    double fCostBase = 1.0;           // the default the cost grows from (linearly)
    const char* fCostNote = "";       // what grows with the value
    // A bit set whose bits have names (written as a list of names or as the number).
    const std::vector<RefFlagName>* fFlagNames = nullptr;

    bool HasRange() const { return fMin > -1e300 || fMax < 1e300; }
    // False for NaN and for values outside the hard range.
    bool InRange(double value) const;
    // "> 0", "0 … 1", "≥ 0" or "" without a hard range.
    std::string RangeText() const;
    // "\"Opt1\" (turbulence), …" or "".
    std::string CodesText() const;
};

enum class RefClassKind { kPrimitive, kModifier, kShader };

struct RefClassInfo {
    const char* fName;   // the class name scenes use ("Clouds", "Twist", "RimRatio")
    const char* fModule; // "Gas" or "RimRatio"
    QXGUID fClassID;
    RefClassKind fKind;
    uint32_t fBlockSize;
    std::vector<RefParamField> fFields;

    const RefParamField* FindField(const std::string& name) const;
};

// Every class with a parameter block, in the order of the modules' class tables.
const std::vector<RefClassInfo>& RefParamTables();
// The class of that name, or null.
const RefClassInfo* RefFindClass(const std::string& name);
// "primitive", "modifier" or "shader".
const char* RefClassKindName(RefClassKind kind);
// How a field's value is written in a scene ("number", "integer", "4-char code",
// "boolean", "[x, y, z]", …).
std::string RefParamTypeText(const RefParamField& field);

// Identifier text in the usual form: 8-4-4-4-12 upper-case hexadecimal digits.
std::string RefGUIDText(const QXGUID& id);

// The parameter documentation as Markdown: one table per class.
std::string RefDescribeParamTables();

// The names of a flag word, groups first where all their bits are set, then single
// modes in bit order; false when the word holds a bit no name stands for.
bool RefFlagNamesOf(const RefParamField& field, int32_t bits, std::vector<std::string>& names);
// The bits of a name of a flag field, or -1 when the name is not one of its names.
int32_t RefFlagBits(const RefParamField& field, const std::string& name);
// The switch of a panel part ("DPZC" density, "FPZC" colour) by its flag name, or null.
const RefFlagName* RefFlagNameOfSwitch(const std::string& partID);

// The ramp-off flag names as Markdown (a table with each mode's picture in
// docs/fades/) or as plain text.
std::string RefDescribeRampFlags(bool markdown);

// A code as a scene writes it: four characters for a kFourCC field, else the number.
std::string RefCodeText(const RefParamField& field, int32_t code);
