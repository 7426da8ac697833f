// Saves a picture of each page, for looking at the layout:
//   VELTRANE_SCREENSHOT_DIR=/tmp/shots build/tests/ui/ui_tests --gtest_filter='Screenshots*'

#include "uitest.h"

#include <QString>
#include <QTabWidget>

namespace {

class Screenshots : public uitest::WindowTest {};

TEST_F(Screenshots, EachPage) {
    const QString dir = uitest::ScreenshotDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "set VELTRANE_SCREENSHOT_DIR to save the pictures";
    TForm1& form = Open();
    for (int i = 0; i < form.PageControl1->count(); ++i) {
        QWidget* page = form.PageControl1->widget(i);
        const QString file = dir + QStringLiteral("/page%1-%2.png").arg(i).arg(page->objectName());
        EXPECT_TRUE(uitest::SavePicture(form, page, file)) << file.toStdString();
    }
}

} // namespace
