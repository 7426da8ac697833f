/*
 * Pins down how ini text is read and edited, in two layers. The ini:: functions work on a string
 * in memory and are tested with tables of small texts; TIniFile applies the same operations to
 * real files and adds code pages, refused writes and leaving unchanged files alone. The rules are
 * those of the Windows profile functions, so oddities such as cut values and lost quotes are
 * expected results that existing files depend on.
 */
#include "config/inifile.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The texts are std::string because some contain NUL characters; a const char* would end at the
// first one. Those rows use the s suffix, which keeps the full length of the literal.
struct ReadCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

// The default is a text that no row contains, so a key that was not found can be told from one
// whose value is empty.
TEST_P(IniRead, Value) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(ini::ReadValue(c.text, c.section, c.key, "<default>"), c.expected);
}

// A bare line with the requested name ends the search, so "K" before "K=1" gives the default.
// Lines above the first header answer to the empty section name, but those under "[]" cannot be
// reached. A NUL ends only the name or value it stands in; later lines are still read. Values are
// cut at 1023 bytes without splitting a character: 1022 letters and a two-byte "é" make 1024, so
// the whole "é" is dropped and 1022 remain.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniRead,
    ::testing::Values(
        ReadCase{"Plain", "[S]\r\nK=V\r\n", "S", "K", "V"},
        ReadCase{"NamesIgnoreCase", "[sEc]\nkEy=V\n", "SEC", "KEY", "V"},
        ReadCase{"BlanksAndTabsTrimmed", " [ S ]\t\n \tK \t=\t V x \t\n", "S", "K", "V x"},
        ReadCase{"RequestedNamesTrimmed", "[S]\nK=V\n", " S\t", "\tK ", "V"},
        ReadCase{"FirstEqualsSplits", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase{"DoubleQuotesRemoved", "[S]\nK=\"  x \"\n", "S", "K", "  x "},
        ReadCase{"SingleQuotesRemoved", "[S]\nK='y'\n", "S", "K", "y"},
        ReadCase{"MismatchedQuotesKept", "[S]\nK=\"z'\n", "S", "K", "\"z'"},
        ReadCase{"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
        ReadCase{"OnlyOnePairRemoved", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
        ReadCase{"EmptyValueIsNotDefault", "[S]\nK=\n", "S", "K", ""},
        ReadCase{"LineWithoutEqualsIsNoKey", "[S]\nK\n", "S", "K", "<default>"},
        ReadCase{"BareLineBeforeTheKeyIsTheKey", "[S]\nK\nK=1\n", "S", "K", "<default>"},
        ReadCase{"BareLineAfterTheKey", "[S]\nk=1\nK\n", "S", "K", "1"},
        ReadCase{"LinesBeforeTheFirstHeaderHaveNoName", "K=1\n[S]\n", "", "K", "1"},
        ReadCase{"EmptyHeaderIsUnreachable", "[]\nK=1\n", "", "K", "<default>"},
        ReadCase{"OddBlanksTrimmed", "[S]\nK=\v\f v\x1a\n", "S", "K", "v"},
        ReadCase{"MissingKey", "[S]\nK=V\n", "S", "J", "<default>"},
        ReadCase{"MissingSection", "[S]\nK=V\n", "T", "K", "<default>"},
        ReadCase{"EmptyText", "", "S", "K", "<default>"},
        ReadCase{"FirstDuplicateSection", "[S]\nK=1\n[S]\nK=2\nJ=3\n", "S", "K", "1"},
        ReadCase{"LaterDuplicateSectionNotMerged", "[S]\nK=1\n[S]\nJ=3\n", "S", "J", "<default>"},
        ReadCase{"FirstDuplicateKey", "[S]\nK=1\nk=2\n", "S", "K", "1"},
        ReadCase{"CrOnlyLines", "[S]\rA=1\rK=V\r", "S", "K", "V"},
        ReadCase{"MixedLineEnds", "[S]\rA=1\nK=V\r\nJ=2", "S", "K", "V"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\r\nK=V\r\n", "S", "K", "V"},
        ReadCase{"NoFinalLineEnd", "[S]\r\nK=V", "S", "K", "V"},
        ReadCase{"TextAfterHeaderIgnored", "[S] tail\nK=V\n", "S", "K", "V"},
        ReadCase{"HeaderUpToLastBracket", "[a]b] tail\nK=V\n", "a]b", "K", "V"},
        ReadCase{"BracketWithoutCloseIsKey", "[S]\n[K=V\n", "S", "[K", "V"},
        ReadCase{"BracketWithoutCloseNoSection", "[S]\n[T\nK=V\n", "S", "K", "V"},
        ReadCase{"LinesBeforeHeaderHaveNoSection", "K=V\n[S]\n", "S", "K", "<default>"},
        ReadCase{"CommentIsNoKey", "[S]\n;K=V\n", "S", "K", "<default>"},
        ReadCase{"IndentedCommentIsNoKey", "[S]\n  ;K=V\n", "S", "K", "<default>"},
        ReadCase{"TextAfterNulRead", "[S]\nK=V\n\0\nJ=W\n"s, "S", "J", "W"},
        ReadCase{"ValueEndsAtNul", "[S]\nK=V\0junk"s, "S", "K", "V"},
        ReadCase{"NameEndsAtNul", "[S]\nK\0junk=V"s, "S", "K", "V"},
        ReadCase{"SectionAfterNulJunk", "ju\0nk\n[S]\nK=V"s, "S", "K", "V"},
        ReadCase{"CutAt1023", "[S]\nK=" + std::string(2000, 'a') + "\n", "S", "K",
                 std::string(1023, 'a')},
        ReadCase{"CutKeepsUtf8Whole", "[S]\nK=" + std::string(1022, 'a') + "\xC3\xA9\n", "S", "K",
                 std::string(1022, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// Hexadecimal numbers may use all 32 bits, so 0xFFFFFFFF is -1, while 0x100000000 needs a 33rd and
// is refused. Decimal ones must fit a signed int: 2147483647 passes and 2147483648 does not. A
// sign goes with decimal digits only, and text after the number makes it invalid.
TEST(IniNumber, Parse) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {"-7", true, -7},
        {"+5", true, 5},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"0xFFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"0x", false, 0},
        {"0xG", false, 0},
        {"0x100000000", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {"2147483648", false, 0},
        {"+-5", false, 0},
        {"-", false, 0},
        {"$1F", false, 0},
        {"1.5", false, 0},
        {"-0x5", false, 0},
    };
    for (const Case& c : cases) {
        // The value is compared only after a success; these checks do not settle what the variable
        // holds after a failure.
        int v = 12345;
        EXPECT_EQ(ParseIniNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Three digits keep the names equally long for counts up to 1000, which the arithmetic of the
// overflow test needs.
std::vector<std::string> Numbered(const char* prefix, int count) {
    std::vector<std::string> out;
    char buf[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%s%03d", prefix, i);
        out.emplace_back(buf);
    }
    return out;
}

// K1 has no "=" and ";c=1" is a comment, so neither is a key. The second [B] is listed as a
// section, but its keys are not merged into the first, so k2 appears once. The empty header is not
// listed at all.
TEST(IniLists, InFileOrderWithDuplicates) {
    const std::string text = "x=1\n[B]\nk2=1\n;c=1\nK1\n\n[a]\n[B]\nk2=2\n[]\n";
    EXPECT_EQ(ini::ListSections(text), (std::vector<std::string>{"B", "a", "B"}));
    EXPECT_EQ(ini::ListKeys(text, "b"), (std::vector<std::string>{"k2"}));
    EXPECT_EQ(ini::ListKeys(text, ""), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(ini::ListKeys(text, "missing").empty());
    EXPECT_TRUE(ini::ListSections("").empty());
}

TEST(IniLists, OverflowOfTheNameArea) {
    // 744 names of 10 characters take 744 * 11 = 8184 bytes with their
    // terminators; of the next name 6 characters fit before its terminator and
    // the closing one end the 8192-byte area; the rest are dropped.
    std::string text;
    // substr(7) drops the word "Section" and leaves the number, so Section012 holds Key012.
    for (const std::string& n : Numbered("Section", 800))
        text += "[" + n + "]\r\nKey" + n.substr(7) + "=1\r\n";
    const auto sections = ini::ListSections(text);
    ASSERT_EQ(sections.size(), 745u);
    // Index 743 is the 744th name and the last that fits whole. Section744 loses its last four
    // characters: 8184 bytes, 6 characters and two terminators make 8192.
    EXPECT_EQ(sections[743], "Section743");
    EXPECT_EQ(sections[744], "Sectio");

    std::string keys = "[S]\r\n";
    // "KeyName" has seven letters as "Section" has, so the limit falls at the same place for keys.
    for (const std::string& n : Numbered("KeyName", 800))
        keys += n + "=v\r\n";
    const auto listed = ini::ListKeys(keys, "S");
    ASSERT_EQ(listed.size(), 745u);
    EXPECT_EQ(listed[744], "KeyNam");
}

// One edit with the complete text before and after it, so a change to any other line shows. Both
// are std::string to hold NUL characters.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

// SetValue must report whether it changed the text, so the expected result follows from comparing
// the two texts of the row. The value is then read back to show that writing and reading agree.
TEST_P(IniWrite, OnlyTheChangedLinesChange) {
    const WriteCase& c = GetParam();
    std::string text = c.before;
    EXPECT_EQ(ini::SetValue(text, c.section, c.key, c.value), c.before != c.after);
    EXPECT_EQ(text, c.after);
    std::string value = c.value;
    // Blanks around a value are not stored, so the expected value is trimmed the same way. An
    // empty value survives this: the first erase removes nothing more, and in the second npos + 1
    // wraps to 0, a valid position.
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    EXPECT_EQ(ini::ReadValue(text, c.section, c.key, "<default>"), value);
}

// A changed key has its whole line rewritten, which loses indentation and a trailing "; x". A
// value that already matches leaves the line alone, but quotes count as a difference: writing v
// over "v" removes them. A new key goes after the section's last line that is not blank, so the
// blank lines before the next header stay there. Added lines take the line end of the first line,
// or CR LF if that has none.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniWrite,
    ::testing::Values(
        WriteCase{"ExistingKeyInPlace", "; c\r\n[S]\r\n  K = old ; x\r\nJ=1\r\n", "S", "k", "new",
                  "; c\r\n[S]\r\nK=new\r\nJ=1\r\n"},
        WriteCase{"SameValueUntouched", "[S]\r\nK = same \r\n", "S", "K", "same",
                  "[S]\r\nK = same \r\n"},
        WriteCase{"FirstDuplicateKeyChanged", "[S]\nK=1\nK=2\n[S]\nK=3\n", "S", "K", "9",
                  "[S]\nK=9\nK=2\n[S]\nK=3\n"},
        WriteCase{"NewKeyAfterLastNonBlankLine", "[S]\r\nA=1\r\n\r\n[T]\r\n", "S", "B", "2",
                  "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\n"},
        WriteCase{"NewKeyAfterComment", "[S]\n;c\n\n\n[T]\n", "S", "B", "2",
                  "[S]\n;c\nB=2\n\n\n[T]\n"},
        WriteCase{"NewKeyInEmptySection", "[S]\r\n\r\n[T]\r\n", "S", "B", "2",
                  "[S]\r\nB=2\r\n\r\n[T]\r\n"},
        WriteCase{"NewKeyEndsUnterminatedLastLine", "[S]\r\nA=1", "S", "B", "2",
                  "[S]\r\nA=1\r\nB=2\r\n"},
        WriteCase{"KeyBeforeHeaderIsNotInSection", "A=1\r\n[S]\r\n", "S", "A", "2",
                  "A=1\r\n[S]\r\nA=2\r\n"},
        WriteCase{"NewSectionAtEnd", "[S]\r\nA=1\r\n", "T", "B", "2",
                  "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
        WriteCase{"NewSectionAfterLineEndAdded", "[S]\nA=1", "T", "B", "2", "[S]\nA=1\n[T]\nB=2\n"},
        WriteCase{"EmptyFileGetsCrLf", "", "T", "B", "2", "[T]\r\nB=2\r\n"},
        WriteCase{"SingleUnterminatedLineGetsCrLf", "; only", "T", "B", "2",
                  "; only\r\n[T]\r\nB=2\r\n"},
        WriteCase{"CrOnlyFileKeepsCr", "[S]\rA=1\r", "S", "B", "2", "[S]\rA=1\rB=2\r"},
        WriteCase{"FirstLineDecidesLineEnd", "[S]\nA=1\r\n", "T", "B", "2",
                  "[S]\nA=1\r\n[T]\nB=2\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", "2",
                  "\xEF\xBB\xBF[S]\r\nA=2\r\n"},
        WriteCase{"ByteOrderMarkOnlyFile", "\xEF\xBB\xBF", "S", "A", "2",
                  "\xEF\xBB\xBF[S]\r\nA=2\r\n"},
        WriteCase{"KeyAfterNulFound", "[S]\r\n\0junk\r\nA=1\r\n"s, "S", "A", "2",
                  "[S]\r\n\0junk\r\nA=2\r\n"s},
        WriteCase{"NulInsideLastLineKept", "[S]\r\nA=1\0tail"s, "S", "B", "2",
                  "[S]\r\nA=1\0tail\r\nB=2\r\n"s},
        WriteCase{"BareLineBecomesTheKey", "[S]\r\nK\r\n", "S", "K", "1", "[S]\r\nK=1\r\n"},
        WriteCase{"KeyBeforeTheFirstHeader", "[S]\r\n", "", "K", "1", "K=1\r\n[S]\r\n"},
        WriteCase{"NamesAndValueTrimmed", "", " S\t", "\tK ", " v x\t", "[S]\r\nK=v x\r\n"},
        WriteCase{"EmptyValue", "[S]\r\nK=1\r\n", "S", "K", "", "[S]\r\nK=\r\n"},
        WriteCase{"QuotedValueReplaced", "[S]\r\nK=\"v\"\r\n", "S", "K", "v", "[S]\r\nK=v\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// In a double-byte code page the text is read by character: the second byte
// of "ゾ" (0x83 0x5D) is no "]", and the second bytes of "ア" (0x83 0x41) and
// "ヂ" (0x83 0x61) are not letters whose case is ignored.
TEST(IniDoubleByte, SecondBytesAreNoAsciiCharacters) {
    const std::string zo = "\x83\x5D", a = "\x83\x41", dzi = "\x83\x61";
    // A header runs to its last "]", so a search by bytes would find the end of "[T]ゾ" inside the
    // "ゾ" and return a wrong name. The third line has no closing bracket at all and is therefore
    // no section.
    EXPECT_EQ(ini::ListSections("[" + zo + "]\r\nK=1\r\n[T]" + zo + "\r\n[" + zo + "\r\n", 932),
              (std::vector<std::string>{zo, "T"}));
    // "[ゾ" is no header either, so K still belongs to the lines above the first section.
    EXPECT_EQ(ini::ReadValue("[" + zo + "\r\nK=1\r\n", "", "K", "-", 932), "1");

    std::string text = "[S]\r\n" + a + "=1\r\n";
    // 0x41 and 0x61 are "A" and "a" as single bytes. Compared that way the two keys would be
    // equal, and this write would replace the first line instead of adding a second.
    EXPECT_TRUE(ini::SetValue(text, "S", dzi, "2", 932));
    EXPECT_EQ(text, "[S]\r\n" + a + "=1\r\n" + dzi + "=2\r\n");
    EXPECT_EQ(ini::ReadValue(text, "S", a, "-", 932), "1");
    EXPECT_EQ(ini::ReadValue(text, "S", dzi, "-", 932), "2");
    EXPECT_EQ(ini::ListKeys(text, "s", 932), (std::vector<std::string>{a, dzi}));
    EXPECT_TRUE(ini::DeleteKey(text, "S", dzi, 932));
    EXPECT_EQ(text, "[S]\r\n" + a + "=1\r\n");
    // Letters of one byte still match in any case, also beside double-byte ones.
    EXPECT_EQ(ini::ReadValue("[" + a + "x]\r\n" + a + "K=3\r\n", a + "X", a + "k", "-", 932), "3");
    const auto pairs = ini::ReadSectionValues("[S]\r\n" + a + "=1\r\n" + dzi + "=2\r\n", "S", 932);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{dzi, "2"}));
}

// A section goes from its header up to the next one, comments and blank lines included. Each call
// takes only the first section of that name, so the second call is needed for the [S] at the end,
// and the third finds nothing and returns false.
TEST(IniEdit, RemoveSectionAndKey) {
    std::string text = "; top\r\n[S]\r\nA=1\r\n; c\r\n\r\n[T]\r\nB=2\r\n[S]\r\nC=3";
    EXPECT_TRUE(ini::RemoveSection(text, "s"));
    EXPECT_EQ(text, "; top\r\n[T]\r\nB=2\r\n[S]\r\nC=3");
    EXPECT_TRUE(ini::RemoveSection(text, "S"));
    EXPECT_EQ(text, "; top\r\n[T]\r\nB=2\r\n");
    EXPECT_FALSE(ini::RemoveSection(text, "S"));
    EXPECT_EQ(text, "; top\r\n[T]\r\nB=2\r\n");

    // Key A stood in the removed [S], not in [T], so there is nothing to delete and the text stays
    // the same.
    EXPECT_FALSE(ini::DeleteKey(text, "T", "A"));
    EXPECT_TRUE(ini::DeleteKey(text, "t", "b"));
    EXPECT_EQ(text, "; top\r\n[T]\r\n");
}

// Only spaces at the end are lost: in " d\t " the tab stops the trimming and the leading space
// stays. The first character is kept in any case, so three spaces become one.
TEST(IniRead, DefaultLosesTrailingSpacesAsOnWindows) {
    EXPECT_EQ(ini::ReadValue("", "S", "K", "def  "), "def");
    EXPECT_EQ(ini::ReadValue("", "S", "K", " d\t "), " d\t");
    EXPECT_EQ(ini::ReadValue("", "S", "K", "   "), " ");
}

// The NUL does not end the section, so the junk line goes with it and the removal stops only at
// [T].
TEST(IniEdit, RemoveSectionReachesPastNul) {
    std::string text = "[S]\r\nA=1\r\n\0junk\r\n[T]\r\n"s;
    EXPECT_TRUE(ini::RemoveSection(text, "S"));
    EXPECT_EQ(text, "[T]\r\n"s);
}

// --- TIniFile on real files -------------------------------------------------

class IniFileTest : public testenv::WineEnvTest {
protected:
    // Both name the same file: Win() gives the path for TIniFile, Host() the one with which the
    // test looks at the disk directly.
    std::string Host(const char* name) { return m_root / name; }
    std::string Win(const char* name) { return ZPath(Host(name)); }
};

// Every write reaches the file before the next call, so the text is compared while the TIniFile
// still exists. New sections and keys are added in the order of the calls.
TEST_F(IniFileTest, OperationsRoundTripThroughTheFile) {
    TIniFile ini(Win("a.ini"));
    EXPECT_EQ(ini.ReadValue("S", "K", "dflt"), "dflt");
    EXPECT_TRUE(ini.ListSections().empty());

    ini.WriteValue("S", "K", "v");
    ini.WriteNumber("S", "N", -12);
    ini.WriteFlag("Flags", "On", true);
    ini.WriteFlag("Flags", "Off", false);
    ini.WriteDigitFlag("GLOBAL", "UseEffect", true);
    EXPECT_EQ(
        testenv::ReadHostFile(Host("a.ini")),
        "[S]\r\nK=v\r\nN=-12\r\n[Flags]\r\nOn=True\r\nOff=False\r\n[GLOBAL]\r\nUseEffect=1\r\n");

    EXPECT_EQ(ini.ReadNumber("S", "N", 0), -12);
    // The stored "v" is no number, so the caller's default comes back just as for a missing key.
    EXPECT_EQ(ini.ReadNumber("S", "K", 77), 77);
    EXPECT_TRUE(ini.ReadFlag("Flags", "On"));
    EXPECT_FALSE(ini.ReadFlag("Flags", "Off"));
    EXPECT_FALSE(ini.ReadFlag("Flags", "Missing"));
    EXPECT_EQ(ini.ListSections(), (std::vector<std::string>{"S", "Flags", "GLOBAL"}));
    EXPECT_EQ(ini.ListKeys("flags"), (std::vector<std::string>{"On", "Off"}));

    ini.RemoveSection("Flags");
    ini.DeleteKey("S", "N");
    EXPECT_EQ(testenv::ReadHostFile(Host("a.ini")), "[S]\r\nK=v\r\n[GLOBAL]\r\nUseEffect=1\r\n");
}

// After trimming, only the exact spelling "True" counts, which is what WriteFlag stores. A digit
// flag written as 1 therefore reads as false here.
TEST_F(IniFileTest, FlagIsTrueOnlyForExactText) {
    testenv::WriteHostFile(Host("f.ini"), "[S]\nA=true\nB=TRUE\nC= True \nD=1\n");
    TIniFile ini(Win("f.ini"));
    EXPECT_FALSE(ini.ReadFlag("S", "A"));
    EXPECT_FALSE(ini.ReadFlag("S", "B"));
    EXPECT_TRUE(ini.ReadFlag("S", "C"));
    EXPECT_FALSE(ini.ReadFlag("S", "D"));
}

// A pair from the file replaces the entry with the same name in its place and takes over the
// file's spelling. An empty value removes the entry, as B does with "b=gone". New names are added
// at the end, and entries that the section does not mention stay, even one without "=".
TEST_F(IniFileTest, SectionPairsMergeIntoTheList) {
    testenv::WriteHostFile(Host("r.ini"), "[R]\nA=new\nB=\nD=4\nE=x=y\n[Other]\nC=no\n");
    std::vector<std::string> lines = {"a=old", "b=gone", "C=keep", "noequals"};
    TIniFile(Win("r.ini")).ReadSectionPairs("r", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"A=new", "C=keep", "noequals", "D=4", "E=x=y"}));
}

// Comparing the bytes alone would not notice a file replaced by an equal one; such a replacement
// would have another inode number.
TEST_F(IniFileTest, UnchangedWriteLeavesTheFileAlone) {
    testenv::WriteHostFile(Host("u.ini"), "[S]\nK=V\n");
    // The word struct is needed because stat is also the name of the function called below.
    struct stat before {};
    ASSERT_EQ(stat(Host("u.ini").c_str(), &before), 0);
    TIniFile ini(Win("u.ini"));
    ini.WriteValue("S", "K", "V");
    ini.RemoveSection("Missing");
    ini.DeleteKey("S", "Missing");
    struct stat after {};
    ASSERT_EQ(stat(Host("u.ini").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(testenv::ReadHostFile(Host("u.ini")), "[S]\nK=V\n");
}

// A line of nothing but end-of-file marks (0x1A) goes with any write, as the
// Windows functions leave it out; the other lines stay as they were.
TEST_F(IniFileTest, WritesDropLinesOfEndOfFileMarks) {
    // Three lines hold nothing but marks and disappear although the write concerns only K. The
    // mark after J=2 stays because that line has other text, and so does the blank line before it.
    testenv::WriteHostFile(Host("eof.ini"), "[S]\r\nK=1\r\n\x1a\r\n\r\nJ=2\x1a\r\n\x1a\x1a\r\n\x1a");
    TIniFile ini(Win("eof.ini"));
    ini.WriteValue("S", "K", "5");
    EXPECT_EQ(testenv::ReadHostFile(Host("eof.ini")), "[S]\r\nK=5\r\n\r\nJ=2\x1a\r\n");
}

// A missing file reads as empty, so there is nothing to remove, and without a change nothing is
// written.
TEST_F(IniFileTest, RemovingFromAMissingFileCreatesNothing) {
    TIniFile ini(Win("none.ini"));
    ini.RemoveSection("S");
    ini.DeleteKey("S", "K");
    EXPECT_FALSE(testenv::HostExists(Host("none.ini")));
}

// Each reason a write can fail here must appear in the message after the file's name, and the disk
// must look as it did before.
TEST_F(IniFileTest, RefusedWritesLeaveTheOriginal) {
    const std::string original = "[S]\r\nK=V\r\n";
    testenv::WriteHostFile(Host("ro.ini"), original);
    ASSERT_EQ(chmod(Host("ro.ini").c_str(), 0444), 0);
    testenv::MakeHostDirs(Host("folder.ini"));

    struct Case {
        std::string file;
        const char* what;
        bool hasSection; // removing a section that is not there writes nothing
        const char* reason;
    };
    const Case cases[] = {
        {Win("ro.ini"), "read-only file", true, "the file is read-only"},
        {Win("missing\\x.ini"), "missing folder", false, "the folder does not exist"},
        {Win("folder.ini"), "folder", true, "the path names a folder"}};
    for (const Case& c : cases) {
        TIniFile ini(c.file);
        try {
            ini.WriteValue("S", "K", "changed");
            // ADD_FAILURE records the failure and goes on, unlike FAIL, so the remaining rows
            // still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.file + ": " + c.reason);
        }
        // ro.ini does contain [S], so removing it needs a write and fails. The file in the missing
        // folder has no sections and nothing is written. A folder in place of the file is an error
        // for removal as well.
        if (c.hasSection) {
            EXPECT_THROW(ini.RemoveSection("S"), EIniFileException) << c.what;
        } else {
            EXPECT_NO_THROW(ini.RemoveSection("S")) << c.what;
        }
    }
    EXPECT_EQ(testenv::ReadHostFile(Host("ro.ini")), original);
    // The failed write must not have created the folder it lacked.
    EXPECT_FALSE(testenv::HostExists(Host("missing")));
}

// Such characters would change the structure of the file: the first value would end its line and
// add a section [Evil] with a key of its own. Section, key and value are each checked, and the
// write is refused as a whole rather than shortened.
TEST_F(IniFileTest, LineBreaksAndNulAreRefused) {
    const std::string original = "[S]\r\nK=V\r\n";
    testenv::WriteHostFile(Host("inj.ini"), original);
    TIniFile ini(Win("inj.ini"));
    struct Case {
        std::string section, key, value;
    };
    // The s suffix matters here: without it "x\0y" would end at the NUL and arrive as the
    // permitted value "x".
    const Case cases[] = {{"S", "K", "x\r\n[Evil]\r\nA=1"},
                          {"S", "K", "x\ry"},
                          {"S", "K", "x\0y"s},
                          {"S", "K\nJ", "v"},
                          {"S]\r\n[T", "K", "v"},
                          {"S\0"s, "K", "v"}};
    for (const Case& c : cases) {
        try {
            ini.WriteValue(c.section, c.key, c.value);
            ADD_FAILURE() << "no error for " << c.value;
        } catch (const EIniFileException& e) {
            EXPECT_NE(std::string(e.what()).find("line break or a NUL character"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(testenv::ReadHostFile(Host("inj.ini")), original);
}

// The game's files are in its ANSI code page; callers give and get UTF-8.
TEST_F(IniFileTest, GameFilesAreInTheGamesCodePage) {
    const testenv::EnvVar locale("LC_ALL", "C"); // code page 1252, as Wine gives it
    testenv::WriteHostFile(Host("game.ini"), "[S]\r\nLong=" + std::string(1100, '\xB0') + "\r\n");
    TIniFile game(Win("game.ini"), TIniText::GameCodePage);

    // 0xB0 is a character of its own: 1023 of them, each "°" in UTF-8.
    std::string degrees;
    // The limit counts bytes as stored in the file, not in the UTF-8 result. Of the 1100 stored
    // bytes 1023 are returned, which are 2046 bytes in UTF-8.
    for (int i = 0; i < 1023; ++i)
        degrees += "°";
    EXPECT_EQ(game.ReadValue("S", "Long", ""), degrees);

    game.WriteValue("Core.System", "SavePath", "C:\\Games\\Deus Ex Ünïcode\\Save");
    const std::string written = testenv::ReadHostFile(Host("game.ini"));
    // The literal is split after \xEF because the "c" of "code" is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_NE(written.find("SavePath=C:\\Games\\Deus Ex \xDCn\xEF"
                           "code\\Save\r\n"),
              std::string::npos);
    EXPECT_EQ(game.ReadValue("Core.System", "SavePath", ""), "C:\\Games\\Deus Ex Ünïcode\\Save");

    // A character that the code page lacks stops the write instead of being replaced by a similar
    // one or a question mark, which would store a path to another folder. The message names the
    // first such character.
    try {
        game.WriteValue("Core.System", "SavePath", "C:\\Игры\\Save");
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + Win("game.ini") +
                      ": the character \"И\" in \"C:\\Игры\\Save\" does not exist in the "
                      "game's code page (1252)");
    }
    EXPECT_EQ(testenv::ReadHostFile(Host("game.ini")), written);
}

// An own file in Windows-1252 (from an older launcher) reads as such and
// becomes UTF-8 when it is written.
TEST_F(IniFileTest, OwnFileInWindows1252BecomesUtf8) {
    // 0xE9 followed by "r" is not valid UTF-8, which tells this file from one already converted.
    testenv::WriteHostFile(Host("Loader.ini"), "[Paths]\r\nDeusExPath=C:\\J\xE9r\xF4me\\\r\n");
    TIniFile loader(Win("Loader.ini"));
    EXPECT_EQ(loader.ReadValue("Paths", "DeusExPath", ""), "C:\\Jérôme\\");
    loader.WriteValue("Paths", "NVTexPath", "..\\Новое");
    // The line that was not written is converted too. Otherwise one file would hold two encodings,
    // and the next read could not get both paths right.
    EXPECT_EQ(testenv::ReadHostFile(Host("Loader.ini")),
              "[Paths]\r\nDeusExPath=C:\\Jérôme\\\r\nNVTexPath=..\\Новое\r\n");
}

TEST_F(IniFileTest, LargeAndOddFilesKeepTheirBytes) {
    // 10 MB of entries with a 1 MB line, CR-only ends and a NUL tail.
    std::string big = "\xEF\xBB\xBF[Big]\r";
    big += "Long=" + std::string(1 << 20, 'x') + "\r";
    // The shift is done before the comparison, so the loop runs up to 10485760 bytes. Naming each
    // key after the current size makes the names unique, as the size keeps growing.
    while (big.size() < 10u << 20)
        big += "Key" + std::to_string(big.size()) + "=value\r";
    // The second [End] repeats both section and key; its Last=2 must survive, since only the first
    // match is written.
    big += "[End]\rLast=1"s + "\0after\r[End]\rLast=2"s;
    testenv::WriteHostFile(Host("big.ini"), big);

    TIniFile ini(Win("big.ini"));
    // The 1 MB value is cut when it is read, but the later write must keep the complete line in
    // the file.
    EXPECT_EQ(ini.ReadValue("Big", "Long", "").size(), TIniFile::kMaxValueLength);
    EXPECT_EQ(ini.ReadValue("End", "Last", ""), "1"); // the value ends at the NUL
    ini.WriteValue("End", "Last", "3");

    std::string expected = big;
    // The 12 characters are "Last=1", the NUL and "after": 6 + 1 + 5. The write replaces the line
    // up to its CR, including what stands behind the NUL that ended the value.
    expected.replace(expected.find("Last=1"), 12, "Last=3");
    EXPECT_EQ(testenv::ReadHostFile(Host("big.ini")), expected);
}

} // namespace
