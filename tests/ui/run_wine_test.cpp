// "Run!" from end to end under Wine: the window loaded over a game whose
// folder has blanks and a letter outside ASCII in its name, options ticked,
// the button pressed; then the game's files hold the choices and the stand-in
// game saw its command line, the idle priority class and the first processor.
// The prefix is made once per test run by the wineprefix fixture.

#include "config/defaultfiles.h"
#include "config/helpers.h"
#include "config/inifile.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "system/process.h"
#include "uitest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::string kWineRoot = VELTRANE_TEST_WINE_ROOT;

using testenv::EnvVar;
using testenv::ZPath;

class RunUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testenv::HostExists(driveC)) << "no Wine prefix: run through ctest";
        SetWinRunPath(VELTRANE_TEST_WINRUN);
        oldDialogs = SetDialogs(&dialogs);
    }
    void TearDown() override {
        SetDialogs(oldDialogs);
        if (oldModes)
            SetDisplayModeSource(oldModes);
        SetWinRunPath("");
        if (!host.empty())
            fs::remove_all(host);
    }

    // A game in drive C's folder of this name ("a/b"), named by the player's
    // settings, and a screen with these modes.
    void MakeGame(const std::string& name, std::vector<TDisplayMode> modes) {
        folder = "C:\\" + name + "\\";
        std::replace(folder.begin(), folder.end(), '/', '\\');
        host = driveC + "/" + name;
        fs::remove_all(host);
        storefixture::MakeGameFolder(host, VELTRANE_TEST_FAKEGAME);
        std::string loader(*FindDefaultResource("LOADER1"));
        ini::SetValue(loader, "Paths", "DeusExPath", folder);
        testenv::WriteHostFile(settings + "Loader.ini", loader);
        testenv::WriteHostFile(settings + "Mods.ini", std::string(*FindDefaultResource("MODS1")));
        testenv::WriteHostFile(settings + "Renderers.ini",
                               std::string(*FindDefaultResource("RENDERERS1")));
        Config = TLauncherConfig{};
        oldModes = SetDisplayModeSource([modes] { return modes; });
    }

    const std::string driveC = kWineRoot + "/prefix/drive_c";
    testenv::TempDir config;
    const EnvVar prefix{"WINEPREFIX", kWineRoot + "/prefix"};
    const EnvVar home{"HOME", kWineRoot + "/home"};
    const EnvVar configHome{"XDG_CONFIG_HOME", config.path()};
    const std::string settings = config.path() + "/Veltrane/";
    std::string folder; // the game's folder, Windows form
    std::string host;   // and where it lies here
    uitest::ScriptedDialogs dialogs;
    IDialogs* oldDialogs = nullptr;
    TDisplayModeSource oldModes;
};

TEST_F(RunUnderWine, TheWindowStartsTheGameWithItsChoices) {
    MakeGame("Program Files/Déus Ex Window",
             {{32, 1920, 1080, 60, 0, 0}, {32, 1280, 720, 60, 0, 0}});
    testenv::WriteHostFile(host + "/System/enbseries.ini", "[GLOBAL]\r\nUseEffect=0\r\n");
    {
        TForm1 form(dialogs);
        form.show();
        ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
        form.cboResolution->setCurrentIndex(form.cboResolution->findText("1280x720"));
        form.chkSafeMode->setChecked(true);
        form.chkCheats->setChecked(true);
        form.chkWindowed->setChecked(true);
        ASSERT_TRUE(form.chkENBSeries->isEnabled());
        form.chkENBSeries->setChecked(true);
        form.Button1->click();
        ASSERT_TRUE(uitest::WaitForRun(form));
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
        EXPECT_FALSE(form.isVisible()); // the launcher ends after the start
    }

    const std::string exe = folder + "System\\DeusEx.exe";
    EXPECT_EQ(uitest::ReadLinesWhenThere(host + "/System/started.txt"),
              (std::vector<std::string>{"\"" + exe + "\" -safe -hax0r INI=\"" + folder +
                                            "System\\DeusEx.ini\" USERINI=\"" + folder +
                                            "System\\User.ini\" ABSLOG=\"" + folder +
                                            "System\\DeusEx.log\"",
                                        "40", "1"}));
    const TIniFile game(ZPath(host + "/System/DeusEx.ini"));
    EXPECT_EQ(game.ReadValue("WinDrv.WindowsClient", "FullscreenViewportX", ""), "1280");
    EXPECT_EQ(game.ReadValue("WinDrv.WindowsClient", "FullscreenViewportY", ""), "720");
    EXPECT_EQ(game.ReadValue("WinDrv.WindowsClient", "StartupFullscreen", ""), "False");
    EXPECT_EQ(game.ReadValue("Engine.Engine", "GameRenderDevice", ""), "D3D9Drv.D3D9RenderDevice");
    const TIniFile user(ZPath(host + "/System/User.ini"));
    EXPECT_EQ(user.ReadValue("Engine.PlayerPawn", "DesiredFOV", ""), "91.3085267625594");
    EXPECT_EQ(user.ReadValue("Engine.PlayerPawn", "DefaultFOV", ""), "91.3085267625594");
    EXPECT_EQ(testenv::ReadHostFile(host + "/System/enbseries.ini"), "[GLOBAL]\r\nUseEffect=1\r\n");
    const TIniFile loaderAfter(ZPath(settings + "Loader.ini"));
    EXPECT_EQ(loaderAfter.ReadValue("Configs", "LastRun", ""), "Deus Ex");
    EXPECT_TRUE(loaderAfter.ReadFlag("Configs", "SafeMode"));
}

// A snapshot of the saves that cannot be made (here the history folder's
// name is taken by a file) is told, and the game starts all the same.
TEST_F(RunUnderWine, AFailedSnapshotOfTheSavesNeverStopsTheGame) {
    MakeGame("History Test", {{32, 1920, 1080, 60, 0, 0}});
    testenv::WriteHostFile(host + "/Save/Save0001/SaveInfo.dxs", "a save");
    testenv::WriteHostFile(host + "/SaveHistory", "a file in the way");
    {
        TForm1 form(dialogs);
        form.show();
        form.Button1->click();
        ASSERT_TRUE(uitest::WaitForRun(form));
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
        EXPECT_FALSE(form.isVisible());
    }

    EXPECT_FALSE(uitest::ReadLinesWhenThere(host + "/System/started.txt").empty());
    EXPECT_NE(TIniFile(ZPath(settings + "Loader.ini"))
                  .ReadValue("Veltrane", "SaveHistoryProblem", "")
                  .find("Unable to keep a snapshot"),
              std::string::npos);
    EXPECT_EQ(testenv::ReadHostFile(host + "/Save/Save0001/SaveInfo.dxs"), "a save");
}

} // namespace
