/*
 * Turns plain requests into modal Qt dialogs and gives the answers back as plain values. Each
 * method of TQtFormDialogs blocks in its dialog until the user closes it, and uses the
 * application's active window as the parent. Paths cross a border here: callers hold Windows
 * paths, Qt works with host paths, so a start folder is converted on the way in and a chosen file
 * or folder on the way out. A request struct is written to only after a confirmed choice, so a
 * cancelled dialog leaves the caller's old values in place.
 */
#include "ui/formdialogs.h"

#include "system/platform.h"
#include "widgets/dirbrowsedialog.h"

#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// "Deus Ex EXE|deusex.exe" in Qt's form, "Deus Ex EXE (deusex.exe)": the
// description and its patterns as written.
QStringList QtFilters(const std::string& filter) {
    // Descriptions sit at even indexes, their patterns at the odd index after them.
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList entries;
    // The bound i + 1 drops a last description that has no patterns, so parts[i + 1] is always in
    // range.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Windows separates patterns by semicolons, Qt by spaces: "Settings|*.ini; *.txt" becomes
        // "Settings (*.ini *.txt)". Skipping empty parts lets a trailing semicolon pass without a
        // stray blank.
        const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QStringList trimmed;
        for (const QString& pattern : patterns)
            trimmed << pattern.trimmed();
        entries << parts[i] + QStringLiteral(" (") + trimmed.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries;
}

} // namespace

// Settled at compile time; both CreateOpenDialog and ExecuteDirBrowse branch on it, so the two
// kinds of dialog switch together.
bool UsesSystemFileDialogs() {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// The caller owns the dialog even when a parent is given. It must be released before the parent is
// destroyed, because a Qt parent deletes its children too.
std::unique_ptr<QFileDialog> CreateOpenDialog(const TOpenDialog& dialog, QWidget* parent) {
    // A folder without a host path becomes an empty string, which leaves the start folder to Qt
    // instead of failing.
    const QString start =
        QString::fromStdString(platform::HostPathOf(dialog.InitialDir).value_or(std::string()));
    auto box = std::make_unique<QFileDialog>(parent, QString::fromStdString(dialog.Title), start);
    box->setFileMode(QFileDialog::ExistingFile);
    box->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog matches the patterns without regard to letter case, as
    // Windows does; a Linux desktop's dialog may not, and the files of a
    // Wine prefix keep whatever case they were written with.
    if (!UsesSystemFileDialogs())
        box->setOption(QFileDialog::DontUseNativeDialog);
    // Clears the one bit and keeps the dialog's other filter flags.
    box->setFilter(box->filter() & ~QDir::CaseSensitive);
    box->setNameFilters(QtFilters(dialog.Filter));
    return box;
}

TMsgAnswer TQtFormDialogs::MessageBox(const std::string& caption, const std::string& text,
                                      TMsgKind kind) {
    QWidget* parent = QApplication::activeWindow();
    const QString c = QString::fromStdString(caption);
    QString t = QString::fromStdString(text);
    // Callers break lines with "\r\n"; Qt's text needs only "\n".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    switch (kind) {
    case TMsgKind::Warning:
        QMessageBox::warning(parent, c, t);
        break;
    case TMsgKind::Error:
        QMessageBox::critical(parent, c, t);
        break;
    case TMsgKind::Information:
        QMessageBox::information(parent, c, t);
        break;
    case TMsgKind::Confirmation: {
        // A warning that asks: Yes is the default, Escape answers No.
        QMessageBox box(QMessageBox::Warning, c, t, QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        // Closing the box by its title bar counts as the escape button, so only a deliberate Yes
        // returns Yes.
        return box.exec() == QMessageBox::Yes ? TMsgAnswer::Yes : TMsgAnswer::No;
    }
    }
    // The three telling kinds end here: however they are closed, the answer is Ok.
    return TMsgAnswer::Ok;
}

bool TQtFormDialogs::ExecuteOpenDialog(TOpenDialog& dialog) {
    const std::unique_ptr<QFileDialog> box = CreateOpenDialog(dialog, QApplication::activeWindow());
    if (box->exec() != QDialog::Accepted || box->selectedFiles().isEmpty())
        return false;
    // A chosen file that has no Windows path ends like a cancelled dialog: false, with FileName
    // untouched.
    const auto windowsPath =
        platform::WindowsPathOf(box->selectedFiles().constFirst().toStdString());
    if (!windowsPath)
        return false;
    dialog.FileName = *windowsPath;
    return true;
}

bool TQtFormDialogs::ExecuteDirBrowse(TDirBrowseDialog& dialog) {
    if (!UsesSystemFileDialogs())
        return dialog.Execute();
    // Windows' own folder dialog, opened at the start folder.
    const QString start =
        QString::fromStdString(platform::HostPathOf(dialog.StartDir()).value_or(std::string()));
    // An empty result is how Qt reports a cancelled folder dialog.
    const QString chosen = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QString::fromStdString(dialog.Title()), start);
    if (chosen.isEmpty())
        return false;
    dialog.SetDirName(TDirBrowseDialog::ResultPathOf(chosen));
    return true;
}

std::optional<int> TQtFormDialogs::ChooseInstallation(const std::vector<std::string>& labels,
                                                      int current) {
    // Lives on the stack and owns the widgets made below, so they go with it on every return.
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Veltrane"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("Deus Ex was found in these places. Choose the one to "
                                  "play with, or choose the game's folder by hand."),
                   &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lstInstallations"));
    for (const std::string& label : labels)
        list->addItem(QString::fromStdString(label));
    // With three labels, 2 selects the third, while 3 or -1 falls back to the first.
    const bool inRange = current >= 0 && static_cast<std::size_t>(current) < labels.size();
    list->setCurrentRow(inRange ? current : 0);
    layout->addWidget(list);
    // Escape and the close box reject the dialog: nothing is chosen, and no
    // file dialog follows. Choosing by hand ends it with a code of its own.
    constexpr int kByHand = 2;
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* use =
        buttons->addButton(QStringLiteral("Use this one"), QDialogButtonBox::AcceptRole);
    use->setObjectName(QStringLiteral("btnUseInstallation"));
    // An ActionRole button does not emit the box's accepted signal, so it needs the connection of
    // its own below.
    QPushButton* byHand = buttons->addButton(QStringLiteral("Choose the folder by hand"),
                                             QDialogButtonBox::ActionRole);
    byHand->setObjectName(QStringLiteral("btnChooseByHand"));
    use->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(byHand, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kByHand); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    list->setFocus();
    const int result = dialog.exec();
    // QDialog uses 0 for rejected and 1 for accepted, so 2 cannot be mistaken for either. Tested
    // before the row, since this choice needs none.
    if (result == kByHand)
        return kChooseByHand;
    // An empty list has the current row -1, the same value as kChooseByHand; without this check,
    // accepting it would read as choosing by hand.
    if (result != QDialog::Accepted || list->currentRow() < 0)
        return std::nullopt;
    return list->currentRow();
}

std::optional<TStoreAction> TQtFormDialogs::ChooseStoreSetup(const std::vector<TStoreRow>& rows) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Set up in my store"));
    dialog.setMinimumWidth(460); // a row's state whole on one line
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(QStringLiteral("A store set up starts Deus Ex through Veltrane, "
                                           "with its own Wine or Proton, and Veltrane's "
                                           "window comes first."),
                            &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lstStores"));
    for (const TStoreRow& row : rows)
        list->addItem(QString::fromStdString(row.Label));
    layout->addWidget(list);
    // Each action ends the dialog with a code of its own; Escape and Close
    // reject it.
    constexpr int kSetUp = 2, kRemove = 3;
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* setUp = buttons->addButton(QStringLiteral("Set up"), QDialogButtonBox::ActionRole);
    setUp->setObjectName(QStringLiteral("btnStoreSetUp"));
    QPushButton* remove =
        buttons->addButton(QStringLiteral("Remove"), QDialogButtonBox::ActionRole);
    remove->setObjectName(QStringLiteral("btnStoreRemove"));
    buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(setUp, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kSetUp); });
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kRemove); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Fits the buttons to the current row; list rows and the entries of rows share their indexes.
    // For a row with only CanRemove, "Set up" is greyed and "Remove" becomes the default, so Enter
    // goes to the action that is possible. Row -1 disables both.
    const auto follow = [&] {
        const int row = list->currentRow();
        const bool valid = row >= 0 && static_cast<std::size_t>(row) < rows.size();
        setUp->setEnabled(valid && rows[static_cast<std::size_t>(row)].CanSetUp);
        remove->setEnabled(valid && rows[static_cast<std::size_t>(row)].CanRemove);
        (setUp->isEnabled() ? setUp : remove)->setDefault(true);
    };
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog, follow);
    layout->addWidget(buttons);
    list->setCurrentRow(rows.empty() ? -1 : 0);
    // With no stores the current row stays -1 and no change is signalled, so this call is what
    // disables the buttons.
    follow();
    list->setFocus();
    const int result = dialog.exec();
    if ((result != kSetUp && result != kRemove) || list->currentRow() < 0)
        return std::nullopt;
    // Row is an index into the caller's rows, valid only for the vector passed in.
    return TStoreAction{list->currentRow(), result == kRemove};
}
