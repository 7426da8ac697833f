#pragma once

// Fixtures for the window tests: scripted dialogs, a test game in a
// temporary Wine prefix, and a window built over them.

#include "config/helpers.h"
#include "support/testenv.h"
#include "system/display.h"
#include "ui/formdialogs.h"
#include "ui/veltunit.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QString;
class QWidget;

class QDialog;

namespace uitest {

// Pictures of the window for looking at the layout: the folder that
// VELTRANE_SCREENSHOT_DIR names (created), or empty when it is not set.
QString ScreenshotDir();
// Shows the window in the program's font with the page in front and saves a
// picture of it; false when the file cannot be written.
bool SavePicture(TForm1& form, QWidget* page, const QString& file);

// The lines of a file that another process writes (the stand-in game), once
// it is there; empty when it does not appear within a minute.
std::vector<std::string> ReadLinesWhenThere(const std::string& hostPath);

// A start of the game that "Run!" began is still going.
bool RunPending(const TForm1& form);
// Serves the window's events until the start that "Run!" began is over;
// false when it is still going after a minute.
bool WaitForRun(TForm1& form);

// Acts on the modal dialog about to open, once it is open and shown (call it
// just before the call that opens the dialog and waits for it).
void WhenModalOpen(std::function<void(QDialog&)> act);

// Records every box and answers the file and folder choosers from a script;
// a chooser without a scripted answer counts as cancelled.
class ScriptedDialogs : public TFormDialogs {
public:
    struct Box {
        std::string caption, text;
        TMsgKind kind;
    };
    std::vector<Box> boxes;
    std::deque<std::optional<std::string>> openAnswers;   // nothing: cancel
    std::deque<std::optional<std::string>> folderAnswers; // nothing: cancel
    std::deque<TMsgAnswer> confirmAnswers;
    std::vector<TOpenDialog> openRequests;
    std::vector<std::string> folderTitles, folderStarts;
    // An index, kChooseByHand, or nothing: the list closed. With no answer
    // left the player chooses by hand.
    std::deque<std::optional<int>> installationAnswers;
    std::vector<std::vector<std::string>> installationOffers;
    std::vector<int> installationCurrent; // the row selected when each list opened

    TMsgAnswer MessageBox(const std::string& caption, const std::string& text,
                          TMsgKind kind) override;
    bool ExecuteOpenDialog(TOpenDialog& dialog) override;
    bool ExecuteDirBrowse(TDirBrowseDialog& dialog) override;
    std::optional<int> ChooseInstallation(const std::vector<std::string>& labels,
                                          int current) override;
    // The action chosen in the store set-up list; with none left, it is closed.
    std::deque<TStoreAction> storeAnswers;
    std::vector<std::vector<TStoreRow>> storeOffers;
    std::optional<TStoreAction> ChooseStoreSetup(const std::vector<TStoreRow>& rows) override;

    std::vector<std::string> Texts() const;
};

// A Wine prefix with a test game in C:\DeusEx\ (System\DeusEx.exe,
// System\DeusEx.ini, System\User.ini, two renderer drivers), the default
// launcher files with the game folder set, fixed display modes, scripted
// dialogs and an exit hook that records instead of ending the process.
class WindowTest : public testenv::WineEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the test game and the launcher files afresh, and forgets the
    // boxes and exits recorded so far (for tables of cases in one test).
    void InstallFixture();

    // Builds the window (its start-up runs at once).
    TForm1& Open();

    std::string Game(const std::string& rel) const { return m_driveC + "/DeusEx/" + rel; }
    std::string Settings(const std::string& name) const { return m_config + "/Veltrane/" + name; }
    void WriteGameIni(const std::string& content) {
        testenv::WriteHostFile(Game("System/DeusEx.ini"), content);
    }
    // Replaces or adds Loader.ini lines in [Configs] or [Paths].
    void SetLauncherValue(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value);

    ScriptedDialogs m_dialogs;
    std::vector<int> m_exitCodes;
    std::unique_ptr<TForm1> m_form;

private:
    TExitHook m_oldHook;
    IDialogs* m_oldDialogs = nullptr;
    TDisplayModeSource m_oldModes;
};

} // namespace uitest
