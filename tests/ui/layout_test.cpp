// The window's controls: kind, parent, place, size and text of each.

#include "uitest.h"

#include "ui/win8theme.h"
#include "widgets/dirbrowsedialog.h"
#include "widgets/hyperlink.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <QImage>

#include <algorithm>
#include <utility>

namespace {

using uitest::WindowTest;

struct ControlRow {
    const char* name;
    const char* kind;   // Qt class
    const char* parent; // objectName of the parent
    int x, y, w, h;
    const char* text; // caption or initial text; nullptr when not checked
};

// clang-format off
const ControlRow kControls[] = {
    {"PageControl1", "QTabWidget", "Form1", 0, 0, 394, 345, nullptr},
    {"lblCredits", "QLabel", "Form1", 4, 345, 312, 15, "Veltrane 2.0.3"},
    {"hypKelmForums", "THyperlink", "Form1", 320, 345, 66, 15, "Kelm Forums"},

    {"cboGame", "QComboBox", "MainSheet", 4, 3, 377, 21, nullptr},
    // 281 wide in the layout, 377 once a listed size (the test game's) is chosen.
    {"cboResolution", "QComboBox", "MainSheet", 4, 27, 377, 21, nullptr},
    {"edtCustomWidth", "QLineEdit", "MainSheet", 296, 27, 33, 21, nullptr},
    {"Label3", "QLabel", "MainSheet", 336, 27, 9, 20, "x"},
    {"edtCustomHeight", "QLineEdit", "MainSheet", 347, 27, 33, 21, nullptr},
    {"cboRenderer", "QComboBox", "MainSheet", 4, 51, 377, 21, nullptr},
    {"GroupBox3", "QGroupBox", "MainSheet", 4, 75, 377, 105, "Loader Options"},
    {"chkCheats", "QCheckBox", "GroupBox3", 8, 16, 97, 17, "Cheats"},
    {"chkSafeMode", "QCheckBox", "GroupBox3", 8, 32, 169, 17, "Safe Mode"},
    {"chkMyDocuments", "QCheckBox", "GroupBox3", 8, 48, 161, 17, "Use \"My Documents\""},
    {"chkUIScaling", "QCheckBox", "MainSheet", 208, 88, 121, 17, "Kelm UI Scaling Fix"},
    {"chkENBSeries", "QCheckBox", "MainSheet", 208, 104, 97, 17, "Use ENBSeries"},
    {"GroupBox1", "QGroupBox", "MainSheet", 4, 179, 377, 105, "General Options"},
    {"chk32bit", "QCheckBox", "GroupBox1", 8, 16, 97, 17, "32-bit graphics"},
    {"chkWindowed", "QCheckBox", "GroupBox1", 8, 32, 145, 17, "Run in Windowed Mode"},
    {"chkDirectSound", "QCheckBox", "GroupBox1", 8, 48, 113, 17, "Use DirectSound"},
    {"chkDirectInput", "QCheckBox", "GroupBox1", 8, 64, 161, 17, "Disable Mouse Acceleration"},
    {"Label1", "QLabel", "GroupBox1", 201, 20, 44, 13, "FPS Limit"},
    {"edtFPSLimit", "QLineEdit", "GroupBox1", 256, 16, 49, 21, nullptr},
    {"Label2", "QLabel", "GroupBox1", 174, 44, 72, 13, "Sound Latency"},
    {"edtLatency", "QLineEdit", "GroupBox1", 256, 40, 49, 21, nullptr},
    {"Label5", "QLabel", "GroupBox1", 192, 68, 56, 13, "Cache (MB)"},
    {"edtCache", "QLineEdit", "GroupBox1", 256, 64, 49, 21, nullptr},
    {"Button1", "QPushButton", "MainSheet", 4, 287, 377, 25, "Run!"},

    {"edtDXPath", "QLineEdit", "PathsSheet", 10, 8, 265, 21, nullptr},
    {"btnDXPath", "QPushButton", "PathsSheet", 280, 8, 93, 21, "Set Deus Ex Path"},
    {"grpNewVision", "QGroupBox", "PathsSheet", 4, 32, 377, 89, ""},
    {"chkNewVision", "QCheckBox", "PathsSheet", 10, 46, 97, 17, "Use New Vision"},
    {"edtNVTexPath", "QLineEdit", "PathsSheet", 10, 64, 265, 21, nullptr},
    {"btnNVTexPath", "QPushButton", "PathsSheet", 280, 64, 93, 21, "Set Texture Path"},
    {"edtNVMapPath", "QLineEdit", "PathsSheet", 10, 88, 265, 21, nullptr},
    {"btnNVMapPath", "QPushButton", "PathsSheet", 280, 88, 93, 21, "Set Map Path"},
    {"grpHDTP", "QGroupBox", "PathsSheet", 4, 121, 377, 89, ""},
    {"chkHDTP", "QCheckBox", "PathsSheet", 10, 131, 97, 17, "Use HDTP"},
    {"edtHDTPTexPath", "QLineEdit", "PathsSheet", 10, 154, 265, 21, nullptr},
    {"btnHDTPTexPath", "QPushButton", "PathsSheet", 279, 154, 93, 21, "Set Texture Path"},
    {"edtHDTPSysPath", "QLineEdit", "PathsSheet", 10, 178, 265, 21, nullptr},
    {"btnHDTPSysPath", "QPushButton", "PathsSheet", 279, 178, 93, 21, "Set System Path"},
    {"grpShifter", "QGroupBox", "PathsSheet", 4, 210, 377, 71, ""},
    {"chkShifter", "QCheckBox", "PathsSheet", 10, 220, 97, 17, "Use Shifter"},
    {"edtShifterPath", "QLineEdit", "PathsSheet", 10, 240, 265, 21, nullptr},
    {"btnShifterPath", "QPushButton", "PathsSheet", 279, 240, 93, 21, "Set System Path"},
    {"btnSavePaths", "QPushButton", "PathsSheet", 4, 286, 377, 25, "Save Path Settings"},

    {"cboRendererSelect", "QComboBox", "RendererSheet", 4, 3, 377, 21, nullptr},
    {"edtRendererName", "QLineEdit", "RendererSheet", 4, 28, 180, 21, ""},
    {"edtRendererCaption", "QLineEdit", "RendererSheet", 200, 28, 179, 21, ""},
    {"edtRendFileName", "QLineEdit", "RendererSheet", 4, 56, 180, 21, ""},
    {"btnRendFileName", "QPushButton", "RendererSheet", 200, 56, 179, 21, "Select File Name"},
    {"mmoRendererSettings", "QPlainTextEdit", "RendererSheet", 4, 88, 377, 193, ""},
    {"btnSaveRenderer", "QPushButton", "RendererSheet", 4, 286, 377, 25, "Save Renderer Settings"},

    {"cboGameSelect", "QComboBox", "ModSheet", 4, 3, 377, 21, nullptr},
    {"edtModFileName", "QLineEdit", "ModSheet", 4, 32, 261, 21, ""},
    {"btnModFileName", "QPushButton", "ModSheet", 280, 32, 99, 21, "Select File Name"},
    {"edtModNameCaption", "QLineEdit", "ModSheet", 4, 56, 377, 21, ""},
    {"grpModBox", "QGroupBox", "ModSheet", 4, 80, 377, 201, "Mod Path Information"},
    {"edtIniPath", "QLineEdit", "grpModBox", 10, 24, 265, 21, ""},
    {"btnIniPath", "QPushButton", "grpModBox", 280, 24, 93, 21, "Set INI"},
    {"edtUserINIPath", "QLineEdit", "grpModBox", 10, 64, 265, 21, ""},
    {"btnUserIniPath", "QPushButton", "grpModBox", 280, 64, 93, 21, "Set User INI"},
    {"edtLogFilePath", "QLineEdit", "grpModBox", 10, 112, 265, 21, ""},
    {"btnLogFilePath", "QPushButton", "grpModBox", 280, 112, 93, 21, "Set Log File"},
    {"edtSavePath", "QLineEdit", "grpModBox", 10, 160, 265, 21, ""},
    {"btnSavePath", "QPushButton", "grpModBox", 280, 160, 93, 21, "Set Save Path"},
    {"btnModSave", "QPushButton", "ModSheet", 4, 286, 377, 25, "Save Mod Settings"},

    {"Memo1", "QPlainTextEdit", "SaveGameSheet", 0, 8, 377, 73,
     // On Linux: nothing of NTFS, which the disk seldom is here.
     "This option will enable you to save some space on your disk by\n"
     "replacing your duplicate Deus Ex save files with hard links.  Optionally,\n"
     "it will compress your unique saved games where the file system can (btrfs)."},
    {"btnCompress", "QPushButton", "SaveGameSheet", 1, 87, 296, 25, "Optimize Save Game Space"},
    {"chkCompress", "QCheckBox", "SaveGameSheet", 304, 91, 73, 17, "Compress"},
    {"pbProgress", "QProgressBar", "SaveGameSheet", 1, 120, 380, 17, nullptr},
    {"mmoStatus", "QPlainTextEdit", "SaveGameSheet", 1, 144, 380, 169, ""},
};
// clang-format on

QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

class LayoutTest : public WindowTest {};

TEST_F(LayoutTest, EveryControlInItsPlace) {
    TForm1& form = Open();
    for (const ControlRow& row : kControls) {
        QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_TRUE(w->inherits(row.kind)) << row.name << " is " << w->metaObject()->className();
        ASSERT_NE(w->parentWidget(), nullptr) << row.name;
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent) << row.name;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w)) {
            // Labels and check boxes fit their text, from the layout's width up.
            EXPECT_EQ(w->height(), row.h) << row.name;
            EXPECT_GE(w->width(), row.w) << row.name;
            EXPECT_GE(w->width(), w->sizeHint().width()) << row.name;
            const auto* label = qobject_cast<QLabel*>(w);
            const int anchorX = label && (label->alignment() & Qt::AlignRight)
                                    ? w->geometry().right() + 1 - row.w
                                    : w->x();
            EXPECT_EQ(QPoint(anchorX, w->y()), QPoint(row.x, row.y)) << row.name;
        } else {
            EXPECT_EQ(w->geometry(), QRect(row.x, row.y, row.w, row.h)) << row.name;
        }
        if (row.text) {
            EXPECT_EQ(TextOf(w).toStdString(), row.text) << row.name;
        }
    }
}

TEST_F(LayoutTest, WindowFrameAndPages) {
    TForm1& form = Open();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Veltrane"));
    EXPECT_EQ(form.size(), QSize(394, 364));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

    const char* captions[] = {"Main", "Paths", "Renderers", "Mods", "Save Opt", "History"};
    const char* pages[] = {"MainSheet", "PathsSheet",    "RendererSheet",
                           "ModSheet",  "SaveGameSheet", "HistorySheet"};
    ASSERT_EQ(form.PageControl1->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(form.PageControl1->tabText(i).toStdString(), captions[i]);
        EXPECT_EQ(form.PageControl1->widget(i)->objectName().toStdString(), pages[i]);
    }
}

TEST_F(LayoutTest, FlagsFontsAndHint) {
    TForm1& form = Open();
    // Hidden until "Custom" is chosen.
    for (QWidget* w :
         {static_cast<QWidget*>(form.edtCustomWidth), static_cast<QWidget*>(form.edtCustomHeight),
          static_cast<QWidget*>(form.Label3)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    // Drop-down lists cannot be typed into; the path fields only show.
    for (QComboBox* box : form.findChildren<QComboBox*>())
        EXPECT_FALSE(box->isEditable()) << box->objectName().toStdString();
    for (QLineEdit* e :
         {form.edtDXPath, form.edtNVTexPath, form.edtShifterPath, form.edtRendererName,
          form.edtRendFileName, form.edtModFileName, form.edtIniPath, form.edtSavePath})
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
    for (QLineEdit* e : {form.edtRendererCaption, form.edtModNameCaption, form.edtFPSLimit})
        EXPECT_FALSE(e->isReadOnly()) << e->objectName().toStdString();
    // Page colour against window colour.
    EXPECT_EQ(form.edtDXPath->palette().color(QPalette::Base),
              form.edtDXPath->palette().color(QPalette::Window));
    EXPECT_NE(form.edtRendererName->palette().color(QPalette::Base),
              form.edtRendererName->palette().color(QPalette::Window));
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(form.mmoStatus->isReadOnly());
    EXPECT_EQ(form.mmoStatus->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.mmoRendererSettings->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.pbProgress->minimum(), 0);
    EXPECT_EQ(form.pbProgress->maximum(), 100);

    // The one hint of the window.
    int hints = 0;
    for (QWidget* w : form.findChildren<QWidget*>())
        hints += w->toolTip().isEmpty() ? 0 : 1;
    EXPECT_EQ(hints, 1);
    EXPECT_EQ(form.chkCompress->toolTip(),
              QStringLiteral("Checked = unique files are compressed (on btrfs)."));

    // Controls with a font of their own.
    EXPECT_EQ(form.Label3->font().pixelSize(), 16);
    EXPECT_TRUE(form.Label3->font().bold());
    EXPECT_EQ(form.hypKelmForums->font().pixelSize(), 12);
    EXPECT_EQ(form.hypKelmForums->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(form.hypKelmForums->EnterFont().underline());
    EXPECT_EQ(form.edtRendererCaption->font().pixelSize(), 11);
}

TEST_F(LayoutTest, TabOrderFollowsTheLayout) {
    TForm1& form = Open();
    const std::vector<QWidget*> main = {
        form.cboGame,         form.cboResolution, form.cboRenderer,    form.edtCustomWidth,
        form.edtCustomHeight, form.chkCheats,     form.chkSafeMode,    form.chkMyDocuments,
        form.chk32bit,        form.chkWindowed,   form.chkDirectSound, form.chkDirectInput,
        form.edtFPSLimit,     form.edtLatency,    form.edtCache,       form.Button1,
        form.chkENBSeries,    form.chkUIScaling};
    // The order in which Tab visits the page's controls.
    std::vector<QWidget*> visited;
    QWidget* w = main.front();
    do {
        if (std::find(main.begin(), main.end(), w) != main.end())
            visited.push_back(w);
        w = w->nextInFocusChain();
    } while (w != main.front() && visited.size() < main.size());
    EXPECT_EQ(visited, main);
}

TEST_F(LayoutTest, SharedDialogsStartAsLaidOut) {
    TForm1& form = Open();
    EXPECT_EQ(form.OpenDialog1.Filter, "Deus Ex EXE|deusex.exe");
    EXPECT_EQ(form.OpenDialog1.Title, "Select your DeusEx.EXE");
    TDirBrowseDialog& d = *form.DirBrowseDialog1;
    EXPECT_FALSE(d.StatusMsg());
    EXPECT_FALSE(d.Centered());
    EXPECT_FALSE(d.FSAncestors());
    EXPECT_FALSE(d.BelowDomain());
    EXPECT_TRUE(d.RootDir());
    EXPECT_FALSE(d.NewStyle());
    EXPECT_EQ(d.UserFlag(), TBDirFlag::bifBrowseFolders);
    EXPECT_EQ(d.StartFlag(), TBStartFlag::ciNone);
}

} // namespace

namespace {

TEST_F(LayoutTest, FormsFontReachesEveryControlButThoseWithTheirOwn) {
    TForm1& form = Open();
    ApplyFormsFont(*qApp, QStringLiteral("Segoe UI"), 9);
    EXPECT_EQ(form.font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(form.font().pointSize(), 9);
    EXPECT_EQ(form.chkCheats->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(form.chkCheats->font().pointSize(), 9);
    EXPECT_EQ(form.Label3->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form.Label3->font().pixelSize(), 16);
    EXPECT_EQ(form.edtRendererCaption->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form.hypKelmForums->font().pixelSize(), 12);
    // Labels still hold their whole caption in the new font.
    EXPECT_GE(form.Label2->width(), form.Label2->sizeHint().width());

    // Push buttons take the forms' font too, shown or not, and their
    // captions fit inside them.
    for (bool shown : {false, true}) {
        if (shown) {
            form.show();
            ApplyFormsFont(*qApp, QStringLiteral("Segoe UI"), 9);
        }
        for (QPushButton* button : form.findChildren<QPushButton*>()) {
            SCOPED_TRACE(button->objectName().toStdString() + (shown ? " shown" : ""));
            EXPECT_EQ(button->font().family(), QStringLiteral("Segoe UI"));
            EXPECT_EQ(button->font().pointSize(), 9);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 4, button->width());
        }
    }
}

// The row of a picture where the frame drawn in outline begins: the first
// row whose middle half is one colour, and not the page's. -1 when none.
int FrameTop(const QImage& picture, const QRect& outline, QRgb page) {
    const int from = outline.left() + outline.width() / 4;
    const int to = outline.right() - outline.width() / 4;
    for (int y = outline.top(); y <= outline.bottom(); ++y) {
        const QRgb first = picture.pixel(from, y);
        bool uniform = first != page;
        for (int x = from; uniform && x <= to; ++x)
            uniform = picture.pixel(x, y) == first;
        if (uniform)
            return y;
    }
    return -1;
}

// Frames and neighbours: no group box frame line runs through a control, and
// no label touches the field it names.
TEST_F(LayoutTest, ControlsClearOfFramesAndNeighbours) {
    TForm1& form = Open();
    ApplyFormsFont(*qApp, QStringLiteral("Segoe UI"), 9);
    form.show();
    for (QWidget* page :
         {form.MainSheet, form.PathsSheet, form.RendererSheet, form.ModSheet, form.SaveGameSheet}) {
        form.PageControl1->setCurrentWidget(page);
        QApplication::processEvents();
        const QImage picture = page->grab().toImage();
        for (QGroupBox* box : page->findChildren<QGroupBox*>()) {
            const QRect outline(box->mapTo(page, QPoint(0, 0)), box->size());
            const int line =
                FrameTop(picture, outline, page->palette().color(QPalette::Window).rgb());
            ASSERT_GE(line, 0) << box->objectName().toStdString();
            for (QWidget* control : page->findChildren<QWidget*>()) {
                if (!(qobject_cast<QCheckBox*>(control) || qobject_cast<QLineEdit*>(control) ||
                      qobject_cast<QPushButton*>(control) || qobject_cast<QLabel*>(control)) ||
                    control->isHidden())
                    continue;
                const QRect r(control->mapTo(page, QPoint(0, 0)), control->size());
                if (!outline.intersects(r))
                    continue;
                EXPECT_FALSE(r.top() <= line && line <= r.bottom())
                    << box->objectName().toStdString() << " frame at " << line << " crosses "
                    << control->objectName().toStdString() << " " << r.top() << ".." << r.bottom();
            }
        }
    }
    for (auto [label, field] :
         {std::pair{form.Label1, form.edtFPSLimit}, std::pair{form.Label2, form.edtLatency},
          std::pair{form.Label5, form.edtCache}})
        EXPECT_LT(label->geometry().right() + 2, field->x()) << label->objectName().toStdString();
}

} // namespace
