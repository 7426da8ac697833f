#pragma once

// The program's one window. Its handlers are thin: they read controls, call
// the core with plain values and put the results back into controls. The
// method bodies are split by page: veltunit_layout.cpp (controls, page change,
// forum link), veltunit_start.cpp (start-up), veltunit_main.cpp (Main page),
// veltunit_paths.cpp (Paths page), veltunit_renderers.cpp (Renderers page),
// veltunit_mods.cpp (Mods page).

#include "gameconfig/gameconfig.h"
#include "savegameutils/savegameutils.h"
#include "savegameutils/savehistory.h"
#include "system/display.h"
#include "system/installations.h"
#include "ui/formdialogs.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QTabWidget;
class THyperlink;
class TDirBrowseDialog;

inline const std::string kApplicationTitle = "Veltrane";

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window from its layout and runs FormCreate, as the window's
    // create event would: every start-up check happens before it is shown.
    explicit TForm1(TFormDialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up and the Main page.
    void FormCreate();
    void FormDestroy();
    void InitialLoad();
    void FindEXEFiles(QComboBox* selector, const std::string& folder);
    void FillRendererList(QComboBox* selector);
    void FillResolutionList(QComboBox* selector);
    void cboGameChange();
    void cboRendererChange();
    void cboResolutionChange();
    // The key filter of the numeric fields: a typed character passes only
    // when it is a digit or backspace; anything else becomes character 0.
    static char edtNumericLimit(char key);

    // "Run!" and the choices it starts the game with.
    void Button1Click();
    // What every start of the game does first, in the window's usual mode
    // and in wrapper mode alike: the choices saved and the game's files
    // written. Returns the game's parameters.
    std::string BeforeGameStart(const TLaunchChoices& choices);
    // After a start: the launcher ends once the game runs, or says why it
    // did not start and stays.
    void AfterGameStart(bool started, std::string error, const std::string& saveFolder);
    TLaunchChoices LaunchChoices() const;
    // The Main page's control that holds a field "Run!" checks.
    QWidget* FieldOf(TChoiceField field) const;

    // The window as a whole.
    void PageControl1Change();
    void hypKelmForumsClick();

    // The Paths page.
    void btnDXPathClick();
    void btnNVTexPathClick();
    void btnNVMapPathClick();
    void btnHDTPTexPathClick();
    void btnHDTPSysPathClick();
    void btnShifterPathClick();
    void btnSavePathsClick();
    // "Set up in my store" (veltunit_stores.cpp): the stores start
    // StoreProgram, the program running now unless a test says otherwise.
    void btnStoreSetupClick();
    std::string StoreProgram;
    // Offers the installations of the game found on this machine when the
    // game folder cannot be found; true when the player chose one (it is then
    // remembered and DeusExPath names its game folder).
    bool ChooseInstallationAtStart();
    // Lets the user choose an add-on folder below the game folder. Path is
    // set only when a folder was confirmed; false when the chosen folder was
    // refused (the field is then left as it was).
    bool DXPathSelect(const std::string& title, std::string& path);

    // The Renderers page.
    void cboRendererSelectChange();
    void btnRendFileNameClick();
    void btnSaveRendererClick();

    // The Mods page.
    void cboGameSelectChange();
    void btnModFileNameClick();
    void btnIniPathClick();
    void btnUserIniPathClick();
    void btnLogFilePathClick();
    void btnSavePathClick();
    void btnModSaveClick();

    // The Save Opt page and the optimizer's events.
    void btnCompressClick();
    void soptProgress(TDXSaveGameOpt& Sender, std::int32_t FilesProcessed, std::int32_t TotalFiles);
    void soptCompleted(TDXSaveGameOpt& Sender);
    std::unique_ptr<TDXSaveGameOpt> SaveGameOptimizer;
    // The save histories in the folder of the run going, held until it ends.
    std::unique_ptr<THistoryLocks> m_optimizerHistories;
    // Lets the user choose a file below the game folder. Path is set to its
    // path relative to the game folder only when a file was confirmed; false
    // when the chosen file was refused (the field is then left as it was).
    bool DXIniSelect(const std::string& filter, const std::string& title, std::string& path);

    // The History page (veltunit_history.cpp): snapshots of the saves of the
    // game chosen on the Main page, each with what the game shows of its
    // slots, restored, deleted or pinned.
    void FillHistoryPage();
    void btnRestoreClick();
    void btnDeleteSnapshotClick();
    void btnPinSnapshotClick();
    // The snapshot row chosen (a slot row stands for its snapshot); nullptr
    // when none.
    QTreeWidgetItem* ChosenSnapshot() const;
    void lvSnapshotsSelect();
    void chkHistoryClick();
    void edtHistoryKeepChange();
    // The save folder of the game chosen on the Main page; empty when none.
    std::string HistorySaveFolder() const;
    // "Run!": keeps a snapshot of the game's saves and returns their folder.
    // A failure is told on the standard error and never stops the start.
    std::string SnapshotSavesBeforeRun(const TLaunchChoices& choices);
    // Whether a game of the Main page's list is running now.
    bool AnyGameRunning() const;
    // Tells Restore whether the game is still running.
    TGameRunningCheck GameRunningCheck = [this] { return AnyGameRunning(); };

    // Runs a handler the way the window framework runs event handlers: an
    // error it raises is shown in the default error box and the program goes
    // on.
    void RunHandler(const std::function<void()>& handler);
    void ShowException(const std::string& message);

    // The address the forum link opens.
    std::string ForumURL() const;

    // The full paths of the listed game executables, parallel to cboGame.
    std::vector<std::string> GameList;

    TFormDialogs& Dialogs() { return m_dialogs; }
    TOpenDialog OpenDialog1;
    TDirBrowseDialog* DirBrowseDialog1 = nullptr;

    // Controls, named as in the layout (each one's objectName is its name).
    QTabWidget* PageControl1 = nullptr;
    QWidget* MainSheet = nullptr;
    QWidget* PathsSheet = nullptr;
    QWidget* RendererSheet = nullptr;
    QWidget* ModSheet = nullptr;
    QWidget* SaveGameSheet = nullptr;
    QLabel* lblCredits = nullptr;
    THyperlink* hypKelmForums = nullptr;

    QComboBox* cboGame = nullptr;
    QComboBox* cboResolution = nullptr;
    QLineEdit* edtCustomWidth = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtCustomHeight = nullptr;
    QComboBox* cboRenderer = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QCheckBox* chkCheats = nullptr;
    QCheckBox* chkSafeMode = nullptr;
    QCheckBox* chkMyDocuments = nullptr;
    QCheckBox* chkUIScaling = nullptr;
    QCheckBox* chkENBSeries = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* chk32bit = nullptr;
    QCheckBox* chkWindowed = nullptr;
    QCheckBox* chkDirectSound = nullptr;
    QCheckBox* chkDirectInput = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edtFPSLimit = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtLatency = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* edtCache = nullptr;
    QPushButton* Button1 = nullptr;

    QLineEdit* edtDXPath = nullptr;
    QLabel* lblInstallation = nullptr;
    QPushButton* btnDXPath = nullptr;
    QGroupBox* grpNewVision = nullptr;
    QCheckBox* chkNewVision = nullptr;
    QLineEdit* edtNVTexPath = nullptr;
    QPushButton* btnNVTexPath = nullptr;
    QLineEdit* edtNVMapPath = nullptr;
    QPushButton* btnNVMapPath = nullptr;
    QGroupBox* grpHDTP = nullptr;
    QCheckBox* chkHDTP = nullptr;
    QLineEdit* edtHDTPTexPath = nullptr;
    QPushButton* btnHDTPTexPath = nullptr;
    QLineEdit* edtHDTPSysPath = nullptr;
    QPushButton* btnHDTPSysPath = nullptr;
    QGroupBox* grpShifter = nullptr;
    QCheckBox* chkShifter = nullptr;
    QLineEdit* edtShifterPath = nullptr;
    QPushButton* btnShifterPath = nullptr;
    QPushButton* btnSavePaths = nullptr;
    QPushButton* btnStoreSetup = nullptr;

    QComboBox* cboRendererSelect = nullptr;
    QLineEdit* edtRendererName = nullptr;
    QLineEdit* edtRendererCaption = nullptr;
    QLineEdit* edtRendFileName = nullptr;
    QPushButton* btnRendFileName = nullptr;
    QPlainTextEdit* mmoRendererSettings = nullptr;
    QPushButton* btnSaveRenderer = nullptr;

    QComboBox* cboGameSelect = nullptr;
    QLineEdit* edtModFileName = nullptr;
    QPushButton* btnModFileName = nullptr;
    QLineEdit* edtModNameCaption = nullptr;
    QGroupBox* grpModBox = nullptr;
    QLineEdit* edtIniPath = nullptr;
    QPushButton* btnIniPath = nullptr;
    QLineEdit* edtUserINIPath = nullptr;
    QPushButton* btnUserIniPath = nullptr;
    QLineEdit* edtLogFilePath = nullptr;
    QPushButton* btnLogFilePath = nullptr;
    QLineEdit* edtSavePath = nullptr;
    QPushButton* btnSavePath = nullptr;
    QPushButton* btnModSave = nullptr;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btnCompress = nullptr;
    QCheckBox* chkCompress = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPlainTextEdit* mmoStatus = nullptr;

    QWidget* HistorySheet = nullptr;
    QLabel* lblHistoryFolder = nullptr;
    QTreeWidget* lvSnapshots = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnDeleteSnapshot = nullptr;
    QPushButton* btnPinSnapshot = nullptr;
    QCheckBox* chkHistory = nullptr;
    QLabel* lblHistoryKeep = nullptr;
    QSpinBox* edtHistoryKeep = nullptr;
    QLabel* lblHistoryDays = nullptr;
    QLabel* lblHistoryNote = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs the optimizer's events on the window's thread.
    std::unique_ptr<Dispatcher> m_dispatcher;
    void CreateControls();
    void CreateMainSheet();
    void CreatePathsSheet();
    void CreateRendererSheet();
    void CreateModSheet();
    void CreateSaveGameSheet();
    void CreateHistorySheet();
    void BindEvents();
    // Makes a page the one in front without raising the change event.
    void SetActivePage(QWidget* page);
    void AutoSizeLabels();
    void UpdateLinkColour();
    // Keeps the game InitialLoad selects, or moves the selection to the first
    // game whose main INI exists, with a warning. When no game has one the
    // Main page is left unloaded and the Paths page comes to the front;
    // false then.
    bool ChooseLoadableGame(int& selected);
    void SelectAddOnPath(const std::string& title, QLineEdit* field);
    // Offers the installations found that can start, the one in use
    // selected: Chosen (into chosen), ByHand when none was found or the
    // player would rather choose the folder by hand, Cancelled when the list
    // was closed.
    enum class TOffer { Chosen, ByHand, Cancelled };
    TOffer OfferInstallations(TInstallation& chosen);
    // A game folder picked by hand (a Windows path) that lies in another Wine
    // prefix than the one in use: the installation that runs it there.
    std::optional<TInstallation> InstallationOfHandPick(const std::string& gameFolder);
    // The Paths page's line naming where the game runs.
    void ShowInstallationInUse();
    // Fill the Renderers and Mods pages as entering them does.
    void FillRendererPage();
    void FillModPage();
    void SelectModFile(const std::string& filter, const std::string& title, QLineEdit* field);

    TFormDialogs& m_dialogs;
    // An installation chosen on the Paths page, remembered when the paths are saved.
    std::optional<TInstallation> m_chosenInstallation;
    bool m_pageChangeFromCode = false;
    bool m_centred = false;
};
