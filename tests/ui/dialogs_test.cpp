// Qt's dialogs as the window opens them, and the window's look in a dark
// palette.

#include "uitest.h"

#include "widgets/hyperlink.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPalette>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

using uitest::WindowTest;

// The names the dialog's list offers, enabled ones only, once the folder has
// been read (at most ten seconds).
QSet<QString> OfferedNames(QFileDialog& dialog) {
    // "listView" is the object name of the list inside Qt's own dialog. Without such a child the
    // result is empty, and the caller's comparison fails instead of crashing.
    auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!list)
        return {};
    QSet<QString> names;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        // Qt reads the folder in the background and hands the rows over through events, so the
        // list stays empty unless events are processed here.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        names.clear();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            const QModelIndex item = list->model()->index(row, 0, root);
            if (item.flags() & Qt::ItemIsEnabled)
                names << item.data().toString();
        }
        // Two is the number of files the test below expects. With fewer, the loop uses its full
        // ten seconds and returns what it has.
        if (names.size() >= 2)
            break;
    }
    return names;
}

class DialogsTest : public WindowTest {};

TEST_F(DialogsTest, OpenDialogShowsTheFilterAsWrittenAndIgnoresCase) {
    testenv::WriteHostFile(Game("System/readme.txt"), "");
    testenv::WriteHostFile(Game("System/DEUSEX.EXE"), "MZ"); // beside DeusEx.exe
    TOpenDialog request;
    request.InitialDir = "C:\\DeusEx\\System";
    // The pattern is all lower case and equals neither file name, so both are offered only if case
    // is ignored; readme.txt shows that the filter still leaves other files out.
    request.Filter = "Deus Ex EXE|deusex.exe";
    request.Title = "Select your DeusEx.EXE";
    const std::unique_ptr<QFileDialog> dialog = CreateOpenDialog(request);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select your DeusEx.EXE"));
    // Qt's own dialog on Linux: a desktop's dialog would match by case.
    EXPECT_FALSE(UsesSystemFileDialogs());
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Deus Ex EXE (deusex.exe)")});
    dialog->show();
    EXPECT_EQ(OfferedNames(*dialog),
              (QSet<QString>{QStringLiteral("DeusEx.exe"), QStringLiteral("DEUSEX.EXE")}));
}

// WCAG's contrast of two colours: 1 (none) to 21.
double Contrast(const QColor& a, const QColor& b) {
    // Each channel is made linear before it is weighted, and the weights add up to 1, so white
    // gives 1 and black 0. Their contrast is 1.05 / 0.05 = 21.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger value over the smaller makes the order of the arguments irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(DialogsTest, LinkIsBlueOnLightPalettesAndReadableOnDarkOnes) {
    TForm1& form = Open();
    const QColor window = form.palette().color(QPalette::Window);
    // The starting palette comes from the machine the test runs on, so plain blue is expected only
    // if that palette is light.
    if (window.lightness() >= 128) {
        EXPECT_EQ(form.hypKelmForums->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }

    QPalette dark = form.palette();
    // Plain blue on this grey has a contrast of about 1.6, far below the 4.5 asked for, so the
    // link has to change its colour to pass.
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    form.setPalette(dark);
    const QColor link = form.hypKelmForums->palette().color(QPalette::WindowText);
    EXPECT_GE(Contrast(link, dark.color(QPalette::Window)), 4.5) << link.name().toStdString();

    QPalette light = dark;
    // Only the background changes back while the text colour stays light, so the link's colour has
    // to follow the background.
    light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    form.setPalette(light);
    EXPECT_EQ(form.hypKelmForums->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

} // namespace
