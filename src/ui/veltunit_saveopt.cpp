// The Save Opt page: the optimizer started on the save folder, its progress
// and its report.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "savegameutils/saveoptreport.h"

#include <QCheckBox>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>

#include <stdexcept>

void TForm1::btnCompressClick() {
    const std::string folder = SaveOptFolder(chkMyDocuments->isChecked(), Config.DeusExPath);
    if (!TDXSaveGameOpt::SupportsNTFSCompression(folder))
        throw std::runtime_error(std::string(kSaveOptVolumeError));
    const std::string question =
        std::string(kSaveOptQuestion[0]) + "\r\n" + std::string(kSaveOptQuestion[1]);
    if (m_dialogs.MessageBox("Warning", question, TMsgKind::Confirmation) != TMsgAnswer::Yes)
        return;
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
    mmoStatus->clear();
    const std::string separator = QLocale().decimalPoint().toStdString();
    for (const std::string& line : SaveOptReportLines(SaveGameOptimizer->Results(), separator))
        mmoStatus->appendPlainText(QString::fromStdString(line));
    mmoStatus->moveCursor(QTextCursor::Start); // the report shows from its first line
    chkCompress->setEnabled(true);
    btnCompress->setEnabled(true);
}
