// The History page: the snapshots Veltrane keeps of the saves before each
// start, with Restore and Delete, and whether and how many are kept.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "gameconfig/gameconfig.h"
#include "savegameutils/saveoptreport.h"
#include "ui/makecontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <cstdio>

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString WhenText(const THistoryTime& t) {
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                             t.Minute);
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

} // namespace

void TForm1::CreateHistorySheet() {
    QWidget* p = HistorySheet;
    lblHistoryFolder = MakeText<QLabel>(p, "lblHistoryFolder", 4, 6, 377, 15, "");
    lvSnapshots = Make<QTreeWidget>(p, "lvSnapshots", 1, 24, 380, 182);
    lvSnapshots->setRootIsDecorated(false);
    lvSnapshots->setUniformRowHeights(true);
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
    bind(chkHistory, &QCheckBox::clicked, &TForm1::chkHistoryClick);
    bind(edtHistoryKeep, &QSpinBox::editingFinished, &TForm1::edtHistoryKeepChange);
    connect(lvSnapshots, &QTreeWidget::itemSelectionChanged, this, [this] {
        const bool chosen = !lvSnapshots->selectedItems().isEmpty();
        btnRestore->setEnabled(chosen);
        btnDeleteSnapshot->setEnabled(chosen);
    });
    setTabOrder(lvSnapshots, btnRestore);
    setTabOrder(btnRestore, btnDeleteSnapshot);
    setTabOrder(btnDeleteSnapshot, chkHistory);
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
    lvSnapshots->clear();
    btnRestore->setEnabled(false);
    btnDeleteSnapshot->setEnabled(false);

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
        item->setText(0, WhenText(s.Time));
        item->setText(1, Q(s.Game));
        item->setText(2, QStringLiteral("%1: %2").arg(s.Slots.size()).arg(Joined(s.Slots)));
        item->setText(3, SpaceText(s.OwnBytes, separator));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, Q(s.Id));
        item->setToolTip(0, Q(s.Id));
        item->setToolTip(2, Joined(s.Slots) + QStringLiteral(" (%1 files)").arg(s.Files));
        item->setToolTip(3, QStringLiteral("The disk space only this snapshot holds"));
    }
    if (lvSnapshots->topLevelItemCount() == 0 && problem.empty())
        lblHistoryNote->setText(
            settings.Enabled
                ? QStringLiteral("No snapshot yet: one is kept each time \"Run!\" starts the game.")
                : QStringLiteral("No snapshot: history is switched off."));
    else
        lblHistoryNote->setText(Q(problem));
}

void TForm1::btnRestoreClick() {
    const QList<QTreeWidgetItem*> chosen = lvSnapshots->selectedItems();
    const std::string folder = HistorySaveFolder();
    if (chosen.isEmpty() || folder.empty())
        return;
    const std::string id = chosen.front()->data(0, Qt::UserRole).toString().toStdString();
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
    const QList<QTreeWidgetItem*> chosen = lvSnapshots->selectedItems();
    const std::string folder = HistorySaveFolder();
    if (chosen.isEmpty() || folder.empty())
        return;
    const std::string id = chosen.front()->data(0, Qt::UserRole).toString().toStdString();
    if (m_dialogs.MessageBox("Warning",
                             "Delete the snapshot " + id +
                                 "?\r\nThe saves it alone holds are lost for good.",
                             TMsgKind::Confirmation) != TMsgAnswer::Yes)
        return;
    DeleteSnapshot(folder, id);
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
