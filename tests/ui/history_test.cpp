// The History page: the snapshots of the chosen game's saves and what the
// game shows of their slots, Restore with its preview, Delete, Pin, the
// settings, and the snapshot "Run!" keeps.

#include "saveinfofixture.h"
#include "uitest.h"

#include "config/inifile.h"
#include "savegameutils/savehistory.h"
#include "system/process.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

// Drives the main window's History page against a game folder on disk and checks both what the
// page shows and what happens to the files. A test first writes save slots, snapshots them under a
// fixed December 2026 time and changes the slots again, so that old and new states can be told
// apart. It then opens the window, brings the page to the front, chooses a row and clicks a
// button. Message boxes are answered from answers queued beforehand and recorded in
// m_dialogs.boxes, which grows through a test, so box indexes count from its start or the last
// clear. Slots are written before the window opens.
class HistoryPageTest : public uitest::WindowTest {
protected:
    std::string Saves(const std::string& rel) const { return Game("Save/" + rel); }
    void GameSaves(const std::string& slot, const std::string& info) {
        // Emptying the slot first leaves SaveInfo.dxs as its one file. Anything else a test wants
        // in the slot, such as Game.dxs, has to be written after this call.
        fs::remove_all(Saves(slot));
        WriteHostFile(Saves(slot + "/SaveInfo.dxs"), info);
    }
    void GameSave(const std::string& slot, const uitest::TSaveInfoFixture& save) {
        GameSaves(slot, uitest::SaveInfoFile(save));
    }
    // Dates the slot's files, as if the game had written them then.
    void Date(const std::string& slot, std::int64_t secondsSince1970) {
        // File times may count from another epoch than the system clock, so the Unix seconds go
        // through from_sys instead of being used as they are.
        const auto when = fs::file_time_type::clock::from_sys(
            std::chrono::sys_seconds{std::chrono::seconds{secondsSince1970}});
        // Reaches just the direct entries of the slot. Writing the slot again afterwards replaces
        // the file and loses the date, so call this after GameSaves or GameSave.
        for (const fs::directory_entry& file : fs::directory_iterator(Saves(slot)))
            fs::last_write_time(file.path(), when);
    }
    // ASSERT_EQ needs a function returning void, and a failure here leaves this helper but not the
    // test that called it. The day is the one part of the time that varies, so Snapshot(1) gives
    // the folder "2026-12-01 10.00.00 Deus Ex" and a higher day is a newer snapshot.
    static void Snapshot(int day) {
        ASSERT_EQ(TakeSnapshot("C:\\DeusEx\\Save\\", "Deus Ex", {2026, 12, day, 10, 0, 0}).Outcome,
                  TSnapshotResult::TOutcome::Made);
    }
    void ShowPage(TForm1& form) {
        form.PageControl1->setCurrentWidget(form.HistorySheet);
        // Lets Qt handle the events queued by the page change before a test looks at the widgets.
        QApplication::processEvents();
    }
};

TEST_F(HistoryPageTest, ListsTheSnapshotsAndRestoresOneOnlyWhileTheGameIsNotRunning) {
    GameSaves("Save0001", "old");
    GameSaves("QuickSave", "old quick");
    ASSERT_EQ(TakeSnapshot("C:\\DeusEx\\Save\\", "Deus Ex", {2026, 12, 1, 10, 0, 0}).Outcome,
              TSnapshotResult::TOutcome::Made);
    // Written after the snapshot, so the file's content tells whether a restore took place: "new"
    // before it, "old" after it.
    GameSaves("Save0001", "new");

    TForm1& form = Open();
    ShowPage(form);
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = form.lvSnapshots->topLevelItem(0);
    EXPECT_EQ(item->text(0).toStdString(), "2026-12-01 10:00");
    EXPECT_EQ(item->text(1).toStdString(), "Deus Ex");
    // The number of slots, then their names in sorted order, which is why QuickSave comes first
    // though it was written second.
    EXPECT_EQ(item->text(2).toStdString(), "2: QuickSave, Save0001");
    // The old Save0001 is the snapshot's own: a block of the file system.
    EXPECT_TRUE(item->text(3).endsWith(QStringLiteral(" KB"))) << item->text(3).toStdString();
    // "0 KB" would pass the check of the ending above, so it is ruled out on its own.
    EXPECT_NE(item->text(3).toStdString(), "0 KB");
    // Nothing is chosen yet; choosing a row is what enables the button.
    EXPECT_FALSE(form.btnRestore->isEnabled());
    EXPECT_NE(form.lblHistoryFolder->text().toStdString().find("C:\\DeusEx\\Save\\"),
              std::string::npos);

    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0));
    ASSERT_TRUE(form.btnRestore->isEnabled());
    // Replaces the check for a running game, so the result does not depend on what runs on the
    // machine.
    form.GameRunningCheck = [] { return true; };
    form.btnRestore->click();
    // One box means the refusal came before any preview was asked about.
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    EXPECT_NE(m_dialogs.boxes[0].text.find("still running"), std::string::npos);
    EXPECT_EQ(ReadHostFile(Saves("Save0001/SaveInfo.dxs")), "new");

    form.GameRunningCheck = [] { return false; };
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0));
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes}; // the preview
    form.btnRestore->click();
    // Box 0 is still the refusal from the first click; the second click added the preview and the
    // closing message.
    ASSERT_EQ(m_dialogs.boxes.size(), 3u);
    EXPECT_EQ(m_dialogs.boxes[1].kind, TMsgKind::Confirmation);
    EXPECT_EQ(m_dialogs.boxes[2].kind, TMsgKind::Information);
    EXPECT_NE(m_dialogs.boxes[2].text.find("before restore"), std::string::npos)
        << m_dialogs.boxes[2].text;
    EXPECT_EQ(ReadHostFile(Saves("Save0001/SaveInfo.dxs")), "old");
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 2); // the undo point is listed first
    EXPECT_EQ(form.lvSnapshots->topLevelItem(0)->text(1).toStdString(), "Deus Ex, before restore");

    if (!uitest::ScreenshotDir().isEmpty()) {
        // The undo point took row 0, so the snapshot of 1 December is now row 1.
        form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(1));
        EXPECT_TRUE(uitest::SavePicture(form, form.HistorySheet,
                                        uitest::ScreenshotDir() + "/history-with-snapshots.png"));
    }

    // Delete asks first; No keeps it.
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(1));
    m_dialogs.confirmAnswers = {TMsgAnswer::No};
    form.btnDeleteSnapshot->click();
    EXPECT_EQ(form.lvSnapshots->topLevelItemCount(), 2);
    // Chosen again before the second click, so the test does not lean on the choice outliving the
    // declined delete.
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(1));
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnDeleteSnapshot->click();
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
    // The row going away is not enough: the snapshot's folder must be gone from disk too.
    EXPECT_FALSE(fs::exists(Game("SaveHistory/2026-12-01 10.00.00 Deus Ex")));
}

TEST_F(HistoryPageTest, EachSlotShowsWhatTheGameShowsOfIt) {
    GameSave("Save0001",
             {"Brooklyn Bridge", "Hell's Kitchen", "04_NYC_Street", 2026, 11, 30, 9, 5});
    GameSaves("Save0002", "not a save info");
    // The first 40 bytes of a valid file: unlike Save0002 it begins properly and then ends too
    // early, a second way to be unreadable.
    GameSaves("QuickSave", std::string(uitest::SaveInfoFile({})).substr(0, 40)); // cut short
    Snapshot(1);
    // Changes one slot between the snapshots, so the two must show different titles for Save0001.
    GameSave("Save0001", {"Later"});
    Snapshot(2);

    TForm1& form = Open();
    ShowPage(form);
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 2);
    const QTreeWidgetItem* newest = form.lvSnapshots->topLevelItem(0);
    EXPECT_TRUE(newest->isExpanded());
    ASSERT_EQ(newest->childCount(), 3);
    // Child 1 is Save0001, as the slots are sorted QuickSave, Save0001, Save0002. Only the title
    // is given in the fixture, so the check stops at the dash before the place.
    EXPECT_TRUE(newest->child(1)->text(0).startsWith(QStringLiteral("Later \u2014 ")))
        << newest->child(1)->text(0).toStdString();
    // An older one shows its slots when opened.
    QTreeWidgetItem* snapshot = form.lvSnapshots->topLevelItem(1);
    EXPECT_EQ(snapshot->text(2).toStdString(), "3: QuickSave, Save0001, Save0002");
    EXPECT_FALSE(snapshot->isExpanded());
    snapshot->setExpanded(true);
    ASSERT_EQ(snapshot->childCount(), 3);
    const QTreeWidgetItem* quick = snapshot->child(0);
    const QTreeWidgetItem* save = snapshot->child(1);
    const QTreeWidgetItem* unreadable = snapshot->child(2);
    EXPECT_EQ(save->text(0),
              QStringLiteral("Brooklyn Bridge \u2014 Hell's Kitchen, 2026-11-30 09:05"));
    ASSERT_FALSE(save->icon(0).isNull());
    const QImage picture = save->icon(0).pixmap(form.lvSnapshots->iconSize()).toImage();
    // QIcon never scales a pixmap up to the size asked for, so this size also shows that the icon
    // itself is large enough.
    EXPECT_EQ(picture.size(), QSize(64, 48));
    // The sun of the fixture's picture is drawn where it is, not a blur of
    // the whole texture.
    EXPECT_NE(picture.pixel(44, 14), picture.pixel(5, 40));
    EXPECT_NE(save->toolTip(0).toStdString().find("04_NYC_Street"), std::string::npos);
    // Unreadable: the folder's name alone.
    EXPECT_EQ(quick->text(0).toStdString(), "QuickSave");
    EXPECT_TRUE(quick->icon(0).isNull());
    EXPECT_EQ(unreadable->text(0).toStdString(), "Save0002");
    EXPECT_TRUE(unreadable->icon(0).isNull());

    // A slot row stands for its snapshot.
    form.lvSnapshots->setCurrentItem(snapshot->child(1));
    EXPECT_TRUE(form.btnRestore->isEnabled());
    m_dialogs.confirmAnswers = {TMsgAnswer::Yes};
    form.btnDeleteSnapshot->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    // The box names the folder of the parent row, which shows that the slot row was taken for its
    // whole snapshot. The item pointers fetched above are not used after the delete.
    EXPECT_NE(m_dialogs.boxes[0].text.find("2026-12-01 10.00.00 Deus Ex"), std::string::npos);
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
    EXPECT_EQ(form.lvSnapshots->topLevelItem(0)->text(0).toStdString(), "2026-12-02 10:00");
}

TEST_F(HistoryPageTest, PinKeepsASnapshotAndUnpinGivesItBack) {
    GameSaves("Save0001", "one");
    Snapshot(1);
    // The marker file inside the snapshot's folder; its presence is the pinned state on disk.
    const std::string pin = Game("SaveHistory/2026-12-01 10.00.00 Deus Ex/.veltrane-pinned");
    TForm1& form = Open();
    ShowPage(form);
    EXPECT_FALSE(form.btnPinSnapshot->isEnabled());
    // Chooses a slot row, not the snapshot's own, so pinning through a child is covered as well.
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0)->child(0));
    ASSERT_TRUE(form.btnPinSnapshot->isEnabled());
    EXPECT_EQ(form.btnPinSnapshot->text().toStdString(), "Pin");

    form.btnPinSnapshot->click();
    EXPECT_TRUE(fs::exists(pin));
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
    EXPECT_EQ(form.lvSnapshots->topLevelItem(0)->text(0).toStdString(),
              "2026-12-01 10:00 (pinned)");
    EXPECT_EQ(form.btnPinSnapshot->text().toStdString(), "Unpin"); // still chosen
    // Asks the history itself, so the pin is seen outside the page's own list.
    EXPECT_TRUE(ListSnapshots("C:\\DeusEx\\Save\\").front().Pinned);

    form.btnPinSnapshot->click();
    EXPECT_FALSE(fs::exists(pin));
    EXPECT_EQ(form.lvSnapshots->topLevelItem(0)->text(0).toStdString(), "2026-12-01 10:00");
    EXPECT_EQ(form.btnPinSnapshot->text().toStdString(), "Pin");
    // Neither pinning nor unpinning asks or reports anything when it works.
    EXPECT_TRUE(m_dialogs.boxes.empty());

    // Gone behind the page's back: the error box tells, nothing else changes.
    fs::remove_all(Game("SaveHistory/2026-12-01 10.00.00 Deus Ex"));
    form.btnPinSnapshot->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Error);
    // The failed pin must not bring the deleted folder back just to hold the marker.
    EXPECT_FALSE(fs::exists(pin));
}

TEST_F(HistoryPageTest, ADamagedSnapshotIsMarkedAndCannotBeRestored) {
    GameSaves("Save0001", "one");
    WriteHostFile(Saves("Save0001/Game.dxs"), "game");
    Snapshot(1);
    // Takes the file from the snapshot, not from the game's saves. SaveInfo.dxs stays, so the slot
    // folder still exists and the damage is one missing file.
    fs::remove(Game("SaveHistory/2026-12-01 10.00.00 Deus Ex/Save0001/Game.dxs"));
    TForm1& form = Open();
    ShowPage(form);
    ASSERT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
    EXPECT_EQ(form.lvSnapshots->topLevelItem(0)->text(0).toStdString(),
              "2026-12-01 10:00 (damaged)");
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0));
    EXPECT_FALSE(form.btnRestore->isEnabled());
    // A damaged snapshot can still be cleared away; restoring is what is barred.
    EXPECT_TRUE(form.btnDeleteSnapshot->isEnabled());
}

TEST_F(HistoryPageTest, RestoreShowsWhatItChangesFirstAndNoChangesNothing) {
    constexpr std::int64_t kThen = 1796119200; // 2026-12-01 10:00 UTC
    GameSave("Save0001", {"Before the bridge", "Battery Park", "03_NYC_BatteryPark"});
    // An empty fixture uses the default values, which is where "Liberty Island" in the expected
    // text comes from.
    GameSave("Save0002", {});
    GameSaves("QuickSave", "quick");
    for (const char* slot : {"Save0001", "Save0002", "QuickSave"})
        Date(slot, kThen);
    Snapshot(1);
    // From here each slot is a case of its own: Save0001 differs, Save0002 is gone from disk,
    // Save0003 is not in the snapshot, and QuickSave is untouched.
    GameSave("Save0001", {"After the bridge", "Battery Park", "03_NYC_BatteryPark"});
    fs::remove_all(Saves("Save0002"));
    GameSaves("Save0003", "new slot");
    // QuickSave has no readable save info, so the preview falls back on its file time, in local
    // time. Building the expected text the same way makes it hold in any time zone: 10:00 in UTC
    // is 12:00 two hours east.
    const std::string quickTime = QDateTime::fromSecsSinceEpoch(kThen)
                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                      .toStdString();

    TForm1& form = Open();
    ShowPage(form);
    form.GameRunningCheck = [] { return false; };
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0));
    m_dialogs.confirmAnswers = {TMsgAnswer::No};
    form.btnRestore->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].kind, TMsgKind::Confirmation);
    const std::string& text = m_dialogs.boxes[0].text;
    // Both sides of Save0001 show the fixture's default date, 2026-12-18 14:02, so the line about
    // the newer save cannot rest on the date shown.
    for (const std::string& line : {
             std::string(
                 "Save0001 now: After the bridge \u2014 Battery Park, 2026-12-18 14:02; "
                 "in the snapshot: Before the bridge \u2014 Battery Park, 2026-12-18 14:02"),
             std::string("Save0002 now: none; in the snapshot: Liberty Island"),
             "QuickSave now: QuickSave, " + quickTime + "; in the snapshot: QuickSave, " +
                 quickTime,
             std::string("Left as they are: Save0003"),
             std::string("Save0001 on disk is newer than the snapshot's"),
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // QuickSave was not written again after the snapshot, so it must not be called newer.
    EXPECT_EQ(text.find("QuickSave on disk"), std::string::npos) << text;

    // Declined: the saves and the list are as they were.
    EXPECT_EQ(ReadHostFile(Saves("Save0003/SaveInfo.dxs")), "new slot");
    EXPECT_FALSE(fs::exists(Saves("Save0002")));
    // Still one: the undo point is not made until the preview is accepted.
    EXPECT_EQ(ListSnapshots("C:\\DeusEx\\Save\\").size(), 1u);
    EXPECT_EQ(form.lvSnapshots->topLevelItemCount(), 1);
}

TEST_F(HistoryPageTest, APreviewOfManySlotsStaysShort) {
    // Four digits with leading zeros keep the names in number order when sorted, so which slots
    // get cut off is predictable.
    auto slot = [](int i) { return QString::asprintf("Save%04d", i).toStdString(); };
    for (int i = 1; i <= 15; ++i) {
        GameSaves(slot(i), "x");
        Date(slot(i), 1796119200);
    }
    Snapshot(1);
    for (int i = 1; i <= 15; ++i)
        GameSaves(slot(i), "written again");
    TForm1& form = Open();
    ShowPage(form);
    form.GameRunningCheck = [] { return false; };
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0));
    form.btnRestore->click();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    const std::string& text = m_dialogs.boxes[0].text;
    // The preview lists 12 slots and counts the rest: of 15, Save0012 is the last one named and 3
    // remain. The line about newer saves is cut at the same slot.
    EXPECT_NE(text.find("Save0012 now:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Save0013 now:"), std::string::npos) << text;
    EXPECT_NE(text.find("... and 3 more"), std::string::npos) << text;
    EXPECT_NE(text.find("Save0011, Save0012 and 3 more on disk are newer"), std::string::npos)
        << text;
    // Bounds the whole message at 22 line breaks, so the parts around the 12 slot lines must stay
    // short too.
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 22) << text;
}

// A picture of the page with three snapshots of pictured slots, for looking
// at it: VELTRANE_SCREENSHOT_DIR=/tmp/shots ... --gtest_filter='Screenshots*'
class ScreenshotsHistory : public HistoryPageTest {};

TEST_F(ScreenshotsHistory, SlotsWithPictures) {
    const QString dir = uitest::ScreenshotDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "set VELTRANE_SCREENSHOT_DIR to save the pictures";
    const char* places[] = {"Liberty Island", "Hell's Kitchen", "Battery Park", "Vandenberg"};
    for (int day = 1; day <= 3; ++day) {
        // The place index wraps round the four names: day 1 gives 2, 3, 0 and day 2 gives 3, 0, 1,
        // so a slot's place changes from one snapshot to the next.
        for (int slot = 1; slot <= 3; ++slot)
            GameSave(QString::asprintf("Save%04d", slot).toStdString(),
                     {QString::asprintf("Day %d, save %d", day, slot).toStdString(),
                      places[(day + slot) % 4], "01_NYC_UNATCOIsland", 2026, 12, day, 9 + slot,
                      10 * slot, day + slot});
        // Taken inside the loop, since the next day writes over the same three slots.
        Snapshot(day);
    }
    PinSnapshot("C:\\DeusEx\\Save\\", "2026-12-02", true);
    TForm1& form = Open();
    ShowPage(form);
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(0)->child(1));
    EXPECT_TRUE(uitest::SavePicture(form, form.HistorySheet, dir + "/history-slot-pictures.png"));
    form.lvSnapshots->collapseAll();
    // Newest first, so row 1 is 2 December, the pinned one.
    form.lvSnapshots->setCurrentItem(form.lvSnapshots->topLevelItem(1));
    EXPECT_TRUE(uitest::SavePicture(form, form.HistorySheet, dir + "/history-collapsed.png"));
}

TEST_F(HistoryPageTest, TheSettingsAreKeptInLoaderIni) {
    TForm1& form = Open();
    ShowPage(form);
    // The defaults, with nothing set by the test: history on, 30 snapshots kept.
    EXPECT_TRUE(form.chkHistory->isChecked());
    EXPECT_EQ(form.edtHistoryKeep->value(), 30);
    form.chkHistory->click();
    form.edtHistoryKeep->setFocus();
    // Without selecting the old 30 first, the typed digits would be added to it instead of
    // replacing it.
    form.edtHistoryKeep->selectAll();
    QTest::keyClicks(form.edtHistoryKeep, "12");
    QTest::keyClick(form.edtHistoryKeep, Qt::Key_Return);
    // Opened after the edits, so it reads what reached the disk. No save button was clicked: the
    // page writes its settings by itself. The empty defaults below make a missing key fail.
    const TIniFile loader(ZPath(Settings("Loader.ini")));
    EXPECT_EQ(loader.ReadValue("Veltrane", "SaveHistory", ""), "False");
    EXPECT_EQ(loader.ReadValue("Veltrane", "SaveHistoryKeep", ""), "12");
}

TEST_F(HistoryPageTest, RunKeepsASnapshotAndAFailureIsShownOnThePageLater) {
    // Set outside the window, so it holds for both windows opened here; the last line clears it.
    SetWinRunPath(m_root / "no-such-winrun.exe");
    GameSaves("Save0001", "one");
    {
        // Kept in a block of its own because the reference is dead once m_form is reset below.
        TForm1& form = Open();
        form.Button1->click(); // the start itself fails here: no winrun.exe
        ASSERT_TRUE(uitest::WaitForRun(form));
        // The snapshot is kept although the start failed.
        EXPECT_EQ(ListSnapshots("C:\\DeusEx\\Save\\").size(), 1u);
    }
    m_form.reset();
    // The history folder cannot be made: the start goes on, the page tells.
    fs::remove_all(Game("SaveHistory"));
    // A plain file under the folder's name blocks making the folder; the real folder has to be
    // removed first for the file to take its place.
    WriteHostFile(Game("SaveHistory"), "in the way");
    GameSaves("Save0001", "two");
    TForm1& form = Open();
    // Drops the box from the first failed start, so the count below covers the second run alone.
    m_dialogs.boxes.clear();
    form.Button1->click();
    ASSERT_TRUE(uitest::WaitForRun(form));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u); // only the failed start itself
    EXPECT_NE(m_dialogs.boxes[0].text.find("DeusEx.exe"), std::string::npos);
    ShowPage(form);
    // The failed snapshot is told here and not in a box of its own, which is why one box was
    // expected above.
    EXPECT_NE(form.lblHistoryNote->text().toStdString().find("Unable to keep a snapshot"),
              std::string::npos)
        << form.lblHistoryNote->text().toStdString();
    SetWinRunPath("");
}

} // namespace
