#pragma once

// The window's dialogs: message boxes, the shared open-file dialog and the
// shared folder browser. The program shows Qt's dialogs (on Windows the
// system's own open-file and folder dialogs); tests install a
// scripted fake, so no test ever waits on a modal window.

#include "config/dialogs.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;
class TDirBrowseDialog;

// The state of the window's one open-file dialog; every user sets filter,
// title and initial folder before opening it. Paths are Windows paths.
struct TOpenDialog {
    std::string Filter = "Deus Ex EXE|deusex.exe"; // description|pattern pairs
    std::string Title = "Select your DeusEx.EXE";
    std::string InitialDir;
    std::string FileName; // the chosen file after a confirmed Execute
};

// Whether the file and folder dialogs are the system's own (Windows) rather
// than Qt's (Linux, where Qt's dialog ignores letter case as Windows does).
bool UsesSystemFileDialogs();

// Qt's open-file dialog for a request: its title, initial folder and filter
// ("Deus Ex EXE (deusex.exe)"), matching names without regard to case.
std::unique_ptr<QFileDialog> CreateOpenDialog(const TOpenDialog& dialog, QWidget* parent = nullptr);

// A store as the store set-up list shows it, and what the player chose there.
struct TStoreRow {
    std::string Label; // "Steam: set up"
    bool CanSetUp = false;
    bool CanRemove = false;
};
struct TStoreAction {
    int Row = 0;
    bool Remove = false;
};

class TFormDialogs : public IDialogs {
public:
    // Opens the file dialog; true and dialog.FileName set when the user chose a file.
    virtual bool ExecuteOpenDialog(TOpenDialog& dialog) = 0;
    // Runs the folder browser; true when the user confirmed a folder (its
    // DirName then holds it).
    virtual bool ExecuteDirBrowse(TDirBrowseDialog& dialog) = 0;
    // Offers the installations of the game that were found, by their labels,
    // with the one at current (when in range) selected: the index of the one
    // chosen, kChooseByHand when the player would rather choose the game's
    // folder by hand, or nothing when the list was closed.
    static constexpr int kChooseByHand = -1;
    virtual std::optional<int> ChooseInstallation(const std::vector<std::string>& labels,
                                                  int current) = 0;
    // Lists the stores with whether each starts the game through Veltrane,
    // with "Set up" and "Remove": the action chosen, or nothing when the
    // list was closed.
    virtual std::optional<TStoreAction> ChooseStoreSetup(const std::vector<TStoreRow>& rows) = 0;
};

// Qt's own dialogs.
class TQtFormDialogs : public TFormDialogs {
public:
    TMsgAnswer MessageBox(const std::string& caption, const std::string& text,
                          TMsgKind kind) override;
    bool ExecuteOpenDialog(TOpenDialog& dialog) override;
    bool ExecuteDirBrowse(TDirBrowseDialog& dialog) override;
    std::optional<int> ChooseInstallation(const std::vector<std::string>& labels,
                                          int current) override;
    std::optional<TStoreAction> ChooseStoreSetup(const std::vector<TStoreRow>& rows) override;
};
