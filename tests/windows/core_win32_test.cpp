// The core on Windows: the first start in the local application data folder,
// the INI engine through names outside ASCII, and the save game optimizer
// making real hard links with CreateHardLink.

#include "config/defaultfiles.h"
#include "config/helpers.h"
#include "config/inifile.h"
#include "savegameutils/savegameutils.h"
#include "savegameutils/savehistory.h"
#include "support/testenv.h"
#include "system/dcommon.h"
#include "system/fileio.h"
#include "system/filelock.h"
#include "system/platform.h"
#include "win32test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace platform;
using win32test::RemoveTree;

class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!win32test::ProfileMayBeLost())
            GTEST_SKIP() << "set VELTRANE_TEST_THROWAWAY_PROFILE=1 in a profile that may be lost";
        m_settings = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + "\\Veltrane";
        RemoveTree(m_settings);
        RemoveTree("C:\\DeusEx");
    }
    void TearDown() override {
        if (!m_settings.empty()) {
            RemoveTree(m_settings);
            RemoveTree("C:\\DeusEx");
        }
    }
    std::string m_settings;
};

TEST_F(FirstStartTest, WritesTheDefaultsIntoLocalAppDataVeltrane) {
    ASSERT_FALSE(FolderExists(m_settings));
    EXPECT_EQ(GetSettingsFolder(), m_settings + "\\");
    EXPECT_TRUE(FolderExists(m_settings));

    // The default game folder C:\DeusEx\ is missing: the Paths tab opens.
    EXPECT_EQ(LoadLauncherConfig(), kVerdictPathMissing);
    for (const auto& [name, resource] :
         {std::pair{kLoaderIni, "LOADER1"}, std::pair{kModsIni, "MODS1"},
          std::pair{kRenderersIni, "RENDERERS1"}}) {
        EXPECT_EQ(ReadWholeFile(m_settings + "\\" + name),
                  std::string(*FindDefaultResource(resource)))
            << name;
    }
    EXPECT_EQ(Config.DeusExPath, "C:\\DeusEx\\");

    // With the game folder there, the next start is ready to go.
    ASSERT_TRUE(CreateFolder("C:\\DeusEx"));
    EXPECT_EQ(LoadLauncherConfig(), kVerdictReady);
    // A lost file is restored.
    ASSERT_TRUE(RemoveFile(m_settings + "\\" + kModsIni));
    EXPECT_EQ(LoadLauncherConfig(), kVerdictRestored);
    EXPECT_TRUE(FileExists(m_settings + "\\" + kModsIni));
}

class CoreTest : public ::testing::Test {
protected:
    std::string P(const std::string& rel) const { return m_root.path() + "\\" + rel; }
    testenv::TempDir m_root;
};

TEST_F(CoreTest, IniFileThroughAFolderNamedOutsideAscii) {
    ASSERT_TRUE(CreateFolder(P("Déus Ëx 日本")));
    const std::string file = P("Déus Ëx 日本\\DeusEx.ini");
    ASSERT_TRUE(WriteFileAtomic(file, "[WinDrv.WindowsClient]\r\nFullscreenViewportX=640\r\n"));

    TIniFile ini(file);
    EXPECT_EQ(ini.ReadNumber("WinDrv.WindowsClient", "FullscreenViewportX", 0), 640);
    ini.WriteNumber("WinDrv.WindowsClient", "FullscreenViewportX", 1920);
    ini.WriteValue("Engine.Engine", "GameRenderDevice", "D3D9Drv.D3D9RenderDevice");
    EXPECT_EQ(ReadWholeFile(file),
              "[WinDrv.WindowsClient]\r\nFullscreenViewportX=1920\r\n"
              "[Engine.Engine]\r\nGameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n");
    EXPECT_EQ(ini.ListSections(),
              (std::vector<std::string>{"WinDrv.WindowsClient", "Engine.Engine"}));
}

TEST_F(CoreTest, OptimizerLinksDuplicatesWithRealHardLinks) {
    const std::string same(70000, 's');
    ASSERT_TRUE(CreateFolder(P("Save")));
    ASSERT_TRUE(CreateFolder(P("Save\\Slot 1")));
    ASSERT_TRUE(CreateFolder(P("Save\\Current")));
    for (const char* rel :
         {"Save\\a.dxs", "Save\\Slot 1\\b.dxs", "Save\\Slot 1\\c.dxs", "Save\\Current\\d.dxs"})
        ASSERT_TRUE(WriteFileAtomic(P(rel), same)) << rel;
    ASSERT_TRUE(WriteFileAtomic(P("Save\\Slot 1\\other.dxs"), "other"));

    QueueDispatcher dispatcher;
    TSaveOptResults results;
    int completed = 0;
    {
        TDXSaveGameOpt optimizer(dispatcher);
        optimizer.OnCompleted = [&](TDXSaveGameOpt& sender) {
            ++completed;
            results = sender.Results();
        };
        optimizer.OptimizeFolder(P("Save\\"), false);
        ASSERT_TRUE(dispatcher.RunUntil([&] { return completed > 0; }));
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(results.FileCount, 4);
    EXPECT_EQ(results.DuplicateCount, 2);

    const auto a = GetFileIdentity(P("Save\\a.dxs"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->links, 3u);
    for (const char* rel : {"Save\\Slot 1\\b.dxs", "Save\\Slot 1\\c.dxs"}) {
        EXPECT_EQ(GetFileIdentity(P(rel))->index, a->index) << rel;
        EXPECT_EQ(ReadWholeFile(P(rel)), same) << rel;
    }
    // "Current" is the running game's: left alone.
    EXPECT_EQ(GetFileIdentity(P("Save\\Current\\d.dxs"))->links, 1u);
    EXPECT_EQ(GetFileIdentity(P("Save\\Slot 1\\other.dxs"))->links, 1u);
    // Wine reports a file's length as its size on disk, Windows the clusters.
    EXPECT_GE(results.InitialSize, 3 * 70000 + 5);
    EXPECT_LT(results.FinalSize, results.InitialSize);
}

// Save history on Windows: the snapshot's files are hard links made with
// CreateHardLinkW, the game's next save leaves them as they were, and a
// restore puts them back.
TEST(SaveHistoryWin32, ASnapshotKeepsTheOldSaveAndRestoreBringsItBack) {
    const std::string root = "C:\\VeltraneHistoryTest";
    RemoveTree(root);
    ASSERT_TRUE(CreateFolder(root));
    ASSERT_TRUE(CreateFolder(root + "\\Save"));
    ASSERT_TRUE(CreateFolder(root + "\\Save\\Save0001"));
    const std::string slotFile = root + "\\Save\\Save0001\\SaveInfo.dxs";
    ASSERT_TRUE(WriteFileAtomic(slotFile, "old"));
    const std::string saves = root + "\\Save\\";

    const TSnapshotResult made = TakeSnapshot(saves, "Deus Ex", {2026, 12, 15, 12, 0, 0});
    ASSERT_EQ(made.Outcome, TSnapshotResult::TOutcome::Made) << made.Error;
    const std::string kept = root + "\\SaveHistory\\" + made.Id + "\\Save0001\\SaveInfo.dxs";
    const auto a = GetFileIdentity(kept), b = GetFileIdentity(slotFile);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->index, b->index);
    EXPECT_EQ(TakeSnapshot(saves, "Deus Ex", {2026, 12, 15, 12, 1, 0}).Outcome,
              TSnapshotResult::TOutcome::Unchanged);

    // The game's way: the slot emptied, then written anew.
    ASSERT_TRUE(RemoveFile(slotFile));
    ASSERT_TRUE(WriteFileAtomic(slotFile, "new"));
    EXPECT_EQ(ReadWholeFile(kept), "old");

    const TRestoreResult restored =
        RestoreSnapshot(saves, made.Id, "Deus Ex", {2026, 12, 15, 13, 0, 0}, [] { return false; });
    EXPECT_EQ(ReadWholeFile(slotFile), "old");
    ASSERT_FALSE(restored.UndoId.empty());
    RestoreSnapshot(saves, restored.UndoId, "Deus Ex", {2026, 12, 15, 14, 0, 0},
                    [] { return false; });
    EXPECT_EQ(ReadWholeFile(slotFile), "new");
    DeleteSnapshot(saves, made.Id);
    EXPECT_EQ(ListSnapshots(saves).size(), 2u); // the two taken before each restore
    // Deleted by leaving the list first: nothing of it is left.
    for (const DirEntry& e : ListFolder(root + "\\SaveHistory\\*"))
        EXPECT_NE(e.name.rfind(".deleting", 0), 0u) << e.name;

    // Pinned, and while another program holds the history's lock, nothing
    // else is done.
    const std::string undo = ListSnapshots(saves).front().Id;
    PinSnapshot(saves, undo, true);
    EXPECT_TRUE(ListSnapshots(saves).front().Pinned);
    EXPECT_TRUE(ListSnapshots(saves).front().Whole); // its record read back
    history::testing::SetLockWait(100);
    {
        FileLock held;
        ASSERT_EQ(held.Take(*Resolve(root + "\\SaveHistory\\.veltrane-history.lock"), 0),
                  FileLock::Result::Taken);
        ASSERT_TRUE(RemoveFile(slotFile));
        ASSERT_TRUE(WriteFileAtomic(slotFile, "newest"));
        EXPECT_EQ(TakeSnapshot(saves, "Deus Ex", {2026, 12, 15, 15, 0, 0}).Outcome,
                  TSnapshotResult::TOutcome::Busy);
        EXPECT_THROW(DeleteSnapshot(saves, undo), EHistoryBusy);
    }
    history::testing::SetLockWait(0);
    EXPECT_EQ(TakeSnapshot(saves, "Deus Ex", {2026, 12, 15, 15, 0, 0}).Outcome,
              TSnapshotResult::TOutcome::Made);
    RemoveTree(root);
}

} // namespace
