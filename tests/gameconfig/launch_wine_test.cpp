// Starting a stand-in game under Wine: winrun.exe in a real prefix, the
// command line, the idle priority class and the affinity the game sees, and
// the whole "Run!" road of the core from the launcher files to the started
// game. The prefix is made once per test run (wineprefix.sh).

#include "config/defaultfiles.h"
#include "config/helpers.h"
#include "config/inifile.h"
#include "gameconfig/fieldofview.h"
#include "gameconfig/gameconfig.h"
#include "gameconfig/tpdetects.h"
#include "gamefixture.h"
#include "support/testenv.h"
#include "system/platform.h"
#include "system/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using gametest::EnvVar;
using gametest::Value;

const std::string kWineRoot = VELTRANE_TEST_WINE_ROOT;

class WineLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_driveC = kWineRoot + "/prefix/drive_c";
        ASSERT_TRUE(testenv::HostExists(m_driveC)) << "no Wine prefix: run through ctest";
        SetWinRunPath(VELTRANE_TEST_WINRUN);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = "C:\\Program Files\\Déus Ex " + name + "\\";
        m_host = m_driveC + "/Program Files/Déus Ex " + name;
        fs::remove_all(m_host);
        fs::create_directories(m_host + "/System");
        fs::copy_file(VELTRANE_TEST_FAKEGAME, m_host + "/System/DeusEx.exe");
    }
    void TearDown() override {
        SetWinRunPath("");
        std::error_code ec;
        fs::remove_all(m_host, ec);
    }

    // What the stand-in game wrote: command line, priority class, affinity.
    std::vector<std::string> WhatTheGameSaw() const {
        const std::string path = m_host + "/System/started.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!testenv::HostExists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!testenv::HostExists(path))
            return {};
        std::vector<std::string> lines;
        const std::string text = testenv::ReadHostFile(path);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    const EnvVar m_prefix{"WINEPREFIX", kWineRoot + "/prefix"};
    const EnvVar m_home{"HOME", kWineRoot + "/home"};
    const EnvVar m_wine{"WINE", std::nullopt};
    testenv::TempDir m_config;
    const EnvVar m_configHome{"XDG_CONFIG_HOME", m_config.path()};

    std::string m_driveC;
    std::string m_folder; // the game folder as a Windows path, ending with "\"
    std::string m_host;   // the same on this machine
};

TEST_F(WineLaunchTest, CommandLineArrivesWhole) {
    // The C locale too: Wine must still pass the letters outside ASCII.
    const EnvVar lcAll("LC_ALL", "C");
    const std::string exe = m_folder + "System\\DeusEx.exe";
    const std::string params = "-safe INI=\"" + m_folder + "System\\DeusEx.ini\" ABSLOG=\"" +
                               m_folder + "\" Q=\"say \\\"hi\\\"\" Ω 漢字 \"\"";
    const TRunResult result = RunProcess(exe, params);
    ASSERT_TRUE(result.Started) << result.Error;
    EXPECT_EQ(WhatTheGameSaw(), (std::vector<std::string>{"\"" + exe + "\" " + params, "40", "1"}));
}

TEST_F(WineLaunchTest, FailuresNameTheExecutable) {
    testenv::WriteHostFile(m_host + "/System/Text.exe", "not a program\r\n");
    struct Case {
        std::string exe;
        std::string reason;
    };
    const Case cases[] = {
        {m_folder + "System\\Missing.exe", "the file does not exist"},
        {m_folder + "NoFolder\\DeusEx.exe", "the file does not exist"},
        {m_folder + "System\\Text.exe", "it is not a Windows program"},
    };
    for (const Case& c : cases) {
        const TRunResult result = RunProcess(c.exe, "INI=\"x\"");
        EXPECT_FALSE(result.Started);
        EXPECT_EQ(result.Error, "Cannot start " + c.exe + ": " + c.reason);
    }
}

// The core's half of "Run!": options saved, the game's files written under
// the documents folder, the game started with its command line.
TEST_F(WineLaunchTest, RunWritesTheGameFilesAndStartsTheGame) {
    testenv::WriteHostFile(m_host + "/System/DeusEx.ini", gametest::kGameIni);
    testenv::WriteHostFile(m_host + "/System/User.ini", gametest::kUserIni);
    testenv::WriteHostFile(m_host + "/System/enbseries.ini", "[GLOBAL]\r\nUseEffect=0\r\n");
    const std::string settings = m_config.path() + "/Veltrane/";
    testenv::WriteHostFile(settings + "Mods.ini", FindDefaultResource("MODS1").value());
    testenv::WriteHostFile(settings + "Renderers.ini", FindDefaultResource("RENDERERS1").value());
    std::string loader(FindDefaultResource("LOADER1").value());
    ini::SetValue(loader, "Paths", "DeusExPath", m_folder);
    ini::SetValue(loader, "Paths", "ShifterPath", kPathNotSet);
    testenv::WriteHostFile(settings + "Loader.ini", loader);
    ASSERT_EQ(LoadLauncherConfig(), kVerdictReady);

    TLaunchChoices choices;
    choices.GameExe = m_folder + "System\\DeusEx.exe";
    choices.GameName = "Deus Ex";
    choices.Resolution = "1920x1080";
    choices.RendererName = "DirectX 9";
    choices.Color32 = choices.Windowed = choices.DirectSound = true;
    choices.FPSLimit = "120";
    choices.Latency = "40";
    choices.Cache = "64";
    choices.UIFixAvailable = choices.UIFix = true;
    choices.ENBSeries = true;
    choices.Cheats = choices.SafeMode = choices.MyDocuments = true;
    choices.NewVision = choices.HDTP = true;

    SaveDefaults(choices, Config);
    const TScreenSize size = SetIniData(choices, Config);
    SetUserIniData(choices, Config, size.Width, size.Height);
    SetIniDataPaths(choices, Config);
    SetENBData(choices, Config);
    const std::string parms = BuildCommandParms(choices, Config);
    const TRunResult result = RunProcess(*choices.GameExe, parms);
    ASSERT_TRUE(result.Started) << result.Error;

    const std::string docs = "C:\\users\\" + platform::CurrentUserName() + "\\Documents\\DeusEx\\";
    const std::string docsHost = *platform::HostPathOf(docs);
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{docsHost};

    const std::vector<std::string> seen = WhatTheGameSaw();
    EXPECT_EQ(seen, (std::vector<std::string>{"\"" + *choices.GameExe + "\" -safe -hax0r INI=\"" +
                                                  docs + "System\\DeusEx.ini\" USERINI=\"" + docs +
                                                  "System\\User.ini\" ABSLOG=\"" + docs +
                                                  "System\\DeusEx.log\"",
                                              "40", "1"}));

    const std::string loaderAfter = testenv::ReadHostFile(settings + "Loader.ini");
    EXPECT_EQ(Value(loaderAfter, "Configs", "LastRun"), "Deus Ex");
    EXPECT_EQ(Value(loaderAfter, "Configs", "SafeMode"), "True");

    const std::string game = testenv::ReadHostFile(docsHost + "/System/DeusEx.ini");
    EXPECT_EQ(Value(game, "Core.System", "SavePath"), docs + "Save");
    EXPECT_EQ(Value(game, "WinDrv.WindowsClient", "FullscreenViewportX"), "1920");
    EXPECT_EQ(Value(game, "WinDrv.WindowsClient", "FullscreenViewportY"), "1080");
    EXPECT_EQ(Value(game, "Engine.Engine", "GameRenderDevice"), "D3D9Drv.D3D9RenderDevice");
    EXPECT_EQ(Value(game, "WinDrv.WindowsClient", "StartupFullScreen"), "False");
    EXPECT_EQ(Value(game, "Engine.Engine", "Root"), "kelmUIfix.kelmRootWindow");
    const TTextLines lines = SplitTextLines(game);
    EXPECT_NE(std::find(lines.Lines.begin(), lines.Lines.end(), "Paths=..\\HDTP\\System\\*.u"),
              lines.Lines.end());
    EXPECT_NE(std::find(lines.Lines.begin(), lines.Lines.end(), "Paths=..\\New Vision\\Maps\\*.dx"),
              lines.Lines.end());
    EXPECT_EQ(testenv::ReadHostFile(m_host + "/System/DeusEx.ini"), gametest::kGameIni);

    const std::string user = testenv::ReadHostFile(docsHost + "/System/User.ini");
    EXPECT_EQ(Value(user, "Engine.PlayerPawn", "DefaultFOV"), "91.3085267625594");
    EXPECT_EQ(Value(user, "Engine.PlayerPawn", "DesiredFOV"), "91.3085267625594");
    EXPECT_EQ(testenv::ReadHostFile(m_host + "/System/enbseries.ini"),
              "[GLOBAL]\r\nUseEffect=1\r\n");
}

} // namespace
