// "Run!" on the window: what is saved, and what the user sees when the game
// cannot start. Starting a real game under Wine is tested with the process
// runner itself.

#include "uitest.h"

#include "config/inifile.h"
#include "config/installchoice.h"
#include "system/process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using uitest::WindowTest;

class RunTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        SetWinRunPath(m_root / "no-such-winrun.exe");
    }
    void TearDown() override {
        SetWinRunPath("");
        WindowTest::TearDown();
    }
};

TEST_F(RunTest, IgnoredWhenTheMainPageWasNeverLoaded) {
    SetLauncherValue("Loader.ini", "Paths", "DeusExPath", "C:\\Nowhere\\");
    TForm1& form = Open();
    m_dialogs.boxes.clear();
    form.Button1->click();
    EXPECT_TRUE(m_dialogs.boxes.empty());
    EXPECT_EQ(TIniFile(ZPath(Settings("Loader.ini"))).ReadValue("Configs", "LastRun", ""),
              "Deus Ex"); // the default, untouched
}

// Every field is checked before the first write: one "Run!" cannot use is
// named with what to type, gets the focus, and no file changes.
TEST_F(RunTest, AFieldThatCannotBeUsedIsNamedAndNothingIsWritten) {
    const std::vector<std::string> files{Settings("Loader.ini"), Game("System/DeusEx.ini"),
                                         Game("System/User.ini")};
    auto contents = [&] {
        std::vector<std::string> all;
        for (const std::string& f : files)
            all.push_back(testenv::ReadHostFile(f));
        return all;
    };
    const std::vector<std::string> before = contents();
    TForm1& form = Open();
    form.show();
    form.chkSafeMode->setChecked(true);

    // The FPS field emptied with the keyboard.
    form.edtFPSLimit->setFocus();
    form.edtFPSLimit->selectAll();
    QTest::keyClick(form.edtFPSLimit, Qt::Key_Backspace);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Warning");
    EXPECT_EQ(m_dialogs.boxes[0].text, "The FPS Limit is empty. Please type the frame rate limit "
                                       "as a whole number from 0 to 2147483647.");
    EXPECT_EQ(contents(), before);
    QTest::keyClicks(form.edtFPSLimit, "60");

    // A custom height of 0, which the field of view would divide by.
    form.cboResolution->setCurrentIndex(0);
    emit form.cboResolution->activated(0);
    form.edtCustomHeight->selectAll();
    QTest::keyClicks(form.edtCustomHeight, "0");
    form.edtLatency->setFocus();
    m_dialogs.boxes.clear();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "The screen height \"0\" cannot be used. Please type the "
                                       "height in pixels, a whole number from 1 to 65535.");
    EXPECT_EQ(form.focusWidget(), form.edtCustomHeight);
    EXPECT_EQ(contents(), before);
    EXPECT_FALSE(TIniFile(ZPath(Settings("Loader.ini"))).ReadFlag("Configs", "SafeMode"));
}

// A game whose Mods.ini entry names no user INI, or one that is not there,
// is refused before anything is written; the launcher stays open.
TEST_F(RunTest, AGameWithoutItsUserIniIsRefusedBeforeAnyWrite) {
    const struct {
        const char* userIni;
        const char* message;
    } cases[] = {
        {"", "No user INI file is set for \"Deus Ex\". Please choose it on the Mods page with "
             "\"Set User INI\" and save the game there."},
        {"System\\Gone.ini",
         "The user INI file C:\\DeusEx\\System\\Gone.ini of \"Deus Ex\" does not "
         "exist. Please choose it on the Mods page with \"Set User INI\" and "
         "save the game there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userIni);
        InstallFixture();
        SetLauncherValue("Mods.ini", "DEUSEX.EXE", "UserIniName", c.userIni);
        const std::string game = testenv::ReadHostFile(Game("System/DeusEx.ini"));
        const std::string loader = testenv::ReadHostFile(Settings("Loader.ini"));
        TForm1& form = Open();
        form.show();
        form.chkSafeMode->setChecked(true);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
        EXPECT_EQ(m_dialogs.boxes[0].text, c.message);
        EXPECT_TRUE(m_exitCodes.empty());
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(testenv::ReadHostFile(Game("System/DeusEx.ini")), game);
        EXPECT_EQ(testenv::ReadHostFile(Settings("Loader.ini")), loader);
    }
}

// A game INI without a screen size is offered the screen's, and "Run!"
// writes that size, never -1 as 65535.
TEST_F(RunTest, AGameIniWithoutAScreenSizeGetsTheScreens) {
    WriteGameIni("[Engine.Engine]\r\nGameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n");
    TForm1& form = Open();
    form.show();
    const QSize screen = form.screen()->size() * form.screen()->devicePixelRatio();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_TRUE(uitest::WaitForRun(form));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u); // the game could not start
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    const TIniFile ini(ZPath(Game("System/DeusEx.ini")));
    for (const char* key : {"WindowedViewportX", "FullscreenViewportX"})
        EXPECT_EQ(ini.ReadNumber("WinDrv.WindowsClient", key, -1), screen.width()) << key;
    for (const char* key : {"WindowedViewportY", "FullscreenViewportY"})
        EXPECT_EQ(ini.ReadNumber("WinDrv.WindowsClient", key, -1), screen.height()) << key;
}

TEST_F(RunTest, AGameThatCannotStartIsReportedAndTheLauncherStays) {
    TForm1& form = Open();
    form.show();
    form.Button1->click();
    ASSERT_TRUE(uitest::WaitForRun(form));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    EXPECT_NE(m_dialogs.boxes[0].text.find("C:\\DeusEx\\System\\DeusEx.exe"), std::string::npos)
        << m_dialogs.boxes[0].text;
    EXPECT_EQ(m_dialogs.boxes[0].text.back(), '.') << "a sentence like every other box";
    EXPECT_TRUE(form.isVisible());
    // What was written before the start stays written.
    EXPECT_EQ(TIniFile(ZPath(Game("System/DeusEx.ini")))
                  .ReadValue("WinDrv.WindowsClient", "FullscreenViewportX", ""),
              "1920");
}

TEST_F(RunTest, TheWindowServesItsEventsWhileProtonStartsTheGame) {
    // A stand-in for "proton run" that stays until released, as Proton's
    // steam.exe stays while programs of the prefix run (ValveSoftware/Proton,
    // proton and steam_helper); it gives up by itself after a minute.
    const std::string proton = m_root / "Proton 9.0/proton";
    const std::string started = m_root / "started", ended = m_root / "ended",
                      release = m_root / "release";
    testenv::WriteHostFile(proton, "#!/bin/sh\n[ \"$1\" = run ] || exit 2\n"
                                   "echo \"$STEAM_COMPAT_DATA_PATH\" > '" + started + "'\n"
                                   "i=0\nwhile [ ! -e '" + release + "' ] && [ $i -lt 1200 ]; do\n"
                                   "  sleep 0.05; i=$((i+1)); done\n"
                                   "echo ended > '" + ended + "'\n");
    fs::permissions(proton, fs::perms::owner_all);
    testenv::WriteHostFile(m_root / "winrun.exe", "MZ");
    SetWinRunPath(m_root / "winrun.exe");
    TInstallation steam;
    steam.Label = "Steam, Proton 9.0";
    steam.GameFolder = "C:\\DeusEx\\";
    steam.Prefix = m_prefix;
    steam.RunnerKind = TRunnerKind::Proton;
    steam.Runner = proton;
    steam.CompatData = m_root / "compatdata";
    steam.SteamClient = m_root / "Steam";
    SaveInstallationChoice(steam);

    TForm1& form = Open();
    form.show();
    form.edtCache->setText(QStringLiteral("64"));
    form.Button1->click();
    ASSERT_EQ(uitest::ReadLinesWhenThere(started),
              (std::vector<std::string>{m_root / "compatdata"}));
    EXPECT_FALSE(testenv::HostExists(ended)) << "the window waited for Proton";
    EXPECT_TRUE(uitest::RunPending(form));
    EXPECT_FALSE(form.Button1->isEnabled());
    // The window takes keys and paints while Proton waits.
    QTest::keyClick(form.edtCache, Qt::Key_End);
    QTest::keyClick(form.edtCache, Qt::Key_2);
    form.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.edtCache->text(), QStringLiteral("642"));
    EXPECT_FALSE(testenv::HostExists(ended));
    EXPECT_TRUE(form.isVisible());

    testenv::WriteHostFile(release, "");
    ASSERT_TRUE(uitest::WaitForRun(form));
    EXPECT_TRUE(testenv::HostExists(ended));
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes.front().text;
    EXPECT_FALSE(form.isVisible()); // the game started: the launcher ends
    SetActiveInstallation(std::nullopt);
}

} // namespace
