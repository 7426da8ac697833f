#include "gameconfig/fieldofview.h"

#include "config/dialogs.h"
#include "config/inifile.h"
#include "gamefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <locale>
#include <string>
#include <vector>

namespace {

using gametest::GameTest;
using gametest::Value;

TEST(FieldOfView, KnownScreenSizes) {
    struct Case {
        std::uint16_t width, height;
        const char* text;
    };
    const Case cases[] = {
        {640, 480, "75.0000144607767"},    {800, 600, "75.0000144607767"},
        {1024, 768, "75.0000144607767"},   {1280, 1024, "71.460157619923"},
        {1280, 800, "85.2772846006936"},   {1440, 900, "85.2772846006936"},
        {1680, 1050, "85.2772846006936"},  {1920, 1200, "85.2772846006936"},
        {1280, 720, "91.3085267625594"},   {1600, 900, "91.3085267625594"},
        {1920, 1080, "91.3085267625594"},  {2560, 1440, "91.3085267625594"},
        {3840, 2160, "91.3085267625594"},  {1366, 768, "91.3364889385934"},
        {2560, 1080, "107.512391164076"},  {1, 1, "59.8404569549335"},
        {1, 65535, "0.00100628540644748"}, {0, 768, "0"},
        {65535, 1, "179.996961611186"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldOfViewText(FieldOfViewFor(c.width, c.height)), c.text)
            << c.width << "x" << c.height;
}

TEST(FieldOfView, TextKeepsAFullStopWhateverTheLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const std::string text = FieldOfViewText(FieldOfViewFor(1920, 1080));
    std::locale::global(old);
    EXPECT_EQ(text, "91.3085267625594");
}

TEST(FieldOfView, HeightZero) {
    try {
        FieldOfViewFor(1920, 0);
        ADD_FAILURE() << "no error";
    } catch (const EMathError& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    try {
        FieldOfViewFor(0, 0);
        ADD_FAILURE() << "no error";
    } catch (const EMathError& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
}

using UserIniTest = GameTest;

TEST_F(UserIniTest, WritesBothKeys) {
    SetUserIniData(m_choices, m_cfg, 1920, 1080);
    const std::string ini = testenv::ReadHostFile(Game("System/User.ini"));
    EXPECT_EQ(ini, "[Engine.PlayerPawn]\r\n"
                   "DefaultFOV=91.3085267625594\r\n"
                   "DesiredFOV=91.3085267625594\r\n"
                   "Handedness=1.000000\r\n");
}

class RecordingDialogs : public IDialogs {
public:
    std::vector<std::string> texts;
    TMsgAnswer MessageBox(const std::string&, const std::string& text, TMsgKind) override {
        texts.push_back(text);
        return TMsgAnswer::Ok;
    }
};

TEST_F(UserIniTest, MissingShippedUserIniIsFatal) {
    AddModSection("[NOUSER.EXE]\r\nIniFileName=System\\DeusEx.ini\r\n");
    struct Case {
        const char* exe;
        const char* message;
    };
    const Case cases[] = {
        {"C:\\DeusEx\\System\\GMDX.exe", "C:\\DeusEx\\GMDX\\System\\gmdxUser.ini not found."},
        // No UserIniName: the name is the game folder, which is no file.
        {"C:\\DeusEx\\System\\NoUser.exe", "C:\\DeusEx\\ not found."},
    };
    for (const Case& c : cases) {
        RecordingDialogs dialogs;
        IDialogs* const oldDialogs = SetDialogs(&dialogs);
        std::vector<int> exits;
        const TExitHook oldHook = SetExitHook([&](int code) { exits.push_back(code); });
        m_choices.GameExe = c.exe;
        EXPECT_THROW(SetUserIniData(m_choices, m_cfg, 1024, 768), EFatalExit);
        SetExitHook(oldHook);
        SetDialogs(oldDialogs);
        EXPECT_EQ(dialogs.texts, std::vector<std::string>{c.message});
        EXPECT_EQ(exits, std::vector<int>{kFatalExitCode});
    }
}

TEST_F(UserIniTest, HeightZeroWritesNothing) {
    try {
        SetUserIniData(m_choices, m_cfg, 1024, 0);
        ADD_FAILURE() << "no error";
    } catch (const EMathError& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    EXPECT_EQ(testenv::ReadHostFile(Game("System/User.ini")), gametest::kUserIni);
}

TEST_F(UserIniTest, ReadOnlyUserIni) {
    ASSERT_EQ(chmod(Game("System/User.ini").c_str(), 0444), 0);
    try {
        SetUserIniData(m_choices, m_cfg, 1024, 768);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to write to C:\\DeusEx\\System\\User.ini: the file is read-only");
    }
}

TEST_F(UserIniTest, MyDocumentsCopiesTheUserIniFirst) {
    UseMyDocuments();
    SetUserIniData(m_choices, m_cfg, 1366, 768);
    const std::string copy = testenv::ReadHostFile(Documents("System/User.ini"));
    EXPECT_EQ(Value(copy, "Engine.PlayerPawn", "DefaultFOV"), "91.3364889385934");
    EXPECT_EQ(Value(copy, "Engine.PlayerPawn", "DesiredFOV"), "91.3364889385934");
    EXPECT_EQ(Value(copy, "Engine.PlayerPawn", "Handedness"), "1.000000");
    EXPECT_EQ(testenv::ReadHostFile(Game("System/User.ini")), gametest::kUserIni);
}

using EnbTest = GameTest;

TEST_F(EnbTest, WritesOnlyAnExistingFile) {
    SetENBData(m_choices, m_cfg);
    EXPECT_FALSE(testenv::HostExists(Game("System/enbseries.ini")));

    testenv::WriteHostFile(Game("System/enbseries.ini"),
                           "[GLOBAL]\nUseEffect=1\n\n[EFFECT]\nX=1\n");
    for (bool on : {false, true}) {
        m_choices.ENBSeries = on;
        SetENBData(m_choices, m_cfg);
        EXPECT_EQ(testenv::ReadHostFile(Game("System/enbseries.ini")),
                  std::string("[GLOBAL]\nUseEffect=") + (on ? "1" : "0") + "\n\n[EFFECT]\nX=1\n");
    }
    // Always the game folder's file, also with the documents folder in use.
    UseMyDocuments();
    m_choices.ENBSeries = false;
    SetENBData(m_choices, m_cfg);
    EXPECT_EQ(Value(testenv::ReadHostFile(Game("System/enbseries.ini")), "GLOBAL", "UseEffect"),
              "0");
}

} // namespace
