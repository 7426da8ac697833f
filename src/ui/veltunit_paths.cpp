// The Paths page: the game folder and the add-on folders.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/installchoice.h"
#include "gameconfig/gamechoices.h"
#include "widgets/dirbrowsedialog.h"

#include <QLineEdit>

namespace {

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

// The pick waits in the field and in m_chosenInstallation until btnSavePathsClick stores it.
void TForm1::btnDXPathClick() {
    // Where the game was found is offered first; the file dialog is for a
    // game the search does not know.
    TInstallation installation;
    switch (OfferInstallations(installation)) {
    // Leaves the field and any earlier pick as they were.
    case TOffer::Cancelled:
        return;
    case TOffer::Chosen:
        m_chosenInstallation = std::move(installation);
        // Read from the member, as the local installation has been moved from.
        edtDXPath->setText(QString::fromStdString(m_chosenInstallation->GameFolder));
        ShowInstallationInUse();
        return;
    case TOffer::ByHand:
        break;
    }
    OpenDialog1.InitialDir = Config.DeusExPath;
    OpenDialog1.Filter = "Deus Ex EXE|deusex.exe";
    OpenDialog1.Title = "Select your DeusEx.EXE";
    if (!m_dialogs.ExecuteOpenDialog(OpenDialog1))
        return;
    const std::string folder = GameFolderOfExe(OpenDialog1.FileName);
    if (folder.empty()) {
        // An empty game folder would be saved and end the program at start.
        m_dialogs.MessageBox("Warning",
                             "The file " + OpenDialog1.FileName +
                                 " is not the game's DeusEx.exe in its System folder. Please "
                                 "choose System\\DeusEx.exe in the game folder.",
                             TMsgKind::Warning);
        return;
    }
    // A game in another Wine prefix runs in that prefix, not in the one in use.
    m_chosenInstallation = InstallationOfHandPick(folder);
    // Without an installation for the folder, the picked folder itself is shown. The assignment
    // above has then dropped any earlier pick, so saving writes the path without an installation
    // choice.
    edtDXPath->setText(
        QString::fromStdString(m_chosenInstallation ? m_chosenInstallation->GameFolder : folder));
    ShowInstallationInUse();
}

// Turns the chosen folder into a path relative to the System folder. A folder that can't be
// expressed that way brings a warning and false, and SelectAddOnPath then leaves its field alone.
bool TForm1::DXPathSelect(const std::string& title, std::string& path) {
    DirBrowseDialog1->SetTitle(title);
    // This is the game folder in use, not the text of edtDXPath, so a newly picked game folder has
    // to be saved before add-on folders can be chosen below it.
    DirBrowseDialog1->SetStartDir(Config.DeusExPath);
    if (!m_dialogs.ExecuteDirBrowse(*DirBrowseDialog1))
        return true;
    const auto relative = RelativeToSystemFolder(Config.DeusExPath, DirBrowseDialog1->DirName());
    if (!relative) {
        m_dialogs.MessageBox("Warning",
                             "The folder " + DirBrowseDialog1->DirName() +
                                 " does not lie below the game folder " + Config.DeusExPath +
                                 ". Please choose a folder below the game folder.",
                             TMsgKind::Warning);
        return false;
    }
    path = *relative;
    return true;
}

void TForm1::SelectAddOnPath(const std::string& title, QLineEdit* field) {
    std::string path;
    if (DXPathSelect(title, path))
        field->setText(QString::fromStdString(path));
}

void TForm1::btnNVTexPathClick() {
    SelectAddOnPath("Select Your New Vision Texture Path", edtNVTexPath);
}
void TForm1::btnNVMapPathClick() {
    SelectAddOnPath("Select Your New Vision Maps Path", edtNVMapPath);
}
void TForm1::btnHDTPTexPathClick() {
    SelectAddOnPath("Select Your HDTP Texture Path", edtHDTPTexPath);
}
void TForm1::btnHDTPSysPathClick() {
    SelectAddOnPath("Select Your HDTP System Path", edtHDTPSysPath);
}
void TForm1::btnShifterPathClick() {
    SelectAddOnPath("Select Your Shifter System Path", edtShifterPath);
}

void TForm1::btnSavePathsClick() {
    TIniFile loader(GetSettingsFolder() + kLoaderIni);
    loader.WriteValue("Paths", "DeusExPath", Text(edtDXPath));
    loader.WriteValue("Paths", "NVTexPath", Text(edtNVTexPath));
    loader.WriteValue("Paths", "NVMapPath", Text(edtNVMapPath));
    loader.WriteValue("Paths", "HDTPTexPath", Text(edtHDTPTexPath));
    loader.WriteValue("Paths", "HDTPSysPath", Text(edtHDTPSysPath));
    loader.WriteValue("Paths", "ShifterPath", Text(edtShifterPath));
    // The field may no longer hold the picked folder. The comparison is exact, so a path that
    // differs even in letter case is saved without the installation choice.
    if (m_chosenInstallation && m_chosenInstallation->GameFolder == Text(edtDXPath))
        SaveInstallationChoice(*m_chosenInstallation);
    // Dropped whether it was stored or not, so that a later save can't write this pick again.
    m_chosenInstallation.reset();
    // Has to follow the writes, as the choosers work from Config and not from the fields;
    // InitialLoad then runs on the new configuration.
    LoadLauncherConfig();
    InitialLoad();
    ShowInstallationInUse();
    m_dialogs.MessageBox("Information", "Path Setting Saved", TMsgKind::Information);
}
