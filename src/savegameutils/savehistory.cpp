#include "savegameutils/savehistory.h"

#include "config/inifile.h"
#include "config/textutil.h"
#include "gameconfig/gameconfig.h"
#include "system/fileio.h"
#include "system/platform.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>

namespace {

const std::string kSection = "Veltrane";
const std::string kEnabledKey = "SaveHistory";
const std::string kKeepKey = "SaveHistoryKeep";
const std::string kProblemKey = "SaveHistoryProblem";
// A snapshot being made; it takes its real name only when complete.
const std::string kIncomplete = ".incomplete ";
const std::string kBeforeRestore = ", before restore";

std::string LoaderIni() {
    return GetSettingsFolder() + kLoaderIni;
}

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int Number(std::string_view text) {
    int n = 0;
    for (char c : text)
        n = n * 10 + (c - '0');
    return n;
}

std::string Stamp(const THistoryTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", t.Year % 10000, t.Month % 100,
                  t.Day % 100, t.Hour % 100, t.Minute % 100, t.Second % 100);
    return text;
}

// "2026-12-15 14.02.11", then an optional "-N" when several were made in one
// second, then a blank and the game.
struct TParsedName {
    THistoryTime Time;
    int Sequence = 1;
    std::string Game;
};

std::optional<TParsedName> ParseName(const std::string& name) {
    if (name.size() < 19)
        return std::nullopt;
    const std::string_view s = name;
    const auto field = [&](std::size_t at, std::size_t n) { return s.substr(at, n); };
    if (!IsDigits(field(0, 4)) || s[4] != '-' || !IsDigits(field(5, 2)) || s[7] != '-' ||
        !IsDigits(field(8, 2)) || s[10] != ' ' || !IsDigits(field(11, 2)) || s[13] != '.' ||
        !IsDigits(field(14, 2)) || s[16] != '.' || !IsDigits(field(17, 2)))
        return std::nullopt;
    TParsedName parsed;
    parsed.Time = {Number(field(0, 4)),  Number(field(5, 2)),  Number(field(8, 2)),
                   Number(field(11, 2)), Number(field(14, 2)), Number(field(17, 2))};
    std::size_t at = 19;
    if (at < s.size() && s[at] == '-') {
        const std::size_t end = s.find(' ', at);
        const std::string_view digits =
            s.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        if (!IsDigits(digits) || digits.size() > 6)
            return std::nullopt;
        parsed.Sequence = Number(digits);
        at = end == std::string_view::npos ? s.size() : end;
    }
    if (at < s.size()) {
        if (s[at] != ' ')
            return std::nullopt;
        parsed.Game = name.substr(at + 1);
    }
    return parsed;
}

// A game's name as part of a folder name: no character Windows refuses in
// names, no trailing dot or blank.
std::string NameForFolder(const std::string& game) {
    std::string out;
    for (char c : game) {
        const auto u = static_cast<unsigned char>(c);
        out +=
            (u < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) ? '-' : c;
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "Deus Ex" : out;
}

// The folders of the save folder the game lists as slots.
bool IsSlotName(const std::string& name) {
    return (name.size() >= 4 && SameText(std::string_view(name).substr(0, 4), "Save")) ||
           SameText(name, "QuickSave");
}

bool IsFolder(const platform::FolderEntry& e) {
    return (e.attributes & platform::kAttrDirectory) &&
           !(e.attributes & platform::kAttrReparsePoint);
}

bool IsPlainFile(const platform::FolderEntry& e) {
    return !(e.attributes & (platform::kAttrDirectory | platform::kAttrReparsePoint));
}

bool IsDots(const std::string& name) {
    return name == "." || name == "..";
}

struct TSlotFile {
    std::string Name;
    platform::FolderEntry Entry;
};
struct TSlot {
    std::string Name;
    std::vector<TSlotFile> Files;
};

// The slots of a save folder, or of a snapshot, with their files; slots
// without files are left out. Sorted by name.
std::vector<TSlot> ReadSlots(const platform::ResolvedPath& folder, bool slotsOnly) {
    std::vector<TSlot> slots;
    for (const platform::FolderEntry& e : platform::ListFolderEntries(folder)) {
        if (!IsFolder(e) || IsDots(e.name) || (slotsOnly && !IsSlotName(e.name)))
            continue;
        TSlot slot{e.name, {}};
        for (const platform::FolderEntry& f :
             platform::ListFolderEntries(folder.Subfolder(e.name))) {
            if (IsPlainFile(f) && !platform::IsTemporaryLinkName(f.name))
                slot.Files.push_back({f.name, f});
        }
        if (slot.Files.empty())
            continue;
        std::sort(slot.Files.begin(), slot.Files.end(),
                  [](const TSlotFile& a, const TSlotFile& b) { return a.Name < b.Name; });
        slots.push_back(std::move(slot));
    }
    std::sort(slots.begin(), slots.end(),
              [](const TSlot& a, const TSlot& b) { return a.Name < b.Name; });
    return slots;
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
            const TSlotFile& fa = a.Files[j];
            const TSlotFile& fb = b.Files[j];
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

// Removes a snapshot's folder with everything in it (two levels); true when
// it is gone.
bool RemoveTree(const platform::ResolvedPath& folder) {
    bool ok = true;
    for (const platform::FolderEntry& e : platform::ListFolderEntries(folder)) {
        if (IsDots(e.name))
            continue;
        if (IsFolder(e)) {
            const platform::ResolvedPath sub = folder.Subfolder(e.name);
            for (const platform::FolderEntry& f : platform::ListFolderEntries(sub))
                if (!IsDots(f.name) && !platform::RemoveFileAt(sub.Child(f.name)))
                    ok = false;
            if (!platform::RemoveFolderAt(sub))
                ok = false;
        } else if (!platform::RemoveFileAt(folder.Child(e.name))) {
            ok = false;
        }
    }
    return platform::RemoveFolderAt(folder) && ok;
}

std::optional<platform::ResolvedPath> ResolveFolder(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    return platform::Resolve(path.back() == '\\' ? path : path + '\\');
}

// The time and number of a snapshot's name, without the game: what tells
// snapshots apart ("2026-12-15 14.02.11", "2026-12-15 14.02.11-2").
std::string KeyOf(const std::string& id) {
    return id.substr(0, id.find(' ', 19));
}

struct TListed {
    TSnapshot Snapshot;
    int Sequence = 1;
};

std::vector<TListed> ListParsed(const platform::ResolvedPath& history) {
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
        out.push_back(std::move(listed));
    }
    // The name begins with the time, so names sort by time; several in one
    // second by their number.
    std::sort(out.begin(), out.end(), [](const TListed& a, const TListed& b) {
        const std::string sa = a.Snapshot.Id.substr(0, 19), sb = b.Snapshot.Id.substr(0, 19);
        if (sa != sb)
            return sa > sb;
        if (a.Sequence != b.Sequence)
            return a.Sequence > b.Sequence;
        return a.Snapshot.Id > b.Snapshot.Id;
    });
    return out;
}

// Days since 1970-01-01 of a civil date.
long DaysOf(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string SharedError(const std::string& what, const std::string& why) {
    return what + (why.empty() ? std::string() : ": " + why);
}

} // namespace

THistorySettings LoadHistorySettings() {
    const TIniFile loader(LoaderIni());
    THistorySettings settings;
    settings.Enabled = loader.ReadValue(kSection, kEnabledKey, "True") == "True";
    const std::string keep = loader.ReadValue(kSection, kKeepKey, "");
    if (IsDigits(keep) && keep.size() <= 3 && Number(keep) >= 1)
        settings.Keep = Number(keep);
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

std::vector<TSnapshot> ListSnapshots(const std::string& saveFolder, bool measure) {
    const auto history = ResolveFolder(HistoryFolderOf(saveFolder));
    if (!history)
        return {};
    std::vector<TSnapshot> out;
    for (TListed& listed : ListParsed(*history)) {
        TSnapshot& s = listed.Snapshot;
        const platform::ResolvedPath folder = history->Subfolder(s.Id);
        const std::vector<TSlot> slots = ReadSlots(folder, false);
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> names;
        for (const TSlot& slot : slots) {
            s.Slots.push_back(slot.Name);
            s.Files += static_cast<int>(slot.Files.size());
            for (const TSlotFile& f : slot.Files)
                ++names[{f.Entry.identity.volume, f.Entry.identity.index}];
        }
        if (measure) {
            std::set<std::pair<std::uint64_t, std::uint64_t>> counted;
            for (const TSlot& slot : slots)
                for (const TSlotFile& f : slot.Files) {
                    const auto key =
                        std::make_pair(f.Entry.identity.volume, f.Entry.identity.index);
                    if (f.Entry.identity.links > names[key] || !counted.insert(key).second)
                        continue; // a name outside the snapshot holds it too, or counted
                    const platform::ResolvedPath file = folder.Subfolder(slot.Name).Child(f.Name);
                    if (platform::DataIsShared(file))
                        continue;
                    s.OwnBytes += f.Entry.allocated ? *f.Entry.allocated
                                                    : platform::SizeOnDisk(file).value_or(0);
                }
        }
        out.push_back(std::move(s));
    }
    return out;
}

TSnapshot FindSnapshot(const std::string& saveFolder, const std::string& id) {
    std::string wanted = id;
    if (wanted.size() > 10 && wanted[10] == 'T')
        wanted[10] = ' ';
    const std::vector<TSnapshot> all = ListSnapshots(saveFolder);
    std::vector<const TSnapshot*> found;
    for (const TSnapshot& s : all)
        if (s.Id == id || s.Id == wanted || KeyOf(s.Id) == wanted)
            return s;
    for (const TSnapshot& s : all) {
        if (!wanted.empty() && s.Id.starts_with(wanted))
            found.push_back(&s);
    }
    if (found.size() == 1)
        return *found.front();
    if (found.empty())
        throw EHistoryError("There is no snapshot " + id + " in " + HistoryFolderOf(saveFolder));
    throw EHistoryError("More than one snapshot begins with " + id + "; give more of its name");
}

namespace {

TSnapshotResult Snapshot(const std::string& saveFolder, const std::string& game,
                         const THistoryTime& now, bool compareContent) {
    using TOutcome = TSnapshotResult::TOutcome;
    TSnapshotResult result;
    const std::string historyPath = HistoryFolderOf(saveFolder);
    const auto saves = ResolveFolder(saveFolder);
    const auto history = ResolveFolder(historyPath);
    if (!saves || !history) {
        result.Error = "No snapshot of the saves in " + saveFolder + ": no folder beside it";
        return result;
    }
    const std::vector<TSlot> present = ReadSlots(*saves, true);
    if (present.empty()) {
        result.Outcome = TOutcome::NoSaves;
        return result;
    }
    for (const TSlot& slot : present) {
        ++result.Slots;
        result.Files += static_cast<int>(slot.Files.size());
    }
    if (!platform::CreateFolderAt(*history)) {
        result.Error =
            "Unable to keep a snapshot of the saves: the folder " + historyPath + " cannot be made";
        return result;
    }

    const std::vector<TListed> listed = ListParsed(*history);
    // Leftovers of a snapshot that was never finished.
    for (const platform::FolderEntry& e : platform::ListFolderEntries(*history))
        if (IsFolder(e) && e.name.starts_with(kIncomplete))
            RemoveTree(history->Subfolder(e.name));
    if (!listed.empty()) {
        const platform::ResolvedPath newest = history->Subfolder(listed.front().Snapshot.Id);
        if (SameSaves(*saves, present, newest, ReadSlots(newest, false), compareContent)) {
            result.Outcome = TOutcome::Unchanged;
            result.Id = listed.front().Snapshot.Id;
            return result;
        }
    }

    const std::string stamp = Stamp(now);
    const std::string gameName = NameForFolder(game);
    const platform::ResolvedPath temp = history->Subfolder(kIncomplete + stamp + " " + gameName);
    RemoveTree(temp);
    auto failed = [&](const std::string& why) {
        RemoveTree(temp);
        result.Outcome = TOutcome::Failed;
        result.Error = SharedError("Unable to keep a snapshot of the saves in " + historyPath, why);
        return result;
    };
    if (!platform::CreateFolderAt(temp))
        return failed("the folder cannot be made");
    bool tryClone = true;
    bool cloned = false;
    for (const TSlot& slot : present) {
        const platform::ResolvedPath from = saves->Subfolder(slot.Name);
        const platform::ResolvedPath to = temp.Subfolder(slot.Name);
        if (!platform::CreateFolderAt(to))
            return failed("the folder cannot be made");
        for (const TSlotFile& f : slot.Files) {
            std::string why;
            const platform::ShareResult r =
                platform::ShareFile(from.Child(f.Name), to.Child(f.Name), tryClone, &why);
            if (r == platform::ShareResult::Failed)
                return failed(why);
            // The file system answers the same for every file: ask once.
            if (r == platform::ShareResult::Linked)
                tryClone = false;
            else
                cloned = true;
        }
    }
    // Named after the time; a second one in the same second gets a number.
    std::set<std::string> taken;
    for (const TListed& l : listed)
        taken.insert(KeyOf(l.Snapshot.Id));
    for (int sequence = 1; sequence < 1000; ++sequence) {
        const std::string key = sequence == 1 ? stamp : stamp + "-" + std::to_string(sequence);
        if (taken.contains(key))
            continue;
        const std::string name = key + " " + gameName;
        if (platform::RenameNoReplace(temp, history->Subfolder(name))) {
            result.Outcome = TOutcome::Made;
            result.Id = name;
            result.Cloned = cloned;
            return result;
        }
        if (!platform::PathExists(history->Child(name).path()))
            break;
    }
    return failed("the snapshot cannot be named");
}

} // namespace

TSnapshotResult TakeSnapshot(const std::string& saveFolder, const std::string& game,
                             const THistoryTime& now) {
    return Snapshot(saveFolder, game, now, false);
}

std::vector<std::string> ApplyRetention(const std::string& saveFolder, int keep,
                                        const THistoryTime& now) {
    const auto history = ResolveFolder(HistoryFolderOf(saveFolder));
    if (!history)
        return {};
    const std::vector<TListed> listed = ListParsed(*history);
    std::set<std::string> kept;
    for (std::size_t i = 0; i < listed.size() && i < static_cast<std::size_t>(std::max(keep, 1));
         ++i)
        kept.insert(listed[i].Snapshot.Id);
    // The first of each recent day: the list is newest first, so the last
    // one met of a day is its first.
    const long today = DaysOf(now.Year, now.Month, now.Day);
    std::map<long, std::string> firstOfDay;
    for (const TListed& l : listed) {
        const THistoryTime& t = l.Snapshot.Time;
        const long day = DaysOf(t.Year, t.Month, t.Day);
        if (day <= today && day > today - kHistoryDays)
            firstOfDay[day] = l.Snapshot.Id;
    }
    for (const auto& [day, id] : firstOfDay)
        kept.insert(id);
    std::vector<std::string> removed;
    for (const TListed& l : listed)
        if (!kept.contains(l.Snapshot.Id) && RemoveTree(history->Subfolder(l.Snapshot.Id)))
            removed.push_back(l.Snapshot.Id);
    return removed;
}

void DeleteSnapshot(const std::string& saveFolder, const std::string& id) {
    const TSnapshot snapshot = FindSnapshot(saveFolder, id);
    const auto history = ResolveFolder(HistoryFolderOf(saveFolder));
    if (!history || !RemoveTree(history->Subfolder(snapshot.Id)))
        throw EHistoryError("Unable to delete the snapshot " + snapshot.Id + " in " +
                            HistoryFolderOf(saveFolder));
}

TRestoreResult RestoreSnapshot(const std::string& saveFolder, const std::string& id,
                               const std::string& game, const THistoryTime& now,
                               const TGameRunningCheck& gameRunning) {
    using TOutcome = TSnapshotResult::TOutcome;
    const TSnapshot snapshot = FindSnapshot(saveFolder, id);
    if (gameRunning && gameRunning())
        throw EHistoryError("The game is still running. Close it before restoring saves; "
                            "nothing was changed");
    const auto history = ResolveFolder(HistoryFolderOf(saveFolder));
    const auto saves = ResolveFolder(saveFolder);
    if (!history || !saves)
        throw EHistoryError("Unable to restore the snapshot " + snapshot.Id);

    TRestoreResult result;
    result.Restored = snapshot.Id;
    if (!platform::CreateFolderAt(*saves))
        throw EHistoryError("Unable to restore the snapshot: the folder " + saveFolder +
                            " cannot be made");
    // The undo point must hold exactly the present saves.
    const TSnapshotResult undo = Snapshot(saveFolder, game + kBeforeRestore, now, true);
    if (undo.Outcome == TOutcome::Failed)
        throw EHistoryError(undo.Error + ". The saves were not restored, so that none are lost");
    result.UndoId = undo.Id;
    const std::string kept =
        result.UndoId.empty()
            ? std::string()
            : ". The saves as they were before are kept in the snapshot " + result.UndoId;

    // Every slot's files are first linked into a folder of their own beside
    // it (a name the game does not list); only when all are there is each
    // slot emptied and given them, by renames that need no space.
    const platform::ResolvedPath from = history->Subfolder(snapshot.Id);
    const std::vector<TSlot> slots = ReadSlots(from, false);
    std::vector<platform::ResolvedPath> staged;
    auto unstage = [&] {
        for (const platform::ResolvedPath& folder : staged)
            RemoveTree(folder);
    };
    bool tryClone = true;
    for (const TSlot& slot : slots) {
        staged.push_back(saves->Subfolder(kIncomplete + slot.Name));
        const platform::ResolvedPath& stage = staged.back();
        RemoveTree(stage);
        std::string why = "the folder cannot be made";
        bool ok = platform::CreateFolderAt(stage);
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
        const platform::ResolvedPath to = saves->Subfolder(slot.Name);
        auto fail = [&](const std::string& why) {
            unstage();
            return EHistoryError("Unable to restore the slot " + slot.Name + " of " + snapshot.Id +
                                 ": " + why + kept);
        };
        if (!platform::CreateFolderAt(to))
            throw fail("the folder cannot be made");
        for (const platform::FolderEntry& e : platform::ListFolderEntries(to))
            if (IsPlainFile(e) && !platform::RemoveFileAt(to.Child(e.name)))
                throw fail("a file in it cannot be removed");
        for (const TSlotFile& f : slot.Files)
            if (!platform::RenameNoReplace(staged[n].Child(f.Name), to.Child(f.Name)))
                throw fail("a file cannot be put in it");
        platform::RemoveFolderAt(staged[n]);
        result.Slots.push_back(slot.Name);
    }
    return result;
}

std::string SnapshotBeforeRun(const std::string& saveFolder, const std::string& game) {
    try {
        if (saveFolder.empty() || !LoadHistorySettings().Enabled)
            return "";
        const TSnapshotResult r = TakeSnapshot(saveFolder, game, LocalTimeNow());
        TIniFile loader(LoaderIni());
        if (r.Outcome == TSnapshotResult::TOutcome::Failed) {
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
