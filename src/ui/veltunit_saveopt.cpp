// The Save Opt page: the optimizer started on the save folder, its progress
// and its report.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "savegameutils/saveoptreport.h"
#include "system/platform.h"
#include "system/process.h"

#include <QCheckBox>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>

#include <optional>
#include <stdexcept>

bool TForm1::AnyGameRunning() const {
    for (const std::string& exe : GameList)
        if (GameIsRunning(exe))
            return true;
    return false;
}

void TForm1::btnCompressClick() {
    const std::string folder = SaveOptFolder(chkMyDocuments->isChecked(), Config.DeusExPath);
    // A running game holds its saves open and would write into files the run
    // replaces.
    if (AnyGameRunning())
        throw std::runtime_error(
            "The game is still running. Close it before optimizing its save files.");
    // What the file system's type tells is asked first; a trial link, which
    // writes into the folder, only once the player has said yes.
    const std::optional<bool> holdsLinks = platform::VolumeHoldsHardLinksByType(folder);
    if (holdsLinks == false)
        throw std::runtime_error(platform::VolumeRefusal(folder));
    const std::string question =
        std::string(kSaveOptQuestion[0]) + "\r\n" + std::string(kSaveOptQuestion[1]);
    if (m_dialogs.MessageBox("Warning", question, TMsgKind::Confirmation) != TMsgAnswer::Yes)
        return;
    if (!holdsLinks && !TDXSaveGameOpt::SupportsNTFSCompression(folder))
        throw std::runtime_error(platform::VolumeRefusal(folder));
    // No snapshot, restore or delete may change the histories in the folder
    // while the run links their files.
    m_optimizerHistories = std::make_unique<THistoryLocks>(folder);
    chkCompress->setEnabled(false);
    btnCompress->setEnabled(false);
    SaveGameOptimizer->OptimizeFolder(folder, chkCompress->isChecked());
}

void TForm1::soptProgress(TDXSaveGameOpt&, std::int32_t FilesProcessed, std::int32_t TotalFiles) {
    pbProgress->setMinimum(0);
    pbProgress->setMaximum(TotalFiles);
    pbProgress->setValue(FilesProcessed);
}

void TForm1::soptCompleted(TDXSaveGameOpt&) {
    m_optimizerHistories.reset();
    mmoStatus->clear();
    const std::string separator = QLocale().decimalPoint().toStdString();
    const TSaveOptResults results = SaveGameOptimizer->Results();
    for (const std::string& line : SaveOptReportLines(results, separator))
        mmoStatus->appendPlainText(QString::fromStdString(line));
    for (const std::string& line : SaveOptReportNotes(results))
        mmoStatus->appendPlainText(QString::fromStdString(line));
    mmoStatus->moveCursor(QTextCursor::Start); // the report shows from its first line
    chkCompress->setEnabled(true);
    btnCompress->setEnabled(true);
}
