// Choosing the installation from the window: at the first start, when the
// game folder cannot be found, and later from the Paths page.

#include "uitest.h"

#include "config/inifile.h"
#include "support/storefixture.h"
#include "system/dcommon.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testenv::EnvVar;

class InstallationChoiceTest : public uitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        m_steam = storefixture::MakeSteam(m_home, m_root / "disk2");
        m_steamFolder = ZPath(m_steam.game) + "\\";
    }
    // A home holding only the Steam fixture: no launcher files, no other game.
    void FreshHome() {
        fs::remove_all(m_config + "/Veltrane");
        fs::remove_all(m_driveC + "/DeusEx");
    }
    std::string Loader(const std::string& section, const std::string& key) const {
        return TIniFile(ZPath(Settings("Loader.ini"))).ReadValue(section, key, "");
    }

    const EnvVar m_dataHome{"XDG_DATA_HOME", std::nullopt};
    storefixture::Steam m_steam;
    std::string m_steamFolder;
};

TEST_F(InstallationChoiceTest, FirstStartOffersTheSteamInstallation) {
    FreshHome();
    m_dialogs.installationAnswers = {0};
    TForm1& form = Open();

    EXPECT_EQ(m_dialogs.installationOffers,
              (std::vector<std::vector<std::string>>{{"Steam, Proton 8.0: " + m_steamFolder}}));
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes.front().text;
    EXPECT_TRUE(m_exitCodes.empty());
    EXPECT_EQ(form.PageControl1->currentWidget(), form.MainSheet);
    EXPECT_EQ(form.cboGame->currentText(), "Deus Ex");
    ASSERT_EQ(form.GameList.size(), 1u);
    EXPECT_EQ(form.GameList[0], m_steamFolder + "System\\DeusEx.exe");
    EXPECT_EQ(Config.DeusExPath, m_steamFolder);
    EXPECT_EQ(Loader("Paths", "DeusExPath"), m_steamFolder);
    EXPECT_EQ(Loader("Veltrane", "Installation"), "Steam, Proton 8.0");
    EXPECT_EQ(Loader("Veltrane", "Prefix"), m_steam.compatData + "/pfx");
    // Paths now resolve through the Steam prefix and its user steamuser.
    ASSERT_NE(ActiveInstallation(), nullptr);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), "C:\\users\\steamuser\\Documents");

    // The next start goes straight to the game, with nothing to choose.
    m_form.reset();
    SetActiveInstallation(std::nullopt);
    m_dialogs = uitest::ScriptedDialogs{};
    TForm1& again = Open();
    EXPECT_TRUE(m_dialogs.installationOffers.empty());
    EXPECT_EQ(again.PageControl1->currentWidget(), again.MainSheet);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), "C:\\users\\steamuser\\Documents");
}

TEST_F(InstallationChoiceTest, ChoosingByHandKeepsTheUsualStart) {
    FreshHome();
    TForm1& form = Open(); // the scripted list answers "by hand"
    EXPECT_EQ(m_dialogs.installationOffers.size(), 1u);
    EXPECT_EQ(form.PageControl1->currentWidget(), form.PathsSheet);
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"Please check your path settings."});
    EXPECT_EQ(Loader("Paths", "DeusExPath"), "C:\\DeusEx\\");
    EXPECT_EQ(Loader("Veltrane", "Prefix"), "");
    EXPECT_EQ(ActiveInstallation(), nullptr);
}

TEST_F(InstallationChoiceTest, AGameFoundAsConfiguredOffersNothing) {
    TForm1& form = Open();
    EXPECT_TRUE(m_dialogs.installationOffers.empty());
    EXPECT_EQ(form.PageControl1->currentWidget(), form.MainSheet);
}

TEST_F(InstallationChoiceTest, ThePathsPageChangesTheInstallation) {
    TForm1& form = Open();
    form.PageControl1->setCurrentWidget(form.PathsSheet);

    // By hand: the file dialog, as before; the installation stays.
    m_dialogs.openAnswers = {std::nullopt};
    form.btnDXPath->click();
    EXPECT_EQ(m_dialogs.openRequests.size(), 1u);
    ASSERT_EQ(m_dialogs.installationOffers.size(), 1u);
    EXPECT_EQ(m_dialogs.installationOffers[0],
              (std::vector<std::string>{"Steam, Proton 8.0: " + m_steamFolder,
                                        "Wine prefix " + m_prefix + ": C:\\DeusEx\\"}));

    m_dialogs.installationAnswers = {0};
    form.btnDXPath->click();
    EXPECT_EQ(m_dialogs.openRequests.size(), 1u);
    EXPECT_EQ(form.edtDXPath->text().toStdString(), m_steamFolder);
    EXPECT_EQ(Loader("Veltrane", "Prefix"), ""); // nothing kept before the save
    form.btnSavePaths->click();
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"Path Setting Saved"});
    EXPECT_EQ(Loader("Paths", "DeusExPath"), m_steamFolder);
    EXPECT_EQ(Loader("Veltrane", "Installation"), "Steam, Proton 8.0");
    EXPECT_EQ(form.GameList.at(0), m_steamFolder + "System\\DeusEx.exe");

    // And back to the plain prefix.
    m_dialogs.installationAnswers = {1};
    form.btnDXPath->click();
    form.btnSavePaths->click();
    EXPECT_EQ(Loader("Veltrane", "Installation"), "Wine prefix " + m_prefix);
    EXPECT_EQ(form.GameList.at(0), "C:\\DeusEx\\System\\DeusEx.exe");
    EXPECT_TRUE(m_exitCodes.empty());
}

} // namespace
