// Program start: the command line, the application object, the main window
// with its start-up, the forms' font, then the message loop.

#include "app/commandline.h"
#include "config/helpers.h"
#include "system/singleinstance.h"
#include "ui/formdialogs.h"
#include "ui/veltunit.h"
#include "ui/win8theme.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <iostream>

int main(int argc, char* argv[]) {
    if (const auto exitCode = HandleCommandLine(argc, argv, std::cout, std::cerr))
        return *exitCode;

    // A second launcher would write the same files: raise the open one.
    platform::SingleInstance instance(GetSettingsFolder());
    if (!instance.IsFirst()) {
        if (instance.AskFirstToRaise())
            return 0;
        std::cerr << "veltrane: Veltrane is already running but does not answer.\n";
        return 1;
    }

    QApplication app(argc, argv);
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
    return exitCode;
}
