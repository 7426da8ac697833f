// The window's controls, its page change and the forum link.

#include "ui/veltunit.h"

#include "system/platform.h"
#include "ui/makecontrol.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "widgets/dirbrowsedialog.h"
#include "widgets/hyperlink.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTextDocument>

#include <algorithm>
#include <initializer_list>
#include <type_traits>

namespace {

// The forum's address when Loader.ini names none.
const char* const kDefaultForumURL = "https://www.moddb.com/games/deus-ex";

// The list is fixed to what code adds: the user picks an entry and cannot type one, so a change
// handler need not deal with free text.
QComboBox* MakeDropDown(QWidget* parent, const char* name, int x, int y, int w, int h) {
    QComboBox* box = Make<QComboBox>(parent, name, x, y, w, h);
    box->setEditable(false);
    return box;
}

// A field that only code fills; with pageColour its background is the grey of
// the page rather than the window colour.
QLineEdit* MakeReadOnly(QWidget* parent, const char* name, int x, int y, int w, int h,
                        bool pageColour = true) {
    // Read-only rather than disabled: the user can still select and copy the text, and the field
    // can still take the focus in the tab order.
    QLineEdit* edit = Make<QLineEdit>(parent, name, x, y, w, h);
    edit->setReadOnly(true);
    if (pageColour) {
        // Base is the role a line edit fills its background with. The palette is copied, changed
        // in that one role and set back, so the text and selection colours stay as they were.
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        edit->setPalette(p);
    }
    return edit;
}

// Gives a memo the grey of a button face in the same way, by its Base role. Both memos that get it
// are read-only, so they look like part of the page and not like a field to type in.
void ButtonFaceBackground(QPlainTextEdit* memo) {
    QPalette p = memo->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    memo->setPalette(p);
}

// The height is in pixels, not points, because the layout places its controls in pixels: a point
// size would grow with the screen's DPI while the controls around the text stay as they are.
QFont OwnFont(const char* family, int pixelHeight, bool bold = false) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

// Qt links the tab order in pairs, so {a, b, c} sets a to b and then b to c; the pairs must be set
// in that order to form one chain. The widgets must exist already and share a window. A list of
// one widget changes nothing.
void ChainTabOrder(std::initializer_list<QWidget*> order) {
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Draws a captioned group box with its caption on the frame line, as the
// layout expects (styles such as Fusion put the caption above the frame,
// whose line then runs through the first row of controls).
class TGroupBoxStyle : public QProxyStyle {
public:
    // Qt asks here where the parts of a group box lie. The frame's top is lowered to the middle of
    // the caption: a caption at y 0 with a height of 14 has its centre at y 6, so the frame starts
    // at 6. Other parts, other controls and boxes without a title keep the base style's places.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        // The cast gives null when the option is not a group box option, so the test of box below
        // must come before its text is read.
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box || box->text.isEmpty())
            return rect;
        if (part == SC_GroupBoxFrame)
            rect.setTop(CaptionRect(box, widget).center().y());
        else if (part == SC_GroupBoxLabel)
            rect = CaptionRect(box, widget);
        return rect;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        // Also handed on unchanged is a box whose frame was not asked for, since the caption is
        // the base style's work in either case.
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box || box->text.isEmpty() ||
            !(box->subControls & SC_GroupBoxFrame)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // An etched frame, broken where the caption sits, then the caption.
        // Styles draw their own frame below the caption's height, so this
        // one is drawn here.
        const QRect frame =
            subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget).adjusted(0, 0, -1, -1);
        // Two pixels wider on both sides, so that the line stops short of the letters.
        const QRect caption = CaptionRect(box, widget).adjusted(-2, 0, 2, 0);
        painter->save();
        // The clip leaves the caption's place out, so the two rectangles can be drawn whole and
        // still show a gap there.
        painter->setClipRegion(QRegion(box->rect).subtracted(caption));
        painter->setBrush(Qt::NoBrush);
        painter->setPen(box->palette.color(QPalette::Mid));
        // A dark and a light rectangle, one pixel apart, make the etched line. drawRect with a
        // thin pen covers one pixel more than the width it is given, hence the subtractions: for a
        // box 377 wide the dark one covers x 0 to 375 and the light one 1 to 376, so neither
        // leaves the box.
        painter->drawRect(frame.adjusted(0, 0, -1, -1));
        painter->setPen(box->palette.color(QPalette::Light));
        painter->drawRect(frame.adjusted(1, 1, 0, 0));
        // Must come before the caption is drawn: the clip set above leaves out the caption's place
        // and would cut the text away.
        painter->restore();
        // The option is const and belongs to the caller, so the frame is taken out of a copy. Left
        // in, the base style would draw its own frame as well.
        QStyleOptionGroupBox rest = *box;
        rest.subControls &= ~SC_GroupBoxFrame;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    }

private:
    // The caption, set in from the frame's left edge.
    QRect CaptionRect(const QStyleOptionGroupBox* box, const QWidget* widget) const {
        // The base class is named on purpose. A plain call to subControlRect would reach the
        // override above, which calls CaptionRect for the label, and the two would call each other
        // without end.
        return QProxyStyle::subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget)
            .translated(6, 0);
    }
};

// A push button whose caption no longer fits (a wider font than the layout
// was drawn with) grows to the left, taking the room from the field beside
// it, so that the caption is never clipped.
void FitButtonCaption(QPushButton* button) {
    // The place from the layout is kept as a property at the first call, and later calls measure
    // from it. Measuring from the present geometry would add new growth to old each time the font
    // changes.
    QVariant design = button->property("designGeometry");
    if (!design.isValid()) {
        button->setProperty("designGeometry", button->geometry());
        design = button->geometry();
    }
    const QRect place = design.toRect();
    QLineEdit* beside = nullptr;
    // Direct children only, since the places compared are relative to the parent that the button
    // and the field share. A field counts when it ends left of the button and overlaps it in
    // height; if several do, the last one found is taken.
    for (QLineEdit* edit :
         button->parentWidget()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A field that was shortened by an earlier call is judged by its first geometry, so the
        // same field is found again.
        const QVariant editDesign = edit->property("designGeometry");
        const QRect e = editDesign.isValid() ? editDesign.toRect() : edit->geometry();
        if (e.right() < place.left() && e.top() < place.bottom() && place.top() < e.bottom())
            beside = edit;
    }
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // The room needed is the caption's width plus the style's frame on both sides and 4 pixels of
    // air.
    const int need = button->fontMetrics().horizontalAdvance(button->text()) + 2 * frame + 4;
    const int grow = std::max(0, need - place.width());
    // The right edge stays. If "Set Deus Ex Path" (x 280, width 93) needs 103, grow is 10: the
    // button moves to x 270, and its field, 265 wide from x 10, shrinks to 255, which keeps the
    // gap between them. With grow at 0 both return to the layout's places.
    button->setGeometry(place.adjusted(-grow, 0, 0, 0));
    if (beside) {
        // Saved before the first shortening; after it, the original width could no longer be read
        // from the field.
        if (!beside->property("designGeometry").isValid())
            beside->setProperty("designGeometry", beside->geometry());
        beside->setGeometry(beside->property("designGeometry").toRect().adjusted(0, 0, -grow, 0));
    }
}

} // namespace

// The window's fonts are Windows fonts; where they are missing, fonts of the
// same widths keep the captions inside their controls.
static void InstallFontSubstitutes() {
    const QStringList sameWidth = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                   QStringLiteral("DejaVu Sans Condensed")};
    for (const char* family : {"Segoe UI", "MS Sans Serif"}) {
        // A family that already has substitutes is left alone, so a choice made elsewhere stands
        // and a second call adds no duplicates. Qt tries the names in the order given, and only
        // where the family itself is missing.
        if (QFont::substitutes(QString::fromLatin1(family)).isEmpty())
            QFont::insertSubstitutions(QString::fromLatin1(family), sameWidth);
    }
}

// Builds the window from the outside in, and the order matters. The substitutes come before the
// fonts that need them, the pages before the controls placed on them, and the loops over
// findChildren after the sheets, because they reach only controls that exist by then. BindEvents
// connects these controls and so has to run afterwards.
void TForm1::CreateControls() {
    InstallFontSubstitutes();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Veltrane"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // A fixed size, because the controls have fixed places and no layout manager moves them. The
    // pages take 345 pixels of the height and the credit line ends at 360.
    setFixedSize(394, 364);
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);

    PageControl1 = Make<QTabWidget>(this, "PageControl1", 0, 0, 394, 345);
    auto addPage = [this](const char* name, const char* caption) {
        // Made without a parent: addTab hands the page to the tab widget, which then owns it.
        QWidget* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(page, QString::fromLatin1(caption));
        return page;
    };
    // PageControl1Change tells Paths, Renderers and Mods by the indexes 1, 2 and 3, which follow
    // from the order of these calls. A page put in before them needs the numbers changed there
    // too.
    MainSheet = addPage("MainSheet", "Main");
    PathsSheet = addPage("PathsSheet", "Paths");
    RendererSheet = addPage("RendererSheet", "Renderers");
    ModSheet = addPage("ModSheet", "Mods");
    SaveGameSheet = addPage("SaveGameSheet", "Save Opt");
    HistorySheet = addPage("HistorySheet", "History");

    // The credit line below the pages: the program's name, then the forum link.
    lblCredits =
        MakeText<QLabel>(this, "lblCredits", 4, 345, 312, 15, "Veltrane " VELTRANE_VERSION);
    lblCredits->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hypKelmForums = MakeText<THyperlink>(this, "hypKelmForums", 320, 345, 66, 15, "Kelm Forums");
    // AutoSizeLabels handles the widgets that carry this property and takes its value as the least
    // width.
    hypKelmForums->setProperty("designWidth", 66);
    QFont linkFont = OwnFont("Segoe UI", 12);
    hypKelmForums->setFont(linkFont);
    UpdateLinkColour();
    // setFont has taken its own copy, so the underline goes only into the font passed to
    // SetEnterFont.
    linkFont.setUnderline(true);
    hypKelmForums->SetEnterFont(linkFont);

    CreateMainSheet();
    CreatePathsSheet();
    CreateRendererSheet();
    CreateModSheet();
    CreateSaveGameSheet();
    CreateHistorySheet();

    DirBrowseDialog1 = new TDirBrowseDialog(this);
    DirBrowseDialog1->setObjectName(QStringLiteral("DirBrowseDialog1"));
    DirBrowseDialog1->SetStatusMsg(false);
    DirBrowseDialog1->SetCentered(false);
    DirBrowseDialog1->SetFSAncestors(false);
    DirBrowseDialog1->SetBelowDomain(false);
    DirBrowseDialog1->SetRootDir(true);

    // Captioned frames drawn as the layout was designed: the caption on the
    // frame line, so that the line passes above the controls at the top.
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        // setStyle does not take ownership, so the box is made the style's parent and the style is
        // deleted with it. Every box gets its own, as a shared one could not belong to a single
        // box.
        auto* style = new TGroupBoxStyle;
        style->setParent(box);
        box->setStyle(style);
    }
    // Enter presses the focused button, as Space does and as on Windows:
    // Qt's buttons take Enter only when they are auto-default.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);
    // Comes after the controls, their texts and their fonts are set, because the widths are
    // measured from them.
    AutoSizeLabels();
    PageControl1->setCurrentWidget(MainSheet);
}

void TForm1::CreateMainSheet() {
    QWidget* p = MainSheet;
    cboGame = MakeDropDown(p, "cboGame", 4, 3, 377, 21);
    cboResolution = MakeDropDown(p, "cboResolution", 4, 27, 281, 21);
    edtCustomWidth = MakeText<QLineEdit>(p, "edtCustomWidth", 296, 27, 33, 21, "1440");
    // A control hidden explicitly stays hidden when the window is shown, so these two fields and
    // the "x" between them appear only once code shows them. They fill the room to the right of
    // cboResolution, which ends at x 284.
    edtCustomWidth->hide();
    Label3 = MakeText<QLabel>(p, "Label3", 336, 27, 9, 20, "x");
    Label3->setFont(OwnFont("MS Sans Serif", 16, true));
    Label3->hide();
    edtCustomHeight = MakeText<QLineEdit>(p, "edtCustomHeight", 347, 27, 33, 21, "900");
    edtCustomHeight->hide();
    cboRenderer = MakeDropDown(p, "cboRenderer", 4, 51, 377, 21);

    // The boxes below are children of this frame, so their places count from its corner: chkCheats
    // at 8, 16 lies at 12, 91 on the page.
    GroupBox3 = Make<QGroupBox>(p, "GroupBox3", 4, 75, 377, 105);
    GroupBox3->setTitle(QStringLiteral("Loader Options"));
    chkCheats = MakeText<QCheckBox>(GroupBox3, "chkCheats", 8, 16, 97, 17, "Cheats");
    chkSafeMode = MakeText<QCheckBox>(GroupBox3, "chkSafeMode", 8, 32, 169, 17, "Safe Mode");
    chkMyDocuments =
        MakeText<QCheckBox>(GroupBox3, "chkMyDocuments", 8, 48, 161, 17, "Use \"My Documents\"");

    GroupBox1 = Make<QGroupBox>(p, "GroupBox1", 4, 179, 377, 105);
    GroupBox1->setTitle(QStringLiteral("General Options"));
    chk32bit = MakeText<QCheckBox>(GroupBox1, "chk32bit", 8, 16, 97, 17, "32-bit graphics");
    chkWindowed =
        MakeText<QCheckBox>(GroupBox1, "chkWindowed", 8, 32, 145, 17, "Run in Windowed Mode");
    chkDirectSound =
        MakeText<QCheckBox>(GroupBox1, "chkDirectSound", 8, 48, 113, 17, "Use DirectSound");
    chkDirectInput = MakeText<QCheckBox>(GroupBox1, "chkDirectInput", 8, 64, 161, 17,
                                         "Disable Mouse Acceleration");
    Label1 = MakeText<QLabel>(GroupBox1, "Label1", 201, 20, 44, 13, "FPS Limit");
    edtFPSLimit = MakeText<QLineEdit>(GroupBox1, "edtFPSLimit", 256, 16, 49, 21, "edtFPSLimit");
    Label2 = MakeText<QLabel>(GroupBox1, "Label2", 174, 44, 72, 13, "Sound Latency");
    edtLatency = MakeText<QLineEdit>(GroupBox1, "edtLatency", 256, 40, 49, 21, "edtLatency");
    Label5 = MakeText<QLabel>(GroupBox1, "Label5", 192, 68, 56, 13, "Cache (MB)");
    edtCache = MakeText<QLineEdit>(GroupBox1, "edtCache", 256, 64, 49, 21, "edtCache");
    // The labels end where the layout ends them and grow to the left, away
    // from their fields.
    for (QLabel* label : {Label1, Label2, Label5})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // These two lie over the right half of the Loader Options frame.
    chkUIScaling = MakeText<QCheckBox>(p, "chkUIScaling", 208, 88, 121, 17, "Kelm UI Scaling Fix");
    chkENBSeries = MakeText<QCheckBox>(p, "chkENBSeries", 208, 104, 97, 17, "Use ENBSeries");
    // They are children of the page and not of the frame, so they must lie above it in the
    // stacking order; under it, the frame would take their mouse clicks.
    chkUIScaling->raise();
    chkENBSeries->raise();

    Button1 = MakeText<QPushButton>(p, "Button1", 4, 287, 377, 25, "Run!");

    // The order is not that of the screen: the custom size fields follow the renderer, and the two
    // boxes over the Loader Options frame come after the Run! button.
    ChainTabOrder({cboGame, cboResolution, cboRenderer, edtCustomWidth, edtCustomHeight, chkCheats,
                   chkSafeMode, chkMyDocuments, chk32bit, chkWindowed, chkDirectSound,
                   chkDirectInput, edtFPSLimit, edtLatency, edtCache, Button1, chkENBSeries,
                   chkUIScaling});
}

void TForm1::CreatePathsSheet() {
    QWidget* p = PathsSheet;
    // The frames come first so that the controls inside them lie on top.
    grpNewVision = Make<QGroupBox>(p, "grpNewVision", 4, 32, 377, 89);
    // None of the three frames gets a caption here, and without one TGroupBoxStyle leaves the
    // drawing to the base style.
    grpHDTP = Make<QGroupBox>(p, "grpHDTP", 4, 121, 377, 89);
    grpShifter = Make<QGroupBox>(p, "grpShifter", 4, 210, 377, 71);

    // From here on the controls are children of the page, though most lie inside a frame. Their
    // places count from the page, and disabling or hiding a frame would not touch them.
    edtDXPath = MakeReadOnly(p, "edtDXPath", 10, 8, 265, 21);
    btnDXPath = MakeText<QPushButton>(p, "btnDXPath", 280, 8, 93, 21, "Set Deus Ex Path");
    chkNewVision = MakeText<QCheckBox>(p, "chkNewVision", 10, 46, 97, 17, "Use New Vision");
    edtNVTexPath = MakeReadOnly(p, "edtNVTexPath", 10, 64, 265, 21);
    btnNVTexPath = MakeText<QPushButton>(p, "btnNVTexPath", 280, 64, 93, 21, "Set Texture Path");
    edtNVMapPath = MakeReadOnly(p, "edtNVMapPath", 10, 88, 265, 21);
    btnNVMapPath = MakeText<QPushButton>(p, "btnNVMapPath", 280, 88, 93, 21, "Set Map Path");
    chkHDTP = MakeText<QCheckBox>(p, "chkHDTP", 10, 131, 97, 17, "Use HDTP");
    edtHDTPTexPath = MakeReadOnly(p, "edtHDTPTexPath", 10, 154, 265, 21);
    btnHDTPTexPath =
        MakeText<QPushButton>(p, "btnHDTPTexPath", 279, 154, 93, 21, "Set Texture Path");
    edtHDTPSysPath = MakeReadOnly(p, "edtHDTPSysPath", 10, 178, 265, 21);
    btnHDTPSysPath =
        MakeText<QPushButton>(p, "btnHDTPSysPath", 279, 178, 93, 21, "Set System Path");
    chkShifter = MakeText<QCheckBox>(p, "chkShifter", 10, 220, 97, 17, "Use Shifter");
    edtShifterPath = MakeReadOnly(p, "edtShifterPath", 10, 240, 265, 21);
    btnShifterPath =
        MakeText<QPushButton>(p, "btnShifterPath", 279, 240, 93, 21, "Set System Path");
    btnSavePaths = MakeText<QPushButton>(p, "btnSavePaths", 4, 286, 377, 25, "Save Path Settings");
    // Where the game runs (store, Wine or Proton, prefix), in the free line
    // below the last frame's fields.
    lblInstallation = MakeText<QLabel>(p, "lblInstallation", 10, 264, 264, 15, "");
    // The text holds store labels and folder names. With Qt's automatic format, a name that looks
    // like markup would be shown as rich text.
    lblInstallation->setTextFormat(Qt::PlainText);
    // Beside it: the stores that start the game through this program.
    btnStoreSetup =
        MakeText<QPushButton>(p, "btnStoreSetup", 279, 262, 93, 19, "Set up in my store");

    ChainTabOrder({chkNewVision, chkShifter, chkHDTP, edtDXPath, btnDXPath, edtNVTexPath,
                   btnNVTexPath, edtNVMapPath, btnNVMapPath, edtHDTPTexPath, btnHDTPTexPath,
                   edtHDTPSysPath, btnHDTPSysPath, edtShifterPath, btnShifterPath, btnStoreSetup,
                   btnSavePaths});
}

void TForm1::CreateRendererSheet() {
    QWidget* p = RendererSheet;
    cboRendererSelect = MakeDropDown(p, "cboRendererSelect", 4, 3, 377, 21);
    edtRendererName = MakeReadOnly(p, "edtRendererName", 4, 28, 180, 21, false);
    edtRendererCaption = Make<QLineEdit>(p, "edtRendererCaption", 200, 28, 179, 21);
    edtRendererCaption->setFont(OwnFont("MS Sans Serif", 11));
    edtRendFileName = MakeReadOnly(p, "edtRendFileName", 4, 56, 180, 21);
    btnRendFileName =
        MakeText<QPushButton>(p, "btnRendFileName", 200, 56, 179, 21, "Select File Name");
    mmoRendererSettings = Make<QPlainTextEdit>(p, "mmoRendererSettings", 4, 88, 377, 193);
    // The wrapping is for display alone: it adds no line breaks to the text that is read back.
    // With both scroll bars off, longer settings are reached with the cursor or the mouse wheel.
    mmoRendererSettings->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmoRendererSettings->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoRendererSettings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A tab stop like every other control: Tab moves on instead of typing a
    // tab character into the settings.
    mmoRendererSettings->setTabChangesFocus(true);
    btnSaveRenderer =
        MakeText<QPushButton>(p, "btnSaveRenderer", 4, 286, 377, 25, "Save Renderer Settings");

    ChainTabOrder({btnSaveRenderer, mmoRendererSettings, cboRendererSelect, edtRendFileName,
                   edtRendererName, btnRendFileName, edtRendererCaption});
}

void TForm1::CreateModSheet() {
    QWidget* p = ModSheet;
    cboGameSelect = MakeDropDown(p, "cboGameSelect", 4, 3, 377, 21);
    edtModFileName = MakeReadOnly(p, "edtModFileName", 4, 32, 261, 21);
    btnModFileName =
        MakeText<QPushButton>(p, "btnModFileName", 280, 32, 99, 21, "Select File Name");
    edtModNameCaption = Make<QLineEdit>(p, "edtModNameCaption", 4, 56, 377, 21);
    grpModBox = Make<QGroupBox>(p, "grpModBox", 4, 80, 377, 201);
    grpModBox->setTitle(QStringLiteral("Mod Path Information"));
    // Children of grpModBox, so their places count from it: btnIniPath at 280, 24 lies at 284, 104
    // on the page. Field and button share this parent, which FitButtonCaption needs to pair them.
    edtIniPath = MakeReadOnly(grpModBox, "edtIniPath", 10, 24, 265, 21);
    btnIniPath = MakeText<QPushButton>(grpModBox, "btnIniPath", 280, 24, 93, 21, "Set INI");
    edtUserINIPath = MakeReadOnly(grpModBox, "edtUserINIPath", 10, 64, 265, 21);
    btnUserIniPath =
        MakeText<QPushButton>(grpModBox, "btnUserIniPath", 280, 64, 93, 21, "Set User INI");
    edtLogFilePath = MakeReadOnly(grpModBox, "edtLogFilePath", 10, 112, 265, 21);
    btnLogFilePath =
        MakeText<QPushButton>(grpModBox, "btnLogFilePath", 280, 112, 93, 21, "Set Log File");
    edtSavePath = MakeReadOnly(grpModBox, "edtSavePath", 10, 160, 265, 21);
    btnSavePath =
        MakeText<QPushButton>(grpModBox, "btnSavePath", 280, 160, 93, 21, "Set Save Path");
    btnModSave = MakeText<QPushButton>(p, "btnModSave", 4, 286, 377, 25, "Save Mod Settings");

    ChainTabOrder({cboGameSelect, edtModFileName, btnModFileName, btnModSave, edtIniPath,
                   btnIniPath, edtUserINIPath, btnUserIniPath, edtLogFilePath, btnLogFilePath,
                   edtSavePath, btnSavePath, edtModNameCaption});
}

void TForm1::CreateSaveGameSheet() {
    QWidget* p = SaveGameSheet;
    Memo1 = Make<QPlainTextEdit>(p, "Memo1", 0, 8, 377, 73);
    Memo1->setReadOnly(true);
    // Without frame and scroll bars, and with the button grey behind it, the memo reads as plain
    // text on the page, yet its text can be selected.
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(1);
    ButtonFaceBackground(Memo1);
    Memo1->setPlainText(QString::fromStdString(platform::SaveOptPageText()));
    btnCompress =
        MakeText<QPushButton>(p, "btnCompress", 1, 87, 296, 25, "Optimize Save Game Space");
    chkCompress = MakeText<QCheckBox>(p, "chkCompress", 304, 91, 73, 17, "Compress");
    chkCompress->setToolTip(QString::fromStdString(platform::SaveOptCompressHint()));
    pbProgress = Make<QProgressBar>(p, "pbProgress", 1, 120, 380, 17);
    // The value is a percentage. Qt ignores a setValue beyond the range, so progress has to be
    // scaled to 0 to 100 before it is set.
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    mmoStatus = Make<QPlainTextEdit>(p, "mmoStatus", 1, 144, 380, 169);
    mmoStatus->setReadOnly(true);
    // One message stays on one row; a longer one is reached with the horizontal scroll bar.
    mmoStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    ButtonFaceBackground(mmoStatus);

    ChainTabOrder({btnCompress, pbProgress, mmoStatus, chkCompress, Memo1});
}

// Connects the controls to their handlers. It needs the controls from CreateControls and must run
// once: a second call would connect everything again and run the handlers twice per click.
void TForm1::BindEvents() {
    // The inner function takes no arguments, so Qt drops those of the signal (the index of
    // activated, the checked state of clicked) and handlers without parameters fit both. Going
    // through RunHandler keeps exceptions out of Qt's event loop, which does not support them.
    // With this as context, the connections end with the window.
    auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    // A selector's change event comes only from the user; code that selects an
    // item calls the handler itself.
    bind(cboGame, &QComboBox::activated, &TForm1::cboGameChange);
    bind(cboResolution, &QComboBox::activated, &TForm1::cboResolutionChange);
    bind(cboRenderer, &QComboBox::activated, &TForm1::cboRendererChange);
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(btnDXPath, &QPushButton::clicked, &TForm1::btnDXPathClick);
    bind(btnNVTexPath, &QPushButton::clicked, &TForm1::btnNVTexPathClick);
    bind(btnNVMapPath, &QPushButton::clicked, &TForm1::btnNVMapPathClick);
    bind(btnHDTPTexPath, &QPushButton::clicked, &TForm1::btnHDTPTexPathClick);
    bind(btnHDTPSysPath, &QPushButton::clicked, &TForm1::btnHDTPSysPathClick);
    bind(btnShifterPath, &QPushButton::clicked, &TForm1::btnShifterPathClick);
    bind(btnSavePaths, &QPushButton::clicked, &TForm1::btnSavePathsClick);
    bind(btnStoreSetup, &QPushButton::clicked, &TForm1::btnStoreSetupClick);
    bind(cboRendererSelect, &QComboBox::activated, &TForm1::cboRendererSelectChange);
    bind(btnRendFileName, &QPushButton::clicked, &TForm1::btnRendFileNameClick);
    bind(btnSaveRenderer, &QPushButton::clicked, &TForm1::btnSaveRendererClick);
    bind(cboGameSelect, &QComboBox::activated, &TForm1::cboGameSelectChange);
    bind(btnModFileName, &QPushButton::clicked, &TForm1::btnModFileNameClick);
    bind(btnIniPath, &QPushButton::clicked, &TForm1::btnIniPathClick);
    bind(btnUserIniPath, &QPushButton::clicked, &TForm1::btnUserIniPathClick);
    bind(btnLogFilePath, &QPushButton::clicked, &TForm1::btnLogFilePathClick);
    bind(btnSavePath, &QPushButton::clicked, &TForm1::btnSavePathClick);
    bind(btnModSave, &QPushButton::clicked, &TForm1::btnModSaveClick);
    bind(btnCompress, &QPushButton::clicked, &TForm1::btnCompressClick);
    bind(hypKelmForums, &THyperlink::clicked, &TForm1::hypKelmForumsClick);
    // Unlike activated, currentChanged also comes when code changes the page. The flag set by
    // SetActivePage tells the two apart.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!m_pageChangeFromCode)
            RunHandler([this] { PageControl1Change(); });
    });
}

// Labels and check boxes grow with their text, from the layout's width up, so
// that a wider font than the one the layout was drawn with never cuts a
// caption.
void TForm1::AutoSizeLabels() {
    // Walks the whole window, so it can be called again at any time; both loops start from the
    // layout's sizes, and a narrower font brings the controls back.
    for (QPushButton* button : findChildren<QPushButton*>())
        FitButtonCaption(button);
    for (QWidget* label : findChildren<QWidget*>()) {
        const QVariant design = label->property("designWidth");
        if (!design.isValid())
            continue;
        // The layout's width is the lower limit, so short captions keep the size they were drawn
        // with.
        const int width = std::max(design.toInt(), label->sizeHint().width());
        const auto* text = qobject_cast<QLabel*>(label);
        // A right-aligned label keeps its right edge. right() is the last pixel inside, hence the
        // + 1: Label1 at x 201 with width 44 has right() 244, and at width 50 it moves to 245 - 50
        // = 195 and still ends at 244. The others keep their left edge and grow to the right.
        if (text && (text->alignment() & Qt::AlignRight))
            label->setGeometry(label->geometry().right() + 1 - width, label->y(), width,
                               label->height());
        else
            label->resize(width, label->height());
    }
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // AutoSizeLabels changes geometry and no font, so it does not bring this event back.
    if (event->type() == QEvent::FontChange)
        AutoSizeLabels();
    // The event can arrive before CreateControls has made the link, hence the test. The new colour
    // goes to the link's palette and not to the window's, so this does not call itself again.
    if (event->type() == QEvent::PaletteChange && hypKelmForums)
        UpdateLinkColour();
}

// Pure blue on a light window, as links have always looked; on a dark window
// pure blue is barely legible, so a light blue takes its place.
void TForm1::UpdateLinkColour() {
    // Lightness runs from 0 to 255, and the middle divides dark from light: a window grey of 53
    // counts as dark, one of 240 as light.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QPalette linkPalette = hypKelmForums->palette();
    linkPalette.setColor(QPalette::WindowText, dark ? QColor(0x8a, 0xb4, 0xf8) : QColor(Qt::blue));
    hypKelmForums->setPalette(linkPalette);
}

// Changes the page without running PageControl1Change, so the page is not filled here; a caller
// that needs fresh contents has to fill it. The signal is sent inside setCurrentWidget, which is
// why the flag can be cleared right after it.
void TForm1::SetActivePage(QWidget* page) {
    m_pageChangeFromCode = true;
    PageControl1->setCurrentWidget(page);
    m_pageChangeFromCode = false;
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centres at the first show only, so a window the user has moved stays where it is when it is
    // hidden and shown again. Without a screen the flag stays unset and the next show tries again.
    if (!m_centred && screen()) {
        m_centred = true;
        const QRect area = screen()->availableGeometry();
        // The available area leaves out task bars, and the frame geometry includes the title bar
        // where it is known. In an area of 1920 by 1040 at 0, 0 the centre is 959, 519, so a frame
        // of 394 by 364 goes to 762, 337.
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

// Fills a page when the user turns to it. The path fields are read from Config at each visit, so a
// text that was not stored there is replaced. Main and Save Opt are not refilled.
void TForm1::PageControl1Change() {
    const int index = PageControl1->currentIndex();
    if (index == 1) {
        edtDXPath->setText(QString::fromStdString(Config.DeusExPath));
        edtNVTexPath->setText(QString::fromStdString(Config.NVTexPath));
        edtNVMapPath->setText(QString::fromStdString(Config.NVMapPath));
        edtHDTPTexPath->setText(QString::fromStdString(Config.HDTPTexPath));
        edtHDTPSysPath->setText(QString::fromStdString(Config.HDTPSysPath));
        edtShifterPath->setText(QString::fromStdString(Config.ShifterPath));
        ShowInstallationInUse();
    } else if (index == 2) {
        FillRendererPage();
    } else if (index == 3) {
        FillModPage();
    } else if (PageControl1->currentWidget() == HistorySheet) {
        FillHistoryPage();
    }
}

// Read from the file at each call, so a changed address counts at the next click without a
// restart.
std::string TForm1::ForumURL() const {
    const std::string url =
        TIniFile(GetSettingsFolder() + kLoaderIni).ReadValue("Configs", "ForumURL", "");
    // A key that is present but empty gives the default too, just like a missing one.
    return url.empty() ? kDefaultForumURL : url;
}

void TForm1::hypKelmForumsClick() {
    THyperlink::OpenLink(QString::fromStdString(ForumURL()));
}

// Runs a handler to its end or to its first exception. One derived from std::exception is shown to
// the user and the window goes on; what the handler had done before it is not undone. Other types
// pass through to the caller.
void TForm1::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const EFatalExit&) {
        // Only a replaced exit hook gets here; the handler has ended.
    } catch (const std::exception& e) {
        ShowException(e.what());
    }
}

void TForm1::ShowException(const std::string& message) {
    std::string text = message;
    // Ends the message with a full stop when its last character has a code above that of '.', as
    // letters and digits do: "File not found" gets one, while "Stop!" and a text that ends in a
    // full stop stay as they are. The cast makes the bytes of UTF-8 letters count as high values;
    // as signed chars they would be negative and get none.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    m_dialogs.MessageBox(kApplicationTitle, text, TMsgKind::Error);
}
