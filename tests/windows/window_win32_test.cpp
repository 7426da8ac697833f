// The window as a Windows program: the first start in the local application
// data folder, the Main page loaded from a game folder whose name has blanks
// and letters outside ASCII, and "Run!" starting the stand-in game with
// CreateProcess. Pictures of the window go to VELTRANE_SCREENSHOT_DIR when it
// is set.

#include "config/defaultfiles.h"
#include "config/helpers.h"
#include "config/inifile.h"
#include "system/dcommon.h"
#include "system/display.h"
#include "system/platform.h"
#include "uitest.h"
#include "win32test.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

using namespace platform;
using win32test::RemoveTree;

// Fixture for tests that start the real window against a real settings folder. SetUp empties the
// settings and game folders, resets the global Config and replaces the process-wide dialogs,
// display modes and exit hook; TearDown puts those three back and empties the folders again. A
// test prepares its files first and only then builds a TForm1, since the window reads them as it
// starts, and afterwards checks m_dialogs, m_exitCodes and the files on disk.
class WindowWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp here, before RemoveTree can touch the settings of a real
        // account.
        if (!win32test::ProfileMayBeLost())
            GTEST_SKIP() << "set VELTRANE_TEST_THROWAWAY_PROFILE=1 in a profile that may be lost";
        // Both folder names end in a backslash so that file names can be appended; RemoveTree adds
        // its own, so the last character is cut off for it.
        m_settings = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + "\\Veltrane\\";
        RemoveTree(m_settings.substr(0, m_settings.size() - 1));
        RemoveTree(m_game.substr(0, m_game.size() - 1));
        // Config is global and would otherwise carry values from an earlier test in the same
        // process.
        Config = TLauncherConfig{};
        m_oldDialogs = SetDialogs(&m_dialogs);
        // Fixed modes keep the resolution list independent of the machine's display. 1920x1080
        // matches the INI file from InstallGame, 1280x720 is what the Run! test switches to.
        m_oldModes = SetDisplayModeSource([] {
            return std::vector<TDisplayMode>{{32, 1920, 1080, 60, 0, 0}, {32, 1280, 720, 60, 0, 0}};
        });
        m_oldHook = SetExitHook([this](int code) { m_exitCodes.push_back(code); });
        m_active = true;
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too. Nothing has been saved then, and
        // m_settings is still empty: its size minus 1 wraps round, substr yields "", and
        // RemoveTree would list "\*".
        if (!m_active)
            return;
        // The hook captures this and the dialogs are a member, so both must be out of the
        // process-wide settings before the fixture is destroyed.
        SetExitHook(m_oldHook);
        SetDisplayModeSource(m_oldModes);
        SetDialogs(m_oldDialogs);
        RemoveTree(m_settings.substr(0, m_settings.size() - 1));
        RemoveTree(m_game.substr(0, m_game.size() - 1));
    }

    // The stand-in game with its INI files, and the launcher files pointing at it.
    void InstallGame() {
        ASSERT_TRUE(CreateFolder(m_game));
        ASSERT_TRUE(CreateFolder(m_game + "System"));
        const auto game = ReadWholeFile(win32test::ProgramFolder() + "fakegame.exe");
        ASSERT_TRUE(game) << "fakegame.exe is built next to the tests";
        // The values here are what the tests look for later: the render device shows up as
        // "DirectX 9", the viewport as "1920x1080", and Run! turns 1920 into 1280 and True into
        // False. The DLL is just two letters, not a loadable library.
        const std::pair<const char*, std::string> files[] = {
            {"DeusEx.exe", *game},
            {"D3D9Drv.dll", "MZ"},
            {"DeusEx.ini", "[Engine.Engine]\r\nGameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n"
                           "[WinDrv.WindowsClient]\r\nFullscreenViewportX=1920\r\n"
                           "FullscreenViewportY=1080\r\nStartupFullscreen=True\r\n"
                           "[Core.System]\r\nPaths=..\\System\\*.u\r\n"},
            {"User.ini", "[Engine.PlayerPawn]\r\nDesiredFOV=75\r\n"},
        };
        for (const auto& [name, content] : files)
            ASSERT_TRUE(WriteFileAtomic(m_game + "System\\" + name, content)) << name;
        ASSERT_TRUE(CreateFolder(m_settings));
        // A copy of the built-in text, because SetValue edits it in place; apart from the path
        // every entry keeps its default.
        std::string loader(*FindDefaultResource("LOADER1"));
        ini::SetValue(loader, "Paths", "DeusExPath", m_game);
        ASSERT_TRUE(WriteFileAtomic(m_settings + "Loader.ini", loader));
        for (const auto& [name, resource] :
             {std::pair{"Mods.ini", "MODS1"}, std::pair{"Renderers.ini", "RENDERERS1"}})
            ASSERT_TRUE(
                WriteFileAtomic(m_settings + name, std::string(*FindDefaultResource(resource))));
    }

    // Does nothing without a picture folder. A failed save is reported but lets the test go on.
    void Picture(TForm1& form, QWidget* page, const char* name) {
        const QString dir = uitest::ScreenshotDir();
        if (!dir.isEmpty()) {
            EXPECT_TRUE(uitest::SavePicture(form, page, dir + "/" + name));
        }
    }

    const std::string m_game = "C:\\Program Files\\Déus Ex Window\\";
    std::string m_settings;
    // Both the process-wide dialogs and the ones handed to TForm1. It records the boxes and offers
    // shown, and gives the answers queued beforehand.
    uitest::ScriptedDialogs m_dialogs;
    std::vector<int> m_exitCodes;

private:
    // Set at the end of SetUp, once all the old values are saved; TearDown acts only then.
    bool m_active = false;
    IDialogs* m_oldDialogs = nullptr;
    TDisplayModeSource m_oldModes;
    TExitHook m_oldHook;
};

TEST_F(WindowWin32Test, FirstStartOpensThePathsPage) {
    TForm1 form(m_dialogs);
    form.show();
    EXPECT_EQ(form.PageControl1->currentWidget(), form.PathsSheet);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Warning");
    EXPECT_EQ(m_dialogs.boxes[0].text, "Please check your path settings.");
    // SetUp removed the folder, so the start itself must have written these. They equal the
    // built-in texts exactly: the path warned about is left as it was.
    for (const auto& [name, resource] :
         {std::pair{"Loader.ini", "LOADER1"}, std::pair{"Mods.ini", "MODS1"},
          std::pair{"Renderers.ini", "RENDERERS1"}})
        EXPECT_EQ(ReadWholeFile(m_settings + name), std::string(*FindDefaultResource(resource)))
            << name;
    EXPECT_EQ(form.edtDXPath->text().toStdString(), "C:\\DeusEx\\");
    EXPECT_TRUE(m_exitCodes.empty());
    Picture(form, form.PathsSheet, "windows-first-start.png");
}

// A start after the game folder moved, where the stores left the game:
// stores_win32.py makes a prefix with their registry keys and folders (the
// default C:\DeusEx\ among them) and names, in VELTRANE_TEST_STORE_OFFER, the
// lines the list must offer ("|" between them). The first one chosen, the
// Main page loads its game.
class Win32StoreOffer : public WindowWin32Test {};

TEST_F(Win32StoreOffer, FirstStartOffersTheStoresGames) {
    const char* const names = std::getenv("VELTRANE_TEST_STORE_OFFER");
    if (!names)
        GTEST_SKIP() << "stores_win32.py runs this in a prefix with the stores' keys";
    std::vector<std::string> offer;
    // Splits at the bars. For "A|B", bar is 1, "A" is stored and two characters go; then find
    // returns npos, min makes it 1, "B" is stored and the rest is empty. A bar at the end adds no
    // empty entry.
    for (std::string_view rest = names; !rest.empty();) {
        const std::size_t bar = std::min(rest.find('|'), rest.size());
        offer.emplace_back(rest.substr(0, bar));
        rest.remove_prefix(std::min(bar + 1, rest.size()));
    }
    ASSERT_FALSE(offer.empty());
    // The folder follows the first ": " of the line. The colon of a drive such as "C:\" has no
    // blank after it and is not mistaken for it.
    const std::string folder = offer[0].substr(offer[0].find(": ") + 2);
    ASSERT_TRUE(CreateFolder(m_settings));
    std::string loader(*FindDefaultResource("LOADER1"));
    ini::SetValue(loader, "Paths", "DeusExPath", "C:\\Moved Deus Ex\\");
    ASSERT_TRUE(WriteFileAtomic(m_settings + "Loader.ini", loader));

    // Queued before the window is built, because the list is asked for during the start; 0 picks
    // the first line.
    m_dialogs.installationAnswers.push_back(0);
    TForm1 form(m_dialogs);
    form.show();
    ASSERT_EQ(m_dialogs.installationOffers.size(), 1u);
    EXPECT_EQ(m_dialogs.installationOffers[0], offer);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes.front().text;
    EXPECT_EQ(form.PageControl1->currentWidget(), form.MainSheet);
    EXPECT_EQ(form.GameList, std::vector<std::string>{folder + "System\\DeusEx.exe"});
    EXPECT_EQ(TIniFile(m_settings + "Loader.ini").ReadValue("Paths", "DeusExPath", ""), folder);

    // "Set Deus Ex Path" offers the list again, the game in use selected;
    // closing it changes nothing.
    form.PageControl1->setCurrentWidget(form.PathsSheet);
    m_dialogs.installationAnswers.push_back(std::nullopt);
    form.btnDXPath->click();
    ASSERT_EQ(m_dialogs.installationOffers.size(), 2u);
    EXPECT_EQ(m_dialogs.installationOffers[1], offer);
    // The line selected in each offer: none at the start, as the moved folder is not in the list,
    // then the first, now in use.
    EXPECT_EQ(m_dialogs.installationCurrent, (std::vector<int>{-1, 0}));
    EXPECT_EQ(form.edtDXPath->text().toStdString(), folder);
    EXPECT_TRUE(m_exitCodes.empty());
}

TEST_F(WindowWin32Test, MainPageLoadedFromTheGameFolder) {
    InstallGame();
    TForm1 form(m_dialogs);
    form.show();
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes.front().text;
    EXPECT_EQ(form.PageControl1->currentWidget(), form.MainSheet);
    EXPECT_EQ(form.GameList, std::vector<std::string>{m_game + "System\\DeusEx.exe"});
    EXPECT_EQ(form.cboGame->currentText(), QStringLiteral("Deus Ex"));
    EXPECT_EQ(form.cboResolution->currentText(), QStringLiteral("1920x1080"));
    EXPECT_EQ(form.cboRenderer->currentText(), QStringLiteral("DirectX 9"));
    EXPECT_EQ(Config.UserBasePath, m_game);
    Picture(form, form.MainSheet, "windows-main.png");
}

TEST_F(WindowWin32Test, RunStartsTheGameWithItsChoices) {
    InstallGame();
    {
        TForm1 form(m_dialogs);
        form.show();
        ASSERT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes.front().text;
        // findText gives -1 for a missing entry, which would clear the choice; the modes from
        // SetUp provide this one.
        form.cboResolution->setCurrentIndex(form.cboResolution->findText("1280x720"));
        form.chkSafeMode->setChecked(true);
        form.chkWindowed->setChecked(true);
        form.Button1->click();
        ASSERT_TRUE(uitest::WaitForRun(form)); // the start runs beside the window
        EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes.front().text;
        EXPECT_FALSE(form.isVisible()); // the launcher ends after the start
    }
    const std::string started = m_game + "System\\started.txt";
    // The game writes its file in its own time after the process is created, so look every 50 ms
    // for up to a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FileExists(started) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string exe = m_game + "System\\DeusEx.exe";
    // The flag comes from the default Loader.ini, so the expected command line follows it instead
    // of assuming either value.
    const std::string cheats =
        TIniFile(m_settings + "Loader.ini").ReadFlag("Configs", "Cheats") ? "-hax0r " : "";
    // Three lines: the command line, the priority class in hex (40 is idle) and the affinity mask
    // (1 is the first processor).
    EXPECT_EQ(ReadWholeFile(started).value_or("<not started>"),
              "\"" + exe + "\" -safe " + cheats + "INI=\"" + m_game +
                  "System\\DeusEx.ini\" USERINI=\"" + m_game + "System\\User.ini\" ABSLOG=\"" +
                  m_game + "System\\DeusEx.log\"\n40\n1\n");
    const TIniFile game(m_game + "System\\DeusEx.ini");
    EXPECT_EQ(game.ReadValue("WinDrv.WindowsClient", "FullscreenViewportX", ""), "1280");
    EXPECT_EQ(game.ReadValue("WinDrv.WindowsClient", "StartupFullscreen", ""), "False");
    EXPECT_EQ(TIniFile(m_settings + "Loader.ini").ReadValue("Configs", "LastRun", ""), "Deus Ex");
}

TEST(WindowsDialogs, OpenFileDialogIsWindowsOwn) {
    // Qt's own dialog is chosen only by an option; without it Qt shows the
    // system's dialog when the dialog is opened.
    ASSERT_TRUE(UsesSystemFileDialogs());
    TOpenDialog request;
    request.InitialDir = "C:\\windows";
    // The dialog is created but not opened, so nobody has to close it.
    EXPECT_FALSE(CreateOpenDialog(request)->testOption(QFileDialog::DontUseNativeDialog));
}

TEST(ProgramResources, VersionRecordManifestAndIcon) {
    const std::wstring exe = win32test::W(win32test::ProgramFolder() + "veltrane.exe");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "veltrane.exe is copied next to the tests";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    // VerQueryValueW returns pointers into info, not copies, so info must outlive fixed and the
    // texts below.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
    for (const auto& [key, value] :
         {std::pair{L"FileDescription", L"Veltrane"}, std::pair{L"ProductName", L"Veltrane"},
          std::pair{L"InternalName", L"VELTRANE.EXE"},
          std::pair{L"OriginalFilename", L"VELTRANE.EXE"}, std::pair{L"FileVersion", L"2.0.3.0"}}) {
        wchar_t* text = nullptr;
        // The block is named by language and code page in hex: 0409 is US English, 04E4 is 1252.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + key;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
            << path.size();
        EXPECT_EQ(std::wstring(text), value);
    }

    // Mapped as data, the program's resources can be read without running any of its code.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module);
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_TRUE(manifest);
    // Resource data has no terminating zero, so its length must come from SizeofResource.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "level=\"asInvoker\"", ">true/pm</dpiAware>"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_TRUE(FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14))); // RT_GROUP_ICON
    FreeLibrary(module);
}

} // namespace
