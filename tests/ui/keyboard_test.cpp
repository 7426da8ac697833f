// The keyboard, as a player uses it: key events sent to the shown window.

#include "uitest.h"

#include "system/process.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {

using uitest::WindowTest;

class KeyboardTest : public WindowTest {
protected:
    // The window shown and active, so that Tab really moves the focus.
    TForm1& OpenActive(QWidget* TForm1::*page) {
        TForm1& form = Open();
        form.PageControl1->setCurrentWidget(form.*page);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        return form;
    }
};

// Tab and Backtab leave a numeric field, Delete deletes in it, and the
// cursor keys move in it; only typed characters are filtered.
TEST_F(KeyboardTest, NumericFieldsLetNavigationAndEditingKeysThrough) {
    TForm1& form = OpenActive(&TForm1::MainSheet);
    for (QLineEdit* field : {form.edtFPSLimit, form.edtLatency, form.edtCache})
        field->clear();

    form.edtFPSLimit->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "5");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "7");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "8");
    EXPECT_EQ(form.edtFPSLimit->text(), QStringLiteral("5"));
    EXPECT_EQ(form.edtLatency->text(), QStringLiteral("7"));
    EXPECT_EQ(form.edtCache->text(), QStringLiteral("8"));
    EXPECT_EQ(QApplication::focusWidget(), form.edtCache);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.edtLatency);

    for (QLineEdit* field : {form.edtFPSLimit, form.edtLatency, form.edtCustomWidth,
                             form.edtCustomHeight, form.edtCache}) {
        field->setText(QStringLiteral("1234"));
        field->setCursorPosition(0);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClicks(field, "9x");
        EXPECT_EQ(field->text(), QStringLiteral("2394")) << field->objectName().toStdString();
    }
}

// The settings box is a tab stop like every other control: Tab moves on and
// never types a tab character into the settings.
TEST_F(KeyboardTest, TabLeavesTheRendererSettings) {
    TForm1& form = OpenActive(&TForm1::RendererSheet);
    const QString settings = form.mmoRendererSettings->toPlainText();
    ASSERT_FALSE(settings.isEmpty());
    form.mmoRendererSettings->setFocus();
    QTest::keyClick(form.mmoRendererSettings, Qt::Key_Tab);
    EXPECT_EQ(form.mmoRendererSettings->toPlainText(), settings);
    EXPECT_EQ(QApplication::focusWidget(), form.cboRendererSelect);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.mmoRendererSettings);
}

// Enter on the focused push button presses it, as Space does and as on
// Windows, on every page.
TEST_F(KeyboardTest, EnterPressesTheFocusedButtonOnEveryPage) {
    SetWinRunPath(m_root / "no-such-winrun.exe"); // "Run!" is pressed too
    TForm1& form = OpenActive(&TForm1::MainSheet);
    int pressed = 0;
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        for (QPushButton* button : form.PageControl1->widget(page)->findChildren<QPushButton*>()) {
            if (!button->isVisible() || !button->isEnabled())
                continue;
            const std::string name = button->objectName().toStdString();
            QSignalSpy clicks(button, &QAbstractButton::clicked);
            button->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), button) << name;
            const Qt::Key key = pressed % 2 == 0 ? Qt::Key_Return : Qt::Key_Enter;
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicks.count(), 1) << name;
            ++pressed;
        }
    }
    EXPECT_GE(pressed, 16); // every button of the five pages
    SetWinRunPath("");
}

} // namespace
