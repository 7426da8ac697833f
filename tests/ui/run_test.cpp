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
#include <QTest>

#include <filesystem>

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

TEST_F(RunTest, ABadNumberStopsTheRunAfterTheOptionsWereSaved) {
    TForm1& form = Open();
    form.chkSafeMode->setChecked(true);
    form.edtFPSLimit->setText(QStringLiteral("abc"));
    form.Button1->click();
    ASSERT_TRUE(uitest::WaitForRun(form));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Veltrane");
    EXPECT_EQ(m_dialogs.boxes[0].text, "'abc' is not a valid integer value.");
    EXPECT_TRUE(TIniFile(ZPath(Settings("Loader.ini"))).ReadFlag("Configs", "SafeMode"));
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
