// "Run!" on the window: what is saved, and what the user sees when the game
// cannot start. Starting a real game under Wine is tested with the process
// runner itself.

#include "uitest.h"

#include "config/inifile.h"
#include "system/process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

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
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Veltrane");
    EXPECT_EQ(m_dialogs.boxes[0].text, "'abc' is not a valid integer value.");
    EXPECT_TRUE(TIniFile(ZPath(Settings("Loader.ini"))).ReadFlag("Configs", "SafeMode"));
}

TEST_F(RunTest, AGameThatCannotStartIsReportedAndTheLauncherStays) {
    TForm1& form = Open();
    form.show();
    form.Button1->click();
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

} // namespace
