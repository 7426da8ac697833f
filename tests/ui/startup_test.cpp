// Start-up, the Main page's load and its selectors.

#include "uitest.h"

#include "config/inifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

namespace {

using uitest::WindowTest;

// Opens the launcher's window on prepared INI files and checks what the first load made of them:
// the page in front, the lists and fields, the warnings and the exit code of a start that fails.
// Most tests are tables whose rounds write the files, call Open and compare the controls with the
// row; the files must be ready before Open, because the load reads them there. Message boxes and
// exit codes are recorded in m_dialogs and m_exitCodes, so even a fatal start returns to the test.
// Items copies a combo box's entries, so that a whole list is compared at once, order included.
QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class StartupTest : public WindowTest {};

TEST_F(StartupTest, VerdictTable) {
    struct Case {
        const char* name;
        const char* deusExPath; // nullptr: key removed
        bool removeRenderers;
        // A pointer to member, since the table is built before any window exists; it is applied to
        // the form once Open has returned.
        QWidget* TForm1::*page;
        bool warning;
        bool loaded;
    };
    // A warning and a failed load are separate results: without Renderers.ini the player is warned
    // and sent to the Paths page, but the game is still loaded. A missing key or folder loads
    // nothing.
    const Case cases[] = {
        {"0 ready", "C:\\DeusEx\\", false, &TForm1::MainSheet, false, true},
        {"1 file restored", "C:\\DeusEx\\", true, &TForm1::PathsSheet, true, true},
        {"2 not set", nullptr, false, &TForm1::PathsSheet, true, false},
        {"3 missing folder", "C:\\Nowhere\\", false, &TForm1::PathsSheet, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from fresh files, because the one before may have changed the path or
        // deleted Renderers.ini.
        InstallFixture();
        TIniFile loader(ZPath(Settings("Loader.ini")));
        if (c.deusExPath)
            loader.WriteValue("Paths", "DeusExPath", c.deusExPath);
        else
            loader.DeleteKey("Paths", "DeusExPath");
        if (c.removeRenderers)
            std::remove(Settings("Renderers.ini").c_str());

        TForm1& form = Open();
        EXPECT_EQ(form.PageControl1->currentWidget(), form.*(c.page));
        EXPECT_EQ(m_dialogs.boxes.size(), c.warning ? 1u : 0u);
        // EXPECT does not stop the test, so an empty list has to be kept away from boxes[0].
        if (c.warning && !m_dialogs.boxes.empty()) {
            EXPECT_EQ(m_dialogs.boxes[0].caption, "Warning");
            EXPECT_EQ(m_dialogs.boxes[0].text, "Please check your path settings.");
        }
        EXPECT_EQ(form.cboGame->count(), c.loaded ? 1 : 0);
        EXPECT_EQ(form.GameList.size(), c.loaded ? 1u : 0u);
        if (c.page == &TForm1::PathsSheet) {
            // The Paths page shows the path settings as loaded.
            EXPECT_EQ(form.edtDXPath->text().toStdString(), c.deusExPath ? c.deusExPath : "Error");
            EXPECT_EQ(form.edtHDTPTexPath->text().toStdString(), "..\\HDTP\\Textures");
        }
        EXPECT_TRUE(m_exitCodes.empty());
    }
}

TEST_F(StartupTest, MainPageShowsTheGameAndItsSettings) {
    TForm1& form = Open();
    EXPECT_EQ(Items(form.cboGame), QStringList{"Deus Ex"});
    EXPECT_EQ(form.GameList, std::vector<std::string>{"C:\\DeusEx\\System\\DeusEx.exe"});
    EXPECT_EQ(Items(form.cboRenderer), (QStringList{"DirectX 9", "Open GL"}));
    EXPECT_EQ(Items(form.cboResolution),
              (QStringList{"Custom", "1920x1080", "1280x720", "640x480"}));
    EXPECT_EQ(form.cboResolution->currentText(), QStringLiteral("1920x1080"));
    // The box is 377 wide while the custom fields are hidden and shrinks to 281 when they show;
    // the custom size row of the next test checks the other width.
    EXPECT_EQ(form.cboResolution->width(), 377);
    EXPECT_TRUE(form.edtCustomWidth->isHidden());
    EXPECT_EQ(form.cboRenderer->currentText(), QStringLiteral("DirectX 9"));
    EXPECT_TRUE(form.chkCheats->isChecked()); // the default Loader.ini has Cheats=True
    EXPECT_FALSE(form.chkSafeMode->isChecked());
    EXPECT_FALSE(form.chkMyDocuments->isChecked());
    EXPECT_TRUE(form.chk32bit->isChecked());
    EXPECT_FALSE(form.chkWindowed->isChecked());
    EXPECT_FALSE(form.chkDirectInput->isChecked());
    EXPECT_TRUE(form.chkDirectSound->isChecked());
    EXPECT_EQ(form.edtFPSLimit->text(), QStringLiteral("120"));
    EXPECT_EQ(form.edtCache->text(), QStringLiteral("64"));
    EXPECT_EQ(form.edtLatency->text(), QStringLiteral("45"));
    EXPECT_TRUE(form.chkUIScaling->isEnabled());
    EXPECT_FALSE(form.chkUIScaling->isChecked());
    EXPECT_EQ(Config.UserBasePath, "C:\\DeusEx\\");
    EXPECT_TRUE(m_dialogs.boxes.empty());
}

TEST_F(StartupTest, GameIniReadingTable) {
    struct Row {
        const char* name;
        const char* ini;
        // A plain function pointer, so the lambdas can capture nothing and get the window as their
        // argument.
        void (*check)(TForm1&);
    };
    const Row rows[] = {
        {"custom size",
         "[WinDrv.WindowsClient]\nFullscreenViewportX=1921\nFullscreenViewportY=1080\n",
         [](TForm1& f) {
             // 1921x1080 is one pixel wider than a listed mode: only an exact match selects a
             // mode, and anything else becomes Custom with its numbers in the two fields.
             EXPECT_EQ(f.cboResolution->currentText(), QStringLiteral("Custom"));
             EXPECT_EQ(f.edtCustomWidth->text(), QStringLiteral("1921"));
             EXPECT_EQ(f.edtCustomHeight->text(), QStringLiteral("1080"));
             EXPECT_FALSE(f.edtCustomWidth->isHidden());
             EXPECT_FALSE(f.Label3->isHidden());
             EXPECT_EQ(f.cboResolution->width(), 281);
         }},
        {"no size: the screen's, and defaults", "[Engine.Engine]\n",
         [](TForm1& f) {
             // The offscreen screen's size is none of the fixture's modes.
             const QSize screen = f.screen()->size() * f.screen()->devicePixelRatio();
             // The row rests on this: were the screen's size a listed mode, that mode would be
             // selected and not Custom. A failed ASSERT leaves only the lambda, so the later rows
             // still run.
             ASSERT_EQ(f.cboResolution->findText(
                           QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height())),
                       -1);
             EXPECT_EQ(f.cboResolution->currentText(), QStringLiteral("Custom"));
             // The screen's size in real pixels: Qt's logical size times the device pixel ratio,
             // as computed above.
             EXPECT_EQ(f.edtCustomWidth->text(), QString::number(screen.width()));
             EXPECT_EQ(f.edtCustomHeight->text(), QString::number(screen.height()));
             // From here on the values are those used when the INI has no such key: no FPS limit,
             // a cache of 4 and a latency of 40, where the fixture's own INI gives 120, 64 and 45.
             EXPECT_EQ(f.edtFPSLimit->text(), QStringLiteral("0"));
             EXPECT_EQ(f.edtCache->text(), QStringLiteral("4"));
             EXPECT_EQ(f.edtLatency->text(), QStringLiteral("40"));
             EXPECT_FALSE(f.chk32bit->isChecked());
             EXPECT_TRUE(f.chkWindowed->isChecked());
             EXPECT_TRUE(f.chkDirectInput->isChecked());
             EXPECT_FALSE(f.chkDirectSound->isChecked());
             // No entry is selected when the INI names no renderer; the first one is not taken in
             // its place.
             EXPECT_EQ(f.cboRenderer->currentIndex(), -1);
             EXPECT_TRUE(f.chkUIScaling->isEnabled()); // no Root: the game's own
             EXPECT_FALSE(f.chkUIScaling->isChecked());
         }},
        {"flags are exact text",
         "[WinDrv.WindowsClient]\nStartupFullscreen=true\nFullscreenColorBits=0x20\n",
         [](TForm1& f) {
             // Lower-case "true" does not count as full screen, so the result is the same as
             // without the key.
             EXPECT_TRUE(f.chkWindowed->isChecked());
             // 0x20 is hexadecimal for 32, and is accepted as 32-bit colour.
             EXPECT_TRUE(f.chk32bit->isChecked());
         }},
        {"a size that is none: the screen's",
         "[WinDrv.WindowsClient]\nFullscreenViewportX=0\nFullscreenViewportY=720\n",
         [](TForm1& f) {
             // A width of 0 makes no usable size, so the screen's width is shown although the
             // height of 720 would be valid.
             EXPECT_EQ(f.edtCustomWidth->text().toInt(),
                       f.screen()->size().width() * f.screen()->devicePixelRatio());
         }},
        {"size matched without case",
         "[WinDrv.WindowsClient]\nFullscreenViewportX=1280\nFullscreenViewportY=720\n",
         [](TForm1& f) { EXPECT_EQ(f.cboResolution->currentText(), QStringLiteral("1280x720")); }},
        {"kelm root", "[Engine.Engine]\nRoot=kelmUIfix.kelmRootWindow\n",
         [](TForm1& f) {
             // With this root the box is on and can be changed. A root of another mod, as in the
             // next row, disables it, and no root at all leaves it enabled but off.
             EXPECT_TRUE(f.chkUIScaling->isEnabled());
             EXPECT_TRUE(f.chkUIScaling->isChecked());
         }},
        {"mod root", "[Engine.Engine]\nRoot=MyMod.MyRootWindow\n",
         [](TForm1& f) {
             EXPECT_FALSE(f.chkUIScaling->isEnabled());
             EXPECT_FALSE(f.chkUIScaling->isChecked());
         }},
        {"renderer without driver",
         "[Engine.Engine]\nGameRenderDevice=D3D10Drv.D3D10RenderDevice\n",
         [](TForm1& f) { EXPECT_EQ(f.cboRenderer->currentIndex(), -1); }},
        {"renderer by display name",
         "[Engine.Engine]\nGameRenderDevice=OpenGLDrv.OpenGLRenderDevice\n",
         [](TForm1& f) { EXPECT_EQ(f.cboRenderer->currentText(), QStringLiteral("Open GL")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_dialogs.boxes.clear();
        // Written before Open in the next line, which reads it; each row brings its whole INI
        // text, so a key it leaves out is really absent.
        WriteGameIni(row.ini);
        row.check(Open());
        EXPECT_TRUE(m_dialogs.boxes.empty());
    }
}

TEST_F(StartupTest, AddOnBoxes) {
    // One line for each case: a folder in other letter case, one commented out with a semicolon,
    // one that matches as written, and the game's own, which belongs to no box.
    WriteGameIni("[Core.System]\r\n"
                 "Paths=..\\new vision\\textures\\*.utx\r\n"
                 ";Paths=..\\HDTP\\System\\*.u\r\n"
                 "Paths=..\\Shifter\\System\\*.u\r\n"
                 "Paths=..\\System\\*.u\r\n");
    // Shifter's box is compared with this setting, so the path has to be the folder of the game's
    // Paths line above.
    SetLauncherValue("Loader.ini", "Paths", "ShifterPath", "..\\Shifter\\System");
    TForm1& form = Open();
    EXPECT_TRUE(form.chkNewVision->isEnabled());
    EXPECT_TRUE(form.chkNewVision->isChecked()); // compared without case
    EXPECT_TRUE(form.chkHDTP->isEnabled());
    EXPECT_FALSE(form.chkHDTP->isChecked()); // commented out
    EXPECT_TRUE(form.chkShifter->isEnabled());
    EXPECT_TRUE(form.chkShifter->isChecked());

    // The game's INI still lists the New Vision folder, but without the launcher's own path there
    // is nothing to compare it with: the box is disabled and off.
    TIniFile(ZPath(Settings("Loader.ini"))).DeleteKey("Paths", "NVTexPath");
    TForm1& again = Open();
    EXPECT_FALSE(again.chkNewVision->isEnabled());
    EXPECT_FALSE(again.chkNewVision->isChecked());
}

TEST_F(StartupTest, EnbSeriesBox) {
    struct Case {
        const char* name;
        const char* enb; // nullptr: no enbseries.ini
        const char* renderer;
        bool enabled, checked;
    };
    // The box needs both the Direct3D 9 renderer and a UseEffect key in enbseries.ini. The last
    // row has the effect on, yet shows it off because the renderer is another one.
    const Case cases[] = {
        {"effect off", "[GLOBAL]\nUseEffect=0\n", "D3D9Drv.D3D9RenderDevice", true, false},
        {"effect on", "[GLOBAL]\nUseEffect=1\n", "D3D9Drv.D3D9RenderDevice", true, true},
        {"no key", "[GLOBAL]\n", "D3D9Drv.D3D9RenderDevice", false, false},
        {"no file", nullptr, "D3D9Drv.D3D9RenderDevice", false, false},
        {"other renderer", "[GLOBAL]\nUseEffect=1\n", "OpenGLDrv.OpenGLRenderDevice", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is not installed again between the rounds, so the file of the last one has
        // to go or "no file" would still find it.
        std::remove(Game("System/enbseries.ini").c_str());
        if (c.enb)
            testenv::WriteHostFile(Game("System/enbseries.ini"), c.enb);
        WriteGameIni(std::string("[Engine.Engine]\nGameRenderDevice=") + c.renderer + "\n");
        TForm1& form = Open();
        EXPECT_EQ(form.chkENBSeries->isEnabled(), c.enabled);
        EXPECT_EQ(form.chkENBSeries->isChecked(), c.checked);
    }
}

TEST_F(StartupTest, InitialLoadTwiceDuplicatesNothing) {
    TForm1& form = Open();
    // Open has already filled the lists once, so a load that added to them without clearing would
    // show here as doubled or tripled counts.
    form.InitialLoad();
    form.InitialLoad();
    EXPECT_EQ(form.cboGame->count(), 1);
    EXPECT_EQ(form.GameList.size(), 1u);
    EXPECT_EQ(form.cboRenderer->count(), 2);
    // Custom and the fixture's three modes.
    EXPECT_EQ(form.cboResolution->count(), 4);
    // Still one key filter per field: typing a letter is refused once, digits pass.
    form.edtFPSLimit->clear();
    QTest::keyClicks(form.edtFPSLimit, "12a3");
    EXPECT_EQ(form.edtFPSLimit->text(), QStringLiteral("123"));
}

TEST_F(StartupTest, LastRunPicksTheGame) {
    // Two bytes are enough: the file only has to be there to be listed as a game.
    testenv::WriteHostFile(Game("System/HDTP.exe"), "MZ");
    testenv::WriteHostFile(Game("System/hdtp.ini"), "[Engine.Engine]\n");
    struct Case {
        const char* lastRun;
        const char* selected;
    };
    // LastRun is matched without regard to case, so "hdtp" finds "HDTP". A null selection stands
    // for the first entry, which is taken when the name is empty or unknown.
    const Case cases[] = {
        {"hdtp", "HDTP"}, {"Deus Ex", "Deus Ex"}, {"", nullptr}, {"Gone Mod", nullptr}};
    for (const Case& c : cases) {
        SetLauncherValue("Loader.ini", "Configs", "LastRun", c.lastRun);
        TForm1& form = Open();
        ASSERT_EQ(form.cboGame->count(), 2);
        // Read from the box itself, so the test does not depend on the order in which the games
        // are listed.
        const QString expected =
            c.selected ? QString::fromLatin1(c.selected) : form.cboGame->itemText(0);
        EXPECT_EQ(form.cboGame->currentText(), expected) << c.lastRun;
    }
}

TEST_F(StartupTest, OnlyUpperCaseNamesKeysListAGame) {
    testenv::WriteHostFile(Game("System/Setup.exe"), "MZ");
    testenv::WriteHostFile(Game("System/deusex.bak"), "MZ");
    // The program exists and has a display name, but its key is not in upper case like the
    // DEUSEX.EXE of the fixture, so it must not appear in the list.
    SetLauncherValue("Mods.ini", "Names", "Setup.exe", "Setup");
    TForm1& form = Open();
    EXPECT_EQ(Items(form.cboGame), QStringList{"Deus Ex"});
}

TEST_F(StartupTest, NumericFieldsTakeDigitsOnly) {
    // The filter returns the character to let it through and 0 to swallow it. Backspace has to
    // pass, or the field could not be corrected.
    EXPECT_EQ(TForm1::edtNumericLimit('7'), '7');
    EXPECT_EQ(TForm1::edtNumericLimit('\b'), '\b');
    for (char c : {'a', '-', ' ', '\t', '\r', '\x16', '.'})
        EXPECT_EQ(TForm1::edtNumericLimit(c), 0) << int(c);

    TForm1& form = Open();
    for (QLineEdit* field : {form.edtFPSLimit, form.edtLatency, form.edtCustomWidth,
                             form.edtCustomHeight, form.edtCache}) {
        // The load may have put a value in the field, which would mix with the typed keys.
        field->clear();
        // Of "1x2-3" the digits 123 remain, and the Backspace then takes the 3, which leaves 12.
        QTest::keyClicks(field, "1x2-3");
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), QStringLiteral("12")) << field->objectName().toStdString();
    }
}

// Adds the deletion of host files to the fixture and makes its helpers public, for the prepare
// steps of the tables below.
class FatalStartTest : public WindowTest {
public:
    void RemoveHost(const std::string& host) { std::remove(host.c_str()); }
    using WindowTest::Game;
    using WindowTest::SetLauncherValue;
    using WindowTest::Settings;
};

TEST_F(FatalStartTest, EndsWithExitCode20) {
    struct Case {
        const char* name;
        // A std::function, because these lambdas capture the test to reach its helpers.
        std::function<void()> prepare;
        std::string message;
    };
    // In the last row neither the drivers nor the game can be found, and the message is the one
    // about renderers: they are looked for before the games.
    const Case cases[] = {
        {"no renderer driver",
         [this] {
             // Both drivers have to go, since a single one left would still give a renderer to
             // choose. The names keep the exact case of the host files.
             RemoveHost(Game("System/D3D9Drv.dll"));
             RemoveHost(Game("System/OpenGLDrv.DLL"));
         },
         "At least one renderer must be defined in veltrane.ini"},
        {"no game", [this] { RemoveHost(Game("System/DeusEx.exe")); },
         "No game executables found in DeusExPath."},
        {"no trailing backslash",
         [this] { SetLauncherValue("Loader.ini", "Paths", "DeusExPath", "C:\\DeusEx"); },
         "At least one renderer must be defined in veltrane.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back the files that the previous round deleted; otherwise its error would come up
        // again here.
        InstallFixture();
        c.prepare();
        Open();
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].caption, "Error");
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
        EXPECT_EQ(m_dialogs.boxes[0].text, c.message);
        // Exactly one entry: the start asks to end once, and does not go on to a second error.
        EXPECT_EQ(m_exitCodes, std::vector<int>{20});
    }
}

TEST_F(StartupTest, OddLauncherFilesStillOpenTheWindow) {
    // Random bytes in Mods.ini, a huge display name, an INI path outside the game.
    std::string junk;
    // The remainder lies between 0 and 254, so the bytes run from 1 to 255: i = 1 gives 7919 % 255
    // = 14 and so byte 15. They are the same in every run, so a failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>(1 + (i * 7919) % 255); // no NUL: reading stops there
    // The valid sections come after the junk, so the game is listed only if reading gets past it.
    testenv::WriteHostFile(Settings("Mods.ini"),
                           junk + "\r\n[Names]\r\nDEUSEX.EXE=" + std::string(2000, 'N') +
                               "\r\n[DEUSEX.EXE]\r\nIniFileName=..\\..\\outside.ini\r\n");
    // Exists so that the INI path leading out of the game folder ends at a real file.
    testenv::WriteHostFile(m_driveC + "/outside.ini", "[Engine.Engine]\n");
    TForm1& form = Open();
    ASSERT_EQ(form.cboGame->count(), 1);
    EXPECT_EQ(form.cboGame->itemText(0).size(), 1023); // a value reads at most 1023 characters
    EXPECT_TRUE(m_exitCodes.empty());
}

// A game whose main INI is gone must not lock the player out at every start:
// another game is chosen, or the Paths page opens when no game can be loaded.
TEST_F(FatalStartTest, GameWithoutItsIniIsNotLoaded) {
    struct Case {
        const char* name;
        bool secondGame;
        std::function<void()> prepare;
        const char* warning;
    };
    const Case cases[] = {
        {"last game's INI missing, another game", true,
         [this] { RemoveHost(Game("System/DeusEx.ini")); },
         "The game \"Deus Ex\" cannot be loaded: C:\\DeusEx\\System\\DeusEx.ini not found. "
         "\"HDTP\" is chosen instead; please correct the game on the Mods page."},
        {"last game saved without an INI, another game", true,
         [this] { SetLauncherValue("Mods.ini", "DEUSEX.EXE", "IniFileName", ""); },
         "The game \"Deus Ex\" cannot be loaded: C:\\DeusEx\\ not found. \"HDTP\" is chosen "
         "instead; please correct the game on the Mods page."},
        {"only game's INI missing", false, [this] { RemoveHost(Game("System/DeusEx.ini")); },
         "No game can be loaded: C:\\DeusEx\\System\\DeusEx.ini not found. Please check your "
         "path settings and the games on the Mods page."},
        {"only game's section missing", false,
         [this] { TIniFile(ZPath(Settings("Mods.ini"))).RemoveSection("DEUSEX.EXE"); },
         "No game can be loaded: C:\\DeusEx\\ not found. Please check your path settings and "
         "the games on the Mods page."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture();
        if (c.secondGame) {
            testenv::WriteHostFile(Game("System/HDTP.exe"), "MZ");
            // The limit of 61 differs from the 120 in the fixture's DeusEx.ini, so the field later
            // shows which game's INI was loaded.
            testenv::WriteHostFile(Game("System/hdtp.ini"),
                                   "[WinDrv.WindowsClient]\nFPSLimit=61\n");
        }
        // Makes Deus Ex the first choice in every row, so that the load has to fail on it before
        // it turns to another game.
        SetLauncherValue("Loader.ini", "Configs", "LastRun", "Deus Ex");
        c.prepare();
        TForm1& form = Open();
        // Unlike the fatal cases above, this start only warns and keeps the window open, so that
        // the player can correct the settings.
        EXPECT_TRUE(m_exitCodes.empty());
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Warning);
        EXPECT_EQ(m_dialogs.boxes[0].text, c.warning);
        if (c.secondGame) {
            EXPECT_EQ(form.PageControl1->currentWidget(), form.MainSheet);
            EXPECT_EQ(form.cboGame->currentText(), QStringLiteral("HDTP"));
            EXPECT_EQ(form.edtFPSLimit->text(), QStringLiteral("61"));
        } else {
            EXPECT_EQ(form.PageControl1->currentWidget(), form.PathsSheet);
            // The path is filled in although no game was loaded, so it can be checked on the page
            // that opens.
            EXPECT_EQ(form.edtDXPath->text(), QStringLiteral("C:\\DeusEx\\"));
            EXPECT_EQ(form.cboGame->count(), 0);
        }
    }
}

} // namespace
