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

namespace {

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

std::string TForm1::BeforeGameStart(const TLaunchChoices& choices) {
    SaveDefaults(choices, Config);
    const TScreenSize size = SetIniData(choices, Config);
    SetUserIniData(choices, Config, size.Width, size.Height);
    SetIniDataPaths(choices, Config);
    SetENBData(choices, Config);
    return BuildCommandParms(choices, Config);
}

void TForm1::Button1Click() {
    // Before the Main page was ever loaded there is no game to start.
    if (GameList.empty())
        return;
    const TLaunchChoices choices = LaunchChoices();
    const std::string params = BeforeGameStart(choices);
    const std::string exe = choices.GameExe.value_or(std::string());
    bool started = false;
    std::string error;
    if (const stores::TWrapperCommand* wrapper = stores::ActiveWrapperCommand()) {
        // Wrapper mode: the store's command runs with the chosen game in its
        // executable's place; the program waits for it once the window is gone.
        const TStoreCommand command =
            StartStoreCommand(stores::CommandBeforeExecutable(*wrapper), exe, params);
        if (command.Started)
            stores::SetStartedStoreCommand(command);
        started = command.Started;
        error = command.Error;
    } else {
        TRunResult result = RunProcess(exe, params);
        started = result.Started;
        error = std::move(result.Error);
    }
    if (!started) {
        if (!error.empty() && error.back() != '.')
            error += '.'; // a sentence like every other box, also after ")"
        m_dialogs.MessageBox("Error", error, TMsgKind::Error);
        return;
    }
    close();
    QCoreApplication::quit();
}
