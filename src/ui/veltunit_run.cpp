// "Run!": the options are saved, the game's files written and the game
// started; then the launcher ends.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "gameconfig/fieldofview.h"
#include "gameconfig/gameconfig.h"
#include "gameconfig/tpdetects.h"
#include "stores/wrapper.h"
#include "system/process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The start of the game on its own thread: RunProcess waits for winrun.exe,
// and under Proton for Proton's own start, which the window never waits on.
struct TPendingRun {
    std::atomic<bool> done{false};
    TRunResult result;
};

// The timer by which the window watches a start still going (tests wait for
// it to go).
const char* const kRunStartName = "RunStart";

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

TLaunchChoices TForm1::LaunchChoices() const {
    TLaunchChoices c;
    const int game = cboGame->currentIndex();
    if (game >= 0 && static_cast<std::size_t>(game) < GameList.size())
        c.GameExe = GameList[static_cast<std::size_t>(game)];
    c.GameName = cboGame->currentText().toStdString();
    c.Resolution = cboResolution->currentText().toStdString();
    c.CustomWidth = Text(edtCustomWidth);
    c.CustomHeight = Text(edtCustomHeight);
    c.RendererName = cboRenderer->currentText().toStdString();
    c.Color32 = chk32bit->isChecked();
    c.Windowed = chkWindowed->isChecked();
    c.DisableMouseAcceleration = chkDirectInput->isChecked();
    c.DirectSound = chkDirectSound->isChecked();
    c.FPSLimit = Text(edtFPSLimit);
    c.Latency = Text(edtLatency);
    c.Cache = Text(edtCache);
    c.UIFixAvailable = chkUIScaling->isEnabled();
    c.UIFix = chkUIScaling->isChecked();
    c.ENBSeries = chkENBSeries->isChecked();
    c.Cheats = chkCheats->isChecked();
    c.SafeMode = chkSafeMode->isChecked();
    c.MyDocuments = chkMyDocuments->isChecked();
    c.NewVision = chkNewVision->isChecked();
    c.HDTP = chkHDTP->isChecked();
    c.Shifter = chkShifter->isChecked();
    return c;
}

QWidget* TForm1::FieldOf(TChoiceField field) const {
    switch (field) {
    case TChoiceField::Resolution:
        return cboResolution;
    case TChoiceField::Width:
        return edtCustomWidth;
    case TChoiceField::Height:
        return edtCustomHeight;
    case TChoiceField::Renderer:
        return cboRenderer;
    case TChoiceField::FPSLimit:
        return edtFPSLimit;
    case TChoiceField::Latency:
        return edtLatency;
    case TChoiceField::Cache:
        return edtCache;
    }
    return cboGame;
}

std::string TForm1::BeforeGameStart(const TLaunchChoices& choices) {
    SaveDefaults(choices, Config);
    const TScreenSize size = SetIniData(choices, Config);
    SetUserIniData(choices, Config, size.Width, size.Height);
    SetIniDataPaths(choices, Config);
    SetENBData(choices, Config);
    return BuildCommandParms(choices, Config);
}

void TForm1::AfterGameStart(bool started, std::string error, const std::string& saveFolder) {
    if (!started) {
        if (!error.empty() && error.back() != '.')
            error += '.'; // a sentence like every other box, also after ")"
        m_dialogs.MessageBox("Error", error, TMsgKind::Error);
        return;
    }
    PruneHistory(saveFolder);
    close();
    QCoreApplication::quit();
}

void TForm1::Button1Click() {
    // Before the Main page was ever loaded there is no game to start; a
    // second press while the game starts starts nothing more.
    if (GameList.empty() || findChild<QTimer*>(kRunStartName, Qt::FindDirectChildrenOnly))
        return;
    const TLaunchChoices choices = LaunchChoices();
    // Every field is checked before the first write: a refused run writes nothing.
    if (const auto faults = LaunchChoiceFaults(choices); !faults.empty()) {
        std::string text;
        for (const TChoiceFault& fault : faults)
            text += (text.empty() ? "" : "\n") + fault.Text;
        m_dialogs.MessageBox("Warning", text, TMsgKind::Warning);
        FieldOf(faults.front().Field)->setFocus();
        return;
    }
    if (const auto fault = MissingUserIniFault(choices, Config)) {
        m_dialogs.MessageBox("Warning", *fault, TMsgKind::Warning);
        return;
    }
    const std::string params = BeforeGameStart(choices);
    const std::string exe = choices.GameExe.value_or(std::string());
    const std::string saveFolder = SnapshotSavesBeforeRun(choices);
    if (const stores::TWrapperCommand* wrapper = stores::ActiveWrapperCommand()) {
        // Wrapper mode: the store's command runs with the chosen game in its
        // executable's place; the program waits for it once the window is gone.
        const TStoreCommand command =
            StartStoreCommand(stores::CommandBeforeExecutable(*wrapper), exe, params);
        if (command.Started)
            stores::SetStartedStoreCommand(command);
        AfterGameStart(command.Started, command.Error, saveFolder);
        return;
    }
    auto pending = std::make_shared<TPendingRun>();
    Button1->setEnabled(false);
    // The thread owns what it needs; a window closed meanwhile leaves it to
    // finish the start alone.
    std::thread([pending, exe, params] {
        pending->result = RunProcess(exe, params);
        pending->done.store(true, std::memory_order_release);
    }).detach();
    // The window looks at the start between its events.
    auto* poll = new QTimer(this);
    poll->setObjectName(kRunStartName);
    connect(poll, &QTimer::timeout, this, [this, poll, pending, saveFolder] {
        if (!pending->done.load(std::memory_order_acquire))
            return;
        poll->stop();
        poll->setObjectName(QString());
        poll->deleteLater();
        Button1->setEnabled(true);
        RunHandler([&] {
            AfterGameStart(pending->result.Started, pending->result.Error, saveFolder);
        });
    });
    poll->start(20);
}
