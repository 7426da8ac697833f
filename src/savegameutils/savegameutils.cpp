#include "savegameutils.h"

#include "d3_crc32.h"

#include "system/dcommon.h"
#include "system/fileio.h"

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using platform::FolderEntry;
using platform::ResolvedPath;

namespace {

// The running game's working copy: neither measured nor changed.
constexpr std::string_view kSkippedFolder = "Current";
constexpr std::string_view kSaveExtension = ".dxs";

constexpr std::size_t kCRCBlock = 65536;
constexpr std::size_t kCompareBlock = 256 * 1024;
// Candidates of one size are first told apart by their first bytes, which
// differ between two versions of a save even when their sizes agree.
constexpr std::size_t kHeadBytes = 4096;

struct IdentityKey {
    std::uint64_t volume;
    std::uint64_t index;
    bool operator==(const IdentityKey&) const = default;
};

struct IdentityHash {
    std::size_t operator()(const IdentityKey& key) const {
        return std::hash<std::uint64_t>()(key.index * 0x9E3779B97F4A7C15ull ^ key.volume);
    }
};

IdentityKey IdentityOf(const platform::FileIdentity& identity) {
    return {identity.volume, identity.index};
}

} // namespace

bool IsSaveFileName(const std::string& name) {
    std::size_t dot = name.find_last_of('.');
    std::size_t separator = name.find_last_of("\\:");
    if (dot == std::string::npos || (separator != std::string::npos && separator > dot))
        return false;
    return std::string_view(name).substr(dot) == kSaveExtension;
}

std::string SaveOptFolder(bool useMyDocuments, const std::string& deusExPath) {
    return useMyDocuments ? GetSpecialFolderPath(CSIDL_PERSONAL) + "\\DeusEx\\" : deusExPath;
}

// The worker of one run.
//
// Finding duplicates. Only files on one volume with the same owner, group and
// mode (one "class") are linked together: a link gives every name the access
// of the file linked to. Within a class a file is compared only with the kept
// files it can equal, found by keys worked out lazily, level by level: its
// size, then the CRC-32 of its first block, then the CRC-32 of the whole
// file. A key level is entered only when a second kept file arrives at the
// one before: while a level holds one kept file, a newcomer is compared with
// it byte for byte at once, which settles it without hashing at all in the
// common case. A match is always confirmed byte for byte.
class TDXSaveGameBase {
public:
    TDXSaveGameBase(TDXSaveGameOpt& optimizer, std::string folder, bool compress)
        : Optimizer(optimizer), Folder(std::move(folder)), Compress(compress),
          m_reportProgress(static_cast<bool>(optimizer.OnProgress)) {}

    ~TDXSaveGameBase() {
        RequestStop();
        if (m_thread.joinable())
            m_thread.join();
    }

    TDXSaveGameBase(const TDXSaveGameBase&) = delete;
    TDXSaveGameBase& operator=(const TDXSaveGameBase&) = delete;

    void Start() {
        m_thread = std::thread([this] { Execute(); });
    }

    // Ends the run after the file in hand; no event is sent afterwards.
    void RequestStop() { m_stop = true; }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // A key level holding more than one kept file: look one level deeper.
    static constexpr std::uint32_t kSplit = 0xFFFFFFFE;

    // A kept file: the first met of its content in its class. Its path is its
    // folder (kept once for all its files) and its name.
    struct KeptFile {
        std::string name;
        std::uint32_t folder = 0;
        std::uint32_t cls = 0;
        std::uint64_t size = 0;
        std::uint64_t index = 0;    // the file's identity on its volume (the class's)
        std::uint32_t head = 0;     // CRC-32 of the first kHeadBytes
        std::uint32_t crc = 0;      // CRC-32 of the whole content
        std::uint32_t next = kNone; // the next kept file with the same full key
        bool usable = true;         // false once it could not be read or changed
        bool target = true;         // false once the system refused links to it
    };

    struct Key {
        std::uint64_t size;
        std::uint32_t cls;
        std::uint32_t head;
        std::uint32_t crc;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::uint64_t h = key.size * 0x9E3779B97F4A7C15ull;
            h ^= (std::uint64_t{key.cls} << 32 | key.head) * 0xC2B2AE3D27D4EB4Full;
            h ^= std::uint64_t{key.crc} * 0x165667B19E3779F9ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    using Level = std::unordered_map<Key, std::uint32_t, KeyHash>;

    // A save file of the duplicate pass, with what has been worked out of it.
    struct Candidate {
        Candidate(const ResolvedPath& folder, ResolvedPath path, const FolderEntry& entry,
                  std::uint32_t cls)
            : folder(folder), path(std::move(path)), entry(entry), cls(cls) {}

        const ResolvedPath& folder;
        ResolvedPath path;
        const FolderEntry& entry;
        std::uint32_t cls;
        std::optional<std::uint32_t> head, crc;
        std::optional<platform::FileStamp> stamp; // as it was when last found equal
    };

    enum class Outcome { Linked, Equal, NotFound, Left };
    enum class Comparison { Same, Different, CandidateFailed, KeptFailed };

    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }

    void Execute();

    template <typename Handle> void Walk(const ResolvedPath& folder, const Handle& handle);

    std::int64_t GetFolderSizeOnDisk(const std::optional<ResolvedPath>& folder, bool first);
    void ScanSizes(const ResolvedPath& folder, std::int64_t& total, bool first);
    bool FindFileIndex(const platform::FileIdentity& identity) const;

    void ReplaceDuplicates(const std::optional<ResolvedPath>& folder);
    void ScanDuplicates(const ResolvedPath& folder);
    void RemoveOrphans();
    void HandleSaveFile(const ResolvedPath& folder, const FolderEntry& entry);
    Outcome Find(Candidate& file, bool link, std::uint32_t& stopLevel);
    Outcome TryWith(Candidate& file, std::uint32_t kept, bool link);
    bool PushDown(std::uint32_t kept, int level);
    std::optional<Key> KeyOf(Candidate& file, int level);
    std::optional<Key> KeyOf(std::uint32_t kept, int level);
    void Keep(Candidate& file, int level);
    ResolvedPath PathOf(const KeptFile& kept) const {
        return m_folders[kept.folder].Child(kept.name);
    }
    std::uint32_t ClassOf(const FolderEntry& entry);

    std::optional<std::uint32_t> GetFileCRC(const ResolvedPath& path, std::uint64_t limit);
    Comparison CompareContent(const ResolvedPath& candidate, const ResolvedPath& kept,
                              platform::FileStamp& candidateStamp, platform::FileStamp& keptStamp);

    void Send(std::function<void()> call) {
        if (!Stopped() && !Optimizer.m_dispatcher.Send(std::move(call)))
            m_stop = true; // the owner has gone
    }

    TDXSaveGameOpt& Optimizer;
    const std::string Folder;
    const bool Compress;
    std::int32_t ProcessedCount = 0;
    TSaveOptResults m_notes; // the counts beyond the four results

    // Live during a size pass: the files met (a file's names count once).
    std::unordered_set<IdentityKey, IdentityHash> m_indexOf;
    // Save files that could not be read or measured.
    std::unordered_set<IdentityKey, IdentityHash> m_unreadable;
    // Temporary names of earlier runs met by the first size pass.
    std::vector<std::pair<ResolvedPath, platform::FileIdentity>> m_leftovers;
    // Temporary names with no other name, met by the duplicate pass: the
    // replaced duplicates of a run that ended before it removed them.
    std::vector<std::pair<ResolvedPath, FolderEntry>> m_orphans;

    // Live during the duplicate pass: kept files in the order met, their
    // folders, their classes, and the three key levels.
    std::vector<KeptFile> CRCList;
    std::vector<ResolvedPath> m_folders;
    using ClassKey = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    std::map<ClassKey, std::uint32_t> m_classes; // (volume, owner, group, mode)
    std::vector<std::uint64_t> m_classVolume;
    Level m_levels[3];
    // Which classes hold kept files of a size, to find equal files of another
    // class: the first class, or kSplit when there are several.
    std::unordered_map<std::uint64_t, std::uint32_t> m_sizeClasses;

    // Without a handler a progress event would only make the worker wait for
    // the owner's thread for nothing.
    const bool m_reportProgress;
    std::atomic<bool> m_stop{false};
    std::vector<unsigned char> m_buffer[2];
    platform::BackgroundRemover* m_remover = nullptr; // during the duplicate pass
    std::thread m_thread;
};

void TDXSaveGameBase::Execute() {
    try {
        const std::optional<ResolvedPath> root = platform::Resolve(Folder);
        Optimizer.m_initialSize = GetFolderSizeOnDisk(root, true);
        m_unreadable = {};
        if (!Stopped())
            ReplaceDuplicates(root);
        m_notes.UnreadableFolders = 0; // each pass meets them; the last one counts
        if (!Stopped())
            Optimizer.m_finalSize = GetFolderSizeOnDisk(root, false);
    } catch (...) {
        // Out of memory, most likely. Each replacement is atomic, so the run
        // can end here with what it has done, and report it.
    }
    m_notes.UnreadableFiles = static_cast<std::int32_t>(m_unreadable.size());
    m_unreadable = {};
    m_indexOf = {};
    m_leftovers = {};
    m_orphans = {};
    CRCList = {};
    m_folders = {};
    m_classes = {};
    m_classVolume = {};
    for (Level& level : m_levels)
        level = {};
    m_sizeClasses = {};
    TDXSaveGameOpt& optimizer = Optimizer;
    optimizer.m_notes = m_notes;
    try {
        Send([&optimizer] { optimizer.DoCompleted(); });
    } catch (...) {
        // Nothing is left to undo; the thread must not end by an exception.
    }
}

// Depth first in listing order. Links are neither entered nor taken for save
// files, and a name with a backslash in it has no Windows path to be reached
// by. handle(folder, entry) gets the save files and the temporary names of
// interrupted runs (tell them apart by IsSaveFileName).
template <typename Handle>
void TDXSaveGameBase::Walk(const ResolvedPath& folder, const Handle& handle) {
    const std::vector<FolderEntry> entries = platform::ListFolderEntries(folder);
    if (entries.empty()) {
        // A listing holds "." and ".." at least; nothing means not listed.
        ++m_notes.UnreadableFolders;
        return;
    }
    for (const FolderEntry& entry : entries) {
        if (Stopped())
            return;
        if (entry.attributes & platform::kAttrReparsePoint ||
            entry.name.find('\\') != std::string::npos)
            continue;
        if (entry.attributes & platform::kAttrDirectory) {
            if (entry.name != "." && entry.name != ".." && entry.name != kSkippedFolder)
                Walk(folder.Subfolder(entry.name), handle);
        } else if (IsSaveFileName(entry.name) || platform::IsTemporaryLinkName(entry.name)) {
            handle(folder, entry);
        }
    }
}

std::int64_t TDXSaveGameBase::GetFolderSizeOnDisk(const std::optional<ResolvedPath>& folder,
                                                  bool first) {
    Optimizer.m_fileCount = 0;
    std::int64_t total = 0;
    if (folder)
        ScanSizes(*folder, total, first);
    else
        ++m_notes.UnreadableFolders;
    // Leftovers are links of save files still in the tree (the index says
    // which), so removing them takes nothing away.
    for (const auto& [path, identity] : m_leftovers)
        if (!Stopped() && FindFileIndex(identity) && platform::RemoveLeftoverLink(path, identity))
            ++m_notes.LeftoversRemoved;
    m_leftovers = {};
    m_indexOf = {};
    return total;
}

void TDXSaveGameBase::ScanSizes(const ResolvedPath& folder, std::int64_t& total, bool first) {
    Walk(folder, [&](const ResolvedPath& parent, const FolderEntry& entry) {
        if (!IsSaveFileName(entry.name)) {
            if (first && entry.identity.links > 1)
                m_leftovers.emplace_back(parent.Child(entry.name), entry.identity);
            return;
        }
        // Names of one file count each; its size counts once.
        if (m_indexOf.insert(IdentityOf(entry.identity)).second) {
            bool compressedUnknown = false;
            if (auto size = entry.allocated
                                ? entry.allocated
                                : platform::SizeOnDisk(parent.Child(entry.name), compressedUnknown))
                total += static_cast<std::int64_t>(*size);
            else
                m_unreadable.insert(IdentityOf(entry.identity));
            if (compressedUnknown)
                m_notes.CompressedSizeUnknown = true;
        }
        ++Optimizer.m_fileCount;
    });
}

bool TDXSaveGameBase::FindFileIndex(const platform::FileIdentity& identity) const {
    return m_indexOf.count(IdentityOf(identity)) != 0;
}

void TDXSaveGameBase::ReplaceDuplicates(const std::optional<ResolvedPath>& folder) {
    ProcessedCount = 0;
    for (auto& buffer : m_buffer)
        buffer.resize(kCompareBlock);
    platform::BackgroundRemover remover;
    m_remover = &remover;
    if (folder)
        ScanDuplicates(*folder);
    RemoveOrphans();
    // The space is free, and the report may say so, once the replaced
    // duplicates are gone.
    remover.Wait();
    m_remover = nullptr;
    CRCList = {};
    m_folders = {};
    for (Level& level : m_levels)
        level = {};
    m_sizeClasses = {};
    for (auto& buffer : m_buffer)
        buffer = {};
}

void TDXSaveGameBase::ScanDuplicates(const ResolvedPath& folder) {
    Walk(folder, [&](const ResolvedPath& parent, const FolderEntry& entry) {
        if (!IsSaveFileName(entry.name)) {
            if (entry.identity.links == 1)
                m_orphans.emplace_back(parent, entry);
            return;
        }
        HandleSaveFile(parent, entry);
        ++ProcessedCount;
        if (!m_reportProgress)
            return;
        const std::int32_t processed = ProcessedCount;
        const std::int32_t total = Optimizer.m_fileCount;
        TDXSaveGameOpt& optimizer = Optimizer;
        Send([&optimizer, processed, total] { optimizer.DoProgress(processed, total); });
    });
}

// A replaced duplicate left under a temporary name goes when a save file of
// the tree, of its owner, group and mode, has its content: nothing is lost
// with it. Any other file under such a name stays.
void TDXSaveGameBase::RemoveOrphans() {
    for (const auto& [parent, entry] : m_orphans) {
        if (Stopped())
            break;
        Candidate file(parent, parent.Child(entry.name), entry, ClassOf(entry));
        std::uint32_t unused = 0;
        if (Find(file, false, unused) == Outcome::Equal && file.stamp &&
            platform::RemoveLeftoverCopy(file.path, *file.stamp))
            ++m_notes.LeftoversRemoved;
        // Not a save file: it is not among those that could not be read.
        m_unreadable.erase(IdentityOf(entry.identity));
    }
    m_orphans = {};
}

std::uint32_t TDXSaveGameBase::ClassOf(const FolderEntry& entry) {
    auto [it, added] = m_classes.try_emplace(
        {entry.identity.volume, entry.access.owner, entry.access.group, entry.access.mode},
        static_cast<std::uint32_t>(m_classes.size()));
    if (added)
        m_classVolume.push_back(entry.identity.volume);
    return it->second;
}

void TDXSaveGameBase::HandleSaveFile(const ResolvedPath& folder, const FolderEntry& entry) {
    Candidate file(folder, folder.Child(entry.name), entry, ClassOf(entry));
    std::uint32_t level = 0;
    if (Find(file, true, level) != Outcome::NotFound)
        return;

    // Kept; equal files of other classes on its volume are counted.
    auto [sizeClass, first] = m_sizeClasses.try_emplace(entry.size, file.cls);
    if (!first && sizeClass->second != file.cls) {
        std::vector<std::uint32_t> others;
        for (const auto& [key, cls] : m_classes)
            if (cls != file.cls && std::get<0>(key) == entry.identity.volume &&
                m_levels[0].count({entry.size, cls, 0, 0}))
                others.push_back(cls);
        for (std::uint32_t cls : others) {
            Candidate probe(folder, file.path, entry, cls);
            probe.head = file.head;
            probe.crc = file.crc;
            std::uint32_t unused = 0;
            if (Find(probe, false, unused) == Outcome::Equal) {
                ++m_notes.KeptApart;
                break;
            }
            file.head = probe.head;
            file.crc = probe.crc;
        }
        sizeClass->second = kSplit;
    }
    // Placed after the probe, so that the probe never meets the file itself.
    Keep(file, static_cast<int>(level));
}

// Looks for a kept file of the file's class equal to it, level by level. With
// link, an equal one that takes links gets the file as another name
// (Linked); a file that could not be read or changed meanwhile is Left as it
// is. Without link, Equal when there is one. NotFound leaves the key levels
// ready for the file to be kept: Keep with the level Find stopped at.
TDXSaveGameBase::Outcome TDXSaveGameBase::Find(Candidate& file, bool link,
                                               std::uint32_t& stopLevel) {
    for (int level = 0; level < 3; ++level) {
        std::optional<Key> key = KeyOf(file, level);
        if (!key) {
            if (!Stopped())
                m_unreadable.insert(IdentityOf(file.entry.identity));
            return Outcome::Left;
        }
        auto found = m_levels[level].find(*key);
        if (found == m_levels[level].end()) {
            stopLevel = static_cast<std::uint32_t>(level);
            return Outcome::NotFound;
        }
        if (level < 2 && found->second == kSplit)
            continue;
        if (level < 2) {
            const std::uint32_t kept = found->second;
            Outcome outcome = TryWith(file, kept, link);
            if (outcome != Outcome::NotFound)
                return outcome;
            if (!link)
                return Outcome::NotFound; // the one kept file of this key differs
            if (!CRCList[kept].usable || !CRCList[kept].target) {
                // It leaves the index; the file takes its place.
                m_levels[level].erase(found);
                stopLevel = static_cast<std::uint32_t>(level);
                return Outcome::NotFound;
            }
            // Two different files at this key: both go one level deeper.
            found->second = kSplit;
            if (!PushDown(kept, level + 1))
                CRCList[kept].usable = false;
            continue;
        }
        for (std::uint32_t kept = found->second; kept != kNone; kept = CRCList[kept].next) {
            Outcome outcome = TryWith(file, kept, link);
            if (outcome != Outcome::NotFound)
                return outcome;
        }
        stopLevel = 2;
        return Outcome::NotFound;
    }
    return Outcome::NotFound;
}

// Compares the file with one kept file; with link, makes it a name of the
// kept file when they are equal. NotFound: not equal, or the kept file can
// take no more links (marked so).
TDXSaveGameBase::Outcome TDXSaveGameBase::TryWith(Candidate& file, std::uint32_t index, bool link) {
    KeptFile& kept = CRCList[index];
    if (!kept.usable || (link && !kept.target))
        return Outcome::NotFound;
    if (kept.index == file.entry.identity.index &&
        m_classVolume[kept.cls] == file.entry.identity.volume) {
        if (!link)
            return Outcome::Equal;
        ++Optimizer.m_duplicateCount; // already a name of the kept file
        return Outcome::Linked;
    }
    platform::FileStamp stamp, keptStamp;
    switch (CompareContent(file.path, PathOf(kept), stamp, keptStamp)) {
    case Comparison::Different:
        return Outcome::NotFound;
    case Comparison::CandidateFailed:
        if (!Stopped())
            m_unreadable.insert(IdentityOf(file.entry.identity));
        return Outcome::Left;
    case Comparison::KeptFailed:
        kept.usable = false;
        return Outcome::NotFound;
    case Comparison::Same:
        break;
    }
    if (!link) {
        file.stamp = stamp;
        return Outcome::Equal;
    }
    platform::LinkFailure why = platform::LinkFailure::Unknown;
    if (platform::ReplaceWithHardLink(file.path, stamp, PathOf(kept), keptStamp, why, m_remover)) {
        ++Optimizer.m_duplicateCount;
        return Outcome::Linked;
    }
    if (why == platform::LinkFailure::Unknown) {
        // The platform does not say why: when the file is still the one
        // compared, the kept file was what failed.
        std::optional<platform::FileStamp> now = platform::StampOf(file.path);
        why = now && *now == stamp && !(file.entry.attributes & platform::kAttrReadOnly)
                  ? platform::LinkFailure::KeptRefused
                  : platform::LinkFailure::DuplicateChanged;
    }
    switch (why) {
    case platform::LinkFailure::KeptChanged:
        kept.usable = false;
        return Outcome::NotFound;
    case platform::LinkFailure::KeptRefused:
        // The next copy that takes links becomes the kept one.
        kept.target = false;
        return Outcome::NotFound;
    default:
        return Outcome::Left;
    }
}

std::optional<TDXSaveGameBase::Key> TDXSaveGameBase::KeyOf(Candidate& file, int level) {
    Key key{file.entry.size, file.cls, 0, 0};
    if (level >= 1) {
        if (!file.head)
            file.head = GetFileCRC(file.path, kHeadBytes);
        if (!file.head)
            return std::nullopt;
        key.head = *file.head;
    }
    if (level >= 2) {
        // A file no longer than its first block has its CRC already.
        if (!file.crc)
            file.crc =
                file.entry.size <= kHeadBytes ? file.head : GetFileCRC(file.path, UINT64_MAX);
        if (!file.crc)
            return std::nullopt;
        key.crc = *file.crc;
    }
    return key;
}

std::optional<TDXSaveGameBase::Key> TDXSaveGameBase::KeyOf(std::uint32_t index, int level) {
    // Called once per level, in order: the key of the level above is known.
    KeptFile& kept = CRCList[index];
    Key key{kept.size, kept.cls, kept.head, kept.crc};
    if (level == 1) {
        if (auto head = GetFileCRC(PathOf(kept), kHeadBytes))
            key.head = kept.head = *head;
        else
            return std::nullopt;
    }
    if (level == 2) {
        if (auto crc = kept.size <= kHeadBytes ? std::optional<std::uint32_t>(kept.head)
                                               : GetFileCRC(PathOf(kept), UINT64_MAX))
            key.crc = kept.crc = *crc;
        else
            return std::nullopt;
    }
    return key;
}

// Moves a kept file from a key level that now holds two to the next one; its
// key there is new, as the level above held it alone.
bool TDXSaveGameBase::PushDown(std::uint32_t index, int level) {
    std::optional<Key> key = KeyOf(index, level);
    if (!key)
        return false;
    if (level < 2) {
        m_levels[level].emplace(*key, index);
        return true;
    }
    auto [found, added] = m_levels[2].try_emplace(*key, index);
    if (!added) {
        std::uint32_t last = found->second;
        while (CRCList[last].next != kNone)
            last = CRCList[last].next;
        CRCList[last].next = index;
    }
    return true;
}
void TDXSaveGameBase::Keep(Candidate& file, int level) {
    if (Stopped())
        return;
    if (Compress && !(file.entry.attributes & platform::kAttrCompressed)) {
        // Rewriting data shared with another file (a reflinked copy) would
        // unshare it: more space taken, not less.
        if (platform::DataIsShared(file.path)) {
            ++m_notes.SharedNotCompressed;
        } else {
            try {
                if (!SetNTFSCompression(file.path.path(), true))
                    ++m_notes.NotCompressed;
            } catch (const std::runtime_error&) {
                ++m_notes.NotCompressed;
            }
        }
    }
    if (m_folders.empty() || m_folders.back().path() != file.folder.path())
        m_folders.push_back(file.folder);
    const auto index = static_cast<std::uint32_t>(CRCList.size());
    KeptFile kept;
    kept.name = file.entry.name;
    kept.folder = static_cast<std::uint32_t>(m_folders.size() - 1);
    kept.cls = file.cls;
    kept.size = file.entry.size;
    kept.index = file.entry.identity.index;
    kept.head = file.head.value_or(0);
    kept.crc = file.crc.value_or(0);
    CRCList.push_back(std::move(kept));
    Key key{file.entry.size, file.cls, level >= 1 ? *file.head : 0, level >= 2 ? *file.crc : 0};
    if (level < 2 || !m_levels[2].count(key)) {
        m_levels[level].emplace(key, index);
        return;
    }
    std::uint32_t last = m_levels[2][key];
    while (CRCList[last].next != kNone)
        last = CRCList[last].next;
    CRCList[last].next = index;
}

// The CRC-32 of the file's first limit bytes; nothing when it cannot be read
// or the run is stopping.
std::optional<std::uint32_t> TDXSaveGameBase::GetFileCRC(const ResolvedPath& path,
                                                         std::uint64_t limit) {
    platform::FileReader reader(path);
    if (!reader)
        return std::nullopt;
    std::uint32_t reg = kCRC32Start;
    while (limit > 0) {
        if (Stopped())
            return std::nullopt;
        std::size_t want = limit < kCRCBlock ? static_cast<std::size_t>(limit) : kCRCBlock;
        std::ptrdiff_t n = reader.Read(m_buffer[0].data(), want);
        if (n < 0)
            return std::nullopt;
        reg = UpdateCRC32(m_buffer[0].data(), static_cast<std::size_t>(n), reg);
        if (static_cast<std::size_t>(n) < want)
            break;
        limit -= static_cast<std::uint64_t>(n);
    }
    return FinishCRC32(reg);
}

TDXSaveGameBase::Comparison TDXSaveGameBase::CompareContent(const ResolvedPath& candidate,
                                                            const ResolvedPath& kept,
                                                            platform::FileStamp& candidateStamp,
                                                            platform::FileStamp& keptStamp) {
    platform::FileReader a(candidate);
    if (!a)
        return Comparison::CandidateFailed;
    platform::FileReader b(kept);
    if (!b)
        return Comparison::KeptFailed;
    candidateStamp = a.stamp();
    keptStamp = b.stamp();
    if (a.stamp().size != b.stamp().size)
        return Comparison::Different;
    for (;;) {
        if (Stopped())
            return Comparison::CandidateFailed; // left as it is
        std::ptrdiff_t na = a.Read(m_buffer[0].data(), kCompareBlock);
        if (na < 0)
            return Comparison::CandidateFailed;
        std::ptrdiff_t nb = b.Read(m_buffer[1].data(), kCompareBlock);
        if (nb < 0)
            return Comparison::KeptFailed;
        if (na != nb ||
            std::memcmp(m_buffer[0].data(), m_buffer[1].data(), static_cast<std::size_t>(na)) != 0)
            return Comparison::Different;
        if (na == 0)
            return Comparison::Same;
    }
}

TDXSaveGameOpt::TDXSaveGameOpt(Dispatcher& dispatcher) : m_dispatcher(dispatcher) {}

TDXSaveGameOpt::~TDXSaveGameOpt() {
    if (Worker)
        Worker->RequestStop();
    m_dispatcher.Close(); // releases a worker waiting for an event
    Worker.reset();
    m_retired.clear();
}

bool TDXSaveGameOpt::SupportsNTFSCompression(const std::string& Folder) {
    return platform::VolumeSupportsHardLinks(Folder);
}

void TDXSaveGameOpt::OptimizeFolder(const std::string& Folder, bool Compress) {
    if (m_running)
        throw std::logic_error("The save game optimizer is already running.");
    // Earlier workers have returned from their last event; joining is quick.
    m_retired.clear();
    if (Worker) {
        if (m_inCompleted)
            m_retired.push_back(std::move(Worker)); // it waits for this very event
        else
            Worker.reset();
    }
    m_fileCount = 0;
    m_duplicateCount = 0;
    m_notes = {};
    std::string folder = Folder;
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    Worker = std::make_unique<TDXSaveGameBase>(*this, std::move(folder), Compress);
    Worker->Start(); // its events run on this thread, so none can come before the flag is set
    m_running = true;
}

void TDXSaveGameOpt::DoProgress(std::int32_t FilesProcessed, std::int32_t TotalFiles) {
    if (OnProgress)
        OnProgress(*this, FilesProcessed, TotalFiles);
}

void TDXSaveGameOpt::DoCompleted() {
    m_running = false;
    m_inCompleted = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inCompleted};
    if (OnCompleted)
        OnCompleted(*this);
}
