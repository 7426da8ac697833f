/*
 * Supplies the window tests with a repeatable world: files of a small game, launcher settings,
 * fixed display modes and dialogs that answer from queues. WindowTest::SetUp writes the files and
 * then installs process-wide replacements for display modes, exit and dialogs, keeping the old
 * ones for TearDown to put back. A test queues its answers in m_dialogs before the action that
 * asks for them, since an empty queue gives a default answer at once instead of waiting. The free
 * functions drive a live form by serving Qt events, or poll the disk for what another process
 * writes.
 */
#include "uitest.h"

#include "config/defaultfiles.h"
#include "config/inifile.h"
#include "ui/win8theme.h"
#include "widgets/dirbrowsedialog.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

namespace uitest {

QString ScreenshotDir() {
    const QString dir = QString::fromLocal8Bit(qgetenv("VELTRANE_SCREENSHOT_DIR"));
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

// The font is set before the window is shown, and events are served after the page change so that
// layout is settled when the picture is grabbed.
bool SavePicture(TForm1& form, QWidget* page, const QString& file) {
    ApplyFormsFont(*qApp, QStringLiteral("Segoe UI"), 9);
    form.show();
    form.PageControl1->setCurrentWidget(page);
    QApplication::processEvents();
    return form.grab().save(file);
}

TMsgAnswer ScriptedDialogs::MessageBox(const std::string& caption, const std::string& text,
                                       TMsgKind kind) {
    boxes.push_back({caption, text, kind});
    // Only confirmations use up the script; other kinds return Ok and leave confirmAnswers
    // untouched. An unscripted confirmation is refused, so a test must queue each consent it
    // wants.
    if (kind == TMsgKind::Confirmation) {
        if (confirmAnswers.empty())
            return TMsgAnswer::No;
        const TMsgAnswer answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    return TMsgAnswer::Ok;
}

bool ScriptedDialogs::ExecuteOpenDialog(TOpenDialog& dialog) {
    // Stored before FileName is filled in, so the record shows the dialog as the caller prepared
    // it, not the scripted answer.
    openRequests.push_back(dialog);
    if (openAnswers.empty())
        return false;
    const std::optional<std::string> answer = openAnswers.front();
    openAnswers.pop_front();
    // A queued empty optional cancels this one request and is used up, so with {nothing, "a.exe"}
    // the first call returns false and the second picks a.exe.
    if (!answer)
        return false;
    dialog.FileName = *answer;
    return true;
}

// An empty queue and a queued empty optional differ here: the first returns kChooseByHand, the
// second is passed on as a closed list.
std::optional<int> ScriptedDialogs::ChooseInstallation(const std::vector<std::string>& labels,
                                                       int current) {
    installationOffers.push_back(labels);
    installationCurrent.push_back(current);
    if (installationAnswers.empty())
        return kChooseByHand;
    const std::optional<int> answer = installationAnswers.front();
    installationAnswers.pop_front();
    return answer;
}

std::optional<TStoreAction> ScriptedDialogs::ChooseStoreSetup(const std::vector<TStoreRow>& rows) {
    storeOffers.push_back(rows);
    if (storeAnswers.empty())
        return std::nullopt;
    const TStoreAction answer = storeAnswers.front();
    storeAnswers.pop_front();
    return answer;
}

bool ScriptedDialogs::ExecuteDirBrowse(TDirBrowseDialog& dialog) {
    folderTitles.push_back(dialog.Title());
    folderStarts.push_back(dialog.StartDir());
    if (folderAnswers.empty())
        return false;
    const std::optional<std::string> answer = folderAnswers.front();
    folderAnswers.pop_front();
    if (!answer)
        return false;
    dialog.SetDirName(*answer);
    return true;
}

// Existence is the only signal waited for, and the file is then read once, so a writer should put
// it in place complete. Only text ended by a newline counts: "a\nb" gives just "a". A carriage
// return stays on its line.
std::vector<std::string> ReadLinesWhenThere(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!testenv::HostExists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> lines;
    if (!testenv::HostExists(path))
        return lines;
    const std::string text = testenv::ReadHostFile(path);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The test is whether a direct child of that name exists, not whether the timer is active; a
// stopped timer still counts until it is deleted.
bool RunPending(const TForm1& form) {
    // The timer by which "Run!" watches the start (veltunit_run.cpp).
    return form.findChild<QTimer*>(QStringLiteral("RunStart"), Qt::FindDirectChildrenOnly);
}

void WhenModalOpen(std::function<void(QDialog&)> act) {
    // The zero timer fires when events are next served, normally by the dialog's own loop. Events
    // served earlier would run it with no dialog open and fail the first check. A failed check
    // leaves only this lambda, not the test function.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        act(*dialog);
    });
}

bool WaitForRun(TForm1& form) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (RunPending(form) && std::chrono::steady_clock::now() < deadline) {
        // The watching timer lives in this thread, so sleeping alone would never let the start
        // finish; the short sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !RunPending(form);
}

std::vector<std::string> ScriptedDialogs::Texts() const {
    std::vector<std::string> out;
    for (const Box& b : boxes)
        out.push_back(b.text);
    return out;
}

namespace {

const char* const kGameIni = "[Engine.Engine]\r\n"
                             "GameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n"
                             "Root=DeusEx.DeusExRootWindow\r\n"
                             "\r\n"
                             "[WinDrv.WindowsClient]\r\n"
                             "FullscreenViewportX=1920\r\n"
                             "FullscreenViewportY=1080\r\n"
                             "FullscreenColorBits=32\r\n"
                             "StartupFullscreen=True\r\n"
                             "UseDirectInput=True\r\n"
                             "FPSLimit=120\r\n"
                             "\r\n"
                             "[DeusEx.DeusExGameEngine]\r\n"
                             "CacheSizeMegs=64\r\n"
                             "\r\n"
                             "[Galaxy.GalaxyAudioSubsystem]\r\n"
                             "UseDirectSound=True\r\n"
                             "Latency=45\r\n"
                             "\r\n"
                             "[Core.System]\r\n"
                             "Paths=..\\System\\*.u\r\n"
                             "Paths=..\\Maps\\*.dx\r\n"
                             "Paths=..\\Textures\\*.utx\r\n";

} // namespace

// The base class goes first because InstallFixture writes below its m_driveC and m_config.
void WindowTest::SetUp() {
    WineEnvTest::SetUp();
    InstallFixture();
    m_oldModes = SetDisplayModeSource([] {
        return std::vector<TDisplayMode>{{32, 1920, 1080, 60, 0, 0},
                                         {32, 1280, 720, 60, 0, 0},
                                         {32, 800, 600, 75, 0, 0},
                                         {16, 1024, 768, 60, 0, 0},
                                         {32, 640, 480, 60, 0, 0}};
    });
    // The hook captures this fixture, so it must be replaced before the fixture is destroyed;
    // TearDown does that.
    m_oldHook = SetExitHook([this](int code) { m_exitCodes.push_back(code); });
    m_oldDialogs = SetDialogs(&m_dialogs);
}

void WindowTest::InstallFixture() {
    // The form was built on m_dialogs, so it goes before they are reset. They are assigned in
    // place, which keeps the pointer given to SetDialogs valid when a test calls this again.
    m_form.reset();
    m_dialogs = ScriptedDialogs{};
    m_exitCodes.clear();
    Config = TLauncherConfig{};
    std::filesystem::remove_all(m_driveC + "/DeusEx");
    std::filesystem::remove_all(m_config + "/Veltrane");
    testenv::WriteHostFile(Game("System/DeusEx.exe"), "MZ game");
    testenv::WriteHostFile(Game("System/D3D9Drv.dll"), "MZ driver");
    testenv::WriteHostFile(Game("System/OpenGLDrv.DLL"), "MZ driver");
    testenv::WriteHostFile(Game("System/User.ini"), "[Engine.PlayerPawn]\r\nDesiredFOV=75\r\n");
    WriteGameIni(kGameIni);
    // The launcher files start as copies of the built-in defaults; each resource name must exist,
    // as the result is dereferenced unchecked.
    testenv::WriteHostFile(Settings("Loader.ini"), std::string(*FindDefaultResource("LOADER1")));
    testenv::WriteHostFile(Settings("Mods.ini"), std::string(*FindDefaultResource("MODS1")));
    testenv::WriteHostFile(Settings("Renderers.ini"),
                           std::string(*FindDefaultResource("RENDERERS1")));
}

void WindowTest::TearDown() {
    // The window is destroyed while the scripted dialogs and the exit hook are still installed, so
    // nothing it does on closing reaches the real ones.
    m_form.reset();
    SetActiveInstallation(std::nullopt);
    SetDialogs(m_oldDialogs);
    SetExitHook(m_oldHook);
    SetDisplayModeSource(m_oldModes);
    WineEnvTest::TearDown();
}

TForm1& WindowTest::Open() {
    // On a second call the new form is built before the old one is destroyed, so both exist for a
    // moment. The returned reference lasts until the next Open, InstallFixture or TearDown.
    m_form = std::make_unique<TForm1>(m_dialogs);
    return *m_form;
}

void WindowTest::SetLauncherValue(const std::string& file, const std::string& section,
                                  const std::string& key, const std::string& value) {
    // Changes only the file on disk; the global Config is not updated here.
    TIniFile(ZPath(Settings(file))).WriteValue(section, key, value);
}

} // namespace uitest
