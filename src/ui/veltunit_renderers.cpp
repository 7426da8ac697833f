// The Renderers page: one renderer of Renderers.ini at a time.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "gameconfig/editors.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

// Row 0 is the new entry, so index 1 in cboRenderer is row 2 here, and -1 opens the empty entry.
// This holds while both boxes list the same names in the same order.
void TForm1::FillRendererPage() {
    FillRendererList(cboRendererSelect);
    cboRendererSelect->insertItem(0, QStringLiteral("Add New Renderer"));
    cboRendererSelect->setCurrentIndex(cboRenderer->currentIndex() + 1);
    cboRendererSelectChange();
}

void TForm1::cboRendererSelectChange() {
    mmoRendererSettings->clear();
    // Saving rebuilds the named renderer from the page: until a renderer (or
    // the empty new one) is loaded in full, there is nothing to save.
    btnSaveRenderer->setEnabled(false);
    if (cboRendererSelect->currentIndex() == 0) {
        // Only a new renderer can be named by hand. The name of a loaded one is locked, so saving
        // goes back to that entry instead of adding a second one.
        edtRendererName->setReadOnly(false);
        edtRendererName->clear();
        edtRendererCaption->clear();
        edtRendFileName->clear();
        btnSaveRenderer->setEnabled(true);
        return;
    }
    edtRendererName->setReadOnly(true);
    const TRendererEntry entry = LoadRendererEntry(cboRendererSelect->currentText().toStdString());
    edtRendererName->setText(Q(entry.Name));
    edtRendererCaption->setText(Q(entry.Caption));
    edtRendFileName->setText(Q(entry.FileName));
    QStringList lines;
    for (const std::string& line : entry.Settings)
        lines << Q(line);
    mmoRendererSettings->setPlainText(lines.join(QLatin1Char('\n')));
    btnSaveRenderer->setEnabled(true);
}

void TForm1::btnRendFileNameClick() {
    OpenDialog1.InitialDir = Config.DeusExPath;
    OpenDialog1.Filter = "Deus Ex Driver File|*Drv.dll";
    OpenDialog1.Title = "Select your driver file.";
    if (!m_dialogs.ExecuteOpenDialog(OpenDialog1))
        return;
    // Keeps the bare file name, unlike the file choices of the Mods page, which keep a path
    // relative to the game folder.
    edtRendFileName->setText(Q(FileNameOf(OpenDialog1.FileName)));
}

void TForm1::btnSaveRendererClick() {
    if (!btnSaveRenderer->isEnabled())
        return;
    TRendererEntry entry;
    entry.Name = Text(edtRendererName);
    entry.Caption = Text(edtRendererCaption);
    entry.FileName = Text(edtRendFileName);
    // The pair of carriage return and line feed stands first in the pattern so that it counts as
    // one break, not two with an empty setting between. Empty lines are kept: an empty box still
    // gives one empty setting.
    for (const QString& line :
         mmoRendererSettings->toPlainText().split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        entry.Settings.push_back(line.toStdString());
    if (const auto why = RendererEntryRefusal(entry)) {
        m_dialogs.MessageBox("Warning", *why, TMsgKind::Warning);
        return;
    }
    const bool adding = cboRendererSelect->currentIndex() == 0;
    // Both questions are worked out before the first is shown, and one without a value is skipped.
    // Any answer but Yes ends the save with nothing written.
    for (const auto& question :
         {RendererReplaceQuestion(entry, adding), RendererRemovalQuestion(entry)}) {
        if (question &&
            m_dialogs.MessageBox("Warning", *question, TMsgKind::Confirmation) != TMsgAnswer::Yes)
            return;
    }
    SaveRendererEntry(entry);
    InitialLoad();
    // Takes its row from cboRenderer, so it follows InitialLoad; the page may then show another
    // renderer than the one just saved.
    FillRendererPage();
    m_dialogs.MessageBox("Information", "Renderer Setting Saved", TMsgKind::Information);
}
