/*
 * Builds, once and as data, a table of every parameter block it knows: the gas primitives, the
 * volume modifiers and one shader, each field with its byte offset, width, type and meaning.
 * MakeTables lays down the raw layout, then Annotate adds units, ranges, code names and flag names
 * by field name and class kind. RefParamTables runs the two in that order on first use and hands
 * out the finished, constant result. The lookups return pointers into that result, and the text
 * functions turn the same data into messages and documentation, so a changed entry shows up in all
 * of them.
 */
#include "refhost/params/ParamTables.h"

#include <cmath>

#include <cstdio>

#include "common/GasClassIDs.h"

namespace {

using T = RefParamType;

// Used by the RimRatio row of MakeTables; the gas rows take their class IDs from the CLSID_
// constants.
constexpr QXGUID kRimRatioClassID = {
    0xC78D1EC4, 0x2F0D, 0x459B, {0x9B, 0x81, 0xA4, 0x86, 0x8B, 0xAD, 0x2E, 0xD6}};

// Fills only what describes the memory layout plus the meaning. Unit, range, codes, flag names and
// cost hints keep the defaults of RefParamField until Annotate sets them, so a field without an
// annotation has none of these.
RefParamField Make(const char* name, RefParamType type, uint32_t offset, uint32_t width,
                   uint32_t count, const char* meaning) {
    RefParamField field;
    field.fName = name;
    field.fType = type;
    field.fOffset = offset;
    field.fWidth = width;
    field.fCount = count;
    field.fMeaning = meaning;
    return field;
}

// The one-letter helpers below fix type, width and count, so that a table row states only name,
// offset and meaning. Offsets count in bytes from the start of the class's block.
RefParamField F(const char* name, uint32_t offset, const char* meaning) {
    return Make(name, T::kFloat, offset, 4, 1, meaning);
}
RefParamField I(const char* name, uint32_t offset, const char* meaning) {
    return Make(name, T::kInt32, offset, 4, 1, meaning);
}
// Takes the same four bytes as an integer field. The type alone makes RefCodeText print the value
// as characters instead of a decimal number.
RefParamField C(const char* name, uint32_t offset, const char* meaning) {
    return Make(name, T::kFourCC, offset, 4, 1, meaning);
}
// One byte wide, so neighbouring flags sit at consecutive offsets: those of Taper are at 16, 17
// and 18.
RefParamField B(const char* name, uint32_t offset, const char* meaning) {
    return Make(name, T::kFlag, offset, 1, 1, meaning);
}
// The width covers the whole array: fLightDirection has count 3, hence 12 bytes, from offset 200
// up to 212.
RefParamField V(const char* name, uint32_t offset, uint32_t count, const char* meaning) {
    return Make(name, T::kFloatArray, offset, 4 * count, count, meaning);
}
RefParamField G(const char* name, uint32_t offset, const char* meaning) {
    return Make(name, T::kGradient, offset, 24, 1, meaning);
}
// 128 bytes hold 16 pairs of two 4-byte floats, one pair for each single ramp-off mode, with mode
// k using pair k.
RefParamField R(const char* name, uint32_t offset, const char* meaning) {
    return Make(name, T::kRampOffFactors, offset, 128, 1, meaning);
}
// A string takes 32 bytes in the block: fMeshName starts at 120 and the next field, fShapeSource,
// at 152.
RefParamField S(const char* name, uint32_t offset, const char* meaning) {
    return Make(name, T::kString, offset, 32, 1, meaning);
}

// The 568-byte block every gas primitive starts with.
std::vector<RefParamField> GasFields() {
    // Offsets are written out rather than summed from the widths, because the fields do not all
    // touch: fBias ends at 76 but fDensityShaderName starts at 80. The last field, 544 + 24, ends
    // at 568, which is where a primitive's own fields begin. Moving a field here changes the
    // layout given for all four primitives.
    return {
        F("fSize", 0, "half edge of the gas cube, scene units"),
        F("fNoiseScale", 4, "overall noise scale, percent"),
        F("fNoiseScaleX", 8, "noise scale along local x, percent"),
        F("fNoiseScaleY", 12, "noise scale along local y, percent"),
        F("fNoiseScaleZ", 16, "noise scale along local z, percent"),
        F("fNoiseOffsetX", 20, "noise offset along x"),
        F("fNoiseOffsetY", 24, "noise offset along y"),
        F("fNoiseOffsetZ", 28, "noise offset along z"),
        F("fNoiseRotationZ", 32, "noise rotation about z, degrees (applied last)"),
        F("fNoiseRotationY", 36, "noise rotation about y, degrees"),
        F("fNoiseRotationX", 40, "noise rotation about x, degrees (applied first)"),
        F("fJitter", 44, "jitter of the first marching step"),
        F("fQuality", 48, "sampling quality: marching step and light-grid resolution"),
        F("fDensity", 52, "density multiplier"),
        F("fTransparency", 56, "transparency distance"),
        F("fSeed", 60, "noise seed (used truncated to an integer)"),
        F("fDetail", 64, "noise detail"),
        F("fGain", 68, "gain curve parameter"),
        F("fBias", 72, "bias curve parameter"),
        S("fDensityShaderName", 80, "density master shader (source 0) or the noise's name"),
        I("fDensitySource", 112,
          "0 shader, 1 plasma, 2 turbulence, 3 ridged multifractal, 4 sum, other: none"),
        S("fMeshName", 120, "scene object whose mesh shapes the gas"),
        I("fShapeSource", 152, "0: shape from the mesh fMeshName; other: the primitive's own"),
        F("fMeshSmoothing", 156, "smoothing distance of the mesh shape"),
        C("fShadingMode", 160,
          "self-shadowing: \"Opt0\" none, \"Opt1\" fLightDirection, \"Opt2\" scene lights"),
        F("fShadingAmount", 164, "strength of self-shadowing"),
        F("fShadingDensityInfluence", 168,
          "how much thin gas escapes self-shadowing: the shading is scaled by (density - 1) x "
          "this + 1, clamped to 0 … 1, so 1 keeps dense cores dark and lets thin rims glow"),
        G("fShadowGradient", 176,
          "colour of shadowed gas, by shadow amount (the gas's colour in its own shade)"),
        V("fLightDirection", 200, 3, "direction the \"Opt1\" light travels"),
        G("fColorGradient", 216,
          "colour of the gas by colour index; the alpha column is not used (opacity comes "
          "from the density); lights add brightness only: the gas reads each light's "
          "luminance 0.1 R + 0.6 G + 0.3 B, not its colour"),
        I("fColorRampFlags", 240, "colour ramp-off bit set"),
        F("fColorBlend", 244, "colour index: 0 density, 0.5 density x ramp, 1 ramp"),
        R("fColorRampFactors", 248, "colour ramp-off pairs"),
        S("fColorShaderName", 376, "master shader that colours the gas (fColorSource 0)"),
        I("fColorSource", 408, "0: colour from fColorShaderName; other: fColorGradient"),
        I("fDensityRampFlags", 412, "density ramp-off bit set"),
        R("fDensityRampFactors", 416, "density ramp-off pairs"),
        Make("fModifierList", T::kModifierList, 544, 24, 1,
             "the chosen volume modifiers (set through \"modifiers\")"),
    };
}

// Puts the shared fields first and a primitive's own fields after them. The offsets in own are
// measured from the start of the whole block, not from the end of the shared part, so the first
// one is 568 and not 0.
std::vector<RefParamField> GasFieldsWith(std::vector<RefParamField> own) {
    std::vector<RefParamField> fields = GasFields();
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

// Packs four characters with the first in the highest byte, so "Opt0" becomes 0x4F707430;
// RefCodeText unpacks in the same order. The array parameter of size 5 (four characters and the
// terminator) makes a literal of another length fail to compile. Going through uint8_t keeps a
// negative char from spreading its sign bits over the other bytes.
constexpr int32_t Code(const char (&text)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(text[0])) << 24) |
                                (uint32_t(uint8_t(text[1])) << 16) |
                                (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}

// What a person needs beyond the field's name and type, by field name and kind of
// class. The hard ranges only exclude values that cannot mean anything (a cube of
// no size, negative density, unknown codes); merely unusual values stay legal.
struct Annotation {
    const char* fName;
    // Needed because names repeat across kinds: fSize is a cube edge in scene units on a primitive
    // but a percentage on the Noise modifier, and fBias is a field of both the gas block and
    // Stretch. Without the kind, the primitive's unit and limit would land on the modifier too.
    RefClassKind fKind;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*fApply)(RefParamField&);
};

// Changes the tables in place, so it has to run before they become constant in RefParamTables. No
// entry has the kind kShader, so the RimRatio fields stay as Make left them.
void Annotate(std::vector<RefClassInfo>& tables) {
    const RefClassKind P = RefClassKind::kPrimitive;
    const RefClassKind M = RefClassKind::kModifier;
    static const Annotation annotations[] = {
        {"fSize", P,
         [](RefParamField& f) {
             f.fUnit = "scene units";
             f.fMin = 0.0;
             // Makes 0 itself illegal: InRange(0) is false for fSize, while fDensity, with the
             // same minimum but no exclusive mark, accepts 0.
             f.fMinExclusive = true;
         }},
        {"fNoiseScale", P, [](RefParamField& f) { f.fUnit = "percent"; }},
        {"fNoiseScaleX", P, [](RefParamField& f) { f.fUnit = "percent"; }},
        {"fNoiseScaleY", P, [](RefParamField& f) { f.fUnit = "percent"; }},
        {"fNoiseScaleZ", P, [](RefParamField& f) { f.fUnit = "percent"; }},
        {"fNoiseOffsetX", P, [](RefParamField& f) { f.fUnit = "noise space"; }},
        {"fNoiseOffsetY", P, [](RefParamField& f) { f.fUnit = "noise space"; }},
        {"fNoiseOffsetZ", P, [](RefParamField& f) { f.fUnit = "noise space"; }},
        {"fNoiseRotationX", P, [](RefParamField& f) { f.fUnit = "degrees"; }},
        {"fNoiseRotationY", P, [](RefParamField& f) { f.fUnit = "degrees"; }},
        {"fNoiseRotationZ", P, [](RefParamField& f) { f.fUnit = "degrees"; }},
        {"fJitter", P, [](RefParamField& f) { f.fUnit = "share of one step, 0 … 1"; }},
        {"fQuality", P,
         [](RefParamField& f) {
             f.fUnit = "quality x 100 = marching steps across the cube";
             f.fMin = 0.0;
             // By the unit above, 1.0 means 100 steps across the cube and the base of 0.2 means
             // 20, which gives the factor of five.
             f.fCostlyAbove = 1.0; // five times the default's steps
             f.fCostBase = 0.2;
             // RefDescribeParamTables places this text after the word "more", so it has to read on
             // from there: "(costly above 1: more marching steps)".
             f.fCostNote = "marching steps";
         }},
        {"fDensity", P,
         [](RefParamField& f) {
             f.fUnit = "multiplier";
             f.fMin = 0.0;
         }},
        {"fTransparency", P, [](RefParamField& f) { f.fUnit = "cube space distance"; }},
        {"fDetail", P, [](RefParamField& f) { f.fUnit = "noise octaves"; }},
        {"fGain", P, [](RefParamField& f) { f.fUnit = "0 … 1, 0.5 neutral"; }},
        {"fBias", P, [](RefParamField& f) { f.fUnit = "0 … 1, 0.5 neutral"; }},
        {"fDensitySource", P,
         [](RefParamField& f) {
             f.fCodes = {
                 {0, "shader"}, {1, "plasma"}, {2, "turbulence"}, {3, "ridged"}, {4, "sum"}};
             // Makes CodesText add a pointer to the meaning, so a reader does not take the five
             // listed codes for the full set.
             f.fOtherCodesAllowed = true; // any other value: no noise
         }},
        {"fShapeSource", P,
         [](RefParamField& f) {
             f.fCodes = {{0, "mesh"}, {1, "own"}};
             f.fOtherCodesAllowed = true; // any non-zero value: the primitive's own shape
         }},
        {"fMeshSmoothing", P, [](RefParamField& f) { f.fUnit = "cube space distance"; }},
        {"fShadingMode", P,
         [](RefParamField& f) {
             f.fCodes = {{Code("Opt0"), "none"},
                         {Code("Opt1"), "direction"},
                         {Code("Opt2"), "scene-lights"}};
         }},
        {"fShadingAmount", P, [](RefParamField& f) { f.fUnit = "0 … 1"; }},
        {"fShadingDensityInfluence", P, [](RefParamField& f) { f.fUnit = "0 … 1"; }},
        {"fLightDirection", P, [](RefParamField& f) { f.fUnit = "cube space vector"; }},
        {"fColorBlend", P, [](RefParamField& f) { f.fUnit = "0 … 1"; }},
        {"fColorSource", P,
         [](RefParamField& f) {
             f.fCodes = {{0, "shader"}, {1, "gradient"}};
             f.fOtherCodesAllowed = true; // any non-zero value: the gradient
         }},
        {"fColorRampFlags", P, [](RefParamField& f) { f.fFlagNames = &RefRampFlagNames(); }},
        {"fDensityRampFlags", P, [](RefParamField& f) { f.fFlagNames = &RefRampFlagNames(); }},
        {"fColorRampFactors", P,
         [](RefParamField& f) { f.fUnit = "[start, width] of each fade, cube space 0 … 1"; }},
        {"fDensityRampFactors", P,
         [](RefParamField& f) { f.fUnit = "[start, width] of each fade, cube space 0 … 1"; }},
        {"fSphereCount", P,
         [](RefParamField& f) {
             f.fMin = 0.0;
             // Every density sample visits every sphere: the examples use 5 to 9, and
             // 10 000 already make a render about a thousand times slower. A larger
             // count is a slip, and 2^31 spheres would ask for tens of gigabytes.
             f.fMax = 10000.0;
         }},
        {"fCloudMode", P,
         [](RefParamField& f) {
             // The same code has a different sense in each field: "Opt1" is "spheres" here,
             // "direction" in fShadingMode and "along-side2" in the modifier field fMode. A code
             // can therefore be named only together with its field.
             f.fCodes = {
                 {Code("Opt1"), "spheres"}, {Code("Opt2"), "linear"}, {Code("Opt3"), "quadratic"}};
         }},
        {"fSoftness", P, [](RefParamField& f) { f.fUnit = "0 … 1"; }},
        {"fBlend", P, [](RefParamField& f) { f.fUnit = "0 gas … 1 spheres"; }},
        {"fAxis", M,
         [](RefParamField& f) {
             f.fCodes = {{Code("XAXI"), "x"}, {Code("YAXI"), "y"}, {Code("ZAXI"), "z"}};
         }},
        {"fMode", M,
         [](RefParamField& f) {
             f.fCodes = {{Code("Opt1"), "along-side2"},
                         {Code("Opt2"), "along-side1"},
                         {Code("Opt3"), "radial"},
                         {Code("Opt4"), "along-main"}};
         }},
        {"fFrom", M, [](RefParamField& f) { f.fUnit = "cube space along the axis, 0 … 1"; }},
        {"fTo", M, [](RefParamField& f) { f.fUnit = "cube space along the axis, 0 … 1"; }},
        {"fAngle", M, [](RefParamField& f) { f.fUnit = "radians"; }},
        {"fUseBuiltInNoise", M,
         [](RefParamField& f) {
             f.fCodes = {{0, "shader"}, {1, "built-in"}};
             f.fOtherCodesAllowed = true;
         }},
    };
    // Compares every field with every annotation, so the order of the entries does not matter as
    // long as a name and kind pair occurs once; with two, both would apply and the later would
    // overwrite what they share. An entry whose name matches no field is skipped without notice,
    // so a renamed field has to be renamed in the annotations as well. The std::string makes this
    // a comparison of text, not of pointers.
    for (RefClassInfo& info : tables)
        for (RefParamField& field : info.fFields)
            for (const Annotation& annotation : annotations)
                if (info.fKind == annotation.fKind && std::string(field.fName) == annotation.fName)
                    annotation.fApply(field);
}

// Prints at most six significant digits without trailing zeros: 0.2 gives "0.2", 10000 gives
// "10000", but 1000000 gives "1e+06". The longest result is well within the 32 bytes.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::vector<RefClassInfo> MakeTables() {
    const RefClassKind P = RefClassKind::kPrimitive;
    const RefClassKind M = RefClassKind::kModifier;
    const char* kRange = "start of the range along the main axis, 0 … 1";
    const char* kRangeEnd = "end of the range along the main axis, 0 … 1";
    const char* kAxis = "main axis: \"XAXI\", \"YAXI\" or \"ZAXI\"";
    // Each row gives name, module, class ID, kind, block size in bytes and fields, in that order.
    // The size can exceed the end of the last field: the last flag of Taper ends at byte 19 in a
    // block of 20, and the one of RimRatio ends at 5 in a block of 8. A new field needs an offset
    // inside the block and, if it lengthens the block, a new size.
    return {
        {"Fire", "Gas", CLSID_Fire, P, 572,
         GasFieldsWith({F("fFlameStretch", 568, "vertical stretch of the noise with height")})},
        {"Smog", "Gas", CLSID_Smog, P, 568, GasFields()},
        {"RisingSmoke", "Gas", CLSID_RisingSmoke, P, 576,
         GasFieldsWith({F("fBaseWidth", 568, "squared radius of the column at the bottom"),
                        F("fEdgeSoftness", 572, "outer share of the radius that fades out")})},
        {"Clouds", "Gas", CLSID_Clouds, P, 592,
         GasFieldsWith({I("fSphereCount", 568, "number of spheres"),
                        I("fSphereSeed", 572, "seed of the sphere placement"),
                        C("fCloudMode", 576, "blend mode: \"Opt1\", \"Opt2\" or \"Opt3\""),
                        F("fSoftness", 580, "soft share of each sphere's size"),
                        F("fBlend", 584, "blend between spheres and gas noise"),
                        F("fSphereStrength", 588, "multiplier of the spheres' density")})},
        {"Taper",
         "Gas",
         CLSID_Taper,
         M,
         20,
         {F("fAmount", 0, "taper amount"), F("fFrom", 4, kRange), F("fTo", 8, kRangeEnd),
          C("fAxis", 12, kAxis), B("fInvert", 16, "taper the other way"),
          B("fAffectSide1", 17, "scale along side axis 1"),
          B("fAffectSide2", 18, "scale along side axis 2")}},
        {"Wave",
         "Gas",
         CLSID_Wave,
         M,
         28,
         {F("fAmplitude", 0, "wave amplitude"), F("fFrequency", 4, "wave frequency"),
          F("fPhase", 8, "wave phase"), F("fFrom", 12, kRange), F("fTo", 16, kRangeEnd),
          C("fAxis", 20, kAxis), C("fMode", 24, "wave mode code")}},
        {"Bulge",
         "Gas",
         CLSID_Bulge,
         M,
         20,
         {F("fAmount", 0, "bulge amount"), F("fFrom", 4, kRange), F("fTo", 8, kRangeEnd),
          C("fAxis", 12, kAxis), B("fAffectSide1", 16, "scale along side axis 1"),
          B("fAffectSide2", 17, "scale along side axis 2")}},
        {"Punch",
         "Gas",
         CLSID_Punch,
         M,
         16,
         {F("fAmount", 0, "depth of the dent"), F("fRadius", 4, "radius of the dent"),
          C("fAxis", 8, kAxis), B("fInvert", 12, "dent the other way")}},
        {"Twist",
         "Gas",
         CLSID_Twist,
         M,
         16,
         {F("fAngle", 0, "twist angle over the range, radians"), F("fFrom", 4, kRange),
          F("fTo", 8, kRangeEnd), C("fAxis", 12, kAxis)}},
        {"Bend",
         "Gas",
         CLSID_Bend,
         M,
         20,
         {F("fAngle", 0, "bend angle over the range, radians"), F("fSpare", 4, "unused"),
          F("fFrom", 8, kRange), F("fTo", 12, kRangeEnd), C("fAxis", 16, kAxis)}},
        {"Shift",
         "Gas",
         CLSID_Shift,
         M,
         20,
         {F("fShift1", 0, "shift along side axis 1"), F("fShift2", 4, "shift along side axis 2"),
          F("fFrom", 8, kRange), F("fTo", 12, kRangeEnd), C("fAxis", 16, kAxis)}},
        {"Noise",
         "Gas",
         CLSID_Noise,
         M,
         96,
         {V("fAmplitude", 0, 3, "displacement vector (x, y, z)"),
          F("fSize", 12, "noise size, percent"),
          V("fAxisSize", 16, 3, "noise size per axis, percent"),
          V("fOffset", 28, 3, "noise offset"),
          V("fRotation", 40, 3, "noise rotation about z, y, x, degrees"),
          I("fSeed", 52, "noise seed"),
          S("fShaderName", 56, "master shader giving the value (fUseBuiltInNoise 0)"),
          I("fUseBuiltInNoise", 88, "1: the built-in noise; 0: the shader fShaderName")}},
        {"Stretch",
         "Gas",
         CLSID_Stretch,
         M,
         20,
         {F("fStrength", 0, "stretch strength"), F("fBias", 4, "bias of the stretch curve"),
          F("fFrom", 8, kRange), F("fTo", 12, kRangeEnd), C("fAxis", 16, kAxis)}},
        {"Scale",
         "Gas",
         CLSID_Scale,
         M,
         12,
         {F("fScaleX", 0, "scale along x"), F("fScaleY", 4, "scale along y"),
          F("fScaleZ", 8, "scale along z")}},
        {"RimRatio",
         "RimRatio",
         kRimRatioClassID,
         RefClassKind::kShader,
         8,
         {F("fExponent", 0, "exponent applied to the facing ratio"),
          B("fFacingRatio", 4, "true: the facing ratio; false: 1 − ratio")}},
    };
}

} // namespace

// Holds two sorts of entry that other functions tell apart by the panel switch: a single mode has
// one bit and a switch, a group has several bits and no switch. Group bits must be the union of
// single modes: 0xFC00 is bits 10 to 15, the six face fades. Annotate stores the address of this
// vector in the fields, which works because the static lives until the program ends and is never
// changed.
const std::vector<RefFlagName>& RefRampFlagNames() {
    static const std::vector<RefFlagName> names = {
        {1 << 0, "sphere-top", "DPHU",
         "solid upper half-sphere (z ≥ 0): fades out with the distance from the centre"},
        {1 << 1, "sphere-bottom", "DPHD", "solid lower half-sphere (z < 0)"},
        {1 << 2, "hollow-sphere-top", "DNHU",
         "hollow upper half-sphere: empties the gas near the centre (z ≥ 0)"},
        {1 << 3, "hollow-sphere-bottom", "DNHD", "hollow lower half-sphere (z < 0)"},
        {1 << 4, "cylinder-x", "DPXC",
         "solid cylinder about x: fades out with the distance from the x axis"},
        {1 << 5, "cylinder-y", "DPYC", "solid cylinder about y"},
        {1 << 6, "cylinder-z", "DPZC",
         "solid cylinder about z (a column; with a half-sphere the cylinder covers only the other "
         "half)"},
        {1 << 7, "tube-x", "DNXC", "hollow cylinder about x: empties the gas near the x axis"},
        {1 << 8, "tube-y", "DNYC", "hollow cylinder about y"},
        {1 << 9, "tube-z", "DNZC", "hollow cylinder about z"},
        {1 << 10, "fade-x+", "DXPo", "fades out towards the +x face"},
        {1 << 11, "fade-y+", "DYPo", "fades out towards the +y face"},
        {1 << 12, "fade-z+", "DZPo", "fades out towards the +z face (a soft top)"},
        {1 << 13, "fade-x-", "DXNe", "fades out towards the −x face"},
        {1 << 14, "fade-y-", "DYNe", "fades out towards the −y face"},
        {1 << 15, "fade-z-", "DZNe", "fades out towards the −z face (a soft base)"},
        {(1 << 0) | (1 << 1), "sphere", "",
         "group: sphere-top and sphere-bottom, a whole soft sphere"},
        {(1 << 2) | (1 << 3), "hollow-sphere", "", "group: both hollow half-spheres"},
        {0xFC00, "box", "", "group: the six face fades, a soft-edged box"},
    };
    return names;
}

// Turns a bit set into names, using a group name where all of its bits are set. For 0x43 (bits 0,
// 1 and 6) the result is "sphere", "cylinder-z". Returns true only if every bit found a name; on
// false the list still holds the names that were recognised, unless the field has no flag names,
// when it is empty. A set of 0 gives an empty list and true.
bool RefFlagNamesOf(const RefParamField& field, int32_t bits, std::vector<std::string>& names) {
    names.clear();
    if (!field.fFlagNames) return false;
    uint32_t left = static_cast<uint32_t>(bits);
    // A group counts only when complete: bit 0 alone does not make "sphere" and is left for the
    // loop over single modes.
    for (const RefFlagName& name : *field.fFlagNames) // groups first
        if (!*name.fSwitch && (left & uint32_t(name.fBits)) == uint32_t(name.fBits)) {
            names.push_back(name.fName);
            // Removes the bits already named, so that the modes inside a group are not listed a
            // second time.
            left &= ~uint32_t(name.fBits);
        }
    std::vector<std::string> singles;
    for (const RefFlagName& name : *field.fFlagNames)
        if (*name.fSwitch && (left & uint32_t(name.fBits))) {
            singles.push_back(name.fName);
            left &= ~uint32_t(name.fBits);
        }
    names.insert(names.end(), singles.begin(), singles.end());
    // Bits left over, for example bit 16, belong to no entry; returning false lets the caller
    // notice that the names alone would not rebuild the value.
    return left == 0;
}

// The reverse step for one name, single or group: "cylinder-z" gives 64 and "sphere" gives 3. The
// match is exact, including case. A caller combining several names has to test for -1 before
// OR-ing, because -1 has all bits set; no entry has that value itself.
int32_t RefFlagBits(const RefParamField& field, const std::string& name) {
    if (field.fFlagNames)
        for (const RefFlagName& known : *field.fFlagNames)
            if (name == known.fName) return known.fBits;
    return -1;
}

// Finds the mode behind a panel switch. The table stores only the spelling with D, so an ID
// starting with F is looked up under D: "FPZC" becomes "DPZC" and yields cylinder-z. The length
// test comes first, so an empty ID is rejected before its first character is read. Groups have no
// switch and are never returned.
const RefFlagName* RefFlagNameOfSwitch(const std::string& partID) {
    if (partID.size() != 4 || (partID[0] != 'D' && partID[0] != 'F')) return nullptr;
    const std::string density = "D" + partID.substr(1);
    for (const RefFlagName& name : RefRampFlagNames())
        if (density == name.fSwitch) return &name;
    return nullptr;
}

// The pointer leads into fFields and stays valid only while that vector is neither changed nor
// destroyed; for the shared tables that is the rest of the run. An unknown name gives nullptr.
const RefParamField* RefClassInfo::FindField(const std::string& name) const {
    for (const RefParamField& field : fFields)
        if (name == field.fName) return &field;
    return nullptr;
}

// The lambda runs once, on the first call, and a static local is initialised only once even if
// several threads arrive together. Annotate works on the local copy before it becomes constant, so
// no caller sees fields without their units and ranges. It also calls RefRampFlagNames, which must
// therefore not call back into this function.
const std::vector<RefClassInfo>& RefParamTables() {
    static const std::vector<RefClassInfo> tables = [] {
        std::vector<RefClassInfo> made = MakeTables();
        Annotate(made);
        return made;
    }();
    return tables;
}

// A field without a range accepts any value, NaN included. Otherwise the upper limit is inclusive
// and the lower one depends on fMinExclusive: fSphereCount accepts both 0 and 10000, fSize refuses
// 0.
bool RefParamField::InRange(double value) const {
    if (!HasRange()) return true;
    const bool below = fMinExclusive ? !(value > fMin) : value < fMin;
    // The NaN test is needed for inclusive limits, where both comparisons with NaN are false and
    // the value would pass as in range.
    return !(below || value > fMax || std::isnan(value));
}

// Limits beyond ±1e300 count as not set and are left out of the text. fSphereCount gives "0 …
// 10000" and fSize gives "> 0"; with neither limit set the result is empty.
std::string RefParamField::RangeText() const {
    const bool low = fMin > -1e300;
    const bool high = fMax < 1e300;
    if (low && high) return Number(fMin) + " … " + Number(fMax);
    if (low) return (fMinExclusive ? "> " : "≥ ") + Number(fMin);
    if (high) return "≤ " + Number(fMax);
    return "";
}

// Codes that are not four-character codes come out as plain decimals. The others are quoted,
// highest byte first, which mirrors Code: 0x58415849 gives "XAXI" with the quotes included.
std::string RefCodeText(const RefParamField& field, int32_t code) {
    if (field.fType != RefParamType::kFourCC) return std::to_string(code);
    std::string text = "\"";
    // The shift works on the unsigned value, so a set top bit is not copied down as it could be
    // with a negative int32_t.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    return text + "\"";
}

// Lists the codes in table order, for fShapeSource "0 (mesh), 1 (own); other values: see the
// meaning". The closing hint appears only after at least one code, so a field without codes gives
// an empty text.
std::string RefParamField::CodesText() const {
    std::string text;
    for (const RefParamCode& code : fCodes)
        text +=
            (text.empty() ? "" : ", ") + RefCodeText(*this, code.fValue) + " (" + code.fName + ")";
    if (!text.empty() && fOtherCodesAllowed) text += "; other values: see the meaning";
    return text;
}

// Matches the class name exactly and returns nullptr if there is none. The result points into the
// static tables, so callers may keep it but not free it.
const RefClassInfo* RefFindClass(const std::string& name) {
    for (const RefClassInfo& info : RefParamTables())
        if (name == info.fName) return &info;
    return nullptr;
}

const char* RefClassKindName(RefClassKind kind) {
    switch (kind) {
    case RefClassKind::kPrimitive:
        return "primitive";
    case RefClassKind::kModifier:
        return "modifier";
    case RefClassKind::kShader:
        return "shader";
    }
    // Reached only for a value outside the enumerators. Having no default label lets a compiler
    // warn here when a new kind is added without a name.
    return "";
}

std::string RefParamTypeText(const RefParamField& field) {
    switch (field.fType) {
    case T::kFloat:
        return "number";
    case T::kInt32:
        // Flag fields share kInt32 with ordinary integers; only the flag name pointer set by
        // Annotate tells them apart, so this text is right only for annotated fields.
        return field.fFlagNames ? "list of flag names, or the bit set as an integer" : "integer";
    case T::kFourCC:
        return "4-character code";
    case T::kFlag:
        return "boolean";
    case T::kFloatArray:
        return "array of " + std::to_string(field.fCount) + " numbers";
    case T::kGradient:
        return "gradient: [[position, r, g, b, a], …]";
    case T::kRampOffFactors:
        return "16 pairs [a, b]";
    case T::kString:
        return "string";
    case T::kModifierList:
        return "(from \"modifiers\")";
    }
    return "";
}

// Writes the usual 8-4-4-4-12 form: the first two bytes of fData4 make the fourth group and the
// other six the last. That is 32 digits, 4 hyphens and the terminator, 37 characters in a buffer
// of 40. The casts give %X the unsigned int it expects, whatever the member types are.
std::string RefGUIDText(const QXGUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(id.fData1), static_cast<unsigned>(id.fData2),
                  static_cast<unsigned>(id.fData3), id.fData4[0], id.fData4[1], id.fData4[2],
                  id.fData4[3], id.fData4[4], id.fData4[5], id.fData4[6], id.fData4[7]);
    return text;
}

// Writes Markdown with one table per class, in the order of MakeTables, and the ramp-off flags at
// the end.
std::string RefDescribeParamTables() {
    std::string text;
    for (const RefClassInfo& info : RefParamTables()) {
        text += "### " + std::string(info.fName) + " (" + RefClassKindName(info.fKind) + ", " +
                info.fModule + ", " + std::to_string(info.fBlockSize) + " bytes)\n\n";
        // The five columns must stay in step with the row built in the inner loop below.
        text += "| Key | Value | Unit | Allowed | Meaning |\n|---|---|---|---|---|\n";
        for (const RefParamField& field : info.fFields) {
            std::string allowed = field.HasRange() ? field.RangeText() : "";
            // A field can have both a range and codes; the separator is added only when a range
            // has already been written.
            if (!field.fCodes.empty()) allowed += (allowed.empty() ? "" : "; ") + field.CodesText();
            std::string meaning = field.fMeaning;
            // As with the ranges, a threshold of 1e300 or more means that none was set. Only
            // fQuality is given one by Annotate.
            if (field.fCostlyAbove < 1e300)
                meaning += " (costly above " + Number(field.fCostlyAbove) + ": more " +
                           field.fCostNote + ")";
            std::string row = "| `" + std::string(field.fName) + "` | " + RefParamTypeText(field) +
                              " | " + field.fUnit + " | " + allowed + " | " + meaning + " |\n";
            text += row;
        }
        text += "\n";
    }
    text += "### Ramp-off flags\n\n" + RefDescribeRampFlags(true) + "\n";
    return text;
}

std::string RefDescribeRampFlags(bool markdown) {
    const char* intro =
        "fDensityRampFlags (and fColorRampFlags, same bits) take a list of these names, e.g. "
        "[\"cylinder-z\", \"fade-z+\", \"fade-z-\"], or the bit set as a number. Each "
        "single mode k uses pair k of fDensityRampFactors, [a, b] in cube space: solid modes "
        "and face fades keep the gas full up to the measure 1 - b and let it reach zero at "
        "1 - a (the measure is the distance from the centre or axis, or the position across "
        "the cube towards the face); tubes are empty up to 1 - b and full from 1 - a; hollow "
        "half-spheres are empty up to the distance b and full from a. The pair [0, 0.5] "
        "(the pictures) fades over the outer half; a primitive's defaults differ (gasrender "
        "params CLASS). Modes combine by multiplying; on each half "
        "(z >= 0, z < 0) only the first of the half-sphere, hollow half-sphere and cylinder-z "
        "applies.";
    std::string text;
    if (markdown) {
        text += std::string(intro) +
                "\n\n| Name | Bits | Pair | Panel switch | What it fades | "
                "Picture (density slice, x right, z up) |\n|---|---|---|---|---|---|\n";
    } else {
        text += std::string(intro) + "\n\n";
    }
    for (const RefFlagName& name : RefRampFlagNames()) {
        // Stays -1 for a group, since a union of several bits equals no single power of two. A
        // single mode gets its bit number, which is also the index of its factor pair: 64 gives 6.
        int bit = -1;
        for (int k = 0; k < 16; ++k)
            if (name.fBits == (1 << k)) bit = k;
        const std::string pair = bit >= 0 ? std::to_string(bit) : "its modes' pairs";
        if (markdown) {
            const std::string sw = *name.fSwitch ? "`" + std::string(name.fSwitch) + "`" : "";
            // The flag name also forms the name of the picture, as in fades/cylinder-z.png, so
            // renaming a flag changes the link and needs the picture renamed too.
            text += "| `" + std::string(name.fName) + "` | " + std::to_string(name.fBits) + " | " +
                    pair + " | " + sw + " | " + name.fMeaning + " | ![" + name.fName + "](fades/" +
                    name.fName + ".png) |\n";
        } else {
            char line[64];
            // The formatted part takes 39 characters, which fits the buffer as long as names stay
            // within 21; the longest now has 20. The meaning varies in length and is therefore
            // appended outside the buffer. The temporary string behind c_str() lives until the end
            // of this statement, long enough for the call.
            std::snprintf(line, sizeof line, "%-21s %6d  pair %-2s  ", name.fName, name.fBits,
                          bit >= 0 ? std::to_string(bit).c_str() : "-");
            text += line + std::string(name.fMeaning) + "\n";
        }
    }
    return text;
}
