// Strings: capacity cutting, UTF-8 handling, insertion, comparison and the heap
// behaviour of dynamic strings.
#include <cstring>
#include <string>
#include <vector>

#include "HostMemoryFixture.h"
#include "frame/QXString.h"

namespace {

// Takes the length from the string itself instead of searching for a zero byte, and uses unsigned
// bytes so that values from 0x80 up compare as written.
std::vector<uint8_t> Bytes(const TQXString& s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.StrGet());
    return std::vector<uint8_t>(p, p + s.GetByteLength());
}

// The stored text is followed by its zero byte.
void ExpectTerminated(const TQXString& s) {
    // Reads one byte past the text, so storage must hold the capacity plus one byte for the
    // terminator.
    EXPECT_EQ(s.StrGet()[s.GetByteLength()], 0);
}

} // namespace

using StringTest = HostMemoryTest;

TEST_F(StringTest, FixedStringKeepsFirstBytesOfLongerText) {
    TQXString15 s;
    // The length of 20 is passed explicitly and exceeds the capacity, so the text is cut to 15
    // bytes. The constructor further down finds the length itself and must end with the same text.
    s.FromText("abcdefghijklmnopqrst", 20);
    EXPECT_EQ(s.GetByteLength(), 15u);
    EXPECT_EQ(s.GetCharCount(), 15u);
    EXPECT_STREQ(s.StrGet(), "abcdefghijklmno");
    ExpectTerminated(s);

    TQXString15 fromConstructor("abcdefghijklmnopqrst");
    EXPECT_TRUE(fromConstructor == s);
}

TEST_F(StringTest, TwoByteCharacterStraddlingCapacityKeepsItsLeadByte) {
    // 14 + 2 = 16 bytes, one too many: the cut works on bytes and falls inside the last character.
    const std::string text = std::string(14, 'a') + "\xC3\xA9";
    TQXString15 s(text.c_str());
    ASSERT_EQ(s.GetByteLength(), 15u);
    EXPECT_EQ(uint8_t(s.StrGet()[14]), 0xC3);
    EXPECT_EQ(s.GetCharCount(), 15u); // the lead byte counts as a character
    ExpectTerminated(s);
}

TEST_F(StringTest, CharacterCountCountsLeadBytesOnly) {
    struct Case {
        const char* text;
        uint32_t chars;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},         // é
        {"a\xE2\x82\xAC", 2},    // a€
        {"\xF0\x9F\x98\x80", 1}, // one 4-byte sequence
        {"\x80\xC0\xC1\xF5", 0}, // no byte starts a character
    };
    for (const auto& c : cases) {
        TQXString31 s(c.text);
        EXPECT_EQ(s.GetCharCount(), c.chars) << c.text;
        // Bytes that start no character still belong to the text, so byte length and character
        // count may differ widely: the last case has 4 bytes and 0 characters.
        EXPECT_EQ(s.GetByteLength(), std::strlen(c.text));
    }
}

TEST_F(StringTest, AppendingCharacterAppendsItsLowByte) {
    TQXString31 fixed("ab");
    // The code is not encoded as UTF-8; only its low byte is stored, here 0xE9 alone.
    fixed += uint16_t(0x00E9);
    EXPECT_EQ(Bytes(fixed), (std::vector<uint8_t>{'a', 'b', 0xE9}));
    EXPECT_EQ(fixed.GetCharCount(), 3u);
    ExpectTerminated(fixed);

    TQXDynamicString dynamic("ab");
    // 0x20AC leaves the byte 0xAC. That is a continuation byte and would not count in a scan of
    // the text, yet the count still rises by one with the append.
    dynamic += uint16_t(0x20AC);
    EXPECT_EQ(Bytes(dynamic), (std::vector<uint8_t>{'a', 'b', 0xAC}));
    EXPECT_EQ(dynamic.GetCharCount(), 3u);

    // At 15 of 15 bytes there is no room, so the append must change neither text nor count.
    TQXString15 full("0123456789abcde");
    full += uint16_t('x');
    EXPECT_STREQ(full.StrGet(), "0123456789abcde");
    EXPECT_EQ(full.GetCharCount(), 15u);
}

TEST_F(StringTest, AppendingStringCutsFixedAndGrowsDynamic) {
    TQXString15 fixed("0123456789");
    fixed += TQXString15("abcdefgh");
    EXPECT_STREQ(fixed.StrGet(), "0123456789abcde");
    EXPECT_EQ(fixed.GetCharCount(), 15u);

    TQXDynamicString dynamic("0123456789");
    dynamic += TQXString15("abcdefgh");
    EXPECT_STREQ(dynamic.StrGet(), "0123456789abcdefgh");
    EXPECT_EQ(dynamic.GetCapacity(), 18u); // grown to exactly the new length
    // Source and destination are the same string, and growing from 18 to 36 bytes replaces the
    // block being read. The source text must therefore survive until it has been copied.
    dynamic += dynamic;
    EXPECT_STREQ(dynamic.StrGet(), "0123456789abcdefgh0123456789abcdefgh");
    EXPECT_EQ(dynamic.GetCharCount(), 36u);

    // Three bytes but two characters, so the length goes from 36 to 39 and the count from 36 to
    // 38.
    dynamic.Append("\xC3\xA9!", 3);
    EXPECT_EQ(dynamic.GetByteLength(), 39u);
    EXPECT_EQ(dynamic.GetCharCount(), 38u);

    TQXString31 self("ab");
    self += self;
    EXPECT_STREQ(self.StrGet(), "abab");
}

TEST_F(StringTest, InsertStrPlacesSourceBeforeCharacter) {
    struct Case {
        const char* text;
        int32_t index;
        const char* expected;
    } cases[] = {
        {"abc", 0, "XYabc"},
        {"abc", 1, "aXYbc"},
        {"abc", 3, "abcXY"},                           // index == count appends
        {"abc", 4, "abc"},                             // count + 1 changes nothing
        {"abc", -1, "abc"},                            // negative changes nothing
        {"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9XY\xC3\xA9"}, // index counts characters
    };
    for (const auto& c : cases) {
        TQXString31 fixed(c.text);
        fixed.InsertStr(TQXString15("XY"), c.index);
        EXPECT_STREQ(fixed.StrGet(), c.expected) << c.text << " @" << c.index;
        // The expected count comes from a string built afresh, so the count kept up during
        // insertion must agree with a full recount.
        EXPECT_EQ(fixed.GetCharCount(), TQXString31(c.expected).GetCharCount());
        ExpectTerminated(fixed);

        TQXDynamicString dynamic(c.text);
        dynamic.InsertStr(TQXString15("XY"), c.index);
        EXPECT_STREQ(dynamic.StrGet(), c.expected) << c.text << " @" << c.index;
        EXPECT_EQ(dynamic.GetCharCount(), TQXString31(c.expected).GetCharCount());
    }
}

TEST_F(StringTest, InsertStrIntoFullFixedStringCutsAtCapacity) {
    TQXString15 s("0123456789");
    // The inserted text goes in whole and the tail pays for it: 10 + 8 = 18 bytes, so the last
    // three, 789, fall off.
    s.InsertStr(TQXString15("abcdefgh"), 2);
    EXPECT_STREQ(s.StrGet(), "01abcdefgh23456");
    EXPECT_EQ(s.GetByteLength(), 15u);
    EXPECT_EQ(s.GetCharCount(), 15u);

    TQXString15 source("0123456789abcd");
    source.InsertStr(TQXString15("\xE2\x82\xAC"), 14); // the € is cut after its lead byte
    EXPECT_EQ(source.GetByteLength(), 15u);
    EXPECT_EQ(uint8_t(source.StrGet()[14]), 0xE2);
    EXPECT_EQ(source.GetCharCount(), 15u);

    TQXString31 self("abc");
    // The string is its own source, so moving the tail must not spoil the text still to be
    // inserted: a, then abc, then bc.
    self.InsertStr(self, 1);
    EXPECT_STREQ(self.StrGet(), "aabcbc");

    TQXString31 empty("abc");
    empty.InsertStr(TQXString15(), 0);
    EXPECT_STREQ(empty.StrGet(), "abc");
}

TEST_F(StringTest, FromUnicodeEncodesCharactersThatFitWhole) {
    const uint16_t euro[] = {0x0041, 0x20AC, 0};
    TQXString31 s;
    s.FromUnicode(euro);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x41, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(s.GetCharCount(), 2u);

    // After 14 letters only one byte is free and the euro sign needs three, so it is left out
    // whole, unlike the byte cut of FromText. Encoding stops there: the B that follows would fit
    // but is not added.
    std::vector<uint16_t> longText(14, 0x0041);
    longText.push_back(0x20AC);
    longText.push_back(0x0042);
    longText.push_back(0);
    TQXString15 cut;
    cut.FromUnicode(longText.data());
    EXPECT_EQ(Bytes(cut), std::vector<uint8_t>(14, 0x41));
    EXPECT_EQ(cut.GetCharCount(), 14u);
    ExpectTerminated(cut);

    // The values sit on the edges between one, two and three bytes: 0x7F is the last of one byte,
    // 0x80 and 0x7FF bound two bytes, 0x800 starts three. The lone surrogate 0xD83D is encoded
    // like any other three-byte value.
    const uint16_t mixed[] = {0x007F, 0x0080, 0x07FF, 0x0800, 0xD83D, 0};
    TQXDynamicString dynamic;
    dynamic.FromUnicode(mixed);
    EXPECT_EQ(Bytes(dynamic), (std::vector<uint8_t>{0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80,
                                                    0xED, 0xA0, 0xBD}));
    EXPECT_EQ(dynamic.GetCharCount(), 5u);

    dynamic.FromUnicode(nullptr); // a null text changes nothing
    EXPECT_EQ(dynamic.GetCharCount(), 5u);
    const uint16_t none[] = {0};
    // A text that holds only its terminator does clear the string, in contrast to a null pointer.
    dynamic.FromUnicode(none);
    EXPECT_TRUE(dynamic.IsEmpty());
    EXPECT_EQ(dynamic.GetCharCount(), 0u);
}

TEST_F(StringTest, ToUnicodeDecodesAndStopsAtBadLeadByte) {
    // In the first case the literal is split after \x80, because the B would otherwise be read as
    // another hex digit of the escape.
    struct Case {
        const char* text;
        uint32_t maximum;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"A\x80"
         "B",
         5,
         {0x0041, 0, 0, 0, 0}},
        {"A\xE2\x82\xAC\xC3\xA9", 4, {0x0041, 0x20AC, 0x00E9, 0}},
        {"\xF0\x9F\x98\x80", 2, {0xF600, 0}}, // low 16 bits of the code point
        {"ABC", 2, {0x0041, 0}},              // full destination: zero at maximum - 1
        {"AB", 4, {0x0041, 0x0042, 0, 0xFFFF}},
    };
    for (const auto& c : cases) {
        TQXString31 s(c.text);
        // The filler shows which entries were written. After a normal end only one zero follows
        // the text and the rest keeps 0xFFFF; after a bad lead byte the remaining entries are all
        // zero.
        std::vector<uint16_t> out(c.maximum, 0xFFFF);
        s.ToUnicode(out.data(), c.maximum);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST_F(StringTest, WideStringHoldsCharactersAndTerminator) {
    TQXDynamicString s("A\xE2\x82\xAC");
    TQXWideString wide(s);
    // The source has 4 bytes but 2 characters; the array is sized by characters plus one for the
    // zero.
    ASSERT_EQ(wide.GetElemCount(), 3u);
    EXPECT_EQ(wide[0], 0x0041);
    EXPECT_EQ(wide[1], 0x20AC);
    EXPECT_EQ(wide[2], 0);
}

TEST_F(StringTest, GetCharAtDecodesCharacterByIndex) {
    // The characters take 1, 2 and 3 bytes, so an index used as a byte offset would land inside
    // one. Index 3 is past the last character and gives 0.
    TQXString31 s("a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(s.GetCharAt(0), 'a');
    EXPECT_EQ(s.GetCharAt(1), 0x00E9);
    EXPECT_EQ(s.GetCharAt(2), 0x20AC);
    EXPECT_EQ(s.GetCharAt(3), 0);
    EXPECT_EQ(s.GetCharAt(-5), 'a'); // negative counts as 0
}

TEST_F(StringTest, SetCharAtReplacesEncodingAndMovesTail) {
    TQXString31 s("a\xC3\xA9z");
    // The new encoding has another length, so the z behind it has to move by one byte, and back by
    // two when 'b' replaces it. The character count must not change either way.
    s.SetCharAt(0x20AC, 1); // 2 bytes become 3
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{'a', 0xE2, 0x82, 0xAC, 'z'}));
    EXPECT_EQ(s.GetCharCount(), 3u);
    s.SetCharAt('b', 1); // 3 bytes become 1
    EXPECT_STREQ(s.StrGet(), "abz");
    EXPECT_EQ(s.GetCharCount(), 3u);
    s.SetCharAt('q', 3); // beyond the count: nothing
    EXPECT_STREQ(s.StrGet(), "abz");

    TQXString15 full("0123456789abcde");
    // Replacing the last letter would need 17 bytes. The lead byte takes the one place left and
    // the other two bytes are dropped.
    full.SetCharAt(0x20AC, 14); // cut at the capacity after the lead byte
    EXPECT_EQ(full.GetByteLength(), 15u);
    EXPECT_EQ(uint8_t(full.StrGet()[14]), 0xE2);
    ExpectTerminated(full);

    TQXDynamicString dynamic("x\xC3\xA9");
    // The text grows from 3 to 5 bytes, and the two-byte character behind the replaced one must
    // arrive intact.
    dynamic.SetCharAt(0x20AC, 0);
    EXPECT_EQ(Bytes(dynamic), (std::vector<uint8_t>{0xE2, 0x82, 0xAC, 0xC3, 0xA9}));
    EXPECT_EQ(dynamic.GetCharCount(), 2u);
}

TEST_F(StringTest, EqualityIsExactAndOrderingIgnoresAsciiCase) {
    // Since ordering ignores case and equality does not, abc and ABC are unequal although neither
    // is less than the other. Code that sorts must not take such a tie for equality.
    const TQXString31 abc("abc"), upper("ABC"), abd("ABD"), ab("ab");
    EXPECT_TRUE(abc == TQXString15("abc"));
    EXPECT_TRUE(abc != upper);
    EXPECT_FALSE(abc < upper);
    EXPECT_TRUE(abc <= upper);
    EXPECT_TRUE(abc >= upper);
    EXPECT_TRUE(abc < abd);
    EXPECT_TRUE(abd > abc);
    EXPECT_TRUE(ab < abc);

    // By raw bytes Z (0x5A) would come before a (0x61); folding the case puts it after. When one
    // text is the start of the other, the shorter comes first.
    EXPECT_EQ(QXCompareStrings("Zeta", "alpha"), 1);
    EXPECT_EQ(QXCompareStrings("alpha", "ALPHA"), 0);
    EXPECT_EQ(QXCompareStrings("alpha", "alphabet"), -1);
}

TEST_F(StringTest, ToUpperChangesAsciiLettersOnly) {
    // The bytes of é lie above the ASCII range and must pass through unchanged, or the encoding
    // would break.
    TQXString31 s("gas \xC3\xA9t\xC3\xA9 1");
    s.ToUpper();
    EXPECT_STREQ(s.StrGet(), "GAS \xC3\xA9T\xC3\xA9 1");
    EXPECT_EQ(s.GetCharCount(), 9u);
}

TEST_F(StringTest, AssignmentAcrossKindsCopiesText) {
    TQXDynamicString dynamic("a text of more than fifteen bytes");
    TQXString15 fixed;
    // A fixed string cuts the longer text to its 15 bytes, here ending in a space. Assigning it
    // back gives the dynamic string the cut text, not the former one.
    fixed = dynamic;
    EXPECT_STREQ(fixed.StrGet(), "a text of more ");
    TQXString15 other;
    other = fixed;
    EXPECT_TRUE(other == fixed);
    dynamic = fixed;
    EXPECT_STREQ(dynamic.StrGet(), "a text of more ");
    dynamic = dynamic;
    EXPECT_STREQ(dynamic.StrGet(), "a text of more ");

    const TQXDynamicString copy(dynamic);
    EXPECT_NE(copy.StrGet(), dynamic.StrGet()); // its own block
    EXPECT_TRUE(copy == dynamic);
}

TEST_F(StringTest, DynamicStringWithoutStorageIsEmpty) {
    TQXDynamicString s;
    // Without a block StrGet still returns an empty text instead of null, so callers can use the
    // result directly.
    EXPECT_STREQ(s.StrGet(), "");
    s.FromText("", 0);
    EXPECT_TRUE(s.IsEmpty());

    // A string that cannot get its block ends up empty with capacity 0, unlike the arrays, which
    // keep their contents. Nothing is returned to tell the caller, who has to look at the string.
    fMemory.FailAfter(1);
    s.FromText("abc", 3);
    fMemory.FailAfter(0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_EQ(s.GetCharCount(), 0u);
    EXPECT_STREQ(s.StrGet(), "");

    // The failed string can be used again once memory is available.
    s.FromText("abcdef");
    fMemory.FailAfter(1);
    s += TQXString15("gh"); // the growth fails: the string becomes empty
    fMemory.FailAfter(0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCapacity(), 0u);
}

TEST_F(StringTest, SetMaxLengthResizesDynamicStorageOnly) {
    TQXDynamicString s("abcdef");
    s.SetMaxLength(40);
    EXPECT_EQ(s.GetCapacity(), 40u);
    EXPECT_STREQ(s.StrGet(), "abcdef");
    // A capacity below the text cuts it and brings the character count down with it. The request
    // has no effect on a fixed string, whose capacity is part of its type.
    s.SetMaxLength(3);
    EXPECT_STREQ(s.StrGet(), "abc");
    EXPECT_EQ(s.GetCharCount(), 3u);

    TQXString15 fixed("abc");
    fixed.SetMaxLength(2);
    EXPECT_EQ(fixed.GetCapacity(), 15u);
    EXPECT_STREQ(fixed.StrGet(), "abc");
}

// No fixture here, so the host pointer is null. The dynamic string cannot get a block and stays
// empty, but remains readable and can be destroyed.
TEST(StringWithoutHost, DynamicStringStaysEmpty) {
    ASSERT_EQ(gMemoryUtilities, nullptr);
    TQXDynamicString s("abc");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(s.StrGet(), "");
    TQXString15 fixed("abc"); // fixed storage needs no host
    EXPECT_STREQ(fixed.StrGet(), "abc");
}
