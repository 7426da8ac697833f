// The Save Opt page: a run on the save folder, its report and its controls.

#include "uitest.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "system/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

// Drives the Save Opt page as a player would: write files into the game's save folder, open the
// window, click btnCompress with the dialog's answer set beforehand, then compare the boxes, the
// report and the files on disk. The click returns while the run still works, so a test that needs
// the result has to pump events through WaitForReport before it reads the report or the inodes.
// Two names with one inode are the proof that a duplicate became a hard link. The default locale
// is shared by the whole process, so the fixture saves it and puts it back.
extern char** environ;

namespace {

using uitest::WindowTest;

class SaveOptPageTest : public WindowTest {
protected:
    // The report writes numbers in the user's locale; the tests choose it, so
    // that they pass whatever locale they run in.
    void SetUp() override {
        WindowTest::SetUp();
        // A default-constructed QLocale is the current default, so this has to come before the
        // next line replaces it.
        m_locale = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override {
        QLocale::setDefault(m_locale);
        WindowTest::TearDown();
    }
    QLocale m_locale;

    // Lets the window's event loop run the optimizer's events until the
    // report is written (at most 60 seconds).
    bool WaitForReport(TForm1& form) {
        QElapsedTimer timer;
        timer.start();
        // The button itself signals the end: the click disables it and the written report enables
        // it again. Called before a click, this returns true at once.
        while (!form.btnCompress->isEnabled() && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return form.btnCompress->isEnabled();
    }
    // An empty memo gives one empty line, not an empty vector, because split keeps empty parts.
    std::vector<std::string> Report(TForm1& form) {
        std::vector<std::string> lines;
        for (const QString& l : form.mmoStatus->toPlainText().split(QLatin1Char('\n')))
            lines.push_back(l.toStdString());
        return lines;
    }
    // A path that stat cannot read gives 0, so equal results mean a hard link only for files that
    // exist.
    ino_t Inode(const std::string& host) {
        struct stat st {};
        return stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(SaveOptPageTest, RunReplacesDuplicatesAndReports) {
    const std::string save(1 << 20, 'S'); // one megabyte
    for (const char* f :
         {"Save/Save001/a.dxs", "Save/Save002/a.dxs", "Save/Save003/a.dxs", "Save/Current/a.dxs"})
        testenv::WriteHostFile(Game(f), save);
    testenv::WriteHostFile(Game("Save/Save003/b.dxs"), std::string(1 << 19, 'U'));
    TForm1& form = Open();
    // Set before the click, because the question is asked and answered inside click().
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnCompress->click();

    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Warning");
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Confirmation);
    EXPECT_EQ(m_dialogs.boxes[0].text,
              "This will replace all the duplicate files in this folder and all subfolders with "
              "hard links.\r\nThis operation will be permanent. Do you wish to continue?");
    // No events have been processed since the click, so this is the state its handler left.
    EXPECT_FALSE(form.btnCompress->isEnabled()); // until the report is written
    EXPECT_FALSE(form.chkCompress->isEnabled());
    ASSERT_TRUE(WaitForReport(form));
    EXPECT_TRUE(form.chkCompress->isEnabled());

    const std::vector<std::string> report = Report(form);
    ASSERT_EQ(report.size(), 6u);
    // Three numbered a.dxs files and b.dxs make 4. Two of the a.dxs files become links to the
    // third, which leaves 4 - 2 = 2 unique files. The copy in Current is not counted.
    EXPECT_EQ(report[3], "Total Files Processed: 4");
    EXPECT_EQ(report[4], "Duplicate Files Replaced: 2");
    EXPECT_EQ(report[5], "Unique Files: 2");
    // Only the start is compared, since the size on disk depends on the host's file system. With
    // position 0, rfind can match nowhere but at the start.
    EXPECT_EQ(report[0].rfind("Original Size On Disk: ", 0), 0u);
    EXPECT_EQ(form.pbProgress->maximum(), form.pbProgress->value());
    EXPECT_EQ(form.mmoStatus->textCursor().blockNumber(), 0);
    EXPECT_EQ(Inode(Game("Save/Save001/a.dxs")), Inode(Game("Save/Save002/a.dxs")));
    EXPECT_EQ(Inode(Game("Save/Save001/a.dxs")), Inode(Game("Save/Save003/a.dxs")));
    // Current holds the same bytes as the others, yet must stay a file of its own.
    EXPECT_NE(Inode(Game("Save/Save001/a.dxs")), Inode(Game("Save/Current/a.dxs")));
    EXPECT_EQ(testenv::ReadHostFile(Game("Save/Save003/a.dxs")), save);
}

TEST_F(SaveOptPageTest, DeclinedOrRefusedChangesNothing) {
    testenv::WriteHostFile(Game("Save/Save001/a.dxs"), "same");
    testenv::WriteHostFile(Game("Save/Save002/a.dxs"), "same");
    TForm1& form = Open();
    m_dialogs.confirmAnswers = {TMsgAnswer::No};
    form.btnCompress->click();
    EXPECT_TRUE(form.btnCompress->isEnabled());
    // Gives a run started in spite of the No a chance to show before the inodes are compared.
    QApplication::processEvents();
    EXPECT_NE(Inode(Game("Save/Save001/a.dxs")), Inode(Game("Save/Save002/a.dxs")));
    EXPECT_TRUE(form.mmoStatus->toPlainText().isEmpty());

    // A folder on a drive that the volume test refuses: the error, no question.
    m_dialogs.boxes.clear();
    // Changed after the load, so the click has to use the path as it is now.
    Config.DeusExPath = "Q:\\Game\\";
    form.btnCompress->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(m_dialogs.boxes[0].text, "The selected folder cannot be reached.");
    EXPECT_TRUE(form.btnCompress->isEnabled());
}

// A game of the list still running holds its saves open: no run, no question.
TEST_F(SaveOptPageTest, NoRunWhileTheGameRuns) {
    testenv::WriteHostFile(Game("Save/Save001/a.dxs"), "same");
    testenv::WriteHostFile(Game("Save/Save002/a.dxs"), "same");
    TForm1& form = Open();
    ASSERT_FALSE(form.GameList.empty());
    // As Wine shows a game's process: its Windows path as the command.
    std::string shownAs = form.GameList[0];
    char seconds[] = "30";
    // The first argument is only the name shown for the process; the program run is /bin/sleep.
    // The 30 seconds also end it if the test stops early.
    char* argv[] = {shownAs.data(), seconds, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // At least 3000 waits of 10 ms, about 30 seconds, before it gives up.
    for (int i = 0; i < 3000 && !GameIsRunning(form.GameList[0]); ++i)
        ::usleep(10000); // until it has started
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnCompress->click();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The checks wait until the process is killed and reaped, so a failed ASSERT leaves none
    // behind.
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(m_dialogs.boxes[0].text,
              "The game is still running. Close it before optimizing its save files.");
    EXPECT_TRUE(form.btnCompress->isEnabled());
    EXPECT_NE(Inode(Game("Save/Save001/a.dxs")), Inode(Game("Save/Save002/a.dxs")));
}

TEST_F(SaveOptPageTest, DocumentsFolderWithoutSavesReportsZerosInTheUsersLocale) {
    testenv::MakeHostDirs(m_driveC + "/users");
    for (const auto& [locale, zero] :
         {std::pair{QLocale::c(), "0.00"},
          std::pair{QLocale(QLocale::German, QLocale::Germany), "0,00"}}) {
        SCOPED_TRACE(locale.name().toStdString());
        // Set before the window opens; TearDown restores the default after the last round.
        QLocale::setDefault(locale);
        TForm1& form = Open();
        form.chkMyDocuments->setChecked(true); // taken at the click
        m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
        form.btnCompress->click();
        ASSERT_TRUE(WaitForReport(form));
        const std::string z = zero;
        EXPECT_EQ(Report(form),
                  (std::vector<std::string>{
                      "Original Size On Disk: " + z + " MB.", "Final Size On Disk: " + z + " MB.",
                      "Saved Size On Disk: " + z + " MB.", "Total Files Processed: 0",
                      "Duplicate Files Replaced: 0", "Unique Files: 0"}));
    }
}

TEST_F(SaveOptPageTest, ClosingTheWindowDuringARunLosesNoSave) {
    const std::string content(64 << 10, 'D');
    // All 300 files are alike, so every one but the first is a duplicate and the run has plenty
    // left to do when the window closes.
    for (int i = 0; i < 300; ++i)
        testenv::WriteHostFile(Game("Save/Save" + std::to_string(i) + "/x.dxs"), content);
    TForm1& form = Open();
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnCompress->click();
    QApplication::processEvents();
    m_form.reset(); // the window goes away while the worker runs
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(testenv::ReadHostFile(Game("Save/Save" + std::to_string(i) + "/x.dxs")), content);
    // A leftover .tmp name would mean a replacement stopped halfway. The whole path is searched,
    // so the folders above must not contain .tmp either.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Game("Save")))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

} // namespace
