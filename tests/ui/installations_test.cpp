// Choosing the installation from the window: at the first start, when the
// game folder cannot be found, and later from the Paths page.

#include "uitest.h"

#include "config/inifile.h"
#include "support/storefixture.h"
#include "system/dcommon.h"
#include "system/platform.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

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

    // The installation in use comes selected: the game in the default prefix.
    EXPECT_EQ(m_dialogs.installationCurrent, std::vector<int>{1});
    EXPECT_EQ(form.lblInstallation->text().toStdString(), "Runs in: Wine prefix " + m_prefix);

    m_dialogs.installationAnswers = {0};
    form.btnDXPath->click();
    EXPECT_EQ(m_dialogs.openRequests.size(), 1u);
    EXPECT_EQ(form.edtDXPath->text().toStdString(), m_steamFolder);
    EXPECT_EQ(form.lblInstallation->text().toStdString(), "Runs in: Steam, Proton 8.0");
    EXPECT_EQ(Loader("Veltrane", "Prefix"), ""); // nothing kept before the save
    form.btnSavePaths->click();
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"Path Setting Saved"});
    EXPECT_EQ(Loader("Paths", "DeusExPath"), m_steamFolder);
    EXPECT_EQ(Loader("Veltrane", "Installation"), "Steam, Proton 8.0");
    EXPECT_EQ(form.GameList.at(0), m_steamFolder + "System\\DeusEx.exe");

    // And back to the plain prefix, Steam's now selected.
    m_dialogs.installationAnswers = {1};
    form.btnDXPath->click();
    EXPECT_EQ(m_dialogs.installationCurrent.back(), 0);
    form.btnSavePaths->click();
    EXPECT_EQ(Loader("Veltrane", "Installation"), "Wine prefix " + m_prefix);
    EXPECT_EQ(form.GameList.at(0), "C:\\DeusEx\\System\\DeusEx.exe");
    EXPECT_TRUE(m_exitCodes.empty());
}

// Closing the list (Escape, the close box) chooses nothing: no file dialog
// follows and the game folder stays.
TEST_F(InstallationChoiceTest, ClosingTheListChangesNothing) {
    TForm1& form = Open();
    form.PageControl1->setCurrentWidget(form.PathsSheet);
    m_dialogs.installationAnswers = {std::nullopt};
    form.btnDXPath->click();
    EXPECT_EQ(m_dialogs.installationOffers.size(), 1u);
    EXPECT_TRUE(m_dialogs.openRequests.empty());
    EXPECT_EQ(form.edtDXPath->text().toStdString(), "C:\\DeusEx\\");
}

// The list itself, with real keys: Escape closes it with nothing chosen,
// Enter takes the selected row (the one in use, given), and the button for
// choosing by hand says so.
TEST_F(InstallationChoiceTest, TheListAnswersTheKeyboard) {
    const std::vector<std::string> labels{"Steam, Proton 8.0: Z:\\a\\", "Wine prefix ~/.wine: C:\\DeusEx\\"};
    const auto whenOpen = uitest::WhenModalOpen;
    TQtFormDialogs dialogs;

    whenOpen([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_FALSE(dialogs.ChooseInstallation(labels, 1).has_value());

    whenOpen([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lstInstallations"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.ChooseInstallation(labels, 1), std::optional<int>(1));

    whenOpen([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lstInstallations"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentRow(), 0); // nothing in use among them
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.ChooseInstallation(labels, -1), std::optional<int>(1));

    whenOpen([](QDialog& dialog) {
        auto* byHand = dialog.findChild<QPushButton*>(QStringLiteral("btnChooseByHand"));
        ASSERT_NE(byHand, nullptr);
        QTest::mouseClick(byHand, Qt::LeftButton);
    });
    EXPECT_EQ(dialogs.ChooseInstallation(labels, 0),
              std::optional<int>(TFormDialogs::kChooseByHand));
}

// An installation whose System folder has no renderer driver cannot start:
// it is not offered. With nothing else found, the Paths page says why.
TEST_F(InstallationChoiceTest, OnlyInstallationsThatCanStartAreOffered) {
    FreshHome();
    for (const auto& entry : fs::directory_iterator(m_steam.game + "/System"))
        if (entry.path().extension() == ".dll")
            fs::remove(entry.path());
    m_dialogs.installationAnswers = {0};
    TForm1& form = Open();
    EXPECT_TRUE(m_dialogs.installationOffers.empty());
    EXPECT_TRUE(m_exitCodes.empty());
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[0].text,
              "Deus Ex was found, but it cannot be started from here: the System folder holds no "
              "renderer driver.\nSteam, Proton 8.0: " +
                  m_steamFolder + "\n\nPlease choose the game's folder by hand.");
    EXPECT_EQ(m_dialogs.boxes[1].text, "Please check your path settings.");
    EXPECT_EQ(form.PageControl1->currentWidget(), form.PathsSheet);
    EXPECT_EQ(Loader("Veltrane", "Prefix"), "");

    // Beside one that can, only that one is offered.
    m_form.reset();
    m_dialogs = uitest::ScriptedDialogs{};
    storefixture::MakeFakePrefix(m_home + "/.wine", "player");
    storefixture::MakeGameFolder(m_home + "/.wine/drive_c/Deus Ex");
    fs::remove_all(m_config + "/Veltrane");
    m_dialogs.installationAnswers = {0};
    TForm1& again = Open();
    EXPECT_EQ(m_dialogs.installationOffers,
              (std::vector<std::vector<std::string>>{{"Wine prefix ~/.wine: C:\\Deus Ex\\"}}));
    EXPECT_EQ(again.PageControl1->currentWidget(), again.MainSheet);
    EXPECT_TRUE(m_exitCodes.empty());
}

// A game picked by hand in another Wine prefix runs in that prefix, not in
// the one in use.
TEST_F(InstallationChoiceTest, AGamePickedByHandRunsInItsOwnPrefix) {
    const std::string other = m_home + "/prefixes/other";
    storefixture::MakeFakePrefix(other, "player");
    storefixture::MakeGameFolder(other + "/drive_c/Games/DX");
    TForm1& form = Open();
    form.PageControl1->setCurrentWidget(form.PathsSheet);
    m_dialogs.openAnswers = {ZPath(other + "/drive_c/Games/DX/System/DeusEx.exe")};
    form.btnDXPath->click(); // the list answers "by hand"
    ASSERT_EQ(m_dialogs.openRequests.size(), 1u);
    EXPECT_EQ(form.edtDXPath->text().toStdString(), "C:\\Games\\DX\\");
    EXPECT_EQ(form.lblInstallation->text().toStdString(),
              "Runs in: Wine prefix ~/prefixes/other");
    form.btnSavePaths->click();
    EXPECT_EQ(Loader("Paths", "DeusExPath"), "C:\\Games\\DX\\");
    EXPECT_EQ(Loader("Veltrane", "Prefix"), other);
    ASSERT_NE(ActiveInstallation(), nullptr);
    EXPECT_EQ(platform::HostPathOf("C:\\Games\\DX\\System\\DeusEx.exe"),
              other + "/drive_c/Games/DX/System/DeusEx.exe");
    EXPECT_TRUE(m_exitCodes.empty());

    // A game picked in the prefix in use stays there.
    m_dialogs.openAnswers = {"C:\\Games\\DX\\System\\DeusEx.exe"};
    form.btnDXPath->click();
    EXPECT_EQ(form.edtDXPath->text().toStdString(), "C:\\Games\\DX\\");
    EXPECT_EQ(form.lblInstallation->text().toStdString(),
              "Runs in: Wine prefix ~/prefixes/other");
}

} // namespace
