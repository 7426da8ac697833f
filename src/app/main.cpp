// Program start: the application object, the main window with its start-up,
// the forms' font, then the message loop.

#include "config/helpers.h"
#include "ui/formdialogs.h"
#include "ui/veltunit.h"
#include "ui/win8theme.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromStdString(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(VELTRANE_FILE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("veltrane"));
#ifndef Q_OS_WIN
    // On Windows the windows take the executable's icon resource.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/veltrane.svg")));
#endif

    TQtFormDialogs dialogs;
    SetDialogs(&dialogs);
    int exitCode = 0;
    {
        TForm1 form(dialogs);
        ApplyFormsFont(app, QStringLiteral("Segoe UI"), 9);
        form.show();
        exitCode = QApplication::exec();
    }
    SetDialogs(nullptr);
    return exitCode;
}
