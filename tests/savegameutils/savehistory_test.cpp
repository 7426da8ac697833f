/*
 * These tests run the save history functions on real files and judge them by what lies on disk
 * afterwards. A typical test writes slots the way the game does, takes a snapshot at a chosen
 * time, changes the slots, then restores, deletes or applies retention and compares both folders.
 * The functions get Windows paths while the checks read the same folders by host path, so both
 * spellings have to be set together. Later tests bring in other volumes, child processes that race
 * or are killed, and a second user; where the machine cannot offer these, they skip and give the
 * reason.
 */
#include "savegameutils/savehistory.h"

#include "savegameutils/savegameutils.h"
#include "support/testenv.h"
#include "system/filelock.h"
#include "system/loopvolume.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testenv::MakeHostDirs;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

namespace {

// Looks at the name itself and does not follow a symbolic link. A failure is recorded without
// stopping the test, and the zeroed struct is returned.
struct stat Lstat(const std::string& hostPath) {
    struct stat st {};
    EXPECT_EQ(::lstat(hostPath.c_str(), &st), 0) << hostPath;
    return st;
}

// The names in a folder but the history's own files (its lock, a snapshot's
// record and pin).
std::set<std::string> Names(const std::string& hostFolder) {
    // Just names starting with ".veltrane-" are left out. Other dot names, such as a ".deleting"
    // folder, stay in the set, and the tests that look for leftovers depend on that.
    std::set<std::string> names;
    // A missing folder gives an empty set, so a test can expect "nothing kept" whether or not the
    // history folder was ever made.
    if (fs::exists(hostFolder))
        for (const auto& e : fs::directory_iterator(hostFolder))
            if (!e.path().filename().string().starts_with(".veltrane-"))
                names.insert(e.path().filename().string());
    return names;
}

// Keeps one save folder and its history in step under two spellings, and offers short ways to
// write slots and read both sides.
class SaveHistoryTest : public testenv::WineEnvTest {
protected:
    void SetUp() override {
        WineEnvTest::SetUp();
        UseDrive("C:\\", m_driveC);
    }

    // The game's folder on a drive whose root is the host folder.
    void UseDrive(const std::string& drive, const std::string& hostRoot) {
        // The Windows path ends in a backslash, the host paths have no closing slash, and the
        // helpers add their own. Only the save folder is created here: the history folder is left
        // to the code under test, so a test can check that it was not made.
        m_saveFolder = drive + "DeusEx\\Save\\";
        m_saves = hostRoot + "/DeusEx/Save";
        m_history = hostRoot + "/DeusEx/SaveHistory";
        MakeHostDirs(m_saves);
    }

    // A slot written the game's way: its folder emptied, then new files.
    void GameSaves(const std::string& slot,
                   const std::vector<std::pair<std::string, std::string>>& files) {
        // Old files are unlinked, not overwritten, and this is what makes hard links work as
        // history: removing the slot's name leaves the snapshot's name, and the data, in place.
        // Writing into the old file would change both names at once.
        const std::string folder = m_saves + "/" + slot;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                fs::remove(e.path());
        MakeHostDirs(folder);
        for (const auto& [name, data] : files)
            WriteHostFile(folder + "/" + name, data);
    }

    // Both readers take paths with forward slashes below their folder, such as
    // "Save0001/SaveInfo.dxs". Kept needs the snapshot's full folder name, since it does not look
    // up shortened IDs.
    std::string Slot(const std::string& rel) const { return ReadHostFile(m_saves + "/" + rel); }
    std::string Kept(const std::string& id, const std::string& rel) const {
        return ReadHostFile(m_history + "/" + id + "/" + rel);
    }

    // The time is passed in and not read from the clock, so IDs can be predicted and a test can
    // place snapshots minutes, days or years apart.
    TSnapshotResult Take(const THistoryTime& when, const std::string& game = "Deus Ex") {
        return TakeSnapshot(m_saveFolder, game, when);
    }

    std::string m_saveFolder;
    std::string m_saves;
    std::string m_history;
};

// A snapshot taken at this time gets an ID that starts with "2026-12-15 12.00.00".
const THistoryTime kNoon{2026, 12, 15, 12, 0, 0};

TEST_F(SaveHistoryTest, ASlotOverwrittenTheGamesWayKeepsItsOldVersionInHistory) {
    // Just the first two of these are slots. Save0001 has two files and QuickSave one, which gives
    // the 2 slots and 3 files expected below; Current, Screenshots and the loose file must not be
    // counted or kept.
    GameSaves("Save0001", {{"SaveInfo.dxs", "info one"}, {"01_NYC.dxs", "level one"}});
    GameSaves("QuickSave", {{"SaveInfo.dxs", "quick one"}});
    GameSaves("Current", {{"01_NYC.dxs", "being played"}});
    GameSaves("Screenshots", {{"shot.bmp", "not a slot"}});
    WriteHostFile(m_saves + "/loose.dxs", "not in a slot");

    const TSnapshotResult made = Take(kNoon);
    ASSERT_EQ(made.Outcome, TSnapshotResult::TOutcome::Made) << made.Error;
    EXPECT_EQ(made.Id, "2026-12-15 12.00.00 Deus Ex");
    EXPECT_EQ(made.Slots, 2);
    EXPECT_EQ(made.Files, 3);
    EXPECT_EQ(Names(m_history + "/" + made.Id), (std::set<std::string>{"QuickSave", "Save0001"}));
    // Another name of the same file: no data was copied.
    EXPECT_EQ(Lstat(m_history + "/" + made.Id + "/Save0001/01_NYC.dxs").st_ino,
              Lstat(m_saves + "/Save0001/01_NYC.dxs").st_ino);

    // The slot loses both of its first files, one replaced under the same name and one gone from
    // the new set. From here on the snapshot holds their last names.
    GameSaves("Save0001", {{"SaveInfo.dxs", "info two"}, {"02_NYC.dxs", "level two"}});
    EXPECT_EQ(Kept(made.Id, "Save0001/SaveInfo.dxs"), "info one");
    EXPECT_EQ(Kept(made.Id, "Save0001/01_NYC.dxs"), "level one");
    EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "info two");
    EXPECT_FALSE(fs::exists(m_saves + "/Save0001/01_NYC.dxs"));

    const std::vector<TSnapshot> listed = ListSnapshots(m_saveFolder, true);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Game, "Deus Ex");
    EXPECT_EQ(listed[0].Slots, (std::vector<std::string>{"QuickSave", "Save0001"}));
    EXPECT_EQ(listed[0].Files, 3);
    // Only the two files the slot dropped are held by the snapshot alone.
    const auto own = [&](const char* rel) {
        // st_blocks counts units of 512 bytes whatever the file system's block size, so this is
        // the space allocated and not the file's length. A file of 8 bytes that fills one
        // 4096-byte block reports 8 units, and 8 * 512 = 4096.
        return static_cast<std::uint64_t>(
                   Lstat(m_history + "/" + made.Id + "/Save0001/" + rel).st_blocks) *
               512;
    };
    // QuickSave's file is left out of the sum because the live slot still shares it: deleting the
    // snapshot would not free it.
    EXPECT_EQ(listed[0].OwnBytes, own("SaveInfo.dxs") + own("01_NYC.dxs"));
    EXPECT_GT(listed[0].OwnBytes, 0u);
}

TEST_F(SaveHistoryTest, ASnapshotLikeTheNewestIsNotKept) {
    GameSaves("Save0001", {{"SaveInfo.dxs", "one"}});
    const TSnapshotResult first = Take(kNoon);
    ASSERT_EQ(first.Outcome, TSnapshotResult::TOutcome::Made) << first.Error;

    // Five minutes later nothing has changed, so the result carries the ID of the snapshot that
    // already holds these saves, and no second folder appears.
    const TSnapshotResult again = Take({2026, 12, 15, 12, 5, 0});
    EXPECT_EQ(again.Outcome, TSnapshotResult::TOutcome::Unchanged);
    EXPECT_EQ(again.Id, first.Id);
    EXPECT_EQ(Names(m_history).size(), 1u);

    GameSaves("Save0002", {{"SaveInfo.dxs", "two"}});
    EXPECT_EQ(Take({2026, 12, 15, 12, 10, 0}).Outcome, TSnapshotResult::TOutcome::Made);
    // Two in one second get a number, and sort after the first.
    GameSaves("Save0003", {{"SaveInfo.dxs", "three"}});
    // A colon cannot stand in a Windows file name, so "Deus Ex: GMDX" becomes "Deus Ex- GMDX" in
    // the ID. The number goes between the time and the game, as in "12.10.00-2". The listing runs
    // from newest to oldest, which puts this one at index 0 and the noon one at index 2.
    const TSnapshotResult same = Take({2026, 12, 15, 12, 10, 0}, "Deus Ex: GMDX");
    ASSERT_EQ(same.Outcome, TSnapshotResult::TOutcome::Made) << same.Error;
    EXPECT_EQ(same.Id, "2026-12-15 12.10.00-2 Deus Ex- GMDX");
    const std::vector<TSnapshot> listed = ListSnapshots(m_saveFolder);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].Id, same.Id);
    EXPECT_EQ(listed[0].Game, "Deus Ex- GMDX");
    EXPECT_EQ(listed[2].Id, first.Id);

    // With no slots left the outcome is NoSaves and not Unchanged, although the history still has
    // snapshots.
    fs::remove_all(m_saves);
    MakeHostDirs(m_saves);
    EXPECT_EQ(Take(kNoon).Outcome, TSnapshotResult::TOutcome::NoSaves);
}

TEST_F(SaveHistoryTest, RestoreBringsBackTheSnapshotsBytesAndCanBeUndone) {
    GameSaves("Save0001", {{"SaveInfo.dxs", "old info"}, {"01_NYC.dxs", "old level"}});
    GameSaves("QuickSave", {{"SaveInfo.dxs", "old quick"}});
    const TSnapshotResult old = Take(kNoon);
    ASSERT_EQ(old.Outcome, TSnapshotResult::TOutcome::Made) << old.Error;

    // The live saves now differ from the snapshot in three ways: one slot rewritten with another
    // set of files, one deleted and one added. The restore has to handle each of them differently.
    GameSaves("Save0001", {{"SaveInfo.dxs", "new info"}, {"02_NYC.dxs", "new level"}});
    fs::remove_all(m_saves + "/QuickSave");
    GameSaves("Save0002", {{"SaveInfo.dxs", "a slot made later"}});

    // A callback that returns true makes the restore refuse. It must be asked before anything is
    // touched: the slot keeps its new bytes, and the history still holds one folder, so no undo
    // point was made.
    int asked = 0;
    EXPECT_THROW(RestoreSnapshot(m_saveFolder, old.Id, "Deus Ex", {2026, 12, 15, 13, 0, 0},
                                 [&] { return ++asked, true; }),
                 EHistoryError);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "new info");
    EXPECT_EQ(Names(m_history).size(), 1u);

    // An ID may be shortened and may have a T in place of the space: "2026-12-15T12" finds
    // "2026-12-15 12.00.00 Deus Ex", and the result gives the full name back.
    const TRestoreResult restored = RestoreSnapshot(m_saveFolder, "2026-12-15T12", "Deus Ex",
                                                    {2026, 12, 15, 13, 0, 0}, [] { return false; });
    EXPECT_EQ(restored.Restored, old.Id);
    EXPECT_EQ(restored.UndoId, "2026-12-15 13.00.00 Deus Ex, before restore");
    EXPECT_EQ(restored.Slots, (std::vector<std::string>{"QuickSave", "Save0001"}));
    // A restored slot is replaced as a whole, not merged: 02_NYC.dxs, which the snapshot does not
    // have, must be gone.
    EXPECT_EQ(Names(m_saves + "/Save0001"), (std::set<std::string>{"01_NYC.dxs", "SaveInfo.dxs"}));
    EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "old info");
    EXPECT_EQ(Slot("Save0001/01_NYC.dxs"), "old level");
    EXPECT_EQ(Slot("QuickSave/SaveInfo.dxs"), "old quick");
    EXPECT_EQ(Slot("Save0002/SaveInfo.dxs"), "a slot made later"); // not in the snapshot

    // The game saves over the restored slot: the snapshot keeps its bytes.
    GameSaves("Save0001", {{"SaveInfo.dxs", "played on"}});
    // This would fail if a restore moved the snapshot's files out instead of leaving the snapshot
    // its own names or copies.
    EXPECT_EQ(Kept(old.Id, "Save0001/SaveInfo.dxs"), "old info");

    // Undo: the state before the restore comes back.
    RestoreSnapshot(m_saveFolder, restored.UndoId, "Deus Ex", {2026, 12, 15, 14, 0, 0},
                    [] { return false; });
    // The undo point holds the slot as it was at 13.00.00, so 02_NYC.dxs returns and 01_NYC.dxs
    // goes. What was played after the first restore is replaced as well.
    EXPECT_EQ(Names(m_saves + "/Save0001"), (std::set<std::string>{"02_NYC.dxs", "SaveInfo.dxs"}));
    EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "new info");
    EXPECT_EQ(Slot("Save0001/02_NYC.dxs"), "new level");
    EXPECT_EQ(Slot("Save0002/SaveInfo.dxs"), "a slot made later");
    EXPECT_EQ(Kept(old.Id, "Save0001/01_NYC.dxs"), "old level");

    // A shortened ID has to match exactly one snapshot. "2025" matches none, while "2026-12-15"
    // matches at least those of 12.00.00 and 13.00.00, and both cases throw.
    EXPECT_THROW(RestoreSnapshot(m_saveFolder, "2025", "Deus Ex", kNoon, {}), EHistoryError);
    EXPECT_THROW(FindSnapshot(m_saveFolder, "2026-12-15"), EHistoryError); // several
    // Deleting takes away the snapshot's names only; the live slot is not affected.
    DeleteSnapshot(m_saveFolder, old.Id);
    EXPECT_FALSE(fs::exists(m_history + "/" + old.Id));
    EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "new info");
}

TEST_F(SaveHistoryTest, RetentionKeepsTheNewestAndTheFirstOfEachOfTheLastSevenDays) {
    // One row is a set of folder names to create, the time and count to apply, and the names that
    // must be left, including folders that are not snapshots.
    struct Case {
        const char* name;
        THistoryTime now;
        int keep;
        std::vector<std::string> snapshots;
        std::set<std::string> kept;
    };
    // In the first row, three places go to 13.00, 12.00 and 11.00. Seven days counted back from 15
    // December, that day included, reach 9 December, and the first snapshot of each day stays too:
    // 10.00 on the 15th, 09.00 on the 14th, 08.00 on the 9th. The 8th falls outside. In the second
    // row the days run from 24 February to 2 March, as that February has 28 days, so 22.00 on the
    // 24th stays and the 23rd goes.
    const std::vector<Case> cases = {
        {"newest three and the first of each recent day",
         {2026, 12, 15, 20, 0, 0},
         3,
         {"2026-12-15 10.00.00 A", "2026-12-15 11.00.00 A", "2026-12-15 12.00.00 A",
          "2026-12-15 13.00.00 A", "2026-12-14 09.00.00 A", "2026-12-14 18.00.00 A",
          "2026-12-09 08.00.00 A", "2026-12-08 08.00.00 A", "2026-11-15 08.00.00 A"},
         {"2026-12-15 13.00.00 A", "2026-12-15 12.00.00 A", "2026-12-15 11.00.00 A",
          "2026-12-15 10.00.00 A", "2026-12-14 09.00.00 A", "2026-12-09 08.00.00 A"}},
        {"days counted across a month's end",
         {2026, 3, 2, 9, 0, 0},
         1,
         {"2026-03-02 08.00.00 A", "2026-02-24 23.00.00 A", "2026-02-24 22.00.00 A",
          "2026-02-23 10.00.00 A"},
         {"2026-03-02 08.00.00 A", "2026-02-24 22.00.00 A"}},
        {"several in one second: the numbered one is newer",
         {2026, 12, 15, 20, 0, 0},
         1,
         {"2026-12-01 10.00.00 A", "2026-12-01 10.00.00-2 A", "2026-12-01 10.00.00-10 A"},
         {"2026-12-01 10.00.00-10 A"}},
        {"fewer than kept: all stay, other folders are not touched",
         {2026, 12, 15, 20, 0, 0},
         30,
         {"2020-01-01 00.00.00 A", "notes"},
         {"2020-01-01 00.00.00 A", "notes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts with no history, or folders kept by the row before would spoil the
        // counts.
        fs::remove_all(m_history);
        // Each folder holds the same slot, so the newest always has a copy of it and the rule that
        // protects a slot's last copy cannot change the result.
        for (const std::string& s : c.snapshots)
            WriteHostFile(m_history + "/" + s + "/Save0001/SaveInfo.dxs", s);
        // In the third row the numbers have to be compared as numbers: as text, "-10" would sort
        // before "-2" and the wrong folder would stay. Those snapshots are two weeks old, so the
        // rule for recent days saves none of them.
        const std::vector<std::string> removed = ApplyRetention(m_saveFolder, c.keep, c.now);
        EXPECT_EQ(Names(m_history), c.kept);
        EXPECT_EQ(removed.size(), c.snapshots.size() - c.kept.size());
    }
}

TEST_F(SaveHistoryTest, SettingsLiveInVeltranesOwnSectionOfLoaderIni) {
    // Before anything is saved, the settings read as enabled with the default count.
    EXPECT_TRUE(LoadHistorySettings().Enabled);
    EXPECT_EQ(LoadHistorySettings().Keep, kHistoryDefaultKeep);
    SaveHistorySettings({false, 12});
    const std::string ini = ReadHostFile(m_config + "/Veltrane/Loader.ini");
    EXPECT_NE(ini.find("[Veltrane]"), std::string::npos);
    EXPECT_NE(ini.find("SaveHistory=False"), std::string::npos);
    EXPECT_NE(ini.find("SaveHistoryKeep=12"), std::string::npos);
    EXPECT_FALSE(LoadHistorySettings().Enabled);
    EXPECT_EQ(LoadHistorySettings().Keep, 12);

    // Off: "Run!" keeps nothing.
    GameSaves("Save0001", {{"SaveInfo.dxs", "one"}});
    // An empty text means there is nothing to tell the player, both when history is off and when
    // the snapshot worked. Only the history folder shows which of the two happened.
    EXPECT_EQ(SnapshotBeforeRun(m_saveFolder, "Deus Ex"), "");
    EXPECT_FALSE(fs::exists(m_history));
    SaveHistorySettings({true, 12});
    EXPECT_EQ(SnapshotBeforeRun(m_saveFolder, "Deus Ex"), "");
    EXPECT_EQ(Names(m_history).size(), 1u);
}

TEST_F(SaveHistoryTest, HistoryFolderSitsBesideTheSaveFolder) {
    // The save folder may be given with or without its closing backslash; the result has one
    // either way. A drive's root and an empty path have no folder to sit beside, so they give an
    // empty result.
    EXPECT_EQ(HistoryFolderOf("C:\\DeusEx\\Save\\"), "C:\\DeusEx\\SaveHistory\\");
    EXPECT_EQ(HistoryFolderOf("C:\\DeusEx\\TNM\\Save"), "C:\\DeusEx\\TNM\\SaveHistory\\");
    EXPECT_EQ(HistoryFolderOf("C:\\"), "");
    EXPECT_EQ(HistoryFolderOf(""), "");
}

// The optimizer walks the history folder like any save folder and only ever
// puts a name of equal content in a name's place.
TEST_F(SaveHistoryTest, TheOptimizerWalksHistoryWithoutChangingASnapshot) {
    GameSaves("Save0001", {{"SaveInfo.dxs", "info"}, {"01_NYC.dxs", "level"}});
    const TSnapshotResult first = Take(kNoon);
    // Rewriting the slot gives its files new inodes, so the first snapshot and the live slot now
    // hold equal bytes in separate files. That leaves the optimizer real duplicates to join.
    GameSaves("Save0001",
              {{"SaveInfo.dxs", "info"}, {"01_NYC.dxs", "level"}}); // same bytes, new files
    GameSaves("Save0002", {{"SaveInfo.dxs", "info 2"}, {"01_NYC.dxs", "level"}});
    const TSnapshotResult second = Take({2026, 12, 15, 13, 0, 0});
    ASSERT_EQ(second.Outcome, TSnapshotResult::TOutcome::Made) << second.Error;

    // The dispatcher is declared ahead of the optimizer that refers to it and so outlives it.
    QueueDispatcher dispatcher;
    bool completed = false;
    TSaveOptResults results;
    {
        TDXSaveGameOpt optimizer(dispatcher);
        optimizer.OnCompleted = [&](TDXSaveGameOpt& sender) {
            completed = true;
            // The results are taken out here because the optimizer is destroyed at the end of the
            // inner block, before they are checked.
            results = sender.Results();
        };
        // The game's folder is given, one level above Save and SaveHistory, so the walk covers
        // live slots and snapshots together.
        optimizer.OptimizeFolder("C:\\DeusEx\\", false);
        // The completion callback arrives through the dispatcher, so this thread has to keep
        // running its queue; just waiting on the flag would never end.
        while (!completed)
            dispatcher.RunOne(std::chrono::seconds(1));
    }
    EXPECT_GT(results.DuplicateCount, 0);
    EXPECT_EQ(Kept(first.Id, "Save0001/SaveInfo.dxs"), "info");
    EXPECT_EQ(Kept(first.Id, "Save0001/01_NYC.dxs"), "level");
    EXPECT_EQ(Kept(second.Id, "Save0002/SaveInfo.dxs"), "info 2");
    EXPECT_EQ(Kept(second.Id, "Save0002/01_NYC.dxs"), "level");
    // Swapping names for links must not make a snapshot look damaged or drop it from the list.
    EXPECT_EQ(ListSnapshots(m_saveFolder).size(), 2u);
    // All four "level" names are one file now; the game's next save still
    // leaves history as it was.
    GameSaves("Save0002", {{"SaveInfo.dxs", "info 3"}, {"01_NYC.dxs", "level 3"}});
    EXPECT_EQ(Kept(second.Id, "Save0002/01_NYC.dxs"), "level");
    EXPECT_EQ(Kept(first.Id, "Save0001/01_NYC.dxs"), "level");
}

// Runs the same fixture with the game on a mounted volume, for behaviour that depends on the file
// system.
class HistoryVolumeTest : public SaveHistoryTest {
protected:
    // The game's folder on the volume, as drive E:; false when it is not mounted.
    bool MapDriveE(LoopVolume& volume) {
        // Nothing is changed when there is no mount, and the caller reports the volume's reason.
        if (!volume.mounted())
            return false;
        // The folder carries the running test's name, so tests that use one volume keep out of
        // each other's files.
        const std::string root = volume.mountPoint() + "/" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        MakeHostDirs(root);
        // An existing link has to go first, since creating a symlink over a name that exists
        // fails. Removing one that is not there is no error.
        fs::remove(m_prefix + "/dosdevices/e:");
        fs::create_directory_symlink(root, m_prefix + "/dosdevices/e:");
        UseDrive("E:\\", root);
        return true;
    }
};

TEST_F(HistoryVolumeTest, AVolumeWithoutLinksRefusesTheSnapshotWithAMessage) {
    // One of the two types is enough to test the behaviour. The reasons are collected and shown
    // only if neither could be mounted.
    std::string reasons;
    int tested = 0;
    for (const char* type : {"vfat", "fusefat"}) {
        SCOPED_TRACE(type);
        LoopVolume volume(type, 64);
        if (!MapDriveE(volume)) {
            reasons += std::string(type) + ": " + volume.reason() + "; ";
            continue;
        }
        ++tested;
        GameSaves("Save0001", {{"SaveINFO.DXS", "one"}});
        // A failed snapshot must not keep the game from starting, so the problem comes back as
        // text and not as an exception. The same text is remembered, and HistoryProblem returns it
        // afterwards.
        const std::string text = SnapshotBeforeRun(m_saveFolder, "Deus Ex");
        EXPECT_NE(text.find("Unable to keep a snapshot of the saves in E:\\DeusEx\\SaveHistory\\: "
                            "the volume cannot hold hard links"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("The game was started without it."), std::string::npos) << text;
        EXPECT_EQ(HistoryProblem(), text);
        EXPECT_TRUE(Names(m_history).empty()); // no half-made snapshot
        EXPECT_EQ(Slot("Save0001/SaveINFO.DXS"), "one");
        // Restoring needs the present saves kept first: refused, nothing changed.
        // The snapshot's file has the same size and, on FAT's two-second
        // clock, the same time: only its bytes tell it from the slot's.
        WriteHostFile(m_history + "/2026-12-01 10.00.00 Deus Ex/Save0001/SaveINFO.DXS", "old");
        // The snapshot to restore can be read without trouble; what fails is keeping the present
        // saves as an undo point, and without one the restore must not begin.
        EXPECT_THROW(RestoreSnapshot(m_saveFolder, "2026-12-01", "Deus Ex", kNoon, {}),
                     EHistoryError);
        EXPECT_EQ(Slot("Save0001/SaveINFO.DXS"), "one");
    }
    if (tested == 0)
        GTEST_SKIP() << "not tested: " << reasons;
}

TEST_F(SaveHistoryTest, ASnapshotThatWorksAgainClearsTheRememberedProblem) {
    // Saving the settings first puts the [Veltrane] section into the file, so the line appended
    // next has a section to belong to.
    SaveHistorySettings({true, 30});
    WriteHostFile(m_config + "/Veltrane/Loader.ini",
                  ReadHostFile(m_config + "/Veltrane/Loader.ini") +
                      "SaveHistoryProblem=Unable to keep a snapshot\n");
    EXPECT_EQ(HistoryProblem(), "Unable to keep a snapshot");
    GameSaves("Save0001", {{"SaveInfo.dxs", "one"}});
    // The empty result shows that this snapshot worked, and that success is what must remove the
    // remembered text.
    EXPECT_EQ(SnapshotBeforeRun(m_saveFolder, "Deus Ex"), "");
    EXPECT_EQ(HistoryProblem(), "");
}

TEST_F(HistoryVolumeTest, ClonesOnBtrfsKeepHistoryEvenFromAWriteInPlace) {
    LoopVolume volume("btrfs", 300);
    if (!MapDriveE(volume))
        GTEST_SKIP() << "not tested: " << volume.reason();
    // Btrfs can store very small files inside its metadata. At 100000 bytes the file has data
    // extents of its own, which a clone can share.
    GameSaves("Save0001", {{"SaveInfo.dxs", std::string(100000, 'a')}});
    const TSnapshotResult made = Take(kNoon);
    ASSERT_EQ(made.Outcome, TSnapshotResult::TOutcome::Made) << made.Error;
    EXPECT_TRUE(made.Cloned);
    const std::string kept = m_history + "/" + made.Id + "/Save0001/SaveInfo.dxs";
    // A clone is a separate file with its own inode, where a hard link would show the same number
    // twice. That is why the write in place further down cannot reach the kept copy.
    EXPECT_NE(Lstat(kept).st_ino, Lstat(m_saves + "/Save0001/SaveInfo.dxs").st_ino);
    // A clone keeps its source's time, so an unchanged slot is still seen as such.
    EXPECT_EQ(Take({2026, 12, 15, 12, 1, 0}).Outcome, TSnapshotResult::TOutcome::Unchanged);
    {
        // Opening for both reading and writing keeps the file and its inode, unlike the game's way
        // of saving. Through a hard link this write would change the snapshot too.
        std::fstream inPlace(m_saves + "/Save0001/SaveInfo.dxs",
                             std::ios::in | std::ios::out | std::ios::binary);
        // The 16 characters replace bytes 10 to 25. The block then closes the stream, so the data
        // is written out before the kept file is read.
        inPlace.seekp(10);
        inPlace.write("written in place", 16);
    }
    EXPECT_EQ(ReadHostFile(kept), std::string(100000, 'a'));
    // The data is shared with the slot's file, so it is not the snapshot's alone.
    const std::vector<TSnapshot> listed = ListSnapshots(m_saveFolder, true);
    // The second attempt was Unchanged, so one snapshot is listed.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Files, 1);
}

} // namespace

namespace {

// Two operations at once, cut short, or on odd folders.

// Runs work in a child process and returns its exit status.
template <typename Work> int InChild(Work work) {
    // Output still in the buffers would be inherited by the child and could be printed twice. The
    // child leaves by _exit, which skips destructors and exit handlers, so it does not run the
    // fixture's cleanup on folders the parent still uses.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal reports 128 plus the signal's number, as a shell does: SIGKILL,
    // which is 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(SaveHistoryTest, AnOperationWaitsForAnotherAndThenRefusesChangingNothing) {
    GameSaves("Save0001", {{"SaveInfo.dxs", "info"}});
    const TSnapshotResult made = Take(kNoon);
    ASSERT_EQ(made.Outcome, TSnapshotResult::TOutcome::Made) << made.Error;
    WriteHostFile(m_history + "/2020-01-01 00.00.00 Old/Save0001/SaveInfo.dxs", "old");

    // A short wait lets each refused call below give up soon. It is set through a free function
    // and not the fixture, so the test sets it to 0 before it ends.
    history::testing::SetLockWait(200);
    {
        // The lock file sits in the history folder, which the first snapshot has already created.
        // The block's end destroys the lock and so releases it.
        platform::FileLock held; // another process's operation
        ASSERT_EQ(
            held.Take(*platform::Resolve("C:\\DeusEx\\SaveHistory\\.veltrane-history.lock"), 0),
            platform::FileLock::Result::Taken);
        // The slot is changed so that a snapshot is really due; otherwise a result of Unchanged
        // could hide that the lock was ignored.
        GameSaves("Save0001", {{"SaveInfo.dxs", "newer"}});
        const auto before = Names(m_history);
        // Each operation refuses in its own way: a snapshot reports Busy as its outcome, restore,
        // delete, pin and the optimizer's locks throw EHistoryBusy, and retention returns an empty
        // list. The old snapshot of 2020 is there so that retention would have something to remove
        // if it went ahead.
        const TSnapshotResult busy = Take({2026, 12, 15, 13, 0, 0});
        EXPECT_EQ(busy.Outcome, TSnapshotResult::TOutcome::Busy);
        EXPECT_NE(busy.Error.find("another program is working on the save history"),
                  std::string::npos)
            << busy.Error;
        EXPECT_THROW(RestoreSnapshot(m_saveFolder, made.Id, "Deus Ex", kNoon, {}), EHistoryBusy);
        EXPECT_THROW(DeleteSnapshot(m_saveFolder, made.Id), EHistoryBusy);
        EXPECT_THROW(PinSnapshot(m_saveFolder, made.Id, true), EHistoryBusy);
        EXPECT_THROW(THistoryLocks("C:\\DeusEx\\"), EHistoryBusy); // the optimizer's run
        EXPECT_TRUE(ApplyRetention(m_saveFolder, 1, kNoon).empty());
        EXPECT_EQ(Names(m_history), before);
        EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "newer");
    }
    // Let go (a killed holder's lock goes with it): the next one works.
    EXPECT_EQ(Take({2026, 12, 15, 13, 0, 0}).Outcome, TSnapshotResult::TOutcome::Made);
    {
        // The same exclusion the other way round: while the optimizer's locks are held for the
        // game's folder, a snapshot has to refuse.
        const THistoryLocks optimizing("C:\\DeusEx\\");
        EXPECT_EQ(Take({2026, 12, 15, 14, 0, 0}).Outcome, TSnapshotResult::TOutcome::Busy);
    }
    history::testing::SetLockWait(0);
}

TEST_F(SaveHistoryTest, SnapshotsMadeAtOnceAreEachWholeAndEveryIdNamesOne) {
    // 40 slots of 10 files make 400 links per snapshot, which gives the children time to overlap.
    for (int slot = 0; slot < 40; ++slot) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int f = 0; f < 10; ++f)
            files.push_back({"File" + std::to_string(f) + ".dxs", std::string(100, 'a' + f)});
        GameSaves("Save" + std::to_string(1000 + slot), files);
    }
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        fs::remove_all(m_history);
        std::vector<pid_t> children;
        std::fflush(nullptr);
        // All four children use the same second but different game names, so only the lock keeps
        // them from making four folders with one time. The exit status carries the outcome back: 0
        // for made, 1 for unchanged, 2 for anything else.
        for (int n = 0; n < 4; ++n) {
            const pid_t child = ::fork();
            if (child == 0) {
                const TSnapshotResult r =
                    TakeSnapshot(m_saveFolder, "Game " + std::to_string(n), kNoon);
                ::_exit(r.Outcome == TSnapshotResult::TOutcome::Made        ? 0
                        : r.Outcome == TSnapshotResult::TOutcome::Unchanged ? 1
                                                                            : 2);
            }
            children.push_back(child);
        }
        int made = 0, unchanged = 0;
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            made += WEXITSTATUS(status) == 0;
            unchanged += WEXITSTATUS(status) == 1;
        }
        // One keeps the saves; the others, one after the other, find them kept.
        EXPECT_EQ(made, 1);
        // One made and three unchanged account for all four children, so none of them failed or
        // gave up as busy.
        EXPECT_EQ(unchanged, 3);
        const std::vector<TSnapshot> listed = ListSnapshots(m_saveFolder);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed[0].Whole);
        EXPECT_EQ(listed[0].Slots.size(), 40u);
        EXPECT_EQ(listed[0].Files, 400);
        // Unfinished or half-removed folders have names that start with a dot, and Names lets
        // those through, so one left behind fails here.
        for (const std::string& name : Names(m_history))
            EXPECT_FALSE(name.starts_with(".")) << name;
    }

    // Two names with one ID (made by another version, or by hand): the ID
    // names neither.
    WriteHostFile(m_history + "/2026-12-15 12.00.00 Other/Save0001/SaveInfo.dxs", "x");
    // The exception is caught by hand because its message matters as well as its type.
    try {
        FindSnapshot(m_saveFolder, "2026-12-15T12.00.00");
        ADD_FAILURE() << "an ID of two snapshots was taken";
    } catch (const EHistoryError& e) {
        EXPECT_NE(std::string(e.what()).find("more than one snapshot"), std::string::npos);
    }
    EXPECT_THROW(RestoreSnapshot(m_saveFolder, "2026-12-15 12.00.00", "Deus Ex", kNoon, {}),
                 EHistoryError);
    // A new one of that second gets an ID of its own, whatever its game.
    GameSaves("Save1000", {{"SaveInfo.dxs", "changed"}});
    const TSnapshotResult next = TakeSnapshot(m_saveFolder, "Game 9", kNoon);
    EXPECT_EQ(next.Id, "2026-12-15 12.00.00-2 Game 9") << next.Error;
}

// "Delete" and retention, each killed at random moments.
TEST_F(SaveHistoryTest, ARemovalCutShortNeverLeavesHalfASnapshotListed) {
    // 400 files make a removal long enough for a kill to land in the middle of it.
    for (int slot = 0; slot < 20; ++slot) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int f = 0; f < 20; ++f)
            files.push_back({"File" + std::to_string(f) + ".dxs", "data"});
        GameSaves("Save" + std::to_string(1000 + slot), files);
    }
    // The fixed seed gives the same delays on each run, though where a kill lands still depends on
    // the machine.
    std::mt19937 random(7);
    int cut = 0, midway = 0;
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        // This empties the slot of its 20 files and leaves one, which the file count further down
        // relies on.
        GameSaves("Save1000", {{"Trial.dxs", std::to_string(trial)}}); // a new snapshot each time
        const TSnapshotResult made = Take({2026, 12, 15, 12, trial, 0});
        ASSERT_EQ(made.Outcome, TSnapshotResult::TOutcome::Made) << made.Error;
        const bool retention = trial % 2 == 1;
        if (retention) { // a newer one, so that keeping one removes made
            GameSaves("Save1000", {{"Trial.dxs", std::to_string(trial) + " later"}});
            ASSERT_EQ(Take({2026, 12, 15, 12, trial, 30}).Outcome,
                      TSnapshotResult::TOutcome::Made);
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // The date lies months after every snapshot, so the rule for recent days keeps nothing
            // and only the newest stays. That one holds all the slots, so the last-copy rule does
            // not spare the older one either.
            if (retention)
                ApplyRetention(m_saveFolder, 1, {2027, 6, 1, 0, 0, 0});
            else
                DeleteSnapshot(m_saveFolder, made.Id);
            ::_exit(0);
        }
        // The delay is under 15 milliseconds. A child that has already finished stays a zombie
        // until waitpid, so the signal does no harm, and WIFSIGNALED then leaves it out of the
        // count.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        cut += WIFSIGNALED(status);
        // A folder with a ".deleting" name has left the list while its files may still be there.
        // Such folders count as removals caught midway.
        for (const auto& e : fs::directory_iterator(m_history))
            midway += e.path().filename().string().starts_with(".deleting");
        // Listed whole, or not listed at all.
        for (const TSnapshot& s : ListSnapshots(m_saveFolder)) {
            EXPECT_TRUE(s.Whole) << s.Id;
            if (s.Id == made.Id) {
                // 19 untouched slots of 20 files and the single file in Save1000 make 381. A
                // smaller number would mean a half-removed snapshot was still listed.
                EXPECT_EQ(s.Files, 20 * 19 + 1);
            }
        }
    }
    // The next operation finishes what the killed ones left.
    GameSaves("Save1000", {{"Trial.dxs", "last"}});
    EXPECT_EQ(Take({2026, 12, 15, 13, 0, 0}).Outcome, TSnapshotResult::TOutcome::Made);
    // Taking a snapshot also clears up after killed removals, so no dot name may be left.
    for (const std::string& name : Names(m_history))
        EXPECT_FALSE(name.starts_with(".")) << name;
    // The counts are printed and not checked, because how many kills arrive in time varies from
    // run to run.
    std::printf("[ info ] %d of 12 removals were killed before they ended, %d of them after the "
                "snapshot left the list\n",
                cut, midway);
}

TEST_F(SaveHistoryTest, ARestoreChecksTheSnapshotBeforeItChangesAnything) {
    GameSaves("Current", {{"01_NYC.dxs", "being played"}});
    const THistoryTime later{2026, 12, 15, 13, 0, 0};
    // The damage function gets the host path of the snapshot's folder, and the message is a part
    // of the error text that the refusal must contain.
    struct Case {
        const char* name;
        std::function<void(const std::string& snapshot)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a file of the snapshot is gone",
         [](const std::string& at) { fs::remove(at + "/Save0001/01_NYC.dxs"); }, "is not whole"},
        {"the snapshot is gone", [](const std::string& at) { fs::remove_all(at); },
         "There is no snapshot"},
        {"a hand-made one holding Current alone",
         [](const std::string& at) {
             // The whole folder goes, its record included, so what is written back looks like one
             // put together by hand and is judged by its contents alone.
             fs::remove_all(at);
             WriteHostFile(at + "/Current/01_NYC.dxs", "stale");
         },
         "holds no save slot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_history);
        GameSaves("Save0001", {{"SaveInfo.dxs", "old"}, {"01_NYC.dxs", "old level"}});
        const TSnapshotResult old = Take(kNoon);
        ASSERT_EQ(old.Outcome, TSnapshotResult::TOutcome::Made) << old.Error;
        // The live slot now differs from the snapshot in both bytes and files, so even a partial
        // restore would show in the checks below.
        GameSaves("Save0001", {{"SaveInfo.dxs", "new"}});
        c.damage(m_history + "/" + old.Id);
        // Read after the damage, so the comparison shows only what the restore itself did to the
        // history.
        const auto before = Names(m_history);
        try {
            RestoreSnapshot(m_saveFolder, old.Id, "Deus Ex", later, {});
            ADD_FAILURE() << "restored";
        } catch (const EHistoryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(Names(m_saves + "/Save0001"), std::set<std::string>{"SaveInfo.dxs"});
        EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "new");
        EXPECT_EQ(Slot("Current/01_NYC.dxs"), "being played");
        EXPECT_EQ(Names(m_history), before); // no undo point either
    }

    // Slots come back, "Current" never: the game rebuilds it from a save.
    fs::remove_all(m_history);
    GameSaves("Save0001", {{"SaveInfo.dxs", "old"}});
    const TSnapshotResult kept = Take(kNoon);
    WriteHostFile(m_history + "/" + kept.Id + "/Current/01_NYC.dxs", "stale");
    fs::remove(m_history + "/" + kept.Id + "/.veltrane-snapshot"); // as if made by hand
    GameSaves("Save0001", {{"SaveInfo.dxs", "new"}});
    // A snapshot without its record can still be restored. It is read as it stands, but Current is
    // passed over and does not appear among the restored slots.
    const TRestoreResult r = RestoreSnapshot(m_saveFolder, kept.Id, "Deus Ex", later, {});
    EXPECT_EQ(r.Slots, std::vector<std::string>{"Save0001"});
    EXPECT_EQ(Slot("Save0001/SaveInfo.dxs"), "old");
    EXPECT_EQ(Slot("Current/01_NYC.dxs"), "being played");
}

TEST_F(SaveHistoryTest, RetentionRemovesOnlyItsOwnSnapshotsAndNeverTheLastCopyOfASave) {
    GameSaves("Save0001", {{"SaveInfo.dxs", "now"}});
    // Each file holds its own snapshot's name, so no two of these snapshots have equal contents.
    const auto snapshot = [&](const std::string& name, const std::string& slot = "Save0001") {
        WriteHostFile(m_history + "/" + name + "/" + slot + "/SaveInfo.dxs", name);
    };
    const THistoryTime now{2026, 12, 15, 20, 0, 0};
    // Folders that only look like snapshots.
    snapshot("2026-02-30 25.61.61 Not a date");
    // This one has a valid date, yet the loose Letter.txt written next to its slot marks it as
    // more than a snapshot, so retention must leave it. The folder above it fails sooner, as 30
    // February and 25.61.61 are no date and time.
    snapshot("2020-01-01 00.00.00 Player's notes");
    WriteHostFile(m_history + "/2020-01-01 00.00.00 Player's notes/Letter.txt", "mine");
    // A clock that was once ahead.
    snapshot("2030-01-01 10.00.00 A");
    snapshot("2030-01-02 10.00.00 A");
    // Old ones: one pinned, one the last to hold a slot the player deleted,
    // and an undo point of a restore long ago.
    snapshot("2026-01-01 10.00.00 Pinned");
    // The pin is an empty file: it counts by being there, not by what it holds.
    WriteHostFile(m_history + "/2026-01-01 10.00.00 Pinned/.veltrane-pinned", "");
    // Two snapshots hold Save0009, which is no longer among the live saves. The older may go
    // because the one of 3 January still has the slot; that one must then stay.
    snapshot("2026-01-02 10.00.00 Gone slot, older", "Save0009");
    snapshot("2026-01-03 10.00.00 Gone slot", "Save0009");
    snapshot("2026-01-04 10.00.00 A");
    // It is also the first snapshot of 15 December, so it fits the rule for recent days.
    snapshot("2026-12-15 19.00.00 A, before restore");

    // The newest, really made now, stays whatever the dates of the others;
    // those dated later count as made now, before it.
    GameSaves("Save0001", {{"SaveInfo.dxs", "changed"}});
    const TSnapshotResult made = Take(now);
    ASSERT_EQ(made.Outcome, TSnapshotResult::TOutcome::Made) << made.Error;
    // The one place goes to the snapshot just made. If the dates were taken at face value, the
    // snapshot of 2030-01-02 would fill it instead. The removed names are compared as a set, as
    // their order is not part of the check.
    const std::vector<std::string> removed = ApplyRetention(m_saveFolder, 1, now);
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"2026-01-02 10.00.00 Gone slot, older",
                                     "2026-01-04 10.00.00 A", "2030-01-01 10.00.00 A",
                                     "2030-01-02 10.00.00 A"}));
    EXPECT_EQ(Names(m_history),
              (std::set<std::string>{
                  made.Id, "2026-02-30 25.61.61 Not a date", "2020-01-01 00.00.00 Player's notes",
                  "2026-12-15 19.00.00 A, before restore", "2026-01-01 10.00.00 Pinned",
                  "2026-01-03 10.00.00 Gone slot"}));
    // Unpinned, it goes like the others.
    PinSnapshot(m_saveFolder, "2026-01-01 10.00.00", false);
    EXPECT_EQ(ApplyRetention(m_saveFolder, 1, now),
              std::vector<std::string>{"2026-01-01 10.00.00 Pinned"});
}

TEST_F(SaveHistoryTest, RetentionDoesNotFollowAHistoryLinkedToAnotherVolume) {
    struct stat tmp {
    }, shm{};
    // The test needs two different devices. If /dev/shm is missing or on the same device as the
    // test folder, a link there would prove nothing.
    if (::stat(m_root.path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second volume (/dev/shm) to link to";
    // Only the unique name of this temporary folder is used. The folder in /dev/shm is made
    // separately, which is why the test removes it at the end.
    testenv::TempDir elsewhere;
    const std::string other = "/dev/shm/" + fs::path(elsewhere.path()).filename().string();
    MakeHostDirs(other);
    for (const char* name : {"2020-01-01 00.00.00 A", "2020-01-02 00.00.00 A"})
        WriteHostFile(other + "/" + name + "/Save0001/SaveInfo.dxs", "the player's");
    fs::create_directory_symlink(other, m_history);
    GameSaves("Save0001", {{"SaveInfo.dxs", "now"}});
    // Both snapshots are years old and the limit is one, so at least one would go if retention
    // worked through the link.
    EXPECT_TRUE(ApplyRetention(m_saveFolder, 1, kNoon).empty());
    EXPECT_EQ(Names(other).size(), 2u);
    fs::remove_all(other);
}

// Runs work as the user nobody (65534), so that permissions hold; false
// when the test cannot (not root, or links of others' files not protected).
bool CanRunAsNobody(std::string& why) {
    // Only root can switch to another user, and root itself passes permission checks that the test
    // needs to fail.
    if (::geteuid() != 0) {
        why = "not root: cannot run as another user";
        return false;
    }
    // With this setting at 1, Linux refuses a hard link to a file that the caller neither owns nor
    // may both read and write. Only the first character is compared, because the file ends with a
    // newline.
    if (ReadHostFile("/proc/sys/fs/protected_hardlinks").substr(0, 1) != "1") {
        why = "fs.protected_hardlinks is off";
        return false;
    }
    return true;
}

TEST_F(SaveHistoryTest, AFailedSnapshotNamesItsCause) {
    std::string why;
    if (!CanRunAsNobody(why))
        GTEST_SKIP() << why;
    // Everyone may reach and write the folders; the files are root's.
    fs::permissions(m_root.path(), fs::perms::all);
    // Nobody has to be able to walk down to the saves and create the history folder, so every
    // directory on the way is opened up.
    for (const auto& e : fs::recursive_directory_iterator(m_root.path()))
        if (e.is_directory())
            fs::permissions(e.path(), fs::perms::all);
    GameSaves("Save0001", {{"SaveInfo.dxs", "root's"}});
    GameSaves("Save0002", {{"SaveInfo.dxs", "root's too"}});
    fs::permissions(m_root.path(), fs::perms::all, fs::perm_options::add);
    // A second pass is needed because the slots were created after the first. Folders stay open to
    // everyone, while files get mode 0644: nobody can read them but not write them, which is the
    // case where the kernel refuses a link.
    for (const auto& e : fs::recursive_directory_iterator(m_root.path()))
        fs::permissions(e.path(), e.is_directory()
                                      ? fs::perms::all
                                      : fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
    // Without any permission bits nobody cannot list this slot, although root still could.
    fs::permissions(m_saves + "/Save0002", fs::perms::none);

    // The child has its own copy of memory, so its error text has to come back through a pipe.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const auto asNobody = [&](std::function<std::string()> work) {
        const int status = InChild([&] {
            // The group has to change first: once the user is nobody, the process may no longer
            // change its group. Status 3 means the switch failed and 4 that nothing was written.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 3;
            // The added newline means there is always at least one byte to send, so a write of
            // zero or less is a failure.
            const std::string text = work() + "\n";
            return ::write(pipeFds[1], text.data(), text.size()) > 0 ? 0 : 4;
        });
        EXPECT_EQ(status, 0);
        char buffer[2048];
        // The child has ended by now. Its short message fits in the pipe's buffer, so it could
        // write it all without a reader.
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    };
    // A slot that cannot be listed: no snapshot, and that is what is said.
    std::string error = asNobody([&] {
        const TSnapshotResult r = Take(kNoon);
        // A fixed word stands for every outcome but Failed, so the failed check prints it in place
        // of a cause.
        return r.Outcome == TSnapshotResult::TOutcome::Failed ? r.Error : "kept";
    });
    EXPECT_NE(error.find("Save0002\\ cannot be listed"), std::string::npos) << error;
    // A save file of another user on a volume that holds links.
    fs::permissions(m_saves + "/Save0002", fs::perms::all);
    error = asNobody([&] {
        const TSnapshotResult r = Take(kNoon);
        return r.Outcome == TSnapshotResult::TOutcome::Failed ? r.Error : "kept";
    });
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    // The volume does hold links, so blaming it would send the player after the wrong problem.
    EXPECT_EQ(error.find("cannot hold hard links"), std::string::npos) << error;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_TRUE(Names(m_history).empty());
}

TEST_F(SaveHistoryTest, AFullDiskIsCalledSo) {
    // A volume with room for a few files (inodes) only.
    const std::string volume = m_root / "small";
    MakeHostDirs(volume);
    // The mount needs root and can still be refused, for example in a container. Either way the
    // test skips before the drive is changed.
    if (::geteuid() != 0 ||
        ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m,nr_inodes=16") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    fs::remove(m_prefix + "/dosdevices/e:");
    fs::create_directory_symlink(volume, m_prefix + "/dosdevices/e:");
    UseDrive("E:\\", volume);
    GameSaves("Save0001", {{"SaveInfo.dxs", "info"}});
    // 32 files are tried against a limit of 16 inodes, so the later ones fail to open and closing
    // them does nothing. The files are empty: it is inodes that run out, not the megabyte of
    // space.
    for (int n = 0; n < 32; ++n) // fill the rest
        ::close(::open((volume + "/fill" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY, 0644));
    // A hard link needs no inode of its own, but the folders of a new snapshot do, so the attempt
    // fails even though the saves would take no new space.
    const TSnapshotResult r = Take(kNoon);
    EXPECT_EQ(r.Outcome, TSnapshotResult::TOutcome::Failed);
    EXPECT_NE(r.Error.find("the disk is full"), std::string::npos) << r.Error;
    ::umount(volume.c_str());
}

} // namespace
