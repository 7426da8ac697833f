// Saves a picture of each page, for looking at the layout:
//   VELTRANE_SCREENSHOT_DIR=/tmp/shots build/tests/ui/ui_tests --gtest_filter='Screenshots*'

#include "uitest.h"

#include "ui/win8theme.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

namespace {

class Screenshots : public uitest::WindowTest {};

TEST_F(Screenshots, EachPage) {
    const QByteArray dir = qgetenv("VELTRANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set VELTRANE_SCREENSHOT_DIR to save the pictures";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    TForm1& form = Open();
    ApplyFormsFont(*qApp, QStringLiteral("Segoe UI"), 9);
    form.show();
    for (int i = 0; i < form.PageControl1->count(); ++i) {
        form.PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        const QString file =
            QString::fromLocal8Bit(dir) +
            QStringLiteral("/page%1-%2.png").arg(i).arg(form.PageControl1->widget(i)->objectName());
        EXPECT_TRUE(form.grab().save(file)) << file.toStdString();
    }
}

} // namespace
