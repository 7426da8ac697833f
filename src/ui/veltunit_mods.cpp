// The Mods page: one game of Mods.ini at a time.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "gameconfig/editors.h"
#include "gameconfig/errors.h"
#include "widgets/dirbrowsedialog.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

std::string OutsideGameFolder(const std::string& what, const std::string& path) {
    return "The " + what + " " + path + " does not lie below the game folder " + Config.DeusExPath +
           ". Please choose a " + what + " below the game folder.";
}

} // namespace

// Rows here lie one further down than in cboGame, because row 0 is the new entry: index 2 on the
// Main page is row 3, and no selection there (-1) opens the empty entry. Both boxes index the one
// GameList, so both must be filled from the same folder.
void TForm1::FillModPage() {
    cboGameSelect->clear();
    GameList.clear();
    FindEXEFiles(cboGameSelect, Config.DeusExPath + "System\\");
    cboGameSelect->insertItem(0, QStringLiteral("Add New Game"));
    cboGameSelect->setCurrentIndex(cboGame->currentIndex() + 1);
    cboGameSelectChange();
}

void TForm1::cboGameSelectChange() {
    const int index = cboGameSelect->currentIndex();
    if (index == 0) {
        for (QLineEdit* field : {edtModFileName, edtModNameCaption, edtIniPath, edtUserINIPath,
                                 edtLogFilePath, edtSavePath})
            field->clear();
        return;
    }
    // Row 0 has returned already, so with three games rows 1 to 3 are valid and the size itself is
    // allowed. The message gives the list index, one less than the row.
    if (index < 1 || static_cast<std::size_t>(index) > GameList.size())
        throw EListError("List index out of bounds (" + std::to_string(index - 1) + ")");
    const TModEntry entry = LoadModEntry(GameList[static_cast<std::size_t>(index - 1)]);
    edtModFileName->setText(Q(entry.ExeKey));
    edtModNameCaption->setText(Q(entry.DisplayName));
    edtIniPath->setText(Q(entry.IniFileName));
    edtUserINIPath->setText(Q(entry.UserIniName));
    edtLogFilePath->setText(Q(entry.LogFileName));
    edtSavePath->setText(Q(entry.SaveGamePath));
}

void TForm1::btnModFileNameClick() {
    // OpenDialog1 is shared with the Paths and Renderers pages and keeps its settings, so each use
    // sets folder, filter and title anew.
    OpenDialog1.InitialDir = Config.DeusExPath + "System";
    OpenDialog1.Filter = "Deus Ex Mod's EXE|*.exe";
    OpenDialog1.Title = "Select your mod's EXE";
    if (!m_dialogs.ExecuteOpenDialog(OpenDialog1))
        return;
    // Stores the section key, not the path; btnModSaveClick derives the edited game's key with the
    // same function, so the two have the same form.
    edtModFileName->setText(Q(ModSectionOf(OpenDialog1.FileName)));
}

// False means only that a file was refused, after a warning, for lying outside the game folder. A
// cancelled dialog returns true with path untouched, so the caller must pass in a value it is
// content to get back.
bool TForm1::DXIniSelect(const std::string& filter, const std::string& title, std::string& path) {
    OpenDialog1.InitialDir = Config.DeusExPath;
    OpenDialog1.Filter = filter;
    OpenDialog1.Title = title;
    if (!m_dialogs.ExecuteOpenDialog(OpenDialog1))
        return true;
    const auto relative = RelativeToGameFolder(Config.DeusExPath, OpenDialog1.FileName);
    if (!relative) {
        m_dialogs.MessageBox("Warning", OutsideGameFolder("file", OpenDialog1.FileName),
                             TMsgKind::Warning);
        return false;
    }
    path = *relative;
    return true;
}

// A cancelled or refused choice leaves the field as it was.
void TForm1::SelectModFile(const std::string& filter, const std::string& title, QLineEdit* field) {
    std::string path = Text(field);
    if (DXIniSelect(filter, title, path))
        field->setText(Q(path));
}

void TForm1::btnIniPathClick() {
    SelectModFile("Deus Ex Mod's Ini|*.ini", "Select your mod's INI", edtIniPath);
}
void TForm1::btnUserIniPathClick() {
    SelectModFile("Deus Ex Mod's User Ini|*.ini", "Select your mod's User INI", edtUserINIPath);
}
void TForm1::btnLogFilePathClick() {
    SelectModFile("Deus Ex Mod's Log File|*.log", "Select your mod's log file", edtLogFilePath);
}

void TForm1::btnSavePathClick() {
    // Does not go through DXPathSelect, which makes paths relative to the System folder; the save
    // folder is kept relative to the game folder.
    DirBrowseDialog1->SetStartDir(Config.DeusExPath);
    DirBrowseDialog1->SetNewStyle(true); // stays on for the Paths page's choosers too
    DirBrowseDialog1->SetTitle("Select your mod's save folder");
    if (!m_dialogs.ExecuteDirBrowse(*DirBrowseDialog1))
        return;
    const auto relative = RelativeToGameFolder(Config.DeusExPath, DirBrowseDialog1->DirName());
    if (!relative) {
        m_dialogs.MessageBox("Warning", OutsideGameFolder("folder", DirBrowseDialog1->DirName()),
                             TMsgKind::Warning);
        return;
    }
    edtSavePath->setText(Q(*relative));
}

// The checks and questions all come before SaveModEntry, so a refusal or any answer but Yes leaves
// the stored entry and the page as they were.
void TForm1::btnModSaveClick() {
    TModEntry entry;
    entry.ExeKey = Text(edtModFileName);
    entry.DisplayName = Text(edtModNameCaption);
    entry.IniFileName = Text(edtIniPath);
    entry.UserIniName = Text(edtUserINIPath);
    entry.LogFileName = Text(edtLogFilePath);
    entry.SaveGamePath = Text(edtSavePath);
    if (const auto why = ModSaveRefusal(entry, Config.DeusExPath)) {
        m_dialogs.MessageBox("Warning", *why, TMsgKind::Warning);
        return;
    }
    const int edited = cboGameSelect->currentIndex();
    // Must be worked out before FindEXEFiles rebuilds GameList below, since the row belongs to the
    // old list. It stays empty for a new entry.
    const std::string editedKey = edited > 0 && static_cast<std::size_t>(edited) <= GameList.size()
                                      ? ModSectionOf(GameList[static_cast<std::size_t>(edited - 1)])
                                      : std::string();
    if (const auto question = ModReplaceQuestion(entry, editedKey);
        question &&
        m_dialogs.MessageBox("Warning", *question, TMsgKind::Confirmation) != TMsgAnswer::Yes)
        return;
    SaveModEntry(entry, Config.DeusExPath);

    cboGame->clear();
    FindEXEFiles(cboGame, Config.DeusExPath + "System\\");
    // Only an existing entry becomes the game preselected at the next start.
    if (cboGameSelect->currentIndex() > 0)
        UpdateLastRun(entry.DisplayName);
    const QString name = Q(entry.DisplayName);
    // Row 0 is taken when no game bears the saved name, for instance when the entry's executable
    // is not among those found.
    int selected = 0;
    for (int i = 0; i < cboGame->count(); ++i) {
        if (cboGame->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            selected = i;
            break;
        }
    }
    cboGame->setCurrentIndex(selected);
    cboGameChange();
    // Comes after the selection above, since FillModPage takes its row from cboGame, and after the
    // test of cboGameSelect, whose row it sets anew.
    FillModPage();
    m_dialogs.MessageBox("Information", "Mod Setting Saved", TMsgKind::Information);
}
