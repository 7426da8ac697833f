// The Paths page, the page change handler and the forum link.

#include "uitest.h"

#include "config/inifile.h"
#include "gameconfig/gamechoices.h"
#include "widgets/dirbrowsedialog.h"
#include "widgets/hyperlink.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace {

using uitest::WindowTest;

TEST(PathForms, GameFolderOfTheChosenExecutable) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\DeusEx\\System\\DeusEx.exe", "C:\\DeusEx\\"},
        {"C:\\Games\\DeusEx\\System\\DeusEx.exe", "C:\\Games\\DeusEx\\"},
        {"C:\\DeusEx\\system\\deusex.exe", "C:\\DeusEx\\"},
        {"C:\\DeusEx\\System\\HDTP.exe", ""},
        {"Z:\\home\\u\\Deus Ex GOTY\\System\\DeusEx.exe", "Z:\\home\\u\\Deus Ex GOTY\\"},
        {"C:\\A\\System\\DeusEx.exe\\B\\System\\DeusEx.exe", "C:\\A\\"},
    };
    for (const auto& [exe, folder] : cases)
        EXPECT_EQ(GameFolderOfExe(exe), folder) << exe;
}

TEST(PathForms, AddOnFoldersRelativeToTheSystemFolder) {
    EXPECT_EQ(RelativeToSystemFolder("C:\\DeusEx\\", "C:\\DeusEx\\HDTP\\System"),
              "..\\HDTP\\System");
    EXPECT_EQ(RelativeToSystemFolder("C:\\DeusEx\\", "C:\\DeusEx\\New Vision\\Textures"),
              "..\\New Vision\\Textures");
    // Not strictly below the game folder.
    EXPECT_EQ(RelativeToSystemFolder("C:\\DeusEx\\", "C:\\DeusEx"), std::nullopt);
    EXPECT_EQ(RelativeToSystemFolder("C:\\DeusEx\\", "C:\\DeusEx\\"), std::nullopt);
    EXPECT_EQ(RelativeToSystemFolder("C:\\DeusEx\\", "C:\\Other\\HDTP"), std::nullopt);
    // Letter case is ignored, as on Windows; the chosen spelling is kept.
    EXPECT_EQ(RelativeToSystemFolder("C:\\DeusEx\\", "c:\\deusex\\HDTP\\System"),
              "..\\HDTP\\System");
    EXPECT_EQ(RelativeToSystemFolder("", "C:\\HDTP"), std::nullopt);
    // The result is cut to 255 characters.
    const std::string deep = "C:\\DeusEx\\" + std::string(300, 'd');
    EXPECT_EQ(RelativeToSystemFolder("C:\\DeusEx\\", deep)->size(), 255u);
}

class PathsPageTest : public WindowTest {
protected:
    TForm1& OpenOnPaths() {
        TForm1& form = Open();
        form.PageControl1->setCurrentWidget(form.PathsSheet);
        return form;
    }
};

TEST_F(PathsPageTest, EnteringThePageReloadsTheFields) {
    TForm1& form = OpenOnPaths();
    EXPECT_EQ(form.edtDXPath->text(), QStringLiteral("C:\\DeusEx\\"));
    EXPECT_EQ(form.edtNVMapPath->text(), QStringLiteral("..\\New Vision\\Maps"));
    EXPECT_EQ(form.edtShifterPath->text(), QString());
    form.edtNVMapPath->setText(QStringLiteral("pending"));
    form.PageControl1->setCurrentWidget(form.MainSheet);
    form.PageControl1->setCurrentWidget(form.PathsSheet);
    EXPECT_EQ(form.edtNVMapPath->text(), QStringLiteral("..\\New Vision\\Maps"));
}

TEST_F(PathsPageTest, GameFolderDialog) {
    TForm1& form = OpenOnPaths();
    m_dialogs.openAnswers = {"C:\\Games\\DeusEx\\System\\DeusEx.exe", std::nullopt,
                             "C:\\deusex\\system\\deusex.exe", "C:\\DeusEx\\System\\HDTP.exe"};
    form.btnDXPath->click();
    ASSERT_EQ(m_dialogs.openRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.openRequests[0].InitialDir, "C:\\DeusEx\\");
    EXPECT_EQ(m_dialogs.openRequests[0].Filter, "Deus Ex EXE|deusex.exe");
    EXPECT_EQ(m_dialogs.openRequests[0].Title, "Select your DeusEx.EXE");
    EXPECT_EQ(form.edtDXPath->text(), QStringLiteral("C:\\Games\\DeusEx\\"));
    form.btnDXPath->click(); // cancelled: unchanged
    EXPECT_EQ(form.edtDXPath->text(), QStringLiteral("C:\\Games\\DeusEx\\"));
    form.btnDXPath->click(); // another letter case: the same file on Windows
    EXPECT_EQ(form.edtDXPath->text(), QStringLiteral("C:\\deusex\\"));
    EXPECT_TRUE(m_dialogs.boxes.empty());
    form.btnDXPath->click(); // not the game: a warning, and the field is kept
    EXPECT_EQ(form.edtDXPath->text(), QStringLiteral("C:\\deusex\\"));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(m_dialogs.boxes[0].text,
              "The file C:\\DeusEx\\System\\HDTP.exe is not the game's DeusEx.exe in its System "
              "folder. Please choose System\\DeusEx.exe in the game folder.");
}

TEST_F(PathsPageTest, AddOnFolderChoosers) {
    TForm1& form = OpenOnPaths();
    struct Case {
        QPushButton* button;
        QLineEdit* field;
        const char* title;
    };
    const Case cases[] = {
        {form.btnNVTexPath, form.edtNVTexPath, "Select Your New Vision Texture Path"},
        {form.btnNVMapPath, form.edtNVMapPath, "Select Your New Vision Maps Path"},
        {form.btnHDTPTexPath, form.edtHDTPTexPath, "Select Your HDTP Texture Path"},
        {form.btnHDTPSysPath, form.edtHDTPSysPath, "Select Your HDTP System Path"},
        {form.btnShifterPath, form.edtShifterPath, "Select Your Shifter System Path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_dialogs = uitest::ScriptedDialogs{};
        m_dialogs.folderAnswers = {"C:\\DeusEx\\Addon\\Folder", "C:\\Elsewhere\\Folder",
                                   std::nullopt};
        c.button->click();
        EXPECT_EQ(c.field->text(), QStringLiteral("..\\Addon\\Folder"));
        c.button->click(); // outside the game folder: refused, field kept
        EXPECT_EQ(c.field->text(), QStringLiteral("..\\Addon\\Folder"));
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
        EXPECT_NE(m_dialogs.boxes[0].text.find("below the game folder"), std::string::npos);
        c.button->click(); // cancelled: the field is emptied
        EXPECT_EQ(c.field->text(), QString());
        EXPECT_EQ(m_dialogs.folderTitles, std::vector<std::string>(3, c.title));
        EXPECT_EQ(m_dialogs.folderStarts, std::vector<std::string>(3, "C:\\DeusEx\\"));
    }
    EXPECT_TRUE(form.DirBrowseDialog1->RootDir());
}

TEST_F(PathsPageTest, SaveWritesAllSixAndReloads) {
    testenv::MakeHostDirs(m_driveC + "/DeusEx/HDTP/System");
    TForm1& form = OpenOnPaths();
    m_dialogs.folderAnswers = {"C:\\DeusEx\\HDTP\\System", std::nullopt};
    form.btnHDTPSysPath->click();
    form.btnShifterPath->click(); // cancelled: empty
    form.btnSavePaths->click();

    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"Path Setting Saved"});
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Information");
    const TIniFile loader(ZPath(Settings("Loader.ini")));
    EXPECT_EQ(loader.ReadValue("Paths", "HDTPSysPath", ""), "..\\HDTP\\System");
    EXPECT_EQ(loader.ReadValue("Paths", "ShifterPath", "x"), "");
    EXPECT_EQ(loader.ReadValue("Paths", "DeusExPath", ""), "C:\\DeusEx\\");
    EXPECT_EQ(Config.HDTPSysPath, "..\\HDTP\\System");
    EXPECT_EQ(form.cboGame->count(), 1); // the Main page was reloaded, not doubled
}

TEST_F(PathsPageTest, SaveAfterChoosingANewGameFolderLoadsIt) {
    // The first start: C:\DeusEx does not exist, the game lives elsewhere.
    std::filesystem::create_directories(m_driveC + "/Games");
    std::filesystem::rename(m_driveC + "/DeusEx", m_driveC + "/Games/Deus Ex");
    std::remove(Settings("Renderers.ini").c_str());
    TForm1& form = Open();
    ASSERT_EQ(form.PageControl1->currentWidget(), form.PathsSheet);
    EXPECT_EQ(form.cboGame->count(), 0);

    m_dialogs.openAnswers = {"C:\\Games\\Deus Ex\\System\\DeusEx.exe"};
    form.btnDXPath->click();
    form.btnSavePaths->click();
    EXPECT_EQ(Config.DeusExPath, "C:\\Games\\Deus Ex\\");
    EXPECT_EQ(form.cboGame->currentText(), QStringLiteral("Deus Ex"));
    EXPECT_EQ(form.cboRenderer->count(), 2);
    EXPECT_EQ(form.edtFPSLimit->text(), QStringLiteral("120"));
    EXPECT_TRUE(testenv::HostExists(Settings("Renderers.ini"))); // restored by the save
    EXPECT_TRUE(m_exitCodes.empty());
}

TEST_F(PathsPageTest, RefusedWriteIsShownAndTheRestSkipped) {
    TForm1& form = OpenOnPaths();
    m_dialogs.folderAnswers = {"C:\\DeusEx\\NV"};
    form.btnNVTexPath->click();
    ASSERT_EQ(chmod(Settings("Loader.ini").c_str(), 0444), 0);
    form.btnSavePaths->click(); // DeusExPath is unchanged; NVTexPath's write fails
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Veltrane");
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(m_dialogs.boxes[0].text,
              "Unable to write to " + ZPath(Settings("Loader.ini")) + ": the file is read-only.");
}

TEST_F(PathsPageTest, RenderersAndModsPagesFillTheirSelectors) {
    TForm1& form = Open();
    form.PageControl1->setCurrentWidget(form.RendererSheet);
    ASSERT_EQ(form.cboRendererSelect->count(), 3);
    EXPECT_EQ(form.cboRendererSelect->itemText(0), QStringLiteral("Add New Renderer"));
    EXPECT_EQ(form.cboRendererSelect->currentText(), QStringLiteral("DirectX 9"));

    form.PageControl1->setCurrentWidget(form.ModSheet);
    ASSERT_EQ(form.cboGameSelect->count(), 2);
    EXPECT_EQ(form.cboGameSelect->itemText(0), QStringLiteral("Add New Game"));
    EXPECT_EQ(form.cboGameSelect->currentText(), QStringLiteral("Deus Ex"));
    EXPECT_EQ(form.GameList.size(), 1u);
}

TEST_F(PathsPageTest, ModsPageBeforeAnyLoadOffersOnlyANewGame) {
    SetLauncherValue("Loader.ini", "Paths", "DeusExPath", "C:\\Nowhere\\");
    TForm1& form = Open();
    form.PageControl1->setCurrentWidget(form.RendererSheet);
    EXPECT_EQ(form.cboRendererSelect->currentText(), QStringLiteral("Add New Renderer"));
    form.PageControl1->setCurrentWidget(form.ModSheet);
    ASSERT_EQ(form.cboGameSelect->count(), 1);
    EXPECT_EQ(form.cboGameSelect->currentIndex(), 0);
}

TEST_F(PathsPageTest, ForumLinkAddress) {
    TForm1& form = Open();
    std::vector<std::string> opened;
    auto previous = THyperlink::SetLinkOpener(
        [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); });
    form.hypKelmForumsClick();
    SetLauncherValue("Loader.ini", "Configs", "ForumURL", "https://forum.example/dx");
    emit form.hypKelmForums->clicked();
    THyperlink::SetLinkOpener(previous);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    EXPECT_EQ(opened[1], "https://forum.example/dx");
}

} // namespace
