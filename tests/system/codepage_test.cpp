// The code page boundary: conversions through the system, the code page Wine
// gives the game for a locale, and cuts that never split a character.

#include "support/testenv.h"
#include "system/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;
using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

struct Conversion {
    const char* name;
    unsigned codePage;
    std::string utf8;
    std::optional<std::string> bytes; // nothing: the code page cannot hold it
    std::string unmappable;
};

TEST(CodePage, ConvertsBothWaysAndNamesWhatItCannotHold) {
    const Conversion cases[] = {
        {"western letters", 1252, "C:\\Deus Ex Ünïcode\\",
         "C:\\Deus Ex \xDCn\xEF"
         "code\\"s,
         ""},
        {"euro sign above 0x7F", 1252, "€°", "\x80\xB0"s, ""},
        {"undefined byte kept", 1252, "\xC2\x81", "\x81"s, ""},
        {"NUL passes", 1252, "a\0b"s, "a\0b"s, ""},
        {"cyrillic in 1251", 1251, "Игры", "\xC8\xE3\xF0\xFB"s, ""},
        {"japanese in 932", 932, "日本", "\x93\xFA\x96\x7B"s, ""},
        {"cyrillic in 1252", 1252, "C:\\Игры", std::nullopt, "И"},
        {"japanese in 1251", 1251, "x日", std::nullopt, "日"},
        {"no best fit", 1252, "Ā", std::nullopt, "Ā"},
        {"broken UTF-8", 1252, "a\xC3", std::nullopt, "\xC3"},
        {"UTF-8 as it is", 65001, "Ω", "Ω"s, ""},
    };
    for (const Conversion& c : cases) {
        std::string bad;
        EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage, &bad), c.bytes) << c.name;
        EXPECT_EQ(bad, c.unmappable) << c.name;
        if (c.bytes) {
            EXPECT_EQ(CodePageToUtf8(*c.bytes, c.codePage), c.utf8) << c.name;
        }
    }
}

TEST(CodePage, CutsNeverSplitACharacter) {
    // 0x93 begins a two-byte character in 932; 0xB0 is a whole one in 1252.
    EXPECT_EQ(platform::CutInCodePage("ab\x93\xFA", 3, 932), 2u);
    EXPECT_EQ(platform::CutInCodePage("ab\x93\xFA", 4, 932), 4u);
    EXPECT_EQ(platform::CutInCodePage("\xB0\xB0\xB0", 2, 1252), 2u);
    EXPECT_EQ(platform::CutInCodePage("a\xC3\xA9", 2, 65001), 1u);
}

TEST(CodePage, LocaleGivesWinesCodePage) {
    const std::pair<const char*, unsigned> cases[] = {
        {"C", 1252},           {"POSIX", 1252},       {"en_US.UTF-8", 1252},
        {"de_DE.UTF-8", 1252}, {"ru_RU.UTF-8", 1251}, {"ja_JP.UTF-8", 932},
        {"pl_PL", 1250},       {"zh_TW.UTF-8", 950},  {"zh_CN.GB18030", 936},
        {"sr_RS@latin", 1250}, {"el_GR.UTF-8", 1253}, {"xx_YY", 1252},
    };
    for (const auto& [locale, codePage] : cases)
        EXPECT_EQ(platform::CodePageOfLocale(locale), codePage) << locale;
}

TEST(CodePage, GameCodePageFollowsTheEnvironmentLikeWine) {
    {
        const testenv::EnvVar all("LC_ALL", "C.UTF-8");
        EXPECT_EQ(platform::GameCodePage(), 1252u);
    }
    {
        // A locale this machine lacks leaves Wine in the C locale.
        const testenv::EnvVar all("LC_ALL", std::nullopt);
        const testenv::EnvVar ctype("LC_CTYPE", std::nullopt);
        const testenv::EnvVar lang("LANG", "zz_ZZ.UTF-8");
        EXPECT_EQ(platform::GameCodePage(), 1252u);
    }
}

} // namespace
