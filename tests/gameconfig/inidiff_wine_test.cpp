// The INI engine against the Windows private-profile functions as Wine's
// kernel32 implements them (iniprobe.exe), on a table of files, and the game
// INI that "Run!" writes for a game folder with letters outside ASCII, read
// back through the ANSI functions.

#include "config/defaultfiles.h"
#include "config/helpers.h"
#include "config/inifile.h"
#include "gameconfig/gameconfig.h"
#include "gamefixture.h"
#include "support/testenv.h"
#include "system/codepage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using gametest::EnvVar;

const std::string kWineRoot = VELTRANE_TEST_WINE_ROOT;

std::string Hex(const std::string& bytes) {
    if (bytes.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " ") + Hex(n);
    return out.empty() ? "." : out;
}

class IniDiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_driveC = kWineRoot + "/prefix/drive_c";
        ASSERT_TRUE(testenv::HostExists(m_driveC)) << "no Wine prefix: run through ctest";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_host = m_driveC + "/inidiff-" + name;
        m_win = "C:\\inidiff-" + name + "\\";
        fs::remove_all(m_host);
        fs::create_directories(m_host);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_host, ec);
    }

    // Runs the script's operations through the Windows functions; one result
    // a line. Each probe has files of its own, so nothing of the one before
    // (its output, a handle Wine has yet to close) can stand in for its own.
    std::vector<std::string> Probe(const std::vector<std::string>& script) {
        const std::string n = std::to_string(++m_probes);
        std::string text;
        for (const std::string& line : script)
            text += line + "\n";
        testenv::WriteHostFile(m_host + "/script" + n + ".txt", text);
        const std::string command = "\"${WINE:-wine}\" '" VELTRANE_TEST_INIPROBE "' '" + m_win +
                                    "script" + n + ".txt' '" + m_win + "out" + n +
                                    ".txt' </dev/null >'" + m_host + "/wine" + n + ".log' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << "Wine said: " << testenv::ReadHostFile(m_host + "/wine" + n + ".log");
        std::vector<std::string> out;
        std::istringstream lines(testenv::ReadHostFile(m_host + "/out" + n + ".txt"));
        for (std::string line; std::getline(lines, line);)
            out.push_back(line);
        EXPECT_EQ(out.size(), script.size());
        out.resize(script.size());
        return out;
    }

    const EnvVar m_prefix{"WINEPREFIX", kWineRoot + "/prefix"};
    const EnvVar m_home{"HOME", kWineRoot + "/home"};
    const EnvVar m_debug{"WINEDEBUG", "-all"};
    // Code page 1252 on both sides; UTF-8 file names for Wine.
    const EnvVar m_locale{"LC_ALL", "C.UTF-8"};
    std::string m_driveC, m_host, m_win;
    int m_probes = 0;
};

struct DiffCase {
    const char* name;
    std::string text;
};

const DiffCase kFiles[] = {
    {"comments", "[S]\r\n;K=1\r\n #J=2\r\n ;L=3\r\nN=4 ;not a comment\r\n"},
    {"bare lines", "[S]\r\nK\r\nJ=1\r\nL\r\n[T]\r\nbare line\r\n"},
    {"bare line before its key", "[S]\r\nK\r\nK=1\r\nj=2\r\nJ\r\n"},
    {"NUL in values and names", "[S]\r\nK=V\0junk\r\nJ\0x=2\r\nL=3\r\n"s},
    {"NUL in junk before the first section", "ju\0nk\r\n[S]\r\nK=1\r\n"s},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[S]\r\nK=1\r\nJ=\xC3\x9Cn\xC3\xAF\r\n"},
    {"CR only", "[S]\rK=1\rJ=2\r[T]\rL=3"},
    {"LF only", "[S]\nK=1\nJ=2\n[T]\nL=3\n"},
    {"duplicate sections and keys",
     "[S]\r\nK=1\r\nk=2\r\n[s]\r\nK=3\r\nJ=4\r\n[T]\r\n[S]\r\nL=5\r\n"},
    {"blanks around names", "[ S ]\r\n  K  =  v x  \r\n\tJ\t=\t\"q\"\t\r\nL=\v\f w \x1a\r\n"},
    {"long values",
     "[S]\r\nK=" + std::string(1100, '\xB0') + "\r\nJ=" + std::string(2000, 'a') + "\r\n"},
    {"lines before the first section and []", "K=0\r\n[S]\r\nK=1\r\n[]\r\nJ=2\r\n"},
    {"odd headers", "[S\r\nK=1\r\n[T]x\r\nJ=2\r\n[a]b]\r\nL=3\r\n"},
    {"ANSI letters", "[S]\r\nK=C:\\Deus Ex \xDCn\xEF"
                     "code\\\r\n"},
};
const char* const kSections[] = {"S", "s", "T", "a]b", ""};
const char* const kKeys[] = {"K", "k", "J", "L", "N", "bare line"};

// Our side goes through TIniFile on the same file, and its UTF-8 answers are
// put into the code page (1252) that the ANSI functions answer in.
TEST_F(IniDiffTest, ReadsAgreeWithTheWindowsFunctions) {
    auto ansi = [](const std::string& utf8) {
        return platform::Utf8ToCodePage(utf8, 1252).value_or("(not in 1252)");
    };
    auto names = [&](std::vector<std::string> list) {
        for (std::string& n : list)
            n = ansi(n);
        return Names(list);
    };
    std::vector<std::string> script, expected, what;
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
        const std::string file = "f" + std::to_string(i) + ".ini";
        testenv::WriteHostFile(m_host + "/" + file, kFiles[i].text);
        const TIniFile ini(m_win + file, TIniText::GameCodePage);
        const std::string f = Hex(m_win + file);
        script.push_back("S " + f);
        expected.push_back(names(ini.ListSections()));
        what.push_back(std::string(kFiles[i].name) + ": sections");
        for (const char* s : kSections) {
            script.push_back("K " + f + " " + Hex(s));
            expected.push_back(names(ini.ListKeys(s)));
            what.push_back(std::string(kFiles[i].name) + ": keys of [" + s + "]");
            for (const char* k : kKeys) {
                script.push_back("G " + f + " " + Hex(s) + " " + Hex(k) + " " + Hex("def  "));
                expected.push_back(Hex(ansi(ini.ReadValue(s, k, "def  "))));
                what.push_back(std::string(kFiles[i].name) + ": [" + s + "] " + k);
            }
        }
    }
    const std::vector<std::string> windows = Probe(script);
    for (std::size_t i = 0; i < script.size(); ++i)
        EXPECT_EQ(expected[i], windows[i]) << what[i];
}

// The same writes through both; what each leaves behind then reads the same
// through the Windows functions.
TEST_F(IniDiffTest, WritesLeaveFilesThatReadTheSame) {
    struct Write {
        const char* name;
        std::string text, section, key, value;
    };
    const Write writes[] = {
        {"new key", "[S]\r\nK=1\r\n", "S", "J", "2"},
        {"changed key", "[S]\r\nK=1\r\nJ=2\r\n", "s", "k", "3"},
        {"new section", "[S]\r\nK=1", "T", "L", "4"},
        {"bare line named like the key", "[S]\r\nK\r\nJ=1\r\n", "S", "K", "5"},
        {"key after NUL junk", "[S]\r\nJ=1\0x\r\nK=1\r\n"s, "S", "K", "6"},
        {"CR only", "[S]\rK=1\r[T]\rL=2\r", "T", "L", "7"},
        {"blanks trimmed", "[S]\r\n", " S ", " K ", " v "},
        {"quoted value", "[S]\r\nK=\"1\"\r\n", "S", "K", "\"8\""},
        {"ANSI file", "[S]\r\nK=1\r\n", "S", "K", "Ünï"},
        {"UTF-8 file", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "J", "Ünï"},
    };
    std::vector<std::string> script;
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        const Write& w = writes[i];
        const std::string ours = "ours" + std::to_string(i) + ".ini";
        const std::string theirs = "theirs" + std::to_string(i) + ".ini";
        testenv::WriteHostFile(m_host + "/" + ours, w.text);
        testenv::WriteHostFile(m_host + "/" + theirs, w.text);
        TIniFile(m_win + ours, TIniText::GameCodePage).WriteValue(w.section, w.key, w.value);
        // The ANSI function takes the value in the code page.
        script.push_back("W " + Hex(m_win + theirs) + " " + Hex(w.section) + " " + Hex(w.key) +
                         " " + Hex(platform::Utf8ToCodePage(w.value, 1252).value()));
    }
    Probe(script);

    script.clear();
    std::vector<std::string> what;
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        for (const char* side : {"ours", "theirs"}) {
            const std::string f = Hex(m_win + side + std::to_string(i) + ".ini");
            script.push_back("S " + f);
            for (const char* s : {"S", "T"}) {
                script.push_back("K " + f + " " + Hex(s));
                for (const char* k : {"K", "J", "L"})
                    script.push_back("G " + f + " " + Hex(s) + " " + Hex(k) + " -");
            }
        }
    }
    const std::vector<std::string> read = Probe(script);
    const std::size_t perSide = read.size() / std::size(writes) / 2;
    for (std::size_t i = 0; i < std::size(writes); ++i)
        for (std::size_t j = 0; j < perSide; ++j)
            EXPECT_EQ(read[(2 * i) * perSide + j], read[(2 * i + 1) * perSide + j])
                << writes[i].name << ", read " << j;
}

// "Run!" for a game in "C:\Games\Deus Ex Ünïcode\": SavePath goes into the
// game INI in Windows-1252, and the ANSI functions read the right folder.
TEST_F(IniDiffTest, NonAsciiGameFolderRoundTrips) {
    const testenv::TempDir config;
    const EnvVar configHome("XDG_CONFIG_HOME", config.path());
    const std::string folder = "C:\\Games\\Deus Ex Ünïcode\\";
    const std::string host = m_driveC + "/Games/Deus Ex Ünïcode";
    fs::remove_all(host);
    fs::create_directories(host + "/System");
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{host};
    testenv::WriteHostFile(host + "/System/DeusEx.ini", gametest::kGameIni);
    testenv::WriteHostFile(host + "/System/D3D9Drv.dll", "");
    const std::string settings = config.path() + "/Veltrane/";
    testenv::WriteHostFile(settings + "Mods.ini", FindDefaultResource("MODS1").value());
    testenv::WriteHostFile(settings + "Renderers.ini", FindDefaultResource("RENDERERS1").value());
    std::string loader(FindDefaultResource("LOADER1").value());
    ini::SetValue(loader, "Paths", "DeusExPath", folder);
    testenv::WriteHostFile(settings + "Loader.ini", loader);
    ASSERT_EQ(LoadLauncherConfig(), kVerdictReady);

    TLaunchChoices choices;
    choices.GameExe = folder + "System\\DeusEx.exe";
    choices.GameName = "Deus Ex";
    choices.Resolution = "1024x768";
    choices.RendererName = "DirectX 9";
    choices.FPSLimit = "60";
    choices.Latency = "40";
    choices.Cache = "64";
    SaveDefaults(choices, Config);
    SetIniData(choices, Config);

    const std::string savePath = folder + "Save";
    const std::string ansi = platform::Utf8ToCodePage(savePath, 1252).value();
    EXPECT_NE(testenv::ReadHostFile(host + "/System/DeusEx.ini").find("SavePath=" + ansi + "\r\n"),
              std::string::npos);
    const std::vector<std::string> read =
        Probe({"G " + Hex(platform::Utf8ToCodePage(folder + "System\\DeusEx.ini", 1252).value()) +
               " " + Hex("Core.System") + " " + Hex("SavePath") + " -"});
    EXPECT_EQ(read[0], Hex(ansi));
    EXPECT_EQ(TIniFile(folder + "System\\DeusEx.ini", TIniText::GameCodePage)
                  .ReadValue("Core.System", "SavePath", ""),
              savePath);
}

// --- code pages ------------------------------------------------------------

// The test run's own locales, made from the machine's locale sources, found
// through LOCPATH by this process and by Wine.
const std::string kLocales = kWineRoot + "/locales";

// Makes a UTF-8 locale of the sources ("ja_JP", "uz_UZ@cyrillic") in
// kLocales, once; the name to set it by ("uz_UZ.UTF-8@cyrillic"), or nothing
// when localedef cannot make it.
std::optional<std::string> MakeLocale(const std::string& source) {
    const std::size_t at = source.find('@');
    const std::string name = source.substr(0, at) + ".UTF-8" +
                             (at == std::string::npos ? std::string() : source.substr(at));
    const std::string folder = kLocales + "/" + name;
    if (!testenv::HostExists(folder + "/LC_CTYPE")) {
        fs::create_directories(kLocales);
        const std::string made = folder + ".new-" + std::to_string(::getpid());
        std::system(("localedef -i '" + source + "' -f UTF-8 '" + made + "' >/dev/null 2>&1").c_str());
        std::error_code ec;
        if (!testenv::HostExists(made + "/LC_CTYPE") || (fs::rename(made, folder, ec), ec)) {
            fs::remove_all(made, ec);
            return testenv::HostExists(folder + "/LC_CTYPE") ? std::optional(name) : std::nullopt;
        }
    }
    return name;
}

// The locales of the sources to check: a few of those that differed from
// Wine (making each takes seconds), and with VELTRANE_ALL_LOCALES set every
// UTF-8 locale in the machine's list of supported ones, for a run by hand.
std::vector<std::string> LocalesToCheck() {
    if (!std::getenv("VELTRANE_ALL_LOCALES"))
        return {"kk_KZ", "ckb_IQ", "uz_UZ@cyrillic", "tk_TM", "de_IT", "el_GR", "ja_JP"};
    std::vector<std::string> out;
    std::ifstream list("/usr/share/i18n/SUPPORTED");
    for (std::string name, charset; list >> name >> charset;) {
        if (charset != "UTF-8")
            continue;
        if (const std::size_t dot = name.find(".UTF-8"); dot != std::string::npos)
            name.erase(dot, 6);
        out.push_back(name);
    }
    return out;
}

// GameCodePage against GetACP under Wine with the same environment: the
// locale alternately in LC_ALL and in LANG (with LC_MESSAGES naming a locale
// the machine lacks), and a few environments of missing locales.
TEST_F(IniDiffTest, GameCodePageIsTheOneWineGives) {
    const EnvVar path("LOCPATH", kLocales);
    struct Env {
        std::string what;
        std::optional<std::string> all, ctype, messages, lang;
    };
    std::vector<Env> envs = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"LC_ALL names a missing locale", "el_CY.UTF-8", std::nullopt, std::nullopt, std::nullopt},
        {"LC_CTYPE names a missing locale", std::nullopt, "el_CY.UTF-8", std::nullopt,
         "ru_RU.UTF-8"},
    };
    int made = 0;
    for (const std::string& source : LocalesToCheck()) {
        const std::optional<std::string> name = MakeLocale(source);
        if (!name) {
            std::cout << "[  SKIPPED ] " << source << ": localedef cannot make it\n";
            continue;
        }
        if (made++ % 2 == 0)
            envs.push_back({*name + " in LC_ALL", *name, std::nullopt, std::nullopt, std::nullopt});
        else
            envs.push_back({*name + " in LANG, LC_MESSAGES missing", std::nullopt, std::nullopt,
                            "de_AT.UTF-8", *name});
    }
    if (made == 0)
        GTEST_SKIP() << "needs localedef and the locale sources (package locales)";
    for (const Env& e : envs) {
        const EnvVar all("LC_ALL", e.all), ctype("LC_CTYPE", e.ctype),
            messages("LC_MESSAGES", e.messages), lang("LANG", e.lang);
        EXPECT_EQ(std::to_string(platform::GameCodePage()), Probe({"A -"})[0]) << e.what;
    }
}

// In code page 932 (ja_JP): section and key names with second bytes 0x5D
// ("]") and of letters, read and written by both; the second byte of "ゾ" is
// no bracket, and "ヂ" is not "ア" in another letter case.
TEST_F(IniDiffTest, DoubleByteNamesReadAndWriteAsOnWindows) {
    const std::optional<std::string> ja = MakeLocale("ja_JP");
    if (!ja)
        GTEST_SKIP() << "needs localedef and the locale sources (package locales)";
    const EnvVar path("LOCPATH", kLocales);
    const EnvVar all("LC_ALL", *ja);
    ASSERT_EQ(platform::GameCodePage(), 932u);
    auto utf8 = [](const std::string& bytes) { return platform::CodePageToUtf8(bytes, 932); };
    auto ansi = [](const std::string& text) {
        return platform::Utf8ToCodePage(text, 932).value_or("(not in 932)");
    };
    const std::string zo = "\x83\x5D", a = "\x83\x41", dzi = "\x83\x61";
    testenv::WriteHostFile(m_host + "/r.ini", "[" + zo + "]\r\n" + a + "=1\r\n[T]" + zo +
                                                  "\r\nK=2\r\n[" + zo + "\r\nL=3\r\n[" + a +
                                                  "x]\r\n" + a + "K=4\r\n" + dzi + "=5\r\n");
    const TIniFile ini(m_win + "r.ini", TIniText::GameCodePage);
    const std::string f = Hex(m_win + "r.ini");
    std::vector<std::string> script = {"S " + f}, expected, what = {"sections"};
    {
        std::vector<std::string> names = ini.ListSections();
        for (std::string& n : names)
            n = ansi(n);
        expected.push_back(Names(names));
    }
    for (const std::string& s : {zo, std::string("T"), a + "X", a + "x"}) {
        script.push_back("K " + f + " " + Hex(s));
        std::vector<std::string> names = ini.ListKeys(utf8(s));
        for (std::string& n : names)
            n = ansi(n);
        expected.push_back(Names(names));
        what.push_back("keys of " + utf8(s));
        for (const std::string& k : {a, dzi, std::string("K"), std::string("L"), a + "k"}) {
            script.push_back("G " + f + " " + Hex(s) + " " + Hex(k) + " -");
            expected.push_back(Hex(ansi(ini.ReadValue(utf8(s), utf8(k), ""))));
            what.push_back("[" + utf8(s) + "] " + utf8(k));
        }
    }
    const std::vector<std::string> windows = Probe(script);
    for (std::size_t i = 0; i < script.size(); ++i)
        EXPECT_EQ(expected[i], windows[i]) << what[i];

    // Writing ヂ next to ア, on both sides; both then read the same.
    for (const char* side : {"ours", "theirs"})
        testenv::WriteHostFile(m_host + "/" + side + ".ini", "[S]\r\n" + a + "=1\r\n");
    TIniFile(m_win + "ours.ini", TIniText::GameCodePage).WriteValue("S", utf8(dzi), "2");
    Probe({"W " + Hex(m_win + "theirs.ini") + " " + Hex("S") + " " + Hex(dzi) + " " + Hex("2")});
    EXPECT_EQ(testenv::ReadHostFile(m_host + "/ours.ini"),
              testenv::ReadHostFile(m_host + "/theirs.ini"));
}

// A write leaves out the lines of nothing but end-of-file marks, as the
// Windows functions do.
TEST_F(IniDiffTest, WritesDropLinesOfEndOfFileMarks) {
    const std::string text = "[S]\r\nK=1\r\n\x1a\r\nJ=2\r\n\x1a\x1a\r\n\x1a";
    for (const char* side : {"ours", "theirs"})
        testenv::WriteHostFile(m_host + "/" + side + ".ini", text);
    TIniFile(m_win + "ours.ini", TIniText::GameCodePage).WriteValue("S", "K", "5");
    Probe({"W " + Hex(m_win + "theirs.ini") + " " + Hex("S") + " " + Hex("K") + " " + Hex("5")});
    EXPECT_EQ(testenv::ReadHostFile(m_host + "/ours.ini"),
              testenv::ReadHostFile(m_host + "/theirs.ini"));
}

} // namespace
