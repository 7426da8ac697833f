#pragma once

// Save history: before the game starts, the save slots of its save folder
// (the "Save*" and "QuickSave" folders in it, never "Current", which the game
// rebuilds from a save) are kept in a dated folder of the history folder
// beside the save folder:
//
//   C:\DeusEx\Save\Save0001\...           the slots the game lists
//   C:\DeusEx\SaveHistory\2026-12-15 14.02.11 Deus Ex\Save0001\...
//
// A snapshot costs no copy of the data: each file is a clone (btrfs, xfs) or
// another name (a hard link) of the slot's file. The game never writes a slot
// in place: it empties the slot's folder and writes new files, so the
// snapshot's names keep the old content. The history folder is outside what
// the game lists, and on the save folder's volume.

#include "config/helpers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Whether history is kept and how many of the latest snapshots; Loader.ini
// [Veltrane] SaveHistory ("True"/"False", on when missing) and
// SaveHistoryKeep.
struct THistorySettings {
    bool Enabled = true;
    int Keep = 30;
};
inline constexpr int kHistoryDefaultKeep = 30;
inline constexpr int kHistoryMaxKeep = 999;
// Besides the latest ones, the first snapshot of each of this many days
// (today included) is kept.
inline constexpr int kHistoryDays = 7;

THistorySettings LoadHistorySettings();
// Raises the INI engine's error when Loader.ini cannot be written.
void SaveHistorySettings(const THistorySettings& settings);

// A local date and time, to the second.
struct THistoryTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
THistoryTime LocalTimeNow();

// The save folder of a game (ending with a backslash): the folder its files
// are used under followed by its Mods.ini SaveGamePath; empty when Mods.ini
// names none.
std::string GameSaveFolder(const std::string& exePath, const std::string& userBasePath);

// The history folder of a save folder: the save folder's own name followed by
// "History", beside it ("C:\DeusEx\Save\" gives "C:\DeusEx\SaveHistory\");
// empty for a drive's root.
std::string HistoryFolderOf(const std::string& saveFolder);

struct TSnapshot {
    std::string Id; // the snapshot's folder name, "2026-12-15 14.02.11 Deus Ex"
    THistoryTime Time;
    std::string Game; // the name after the time
    std::vector<std::string> Slots;
    int Files = 0;
    bool Pinned = false; // never removed by retention
    // It holds every file its record names (one made before records were
    // kept counts as whole); a damaged one is listed but never restored.
    bool Whole = true;
    // Bytes on disk that only this snapshot holds: its files that have no
    // name outside it and share no data with another file. Measured only
    // when asked.
    std::uint64_t OwnBytes = 0;
};

// The snapshots of the save folder, newest first.
std::vector<TSnapshot> ListSnapshots(const std::string& saveFolder, bool measure = false);

class EHistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Another operation holds the history of the save folder: a snapshot, a
// restore, a delete, retention or the save game optimizer, in this process
// or another.
class EHistoryBusy : public EHistoryError {
public:
    using EHistoryError::EHistoryError;
};
// How long an operation waits for another to let go of the history.
inline constexpr int kHistoryLockWaitMilliseconds = 3000;
namespace history::testing {
// Tests wait less; 0 gives back kHistoryLockWaitMilliseconds.
void SetLockWait(int milliseconds);
} // namespace history::testing

// The snapshot named by id: its whole name, its time (with "-N" when several
// were kept in one second), or the beginning of only one name (a "T" may
// stand for the blank between date and time). Raises EHistoryError when
// there is none or more than one.
TSnapshot FindSnapshot(const std::string& saveFolder, const std::string& id);

// The folder of a snapshot ("C:\DeusEx\SaveHistory\2026-12-15 14.02.11 Deus Ex\").
std::string SnapshotFolderOf(const std::string& saveFolder, const std::string& id);

struct TSnapshotResult {
    enum class TOutcome {
        Made,      // a new snapshot, Id
        Unchanged, // no slot changed since the newest snapshot, Id; nothing kept
        NoSaves,   // the save folder holds no slot with a file
        Busy,      // another operation holds the history (Error); nothing was kept
        Failed,    // Error says why; nothing was kept
    };
    TOutcome Outcome = TOutcome::Failed;
    std::string Id;
    std::string Error;
    int Slots = 0;
    int Files = 0;
    bool Cloned = false; // the files are clones, not links
};

// Keeps the save folder's slots as a new snapshot named after the time and
// the game. Never raises.
TSnapshotResult TakeSnapshot(const std::string& saveFolder, const std::string& game,
                             const THistoryTime& now);

// Removes the snapshots that are none of: among the keep newest, the first of
// one of the last kHistoryDays days, the last "before restore" one of those
// days, pinned, or the newest to hold a slot the save folder no longer has.
// A snapshot dated later than now counts as made now. Only folders this
// program made are removed, and none when the history folder leads to
// another volume than the saves. Returns the ids removed. Never raises; a
// snapshot that cannot be removed is left, out of the list.
std::vector<std::string> ApplyRetention(const std::string& saveFolder, int keep,
                                        const THistoryTime& now);

// Removes one snapshot: it leaves the list in one rename, then its files go.
// Raises EHistoryError when it cannot leave the list.
void DeleteSnapshot(const std::string& saveFolder, const std::string& id);

// Keeps a snapshot from retention, or gives it back to it.
void PinSnapshot(const std::string& saveFolder, const std::string& id, bool pinned);

// The histories a save game optimizer's run over folder may touch, held for
// the run: the history folder of folder itself and those beside the save
// folders up to three levels below it. Raises EHistoryBusy when another
// operation holds one.
class THistoryLocks {
public:
    explicit THistoryLocks(const std::string& folder);
    ~THistoryLocks();
    THistoryLocks(THistoryLocks&&) noexcept;
    THistoryLocks& operator=(THistoryLocks&&) noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};

// Tells whether the game started from this launcher is still running.
using TGameRunningCheck = std::function<bool()>;

struct TRestoreResult {
    std::string Restored;           // the snapshot put back
    std::string UndoId;             // the snapshot that holds the saves as they were; empty when
                                    // there were none
    std::vector<std::string> Slots; // the slots put back
};

// What a restore of a snapshot would change.
struct TRestorePlan {
    struct TSlotChange {
        std::string Slot;
        bool Present = false;         // the save folder has the slot now
        std::int64_t PresentTime = 0; // its newest file's last write, seconds since 1970
        std::int64_t KeptTime = 0;    // the same in the snapshot
        bool Newer() const { return Present && PresentTime > KeptTime; }
    };
    std::vector<TSlotChange> Replaced; // slots of the snapshot, put back
    std::vector<std::string> Kept;     // slots of the save folder the snapshot does not hold
};
// Raises EHistoryError when there is no such snapshot or it is not whole.
TRestorePlan PlanRestore(const std::string& saveFolder, const std::string& id);

// Puts the snapshot's slots back into the save folder. The snapshot is first
// checked whole (every file its record names, nothing but slots), then the
// present saves are kept as a snapshot of their own (so the restore can be
// undone); then each slot the snapshot holds is emptied and its files are
// linked (or cloned) in, the way the game writes a slot. Slots the snapshot
// does not hold stay as they are, and so does "Current". Raises
// EHistoryError, with nothing changed, while the game is running, when the
// snapshot is not whole or holds no slot, or when the present saves cannot
// be kept first.
TRestoreResult RestoreSnapshot(const std::string& saveFolder, const std::string& id,
                               const std::string& game, const THistoryTime& now,
                               const TGameRunningCheck& gameRunning);

// "Run!": keeps a snapshot when history is on. Never raises and never stops
// the start: a failure is returned as a line of text (empty when all went
// well) and remembered in Loader.ini for the History page, until a later
// snapshot succeeds.
std::string SnapshotBeforeRun(const std::string& saveFolder, const std::string& game);

// After the start: applies the retention of the settings. Never raises.
void PruneHistory(const std::string& saveFolder);

// The failure remembered by SnapshotBeforeRun; empty when there is none.
std::string HistoryProblem();
