#pragma once

// The pieces of the save history's folder that its operations share: the
// snapshots' names, their slots and files, the record each snapshot keeps of
// what it holds, removal that never leaves half a snapshot under its name,
// and the lock that lets one operation at a time work on a history.
//
//   SaveHistory\.veltrane-history.lock           the lock (empty)
//   SaveHistory\2026-12-15 14.02.11 Deus Ex\     a snapshot
//       .veltrane-snapshot                       what it holds: slots, files, sizes
//       .veltrane-pinned                         present while the player keeps it
//       Save0001\...
//   SaveHistory\.incomplete <tag> ...\           one being made
//   SaveHistory\.deleting <tag> ...\             one being removed
//
// A snapshot takes its listed name only once it is whole, and leaves it
// first when it is removed, each in one rename; what a killed operation left
// under a dot name is removed by the next one.

#include "savegameutils/savehistory.h"
#include "system/fileio.h"
#include "system/filelock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace history {

inline constexpr const char* kLockName = ".veltrane-history.lock";
inline constexpr const char* kRecordName = ".veltrane-snapshot";
inline constexpr const char* kPinName = ".veltrane-pinned";
inline constexpr const char* kIncomplete = ".incomplete ";
inline constexpr const char* kDeleting = ".deleting ";
inline constexpr const char* kBeforeRestore = ", before restore";

// "2026-12-15 14.02.11", then "-N" when several were made in one second, then
// a blank and the game. Only real dates and times count.
struct TName {
    THistoryTime Time;
    int Sequence = 1;
    std::string Game;
};
std::optional<TName> ParseName(const std::string& name);
std::string Stamp(const THistoryTime& t);
// The time and number of a snapshot's name, without the game: what tells
// snapshots apart, their ID ("2026-12-15 14.02.11", "2026-12-15 14.02.11-2").
std::string KeyOf(const std::string& name);
// A game's name as part of a folder name.
std::string NameForFolder(const std::string& game);
// Days since 1970-01-01 of a civil date.
long DaysOf(int year, int month, int day);
// Seconds since 1970-01-01 of a local time taken as it is written.
long long SecondsOf(const THistoryTime& t);

// The folders of a save folder the game lists as slots.
bool IsSlotName(const std::string& name);

// What a listing's entry is: a folder that is no link, a file that is no
// link, "." or "..".
bool IsFolder(const platform::FolderEntry& e);
bool IsPlainFile(const platform::FolderEntry& e);
bool IsDots(const std::string& name);
// Decimal digits, one at least.
bool IsDigits(std::string_view text);

struct TFile {
    std::string Name;
    platform::FolderEntry Entry;
};
struct TSlot {
    std::string Name;
    std::vector<TFile> Files;
};
// The slots of a save folder (slotsOnly) or of a snapshot, with their files,
// sorted by name; slots without files are left out. Nothing, with why set,
// when the folder or one of its slots cannot be listed.
std::optional<std::vector<TSlot>> ReadSlots(const platform::ResolvedPath& folder, bool slotsOnly,
                                            std::string& why);

// The record of what a snapshot holds: each slot's files and their sizes.
std::string RecordOf(const std::vector<TSlot>& slots);
struct TRecorded {
    std::string Slot, File;
    std::uint64_t Size = 0;
};
// Nothing when the snapshot has no record (one made before records were
// kept) or it cannot be read.
std::optional<std::vector<TRecorded>> ReadRecord(const platform::ResolvedPath& snapshot);
// The slots hold every file the record names, with its size, and no other.
bool MatchesRecord(const std::vector<TSlot>& slots, const std::vector<TRecorded>& record);

bool IsPinned(const platform::ResolvedPath& snapshot);

// A snapshot's folder as this program makes it: a record, or else (made
// before records were kept) nothing but slot folders holding plain files.
bool MadeHere(const platform::ResolvedPath& snapshot);

// Removes a folder and the folders and files in it, two levels deep, never
// following a link; true when it is gone.
bool RemoveTree(const platform::ResolvedPath& folder);

// A name for a temporary folder no other process chooses: prefix, a random
// tag, a blank, rest.
std::string TemporaryName(const char* prefix, const std::string& rest);

// One operation at a time on a save folder's history. Taking it makes the
// history folder when missing, waits up to kHistoryLockWaitMilliseconds for
// another operation, and then removes what killed operations left. Raises
// EHistoryBusy or EHistoryError, their text beginning with what
// ("Unable to restore the snapshot ...").
class TLock {
public:
    TLock(const platform::ResolvedPath& saves, const platform::ResolvedPath& history,
          const std::string& what);

private:
    platform::FileLock m_lock;
};

// Both folders of a save folder, resolved; raises EHistoryError when there is
// no history folder beside it or either leads nowhere.
struct TFolders {
    platform::ResolvedPath Saves;
    platform::ResolvedPath History;
};
TFolders FoldersOf(const std::string& saveFolder);

} // namespace history
