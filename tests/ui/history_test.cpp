// The History page: the snapshots of the chosen game's saves, Restore and
// Delete, the settings, and the snapshot "Run!" keeps.

#include "uitest.h"

#include "config/inifile.h"
#include "savegameutils/savehistory.h"
#include "system/process.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

class HistoryPageTest : public uitest::WindowTest {
protected:
    std::string Saves(const std::string& rel) const { return Game("Save/" + rel); }
    void GameSaves(const std::string& slot, const std::string& info) {
        fs::remove_all(Saves(slot));
        WriteHostFile(Saves(slot + "/SaveInfo.dxs"), info);
    }
    void ShowPage(TForm1& form) {
        form.PageControl1->setCurrentWidget(form.HistorySheet);
        QApplication::processEvents();
    }
};

TEST_F(HistoryPageTest, ListsTheSnapshotsAndRestoresOneOnlyWhileTheGameIsNotRunning) {
    GameSaves("Save0001", "old");
    GameSaves("QuickSave", "old quick");
    ASSERT_EQ(TakeSnapshot("C:\\DeusEx\\Save\\", "Deus Ex", {2026, 12, 1, 10, 0, 0}).Outcome,
              TSnapshotResult::TOutcome::Made);
    GameSaves("Save0001", "new");

    TForm1& form = Open();
    ShowPage(form);
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = form.lvSnapshots->topLevelItem(0);
    EXPECT_EQ(item->text(0).toStdString(), "2026-12-01 10:00");
    EXPECT_EQ(item->text(1).toStdString(), "Deus Ex");
    EXPECT_EQ(item->text(2).toStdString(), "2: QuickSave, Save0001");
    // The old Save0001 is the snapshot's own: a block of the file system.
    EXPECT_TRUE(item->text(3).endsWith(QStringLiteral(" KB"))) << item->text(3).toStdString();
    EXPECT_NE(item->text(3).toStdString(), "0 KB");
    EXPECT_FALSE(form.btnRestore->isEnabled());
    EXPECT_NE(form.lblHistoryFolder->text().toStdString().find("C:\\DeusEx\\Save\\"),
              std::string::npos);

    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0));
    ASSERT_TRUE(form.btnRestore->isEnabled());
    form.GameRunningCheck = [] { return true; };
    form.btnRestore->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    EXPECT_NE(m_dialogs.boxes[0].text.find("still running"), std::string::npos);
    EXPECT_EQ(ReadHostFile(Saves("Save0001/SaveInfo.dxs")), "new");

    form.GameRunningCheck = [] { return false; };
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0));
    form.btnRestore->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].kind, TMsgKind::Information);
    EXPECT_NE(m_dialogs.boxes[1].text.find("before restore"), std::string::npos)
        << m_dialogs.boxes[1].text;
    EXPECT_EQ(ReadHostFile(Saves("Save0001/SaveInfo.dxs")), "old");
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 2); // the undo point is listed first
    EXPECT_EQ(form.lvSnapshots->topLevelItem(0)->text(1).toStdString(), "Deus Ex, before restore");

    if (!uitest::ScreenshotDir().isEmpty()) {
        form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(1));
        EXPECT_TRUE(uitest::SavePicture(form, form.HistorySheet,
                                        uitest::ScreenshotDir() + "/history-with-snapshots.png"));
    }

    // Delete asks first; No keeps it.
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(1));
    m_dialogs.confirmAnswers = {TMsgAnswer::No};
    form.btnDeleteSnapshot->click();
    EXPECT_EQ(form.lvSnapshots->topLevelItemCount(), 2);
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(1));
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnDeleteSnapshot->click();
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
    EXPECT_FALSE(fs::exists(Game("SaveHistory/2026-12-01 10.00.00 Deus Ex")));
}

TEST_F(HistoryPageTest, TheSettingsAreKeptInLoaderIni) {
    TForm1& form = Open();
    ShowPage(form);
    EXPECT_TRUE(form.chkHistory->isChecked());
    EXPECT_EQ(form.edtHistoryKeep->value(), 30);
    form.chkHistory->click();
    form.edtHistoryKeep->setFocus();
    form.edtHistoryKeep->selectAll();
    QTest::keyClicks(form.edtHistoryKeep, "12");
    QTest::keyClick(form.edtHistoryKeep, Qt::Key_Return);
    const TIniFile loader(ZPath(Settings("Loader.ini")));
    EXPECT_EQ(loader.ReadValue("Veltrane", "SaveHistory", ""), "False");
    EXPECT_EQ(loader.ReadValue("Veltrane", "SaveHistoryKeep", ""), "12");
}

TEST_F(HistoryPageTest, RunKeepsASnapshotAndAFailureIsShownOnThePageLater) {
    SetWinRunPath(m_root / "no-such-winrun.exe");
    GameSaves("Save0001", "one");
    {
        TForm1& form = Open();
        form.Button1->click(); // the start itself fails here: no winrun.exe
        ASSERT_TRUE(uitest::WaitForRun(form));
        EXPECT_EQ(ListSnapshots("C:\\DeusEx\\Save\\").size(), 1u);
    }
    m_form.reset();
    // The history folder cannot be made: the start goes on, the page tells.
    fs::remove_all(Game("SaveHistory"));
    WriteHostFile(Game("SaveHistory"), "in the way");
    GameSaves("Save0001", "two");
    TForm1& form = Open();
    m_dialogs.boxes.clear();
    form.Button1->click();
    ASSERT_TRUE(uitest::WaitForRun(form));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u); // only the failed start itself
    EXPECT_NE(m_dialogs.boxes[0].text.find("DeusEx.exe"), std::string::npos);
    ShowPage(form);
    EXPECT_NE(form.lblHistoryNote->text().toStdString().find("Unable to keep a snapshot"),
              std::string::npos)
        << form.lblHistoryNote->text().toStdString();
    SetWinRunPath("");
}

} // namespace
