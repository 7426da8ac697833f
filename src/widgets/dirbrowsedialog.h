#pragma once

// The folder chooser: a non-visual component whose properties describe the
// request (title, start folder, what may be chosen, where the tree is rooted)
// and whose Execute runs a modal folder tree and leaves the chosen folder in
// DirName.
//
// StartDir and DirName are Windows paths ("C:\DeusEx\System"); the tree shows
// the host's folders and the platform layer maps between the two.

#include <QDialog>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QModelIndex;
class QPushButton;
class QTreeView;
class TBrowseFilter;

// A path property holds at most this many characters; a longer value is cut
// when assigned.
inline constexpr std::size_t kPathNameMax = 255;

// The value cut to kPathNameMax bytes, never in the middle of a UTF-8
// character.
std::string CutPathName(std::string value);

// What the user may choose.
enum class TBDirFlag { bifBrowseFolders, bifBrowseFiles, bifBrowseComputer, bifBrowsePrinter };

// The special folder at the root of the tree.
enum class TBStartFlag {
    ciNone,
    ciRecycleBin,
    ciControlPanel,
    ciDesktopDirectory,
    ciMyComputer,
    ciFonts,
    ciNetHood,
    ciMyDocuments,
    ciPrograms,
    ciRecent,
    ciSendTo,
    ciStartMenu,
    ciStartup,
    ciTemplates,
    ciAppdata,
    ciFavorites,
    ciHistory,
    ciInternetCache,
    ciLocalAppData,
    ciMyPictures,
    ciSystem,
    ciWindows,
    ciAdminTools,
    ciCommonAdminTools,
    ciCommonAppData,
    ciCookies,
    ciProgramFiles,
    ciCommonProgramFiles,
};
inline constexpr std::size_t kStartFlagCount = 28;

// The shell's special folder numbers (CSIDL_*) used by the tree's root.
inline constexpr int kCsidlDesktop = 0x00;
inline constexpr int kCsidlPrinters = 0x04;
inline constexpr int kCsidlNetwork = 0x12;

// The special folder number of a start flag (ciNone: the desktop, 0).
int StartFlagCsidl(TBStartFlag flag);

// The shell's browse flags.
inline constexpr std::uint32_t BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr std::uint32_t BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr std::uint32_t BIF_STATUSTEXT = 0x0004;
inline constexpr std::uint32_t BIF_RETURNFSANCESTORS = 0x0008;
inline constexpr std::uint32_t BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr std::uint32_t BIF_BROWSEFORCOMPUTER = 0x1000;
inline constexpr std::uint32_t BIF_BROWSEFORPRINTER = 0x2000;
inline constexpr std::uint32_t BIF_BROWSEINCLUDEFILES = 0x4000;

// The browse flags of a request.
std::uint32_t BrowseFlags(TBDirFlag userFlag, bool statusMsg, bool newStyle, bool belowDomain,
                          bool fsAncestors);

// The special folder at the root of a request without RootDir: the start
// flag's, except that browsing for a computer roots at the network and
// browsing for a printer at the printers, whatever the start flag says.
int RootCsidl(TBDirFlag userFlag, TBStartFlag startFlag);

class TDirBrowseDialog;

// The modal window of one Execute: title text, folder tree, optional status
// line, OK and Cancel. Built by TDirBrowseDialog::CreateBrowser; tests drive
// it through the accessors below.
class TDirBrowserWindow : public QDialog {
    Q_OBJECT

public:
    TDirBrowserWindow(TDirBrowseDialog& owner, QWidget* parent);
    ~TDirBrowserWindow() override;

    QLabel* TitleLabel() const { return m_title; }
    QTreeView* Tree() const { return m_tree; }
    QLabel* StatusLabel() const { return m_status; }
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;

    // The host folder at the root of the tree (shown as its one top item),
    // or nothing when the tree starts at the top of the file system.
    const std::optional<QString>& RootHostPath() const { return m_root; }

    // Selects a host path in the tree, as a click would; false when the tree
    // does not show it.
    bool SelectHostPath(const QString& hostPath);
    // The host path of the selected item; empty when nothing is selected.
    QString SelectedHostPath() const;
    // The host paths of the items under a shown folder (the top items for an
    // empty path), in the order the tree shows them.
    QStringList ShownChildren(const QString& hostPath = QString()) const;

private:
    void BuildTree();
    void SelectionChanged(const QModelIndex& current);
    QModelIndex ProxyIndexOf(const QString& hostPath) const;

    TDirBrowseDialog& m_owner;
    std::optional<QString> m_root;
    QLabel* m_title = nullptr;
    QTreeView* m_tree = nullptr;
    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QFileSystemModel* m_model = nullptr;
    TBrowseFilter* m_filter = nullptr;
};

class TDirBrowseDialog : public QObject {
    Q_OBJECT

public:
    // Called each time the selection in the tree changes, with the selected
    // item's Windows path (empty when it has none). stext comes in empty and
    // is shown in the status line; valid comes in true and decides whether
    // OK is enabled.
    using TBDSelectEvent = std::function<void(TDirBrowseDialog* Sender, const std::string& selitem,
                                              std::string& stext, bool& valid)>;

    explicit TDirBrowseDialog(QObject* owner = nullptr);
    ~TDirBrowseDialog() override;

    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& value) { m_title = value; }

    // Folder selected when the browser opens; with RootDir also the root.
    const std::string& StartDir() const { return m_startDir; }
    void SetStartDir(const std::string& value) { m_startDir = CutPathName(value); }

    bool StatusMsg() const { return m_statusMsg; }
    void SetStatusMsg(bool value) { m_statusMsg = value; }

    // The chosen path after a confirmed Execute.
    const std::string& DirName() const { return m_dirName; }
    void SetDirName(const std::string& value) { m_dirName = CutPathName(value); }

    TBDirFlag UserFlag() const { return m_userFlag; }
    void SetUserFlag(TBDirFlag value) { m_userFlag = value; }

    TBStartFlag StartFlag() const { return m_startFlag; }
    void SetStartFlag(TBStartFlag value) { m_startFlag = value; }

    // The browser can be resized.
    bool NewStyle() const { return m_newStyle; }
    void SetNewStyle(bool value) { m_newStyle = value; }

    // The browser opens centred on the screen (else over its owner window).
    bool Centered() const { return m_centered; }
    void SetCentered(bool value) { m_centered = value; }

    bool FSAncestors() const { return m_fsAncestors; }
    void SetFSAncestors(bool value) { m_fsAncestors = value; }

    bool BelowDomain() const { return m_belowDomain; }
    void SetBelowDomain(bool value) { m_belowDomain = value; }

    // The tree is rooted at StartDir.
    bool RootDir() const { return m_rootDir; }
    void SetRootDir(bool value) { m_rootDir = value; }

    TBDSelectEvent OnItemSelect;

    // The browse flags of the current properties.
    std::uint32_t Flags() const;

    // The host folder at the root of the tree for the current properties:
    // StartDir when RootDir is on and StartDir names an existing folder, else
    // the special folder of RootCsidl. Nothing means the top of the file
    // system (the desktop), also for a folder this machine does not have.
    std::optional<QString> RootFolder() const;

    // Runs the browser modally over the owner window. True when the user
    // confirmed a choice, which is then in DirName; false when the user
    // cancelled, DirName unchanged.
    bool Execute();

    // The browser window Execute runs, built but not shown: for callers
    // that run it themselves, then hand the result to Accept.
    std::unique_ptr<TDirBrowserWindow> CreateBrowser(QWidget* parent = nullptr);
    // Takes the browser's selection into DirName, as Execute does on OK.
    void Accept(const TDirBrowserWindow& browser);

    // The Windows path DirName gets for a host path: no trailing backslash
    // except for a drive root, the file name when the path has no Windows
    // spelling, cut to kPathNameMax.
    static std::string ResultPathOf(const QString& hostPath);

private:
    std::string m_title;
    std::string m_startDir;
    bool m_statusMsg = false;
    std::string m_dirName;
    TBDirFlag m_userFlag = TBDirFlag::bifBrowseFolders;
    TBStartFlag m_startFlag = TBStartFlag::ciNone;
    bool m_newStyle = false;
    bool m_centered = false;
    bool m_fsAncestors = false;
    bool m_belowDomain = false;
    bool m_rootDir = false;
};
