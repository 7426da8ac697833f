#include "widgets/dirbrowsedialog.h"

#include "system/dcommon.h"
#include "system/platform.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

std::string CutPathName(std::string value) {
    if (value.size() <= kPathNameMax)
        return value;
    std::size_t end = kPathNameMax;
    // Back off over continuation bytes so that no character is cut in half.
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    value.resize(end);
    return value;
}

namespace {

// In enumeration order.
constexpr std::array<int, kStartFlagCount> kStartFlagCsidl = {
    0,  // ciNone: CSIDL_DESKTOP
    10, // ciRecycleBin: CSIDL_BITBUCKET
    3,  // ciControlPanel: CSIDL_CONTROLS
    16, // ciDesktopDirectory: CSIDL_DESKTOPDIRECTORY
    17, // ciMyComputer: CSIDL_DRIVES
    20, // ciFonts: CSIDL_FONTS
    19, // ciNetHood: CSIDL_NETHOOD
    5,  // ciMyDocuments: CSIDL_PERSONAL
    2,  // ciPrograms: CSIDL_PROGRAMS
    8,  // ciRecent: CSIDL_RECENT
    9,  // ciSendTo: CSIDL_SENDTO
    11, // ciStartMenu: CSIDL_STARTMENU
    7,  // ciStartup: CSIDL_STARTUP
    21, // ciTemplates: CSIDL_TEMPLATES
    26, // ciAppdata: CSIDL_APPDATA
    6,  // ciFavorites: CSIDL_FAVORITES
    34, // ciHistory: CSIDL_HISTORY
    32, // ciInternetCache: CSIDL_INTERNET_CACHE
    28, // ciLocalAppData: CSIDL_LOCAL_APPDATA
    39, // ciMyPictures: CSIDL_MYPICTURES
    37, // ciSystem: CSIDL_SYSTEM
    36, // ciWindows: CSIDL_WINDOWS
    48, // ciAdminTools: CSIDL_ADMINTOOLS
    47, // ciCommonAdminTools: CSIDL_COMMON_ADMINTOOLS
    35, // ciCommonAppData: CSIDL_COMMON_APPDATA
    33, // ciCookies: CSIDL_COOKIES
    38, // ciProgramFiles: CSIDL_PROGRAM_FILES
    43, // ciCommonProgramFiles: CSIDL_PROGRAM_FILES_COMMON
};

// The host path of an existing folder (or, when files count, file), cleaned
// but with its links kept: a game folder that is a link must be shown, and
// chosen from, under its own name, or what is chosen below it would map back
// to where the link leads rather than below the game folder.
std::optional<QString> ExistingHostPath(const std::string& windowsPath, bool filesToo) {
    if (windowsPath.empty())
        return std::nullopt;
    std::optional<std::string> host = platform::HostPathOf(windowsPath);
    if (!host)
        return std::nullopt;
    QFileInfo info(QString::fromStdString(*host));
    if (!info.exists() || !(info.isDir() || filesToo))
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

// path lies at or below folder (host paths, cleaned).
bool AtOrBelow(const QString& path, const QString& folder) {
    if (path == folder)
        return true;
    QString prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.startsWith(prefix);
}

} // namespace

int StartFlagCsidl(TBStartFlag flag) {
    return kStartFlagCsidl.at(static_cast<std::size_t>(flag));
}

std::uint32_t BrowseFlags(TBDirFlag userFlag, bool statusMsg, bool newStyle, bool belowDomain,
                          bool fsAncestors) {
    std::uint32_t flags = 0;
    switch (userFlag) {
    case TBDirFlag::bifBrowseFolders:
        flags = BIF_RETURNONLYFSDIRS;
        break;
    case TBDirFlag::bifBrowseFiles:
        flags = BIF_BROWSEINCLUDEFILES;
        break;
    case TBDirFlag::bifBrowseComputer:
        flags = BIF_BROWSEFORCOMPUTER;
        break;
    case TBDirFlag::bifBrowsePrinter:
        flags = BIF_BROWSEFORPRINTER;
        break;
    }
    if (statusMsg)
        flags |= BIF_STATUSTEXT;
    if (newStyle)
        flags |= BIF_NEWDIALOGSTYLE;
    if (belowDomain)
        flags |= BIF_DONTGOBELOWDOMAIN;
    if (fsAncestors)
        flags |= BIF_RETURNFSANCESTORS;
    return flags;
}

int RootCsidl(TBDirFlag userFlag, TBStartFlag startFlag) {
    switch (userFlag) {
    case TBDirFlag::bifBrowseComputer:
        return kCsidlNetwork;
    case TBDirFlag::bifBrowsePrinter:
        return kCsidlPrinters;
    default:
        return StartFlagCsidl(startFlag);
    }
}

// What the tree shows: the root folder, the folders on the way to it (so that
// it can be reached from the top) and everything below it. Hidden entries are
// left out unless they lead to the root or the start folder, so that a Wine
// prefix under ~/.wine stays reachable.
class TBrowseFilter : public QSortFilterProxyModel {
public:
    TBrowseFilter(std::optional<QString> root, std::optional<QString> start, QObject* parent)
        : QSortFilterProxyModel(parent), m_root(std::move(root)), m_start(std::move(start)) {
        setRecursiveFilteringEnabled(false);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* model = static_cast<QFileSystemModel*>(sourceModel());
        QModelIndex index = model->index(row, 0, parent);
        QString path = model->filePath(index);
        bool leadsToRoot = m_root && AtOrBelow(*m_root, path);
        if (m_root && !leadsToRoot && !AtOrBelow(path, *m_root))
            return false;
        bool leadsToStart = m_start && AtOrBelow(*m_start, path);
        if (leadsToRoot || leadsToStart)
            return true;
        return !model->fileInfo(index).isHidden();
    }

private:
    std::optional<QString> m_root;
    std::optional<QString> m_start;
};

TDirBrowserWindow::TDirBrowserWindow(TDirBrowseDialog& owner, QWidget* parent)
    : QDialog(parent), m_owner(owner) {
    setWindowTitle(tr("Browse For Folder"));

    m_title = new QLabel(QString::fromStdString(owner.Title()), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    m_title->setVisible(!owner.Title().empty());

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setUniformRowHeights(true);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setVisible(owner.StatusMsg());

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_buttons);

    BuildTree();

    resize(340, 420);
    if (owner.NewStyle())
        setSizeGripEnabled(true);
    else
        setFixedSize(size());

    if (owner.Centered()) {
        QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect area = screen->geometry();
            move(area.x() + area.width() / 2 - width() / 2,
                 area.y() + area.height() / 2 - height() / 2);
        }
    }
}

TDirBrowserWindow::~TDirBrowserWindow() = default;

QPushButton* TDirBrowserWindow::OkButton() const {
    return m_buttons->button(QDialogButtonBox::Ok);
}

QPushButton* TDirBrowserWindow::CancelButton() const {
    return m_buttons->button(QDialogButtonBox::Cancel);
}

void TDirBrowserWindow::BuildTree() {
    bool files = m_owner.UserFlag() == TBDirFlag::bifBrowseFiles;
    m_root = m_owner.RootFolder();
    std::optional<QString> start = ExistingHostPath(m_owner.StartDir(), files);
    // The shell selects nothing when the start folder lies outside the tree.
    if (start && m_root && !AtOrBelow(*start, *m_root))
        start.reset();

    m_model = new QFileSystemModel(this);
    m_model->setReadOnly(true);
    QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives;
    if (files)
        filter |= QDir::Files | QDir::System;
    m_model->setFilter(filter);
    m_model->setRootPath(m_root ? *m_root : QString());

    m_filter = new TBrowseFilter(m_root, start, this);
    m_filter->setSourceModel(m_model);
    m_tree->setModel(m_filter);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);

    // The root folder is the tree's one top item, so the tree hangs from its
    // parent; the top of the file system is the model's own top.
    if (m_root) {
        QModelIndex root = ProxyIndexOf(*m_root);
        m_tree->setRootIndex(root.parent());
        m_tree->expand(root);
    } else {
        // The model fills its top lazily; asking for the file system's root
        // makes it appear at once, opened as the shell opens the desktop.
        m_tree->expand(ProxyIndexOf(QDir::rootPath()));
    }

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { SelectionChanged(current); });
    OkButton()->setEnabled(false);

    if (start)
        SelectHostPath(*start);
}

QModelIndex TDirBrowserWindow::ProxyIndexOf(const QString& hostPath) const {
    // index() makes the model build the nodes from the top down to the path.
    QModelIndex source = m_model->index(hostPath);
    return source.isValid() ? m_filter->mapFromSource(source) : QModelIndex();
}

bool TDirBrowserWindow::SelectHostPath(const QString& hostPath) {
    QModelIndex index = ProxyIndexOf(hostPath);
    if (!index.isValid())
        return false;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        m_tree->expand(up);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    return true;
}

QString TDirBrowserWindow::SelectedHostPath() const {
    QModelIndex current = m_tree->currentIndex();
    return current.isValid() ? m_model->filePath(m_filter->mapToSource(current)) : QString();
}

QStringList TDirBrowserWindow::ShownChildren(const QString& hostPath) const {
    QModelIndex parent = hostPath.isEmpty() ? m_tree->rootIndex() : ProxyIndexOf(hostPath);
    QStringList out;
    for (int row = 0; row < m_filter->rowCount(parent); ++row)
        out << m_model->filePath(m_filter->mapToSource(m_filter->index(row, 0, parent)));
    return out;
}

void TDirBrowserWindow::SelectionChanged(const QModelIndex& current) {
    if (!current.isValid()) {
        OkButton()->setEnabled(false);
        return;
    }
    if (!m_owner.OnItemSelect) {
        OkButton()->setEnabled(true);
        return;
    }
    QString host = m_model->filePath(m_filter->mapToSource(current));
    std::optional<std::string> windows = platform::WindowsPathOf(host.toStdString());
    std::string selitem = windows ? TDirBrowseDialog::ResultPathOf(host) : std::string();
    std::string stext;
    bool valid = true;
    m_owner.OnItemSelect(&m_owner, selitem, stext, valid);
    OkButton()->setEnabled(valid);
    m_status->setText(QString::fromStdString(stext));
}

TDirBrowseDialog::TDirBrowseDialog(QObject* owner) : QObject(owner) {}

TDirBrowseDialog::~TDirBrowseDialog() = default;

std::uint32_t TDirBrowseDialog::Flags() const {
    return BrowseFlags(m_userFlag, m_statusMsg, m_newStyle, m_belowDomain, m_fsAncestors);
}

std::optional<QString> TDirBrowseDialog::RootFolder() const {
    if (m_rootDir && !m_startDir.empty())
        return ExistingHostPath(m_startDir, false);
    int csidl = RootCsidl(m_userFlag, m_startFlag);
    // The desktop is above every drive: the top of the file system.
    if (csidl == kCsidlDesktop)
        return std::nullopt;
    return ExistingHostPath(GetSpecialFolderPath(csidl), false);
}

std::unique_ptr<TDirBrowserWindow> TDirBrowseDialog::CreateBrowser(QWidget* parent) {
    return std::make_unique<TDirBrowserWindow>(*this, parent);
}

bool TDirBrowseDialog::Execute() {
    std::unique_ptr<TDirBrowserWindow> browser = CreateBrowser(qobject_cast<QWidget*>(parent()));
    if (browser->exec() != QDialog::Accepted)
        return false;
    Accept(*browser);
    return true;
}

void TDirBrowseDialog::Accept(const TDirBrowserWindow& browser) {
    SetDirName(ResultPathOf(browser.SelectedHostPath()));
}

std::string TDirBrowseDialog::ResultPathOf(const QString& hostPath) {
    std::optional<std::string> windows = platform::WindowsPathOf(hostPath.toStdString());
    if (!windows)
        return CutPathName(QFileInfo(hostPath).fileName().toStdString());
    std::string path = *windows;
    bool driveRoot = path.size() == 3 && path[1] == ':' && path[2] == '\\';
    if (!driveRoot)
        while (!path.empty() && path.back() == '\\')
            path.pop_back();
    return CutPathName(path);
}
