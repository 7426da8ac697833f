#include "widgets/dirbrowsedialog.h"

#include "system/platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(TBDirFlag)
Q_DECLARE_METATYPE(TBStartFlag)

namespace {

// Runs Execute while a timer answers the modal browser as soon as it is up.
// A browser that is still open after ten seconds is cancelled, so a broken
// answer fails the test instead of hanging it.
bool ExecuteAnswering(TDirBrowseDialog& dialog,
                      const std::function<void(TDirBrowserWindow&)>& answer, bool* answered) {
    *answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* browser = qobject_cast<TDirBrowserWindow*>(QApplication::activeModalWidget())) {
            poll.stop();
            *answered = true;
            answer(*browser);
        }
    });
    poll.start();
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    safety.start(10000);
    return dialog.Execute();
}

void Accept(TDirBrowserWindow& browser) {
    browser.OkButton()->click();
}

void Cancel(TDirBrowserWindow& browser) {
    browser.CancelButton()->click();
}

QFileSystemModel* SourceModel(const TDirBrowserWindow& browser) {
    auto* proxy = static_cast<QSortFilterProxyModel*>(browser.Tree()->model());
    return static_cast<QFileSystemModel*>(proxy->sourceModel());
}

} // namespace

// Every test runs in one Wine prefix whose C: drive holds the folders
// Games/DeusEx/System, Games/DeusEx/Maps, Games/Other, Games/.cache,
// Games/.secret/Mods and users/<user>/Documents, and the file
// Games/DeusEx/readme.txt.
class DirBrowseDialogTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_driveC; // canonical host path of C:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnv;

    QString Host(const QString& relative) const { return m_driveC + "/" + relative; }

    void SetEnv(const char* name, const QString& value) {
        m_savedEnv.emplace_back(name, qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt);
        qputenv(name, value.toLocal8Bit());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QDir root(m_root.path());
        QVERIFY(root.mkpath("prefix/drive_c") && root.mkpath("prefix/dosdevices") &&
                root.mkpath("home") && root.mkpath("config"));
        QVERIFY(QFile::link("../drive_c", root.filePath("prefix/dosdevices/c:")));
        SetEnv("WINEPREFIX", root.filePath("prefix"));
        SetEnv("HOME", root.filePath("home"));
        SetEnv("XDG_CONFIG_HOME", root.filePath("config"));

        m_driveC = QFileInfo(root.filePath("prefix/drive_c")).canonicalFilePath();
        QDir c(m_driveC);
        const QString user = QString::fromStdString(platform::CurrentUserName());
        for (const QString& folder :
             QStringList{"Games/DeusEx/System", "Games/DeusEx/Maps", "Games/Other", "Games/.cache",
                         "Games/.secret/Mods", "users/" + user + "/Documents"})
            QVERIFY(c.mkpath(folder));
        QFile readme(c.filePath("Games/DeusEx/readme.txt"));
        QVERIFY(readme.open(QIODevice::WriteOnly));
    }

    void cleanupTestCase() {
        for (auto it = m_savedEnv.rbegin(); it != m_savedEnv.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    void newInstanceDefaults() {
        TDirBrowseDialog dialog;
        QCOMPARE(dialog.Title(), std::string());
        QCOMPARE(dialog.StartDir(), std::string());
        QCOMPARE(dialog.StatusMsg(), false);
        QCOMPARE(dialog.DirName(), std::string());
        QCOMPARE(dialog.UserFlag(), TBDirFlag::bifBrowseFolders);
        QCOMPARE(dialog.StartFlag(), TBStartFlag::ciNone);
        QCOMPARE(dialog.NewStyle(), false);
        QCOMPARE(dialog.Centered(), false);
        QCOMPARE(dialog.FSAncestors(), false);
        QCOMPARE(dialog.BelowDomain(), false);
        QCOMPARE(dialog.RootDir(), false);
        QVERIFY(!dialog.OnItemSelect);
        QCOMPARE(dialog.Flags(), BIF_RETURNONLYFSDIRS);
    }

    void pathNamesAreCut_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray a254(254, 'a');
        const QByteArray a255(255, 'a');
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("255 kept") << a255 << a255;
        QTest::newRow("256 cut") << a255 + "b" << a255;
        QTest::newRow("long path cut")
            << "C:\\" + QByteArray(400, 'x') << "C:\\" + QByteArray(252, 'x');
        // A two-byte character across the limit goes whole.
        QTest::newRow("no half character") << a254 + "\xC3\xA9" << a254;
    }
    void pathNamesAreCut() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, stored);
        TDirBrowseDialog dialog;
        dialog.SetStartDir(value.toStdString());
        dialog.SetDirName(value.toStdString());
        QCOMPARE(QByteArray::fromStdString(dialog.StartDir()), stored);
        QCOMPARE(QByteArray::fromStdString(dialog.DirName()), stored);
    }

    void browseFlags_data() {
        QTest::addColumn<TBDirFlag>("userFlag");
        QTest::addColumn<bool>("statusMsg");
        QTest::addColumn<bool>("newStyle");
        QTest::addColumn<bool>("belowDomain");
        QTest::addColumn<bool>("fsAncestors");
        QTest::addColumn<uint>("flags");
        using F = TBDirFlag;
        QTest::newRow("folders") << F::bifBrowseFolders << false << false << false << false
                                 << 0x0001u;
        QTest::newRow("files") << F::bifBrowseFiles << false << false << false << false << 0x4000u;
        QTest::newRow("computer") << F::bifBrowseComputer << false << false << false << false
                                  << 0x1000u;
        QTest::newRow("printer") << F::bifBrowsePrinter << false << false << false << false
                                 << 0x2000u;
        QTest::newRow("status") << F::bifBrowseFolders << true << false << false << false
                                << 0x0005u;
        QTest::newRow("new style")
            << F::bifBrowseFolders << false << true << false << false << 0x0041u;
        QTest::newRow("below domain")
            << F::bifBrowseFolders << false << false << true << false << 0x0003u;
        QTest::newRow("fs ancestors")
            << F::bifBrowseFolders << false << false << false << true << 0x0009u;
        QTest::newRow("files, all four")
            << F::bifBrowseFiles << true << true << true << true << 0x404Eu;
    }
    void browseFlags() {
        QFETCH(TBDirFlag, userFlag);
        QFETCH(bool, statusMsg);
        QFETCH(bool, newStyle);
        QFETCH(bool, belowDomain);
        QFETCH(bool, fsAncestors);
        QFETCH(uint, flags);
        QCOMPARE(BrowseFlags(userFlag, statusMsg, newStyle, belowDomain, fsAncestors), flags);

        TDirBrowseDialog dialog;
        dialog.SetUserFlag(userFlag);
        dialog.SetStatusMsg(statusMsg);
        dialog.SetNewStyle(newStyle);
        dialog.SetBelowDomain(belowDomain);
        dialog.SetFSAncestors(fsAncestors);
        QCOMPARE(dialog.Flags(), flags);
    }

    void startFlagTable() {
        // The special folder of each member, in declaration order.
        const int expected[kStartFlagCount] = {0,  10, 3,  16, 17, 20, 19, 5,  2,  8,
                                               9,  11, 7,  21, 26, 6,  34, 32, 28, 39,
                                               37, 36, 48, 47, 35, 33, 38, 43};
        for (std::size_t i = 0; i < kStartFlagCount; ++i)
            QCOMPARE(StartFlagCsidl(static_cast<TBStartFlag>(i)), expected[i]);
        QCOMPARE(static_cast<std::size_t>(TBStartFlag::ciCommonProgramFiles) + 1, kStartFlagCount);

        // Computer and printer browsing replace the start flag's folder.
        using S = TBStartFlag;
        QCOMPARE(RootCsidl(TBDirFlag::bifBrowseFolders, S::ciMyDocuments), 5);
        QCOMPARE(RootCsidl(TBDirFlag::bifBrowseFiles, S::ciWindows), 36);
        QCOMPARE(RootCsidl(TBDirFlag::bifBrowseComputer, S::ciMyDocuments), 0x12);
        QCOMPARE(RootCsidl(TBDirFlag::bifBrowsePrinter, S::ciMyDocuments), 0x04);
    }

    void rootFolder_data() {
        QTest::addColumn<bool>("rootDir");
        QTest::addColumn<QString>("startDir");
        QTest::addColumn<TBDirFlag>("userFlag");
        QTest::addColumn<TBStartFlag>("startFlag");
        QTest::addColumn<QString>("root"); // host path under C:, "<config>", or empty: the top
        using F = TBDirFlag;
        using S = TBStartFlag;
        QTest::newRow("RootDir roots at StartDir")
            << true << "C:\\Games\\DeusEx\\" << F::bifBrowseFolders << S::ciMyDocuments
            << "Games/DeusEx";
        QTest::newRow("RootDir with a missing StartDir: top")
            << true << "C:\\Games\\Missing" << F::bifBrowseFolders << S::ciMyDocuments << "";
        QTest::newRow("RootDir with a file as StartDir: top")
            << true << "C:\\Games\\DeusEx\\readme.txt" << F::bifBrowseFolders << S::ciNone << "";
        QTest::newRow("RootDir beats computer browsing")
            << true << "C:\\Games" << F::bifBrowseComputer << S::ciNone << "Games";
        QTest::newRow("RootDir without StartDir: start flag")
            << true << "" << F::bifBrowseFolders << S::ciMyDocuments << "users/<user>/Documents";
        QTest::newRow("StartDir alone does not root")
            << false << "C:\\Games" << F::bifBrowseFolders << S::ciNone << "";
        QTest::newRow("documents")
            << false << "" << F::bifBrowseFolders << S::ciMyDocuments << "users/<user>/Documents";
        QTest::newRow("local application data")
            << false << "" << F::bifBrowseFiles << S::ciLocalAppData << "<config>";
        QTest::newRow("virtual folder: top")
            << false << "" << F::bifBrowseFolders << S::ciRecycleBin << "";
        QTest::newRow("computer: network, top")
            << false << "" << F::bifBrowseComputer << S::ciMyDocuments << "";
        QTest::newRow("printer: printers, top")
            << false << "" << F::bifBrowsePrinter << S::ciLocalAppData << "";
    }
    void rootFolder() {
        QFETCH(bool, rootDir);
        QFETCH(QString, startDir);
        QFETCH(TBDirFlag, userFlag);
        QFETCH(TBStartFlag, startFlag);
        QFETCH(QString, root);
        TDirBrowseDialog dialog;
        dialog.SetRootDir(rootDir);
        dialog.SetStartDir(startDir.toStdString());
        dialog.SetUserFlag(userFlag);
        dialog.SetStartFlag(startFlag);

        std::optional<QString> expected;
        if (root == "<config>")
            expected = QFileInfo(m_root.filePath("config")).canonicalFilePath();
        else if (!root.isEmpty())
            expected = Host(QString(root).replace(
                "<user>", QString::fromStdString(platform::CurrentUserName())));
        QCOMPARE(dialog.RootFolder(), expected);
        QCOMPARE(dialog.CreateBrowser()->RootHostPath(), expected);
    }

    // The tree shows the root folder as its one item, then what lies below:
    // folders only, or files too.
    void treeRootedAtStartDir_data() {
        QTest::addColumn<TBDirFlag>("userFlag");
        QTest::addColumn<QStringList>("children");
        QTest::newRow("folders") << TBDirFlag::bifBrowseFolders << QStringList{"Maps", "System"};
        QTest::newRow("files") << TBDirFlag::bifBrowseFiles
                               << QStringList{"Maps", "System", "readme.txt"};
    }
    void treeRootedAtStartDir() {
        QFETCH(TBDirFlag, userFlag);
        QFETCH(QStringList, children);
        TDirBrowseDialog dialog;
        dialog.SetRootDir(true);
        dialog.SetUserFlag(userFlag);
        dialog.SetStartDir("C:\\Games\\DeusEx");
        auto browser = dialog.CreateBrowser();
        browser->show();

        const QString start = Host("Games/DeusEx");
        QCOMPARE(browser->ShownChildren(), QStringList{start});
        QCOMPARE(browser->SelectedHostPath(), start);
        QVERIFY(browser->OkButton()->isEnabled());

        QStringList expected;
        for (const QString& name : children)
            expected << start + "/" + name;
        QTRY_COMPARE(browser->ShownChildren(start), expected);

        // Once the parent folder's siblings have loaded they stay hidden.
        QFileSystemModel* model = SourceModel(*browser);
        QModelIndex games = model->index(Host("Games"));
        model->fetchMore(games);
        QTRY_VERIFY(model->rowCount(games) >= 4);
        QCOMPARE(browser->ShownChildren(), QStringList{start});
    }

    void missingStartDirRootsAtTheTop() {
        TDirBrowseDialog dialog;
        dialog.SetRootDir(true);
        dialog.SetStartDir("C:\\Games\\Missing");
        auto browser = dialog.CreateBrowser();
        QVERIFY(!browser->RootHostPath());
        QCOMPARE(browser->ShownChildren(), QStringList{"/"});
        QCOMPARE(browser->SelectedHostPath(), QString());
        QVERIFY(!browser->OkButton()->isEnabled());
    }

    // From the top, a start folder below a hidden folder is still reachable
    // and selected; other hidden folders are left out.
    void hiddenFoldersOnlyOnTheWayToStartDir() {
        TDirBrowseDialog dialog;
        dialog.SetStartDir("C:\\Games\\.secret\\Mods");
        auto browser = dialog.CreateBrowser();
        browser->show();
        QCOMPARE(browser->SelectedHostPath(), Host("Games/.secret/Mods"));

        QFileSystemModel* model = SourceModel(*browser);
        QModelIndex games = model->index(Host("Games"));
        model->fetchMore(games);
        QTRY_VERIFY(model->rowCount(games) >= 4);
        QTRY_COMPARE(
            browser->ShownChildren(Host("Games")),
            (QStringList{Host("Games/.secret"), Host("Games/DeusEx"), Host("Games/Other")}));
    }

    void cancelKeepsDirName() {
        TDirBrowseDialog dialog;
        dialog.SetRootDir(true);
        dialog.SetStartDir("C:\\Games\\DeusEx");
        dialog.SetDirName("C:\\Before");
        bool answered = false;
        QVERIFY(!ExecuteAnswering(
            dialog,
            [](TDirBrowserWindow& browser) {
                browser.SelectHostPath(browser.ShownChildren(browser.SelectedHostPath()).value(0));
                Cancel(browser);
            },
            &answered));
        QVERIFY(answered);
        QCOMPARE(dialog.DirName(), std::string("C:\\Before"));
    }

    // OK on the preselected start folder gives its path as the file system
    // spells it, without a trailing backslash except for a drive root.
    void okOnStartDir_data() {
        QTest::addColumn<QString>("startDir");
        QTest::addColumn<QString>("dirName");
        QTest::newRow("folder") << "C:\\Games\\DeusEx"
                                << "C:\\Games\\DeusEx";
        QTest::newRow("trailing backslash") << "C:\\Games\\DeusEx\\"
                                            << "C:\\Games\\DeusEx";
        QTest::newRow("other letter case") << "c:\\GAMES\\deusex\\system"
                                           << "C:\\Games\\DeusEx\\System";
        QTest::newRow("drive root") << "C:\\"
                                    << "C:\\";
    }
    void okOnStartDir() {
        QFETCH(QString, startDir);
        QFETCH(QString, dirName);
        TDirBrowseDialog dialog;
        dialog.SetRootDir(true);
        dialog.SetStartDir(startDir.toStdString());
        bool answered = false;
        QVERIFY(ExecuteAnswering(dialog, Accept, &answered));
        QVERIFY(answered);
        QCOMPARE(QString::fromStdString(dialog.DirName()), dirName);
    }

    void okOnAnotherFolder() {
        TDirBrowseDialog dialog;
        dialog.SetStartDir("C:\\Games\\DeusEx");
        bool answered = false;
        QVERIFY(ExecuteAnswering(
            dialog,
            [this](TDirBrowserWindow& browser) {
                QVERIFY(browser.SelectHostPath(Host("Games/Other")));
                Accept(browser);
            },
            &answered));
        QVERIFY(answered);
        QCOMPARE(dialog.DirName(), std::string("C:\\Games\\Other"));
    }

    // A game folder that is a link to a folder outside the drive (the usual
    // way to put an install where the launcher looks): the tree is rooted at
    // the link and a folder chosen below it keeps the link's Windows path.
    void folderBelowALinkedStartDir() {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid() && QDir(elsewhere.path()).mkpath("DeusEx/HDTP/System"));
        QVERIFY(QFile::link(elsewhere.path() + "/DeusEx", Host("Linked")));
        TDirBrowseDialog dialog;
        dialog.SetRootDir(true);
        dialog.SetStartDir("C:\\Linked\\");
        bool answered = false;
        QVERIFY(ExecuteAnswering(
            dialog,
            [this](TDirBrowserWindow& browser) {
                QCOMPARE(browser.RootHostPath(), std::optional<QString>(Host("Linked")));
                QVERIFY(browser.SelectHostPath(Host("Linked/HDTP/System")));
                Accept(browser);
            },
            &answered));
        QFile::remove(Host("Linked"));
        QVERIFY(answered);
        QCOMPARE(dialog.DirName(), std::string("C:\\Linked\\HDTP\\System"));
    }

    void itemSelectDrivesOkAndStatus() {
        struct Call {
            std::string selitem;
            bool validIn;
        };
        std::vector<Call> calls;
        TDirBrowseDialog dialog;
        dialog.SetStatusMsg(true);
        dialog.SetRootDir(true);
        dialog.SetStartDir("C:\\Games\\DeusEx");
        dialog.OnItemSelect = [&](TDirBrowseDialog* sender, const std::string& selitem,
                                  std::string& stext, bool& valid) {
            QCOMPARE(sender, &dialog);
            QVERIFY(stext.empty());
            calls.push_back({selitem, valid});
            valid = selitem.ends_with("System");
            stext = "Pick: " + selitem;
        };
        auto browser = dialog.CreateBrowser();
        QVERIFY(browser->StatusLabel()->isVisibleTo(browser.get()));

        // The preselected start folder counts as a selection change.
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].selitem, std::string("C:\\Games\\DeusEx"));
        QVERIFY(calls[0].validIn);
        QVERIFY(!browser->OkButton()->isEnabled());
        QCOMPARE(browser->StatusLabel()->text(), QString("Pick: C:\\Games\\DeusEx"));

        QVERIFY(browser->SelectHostPath(Host("Games/DeusEx/System")));
        QVERIFY(browser->OkButton()->isEnabled());
        QCOMPARE(browser->StatusLabel()->text(), QString("Pick: C:\\Games\\DeusEx\\System"));

        QVERIFY(browser->SelectHostPath(Host("Games/DeusEx/Maps")));
        QVERIFY(!browser->OkButton()->isEnabled());
        QCOMPARE(calls.size(), std::size_t(3));
    }

    void withoutHandlerOkFollowsTheSelection() {
        TDirBrowseDialog dialog;
        dialog.SetTitle("Choose the game folder");
        auto browser = dialog.CreateBrowser();
        QCOMPARE(browser->TitleLabel()->text(), QString("Choose the game folder"));
        QVERIFY(!browser->StatusLabel()->isVisibleTo(browser.get()));
        QVERIFY(!browser->OkButton()->isEnabled());
        QVERIFY(browser->SelectHostPath(Host("Games/Other")));
        QVERIFY(browser->OkButton()->isEnabled());
        QCOMPARE(browser->StatusLabel()->text(), QString());
    }

    void newStyleResizesAndCenteredCentres() {
        TDirBrowseDialog dialog;
        auto fixed = dialog.CreateBrowser();
        QCOMPARE(fixed->minimumSize(), fixed->maximumSize());

        dialog.SetNewStyle(true);
        dialog.SetCentered(true);
        auto resizable = dialog.CreateBrowser();
        QVERIFY(resizable->minimumSize() != resizable->maximumSize());
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(resizable->pos(), QPoint(screen.width() / 2 - resizable->width() / 2,
                                          screen.height() / 2 - resizable->height() / 2));
    }

    // Saves a picture of the browser for a person to look at.
    void screenshot() {
        const QString folder = qEnvironmentVariable("VELTRANE_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set VELTRANE_SCREENSHOT_DIR to save a picture of the browser");
        TDirBrowseDialog dialog;
        dialog.SetTitle("Select the folder that holds your Deus Ex game (DeusEx.exe is in its "
                        "System folder)");
        dialog.SetStatusMsg(true);
        dialog.SetRootDir(true);
        dialog.SetStartDir("C:\\Games");
        dialog.OnItemSelect = [](TDirBrowseDialog*, const std::string& selitem, std::string& stext,
                                 bool&) { stext = selitem; };
        auto browser = dialog.CreateBrowser();
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser.get()));
        QTRY_COMPARE(browser->ShownChildren(Host("Games")).size(), 2);
        QVERIFY(browser->SelectHostPath(Host("Games/DeusEx")));
        browser->Tree()->expand(browser->Tree()->currentIndex());
        QTRY_COMPARE(browser->ShownChildren(Host("Games/DeusEx")).size(), 2);
        QTest::qWait(200);
        QVERIFY(browser->grab().save(QDir(folder).filePath("dirbrowsedialog.png")));
    }
};

QTEST_MAIN(DirBrowseDialogTest)
#include "dirbrowsedialog_test.moc"
