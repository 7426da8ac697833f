// The History page: the snapshots Veltrane keeps of the saves before each
// start, each with what the game's load menu shows of its slots, with
// Restore (after a preview of what it changes), Delete and Pin, and whether
// and how many are kept.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "gameconfig/gameconfig.h"
#include "savegameutils/saveinfo.h"
#include "savegameutils/saveoptreport.h"
#include "ui/makecontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTreeWidget>

#include <cstdio>
#include <optional>

namespace {

// Item data of a snapshot row besides its id (Qt::UserRole).
constexpr int kPinnedRole = Qt::UserRole + 1;
constexpr int kWholeRole = Qt::UserRole + 2;

// The size of a slot's picture in the list: the game's 160x120 at 2/5.
constexpr int kPictureWidth = 64, kPictureHeight = 48;

// The snapshot folder of a snapshot row whose slots' save infos are not read
// yet.
constexpr int kUnreadRole = Qt::UserRole + 3;

// Slot lines a restore preview shows before "and N more".
constexpr std::size_t kPreviewSlots = 12;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString WhenText(const THistoryTime& t) {
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute);
}

// A slot's newest file time (seconds since 1970), as the local time.
QString FileTimeText(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// What the game's load menu says of a save: "Description — Location, time".
QString SaveText(const TSaveInfo& info) {
    QString text = Q(info.Description);
    if (!info.MissionLocation.empty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + Q(info.MissionLocation);
    if (info.Year <= 0) // a save of the year 0 tells no time
        return text;
    return text + QString::asprintf(", %04d-%02d-%02d %02d:%02d", info.Year, info.Month, info.Day,
                                    info.Hour, info.Minute);
}

// The slot as the game shows it, or its folder name and file time when its
// save info cannot be read.
std::string SlotText(const std::string& slotFolder, const std::string& slot,
                     std::int64_t fileTime) {
    if (const std::optional<TSaveInfo> info = ReadSaveInfo(slotFolder))
        return SaveText(*info).toStdString();
    return slot + ", " + FileTimeText(fileTime).toStdString();
}

QIcon PictureIcon(const TSaveInfo& info) {
    if (info.PictureRgb.empty())
        return {};
    const QImage picture(info.PictureRgb.data(), info.PictureWidth, info.PictureHeight,
                         info.PictureWidth * 3, QImage::Format_RGB888);
    return QIcon(QPixmap::fromImage(picture.scaled(kPictureWidth, kPictureHeight,
                                                   Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Puts what the game shows of each slot into a snapshot's slot rows, the
// first time they are shown: reading every save info of a long history at
// each fill would cost the page its speed.
void ShowSlots(QTreeWidgetItem* snapshot) {
    const std::string folder = snapshot->data(0, kUnreadRole).toString().toStdString();
    if (folder.empty())
        return;
    snapshot->setData(0, kUnreadRole, QVariant());
    for (int i = 0; i < snapshot->childCount(); ++i) {
        QTreeWidgetItem* row = snapshot->child(i);
        const std::string slot = row->text(0).toStdString();
        const std::optional<TSaveInfo> info = ReadSaveInfo(folder + slot + "\\");
        if (!info)
            continue; // its folder name stays
        row->setText(0, SaveText(*info));
        row->setIcon(0, PictureIcon(*info));
        // Apart by a line, so that one picture does not run into the next.
        row->setSizeHint(0, QSize(-1, kPictureHeight + 4));
        row->setToolTip(0, SaveText(*info) + Q("\n" + slot + ", map " + info->MapName));
    }
}

// Space on disk: kilobytes below a megabyte, so that a small snapshot does not
// read as nothing.
QString SpaceText(std::uint64_t bytes, const std::string& separator) {
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    return QString::fromStdString(FormatMegabytes(static_cast<std::int64_t>(bytes), separator) +
                                  " MB");
}

QString Joined(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names)
        list << Q(name);
    return list.join(QStringLiteral(", "));
}

// "a, b, c and 4 more": at most most names.
std::string ListedText(const std::vector<std::string>& names, std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < most; ++i)
        text += (i ? ", " : "") + names[i];
    if (names.size() > most)
        text += " and " + std::to_string(names.size() - most) + " more";
    return text;
}

// What a restore of the snapshot id would change, for the player to confirm.
std::string RestorePreview(const std::string& saveFolder, const std::string& id) {
    const TRestorePlan plan = PlanRestore(saveFolder, id);
    const std::string snapshotFolder = SnapshotFolderOf(saveFolder, id);
    std::string text = "Restore the snapshot " + id + "?\r\n\r\nThese slots are replaced:";
    std::vector<std::string> newer;
    for (std::size_t i = 0; i < plan.Replaced.size(); ++i) {
        const TRestorePlan::TSlotChange& c = plan.Replaced[i];
        if (c.Newer())
            newer.push_back(c.Slot);
        if (i == kPreviewSlots) {
            text += "\r\n... and " + std::to_string(plan.Replaced.size() - i) + " more";
            continue;
        }
        if (i > kPreviewSlots)
            continue;
        text +=
            "\r\n" + c.Slot + " now: " +
            (c.Present ? SlotText(saveFolder + c.Slot + "\\", c.Slot, c.PresentTime)
                       : std::string("none")) +
            "; in the snapshot: " + SlotText(snapshotFolder + c.Slot + "\\", c.Slot, c.KeptTime);
    }
    if (!plan.Kept.empty())
        text += "\r\nLeft as they are: " + ListedText(plan.Kept, kPreviewSlots);
    if (!newer.empty())
        text += "\r\n\r\nWarning: " + ListedText(newer, kPreviewSlots) + " on disk " +
                (newer.size() == 1 ? "is" : "are") + " newer than the snapshot's.";
    return text + "\r\n\r\nThe saves as they are now are kept as a snapshot first, so that "
                  "this can be undone.";
}

} // namespace

void TForm1::CreateHistorySheet() {
    QWidget* p = HistorySheet;
    lblHistoryFolder = MakeText<QLabel>(p, "lblHistoryFolder", 4, 6, 377, 15, "");
    lvSnapshots = Make<QTreeWidget>(p, "lvSnapshots", 1, 24, 380, 182);
    // Slot rows are as high as their picture.
    lvSnapshots->setUniformRowHeights(false);
    lvSnapshots->setIconSize(QSize(kPictureWidth, kPictureHeight));
    lvSnapshots->setIndentation(14); // the slots' text is long for the narrow page
    lvSnapshots->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSnapshots->setHeaderLabels({QStringLiteral("When"), QStringLiteral("Game"),
                                  QStringLiteral("Slots"), QStringLiteral("Own space")});
    // The time and the space shown whole, in any font; the game and the slots
    // share the rest.
    QHeaderView* header = lvSnapshots->header();
    header->setMinimumSectionSize(40);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    lvSnapshots->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvSnapshots->setTextElideMode(Qt::ElideRight);
    btnRestore = MakeText<QPushButton>(p, "btnRestore", 1, 211, 120, 25, "Restore");
    btnDeleteSnapshot = MakeText<QPushButton>(p, "btnDeleteSnapshot", 127, 211, 120, 25, "Delete");
    btnPinSnapshot = MakeText<QPushButton>(p, "btnPinSnapshot", 253, 211, 120, 25, "Pin");
    chkHistory = MakeText<QCheckBox>(p, "chkHistory", 4, 243, 377, 17,
                                     "Keep a snapshot of the saves before each start");
    lblHistoryKeep = MakeText<QLabel>(p, "lblHistoryKeep", 4, 267, 78, 15, "Keep the last");
    edtHistoryKeep = Make<QSpinBox>(p, "edtHistoryKeep", 86, 264, 52, 21);
    edtHistoryKeep->setRange(1, kHistoryMaxKeep);
    lblHistoryDays = MakeText<QLabel>(p, "lblHistoryDays", 144, 267, 237, 15,
                                      "and the first of each of the last 7 days");
    lblHistoryNote = MakeText<QLabel>(p, "lblHistoryNote", 4, 289, 377, 28, "");
    lblHistoryNote->setWordWrap(true);
    lblHistoryNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    bind(btnRestore, &QPushButton::clicked, &TForm1::btnRestoreClick);
    bind(btnDeleteSnapshot, &QPushButton::clicked, &TForm1::btnDeleteSnapshotClick);
    bind(btnPinSnapshot, &QPushButton::clicked, &TForm1::btnPinSnapshotClick);
    bind(chkHistory, &QCheckBox::clicked, &TForm1::chkHistoryClick);
    bind(edtHistoryKeep, &QSpinBox::editingFinished, &TForm1::edtHistoryKeepChange);
    connect(lvSnapshots, &QTreeWidget::itemSelectionChanged, this, &TForm1::lvSnapshotsSelect);
    connect(lvSnapshots, &QTreeWidget::itemExpanded, this, &ShowSlots);
    setTabOrder(lvSnapshots, btnRestore);
    setTabOrder(btnRestore, btnDeleteSnapshot);
    setTabOrder(btnDeleteSnapshot, btnPinSnapshot);
    setTabOrder(btnPinSnapshot, chkHistory);
    setTabOrder(chkHistory, edtHistoryKeep);
}

std::string TForm1::HistorySaveFolder() const {
    const int game = cboGame->currentIndex();
    if (game < 0 || static_cast<std::size_t>(game) >= GameList.size() ||
        Config.DeusExPath == kPathNotSet)
        return "";
    return GameSaveFolder(GameList[static_cast<std::size_t>(game)],
                          UserBasePathFor(chkMyDocuments->isChecked(), Config.DeusExPath));
}

void TForm1::FillHistoryPage() {
    const THistorySettings settings = LoadHistorySettings();
    chkHistory->setChecked(settings.Enabled);
    {
        const QSignalBlocker block(edtHistoryKeep);
        edtHistoryKeep->setValue(settings.Keep);
    }
    // The rows chosen and opened stay so across a refill.
    const QTreeWidgetItem* chosenBefore = ChosenSnapshot();
    const QString chosenId =
        chosenBefore ? chosenBefore->data(0, Qt::UserRole).toString() : QString();
    const bool firstFill = lvSnapshots->topLevelItemCount() == 0;
    QSet<QString> opened;
    for (int i = 0; i < lvSnapshots->topLevelItemCount(); ++i)
        if (lvSnapshots->topLevelItem(i)->isExpanded())
            opened.insert(lvSnapshots->topLevelItem(i)->data(0, Qt::UserRole).toString());
    lvSnapshots->clear();
    lvSnapshotsSelect();

    const std::string folder = HistorySaveFolder();
    const std::string problem = HistoryProblem();
    if (folder.empty()) {
        lblHistoryFolder->setText(QStringLiteral("Choose a game on the Main page first."));
        lblHistoryFolder->setToolTip(QString());
        lblHistoryNote->setText(Q(problem));
        return;
    }
    const QString text = QStringLiteral("Snapshots of %1").arg(Q(folder));
    lblHistoryFolder->setText(lblHistoryFolder->fontMetrics().elidedText(
        text, Qt::ElideMiddle, lblHistoryFolder->width()));
    lblHistoryFolder->setToolTip(Q("Kept in " + HistoryFolderOf(folder)));

    const std::string separator = QLocale().decimalPoint().toStdString();
    for (const TSnapshot& s : ListSnapshots(folder, true)) {
        auto* item = new QTreeWidgetItem(lvSnapshots);
        QStringList marks;
        if (s.Pinned)
            marks << QStringLiteral("pinned");
        if (!s.Whole)
            marks << QStringLiteral("damaged");
        item->setText(0, marks.isEmpty()
                             ? WhenText(s.Time)
                             : WhenText(s.Time) +
                                   QStringLiteral(" (%1)").arg(marks.join(QStringLiteral(", "))));
        item->setText(1, Q(s.Game));
        item->setText(2, QStringLiteral("%1: %2").arg(s.Slots.size()).arg(Joined(s.Slots)));
        item->setText(3, SpaceText(s.OwnBytes, separator));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, Q(s.Id));
        item->setData(0, kPinnedRole, s.Pinned);
        item->setData(0, kWholeRole, s.Whole);
        item->setToolTip(
            0, Q(s.Id) +
                   (s.Pinned ? QStringLiteral("\nPinned: never removed to make room") : QString()) +
                   (s.Whole ? QString()
                            : QStringLiteral("\nDamaged: files are missing; it "
                                             "cannot be restored")));
        item->setToolTip(2, Joined(s.Slots) + QStringLiteral(" (%1 files)").arg(s.Files));
        item->setToolTip(3, QStringLiteral("The disk space only this snapshot holds"));

        for (const std::string& slot : s.Slots) {
            auto* row = new QTreeWidgetItem(item, {Q(slot)});
            row->setFirstColumnSpanned(true);
        }
        item->setData(0, kUnreadRole, Q(SnapshotFolderOf(folder, s.Id)));
        // The newest is open at first: its pictures are the saves the player
        // most likely looks for.
        if (opened.contains(Q(s.Id)) || (firstFill && lvSnapshots->topLevelItemCount() == 1)) {
            item->setExpanded(true);
            ShowSlots(item);
        }
        if (Q(s.Id) == chosenId)
            lvSnapshots->setCurrentItem(item);
    }
    if (lvSnapshots->topLevelItemCount() == 0 && problem.empty())
        lblHistoryNote->setText(
            settings.Enabled
                ? QStringLiteral("No snapshot yet: one is kept each time \"Run!\" starts the game.")
                : QStringLiteral("No snapshot: history is switched off."));
    else
        lblHistoryNote->setText(Q(problem));
}

QTreeWidgetItem* TForm1::ChosenSnapshot() const {
    const QList<QTreeWidgetItem*> chosen = lvSnapshots->selectedItems();
    if (chosen.isEmpty())
        return nullptr;
    QTreeWidgetItem* item = chosen.front();
    return item->parent() ? item->parent() : item;
}

void TForm1::lvSnapshotsSelect() {
    const QTreeWidgetItem* chosen = ChosenSnapshot();
    btnRestore->setEnabled(chosen && chosen->data(0, kWholeRole).toBool());
    btnDeleteSnapshot->setEnabled(chosen);
    btnPinSnapshot->setEnabled(chosen);
    btnPinSnapshot->setText(chosen && chosen->data(0, kPinnedRole).toBool()
                                ? QStringLiteral("Unpin")
                                : QStringLiteral("Pin"));
}

void TForm1::btnRestoreClick() {
    const QTreeWidgetItem* chosen = ChosenSnapshot();
    const std::string folder = HistorySaveFolder();
    if (!chosen || folder.empty())
        return;
    const std::string id = chosen->data(0, Qt::UserRole).toString().toStdString();
    // Nothing to confirm while the game may still write its saves.
    if (GameRunningCheck && GameRunningCheck())
        throw EHistoryError("The game is still running. Close it before restoring saves; "
                            "nothing was changed");
    if (m_dialogs.MessageBox("Restore", RestorePreview(folder, id), TMsgKind::Confirmation) !=
        TMsgAnswer::Yes)
        return;
    try {
        const TRestoreResult result = RestoreSnapshot(
            folder, id, cboGame->currentText().toStdString(), LocalTimeNow(), GameRunningCheck);
        FillHistoryPage();
        std::string text = "The saves of " + result.Restored + " are back in " + folder + ".";
        if (!result.UndoId.empty())
            text += "\r\nThe saves as they were are kept in the snapshot " + result.UndoId +
                    "; restore it to undo this.";
        m_dialogs.MessageBox("Information", text, TMsgKind::Information);
    } catch (...) {
        FillHistoryPage(); // a restore that stopped half-way has kept the saves first
        throw;
    }
}

void TForm1::btnDeleteSnapshotClick() {
    const QTreeWidgetItem* chosen = ChosenSnapshot();
    const std::string folder = HistorySaveFolder();
    if (!chosen || folder.empty())
        return;
    const std::string id = chosen->data(0, Qt::UserRole).toString().toStdString();
    if (m_dialogs.MessageBox("Warning",
                             "Delete the snapshot " + id +
                                 "?\r\nThe saves it alone holds are lost for good.",
                             TMsgKind::Confirmation) != TMsgAnswer::Yes)
        return;
    DeleteSnapshot(folder, id);
    FillHistoryPage();
}

void TForm1::btnPinSnapshotClick() {
    const QTreeWidgetItem* chosen = ChosenSnapshot();
    const std::string folder = HistorySaveFolder();
    if (!chosen || folder.empty())
        return;
    PinSnapshot(folder, chosen->data(0, Qt::UserRole).toString().toStdString(),
                !chosen->data(0, kPinnedRole).toBool());
    FillHistoryPage();
}

void TForm1::chkHistoryClick() {
    SaveHistorySettings({chkHistory->isChecked(), edtHistoryKeep->value()});
    FillHistoryPage();
}

void TForm1::edtHistoryKeepChange() {
    SaveHistorySettings({chkHistory->isChecked(), edtHistoryKeep->value()});
}

std::string TForm1::SnapshotSavesBeforeRun(const TLaunchChoices& choices) {
    if (!choices.GameExe)
        return "";
    const std::string folder = GameSaveFolder(*choices.GameExe, Config.UserBasePath);
    const std::string problem = SnapshotBeforeRun(folder, choices.GameName);
    if (!problem.empty())
        std::fprintf(stderr, "veltrane: %s\n", problem.c_str());
    return folder;
}
