// The code page boundary: conversions through the system, the code page Wine
// gives the game for a locale, and cuts that never split a character.

#include "support/testenv.h"
#include "system/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
        // No ANSI code page: UTF-8.
        {"kk_KZ.UTF-8", 65001}, {"hi_IN", 65001},      {"ka_GE.UTF-8", 65001},
        {"hy_AM", 65001},       {"en_AE.UTF-8", 65001},
        // The script from the modifier, and languages named by Wine's data alone.
        {"uz_UZ.UTF-8@cyrillic", 1251}, {"uz_UZ@latin", 1254}, {"ckb_IQ", 1256},
        {"sah_RU", 1251},               {"tk_TM", 1250}, {"ug_CN", 1256},
        // A locale without a language identifier of its own, or one Wine does
        // not know, is en-US.
        {"de_IT.UTF-8", 1252}, {"ru_UA", 1252}, {"sr_RS", 1252}, {"uz_UZ", 1252},
        {"C.UTF-8", 1252},
        {"sr", 1250},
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
        // A locale this machine lacks leaves Wine in en-US.
        const testenv::EnvVar all("LC_ALL", std::nullopt);
        const testenv::EnvVar ctype("LC_CTYPE", std::nullopt);
        const testenv::EnvVar lang("LANG", "zz_ZZ.UTF-8");
        EXPECT_EQ(platform::GameCodePage(), 1252u);
    }
}

// Wine takes the locale of LC_ALL, else LC_CTYPE, else LANG, as far as this
// machine has it; other categories do not matter. A locale made for the test
// (in a folder of its own, through LOCPATH) stands for one the machine has.
TEST(CodePage, OnlyTheCharacterTypeLocaleCounts) {
    const testenv::TempDir locales;
    const std::string command = "localedef -i el_GR -f UTF-8 '" + locales.path() +
                                "/el_GR.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "needs localedef and the locale sources (package locales)";
    const testenv::EnvVar path("LOCPATH", locales.path());
    struct Case {
        const char* what;
        std::optional<std::string> all, ctype, messages, lang;
        unsigned codePage;
    };
    const Case cases[] = {
        {"LC_CTYPE, another category missing", std::nullopt, "el_GR.UTF-8", "de_DE.UTF-8",
         "de_DE.UTF-8", 1253},
        {"LANG, another category missing", std::nullopt, std::nullopt, "de_DE.UTF-8",
         "el_GR.UTF-8", 1253},
        {"LC_CTYPE missing, LANG there", std::nullopt, "ru_RU.UTF-8", std::nullopt, "el_GR.UTF-8",
         1252},
        {"LC_ALL missing: its name still counts", "ru_RU.UTF-8", std::nullopt, std::nullopt,
         "el_GR.UTF-8", 1251},
        {"LC_ALL before LC_CTYPE", "el_GR.UTF-8", "ru_RU.UTF-8", std::nullopt, std::nullopt, 1253},
        {"LANG missing", std::nullopt, std::nullopt, std::nullopt, "ru_RU.UTF-8", 1252},
    };
    for (const Case& c : cases) {
        const testenv::EnvVar all("LC_ALL", c.all);
        const testenv::EnvVar ctype("LC_CTYPE", c.ctype);
        const testenv::EnvVar messages("LC_MESSAGES", c.messages);
        const testenv::EnvVar lang("LANG", c.lang);
        EXPECT_EQ(platform::GameCodePage(), c.codePage) << c.what;
    }
}

} // namespace
