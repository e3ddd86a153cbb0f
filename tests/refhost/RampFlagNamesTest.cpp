// Ramp-off flag words by name: every word reads back as names that load as the same
// word, misspelt names are refused with their key path, and the panel's switches
// carry the same names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/params/ParamTables.h"

namespace {

using Json = nlohmann::ordered_json;

// Both lookups are dereferenced unchecked, so if "Clouds" or the field is renamed in the class
// table, the tests that call this crash instead of failing with a message.
const RefParamField& DensityFlags() {
    return *RefFindClass("Clouds")->FindField("fDensityRampFlags");
}

TEST(RampFlagNames, EveryWordOfSixteenBitsRoundTripsThroughItsNames) {
    const RefParamField& field = DensityFlags();
    // Covers 0 to 65535. The ASSERTs leave the test at the first bad word, so a broken mode gives
    // one report and not thousands.
    for (int32_t bits = 0; bits < 0x10000; ++bits) {
        std::vector<std::string> names;
        ASSERT_TRUE(RefFlagNamesOf(field, bits, names)) << bits;
        const double loaded = RefCheckParamNumber(field, Json(names), "params.fDensityRampFlags");
        ASSERT_EQ(loaded, double(bits)) << Json(names).dump();
    }
}

TEST(RampFlagNames, WordsOfTheExamplesReadAsGroupsThenModesInBitOrder) {
    struct Case {
        int32_t fBits;
        std::vector<std::string> fNames;
    };
    // Read the words in hex: 32769 is 0x8001, bit 0 (sphere-top) and bit 15 (fade-z-); 36864 is
    // 0x9000, bits 12 and 15. In the last row box covers bits 10 to 15, yet comes before tube-x,
    // which is bit 7: groups are listed first, whatever their bits.
    const Case cases[] = {
        {0, {}},
        {3, {"sphere"}},
        {64512, {"box"}},
        {32769, {"sphere-top", "fade-z-"}},
        {36864, {"fade-z+", "fade-z-"}},
        {36928, {"cylinder-z", "fade-z+", "fade-z-"}},
        {64512 | 3 | 128, {"sphere", "box", "tube-x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_TRUE(RefFlagNamesOf(DensityFlags(), c.fBits, names));
        EXPECT_EQ(names, c.fNames) << c.fBits;
    }
    // A bit no mode uses has no name: the word stays a number.
    std::vector<std::string> names;
    // Bit 0 alone does have a name, so this shows that one unnamed bit is enough to refuse the
    // whole word.
    EXPECT_FALSE(RefFlagNamesOf(DensityFlags(), (1 << 20) | 1, names));
}

TEST(RampFlagNames, NamesNumbersAndOneNameLoadAlikeAndBadNamesNameTheirPath) {
    const RefParamField& field = DensityFlags();
    EXPECT_EQ(RefCheckParamNumber(field, Json("sphere"), "p"), 3.0);
    EXPECT_EQ(RefCheckParamNumber(field, Json(36864), "p"), 36864.0);
    // Names are combined as bits, not added: fade-z- twice is still 32768, and sphere-top makes it
    // 32769. A sum would give 65537.
    EXPECT_EQ(
        RefCheckParamNumber(field, Json::parse(R"(["fade-z-", "fade-z-", "sphere-top"])"), "p"),
        32769.0);
    struct Case {
        const char* fValue;
        const char* fError;
    };
    // In a list the path carries the index of the bad element, p[1]; a lone string is reported
    // under p itself.
    const Case cases[] = {
        {R"(["sphere", "fade-z"])",
         "p[1]: unknown flag \"fade-z\" (did you mean `fade-z+`?); see `gasrender params --flags`"},
        {R"(["sphere", 3])", "p[1]: expected a string"},
        {R"("cylinder")", "p: unknown flag \"cylinder\""},
    };
    for (const Case& c : cases) {
        try {
            RefCheckParamNumber(field, Json::parse(c.fValue), "p");
            ADD_FAILURE() << c.fValue << " was accepted";
        } catch (const RefSceneError& error) {
            EXPECT_NE(std::string(error.what()).find(c.fError), std::string::npos) << error.what();
        }
    }
}

TEST(RampFlagNames, PanelSwitchesOfDensityAndColourCarryTheModeNames) {
    struct Case {
        const char* fSwitch;
        const char* fName;
    };
    // DZNe and FZNe are different switches that share one mode name, so the lookup must not assume
    // a name belongs to a single switch.
    const Case cases[] = {{"DPHU", "sphere-top"},
                          {"DZNe", "fade-z-"},
                          {"FZNe", "fade-z-"},
                          {"FNXC", "tube-x"},
                          {"DPZC", "cylinder-z"}};
    for (const Case& c : cases) {
        const RefFlagName* flag = RefFlagNameOfSwitch(c.fSwitch);
        ASSERT_NE(flag, nullptr) << c.fSwitch;
        EXPECT_STREQ(flag->fName, c.fName);
    }
    EXPECT_EQ(RefFlagNameOfSwitch("DePr"), nullptr);
    EXPECT_EQ(RefFlagNameOfSwitch("Ramp"), nullptr);
}

} // namespace
