// Program start: the command line, the application object, the main window
// with its start-up, the forms' font, then the message loop.

#include "app/commandline.h"
#include "config/helpers.h"
#include "config/installchoice.h"
#include "stores/wrapper.h"
#include "system/hostfs.h"
#include "system/process.h"
#include "system/singleinstance.h"
#include "ui/formdialogs.h"
#include "ui/veltunit.h"
#include "ui/win8theme.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Wrapper mode: the store's command read; nothing, after a message on the
// standard error, when it cannot be used. The message goes out before the
// window system is asked for anything, so that a store's log shows it even
// where no box can open.
std::optional<stores::TWrapperCommand> ReadStoreCommand(const std::vector<std::string>& command,
                                                        std::string& error) {
    stores::TWrapperParse parse = stores::ParseWrapperCommand(
        command, [](const std::string& name) { return hostfs::Env(name.c_str()); });
    error = parse.Error;
    if (!parse.Command)
        std::cerr << "veltrane: " << error << "\n";
    return std::move(parse.Command);
}

// The installation's settings opened and the store's command kept for
// "Run!"; false, after a message on the standard error and in a box, when
// the settings cannot be written.
bool OpenStoreCommand(const stores::TWrapperCommand& command, TFormDialogs& dialogs) {
    try {
        OpenInstallationSettings(command.Installation);
        stores::SetWrapperCommand(command);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "veltrane: " << e.what() << "\n";
        dialogs.MessageBox("Error", e.what(), TMsgKind::Error);
        return false;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto exitCode = HandleCommandLine(argc, argv, std::cout, std::cerr))
        return *exitCode;
    const std::optional<std::vector<std::string>> storeCommand = WrappedCommand(argc, argv);
    std::optional<stores::TWrapperCommand> wrapped;
    std::string wrapError;
    if (storeCommand) {
        LeaveStoreOverlay(argv); // returns when nothing of Steam's had to go
        wrapped = ReadStoreCommand(*storeCommand, wrapError);
        if (!wrapped) {
            // Only the box, before anything of the launcher's settings is touched.
            int qtArgc = ArgumentsBeforeCommand(argc, argv);
            QApplication app(qtArgc, argv);
            QApplication::setApplicationName(QString::fromStdString(kApplicationTitle));
            TQtFormDialogs dialogs;
            dialogs.MessageBox("Error", wrapError, TMsgKind::Error);
            return 2;
        }
    }

    // A second launcher would write the same files: raise the open one.
    platform::SingleInstance instance(GetSettingsFolder());
    if (!instance.IsFirst()) {
        if (instance.AskFirstToRaise()) {
            if (!storeCommand)
                return 0;
            // The store would take the game for ended: say why it did not start.
            std::cerr << "veltrane: Veltrane is already open; close it and start the game "
                         "again.\n";
            return 1;
        }
        std::cerr << "veltrane: Veltrane is already running but does not answer.\n";
        return 1;
    }

    // Qt sees the arguments before "--" only; the store's command is ours.
    int qtArgc = ArgumentsBeforeCommand(argc, argv);
    QApplication app(qtArgc, argv);
    // No display name: Qt would append it to every window title on X11, and
    // the boxes are titled exactly "Warning", "Error" and "Information".
    QApplication::setApplicationName(QString::fromStdString(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(VELTRANE_FILE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("veltrane"));
    // Bitmaps, not the SVG: Qt's SVG image plugin is not always installed.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/veltrane-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    TQtFormDialogs dialogs;
    SetDialogs(&dialogs);
    if (wrapped && !OpenStoreCommand(*wrapped, dialogs)) {
        SetDialogs(nullptr);
        return 2;
    }
    int exitCode = 0;
    {
        TForm1 form(dialogs);
        ApplyFormsFont(app, QStringLiteral("Segoe UI"), 9);
        form.show();
        QTimer raiseRequests;
        QObject::connect(&raiseRequests, &QTimer::timeout, [&] {
            if (!instance.TakeRaiseRequest())
                return;
            form.showNormal();
            form.raise();
            form.activateWindow();
            // A box the window is waiting on comes to the front with it.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->raise();
                modal->activateWindow();
            }
        });
        raiseRequests.start(250);
        exitCode = QApplication::exec();
    }
    SetDialogs(nullptr);
    // Wrapper mode: the session is the store's command; without "Run!" it
    // never started and Veltrane ends as the window did.
    if (const TStoreCommand* started = stores::StartedStoreCommand())
        return WaitForStoreCommand(*started);
    return exitCode;
}
