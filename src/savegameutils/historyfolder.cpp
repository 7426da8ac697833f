#include "savegameutils/historyfolder.h"

#include "config/textutil.h"
#include "system/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

namespace history {

namespace {

constexpr std::string_view kRecordHeader = "Veltrane snapshot 1\n";

std::atomic<int> lockWait{kHistoryLockWaitMilliseconds};

int Number(std::string_view text) {
    int n = 0;
    for (char c : text)
        n = n * 10 + (c - '0');
    return n;
}

bool IsRealTime(const THistoryTime& t) {
    if (t.Year < 1 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Hour > 23 || t.Minute > 59 ||
        t.Second > 60) // 60: a leap second, as the clock may show it
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.Year % 4 == 0 && t.Year % 100 != 0) || t.Year % 400 == 0;
    return t.Day <= kDays[t.Month - 1] + (t.Month == 2 && leap ? 1 : 0);
}

// Names in the record: one line a file, its fields apart by tabs, so a tab,
// a line end or a backslash in a name is written as an escape.
std::string Escaped(const std::string& name) {
    std::string out;
    for (char c : name) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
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

std::optional<TName> ParseName(const std::string& name) {
    if (name.size() < 19)
        return std::nullopt;
    const std::string_view s = name;
    const auto field = [&](std::size_t at, std::size_t n) { return s.substr(at, n); };
    if (!IsDigits(field(0, 4)) || s[4] != '-' || !IsDigits(field(5, 2)) || s[7] != '-' ||
        !IsDigits(field(8, 2)) || s[10] != ' ' || !IsDigits(field(11, 2)) || s[13] != '.' ||
        !IsDigits(field(14, 2)) || s[16] != '.' || !IsDigits(field(17, 2)))
        return std::nullopt;
    TName parsed;
    parsed.Time = {Number(field(0, 4)),  Number(field(5, 2)),  Number(field(8, 2)),
                   Number(field(11, 2)), Number(field(14, 2)), Number(field(17, 2))};
    if (!IsRealTime(parsed.Time))
        return std::nullopt;
    std::size_t at = 19;
    if (at < s.size() && s[at] == '-') {
        const std::size_t end = s.find(' ', at);
        const std::string_view digits =
            s.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        if (!IsDigits(digits) || digits.size() > 6 || digits[0] == '0')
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

std::string Stamp(const THistoryTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", t.Year % 10000, t.Month % 100,
                  t.Day % 100, t.Hour % 100, t.Minute % 100, t.Second % 100);
    return text;
}

std::string KeyOf(const std::string& name) {
    return name.substr(0, name.find(' ', 19));
}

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

long DaysOf(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

long long SecondsOf(const THistoryTime& t) {
    return DaysOf(t.Year, t.Month, t.Day) * 86400LL + t.Hour * 3600LL + t.Minute * 60LL + t.Second;
}

bool IsSlotName(const std::string& name) {
    return (name.size() >= 4 && SameText(std::string_view(name).substr(0, 4), "Save")) ||
           SameText(name, "QuickSave");
}

std::optional<std::vector<TSlot>> ReadSlots(const platform::ResolvedPath& folder, bool slotsOnly,
                                            std::string& why) {
    bool listed = false;
    const std::vector<platform::FolderEntry> entries = platform::ListFolderEntries(folder, &listed);
    if (!listed) {
        why = "the folder " + folder.path() + " cannot be listed";
        return std::nullopt;
    }
    std::vector<TSlot> slots;
    for (const platform::FolderEntry& e : entries) {
        if (!IsFolder(e) || IsDots(e.name) || (slotsOnly && !IsSlotName(e.name)))
            continue;
        TSlot slot{e.name, {}};
        const platform::ResolvedPath sub = folder.Subfolder(e.name);
        for (const platform::FolderEntry& f : platform::ListFolderEntries(sub, &listed)) {
            if (IsPlainFile(f) && !platform::IsTemporaryLinkName(f.name))
                slot.Files.push_back({f.name, f});
        }
        if (!listed) {
            why = "the slot folder " + sub.path() + " cannot be listed";
            return std::nullopt;
        }
        if (slot.Files.empty())
            continue;
        std::sort(slot.Files.begin(), slot.Files.end(),
                  [](const TFile& a, const TFile& b) { return a.Name < b.Name; });
        slots.push_back(std::move(slot));
    }
    std::sort(slots.begin(), slots.end(),
              [](const TSlot& a, const TSlot& b) { return a.Name < b.Name; });
    return slots;
}

std::string RecordOf(const std::vector<TSlot>& slots) {
    std::string text(kRecordHeader);
    for (const TSlot& slot : slots)
        for (const TFile& f : slot.Files)
            text += std::to_string(f.Entry.size) + '\t' + Escaped(slot.Name) + '\t' +
                    Escaped(f.Name) + '\n';
    return text;
}

std::optional<std::vector<TRecorded>> ReadRecord(const platform::ResolvedPath& snapshot) {
    const std::optional<std::string> text =
        platform::ReadWholeFile(snapshot.Child(kRecordName).path());
    if (!text || !text->starts_with(kRecordHeader))
        return std::nullopt;
    std::vector<TRecorded> record;
    std::string_view rest = std::string_view(*text).substr(kRecordHeader.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || !IsDigits(line.substr(0, tab1)) || tab1 > 19)
            return std::nullopt;
        auto slot = Unescaped(line.substr(tab1 + 1, tab2 - tab1 - 1));
        auto file = Unescaped(line.substr(tab2 + 1));
        if (!slot || !file || slot->empty() || file->empty())
            return std::nullopt;
        record.push_back(
            {std::move(*slot), std::move(*file), std::stoull(std::string(line.substr(0, tab1)))});
    }
    return record;
}

bool MatchesRecord(const std::vector<TSlot>& slots, const std::vector<TRecorded>& record) {
    std::vector<TRecorded> present;
    for (const TSlot& slot : slots)
        for (const TFile& f : slot.Files)
            present.push_back({slot.Name, f.Name, f.Entry.size});
    auto order = [](const TRecorded& a, const TRecorded& b) {
        return std::tie(a.Slot, a.File) < std::tie(b.Slot, b.File);
    };
    std::vector<TRecorded> wanted = record;
    std::sort(wanted.begin(), wanted.end(), order);
    std::sort(present.begin(), present.end(), order);
    return std::equal(wanted.begin(), wanted.end(), present.begin(), present.end(),
                      [](const TRecorded& a, const TRecorded& b) {
                          return a.Slot == b.Slot && a.File == b.File && a.Size == b.Size;
                      });
}

bool IsPinned(const platform::ResolvedPath& snapshot) {
    return platform::FileExists(snapshot.Child(kPinName).path());
}

bool MadeHere(const platform::ResolvedPath& snapshot) {
    if (platform::FileExists(snapshot.Child(kRecordName).path()))
        return true;
    bool any = false;
    for (const platform::FolderEntry& e : platform::ListFolderEntries(snapshot)) {
        if (IsDots(e.name))
            continue;
        if (!IsFolder(e) || !IsSlotName(e.name))
            return false;
        for (const platform::FolderEntry& f :
             platform::ListFolderEntries(snapshot.Subfolder(e.name)))
            if (!IsDots(f.name) && !IsPlainFile(f))
                return false;
        any = true;
    }
    return any;
}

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

std::string TemporaryName(const char* prefix, const std::string& rest) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
    std::string tag;
    for (int i = 0; i < 10; ++i)
        tag += kDigits[random() % 36];
    return prefix + tag + " " + rest;
}

TLock::TLock(const platform::ResolvedPath& saves, const platform::ResolvedPath& history,
             const std::string& what) {
    std::string why;
    if (!platform::CreateFolderAt(history, &why))
        throw EHistoryError(what + ": the folder " + history.path() + " cannot be made: " + why);
    switch (m_lock.Take(history.Child(kLockName), lockWait.load(), &why)) {
    case platform::FileLock::Result::Taken:
        break;
    case platform::FileLock::Result::Busy:
        throw EHistoryBusy(what + ": another program is working on the save history in " +
                           history.path() +
                           " (a snapshot, a restore or the save game optimizer). Try again when "
                           "it is done; nothing was changed");
    case platform::FileLock::Result::Failed:
        throw EHistoryError(what + ": the lock file of " + history.path() +
                            " cannot be opened: " + why);
    }
    // What killed operations left: a snapshot never finished, one half
    // removed, a restore's staged slots (the snapshot still holds their files).
    for (const platform::FolderEntry& e : platform::ListFolderEntries(history))
        if (IsFolder(e) && (e.name.starts_with(kIncomplete) || e.name.starts_with(kDeleting)))
            RemoveTree(history.Subfolder(e.name));
    for (const platform::FolderEntry& e : platform::ListFolderEntries(saves))
        if (IsFolder(e) && e.name.starts_with(kIncomplete))
            RemoveTree(saves.Subfolder(e.name));
}

TFolders FoldersOf(const std::string& saveFolder) {
    auto resolve = [](const std::string& path) -> std::optional<platform::ResolvedPath> {
        if (path.empty())
            return std::nullopt;
        return platform::Resolve(path.back() == '\\' ? path : path + '\\');
    };
    const std::string historyPath = HistoryFolderOf(saveFolder);
    auto saves = resolve(saveFolder);
    auto history = resolve(historyPath);
    if (!saves || !history)
        throw EHistoryError("The save folder " + saveFolder + " has no history folder beside it");
    return {std::move(*saves), std::move(*history)};
}

namespace testing {
void SetLockWait(int milliseconds) {
    lockWait = milliseconds > 0 ? milliseconds : kHistoryLockWaitMilliseconds;
}
} // namespace testing

} // namespace history
