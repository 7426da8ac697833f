// The Renderers and Mods pages.

#include "uitest.h"

#include "config/inifile.h"
#include "widgets/dirbrowsedialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using uitest::WindowTest;

// Picks an item as the user does, which raises the change event.
void Pick(QComboBox* box, int index) {
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // signal is emitted by hand.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Returns -1 if the box has no such item, which the tests use to show that an entry is gone. The
// match is on the whole text, so "Open GL" does not find "Open GL 2".
int IndexOf(const QComboBox* box, const char* text) {
    return box->findText(QString::fromUtf8(text), Qt::MatchExactly);
}

// Gives both editor pages the same helpers: they open the window on a page, read the catalogues
// back from disk and check the message boxes. m_dialogs holds the answers a test prepares and
// records the boxes and choosers the window asked for. A test with several steps replaces it with
// a new ScriptedDialogs between them, so that each step counts its boxes from zero.
class EditorPagesTest : public WindowTest {
protected:
    // The page is passed as a pointer to a member, such as &TForm1::RendererSheet, because the
    // form it belongs to exists only after Open().
    TForm1& OpenOn(QWidget* TForm1::*page) {
        TForm1& form = Open();
        form.PageControl1->setCurrentWidget(form.*page);
        return form;
    }
    // Reads the file anew at each call, so a test sees what was really written and can compare the
    // whole text from before and after a click.
    std::string HostText(const std::string& file) const {
        return testenv::ReadHostFile(Settings(file));
    }
    std::string Stored(const std::string& file, const std::string& section,
                       const std::string& key) const {
        // The last argument stands in for a key that is not there, so a missing key is told apart
        // from one stored with an empty value.
        return ini::ReadValue(HostText(file), section, key, "<missing>");
    }
    void ExpectOnlyBox(TMsgKind kind, const std::string& text) {
        // A failed ASSERT_EQ leaves this helper but not the test that called it. It keeps the
        // lines below from indexing an empty list, and its message shows the texts of the boxes
        // that did appear.
        ASSERT_EQ(m_dialogs.boxes.size(), 1u) << (m_dialogs.boxes.empty() ? "" : Texts());
        EXPECT_EQ(m_dialogs.boxes[0].kind, kind);
        EXPECT_EQ(m_dialogs.boxes[0].text, text);
    }
    std::string Texts() const {
        std::string all;
        for (const std::string& t : m_dialogs.Texts())
            all += t + " | ";
        return all;
    }
};

using RendererPageTest = EditorPagesTest;
using ModPageTest = EditorPagesTest;

TEST_F(RendererPageTest, SelectionLoadsTheFieldsAndAddNewEmptiesThem) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    EXPECT_EQ(form.cboRendererSelect->currentText(), QStringLiteral("DirectX 9"));
    EXPECT_EQ(form.edtRendererName->text(), QStringLiteral("D3D9Drv.D3D9RenderDevice"));
    EXPECT_EQ(form.edtRendererCaption->text(), QStringLiteral("DirectX 9"));
    EXPECT_EQ(form.edtRendFileName->text(), QStringLiteral("D3D9Drv.dll"));
    // Only the first lines are compared. The box holds the renderer's section as one Key=Value per
    // line.
    EXPECT_TRUE(form.mmoRendererSettings->toPlainText().startsWith(
        QStringLiteral("CacheStaticMaps=False\nColorizeDetailTextures=False\nCoronas=True\n")));
    // The class name is the section name in Renderers.ini and the key under Names and Files, so it
    // is locked for a loaded renderer. Only the entry for a new one, item 0, unlocks it.
    EXPECT_TRUE(form.edtRendererName->isReadOnly());

    Pick(form.cboRendererSelect, 0);
    // The name, caption and driver of the renderer shown before must not stay behind, or they
    // would be saved as part of the new one.
    for (const QLineEdit* field :
         {form.edtRendererName, form.edtRendererCaption, form.edtRendFileName})
        EXPECT_EQ(field->text(), QString()) << field->objectName().toStdString();
    EXPECT_EQ(form.mmoRendererSettings->toPlainText(), QString());
    EXPECT_FALSE(form.edtRendererName->isReadOnly());

    Pick(form.cboRendererSelect, IndexOf(form.cboRendererSelect, "Open GL"));
    EXPECT_TRUE(form.edtRendererName->isReadOnly());
    EXPECT_EQ(form.edtRendererName->text(), QStringLiteral("OpenGLDrv.OpenGLRenderDevice"));
    EXPECT_EQ(form.edtRendFileName->text(), QStringLiteral("OpenGLDrv.DLL"));
    EXPECT_TRUE(m_dialogs.boxes.empty());
}

TEST_F(RendererPageTest, CatalogueChangedAfterTheListWasFilled) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    Pick(form.cboRendererSelect, 0);
    form.edtRendererName->setText(QStringLiteral("Typed.TypedRenderDevice"));
    form.edtRendererCaption->setText(QStringLiteral("Typed"));
    form.mmoRendererSettings->setPlainText(QStringLiteral("Coronas=True"));
    // Changes the catalogue behind the open page: the list still offers "Open GL" while the file
    // now says "Open GL 2", so the name picked next can no longer be found.
    SetLauncherValue("Renderers.ini", "Names", "OpenGLDrv.OpenGLRenderDevice", "Open GL 2");

    Pick(form.cboRendererSelect, IndexOf(form.cboRendererSelect, "Open GL"));
    ExpectOnlyBox(TMsgKind::Error, "List index out of bounds (-1)"); // ")" takes no full stop
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Veltrane");
    // The failed load leaves the page half changed: the settings are emptied and the name is
    // locked, while the name and caption typed before are still there.
    EXPECT_EQ(form.mmoRendererSettings->toPlainText(), QString());
    EXPECT_TRUE(form.edtRendererName->isReadOnly());
    EXPECT_EQ(form.edtRendererName->text(), QStringLiteral("Typed.TypedRenderDevice"));
    EXPECT_EQ(form.edtRendererCaption->text(), QStringLiteral("Typed"));

    // The page holds no renderer it loaded: saving must not rebuild the
    // typed name's section from the empty box, nor any other.
    const std::string before = HostText("Renderers.ini");
    EXPECT_FALSE(form.btnSaveRenderer->isEnabled());
    // click() on a disabled button does nothing, so both the file and the number of boxes must
    // stay as they were.
    form.btnSaveRenderer->click();
    EXPECT_EQ(HostText("Renderers.ini"), before);
    EXPECT_EQ(m_dialogs.boxes.size(), 1u);

    // Loading an entry that can still be found makes the page complete again, and saving is
    // possible once more.
    Pick(form.cboRendererSelect, IndexOf(form.cboRendererSelect, "DirectX 9"));
    EXPECT_TRUE(form.btnSaveRenderer->isEnabled());
}

TEST_F(RendererPageTest, DriverFileChooser) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    // The answers are used up in order, one for each chooser that opens; std::nullopt is a chooser
    // the user cancels.
    m_dialogs.openAnswers = {"C:\\Elsewhere\\MyDrv.dll", std::nullopt};
    form.btnRendFileName->click();
    ASSERT_EQ(m_dialogs.openRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.openRequests[0].InitialDir, "C:\\DeusEx\\");
    EXPECT_EQ(m_dialogs.openRequests[0].Filter, "Deus Ex Driver File|*Drv.dll");
    EXPECT_EQ(m_dialogs.openRequests[0].Title, "Select your driver file.");
    // Only the file name is kept. The folder is dropped, here even one outside the game folder.
    EXPECT_EQ(form.edtRendFileName->text(), QStringLiteral("MyDrv.dll"));
    form.btnRendFileName->click(); // cancelled: kept
    EXPECT_EQ(form.edtRendFileName->text(), QStringLiteral("MyDrv.dll"));
}

TEST_F(RendererPageTest, SaveExistingRendererRebuildsItsSectionAndReloads) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    form.edtRendererCaption->setText(QStringLiteral("DX9"));
    // Traces the rules for the settings box. "Extra=a=b" is split at its first "=", giving the
    // value "a=b". "just text", the empty line and "CacheStaticMaps=" store nothing.
    // "coronas=True" is the same key as "Coronas" whatever its case, so the later value replaces
    // False while the first spelling and place remain. Two keys are left.
    form.mmoRendererSettings->setPlainText(
        QStringLiteral("Coronas=False\nExtra=a=b\njust text\n\nCacheStaticMaps=\ncoronas=True\n"));
    form.btnSaveRenderer->click();

    ExpectOnlyBox(TMsgKind::Information, "Renderer Setting Saved");
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Information");
    const std::string section = "D3D9Drv.D3D9RenderDevice";
    // The full list of keys is compared, which shows that the section was rebuilt: settings it had
    // before that are not in the box must be gone.
    EXPECT_EQ(ini::ListKeys(HostText("Renderers.ini"), section),
              (std::vector<std::string>{"Coronas", "Extra"}));
    EXPECT_EQ(Stored("Renderers.ini", section, "Coronas"), "True");
    EXPECT_EQ(Stored("Renderers.ini", section, "Extra"), "a=b");
    EXPECT_EQ(Stored("Renderers.ini", "Names", section), "DX9");
    // The Main page was reloaded and the page follows it.
    EXPECT_EQ(form.cboRenderer->currentText(), QStringLiteral("DX9"));
    EXPECT_EQ(form.cboRendererSelect->currentText(), QStringLiteral("DX9"));
    EXPECT_EQ(form.mmoRendererSettings->toPlainText(), QStringLiteral("Coronas=True\nExtra=a=b"));
}

TEST_F(RendererPageTest, NewRendererIsListedOnlyWhenUsable) {
    // Gives the driver of the first two cases a real file in the game's System folder; the third
    // case names one that is not made.
    testenv::WriteHostFile(Game("System/TestDrv.dll"), "MZ driver");
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    struct Case {
        const char* name;
        const char* driver;
        bool listed;
    };
    // The first case has both a class name with "RenderDevice" and an existing driver. Each of the
    // others lacks one of the two, so a wrong result points to the condition that failed.
    const Case cases[] = {
        {"TestDrv.TestRenderDevice", "C:\\DeusEx\\System\\TestDrv.dll", true},
        {"TestDrv.Plain", "C:\\DeusEx\\System\\TestDrv.dll", false}, // no "RenderDevice"
        {"Missing.MissingRenderDevice", "C:\\DeusEx\\MissingDrv.dll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case with no recorded boxes, as ExpectOnlyBox below allows exactly one.
        m_dialogs = uitest::ScriptedDialogs{};
        m_dialogs.openAnswers = {c.driver};
        Pick(form.cboRendererSelect, 0);
        form.edtRendererName->setText(QString::fromUtf8(c.name));
        form.edtRendererCaption->setText(QString::fromUtf8(c.name) + QStringLiteral(" caption"));
        form.btnRendFileName->click();
        form.mmoRendererSettings->setPlainText(QStringLiteral("UseVSync=True"));
        form.btnSaveRenderer->click();

        ExpectOnlyBox(TMsgKind::Information, "Renderer Setting Saved");
        // The section is written for every case, so a renderer that is not listed was still saved.
        EXPECT_EQ(Stored("Renderers.ini", c.name, "UseVSync"), "True");
        const QString caption = QString::fromUtf8(c.name) + QStringLiteral(" caption");
        // The editor's list has the entry for a new renderer at index 0, so a real one is found
        // above 0. The Main page's list has no such entry, and there 0 counts as found.
        EXPECT_EQ(form.cboRendererSelect->findText(caption) > 0, c.listed);
        EXPECT_EQ(form.cboRenderer->findText(caption) >= 0, c.listed);
        // The page shows the Main page's renderer, not the one just saved.
        EXPECT_EQ(form.cboRendererSelect->currentText(), QStringLiteral("DirectX 9"));
        EXPECT_TRUE(form.edtRendererName->isReadOnly());
    }
}

// Emptying the settings would erase the renderer's section and with it the
// renderer from every list: the page asks first, and No writes nothing.
TEST_F(RendererPageTest, RendererSavedWithoutSettingsIsAskedAndThenNoLongerListed) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    const std::string before = HostText("Renderers.ini");
    Pick(form.cboRendererSelect, IndexOf(form.cboRendererSelect, "Open GL"));
    form.mmoRendererSettings->clear();
    // The question is answered with No first, so the same click can be repeated below with Yes on
    // a page that has kept its state.
    m_dialogs.confirmAnswers = {TMsgAnswer::No};
    form.btnSaveRenderer->click();
    ExpectOnlyBox(TMsgKind::Confirmation,
                  "The settings of the renderer OpenGLDrv.OpenGLRenderDevice are empty. Saving "
                  "erases its section of Renderers.ini (57 settings), and the renderer is then no "
                  "longer offered. Save it without settings?");
    EXPECT_EQ(HostText("Renderers.ini"), before);
    // Refusing must not reload the page either: the user is still on the entry being edited.
    EXPECT_EQ(form.cboRendererSelect->currentText(), QStringLiteral("Open GL"));

    m_dialogs = uitest::ScriptedDialogs{};
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnSaveRenderer->click();
    // The question is box 0 and the notice box 1, because boxes are recorded in the order they
    // appear.
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, "Renderer Setting Saved");
    EXPECT_EQ(IndexOf(form.cboRendererSelect, "Open GL"), -1);
    // Only the renderer's own section was erased. Its Files and Names entries are still there, so
    // it is the lack of settings that takes it off the lists.
    EXPECT_EQ(Stored("Renderers.ini", "Files", "OpenGLDrv.OpenGLRenderDevice"), "OpenGLDrv.DLL");
    EXPECT_EQ(Stored("Renderers.ini", "Names", "OpenGLDrv.OpenGLRenderDevice"), "Open GL");

    // With the last listed renderer gone too the reloaded Main page cannot go on.
    m_dialogs = uitest::ScriptedDialogs{};
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    Pick(form.cboRendererSelect, IndexOf(form.cboRendererSelect, "DirectX 9"));
    form.mmoRendererSettings->clear();
    form.btnSaveRenderer->click();
    // The fatal exit is recorded in m_exitCodes, so the test can go on and check it. The second
    // box is then the fatal message in place of the saved notice.
    EXPECT_EQ(m_exitCodes, std::vector<int>{kFatalExitCode});
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, "At least one renderer must be defined in veltrane.ini");
}

// A new renderer may take neither the display name nor, unasked, the class
// name of one the catalogue has.
TEST_F(RendererPageTest, NewRendererThatWouldTakeOverAnotherOne) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    const std::string before = HostText("Renderers.ini");
    // Fills in the page with key and mouse events. Item 0 has to be picked first: it empties the
    // fields and unlocks the name, and keyClicks adds to whatever text is there. The answer for
    // the driver chooser is set on each call because the tests below replace m_dialogs in between.
    auto addNew = [&](const char* name, const char* caption) {
        Pick(form.cboRendererSelect, 0);
        QTest::keyClicks(form.edtRendererName, QString::fromUtf8(name));
        QTest::keyClicks(form.edtRendererCaption, QString::fromUtf8(caption));
        m_dialogs.openAnswers = {"C:\\DeusEx\\System\\D3D9Drv.dll"};
        QTest::mouseClick(form.btnRendFileName, Qt::LeftButton);
        form.mmoRendererSettings->setPlainText(QStringLiteral("Coronas=True"));
        QTest::mouseClick(form.btnSaveRenderer, Qt::LeftButton);
    };
    // The class name is new but the display name is taken. This is refused outright with a
    // warning, and no question is asked.
    addNew("New.NewRenderDevice", "DirectX 9");
    ExpectOnlyBox(TMsgKind::Warning, "The display name \"DirectX 9\" is already used by the "
                                     "renderer D3D9Drv.D3D9RenderDevice. Please choose another "
                                     "display name.");
    EXPECT_EQ(HostText("Renderers.ini"), before);

    m_dialogs = uitest::ScriptedDialogs{};
    m_dialogs.confirmAnswers = {TMsgAnswer::No};
    // Now the display name is free and the class name is taken, which the user may allow. With No
    // the file must stay as it was.
    addNew("D3D9Drv.D3D9RenderDevice", "My DX9");
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Confirmation);
    EXPECT_NE(m_dialogs.boxes[0].text.find("already has the renderer D3D9Drv.D3D9RenderDevice"),
              std::string::npos);
    EXPECT_EQ(HostText("Renderers.ini"), before);

    m_dialogs = uitest::ScriptedDialogs{};
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    addNew("D3D9Drv.D3D9RenderDevice", "My DX9");
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, "Renderer Setting Saved");
    EXPECT_EQ(Stored("Renderers.ini", "Names", "D3D9Drv.D3D9RenderDevice"), "My DX9");
    // The Main page had this renderer selected as "DirectX 9", and after the reload it shows the
    // same one under its new name.
    EXPECT_EQ(form.cboRenderer->currentText(), QStringLiteral("My DX9"));
}

TEST_F(RendererPageTest, RefusedSavesWriteNothing) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    const std::string before = HostText("Renderers.ini");
    // An empty name gives no section to write to. Files and Names are sections Renderers.ini uses
    // for itself, so a renderer of that name would overwrite the catalogue; the capitals in
    // "NAMES" show that case makes no difference.
    for (const char* name : {"", "Files", "NAMES"}) {
        SCOPED_TRACE(name);
        m_dialogs = uitest::ScriptedDialogs{};
        Pick(form.cboRendererSelect, 0);
        form.edtRendererName->setText(QString::fromUtf8(name));
        form.edtRendererCaption->setText(QStringLiteral("Caption"));
        form.mmoRendererSettings->setPlainText(QStringLiteral("Coronas=True"));
        form.btnSaveRenderer->click();
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].caption, "Warning");
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
        EXPECT_EQ(HostText("Renderers.ini"), before);
    }

    // A line break in the display name: the INI file's own refusal, before any write.
    m_dialogs = uitest::ScriptedDialogs{};
    // Item 1 is the first real renderer, so its name and settings are valid and the display name
    // is the only reason for the refusal.
    Pick(form.cboRendererSelect, 1);
    form.edtRendererCaption->setText(QStringLiteral("Direct\nX"));
    form.btnSaveRenderer->click();
    ExpectOnlyBox(TMsgKind::Error, "Unable to write to " + ZPath(Settings("Renderers.ini")) +
                                       ": the value contains a line break or a NUL character.");
    EXPECT_EQ(HostText("Renderers.ini"), before);
}

TEST_F(EditorPagesTest, ReadOnlyCataloguesAreReportedAndNothingFollows) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    // Takes the write permission away only after the window has opened and loaded the file, so it
    // is the save that meets the read-only file.
    ASSERT_EQ(chmod(Settings("Renderers.ini").c_str(), 0444), 0);
    form.edtRendererCaption->setText(QStringLiteral("DX9"));
    form.btnSaveRenderer->click();
    ExpectOnlyBox(TMsgKind::Error, "Unable to write to " + ZPath(Settings("Renderers.ini")) +
                                       ": the file is read-only.");
    EXPECT_EQ(form.edtRendererCaption->text(), QStringLiteral("DX9")); // no reload

    m_dialogs = uitest::ScriptedDialogs{};
    form.PageControl1->setCurrentWidget(form.ModSheet);
    ASSERT_EQ(chmod(Settings("Mods.ini").c_str(), 0444), 0);
    form.edtModNameCaption->setText(QStringLiteral("Renamed"));
    form.btnModSave->click();
    ExpectOnlyBox(TMsgKind::Error,
                  "Unable to write to " + ZPath(Settings("Mods.ini")) + ": the file is read-only.");
    // The entry's rename failed, so LastRun must still hold the old name; otherwise it would point
    // to a game Mods.ini does not have.
    EXPECT_EQ(Stored("Loader.ini", "Configs", "LastRun"), "Deus Ex");
}

TEST_F(ModPageTest, SelectionLoadsTheFieldsAndAddNewEmptiesThem) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    // This list and the next one go together by position, so a field added to one needs its value
    // at the same place in the other.
    const std::vector<QLineEdit*> fields{form.edtModFileName, form.edtModNameCaption,
                                         form.edtIniPath,     form.edtUserINIPath,
                                         form.edtLogFilePath, form.edtSavePath};
    const std::vector<const char*> deusEx{"DEUSEX.EXE",         "Deus Ex",
                                          "System\\DeusEx.ini", "System\\User.ini",
                                          "System\\DeusEx.log", "Save"};
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i]->text(), QString::fromUtf8(deusEx[i]));

    Pick(form.cboGameSelect, 0);
    for (const QLineEdit* field : fields)
        EXPECT_EQ(field->text(), QString()) << field->objectName().toStdString();
    // Unlike the renderer's class name, the file name stays locked for a new entry too: it is
    // filled in by the chooser.
    EXPECT_TRUE(form.edtModFileName->isReadOnly());

    Pick(form.cboGameSelect, 1);
    EXPECT_EQ(form.edtModFileName->text(), QStringLiteral("DEUSEX.EXE"));
}

TEST_F(ModPageTest, ExecutableChooserStoresTheUpperCasedFileName) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    // The first answer loses its folder and is put in upper case, giving "TNM.EXE", the form
    // Mods.ini uses for its sections and for the keys under Names.
    m_dialogs.openAnswers = {"C:\\DeusEx\\System\\TNM.exe", std::nullopt};
    form.btnModFileName->click();
    ASSERT_EQ(m_dialogs.openRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.openRequests[0].InitialDir, "C:\\DeusEx\\System");
    EXPECT_EQ(m_dialogs.openRequests[0].Filter, "Deus Ex Mod's EXE|*.exe");
    EXPECT_EQ(m_dialogs.openRequests[0].Title, "Select your mod's EXE");
    EXPECT_EQ(form.edtModFileName->text(), QStringLiteral("TNM.EXE"));
    form.btnModFileName->click(); // cancelled: kept
    EXPECT_EQ(form.edtModFileName->text(), QStringLiteral("TNM.EXE"));
}

TEST_F(ModPageTest, FileChoosers) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    // The pointers refer to widgets of the open form, so the table can be filled only after
    // OpenOn.
    struct Case {
        QPushButton* button;
        QLineEdit* field;
        const char* filter;
        const char* title;
    };
    const Case cases[] = {
        {form.btnIniPath, form.edtIniPath, "Deus Ex Mod's Ini|*.ini", "Select your mod's INI"},
        {form.btnUserIniPath, form.edtUserINIPath, "Deus Ex Mod's User Ini|*.ini",
         "Select your mod's User INI"},
        {form.btnLogFilePath, form.edtLogFilePath, "Deus Ex Mod's Log File|*.log",
         "Select your mod's log file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_dialogs = uitest::ScriptedDialogs{};
        // The same three answers serve every button: a file below the game folder, one outside it
        // and a cancelled chooser. The odd extension is accepted because the filter only narrows
        // what the chooser shows.
        m_dialogs.openAnswers = {"C:\\DeusEx\\TNM\\System\\TNM.x", "C:\\Elsewhere\\TNM.x",
                                 std::nullopt};
        c.button->click();
        // The path is kept relative to the game folder: "C:\DeusEx\TNM\System\TNM.x" without
        // "C:\DeusEx\" leaves "TNM\System\TNM.x".
        EXPECT_EQ(c.field->text(), QStringLiteral("TNM\\System\\TNM.x"));
        c.button->click(); // outside the game folder: refused, field kept
        EXPECT_EQ(c.field->text(), QStringLiteral("TNM\\System\\TNM.x"));
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
        EXPECT_NE(m_dialogs.boxes[0].text.find("below the game folder"), std::string::npos);
        QTest::mouseClick(c.button, Qt::LeftButton); // cancelled: the field is kept
        EXPECT_EQ(c.field->text(), QStringLiteral("TNM\\System\\TNM.x"));
        // The refused and the cancelled choosers are counted too, and each has to start in the
        // game folder whatever the field holds by then.
        ASSERT_EQ(m_dialogs.openRequests.size(), 3u);
        for (const TOpenDialog& request : m_dialogs.openRequests) {
            EXPECT_EQ(request.InitialDir, "C:\\DeusEx\\");
            EXPECT_EQ(request.Filter, c.filter);
            EXPECT_EQ(request.Title, c.title);
        }
    }
}

TEST_F(ModPageTest, SaveFolderChooser) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    EXPECT_FALSE(form.DirBrowseDialog1->NewStyle());
    // The last two answers must not be confused: a cancelled chooser leaves the field alone, while
    // choosing the game folder itself empties it, since nothing is left of the path relative to
    // that folder.
    m_dialogs.folderAnswers = {"C:\\DeusEx\\TNM\\Save", "C:\\Elsewhere", std::nullopt,
                               "C:\\DeusEx"};
    form.btnSavePath->click();
    EXPECT_EQ(form.edtSavePath->text(), QStringLiteral("TNM\\Save"));
    form.btnSavePath->click(); // outside the game folder: refused, field kept
    EXPECT_EQ(form.edtSavePath->text(), QStringLiteral("TNM\\Save"));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
    EXPECT_NE(m_dialogs.boxes[0].text.find("below the game folder"), std::string::npos);
    form.btnSavePath->click(); // cancelled: kept
    EXPECT_EQ(form.edtSavePath->text(), QStringLiteral("TNM\\Save"));
    form.btnSavePath->click(); // the game folder itself
    EXPECT_EQ(form.edtSavePath->text(), QString());
    // One title and one start folder for each of the four clicks, the cancelled one included.
    EXPECT_EQ(m_dialogs.folderTitles, std::vector<std::string>(4, "Select your mod's save folder"));
    EXPECT_EQ(m_dialogs.folderStarts, std::vector<std::string>(4, "C:\\DeusEx\\"));

    // NewStyle stays on for the Paths page's choosers.
    form.PageControl1->setCurrentWidget(form.PathsSheet);
    // The four folder answers are used up by now; this click matters for the title it records and
    // for the dialog's style.
    form.btnNVTexPath->click();
    EXPECT_TRUE(form.DirBrowseDialog1->NewStyle());
    EXPECT_EQ(m_dialogs.folderTitles.back(), "Select Your New Vision Texture Path");
}

TEST_F(ModPageTest, SavingAnExistingEntryRenamesItAndMakesItLastRun) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    // Only the display name and, below, the save folder are changed. The key DEUSEX.EXE stays, so
    // the entry is changed in place and its other values are written back as they were.
    form.edtModNameCaption->setText(QStringLiteral("Deus Ex GOTY"));
    m_dialogs.folderAnswers = {"C:\\DeusEx\\GOTY\\Save"};
    form.btnSavePath->click();
    form.btnModSave->click();

    ExpectOnlyBox(TMsgKind::Information, "Mod Setting Saved");
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Information");
    EXPECT_EQ(Stored("Mods.ini", "Names", "DEUSEX.EXE"), "Deus Ex GOTY");
    EXPECT_EQ(Stored("Mods.ini", "DEUSEX.EXE", "SaveGamePath"), "GOTY\\Save");
    EXPECT_EQ(Stored("Mods.ini", "DEUSEX.EXE", "IniFileName"), "System\\DeusEx.ini");
    // LastRun holds the display name and not the executable, so renaming the game that ran last
    // has to change Loader.ini as well.
    EXPECT_EQ(Stored("Loader.ini", "Configs", "LastRun"), "Deus Ex GOTY");
    EXPECT_EQ(form.cboGame->currentText(), QStringLiteral("Deus Ex GOTY"));
    EXPECT_EQ(form.cboGameSelect->currentText(), QStringLiteral("Deus Ex GOTY"));
    EXPECT_EQ(form.edtSavePath->text(), QStringLiteral("GOTY\\Save"));

    // Saved again under the same name: Loader.ini is not written (it could not be).
    ASSERT_EQ(chmod(Settings("Loader.ini").c_str(), 0444), 0);
    // An attempt to write the read-only Loader.ini would show an error box, which ExpectOnlyBox
    // would report.
    m_dialogs = uitest::ScriptedDialogs{};
    form.btnModSave->click();
    ExpectOnlyBox(TMsgKind::Information, "Mod Setting Saved");
}

TEST_F(ModPageTest, SavingANewEntryLeavesLastRunAndTheMainPageFollowsIt) {
    testenv::WriteHostFile(Game("System/TNM.exe"), "MZ mod");
    // The value 77 is a mark that can only come from this file, so the Main page's field tells
    // later which INI was loaded. The user INI may be empty, but it has to exist for the entry to
    // be accepted.
    testenv::WriteHostFile(Game("TNM/System/TNM.ini"), "[WinDrv.WindowsClient]\r\nFPSLimit=77\r\n");
    testenv::WriteHostFile(Game("TNM/System/TNMUser.ini"), "");
    TForm1& form = OpenOn(&TForm1::ModSheet);
    Pick(form.cboGameSelect, 0);
    // The order of the answers has to match the order of the clicks below: executable, INI, user
    // INI. The log file button is not clicked, which is why LogFileName is expected to be empty.
    m_dialogs.openAnswers = {"C:\\DeusEx\\System\\TNM.exe", "C:\\DeusEx\\TNM\\System\\TNM.ini",
                             "C:\\DeusEx\\TNM\\System\\TNMUser.ini"};
    m_dialogs.folderAnswers = {"C:\\DeusEx\\TNM\\Save"};
    form.btnModFileName->click();
    // A display name is stored as a value, so ";" and "=" are allowed in it; the same characters
    // are refused in the names used as keys.
    form.edtModNameCaption->setText(QStringLiteral("TNM; Deluxe = best"));
    form.btnIniPath->click();
    form.btnUserIniPath->click();
    form.btnSavePath->click();
    // The default catalogue has a TNM.EXE already: replacing it is asked.
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnModSave->click();

    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Confirmation);
    EXPECT_EQ(m_dialogs.boxes[1].text, "Mod Setting Saved");
    EXPECT_EQ(Stored("Mods.ini", "Names", "TNM.EXE"), "TNM; Deluxe = best");
    EXPECT_EQ(Stored("Mods.ini", "TNM.EXE", "IniFileName"), "TNM\\System\\TNM.ini");
    EXPECT_EQ(Stored("Mods.ini", "TNM.EXE", "UserIniName"), "TNM\\System\\TNMUser.ini");
    EXPECT_EQ(Stored("Mods.ini", "TNM.EXE", "LogFileName"), "");
    EXPECT_EQ(Stored("Mods.ini", "TNM.EXE", "SaveGamePath"), "TNM\\Save");
    // Saving a new entry does not make it the game that ran last, although the Main page switches
    // to it.
    EXPECT_EQ(Stored("Loader.ini", "Configs", "LastRun"), "Deus Ex");
    EXPECT_EQ(form.cboGame->currentText(), QStringLiteral("TNM; Deluxe = best"));
    EXPECT_EQ(form.edtFPSLimit->text(), QStringLiteral("77")); // TNM's own INI was loaded
    EXPECT_EQ(form.cboGameSelect->currentText(), QStringLiteral("TNM; Deluxe = best"));
    EXPECT_EQ(form.edtModFileName->text(), QStringLiteral("TNM.EXE"));
    // The three items are the one for a new game, Deus Ex and this entry, so the entry it replaced
    // is not listed a second time.
    EXPECT_EQ(form.cboGameSelect->count(), 3);
}

TEST_F(ModPageTest, RefusedSavesWriteNothing) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    const std::string before = HostText("Mods.ini");
    Pick(form.cboGameSelect, 0);
    // Picking item 0 emptied the executable's field and no chooser is opened, so the entry has a
    // display name but no key to be stored under.
    form.edtModNameCaption->setText(QStringLiteral("No executable"));
    form.btnModSave->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Warning");
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(HostText("Mods.ini"), before);

    m_dialogs = uitest::ScriptedDialogs{};
    // Goes back to a complete entry, so that the line break in the name is what stops the save.
    Pick(form.cboGameSelect, 1);
    form.edtModNameCaption->setText(QStringLiteral("Two\nLines"));
    form.btnModSave->click();
    ExpectOnlyBox(TMsgKind::Error, "Unable to write to " + ZPath(Settings("Mods.ini")) +
                                       ": the value contains a line break or a NUL character.");
    EXPECT_EQ(HostText("Mods.ini"), before);
}

// An entry without its main INI could never be loaded again (and the Main
// page loads it at once): it is refused before anything is written.
TEST_F(ModPageTest, EntryWithoutAnExistingIniIsRefused) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    const std::string before = HostText("Mods.ini");
    form.edtIniPath->clear();
    form.btnModSave->click();
    ExpectOnlyBox(TMsgKind::Warning, "No INI file is chosen. Please choose the game's main INI "
                                     "file with \"Set INI\" before saving.");

    m_dialogs = uitest::ScriptedDialogs{};
    // A relative path is looked up from the game folder, so "System\Gone.ini" appears in the
    // message as "C:\DeusEx\System\Gone.ini".
    form.edtIniPath->setText(QStringLiteral("System\\Gone.ini"));
    form.btnModSave->click();
    ExpectOnlyBox(TMsgKind::Warning, "The INI file C:\\DeusEx\\System\\Gone.ini does not exist. "
                                     "Please choose the game's main INI file with \"Set INI\" "
                                     "before saving.");
    EXPECT_EQ(HostText("Mods.ini"), before);
    // The refusal comes before the Main page is reloaded, so no fatal exit is recorded.
    EXPECT_TRUE(m_exitCodes.empty());
}

// Names an INI file would read back as something else: the entry would be
// lost and a stray section left behind. Each is refused with the reason.
TEST_F(EditorPagesTest, NamesTheCataloguesCannotHoldAreRefused) {
    TForm1& form = OpenOn(&TForm1::RendererSheet);
    const std::string renderers = HostText("Renderers.ini");
    // The names fail because they are used as section names and keys. "A=B.ARenderDevice" as a key
    // would be read back as key "A" with the rest as its value, a leading ";" starts a comment,
    // and square brackets mark a section's header. The last case has a valid name and puts the
    // same problem into a line of the settings.
    const struct {
        const char* name;
        const char* settings;
        const char* why;
    } renderersCases[] = {
        {"A=B.ARenderDevice", "Coronas=True", "contains \"=\""},
        {";Old.OldRenderDevice", "Coronas=True", "begins with \";\""},
        {"[Beta]Drv.RenderDevice", "Coronas=True", "begins with \"[\""},
        {"Odd]Drv.RenderDevice", "Coronas=True", "contains \"]\""},
        {"Good.GoodRenderDevice", "[Stray]=1", "The setting \"[Stray]\" begins with \"[\""},
    };
    for (const auto& c : renderersCases) {
        SCOPED_TRACE(c.name);
        m_dialogs = uitest::ScriptedDialogs{};
        Pick(form.cboRendererSelect, 0);
        form.edtRendererName->setText(QString::fromUtf8(c.name));
        form.edtRendererCaption->setText(QStringLiteral("Caption"));
        form.mmoRendererSettings->setPlainText(QString::fromUtf8(c.settings));
        form.btnSaveRenderer->click();
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
        // Only the part of the message that gives the reason is looked for, so the words around it
        // can change without touching the table.
        EXPECT_NE(m_dialogs.boxes[0].text.find(c.why), std::string::npos)
            << m_dialogs.boxes[0].text;
        EXPECT_EQ(HostText("Renderers.ini"), renderers);
    }

    form.PageControl1->setCurrentWidget(form.ModSheet);
    const std::string mods = HostText("Mods.ini");
    // The same characters in the name of an executable, which becomes a key and a section of
    // Mods.ini.
    for (const char* exe : {"C:\\DeusEx\\System\\[Beta] Mod.exe", "C:\\DeusEx\\System\\;Mod.exe",
                            "C:\\DeusEx\\System\\A=B.exe"}) {
        SCOPED_TRACE(exe);
        m_dialogs = uitest::ScriptedDialogs{};
        Pick(form.cboGameSelect, 0);
        // The INI answers are files of the game that exist, so a missing file cannot be the cause
        // of the warning.
        m_dialogs.openAnswers = {exe, "C:\\DeusEx\\System\\DeusEx.ini",
                                 "C:\\DeusEx\\System\\User.ini"};
        form.btnModFileName->click();
        form.btnIniPath->click();
        form.btnUserIniPath->click();
        form.edtModNameCaption->setText(QStringLiteral("Beta"));
        form.btnModSave->click();
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
        EXPECT_NE(m_dialogs.boxes[0].text.find("Mods.ini could not keep"), std::string::npos)
            << m_dialogs.boxes[0].text;
        EXPECT_EQ(HostText("Mods.ini"), mods);
    }
}

// A cancelled chooser changes nothing; an entry without its user INI is
// refused, as "Run!" could not use it.
TEST_F(ModPageTest, CancelledChoosersKeepTheEntryAndAUserIniIsNeeded) {
    TForm1& form = OpenOn(&TForm1::ModSheet);
    form.show();
    const std::string before = HostText("Mods.ini");
    for (QPushButton* button : {form.btnIniPath, form.btnUserIniPath, form.btnLogFilePath})
        QTest::mouseClick(button, Qt::LeftButton); // each chooser cancelled
    EXPECT_EQ(m_dialogs.openRequests.size(), 3u);
    EXPECT_EQ(form.edtIniPath->text(), QStringLiteral("System\\DeusEx.ini"));
    EXPECT_EQ(form.edtUserINIPath->text(), QStringLiteral("System\\User.ini"));
    EXPECT_EQ(form.edtLogFilePath->text(), QStringLiteral("System\\DeusEx.log"));
    QTest::mouseClick(form.btnModSave, Qt::LeftButton);
    ExpectOnlyBox(TMsgKind::Information, "Mod Setting Saved");
    // Saving an entry that was not changed writes back the same values, and the file has to be the
    // same to the last character.
    EXPECT_EQ(HostText("Mods.ini"), before);

    // The empty field and the missing file get different messages. The entry's main INI is still
    // valid in both cases, so the warning is about the user INI alone.
    const struct {
        const char* userIni;
        const char* message;
    } refused[] = {
        {"", "No user INI file is chosen. Please choose the game's user INI file with \"Set User "
             "INI\" before saving."},
        {"System\\Gone.ini", "The user INI file C:\\DeusEx\\System\\Gone.ini does not exist. "
                             "Please choose the game's user INI file with \"Set User INI\" "
                             "before saving."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.userIni);
        m_dialogs = uitest::ScriptedDialogs{};
        form.edtUserINIPath->setText(QString::fromUtf8(c.userIni));
        QTest::mouseClick(form.btnModSave, Qt::LeftButton);
        ExpectOnlyBox(TMsgKind::Warning, c.message);
        EXPECT_EQ(HostText("Mods.ini"), before);
        EXPECT_TRUE(m_exitCodes.empty());
    }
}

// "Add New Game" for an executable the catalogue has asks before replacing
// that game; No keeps everything.
TEST_F(ModPageTest, AddingAKnownExecutableAsksBeforeReplacingIt) {
    // Both files have to exist, or the save would be refused for a missing INI before the question
    // is asked.
    testenv::WriteHostFile(Game("Other/Other.ini"), "");
    testenv::WriteHostFile(Game("Other/User.ini"), "");
    TForm1& form = OpenOn(&TForm1::ModSheet);
    form.show();
    const std::string mods = HostText("Mods.ini"), loader = HostText("Loader.ini");
    // The chosen DeusEx.exe becomes DEUSEX.EXE, which is the key of the game already there. The
    // answers are set on each call, because each run of the three choosers uses them up and
    // m_dialogs is replaced between the calls.
    auto addDeusExAgain = [&] {
        Pick(form.cboGameSelect, 0);
        m_dialogs.openAnswers = {"C:\\DeusEx\\System\\DeusEx.exe", "C:\\DeusEx\\Other\\Other.ini",
                                 "C:\\DeusEx\\Other\\User.ini"};
        QTest::mouseClick(form.btnModFileName, Qt::LeftButton);
        QTest::mouseClick(form.btnIniPath, Qt::LeftButton);
        QTest::mouseClick(form.btnUserIniPath, Qt::LeftButton);
        QTest::keyClicks(form.edtModNameCaption, QStringLiteral("Other"));
        QTest::mouseClick(form.btnModSave, Qt::LeftButton);
    };
    m_dialogs.confirmAnswers = {TMsgAnswer::No};
    addDeusExAgain();
    ExpectOnlyBox(TMsgKind::Confirmation,
                  "Mods.ini already has a game for DEUSEX.EXE: \"Deus Ex\". Replace its name, INI "
                  "files, log file and save folder with the ones on this page?");
    // Both files are compared, since saving can change the entry in Mods.ini and LastRun in
    // Loader.ini.
    EXPECT_EQ(HostText("Mods.ini"), mods);
    EXPECT_EQ(HostText("Loader.ini"), loader);
    EXPECT_EQ(form.cboGame->currentText(), QStringLiteral("Deus Ex"));

    m_dialogs = uitest::ScriptedDialogs{};
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    addDeusExAgain();
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, "Mod Setting Saved");
    // The entry is replaced under the same key: the name and the INI file are the new ones.
    EXPECT_EQ(Stored("Mods.ini", "Names", "DEUSEX.EXE"), "Other");
    EXPECT_EQ(Stored("Mods.ini", "DEUSEX.EXE", "IniFileName"), "Other\\Other.ini");

    // Saving the entry the page loaded asks nothing.
    m_dialogs = uitest::ScriptedDialogs{};
    QTest::mouseClick(form.btnModSave, Qt::LeftButton);
    ExpectOnlyBox(TMsgKind::Information, "Mod Setting Saved");
}

// Pictures of the two pages with an entry loaded:
//   VELTRANE_SCREENSHOT_DIR=/tmp/shots build/tests/ui/ui_tests --gtest_filter='Screenshots*'
using ScreenshotsOfEditors = EditorPagesTest;

TEST_F(ScreenshotsOfEditors, EntriesLoaded) {
    const QString dir = uitest::ScreenshotDir();
    // Without a folder for the pictures the test is skipped, so a normal run writes none.
    if (dir.isEmpty())
        GTEST_SKIP() << "set VELTRANE_SCREENSHOT_DIR to save the pictures";
    TForm1& form = Open();
    for (QWidget* page : {form.RendererSheet, form.ModSheet}) {
        // The page's object name is part of the file name, which keeps one page's picture from
        // overwriting the other's.
        const QString file =
            dir + QStringLiteral("/editor-") + page->objectName() + QStringLiteral(".png");
        EXPECT_TRUE(uitest::SavePicture(form, page, file)) << file.toStdString();
    }
    // Nothing was picked in this test, so these checks confirm that the pages load an entry by
    // themselves and that the pictures show filled fields.
    EXPECT_EQ(form.cboRendererSelect->currentText(), QStringLiteral("DirectX 9"));
    EXPECT_EQ(form.cboGameSelect->currentText(), QStringLiteral("Deus Ex"));
}

} // namespace
