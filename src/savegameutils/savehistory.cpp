#include "savegameutils/savehistory.h"

#include "savegameutils/historyfolder.h"

#include "config/inifile.h"
#include "config/textutil.h"
#include "gameconfig/gameconfig.h"
#include "system/fileio.h"
#include "system/filelock.h"
#include "system/platform.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>

using namespace history;

namespace {

const std::string kSection = "Veltrane";
const std::string kEnabledKey = "SaveHistory";
const std::string kKeepKey = "SaveHistoryKeep";
const std::string kProblemKey = "SaveHistoryProblem";

std::string LoaderIni() {
    return GetSettingsFolder() + kLoaderIni;
}

// The slots hold the same files as the snapshot: the same names, each the
// same file or one with the same size and time of last write (a clone keeps
// its source's time).
bool SameBytes(const platform::ResolvedPath& a, const platform::ResolvedPath& b) {
    platform::FileReader ra(a), rb(b);
    if (!ra || !rb)
        return false;
    std::vector<char> ba(65536), bb(65536);
    for (;;) {
        const std::ptrdiff_t na = ra.Read(ba.data(), ba.size());
        const std::ptrdiff_t nb = rb.Read(bb.data(), bb.size());
        if (na < 0 || na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin()))
            return false;
        if (na == 0)
            return true;
    }
}

// With compareContent, files that are not one file must also hold the same
// bytes: a time of last write is only as fine as the file system keeps it.
bool SameSaves(const platform::ResolvedPath& saves, const std::vector<TSlot>& present,
               const platform::ResolvedPath& snapshot, const std::vector<TSlot>& kept,
               bool compareContent) {
    if (present.size() != kept.size())
        return false;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const TSlot& a = present[i];
        const TSlot& b = kept[i];
        if (a.Name != b.Name || a.Files.size() != b.Files.size())
            return false;
        for (std::size_t j = 0; j < a.Files.size(); ++j) {
            const TFile& fa = a.Files[j];
            const TFile& fb = b.Files[j];
            if (fa.Name != fb.Name || fa.Entry.size != fb.Entry.size)
                return false;
            if (platform::SameFile(fa.Entry.identity, fb.Entry.identity))
                continue;
            const auto sa = platform::StampOf(saves.Subfolder(a.Name).Child(fa.Name));
            const auto sb = platform::StampOf(snapshot.Subfolder(b.Name).Child(fb.Name));
            if (!sa || !sb || sa->size != sb->size || sa->modified != sb->modified)
                return false;
            if (compareContent && !SameBytes(saves.Subfolder(a.Name).Child(fa.Name),
                                             snapshot.Subfolder(b.Name).Child(fb.Name)))
                return false;
        }
    }
    return true;
}

std::string SharedError(const std::string& what, const std::string& why) {
    return what + (why.empty() ? std::string() : ": " + why);
}

struct TListed {
    TSnapshot Snapshot;
    int Sequence = 1;
    bool Future = false; // dated later than now
};

// The snapshots of a history folder, newest first. A snapshot dated later
// than now (a clock that was once ahead) is taken as made now, after those
// really made now.
std::vector<TListed> ListParsed(const platform::ResolvedPath& history,
                                const std::optional<THistoryTime>& now = std::nullopt) {
    std::vector<TListed> out;
    for (const platform::FolderEntry& e : platform::ListFolderEntries(history)) {
        if (!IsFolder(e))
            continue;
        auto parsed = ParseName(e.name);
        if (!parsed)
            continue;
        TListed listed;
        listed.Snapshot.Id = e.name;
        listed.Snapshot.Time = parsed->Time;
        listed.Snapshot.Game = parsed->Game;
        listed.Sequence = parsed->Sequence;
        listed.Future = now && SecondsOf(parsed->Time) > SecondsOf(*now);
        out.push_back(std::move(listed));
    }
    const long long nowSeconds = now ? SecondsOf(*now) : 0;
    std::sort(out.begin(), out.end(), [&](const TListed& a, const TListed& b) {
        if (now) {
            const long long ta = a.Future ? nowSeconds : SecondsOf(a.Snapshot.Time);
            const long long tb = b.Future ? nowSeconds : SecondsOf(b.Snapshot.Time);
            if (ta != tb)
                return ta > tb;
            if (a.Future != b.Future)
                return b.Future;
        }
        const std::string sa = a.Snapshot.Id.substr(0, 19), sb = b.Snapshot.Id.substr(0, 19);
        if (sa != sb)
            return sa > sb;
        if (a.Sequence != b.Sequence)
            return a.Sequence > b.Sequence;
        return a.Snapshot.Id > b.Snapshot.Id;
    });
    return out;
}

// The snapshot named by id among those listed: its id, time and game, found
// from the folders' names alone.
TSnapshot FindIn(const std::vector<TListed>& all, const std::string& id,
                 const std::string& saveFolder) {
    std::string wanted = id;
    if (wanted.size() > 10 && wanted[10] == 'T')
        wanted[10] = ' ';
    for (const TListed& l : all)
        if (l.Snapshot.Id == id || l.Snapshot.Id == wanted)
            return l.Snapshot;
    std::vector<const TSnapshot*> found;
    for (const TListed& l : all)
        if (KeyOf(l.Snapshot.Id) == wanted)
            found.push_back(&l.Snapshot);
    if (found.size() > 1)
        throw EHistoryError("The ID " + id + " names more than one snapshot (" + found[0]->Id +
                            ", " + found[1]->Id + "); give its whole name");
    if (found.empty())
        for (const TListed& l : all)
            if (!wanted.empty() && l.Snapshot.Id.starts_with(wanted))
                found.push_back(&l.Snapshot);
    if (found.size() == 1)
        return *found.front();
    if (found.empty())
        throw EHistoryError("There is no snapshot " + id + " in " + HistoryFolderOf(saveFolder));
    throw EHistoryError("More than one snapshot begins with " + id + "; give more of its name");
}

TSnapshot Describe(const platform::ResolvedPath& history, TSnapshot s, bool measure) {
    const platform::ResolvedPath folder = history.Subfolder(s.Id);
    std::string why;
    const std::vector<TSlot> slots = ReadSlots(folder, false, why).value_or(std::vector<TSlot>{});
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> names;
    for (const TSlot& slot : slots) {
        s.Slots.push_back(slot.Name);
        s.Files += static_cast<int>(slot.Files.size());
        for (const TFile& f : slot.Files)
            ++names[{f.Entry.identity.volume, f.Entry.identity.index}];
    }
    s.Pinned = IsPinned(folder);
    const auto record = ReadRecord(folder);
    s.Whole = !why.empty() ? false : record ? MatchesRecord(slots, *record) : !slots.empty();
    if (measure) {
        std::set<std::pair<std::uint64_t, std::uint64_t>> counted;
        for (const TSlot& slot : slots)
            for (const TFile& f : slot.Files) {
                const auto key = std::make_pair(f.Entry.identity.volume, f.Entry.identity.index);
                if (f.Entry.identity.links > names[key] || !counted.insert(key).second)
                    continue; // a name outside the snapshot holds it too, or counted
                const platform::ResolvedPath file = folder.Subfolder(slot.Name).Child(f.Name);
                if (platform::DataIsShared(file))
                    continue;
                s.OwnBytes +=
                    f.Entry.allocated ? *f.Entry.allocated : platform::SizeOnDisk(file).value_or(0);
            }
    }
    return s;
}

std::vector<TSnapshot> ListIn(const platform::ResolvedPath& history, bool measure) {
    std::vector<TSnapshot> out;
    for (TListed& listed : ListParsed(history))
        out.push_back(Describe(history, std::move(listed.Snapshot), measure));
    return out;
}

// Takes a snapshot holding the lock: the present slots are linked (or cloned)
// into a folder of a name of its own, which takes its listed name only once
// it holds every file it should.
TSnapshotResult Snapshot(const TFolders& at, const std::string& game, const THistoryTime& now,
                         bool compareContent) {
    using TOutcome = TSnapshotResult::TOutcome;
    TSnapshotResult result;
    const std::string historyPath = at.History.path();
    auto failed = [&](const std::string& why) {
        result.Outcome = TOutcome::Failed;
        result.Error = SharedError("Unable to keep a snapshot of the saves in " + historyPath, why);
        return result;
    };
    std::string why;
    const auto read = ReadSlots(at.Saves, true, why);
    if (!read)
        return failed(why);
    const std::vector<TSlot>& present = *read;
    if (present.empty()) {
        result.Outcome = TOutcome::NoSaves;
        return result;
    }
    for (const TSlot& slot : present) {
        ++result.Slots;
        result.Files += static_cast<int>(slot.Files.size());
    }

    const std::vector<TListed> listed = ListParsed(at.History, now);
    if (!listed.empty()) {
        const platform::ResolvedPath newest = at.History.Subfolder(listed.front().Snapshot.Id);
        const auto kept = ReadSlots(newest, false, why);
        if (kept && SameSaves(at.Saves, present, newest, *kept, compareContent)) {
            result.Outcome = TOutcome::Unchanged;
            result.Id = listed.front().Snapshot.Id;
            return result;
        }
    }

    const std::string stamp = Stamp(now);
    const std::string gameName = NameForFolder(game);
    const platform::ResolvedPath temp =
        at.History.Subfolder(TemporaryName(kIncomplete, stamp + " " + gameName));
    auto failedHere = [&](const std::string& why) {
        RemoveTree(temp);
        return failed(why);
    };
    if (!platform::CreateFolderAt(temp, &why))
        return failedHere("the folder " + temp.path() + " cannot be made: " + why);
    bool tryClone = true;
    bool cloned = false;
    for (const TSlot& slot : present) {
        const platform::ResolvedPath from = at.Saves.Subfolder(slot.Name);
        const platform::ResolvedPath to = temp.Subfolder(slot.Name);
        if (!platform::CreateFolderAt(to, &why))
            return failedHere("the folder " + to.path() + " cannot be made: " + why);
        for (const TFile& f : slot.Files) {
            const platform::ShareResult r =
                platform::ShareFile(from.Child(f.Name), to.Child(f.Name), tryClone, &why);
            if (r == platform::ShareResult::Failed)
                return failedHere(why);
            // The file system answers the same for every file: ask once.
            if (r == platform::ShareResult::Linked)
                tryClone = false;
            else
                cloned = true;
        }
    }
    // Whole: every file of every slot, each as large as it was listed (a
    // file the game rewrote meanwhile would have made its link fail).
    const auto made = ReadSlots(temp, false, why);
    if (!made || RecordOf(*made) != RecordOf(present))
        return failedHere("the saves changed while they were kept");
    if (!platform::WriteNewFile(temp.Child(kRecordName), RecordOf(present), &why))
        return failedHere("its record cannot be written: " + why);

    // Named after the time; a second one in the same second gets a number.
    // Every name, whatever its game, counts: the time and number are the ID.
    std::set<std::string> taken;
    for (const TListed& l : ListParsed(at.History))
        taken.insert(KeyOf(l.Snapshot.Id));
    for (int sequence = 1; sequence < 1000; ++sequence) {
        const std::string key = sequence == 1 ? stamp : stamp + "-" + std::to_string(sequence);
        if (taken.contains(key))
            continue;
        const std::string name = key + " " + gameName;
        if (platform::RenameNoReplace(temp, at.History.Subfolder(name))) {
            result.Outcome = TOutcome::Made;
            result.Id = name;
            result.Cloned = cloned;
            return result;
        }
        if (!platform::PathExists(at.History.Child(name).path()))
            break;
    }
    return failedHere("the snapshot cannot be named");
}

// Takes a snapshot out of the list in one rename, then removes it; a removal
// cut short is finished by the next operation. False when it could not
// leave the list.
bool Remove(const platform::ResolvedPath& history, const std::string& id) {
    const platform::ResolvedPath gone = history.Subfolder(TemporaryName(kDeleting, id));
    if (!platform::RenameNoReplace(history.Subfolder(id), gone))
        return false;
    RemoveTree(gone);
    return true;
}

// The seconds since 1970 of a slot's newest file, as the clock of the files
// has it.
std::int64_t NewestWrite(const TSlot& slot) {
    std::int64_t newest = 0;
    for (const TFile& f : slot.Files)
        newest = std::max(newest, f.Entry.modified);
    return newest / 1000000000;
}

// A snapshot checked for a restore: its slots, every one holding each file
// its record names. Raises EHistoryError when it is not whole or holds none.
std::vector<TSlot> CheckedSlots(const platform::ResolvedPath& snapshot, const std::string& id) {
    std::string why;
    const auto slots = ReadSlots(snapshot, false, why);
    if (!slots)
        throw EHistoryError("Unable to restore the snapshot " + id + ": " + why +
                            "; no save was changed");
    const auto record = ReadRecord(snapshot);
    if (record && !MatchesRecord(*slots, *record))
        throw EHistoryError("The snapshot " + id +
                            " is not whole: files it held are missing or changed. No save was "
                            "changed");
    std::vector<TSlot> out;
    for (const TSlot& slot : *slots)
        if (IsSlotName(slot.Name)) // never "Current", which the game rebuilds
            out.push_back(slot);
    if (out.empty())
        throw EHistoryError("The snapshot " + id + " holds no save slot; nothing was restored");
    return out;
}

} // namespace

THistorySettings LoadHistorySettings() {
    const TIniFile loader(LoaderIni());
    THistorySettings settings;
    settings.Enabled = loader.ReadValue(kSection, kEnabledKey, "True") == "True";
    const std::string keep = loader.ReadValue(kSection, kKeepKey, "");
    if (IsDigits(keep) && keep.size() <= 3 && std::stoi(keep) >= 1)
        settings.Keep = std::stoi(keep);
    return settings;
}

void SaveHistorySettings(const THistorySettings& settings) {
    TIniFile loader(LoaderIni());
    loader.WriteFlag(kSection, kEnabledKey, settings.Enabled);
    loader.WriteNumber(kSection, kKeepKey, std::clamp(settings.Keep, 1, kHistoryMaxKeep));
}

THistoryTime LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    if (!t)
        return {1970, 1, 1, 0, 0, 0};
    return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
}

std::string GameSaveFolder(const std::string& exePath, const std::string& userBasePath) {
    const TIniFile mods(GetSettingsFolder() + kModsIni);
    std::string relative = mods.ReadValue(ModSectionOf(exePath), "SaveGamePath", "");
    while (!relative.empty() && relative.back() == '\\')
        relative.pop_back();
    if (relative.empty())
        return "";
    return userBasePath + relative + "\\";
}

std::string HistoryFolderOf(const std::string& saveFolder) {
    std::string folder = saveFolder;
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    const std::size_t cut = folder.find_last_of("\\:");
    if (folder.empty() || cut == std::string::npos || cut + 1 == folder.size() ||
        folder[cut] == ':')
        return "";
    return folder + "History\\";
}

std::string SnapshotFolderOf(const std::string& saveFolder, const std::string& id) {
    const std::string history = HistoryFolderOf(saveFolder);
    return history.empty() ? history : history + id + "\\";
}

std::vector<TSnapshot> ListSnapshots(const std::string& saveFolder, bool measure) {
    if (HistoryFolderOf(saveFolder).empty())
        return {};
    try {
        return ListIn(FoldersOf(saveFolder).History, measure);
    } catch (const EHistoryError&) {
        return {};
    }
}

TSnapshot FindSnapshot(const std::string& saveFolder, const std::string& id) {
    std::optional<TFolders> at;
    if (!HistoryFolderOf(saveFolder).empty()) {
        try {
            at = FoldersOf(saveFolder);
        } catch (const EHistoryError&) {
            // no snapshot can be found there
        }
    }
    const std::vector<TListed> all = at ? ListParsed(at->History) : std::vector<TListed>{};
    TSnapshot found = FindIn(all, id, saveFolder); // raises when there is none
    return Describe(at->History, std::move(found), false);
}

TSnapshotResult TakeSnapshot(const std::string& saveFolder, const std::string& game,
                             const THistoryTime& now) {
    TSnapshotResult result;
    try {
        const TFolders at = FoldersOf(saveFolder);
        // No slot yet: nothing to keep, and no history folder made for it.
        bool listed = false;
        const std::vector<platform::FolderEntry> entries =
            platform::ListFolderEntries(at.Saves, &listed);
        if (!listed && platform::PathExists(at.Saves.path())) {
            result.Error = "Unable to keep a snapshot of the saves: the folder " + saveFolder +
                           " cannot be listed";
            return result;
        }
        if (std::none_of(entries.begin(), entries.end(), [](const platform::FolderEntry& e) {
                return (e.attributes & platform::kAttrDirectory) && IsSlotName(e.name);
            })) {
            result.Outcome = TSnapshotResult::TOutcome::NoSaves;
            return result;
        }
        const TLock lock(at.Saves, at.History, "Unable to keep a snapshot of the saves");
        return Snapshot(at, game, now, false);
    } catch (const EHistoryBusy& e) {
        result.Outcome = TSnapshotResult::TOutcome::Busy;
        result.Error = e.what();
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    return result;
}

std::vector<std::string> ApplyRetention(const std::string& saveFolder, int keep,
                                        const THistoryTime& now) {
    std::vector<std::string> removed;
    try {
        const TFolders at = FoldersOf(saveFolder);
        if (!platform::PathExists(at.History.path()))
            return removed;
        // A history folder that is a link to another volume holds no
        // snapshot of these saves (a link cannot cross volumes): whatever is
        // there belongs to someone else.
        const auto savesId = platform::GetFileIdentity(at.Saves.path());
        const auto historyId = platform::GetFileIdentity(at.History.path());
        if (!savesId || !historyId || savesId->volume != historyId->volume)
            return removed;
        const TLock lock(at.Saves, at.History, "Unable to remove old snapshots");
        const std::vector<TListed> listed = ListParsed(at.History, now);
        if (listed.empty())
            return removed;

        std::set<std::string> kept;
        for (std::size_t i = 0;
             i < listed.size() && i < static_cast<std::size_t>(std::max(keep, 1)); ++i)
            kept.insert(listed[i].Snapshot.Id);
        // The first of each recent day and its last "before restore" one: the
        // list is newest first, so the last met of a day is its first.
        const long today = DaysOf(now.Year, now.Month, now.Day);
        std::map<long, std::string> firstOfDay;
        std::string lastUndo;
        for (const TListed& l : listed) {
            const THistoryTime& t = l.Snapshot.Time;
            const long day = l.Future ? today : DaysOf(t.Year, t.Month, t.Day);
            if (day > today - kHistoryDays) {
                firstOfDay[day] = l.Snapshot.Id;
                if (lastUndo.empty() && l.Snapshot.Game.ends_with(kBeforeRestore))
                    lastUndo = l.Snapshot.Id;
            }
        }
        for (const auto& [day, id] : firstOfDay)
            kept.insert(id);
        if (!lastUndo.empty())
            kept.insert(lastUndo);

        if (std::all_of(listed.begin(), listed.end(),
                        [&](const TListed& l) { return kept.contains(l.Snapshot.Id); }))
            return removed;

        // The slots of a folder, by their folders' names alone.
        const auto slotNames = [](const platform::ResolvedPath& folder, bool& listedWhole) {
            std::set<std::string> names;
            for (const platform::FolderEntry& e : platform::ListFolderEntries(folder, &listedWhole))
                if ((e.attributes & platform::kAttrDirectory) && IsSlotName(e.name))
                    names.insert(e.name);
            return names;
        };
        bool listedWhole = false;
        const std::set<std::string> presentSlots = slotNames(at.Saves, listedWhole);
        if (!listedWhole)
            return removed; // which slots are gone cannot be told
        std::set<std::string> goneSlotsKept;
        for (const TListed& l : listed) {
            const platform::ResolvedPath folder = at.History.Subfolder(l.Snapshot.Id);
            // The newest snapshot of a slot the saves no longer have holds the
            // last copy of it.
            for (const std::string& slot : slotNames(folder, listedWhole))
                if (!presentSlots.contains(slot) && goneSlotsKept.insert(slot).second)
                    kept.insert(l.Snapshot.Id);
            if (!kept.contains(l.Snapshot.Id) &&
                (!listedWhole || IsPinned(folder) || !MadeHere(folder)))
                kept.insert(l.Snapshot.Id);
        }
        for (const TListed& l : listed)
            if (!kept.contains(l.Snapshot.Id) && Remove(at.History, l.Snapshot.Id))
                removed.push_back(l.Snapshot.Id);
    } catch (const std::exception&) {
        // What was removed so far stays removed; the rest waits for next time.
    }
    return removed;
}

void DeleteSnapshot(const std::string& saveFolder, const std::string& id) {
    const TFolders at = FoldersOf(saveFolder);
    const TLock lock(at.Saves, at.History, "Unable to delete the snapshot " + id);
    const TSnapshot snapshot = FindIn(ListParsed(at.History), id, saveFolder);
    if (!Remove(at.History, snapshot.Id))
        throw EHistoryError("Unable to delete the snapshot " + snapshot.Id + " in " +
                            at.History.path());
}

void PinSnapshot(const std::string& saveFolder, const std::string& id, bool pinned) {
    const TFolders at = FoldersOf(saveFolder);
    const TLock lock(at.Saves, at.History,
                     std::string("Unable to ") + (pinned ? "pin" : "unpin") + " the snapshot " +
                         id);
    const TSnapshot snapshot = FindIn(ListParsed(at.History), id, saveFolder);
    const platform::ResolvedPath pin = at.History.Subfolder(snapshot.Id).Child(kPinName);
    std::string why;
    if (pinned ? !platform::WriteFileAtomic(pin.path(), "", &why)
               : (platform::PathExists(pin.path()) && !platform::RemoveFileAt(pin)))
        throw EHistoryError("Unable to " + std::string(pinned ? "pin" : "unpin") +
                            " the snapshot " + snapshot.Id + (why.empty() ? "" : ": " + why));
}

TRestorePlan PlanRestore(const std::string& saveFolder, const std::string& id) {
    const TFolders at = FoldersOf(saveFolder);
    const TSnapshot snapshot = FindIn(ListParsed(at.History), id, saveFolder);
    const std::vector<TSlot> kept = CheckedSlots(at.History.Subfolder(snapshot.Id), snapshot.Id);
    std::string why;
    const std::vector<TSlot> present =
        ReadSlots(at.Saves, true, why).value_or(std::vector<TSlot>{});
    TRestorePlan plan;
    std::set<std::string> replaced;
    for (const TSlot& slot : kept) {
        TRestorePlan::TSlotChange change;
        change.Slot = slot.Name;
        change.KeptTime = NewestWrite(slot);
        for (const TSlot& now : present)
            if (now.Name == slot.Name) {
                change.Present = true;
                change.PresentTime = NewestWrite(now);
            }
        plan.Replaced.push_back(change);
        replaced.insert(slot.Name);
    }
    for (const TSlot& slot : present)
        if (!replaced.contains(slot.Name))
            plan.Kept.push_back(slot.Name);
    return plan;
}

TRestoreResult RestoreSnapshot(const std::string& saveFolder, const std::string& id,
                               const std::string& game, const THistoryTime& now,
                               const TGameRunningCheck& gameRunning) {
    using TOutcome = TSnapshotResult::TOutcome;
    const TFolders at = FoldersOf(saveFolder);
    std::string why;
    if (!platform::CreateFolderAt(at.Saves, &why))
        throw EHistoryError("Unable to restore the snapshot: the folder " + saveFolder +
                            " cannot be made: " + why);
    const TLock lock(at.Saves, at.History, "Unable to restore the snapshot " + id);
    const TSnapshot snapshot = FindIn(ListParsed(at.History), id, saveFolder);
    if (gameRunning && gameRunning())
        throw EHistoryError("The game is still running. Close it before restoring saves; "
                            "nothing was changed");
    const platform::ResolvedPath from = at.History.Subfolder(snapshot.Id);
    const std::vector<TSlot> slots = CheckedSlots(from, snapshot.Id);

    TRestoreResult result;
    result.Restored = snapshot.Id;
    // The undo point must hold exactly the present saves.
    const TSnapshotResult undo = Snapshot(at, game + kBeforeRestore, now, true);
    if (undo.Outcome == TOutcome::Failed)
        throw EHistoryError(undo.Error + ". The saves were not restored, so that none are lost");
    result.UndoId = undo.Id;
    const std::string keptText =
        result.UndoId.empty()
            ? std::string()
            : ". The saves as they were before are kept in the snapshot " + result.UndoId;

    // Every slot's files are first linked into a folder of their own beside
    // it (a name the game does not list); only when all are there is each
    // slot emptied and given them, by renames that need no space.
    std::vector<platform::ResolvedPath> staged;
    auto unstage = [&] {
        for (const platform::ResolvedPath& folder : staged)
            RemoveTree(folder);
    };
    bool tryClone = true;
    for (const TSlot& slot : slots) {
        staged.push_back(at.Saves.Subfolder(TemporaryName(kIncomplete, slot.Name)));
        const platform::ResolvedPath& stage = staged.back();
        bool ok = platform::CreateFolderAt(stage, &why);
        for (std::size_t i = 0; ok && i < slot.Files.size(); ++i) {
            const std::string& name = slot.Files[i].Name;
            const platform::ShareResult r = platform::ShareFile(
                from.Subfolder(slot.Name).Child(name), stage.Child(name), tryClone, &why);
            ok = r != platform::ShareResult::Failed;
            if (r == platform::ShareResult::Linked)
                tryClone = false;
        }
        if (!ok) {
            unstage();
            throw EHistoryError(SharedError("Unable to restore the snapshot " + snapshot.Id, why) +
                                "; no save was changed");
        }
    }
    for (std::size_t n = 0; n < slots.size(); ++n) {
        const TSlot& slot = slots[n];
        const platform::ResolvedPath to = at.Saves.Subfolder(slot.Name);
        auto fail = [&](const std::string& why) {
            unstage();
            std::string done;
            for (const std::string& name : result.Slots)
                done += (done.empty() ? "" : ", ") + name;
            return EHistoryError("Unable to restore the slot " + slot.Name + " of " + snapshot.Id +
                                 ": " + why +
                                 (done.empty() ? ". No slot was put back"
                                               : ". Only these slots were put back: " + done) +
                                 keptText);
        };
        if (!platform::CreateFolderAt(to, &why))
            throw fail("the folder cannot be made: " + why);
        bool listed = false;
        for (const platform::FolderEntry& e : platform::ListFolderEntries(to, &listed))
            if (IsPlainFile(e) && !platform::RemoveFileAt(to.Child(e.name)))
                throw fail("a file in it cannot be removed");
        if (!listed)
            throw fail("it cannot be listed");
        for (const TFile& f : slot.Files)
            if (!platform::RenameNoReplace(staged[n].Child(f.Name), to.Child(f.Name)))
                throw fail("a file cannot be put in it");
        platform::RemoveFolderAt(staged[n]);
        result.Slots.push_back(slot.Name);
    }
    return result;
}

struct THistoryLocks::TImpl {
    std::vector<TLock> Locks;
};

THistoryLocks::THistoryLocks(const std::string& folder) : m_impl(std::make_unique<TImpl>()) {
    // Save folders are where Mods.ini's SaveGamePath puts them below the game
    // folder ("Save", "MyMod\Save"): a folder beside which one named after it
    // and "History" exists.
    std::vector<std::string> saveFolders;
    std::vector<std::pair<std::string, int>> pending{{folder, 0}};
    if (!HistoryFolderOf(folder).empty() && platform::PathExists(HistoryFolderOf(folder)))
        saveFolders.push_back(folder);
    while (!pending.empty()) {
        const auto [path, depth] = pending.back();
        pending.pop_back();
        const auto resolved = platform::Resolve(path);
        if (!resolved)
            continue;
        std::set<std::string> names;
        for (const platform::FolderEntry& e : platform::ListFolderEntries(*resolved))
            if (IsFolder(e) && !IsDots(e.name))
                names.insert(e.name);
        for (const std::string& name : names) {
            if (names.contains(name + "History"))
                saveFolders.push_back(path + name + "\\");
            if (depth + 1 < 3 && !name.ends_with("History") && !name.starts_with("."))
                pending.push_back({path + name + "\\", depth + 1});
        }
    }
    for (const std::string& saves : saveFolders) {
        const TFolders at = FoldersOf(saves);
        m_impl->Locks.emplace_back(at.Saves, at.History, "Unable to optimize the save files");
    }
}

THistoryLocks::~THistoryLocks() = default;
THistoryLocks::THistoryLocks(THistoryLocks&&) noexcept = default;
THistoryLocks& THistoryLocks::operator=(THistoryLocks&&) noexcept = default;

std::string SnapshotBeforeRun(const std::string& saveFolder, const std::string& game) {
    try {
        if (saveFolder.empty() || !LoadHistorySettings().Enabled)
            return "";
        const TSnapshotResult r = TakeSnapshot(saveFolder, game, LocalTimeNow());
        TIniFile loader(LoaderIni());
        if (r.Outcome == TSnapshotResult::TOutcome::Failed ||
            r.Outcome == TSnapshotResult::TOutcome::Busy) {
            const std::string text = r.Error + ". The game was started without it.";
            loader.WriteValue(kSection, kProblemKey, text);
            return text;
        }
        if (!loader.ReadValue(kSection, kProblemKey, "").empty())
            loader.DeleteKey(kSection, kProblemKey);
        return "";
    } catch (const std::exception& e) {
        return std::string("No snapshot of the saves was kept: ") + e.what();
    }
}

void PruneHistory(const std::string& saveFolder) {
    try {
        if (saveFolder.empty())
            return;
        const THistorySettings settings = LoadHistorySettings();
        if (settings.Enabled)
            ApplyRetention(saveFolder, settings.Keep, LocalTimeNow());
    } catch (const std::exception&) {
        // The snapshots stay; the next start tries again.
    }
}

std::string HistoryProblem() {
    try {
        return TIniFile(LoaderIni()).ReadValue(kSection, kProblemKey, "");
    } catch (const std::exception&) {
        return "";
    }
}
