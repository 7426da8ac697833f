// The Main page: the game, resolution and renderer selectors and the chosen
// game's current settings.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "gameconfig/errors.h"
#include "gameconfig/gamechoices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives the row of the first match, or -1, which setCurrentIndex takes as no selection; a caller
// that wants another fallback has to test for it.
int FindItemIgnoringCase(const QComboBox* box, const QString& text) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void SetBox(QCheckBox* box, const TBoxState& state) {
    box->setEnabled(state.Enabled);
    box->setChecked(state.Checked);
}

// The current size of the window's screen in device pixels; nothing without
// a screen.
std::optional<TPixelSize> ScreenPixels(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return std::nullopt;
    // QScreen gives its size in device-independent pixels, so the ratio has to be applied: 1536 by
    // 864 at a ratio of 1.25 comes out as 1920 by 1080. Rounding takes up what a fractional ratio
    // leaves over.
    const qreal ratio = screen->devicePixelRatio();
    return TPixelSize{qRound(screen->size().width() * ratio),
                      qRound(screen->size().height() * ratio)};
}

} // namespace

// Rebuilds GameList but only appends to the selector, so the box has to be empty beforehand. Row i
// of the box then stands for GameList[i], which is how cboGameChange finds the executable.
void TForm1::FindEXEFiles(QComboBox* selector, const std::string& folder) {
    GameList.clear();
    // The first item added to an empty box becomes current, and Qt would signal that while both
    // lists are still being filled.
    const QSignalBlocker quiet(selector);
    for (const TGameEntry& game : FindGameExecutables(folder)) {
        GameList.push_back(game.Path);
        selector->addItem(Q(game.DisplayName));
    }
}

void TForm1::FillRendererList(QComboBox* selector) {
    const QSignalBlocker quiet(selector);
    selector->clear();
    for (const std::string& name : UsableRendererNames())
        selector->addItem(Q(name));
}

void TForm1::FillResolutionList(QComboBox* selector) {
    const QSignalBlocker quiet(selector);
    selector->clear();
    for (const std::string& item : ResolutionItems(EnumDisplayModes()))
        selector->addItem(Q(item));
}

void TForm1::cboGameChange() {
    const int index = cboGame->currentIndex();
    // An empty game list leaves the index at -1, which ends in EListError rather than in a read
    // outside GameList.
    if (index < 0 || static_cast<std::size_t>(index) >= GameList.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    const std::string gameIni = PrepareGameIni(GameList[static_cast<std::size_t>(index)]);
    const TGameIniSettings s = ReadGameIniSettings(gameIni);

    // A game INI without a screen size (a mod's, often) is offered the
    // screen's own, which "Run!" then writes.
    std::vector<std::string> items;
    for (int i = 0; i < cboResolution->count(); ++i)
        items.push_back(cboResolution->itemText(i).toStdString());
    const TPixelSize size = OfferedScreenSize(s.ViewportX, s.ViewportY, ScreenPixels(this), items);
    edtCustomWidth->setText(QString::number(size.Width));
    edtCustomHeight->setText(QString::number(size.Height));
    // The mode texts are matched without regard to case, so 1920X1080 built here finds an item
    // 1920x1080. A size missing from the list selects Custom, where the two fields filled above
    // hold it.
    const int mode = FindItemIgnoringCase(
        cboResolution, edtCustomWidth->text() + QStringLiteral("X") + edtCustomHeight->text());
    cboResolution->setCurrentIndex(mode >= 0 ? mode : cboResolution->findText("Custom"));
    // Called directly because setting the index already in use sends no change signal, and the
    // size fields must still be shown or hidden.
    cboResolutionChange();

    cboRenderer->setCurrentIndex(FindItemIgnoringCase(cboRenderer, Q(s.RendererName)));
    cboRendererChange();

    chk32bit->setChecked(s.ColorBits == 32);
    chkWindowed->setChecked(!s.StartupFullscreen);
    chkDirectInput->setChecked(!s.UseDirectInput);
    edtFPSLimit->setText(Q(s.FPSLimit));
    edtCache->setText(Q(s.CacheSizeMegs));
    chkDirectSound->setChecked(s.UseDirectSound);
    edtLatency->setText(Q(s.Latency));
    SetBox(chkUIScaling, UIScalingBox(s.Root));

    const TAddOnBoxes boxes = ReadAddOnBoxes(gameIni);
    SetBox(chkNewVision, boxes.NewVision);
    SetBox(chkHDTP, boxes.HDTP);
    SetBox(chkShifter, boxes.Shifter);
}

void TForm1::cboRendererChange() {
    // Stays disabled for a renderer whose state is not known; the check mark is then left as it
    // was.
    chkENBSeries->setEnabled(false);
    const TEnbState enb = EnbStateFor(cboRenderer->currentText().toStdString());
    if (enb.Known)
        SetBox(chkENBSeries, enb.Box);
}

void TForm1::cboResolutionChange() {
    const bool custom = cboResolution->currentText() == QStringLiteral("Custom");
    edtCustomWidth->setVisible(custom);
    edtCustomHeight->setVisible(custom);
    Label3->setVisible(custom);
    cboResolution->resize(custom ? 281 : 377, cboResolution->height());
}
