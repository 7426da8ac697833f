#include "savegameutils.h"

#include "d3_crc32.h"
#include "slottable.h"
#include "workcrew.h"

#include "config/helpers.h"
#include "system/dcommon.h"
#include "system/fileio.h"
#include "system/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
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
// A size shared by this many files of a class has their first bytes read
// ahead of the duplicate pass, by all threads at once. Two files are compared
// at once instead: most often they are copies, and the comparison reads them
// anyway.
constexpr std::size_t kReadHeadsFrom = 3;
// Files from this size on are compared in parts, each part by a thread.
constexpr std::uint64_t kSplitCompareFrom = 1024 * 1024;

struct IdentityKey {
    std::uint64_t volume;
    std::uint64_t index;
    bool operator==(const IdentityKey&) const = default;
};

struct IdentityHash {
    // noexcept: the maps then keep no copy of each hash beside the entry.
    std::size_t operator()(const IdentityKey& key) const noexcept {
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

namespace {

// A CRC cache entry: what the CRCs of a file were when it had that size and
// last write. It only finds candidates; every link still needs the byte for
// byte comparison.
struct CachedCRC {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint32_t head = 0, crc = 0;
    bool hasHead = false, hasCRC = false;
};

// The cache file in the settings folder: "VELTCRC1", the number of entries
// (32 bits), the entries (volume, index, size, last write: 64 bits each; head
// CRC, whole CRC, flags: 32 bits each), then the CRC-32 of all before it, all
// little-endian. A file that does not check out is ignored.
constexpr std::string_view kCacheFile = "SaveOptCache.bin";
constexpr std::string_view kCacheMagic = "VELTCRC1";
constexpr std::size_t kCacheRecord = 8 * 4 + 4 * 3;
constexpr std::size_t kCacheHeader = kCacheMagic.size() + 4;
// Entries of files not met by a run are kept up to this many in all. The
// cache is read whole and written whole, beside the names of a run: a tree
// of 200,000 saves copied elsewhere (every file new to the cache) keeps the
// run under 64 MB with 250,000, not with 400,000.
constexpr std::size_t kCacheLimit = 250000;

template <typename T> void Put(std::string& out, T value) {
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i) & 0xFF);
    out.append(bytes, sizeof(T));
}
template <typename T> T Get(const char* in) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
    return static_cast<T>(value);
}

void PutEntry(std::string& out, const IdentityKey& key, const CachedCRC& entry) {
    Put(out, key.volume);
    Put(out, key.index);
    Put(out, entry.size);
    Put(out, entry.modified);
    Put(out, entry.head);
    Put(out, entry.crc);
    Put(out, std::uint32_t{(entry.hasHead ? 1u : 0u) | (entry.hasCRC ? 2u : 0u)});
}

bool KeyLess(const IdentityKey& a, const IdentityKey& b) {
    return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
}

// The cache as read from its file: only looked up, so held as the file's
// entries themselves, sorted by key, without a copy of each.
class LoadedCRCCache {
public:
    static constexpr std::size_t kMissing = SIZE_MAX;

    // Takes the entries of the file (count of them, from its start); of
    // entries with one key keeps the first.
    void Load(std::string data, std::size_t count) {
        data.erase(0, kCacheHeader);
        data.resize(count * kCacheRecord);
        m_records = std::move(data);
        ordered = true;
        for (std::size_t i = 1; i < count && ordered; ++i)
            ordered = KeyLess(KeyAt(i - 1), KeyAt(i));
        if (ordered)
            return;
        // Not written by this version: sorted here.
        std::vector<std::pair<IdentityKey, std::size_t>> keys(count);
        for (std::size_t i = 0; i < count; ++i)
            keys[i] = {KeyAt(i), i};
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return KeyLess(a.first, b.first); });
        std::string sorted;
        sorted.reserve(m_records.size());
        for (std::size_t i = 0; i < count; ++i)
            if (i == 0 || !(keys[i].first == keys[i - 1].first))
                sorted.append(Raw(keys[i].second));
        m_records = std::move(sorted);
    }
    std::size_t IndexOf(const IdentityKey& key) const {
        std::size_t low = 0, high = size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (KeyLess(KeyAt(middle), key))
                low = middle + 1;
            else
                high = middle;
        }
        return low < size() && KeyAt(low) == key ? low : kMissing;
    }
    IdentityKey KeyAt(std::size_t index) const {
        const char* in = m_records.data() + index * kCacheRecord;
        return {Get<std::uint64_t>(in), Get<std::uint64_t>(in + 8)};
    }
    CachedCRC At(std::size_t index) const {
        const char* in = m_records.data() + index * kCacheRecord;
        CachedCRC entry;
        entry.size = Get<std::uint64_t>(in + 16);
        entry.modified = Get<std::int64_t>(in + 24);
        entry.head = Get<std::uint32_t>(in + 32);
        entry.crc = Get<std::uint32_t>(in + 36);
        const auto flags = Get<std::uint32_t>(in + 40);
        entry.hasHead = flags & 1;
        entry.hasCRC = flags & 2;
        return entry;
    }
    // The entry as the file has it.
    std::string_view Raw(std::size_t index) const {
        return std::string_view(m_records).substr(index * kCacheRecord, kCacheRecord);
    }
    // Removes the entries whose index is marked.
    void DropMarked(const std::vector<bool>& drop) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < size(); ++i)
            if (!drop[i]) {
                if (out != i)
                    std::memmove(m_records.data() + out * kCacheRecord,
                                 m_records.data() + i * kCacheRecord, kCacheRecord);
                ++out;
            }
        m_records.resize(out * kCacheRecord);
        m_records.shrink_to_fit();
    }
    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size() / kCacheRecord; }

    // The file it was read from: its length and CRC, and whether its entries
    // came in order, each key once.
    std::size_t fileSize = 0;
    std::uint32_t fileCRC = 0;
    bool ordered = false;

private:
    std::string m_records;
};

std::string CachePath() {
    try {
        return GetSettingsFolder() + std::string(kCacheFile);
    } catch (...) {
        return {};
    }
}

LoadedCRCCache LoadCRCCache() {
    LoadedCRCCache cache;
    const std::string path = CachePath();
    std::optional<std::string> data = path.empty() ? std::nullopt : platform::ReadWholeFile(path);
    if (!data || data->size() < kCacheHeader + 4 ||
        std::string_view(*data).substr(0, kCacheMagic.size()) != kCacheMagic)
        return cache;
    const std::size_t count = Get<std::uint32_t>(data->data() + kCacheMagic.size());
    const std::size_t body = kCacheHeader + count * kCacheRecord;
    if (data->size() != body + 4 || FinishCRC32(UpdateCRC32(data->data(), body, kCRC32Start)) !=
                                        Get<std::uint32_t>(data->data() + body))
        return cache;
    cache.fileSize = data->size();
    cache.fileCRC = Get<std::uint32_t>(data->data() + body);
    cache.Load(std::move(*data), count);
    return cache;
}

// Writes the cache file, one entry after another.
class CRCCacheWriter {
public:
    explicit CRCCacheWriter(std::size_t expected) : m_out(kCacheMagic) {
        m_out.reserve(kCacheHeader + expected * kCacheRecord + 4);
        Put(m_out, std::uint32_t{0}); // the count, once known
    }
    void Add(const IdentityKey& key, const CachedCRC& entry) {
        PutEntry(m_out, key, entry);
        ++m_count;
    }
    void AddRaw(std::string_view entry) {
        m_out.append(entry);
        ++m_count;
    }
    std::size_t Count() const { return m_count; }
    // Unless the file there holds the same already (size and CRC), as after
    // a run that found nothing changed.
    void Write(const std::string& path, std::size_t oldSize, std::uint32_t oldCRC) {
        for (std::size_t i = 0; i < 4; ++i)
            m_out[kCacheMagic.size() + i] = static_cast<char>(m_count >> (8 * i) & 0xFF);
        const std::uint32_t crc = FinishCRC32(UpdateCRC32(m_out.data(), m_out.size(), kCRC32Start));
        Put(m_out, crc);
        if (m_out.size() == oldSize && crc == oldCRC)
            return;
        platform::WriteFileAtomic(path, m_out); // a cache that cannot be written is only slower
    }

private:
    std::string m_out;
    std::size_t m_count = 0;
};

std::string NameOfHostPath(const std::string& hostPath) {
    return hostPath.substr(hostPath.find_last_of("/\\") + 1);
}

} // namespace

// Folders listed ahead of a walk by a crew's helpers. The walk asks for each
// subfolder as soon as it has the listing of the folder, and takes the
// listings in its own order; a listing no helper has begun yet, it makes
// itself, so it never waits for a helper busy elsewhere. Listings made and not
// yet taken are held only up to a number of entries.
class FolderListings {
public:
    FolderListings(WorkCrew& crew, const std::atomic<bool>& stop) : m_crew(crew), m_stop(stop) {
        m_crew.Start([this] { Serve(); });
    }
    ~FolderListings() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_all();
        try {
            m_crew.Finish();
        } catch (...) {
            // Serve lets nothing out; a destructor must not either.
        }
    }
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // A ticket for Take.
    std::size_t Ask(const ResolvedPath& folder) {
        std::lock_guard lock(m_mutex);
        m_listings.push_back({folder, State::Asked, {}, false, nullptr});
        m_work.notify_one();
        return m_listings.size() - 1;
    }

    // The folder's entries, as ListFolderEntries gives them. While a helper
    // lists it, the walk lists the next folder nobody has begun.
    std::vector<FolderEntry> Take(std::size_t ticket, bool& listed) {
        std::unique_lock lock(m_mutex);
        Listing& listing = m_listings[ticket];
        if (listing.state == State::Asked) {
            listing.state = State::Taken;
            lock.unlock();
            return platform::ListFolderEntries(listing.folder, &listed);
        }
        while (listing.state != State::Listed) {
            if (Listing* other = Next())
                List(*other, lock);
            else
                m_ready.wait(lock);
        }
        listing.state = State::Taken;
        if (listing.error)
            std::rethrow_exception(listing.error);
        listed = listing.listed;
        m_held -= listing.entries.size();
        m_work.notify_all();
        return std::move(listing.entries);
    }

private:
    static constexpr std::size_t kHeldLimit = 4096;

    enum class State { Asked, Listing, Listed, Taken };
    struct Listing {
        ResolvedPath folder;
        State state;
        std::vector<FolderEntry> entries;
        bool listed;
        std::exception_ptr error;
    };

    // The first listing asked for that nobody has begun, if any may be begun.
    Listing* Next() {
        while (m_next < m_listings.size() && m_listings[m_next].state != State::Asked)
            ++m_next;
        return m_next < m_listings.size() && m_held < kHeldLimit ? &m_listings[m_next] : nullptr;
    }

    // Lists a folder asked for, with the lock held on entry and on return
    // but not while listing.
    void List(Listing& listing, std::unique_lock<std::mutex>& lock) {
        listing.state = State::Listing;
        lock.unlock();
        std::vector<FolderEntry> entries;
        bool listed = false;
        std::exception_ptr error;
        if (!m_stop.load(std::memory_order_relaxed)) {
            try {
                entries = platform::ListFolderEntries(listing.folder, &listed);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        listing.entries = std::move(entries);
        listing.listed = listed;
        listing.error = error;
        listing.state = State::Listed;
        m_held += listing.entries.size();
        m_ready.notify_all();
    }

    void Serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            Listing* listing = nullptr;
            m_work.wait(lock, [&] { return m_closing || (listing = Next()) != nullptr; });
            if (m_closing)
                return;
            List(*listing, lock);
        }
    }

    WorkCrew& m_crew;
    const std::atomic<bool>& m_stop;
    std::mutex m_mutex;
    std::condition_variable m_work;  // for the helpers: a listing asked for, room, or closing
    std::condition_variable m_ready; // for the walk: a listing made
    std::deque<Listing> m_listings;  // by ticket
    std::size_t m_next = 0;          // no listing before it is still to be begun
    std::size_t m_held = 0;          // entries listed and not yet taken
    bool m_closing = false;
};

// The worker of one run.
//
// One walk of the tree lists every save file name with what the listing
// tells of it (identity, size, access, space on disk); the sizes before and
// after, the count of names and the duplicate pass all work from that list,
// so each file is stat'ed once.
//
// Finding duplicates. Only files on one volume with the same owner, group and
// mode (one "class") are linked together: a link gives every name the access
// of the file linked to. Within a class a file is compared only with the kept
// files it can equal, found by keys worked out lazily, level by level: its
// size, then the CRC-32 of its first block, then the CRC-32 of the whole
// file. A key level is entered only when a second kept file arrives at the
// one before: while a level holds one kept file, a newcomer is compared with
// it byte for byte at once, which settles it without hashing at all in the
// common case. CRCs known from an earlier run (the cache) spare reading
// unchanged files again. A match is always confirmed byte for byte.
//
// Temporary names of interrupted runs found by the walk are decided: put
// back under their save's name when they hold its newest content, removed
// when a save file holds their content, otherwise kept and reported.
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
    // A size with kept files of more than one class.
    static constexpr std::uint32_t kSplit = 0xFFFFFFFE;

    static constexpr std::uint64_t kUnknownSize = UINT64_MAX;

    // A name met by the walk: a save file, or a temporary name. A tree of
    // 200,000 saves holds one of these for each, so it is kept small: the
    // name lives in m_names, the volume and access in the class.
    struct Named {
        std::uint64_t size = 0;
        std::uint64_t index = 0; // the file's identity on the class's volume
        std::int64_t modified = 0;
        // Bytes on disk of the file, as first measured; kept up to date on
        // the name each file's names lead to (now).
        std::uint64_t allocated = kUnknownSize;
        std::uint32_t folder = 0;
        std::uint32_t name = 0; // in m_names
        std::uint32_t cls = 0;  // in m_classInfo
        // The first name met of the file this name leads to after what the
        // run did (in m_files): names of one file share it.
        std::uint32_t now = 0;
        std::uint32_t head = 0, crc = 0; // with kHasHead, kHasCRC
        std::uint16_t nameLength = 0;
        std::uint16_t attributes = 0; // the kAttr* bits, all below 0x10000
        std::uint16_t links = 0;      // names of the file, up to 0xFFFF
        std::uint16_t flags = 0;      // kGone, kHasHead, kHasCRC
    };
    // Deleted during the run.
    static constexpr std::uint16_t kGone = 1;
    // The CRCs known of the file while it has the size and last write listed.
    static constexpr std::uint16_t kHasHead = 2, kHasCRC = 4;

    struct ClassInfo {
        std::uint64_t volume;
        platform::FileAccess access;
    };

    // A kept file: the first met of its content in its class.
    struct KeptFile {
        std::uint32_t file = 0; // in m_files
        std::uint32_t cls = 0;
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
        std::size_t operator()(const Key& key) const noexcept {
            std::uint64_t h = key.size * 0x9E3779B97F4A7C15ull;
            h ^= (std::uint64_t{key.cls} << 32 | key.head) * 0xC2B2AE3D27D4EB4Full;
            h ^= std::uint64_t{key.crc} * 0x165667B19E3779F9ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    // A key level: the kept files by their key there, the key being worked
    // out from the kept file. kSplitBit marks a key of the levels above the
    // last that holds more than one kept file: that file only gives the key.
    static constexpr std::uint32_t kSplitBit = 0x80000000;
    using Slot = SlotTable::Slot;
    static std::uint32_t HashOf(const Key& key) {
        return static_cast<std::uint32_t>(KeyHash()(key));
    }
    Key KeyAt(std::uint32_t slot, int level) const {
        const KeptFile& kept = CRCList[slot & ~kSplitBit];
        return {m_files[kept.file].size, kept.cls, level >= 1 ? kept.head : 0,
                level >= 2 ? kept.crc : 0};
    }
    // The slot of the key, or nothing.
    Slot* LevelFind(int level, const Key& key);
    // Adds the kept file (kept with its key at that level) unless the key is there.
    void LevelInsert(int level, std::uint32_t kept);
    void LevelErase(int level, Slot* slot) { m_levels[level].Erase(slot); }
    // Places a kept file at its key of the level; at the last level, after
    // the kept files that have that key already.
    void PlaceKept(int level, const Key& key, std::uint32_t kept);

    // A file being placed, with what has been worked out of it.
    struct Candidate {
        Candidate(const ResolvedPath& folder, ResolvedPath path, FolderEntry entry,
                  std::uint32_t cls, Named* record)
            : folder(folder), entry(std::move(entry)), cls(cls), record(record),
              m_path(std::move(path)) {}
        // The path is made when first asked for: most files of a run after a
        // run are placed by what is known of them, without being opened.
        Candidate(const ResolvedPath& folder, std::string_view name, FolderEntry entry,
                  std::uint32_t cls, Named* record)
            : folder(folder), entry(std::move(entry)), cls(cls), record(record), m_name(name) {}

        const ResolvedPath& path() {
            if (!m_path)
                m_path = folder.Child(m_name);
            return *m_path;
        }

        const ResolvedPath& folder;
        FolderEntry entry;
        std::uint32_t cls;
        Named* record; // where its CRCs are kept, while it is as listed there
        std::optional<std::uint32_t> head, crc;
        std::optional<platform::FileStamp> stamp; // as it was when last found equal
        std::uint32_t equalTo = kNone;            // the kept file it was found equal to
        std::uint32_t folderIndex = 0;            // of folder, in m_folders
        bool gone = false;                        // no such name any more

    private:
        std::string_view m_name; // in folder, while there is no path yet
        std::optional<ResolvedPath> m_path;
    };

    // A file already found equal to a kept file and linked to it in this run:
    // its further names need no second comparison.
    struct Settled {
        std::uint32_t kept;
        platform::FileStamp stamp, keptStamp;
    };

    enum class Outcome { Linked, Equal, NotFound, Left };
    enum class Comparison { Same, Different, CandidateFailed, KeptFailed };

    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }

    void Execute();
    void Run();

    void Collect(const ResolvedPath& folder, FolderListings& listings, std::size_t ticket);
    std::int64_t MeasureBefore(const std::vector<std::uint32_t>& byFile);
    std::int64_t MeasureAfter(const std::vector<std::pair<std::string, std::uint32_t>>& left);

    void ReadHeadsAhead();
    std::vector<bool> AloneByKnownCRCs() const;
    void ReplaceDuplicates();
    void ReleaseDuplicatePass() {
        CRCList = {};
        for (SlotTable& level : m_levels)
            level = {};
        m_sizeClasses = {};
        m_settled = {};
    }
    void PutBackHidden();
    void DecideHidden();
    std::optional<std::size_t> SaveNamed(std::uint32_t folder, const std::string& name);
    void HandleSaveFile(std::uint32_t index);
    Outcome Find(Candidate& file, bool link, std::uint32_t& stopLevel);
    Outcome TryWith(Candidate& file, std::uint32_t kept, bool link);
    bool PushDown(std::uint32_t kept, int level);
    std::optional<Key> KeyOf(Candidate& file, int level);
    std::optional<Key> KeyOf(std::uint32_t kept, int level);
    void Keep(Candidate& file, std::uint32_t index, int level);
    std::string_view NameOf(const Named& named) const {
        return {m_names[named.name / kNameBlock].get() + named.name % kNameBlock, named.nameLength};
    }
    Named MakeNamed(std::uint32_t folder, const FolderEntry& entry);
    FolderEntry EntryOf(const Named& named) const;
    IdentityKey IdentityKeyOf(const Named& named) const {
        return {m_classInfo[named.cls].volume, named.index};
    }
    // The file of stamp is the one the name was listed with, as it was then.
    bool AsListed(const Named& named, const platform::FileStamp& stamp) const {
        return IdentityOf(stamp.identity) == IdentityKeyOf(named) && stamp.size == named.size &&
               stamp.modified == named.modified;
    }
    // Gives the name the file of stamp, as listed now; its CRCs are unknown.
    void SetFile(Named& named, const platform::FileStamp& stamp);
    ResolvedPath PathOf(const Named& named) const {
        return m_folders[named.folder].Child(NameOf(named));
    }
    ResolvedPath PathOf(const KeptFile& kept) const { return PathOf(m_files[kept.file]); }
    std::uint32_t ClassOf(std::uint64_t volume, const platform::FileAccess& access);
    // Indices of the names in m_files, ordered by the file they were listed
    // with (with now: the file they lead to now), and in the order met among
    // names of one file.
    std::vector<std::uint32_t> ByFile(bool now) const;
    // The first name met of the file identity (in m_files), if any.
    std::optional<std::uint32_t> FirstNameOf(const IdentityKey& identity,
                                             std::uint32_t except = kNone) const;
    void CountRefusal(platform::LinkFailure why);

    void TakeCachedCRCs(const std::vector<std::uint32_t>& byFile);
    void SaveCRCs();
    std::optional<std::uint32_t> CachedHead(const Named* record) const;
    std::optional<std::uint32_t> CachedCRCOf(const Named* record) const;
    void Remember(Named* record, std::optional<std::uint32_t> head,
                  std::optional<std::uint32_t> crc);
    // The CRC of the first block, which is the whole file's for a file no
    // longer than it.
    void RememberHead(Named& record, std::uint32_t head) {
        Remember(&record, head, record.size <= kHeadBytes ? std::optional(head) : std::nullopt);
    }

    std::optional<std::uint32_t> GetFileCRC(const ResolvedPath& path, std::uint64_t limit,
                                            Named* record = nullptr);
    Comparison CompareContent(const ResolvedPath& candidate, const ResolvedPath& kept,
                              platform::FileStamp& candidateStamp, platform::FileStamp& keptStamp);
    // Compares bytes [from, to) of two open files, in the buffers of part.
    Comparison CompareRange(const platform::FileReader& a, const platform::FileReader& b,
                            std::uint64_t from, std::uint64_t to, std::size_t part,
                            const std::atomic<bool>& settled);

    void Send(std::function<void()> call) {
        if (!Stopped() && !Optimizer.m_dispatcher.Send(std::move(call)))
            m_stop = true; // the owner has gone
    }

    TDXSaveGameOpt& Optimizer;
    const std::string Folder;
    const bool Compress;
    std::int32_t ProcessedCount = 0;
    TSaveOptResults m_notes; // the counts beyond the four results

    // What the walk found: every folder walked, the save file names and the
    // temporary names of interrupted runs, in the order met. Deques: Collect
    // walks a folder by a reference to its entry while it adds more, and a
    // tree of many saves would otherwise need, while a vector grows, its old
    // and its new copy at once.
    std::deque<ResolvedPath> m_folders;
    std::deque<Named> m_files;
    std::vector<Named> m_hidden;
    // The names of m_files and m_hidden, one after another in blocks that
    // never move.
    static constexpr std::uint32_t kNameBlock = 65536;
    std::vector<std::unique_ptr<char[]>> m_names;
    std::uint32_t m_nameEnd = kNameBlock; // used in the last block
    // The classes: (volume, owner, group, mode).
    using ClassKey = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    std::map<ClassKey, std::uint32_t> m_classes;
    std::vector<ClassInfo> m_classInfo;
    // Save files that could not be read or measured.
    std::unordered_set<IdentityKey, IdentityHash> m_unreadable;
    // Kept files compressed by this run: measured again at the end.
    std::vector<std::uint32_t> m_compressed;

    // Live during the duplicate pass: kept files in the order met, their
    // classes, and the three key levels.
    std::vector<KeptFile> CRCList;
    SlotTable m_levels[3];
    // Which classes hold kept files of a size, to find equal files of another
    // class: the first class, or kSplit when there are several.
    std::unordered_map<std::uint64_t, std::uint32_t> m_sizeClasses;
    std::unordered_map<IdentityKey, Settled, IdentityHash> m_settled;

    // As the last run left it, less the entries of the files met, whose
    // CRCs the names took over.
    LoadedCRCCache m_cache;
    std::size_t m_cacheTaken = 0; // entries of m_cache the names took
    bool m_cacheChanged = false;  // this run knows what the cache does not

    // Without a handler a progress event would only make the worker wait for
    // the owner's thread for nothing.
    const bool m_reportProgress;
    std::atomic<bool> m_stop{false};
    WorkCrew m_crew;
    // Two blocks for each part of a comparison, the first also for CRCs.
    std::vector<std::array<std::vector<unsigned char>, 2>> m_buffer;
    platform::BackgroundRemover* m_remover = nullptr; // during the duplicate pass
    std::thread m_thread;
};

void TDXSaveGameBase::Execute() {
    try {
        Run();
    } catch (...) {
        // Out of memory, most likely. Each replacement is atomic, so the run
        // can end here with what it has done, and report it.
    }
    m_notes.UnreadableFiles = static_cast<std::int32_t>(m_unreadable.size());
    m_unreadable = {};
    m_folders = {};
    m_files = {};
    m_hidden = {};
    m_names = decltype(m_names)();
    ReleaseDuplicatePass();
    m_cache = {};
    TDXSaveGameOpt& optimizer = Optimizer;
    optimizer.m_notes = m_notes;
    try {
        Send([&optimizer] { optimizer.DoCompleted(); });
    } catch (...) {
        // Nothing is left to undo; the thread must not end by an exception.
    }
}

void TDXSaveGameBase::Run() {
    const std::optional<ResolvedPath> root = platform::Resolve(Folder);
    if (!root) {
        ++m_notes.UnreadableFolders;
        Optimizer.m_initialSize = Optimizer.m_finalSize = 0;
        return;
    }
    // The cache is read and checked while the tree is walked.
    std::future<LoadedCRCCache> cache;
    try {
        cache = std::async(std::launch::async, LoadCRCCache);
    } catch (const std::system_error&) {
        cache = std::async(std::launch::deferred, LoadCRCCache); // no thread to be had
    }
    m_folders.push_back(*root);
    {
        FolderListings listings(m_crew, m_stop);
        Collect(*root, listings, listings.Ask(*root));
    }
    m_cache = cache.get();
    {
        const std::vector<std::uint32_t> byFile = ByFile(false);
        TakeCachedCRCs(byFile);
        Optimizer.m_initialSize = MeasureBefore(byFile);
    }
    if (Stopped())
        return;
    m_buffer.resize(m_crew.helpers() + 1);
    for (auto& part : m_buffer)
        for (auto& buffer : part)
            buffer.resize(kCompareBlock);
    PutBackHidden();
    Optimizer.m_fileCount = static_cast<std::int32_t>(m_files.size());

    ReadHeadsAhead();
    if (Stopped())
        return;

    ProcessedCount = 0;
    std::vector<std::pair<std::string, std::uint32_t>> left;
    {
        platform::BackgroundRemover remover;
        m_remover = &remover;
        ReplaceDuplicates();
        m_remover = nullptr;
        // The space is free, and the report may say so, once the replaced
        // duplicates are gone.
        remover.Wait();
        left = remover.NotRemoved();
    }
    // What this run could not remove is decided as an interrupted run's.
    for (const auto& [host, folder] : left) {
        FolderEntry entry;
        entry.name = NameOfHostPath(host);
        if (auto stamp = platform::StampOf(m_folders[folder].Child(entry.name))) {
            entry.size = stamp->size;
            entry.identity = stamp->identity;
            entry.access = stamp->access;
            entry.modified = stamp->modified;
            m_hidden.push_back(MakeNamed(folder, entry));
        }
    }
    if (!Stopped())
        DecideHidden();
    m_buffer = {};
    if (Stopped())
        return;
    // The duplicate pass is over: its keys go before the sizes are counted
    // and the cache is written.
    ReleaseDuplicatePass();
    Optimizer.m_finalSize = MeasureAfter(left);
    // The names present after the run.
    Optimizer.m_fileCount = static_cast<std::int32_t>(std::count_if(
        m_files.begin(), m_files.end(), [](const Named& named) { return !(named.flags & kGone); }));
    m_hidden = {};
    SaveCRCs();
}

TDXSaveGameBase::Named TDXSaveGameBase::MakeNamed(std::uint32_t folder, const FolderEntry& entry) {
    Named named;
    named.folder = folder;
    const auto length = static_cast<std::uint32_t>(entry.name.size());
    if (length >= kNameBlock || length > UINT16_MAX)
        throw std::length_error("name too long"); // no file system has such names
    if (kNameBlock - m_nameEnd < length) {
        m_names.push_back(std::make_unique<char[]>(kNameBlock));
        m_nameEnd = 0;
    }
    named.name = static_cast<std::uint32_t>(m_names.size() - 1) * kNameBlock + m_nameEnd;
    std::memcpy(m_names.back().get() + m_nameEnd, entry.name.data(), length);
    m_nameEnd += length;
    named.nameLength = static_cast<std::uint16_t>(length);
    named.attributes = static_cast<std::uint16_t>(entry.attributes);
    named.size = entry.size;
    named.index = entry.identity.index;
    named.links = static_cast<std::uint16_t>(std::min<std::uint32_t>(entry.identity.links, 0xFFFF));
    named.cls = ClassOf(entry.identity.volume, entry.access);
    named.modified = entry.modified;
    named.allocated = entry.allocated.value_or(kUnknownSize);
    return named;
}

FolderEntry TDXSaveGameBase::EntryOf(const Named& named) const {
    FolderEntry entry;
    entry.name = NameOf(named);
    entry.attributes = named.attributes;
    entry.size = named.size;
    entry.identity = {m_classInfo[named.cls].volume, named.index, named.links};
    entry.access = m_classInfo[named.cls].access;
    entry.modified = named.modified;
    if (named.allocated != kUnknownSize)
        entry.allocated = named.allocated;
    return entry;
}

void TDXSaveGameBase::SetFile(Named& named, const platform::FileStamp& stamp) {
    named.size = stamp.size;
    named.index = stamp.identity.index;
    named.links = static_cast<std::uint16_t>(std::min<std::uint32_t>(stamp.identity.links, 0xFFFF));
    named.cls = ClassOf(stamp.identity.volume, stamp.access);
    named.modified = stamp.modified;
    named.flags &= static_cast<std::uint16_t>(~(kHasHead | kHasCRC));
    m_cacheChanged = true;
}

std::uint32_t TDXSaveGameBase::ClassOf(std::uint64_t volume, const platform::FileAccess& access) {
    auto [it, added] = m_classes.try_emplace({volume, access.owner, access.group, access.mode},
                                             static_cast<std::uint32_t>(m_classes.size()));
    if (added)
        m_classInfo.push_back({volume, access});
    return it->second;
}

std::vector<std::uint32_t> TDXSaveGameBase::ByFile(bool now) const {
    // Sorted by the digits of the identity, lowest first, each pass keeping
    // the order of the one before (a radix sort): names of one file stay in
    // the order met. A digit that is the same for every name needs no pass,
    // so one volume and small file numbers take a few passes over the names.
    // Volumes by their rank among the volumes met, which keeps an item to
    // sixteen bytes.
    struct Item {
        std::uint64_t index;
        std::uint32_t volume, name;
    };
    if (m_files.empty())
        return {};
    std::vector<std::uint64_t> volumes;
    for (const ClassInfo& info : m_classInfo)
        volumes.push_back(info.volume);
    std::sort(volumes.begin(), volumes.end());
    std::vector<std::uint32_t> rankOf(m_classInfo.size());
    for (std::size_t cls = 0; cls < m_classInfo.size(); ++cls)
        rankOf[cls] = static_cast<std::uint32_t>(
            std::lower_bound(volumes.begin(), volumes.end(), m_classInfo[cls].volume) -
            volumes.begin());
    std::vector<Item> items(m_files.size()), sorted(m_files.size());
    std::uint64_t ranks = 0, indices = 0; // bits that differ from the first name's
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const Named& named = m_files[now ? m_files[i].now : i];
        items[i] = {named.index, rankOf[named.cls], i};
        ranks |= items[i].volume ^ items[0].volume;
        indices |= items[i].index ^ items[0].index;
    }
    constexpr int kDigit = 16;
    constexpr std::uint64_t kDigitMask = (1u << kDigit) - 1;
    for (int field = 0; field < 2; ++field) {
        const std::uint64_t differ = field == 0 ? indices : ranks;
        for (int shift = 0; shift < 64; shift += kDigit) {
            if (((differ >> shift) & kDigitMask) == 0)
                continue;
            auto digit = [&](const Item& item) {
                return ((field == 0 ? item.index : item.volume) >> shift) & kDigitMask;
            };
            std::vector<std::uint32_t> start(1 << kDigit, 0);
            for (const Item& item : items)
                ++start[digit(item)];
            std::uint32_t sum = 0;
            for (std::uint32_t& count : start)
                sum += std::exchange(count, sum);
            for (const Item& item : items)
                sorted[start[digit(item)]++] = item;
            items.swap(sorted);
        }
    }
    std::vector<std::uint32_t> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        order[i] = items[i].name;
    return order;
}

std::optional<std::uint32_t> TDXSaveGameBase::FirstNameOf(const IdentityKey& identity,
                                                          std::uint32_t except) const {
    for (std::uint32_t i = 0; i < m_files.size(); ++i)
        if (i != except && m_files[i].now != except &&
            IdentityKeyOf(m_files[m_files[i].now]) == identity)
            return m_files[i].now;
    return std::nullopt;
}

// Depth first in listing order. Links are neither entered nor taken for save
// files, and a name with a backslash in it has no Windows path to be reached
// by.
void TDXSaveGameBase::Collect(const ResolvedPath& folder, FolderListings& listings,
                              std::size_t ticket) {
    const auto index = static_cast<std::uint32_t>(m_folders.size() - 1);
    bool listed = false;
    std::vector<FolderEntry> entries = listings.Take(ticket, listed);
    if (!listed) {
        // A root that does not exist is a tree without save files.
        if (index != 0 || FolderExists(Folder))
            ++m_notes.UnreadableFolders;
        return;
    }
    auto walked = [](const FolderEntry& entry) {
        return !(entry.attributes & platform::kAttrReparsePoint) &&
               entry.name.find('\\') == std::string::npos &&
               entry.attributes & platform::kAttrDirectory && entry.name != "." &&
               entry.name != ".." && entry.name != kSkippedFolder;
    };
    // Every subfolder is asked for before the first is walked, so that the
    // helpers list ahead.
    std::vector<std::size_t> tickets;
    for (const FolderEntry& entry : entries)
        if (walked(entry))
            tickets.push_back(listings.Ask(folder.Subfolder(entry.name)));
    std::size_t next = 0;
    for (FolderEntry& entry : entries) {
        if (Stopped())
            return;
        if (walked(entry)) {
            m_folders.push_back(folder.Subfolder(entry.name));
            Collect(m_folders.back(), listings, tickets[next++]);
            continue;
        }
        if (entry.attributes & (platform::kAttrReparsePoint | platform::kAttrDirectory) ||
            entry.name.find('\\') != std::string::npos)
            continue;
        if (IsSaveFileName(entry.name)) {
            m_files.push_back(MakeNamed(index, entry));
            m_files.back().now = static_cast<std::uint32_t>(m_files.size() - 1);
        } else if (platform::IsTemporaryLinkName(entry.name)) {
            m_hidden.push_back(MakeNamed(index, entry));
        }
    }
}

// The save files' space before the run: each file once, however many names
// it has. Every name of a file comes to lead to the first name met of it.
std::int64_t TDXSaveGameBase::MeasureBefore(const std::vector<std::uint32_t>& order) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < order.size();) {
        if (Stopped())
            return total;
        Named& first = m_files[order[i]];
        const IdentityKey key = IdentityKeyOf(first);
        bool compressedUnknown = false;
        std::optional<std::uint64_t> size;
        if (first.allocated != kUnknownSize)
            size = first.allocated;
        else
            size = platform::SizeOnDisk(PathOf(first), compressedUnknown);
        if (compressedUnknown)
            m_notes.CompressedSizeUnknown = true;
        first.allocated = size.value_or(kUnknownSize);
        if (size)
            total += static_cast<std::int64_t>(*size);
        else
            m_unreadable.insert(key);
        for (++i; i < order.size() && IdentityKeyOf(m_files[order[i]]) == key; ++i)
            m_files[order[i]].now = first.now;
    }
    return total;
}

// The space after the run, as du would see it: each file the save names lead
// to now, once, kept files compressed by the run measured again, and what
// the run could not remove.
std::int64_t
TDXSaveGameBase::MeasureAfter(const std::vector<std::pair<std::string, std::uint32_t>>& left) {
    for (std::uint32_t file : m_compressed) {
        Named& named = m_files[m_files[file].now];
        bool compressedUnknown = false;
        if (auto size = platform::SizeOnDisk(PathOf(m_files[file]), compressedUnknown))
            named.allocated = *size;
        if (compressedUnknown)
            m_notes.CompressedSizeUnknown = true;
    }
    std::int64_t total = 0;
    std::vector<bool> counted(m_files.size());
    for (const Named& named : m_files) {
        if (named.flags & kGone || counted[named.now])
            continue;
        counted[named.now] = true;
        if (m_files[named.now].allocated != kUnknownSize)
            total += static_cast<std::int64_t>(m_files[named.now].allocated);
    }
    for (const auto& [host, folder] : left) {
        const ResolvedPath path = m_folders[folder].Child(NameOfHostPath(host));
        auto stamp = platform::StampOf(path);
        if (!stamp)
            continue;
        const std::optional<std::uint32_t> first = FirstNameOf(IdentityOf(stamp->identity));
        if (first && counted[*first] && m_files[*first].allocated != kUnknownSize)
            continue;
        if (auto size = platform::SizeOnDisk(path))
            total += static_cast<std::int64_t>(*size);
    }
    return total;
}

// Files of a size that kReadHeadsFrom or more files of a class share will be
// told apart by their first block: it is read here for all of them that have
// no CRC of it yet, on every thread at once, instead of one file after
// another during the pass. What a file that cannot be read, or is not as
// listed, gives is dropped: the pass finds it as it finds it.
void TDXSaveGameBase::ReadHeadsAhead() {
    struct Item {
        std::uint64_t size;
        std::uint32_t cls;
        std::uint32_t file;
    };
    auto unknown = [this](std::uint32_t i) {
        const Named& named = m_files[i];
        return named.now == i && named.size > 0 && !(named.flags & kHasHead);
    };
    std::uint32_t first = 0;
    while (first < m_files.size() && !unknown(first))
        ++first;
    if (first == m_files.size())
        return; // every one known (a run after a run), or nothing to read
    std::vector<Item> items;
    for (std::uint32_t i = 0; i < m_files.size(); ++i) {
        const Named& named = m_files[i];
        if (named.now == i && named.size > 0)
            items.push_back({named.size, named.cls, i});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::tie(a.cls, a.size, a.file) < std::tie(b.cls, b.size, b.file);
    });
    std::vector<std::uint32_t> wanted;
    for (std::size_t i = 0, end; i < items.size(); i = end) {
        for (end = i + 1; end < items.size() && items[end].cls == items[i].cls &&
                          items[end].size == items[i].size;
             ++end) {
        }
        if (end - i >= kReadHeadsFrom)
            for (std::size_t k = i; k < end; ++k)
                if (!(m_files[items[k].file].flags & kHasHead))
                    wanted.push_back(items[k].file);
    }
    items = {};
    // In the order of the names met, which is close to the order on disk.
    std::sort(wanted.begin(), wanted.end());
    constexpr std::uint64_t kNotRead = UINT64_MAX;
    std::vector<std::uint64_t> heads(wanted.size(), kNotRead);
    m_crew.ForEach(wanted.size(), [&](std::size_t i) {
        if (Stopped())
            return;
        const Named& named = m_files[wanted[i]];
        platform::FileReader reader(PathOf(named));
        unsigned char block[kHeadBytes];
        const std::ptrdiff_t n = reader ? reader.Read(block, sizeof block) : -1;
        if (n < 0 || !AsListed(named, reader.stamp()))
            return;
        heads[i] = FinishCRC32(UpdateCRC32(block, static_cast<std::size_t>(n), kCRC32Start));
    });
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (heads[i] != kNotRead)
            RememberHead(m_files[wanted[i]], static_cast<std::uint32_t>(heads[i]));
}

// The save names whose content no other save name can hold, by the CRCs
// known before the duplicate pass (the last run's, or read ahead): the CRC of
// the first block of each is known, every other name of its size has its own
// known, and none of those is the same. Equal files have equal CRCs, so the
// pass could only keep these, and it passes over them: a run after a run
// where nothing changed builds no key levels.
// Not when every kept file is to be compressed, nor while names of an
// interrupted run are to be decided: those are looked for among all kept files.
std::vector<bool> TDXSaveGameBase::AloneByKnownCRCs() const {
    std::vector<bool> alone(m_files.size());
    if (Compress || !m_hidden.empty())
        return alone;
    std::size_t known = 0;
    for (const Named& named : m_files)
        known += (named.flags & kHasHead) != 0;
    if (known == 0)
        return alone;
    std::unordered_set<std::uint64_t> unknownSizes;
    for (const Named& named : m_files)
        if (!(named.flags & kHasHead))
            unknownSizes.insert(named.size);
    SlotTable seen; // the first name met of each size and first block's CRC
    seen.Reserve(known);
    for (std::uint32_t i = 0; i < m_files.size(); ++i) {
        const Named& named = m_files[i];
        if (!(named.flags & kHasHead) || unknownSizes.count(named.size))
            continue;
        const std::uint32_t hash = HashOf({named.size, 0, named.head, 0}); // of any class
        auto same = [&](std::uint32_t other) {
            return m_files[other].size == named.size && m_files[other].head == named.head;
        };
        if (Slot* first = seen.Find(hash, same)) {
            alone[first->value] = false;
        } else {
            seen.Insert(i, hash, same);
            alone[i] = true;
        }
    }
    return alone;
}

void TDXSaveGameBase::ReplaceDuplicates() {
    const std::vector<bool> alone = AloneByKnownCRCs();
    std::size_t files = 0; // each counted at its first name
    for (std::uint32_t i = 0; i < m_files.size(); ++i)
        files += m_files[i].now == i && !alone[i];
    CRCList.reserve(files);
    for (std::uint32_t i = 0; i < m_files.size(); ++i) {
        if (Stopped())
            return;
        if (!alone[i])
            HandleSaveFile(i);
        ++ProcessedCount;
        if (!m_reportProgress)
            continue;
        const std::int32_t processed = ProcessedCount;
        const std::int32_t total = Optimizer.m_fileCount;
        TDXSaveGameOpt& optimizer = Optimizer;
        Send([&optimizer, processed, total] { optimizer.DoProgress(processed, total); });
    }
}

std::optional<std::size_t> TDXSaveGameBase::SaveNamed(std::uint32_t folder,
                                                      const std::string& name) {
    for (std::size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i].folder == folder && NameOf(m_files[i]) == name)
            return i;
    return std::nullopt;
}

// Before the duplicate pass: a temporary name that holds its save's newest
// content goes back under the save's name. The save's name is missing (a run
// killed while the save was moved aside): the copy takes it again. The name
// leads to older content that other names also hold (a link the killed run
// made): the copy's content takes its place.
void TDXSaveGameBase::PutBackHidden() {
    // The name at index leads to the file of stamp from now on.
    auto leadTo = [this](std::uint32_t index, const platform::FileStamp& stamp,
                         const ResolvedPath& path) {
        if (auto first = FirstNameOf(IdentityOf(stamp.identity), index)) {
            m_files[index].now = *first;
            return;
        }
        m_files[index].now = index;
        if (auto size = platform::SizeOnDisk(path))
            m_files[index].allocated = *size;
        else
            m_files[index].allocated = kUnknownSize;
    };
    for (Named& hidden : m_hidden) {
        if (Stopped())
            return;
        const std::string saveName = platform::SaveNameOfTemporary(NameOf(hidden));
        if (saveName.empty())
            continue;
        const ResolvedPath path = PathOf(hidden);
        const ResolvedPath savePath = m_folders[hidden.folder].Child(saveName);
        const std::optional<platform::FileStamp> stamp = platform::StampOf(path);
        if (!stamp)
            continue;
        const std::optional<std::size_t> save = SaveNamed(hidden.folder, saveName);
        if (!save) {
            if (platform::GetFileIdentity(savePath.path()) ||
                !platform::LinkUnderFreeName(path, savePath))
                continue;
            // Some file systems (FUSE) show the new name's count late: what
            // is not removed here is decided after the pass.
            if (platform::RemoveLeftoverLink(path, stamp->identity))
                hidden.nameLength = 0;
            ++m_notes.LeftoversRestored;
            FolderEntry entry = EntryOf(hidden);
            entry.name = saveName;
            m_files.push_back(MakeNamed(hidden.folder, entry));
            leadTo(static_cast<std::uint32_t>(m_files.size() - 1), *stamp, savePath);
            continue;
        }
        const auto index = static_cast<std::uint32_t>(*save);
        Named& named = m_files[index];
        if (SameFile({m_classInfo[named.cls].volume, named.index, 0}, stamp->identity) ||
            stamp->modified <= named.modified)
            continue;
        std::size_t names = 0;
        for (const Named& other : m_files)
            names += other.now == named.now;
        if (names < 2)
            continue; // its content has no other name: not ours to replace
        const std::optional<platform::FileStamp> saveStamp = platform::StampOf(savePath);
        // A copy equal to its save is no newer content: it only goes (after
        // the pass).
        platform::FileStamp a, b;
        if (!saveStamp || CompareContent(path, savePath, a, b) != Comparison::Different)
            continue;
        platform::LinkFailure why = platform::LinkFailure::Unknown;
        if (!saveStamp || !platform::ReplaceWithHardLink(savePath, *saveStamp, path, *stamp, why))
            continue;
        const bool removed = platform::RemoveLeftoverLink(path, stamp->identity);
        ++m_notes.LeftoversRestored;
        if (named.now == index) {
            // The other names of its old file now lead to the next one met.
            std::optional<std::uint32_t> next;
            for (std::uint32_t i = 0; i < m_files.size(); ++i) {
                if (i == index || m_files[i].now != index)
                    continue;
                if (!next) {
                    next = i;
                    m_files[i].allocated = named.allocated;
                }
                m_files[i].now = *next;
            }
        }
        SetFile(named, *stamp);
        named.allocated = kUnknownSize;
        leadTo(index, *stamp, savePath);
        if (removed)
            hidden.nameLength = 0;
    }
}

// After the duplicate pass: a temporary name that is another name of a save
// file, or holds the content of one, goes; anything else stays and is
// reported. Nothing of the optimizer's is left unexplained.
void TDXSaveGameBase::DecideHidden() {
    if (m_hidden.empty())
        return; // no set of every save file for nothing
    std::vector<IdentityKey> saves;
    saves.reserve(m_files.size());
    for (const Named& named : m_files)
        saves.push_back(IdentityKeyOf(m_files[named.now]));
    auto less = [](const IdentityKey& a, const IdentityKey& b) {
        return std::tie(a.volume, a.index) < std::tie(b.volume, b.index);
    };
    std::sort(saves.begin(), saves.end(), less);
    for (Named& hidden : m_hidden) {
        if (Stopped())
            return;
        if (hidden.nameLength == 0)
            continue; // put back already
        const ResolvedPath path = PathOf(hidden);
        const std::optional<platform::FileStamp> stamp = platform::StampOf(path);
        if (!stamp)
            continue; // gone meanwhile
        if (std::binary_search(saves.begin(), saves.end(), IdentityOf(stamp->identity), less) &&
            platform::RemoveLeftoverLink(path, stamp->identity)) {
            ++m_notes.LeftoversRemoved;
            continue;
        }
        {
            FolderEntry entry = EntryOf(hidden);
            const bool asListed = AsListed(hidden, *stamp);
            entry.size = stamp->size;
            entry.identity = stamp->identity;
            entry.access = stamp->access;
            entry.modified = stamp->modified;
            const std::uint32_t cls = ClassOf(entry.identity.volume, entry.access);
            Candidate file(m_folders[hidden.folder], path, std::move(entry), cls,
                           asListed ? &hidden : nullptr);
            file.folderIndex = hidden.folder;
            std::uint32_t unused = 0;
            if (Find(file, false, unused) == Outcome::Equal && file.stamp &&
                platform::RemoveLeftoverCopy(file.path(), *file.stamp)) {
                ++m_notes.LeftoversRemoved;
                continue;
            }
            // Not a save file: it is not among those that could not be read.
            m_unreadable.erase(IdentityOf(file.entry.identity));
        }
        m_notes.LeftoversKept.push_back(path.path());
    }
}

void TDXSaveGameBase::CountRefusal(platform::LinkFailure why) {
    switch (why) {
    case platform::LinkFailure::DuplicateRefused:
        ++m_notes.NotReplacedLocked;
        break;
    case platform::LinkFailure::ReadOnlyVolume:
        ++m_notes.NotReplacedReadOnly;
        break;
    case platform::LinkFailure::NoSpace:
        ++m_notes.NotReplacedNoSpace;
        break;
    case platform::LinkFailure::IoError:
        ++m_notes.NotReplacedFailed;
        break;
    default:
        break;
    }
}

void TDXSaveGameBase::HandleSaveFile(std::uint32_t index) {
    Named& named = m_files[index];
    const ResolvedPath& folder = m_folders[named.folder];
    Candidate file(folder, NameOf(named), EntryOf(named), named.cls, &named);
    file.folderIndex = named.folder;
    const FolderEntry& entry = file.entry;

    // A further name of a file this run already linked to a kept file: one
    // file, settled once. It needs only to be still as it was compared.
    if (entry.identity.links > 1) {
        auto settled = m_settled.find(IdentityOf(entry.identity));
        if (settled != m_settled.end() && CRCList[settled->second.kept].usable) {
            const Settled& known = settled->second;
            std::optional<platform::FileStamp> now = platform::StampOf(file.path());
            if (now && now->SameContent(known.stamp) && now->access == known.stamp.access) {
                KeptFile& kept = CRCList[known.kept];
                platform::LinkFailure why = platform::LinkFailure::Unknown;
                if (m_remover)
                    m_remover->SetTag(named.folder);
                if (platform::ReplaceWithHardLink(file.path(), *now, PathOf(kept), known.keptStamp,
                                                  why, m_remover)) {
                    ++Optimizer.m_duplicateCount;
                    named.now = m_files[kept.file].now;
                    return;
                }
                CountRefusal(why);
                if (why != platform::LinkFailure::DuplicateChanged &&
                    why != platform::LinkFailure::Unknown)
                    return;
            }
        }
    }

    std::uint32_t level = 0;
    const Outcome outcome = Find(file, true, level);
    if (outcome == Outcome::Linked) {
        named.now = m_files[CRCList[file.equalTo].file].now;
        return;
    }
    if (outcome != Outcome::NotFound) {
        if (file.gone)
            named.flags |= kGone;
        return;
    }

    // Kept; equal files of other classes on its volume are counted.
    auto [sizeClass, first] = m_sizeClasses.try_emplace(entry.size, file.cls);
    if (!first && sizeClass->second != file.cls) {
        std::vector<std::uint32_t> others;
        for (const auto& [key, cls] : m_classes)
            if (cls != file.cls && std::get<0>(key) == entry.identity.volume &&
                LevelFind(0, {entry.size, cls, 0, 0}))
                others.push_back(cls);
        for (std::uint32_t cls : others) {
            Candidate probe(folder, file.path(), entry, cls, &named);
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
    Keep(file, index, static_cast<int>(level));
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
            if (Stopped())
                return Outcome::Left;
            if (!platform::StampOf(file.path()))
                file.gone = true; // deleted meanwhile
            else
                m_unreadable.insert(IdentityOf(file.entry.identity));
            return Outcome::Left;
        }
        Slot* found = LevelFind(level, *key);
        if (!found) {
            stopLevel = static_cast<std::uint32_t>(level);
            return Outcome::NotFound;
        }
        if (level < 2 && (found->value & kSplitBit))
            continue;
        if (level < 2) {
            const std::uint32_t kept = found->value;
            Outcome outcome = TryWith(file, kept, link);
            if (outcome != Outcome::NotFound)
                return outcome;
            if (!link)
                return Outcome::NotFound; // the one kept file of this key differs
            if (!CRCList[kept].usable || !CRCList[kept].target) {
                // It leaves the index; the file takes its place.
                LevelErase(level, found);
                stopLevel = static_cast<std::uint32_t>(level);
                return Outcome::NotFound;
            }
            // Two different files at this key: both go one level deeper.
            found->value |= kSplitBit;
            if (!PushDown(kept, level + 1))
                CRCList[kept].usable = false;
            continue;
        }
        for (std::uint32_t kept = found->value; kept != kNone; kept = CRCList[kept].next) {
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
    Named& keptNamed = m_files[kept.file];
    if (IdentityKeyOf(keptNamed) == IdentityOf(file.entry.identity)) {
        file.equalTo = index;
        if (!link) {
            file.stamp = platform::StampOf(file.path());
            return Outcome::Equal;
        }
        ++m_notes.AlreadyLinked; // nothing for this run to do
        return Outcome::Linked;
    }
    // CRCs of an earlier run that differ tell the two apart without reading
    // them (never that they are equal: that takes the comparison below).
    auto differ = [](std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
        return a && b && *a != *b;
    };
    if (differ(CachedCRCOf(file.record), CachedCRCOf(&keptNamed)) ||
        differ(CachedHead(file.record), CachedHead(&keptNamed)))
        return Outcome::NotFound;
    platform::FileStamp stamp, keptStamp;
    switch (CompareContent(file.path(), PathOf(kept), stamp, keptStamp)) {
    case Comparison::Different:
        return Outcome::NotFound;
    case Comparison::CandidateFailed:
        if (Stopped())
            return Outcome::Left;
        // Deleted meanwhile, or there but not readable.
        if (!platform::StampOf(file.path()))
            file.gone = true;
        else
            m_unreadable.insert(IdentityOf(file.entry.identity));
        return Outcome::Left;
    case Comparison::KeptFailed:
        kept.usable = false;
        return Outcome::NotFound;
    case Comparison::Same:
        break;
    }
    file.equalTo = index;
    if (!link) {
        file.stamp = stamp;
        return Outcome::Equal;
    }
    platform::LinkFailure why = platform::LinkFailure::Unknown;
    if (m_remover)
        m_remover->SetTag(file.folderIndex);
    if (platform::ReplaceWithHardLink(file.path(), stamp, PathOf(kept), keptStamp, why,
                                      m_remover)) {
        ++Optimizer.m_duplicateCount;
        if (file.entry.identity.links > 1)
            m_settled.emplace(IdentityOf(file.entry.identity), Settled{index, stamp, keptStamp});
        return Outcome::Linked;
    }
    if (why == platform::LinkFailure::Unknown) {
        // The platform does not say why: when the file is still the one
        // compared, the kept file was what failed, unless the file is
        // read-only.
        std::optional<platform::FileStamp> now = platform::StampOf(file.path());
        why = !now || !now->SameContent(stamp) ? platform::LinkFailure::DuplicateChanged
              : (file.entry.attributes & platform::kAttrReadOnly)
                  ? platform::LinkFailure::DuplicateRefused
                  : platform::LinkFailure::KeptRefused;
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
        CountRefusal(why);
        return Outcome::Left;
    }
}

std::optional<std::uint32_t> TDXSaveGameBase::CachedHead(const Named* record) const {
    if (!record || !(record->flags & kHasHead))
        return std::nullopt;
    return record->head;
}

std::optional<std::uint32_t> TDXSaveGameBase::CachedCRCOf(const Named* record) const {
    if (!record || !(record->flags & kHasCRC))
        return std::nullopt;
    return record->crc;
}

// Keeps what is known of the file's CRCs, for this run and the next.
void TDXSaveGameBase::Remember(Named* record, std::optional<std::uint32_t> head,
                               std::optional<std::uint32_t> crc) {
    if (!record)
        return;
    if ((head && (!(record->flags & kHasHead) || record->head != *head)) ||
        (crc && (!(record->flags & kHasCRC) || record->crc != *crc)))
        m_cacheChanged = true;
    if (head) {
        record->head = *head;
        record->flags |= kHasHead;
    }
    if (crc) {
        record->crc = *crc;
        record->flags |= kHasCRC;
    }
}

// The CRCs the last run knew of the files met, while they are as it knew
// them, go on their names; the cache keeps only those of files not met.
void TDXSaveGameBase::TakeCachedCRCs(const std::vector<std::uint32_t>& byFile) {
    if (m_cache.empty())
        return;
    std::vector<bool> met(m_cache.size());
    auto take = [&](Named& named, std::size_t at) {
        m_cacheTaken += !met[at];
        met[at] = true;
        const CachedCRC cached = m_cache.At(at);
        if (cached.size != named.size || cached.modified != named.modified) {
            m_cacheChanged = true; // an entry out of date goes
            return;
        }
        named.head = cached.head;
        named.crc = cached.crc;
        named.flags |= (cached.hasHead ? kHasHead : 0) | (cached.hasCRC ? kHasCRC : 0);
    };
    // Both in the order of the files' identities: one pass over each.
    std::size_t at = 0;
    for (std::uint32_t index : byFile) {
        Named& named = m_files[index];
        const IdentityKey key = IdentityKeyOf(named);
        while (at < m_cache.size() && KeyLess(m_cache.KeyAt(at), key))
            ++at;
        if (at < m_cache.size() && m_cache.KeyAt(at) == key)
            take(named, at);
    }
    for (Named& named : m_hidden) {
        const std::size_t found = m_cache.IndexOf(IdentityKeyOf(named));
        if (found != LoadedCRCCache::kMissing) {
            take(named, found);
            m_cacheChanged = true; // what temporary names knew is not written
        }
    }
    m_cache.DropMarked(met);
}

// Writes the cache in the order of the files' identities: what this run
// knows of the files the save names were listed with, and what the last run
// knew of files not met, as many of those as fit in kCacheLimit.
void TDXSaveGameBase::SaveCRCs() {
    const std::string path = CachePath();
    if (path.empty())
        return;
    // A run that learnt nothing and found every entry as it was would write
    // the same file again.
    const std::size_t unmet = m_cache.size();
    const std::size_t kept =
        m_cacheTaken < kCacheLimit ? std::min(kCacheLimit - m_cacheTaken, unmet) : 0;
    if (!m_cacheChanged && m_cache.ordered && kept == unmet &&
        m_cache.fileSize == kCacheHeader + (m_cacheTaken + unmet) * kCacheRecord + 4)
        return;
    const std::vector<std::uint32_t> order = ByFile(false);
    auto known = [this](std::uint32_t index) {
        return (m_files[index].flags & (kHasHead | kHasCRC)) != 0;
    };
    // Each file once, by the first of its names that knows its CRCs.
    auto written = [&](std::size_t i) {
        if (!known(order[i]))
            return false;
        const IdentityKey key = IdentityKeyOf(m_files[order[i]]);
        for (std::size_t j = i; j-- > 0 && IdentityKeyOf(m_files[order[j]]) == key;)
            if (known(order[j]))
                return false;
        return true;
    };
    std::size_t count = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        count += written(i);
    const std::size_t older =
        count < kCacheLimit ? std::min(kCacheLimit - count, m_cache.size()) : 0;
    CRCCacheWriter out(count + older);
    std::size_t at = 0; // in m_cache, up to older
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!written(i))
            continue;
        const Named& named = m_files[order[i]];
        const IdentityKey key = IdentityKeyOf(named);
        for (; at < older && KeyLess(m_cache.KeyAt(at), key); ++at)
            out.AddRaw(m_cache.Raw(at));
        if (at < older && m_cache.KeyAt(at) == key)
            ++at; // what this run knows comes first
        CachedCRC entry;
        entry.size = named.size;
        entry.modified = named.modified;
        entry.head = named.head;
        entry.crc = named.crc;
        entry.hasHead = named.flags & kHasHead;
        entry.hasCRC = named.flags & kHasCRC;
        out.Add(key, entry);
    }
    for (; at < older; ++at)
        out.AddRaw(m_cache.Raw(at));
    m_files = {};
    m_names = decltype(m_names)();
    const std::size_t oldSize = m_cache.fileSize;
    const std::uint32_t oldCRC = m_cache.fileCRC;
    m_cache = {};
    out.Write(path, oldSize, oldCRC);
}

std::optional<TDXSaveGameBase::Key> TDXSaveGameBase::KeyOf(Candidate& file, int level) {
    Key key{file.entry.size, file.cls, 0, 0};
    if (level >= 1) {
        if (!file.head) {
            file.head = CachedHead(file.record);
            if (!file.head)
                file.head = GetFileCRC(file.path(), kHeadBytes, file.record);
        }
        if (!file.head)
            return std::nullopt;
        key.head = *file.head;
    }
    if (level >= 2) {
        // A file no longer than its first block has its CRC already.
        if (!file.crc) {
            file.crc = file.entry.size <= kHeadBytes ? file.head : CachedCRCOf(file.record);
            if (!file.crc)
                file.crc = GetFileCRC(file.path(), UINT64_MAX, file.record);
            else
                Remember(file.record, std::nullopt, file.crc);
        }
        if (!file.crc)
            return std::nullopt;
        key.crc = *file.crc;
    }
    return key;
}

std::optional<TDXSaveGameBase::Key> TDXSaveGameBase::KeyOf(std::uint32_t index, int level) {
    // Called once per level, in order: the key of the level above is known.
    KeptFile& kept = CRCList[index];
    Named& named = m_files[kept.file];
    Key key{named.size, kept.cls, kept.head, kept.crc};
    if (level == 1) {
        std::optional<std::uint32_t> head = CachedHead(&named);
        if (!head)
            head = GetFileCRC(PathOf(kept), kHeadBytes, &named);
        if (!head)
            return std::nullopt;
        key.head = kept.head = *head;
    }
    if (level == 2) {
        std::optional<std::uint32_t> crc = named.size <= kHeadBytes
                                               ? std::optional<std::uint32_t>(kept.head)
                                               : CachedCRCOf(&named);
        if (crc)
            Remember(&named, std::nullopt, crc);
        else
            crc = GetFileCRC(PathOf(kept), UINT64_MAX, &named);
        if (!crc)
            return std::nullopt;
        key.crc = kept.crc = *crc;
    }
    return key;
}

TDXSaveGameBase::Slot* TDXSaveGameBase::LevelFind(int level, const Key& key) {
    return m_levels[level].Find(HashOf(key),
                                [&](std::uint32_t kept) { return KeyAt(kept, level) == key; });
}

void TDXSaveGameBase::LevelInsert(int level, std::uint32_t kept) {
    const Key key = KeyAt(kept, level);
    m_levels[level].Insert(kept, HashOf(key),
                           [&](std::uint32_t other) { return KeyAt(other, level) == key; });
}

void TDXSaveGameBase::PlaceKept(int level, const Key& key, std::uint32_t kept) {
    Slot* found = level < 2 ? nullptr : LevelFind(2, key);
    if (!found) {
        LevelInsert(level, kept);
        return;
    }
    std::uint32_t last = found->value;
    while (CRCList[last].next != kNone)
        last = CRCList[last].next;
    CRCList[last].next = kept;
}

// Moves a kept file from a key level that now holds two to the next one; its
// key there is new, as the level above held it alone.
bool TDXSaveGameBase::PushDown(std::uint32_t index, int level) {
    std::optional<Key> key = KeyOf(index, level);
    if (!key)
        return false;
    PlaceKept(level, *key, index);
    return true;
}

void TDXSaveGameBase::Keep(Candidate& file, std::uint32_t fileIndex, int level) {
    if (Stopped())
        return;
    if (Compress && !(file.entry.attributes & platform::kAttrCompressed)) {
        // Rewriting data shared with another file (a reflinked copy) would
        // unshare it: more space taken, not less.
        if (platform::DataIsShared(file.path())) {
            ++m_notes.SharedNotCompressed;
        } else {
            try {
                if (SetNTFSCompression(file.path().path(), true))
                    m_compressed.push_back(fileIndex);
                else
                    ++m_notes.NotCompressed;
            } catch (const std::runtime_error&) {
                ++m_notes.NotCompressed;
            }
        }
    }
    const auto index = static_cast<std::uint32_t>(CRCList.size());
    KeptFile kept;
    kept.file = fileIndex;
    kept.cls = file.cls;
    kept.head = file.head.value_or(0);
    kept.crc = file.crc.value_or(0);
    CRCList.push_back(kept);
    PlaceKept(level,
              {file.entry.size, file.cls, level >= 1 ? *file.head : 0, level >= 2 ? *file.crc : 0},
              index);
}

// The CRC-32 of the file's first limit bytes; nothing when it cannot be read
// or the run is stopping. With record, the result is kept there when the
// file read is the one listed.
std::optional<std::uint32_t> TDXSaveGameBase::GetFileCRC(const ResolvedPath& path,
                                                         std::uint64_t limit, Named* record) {
    platform::FileReader reader(path);
    if (!reader)
        return std::nullopt;
    const std::uint64_t wanted = limit;
    std::uint32_t reg = kCRC32Start;
    while (limit > 0) {
        if (Stopped())
            return std::nullopt;
        std::size_t want = limit < kCRCBlock ? static_cast<std::size_t>(limit) : kCRCBlock;
        std::ptrdiff_t n = reader.Read(m_buffer[0][0].data(), want);
        if (n < 0)
            return std::nullopt;
        reg = UpdateCRC32(m_buffer[0][0].data(), static_cast<std::size_t>(n), reg);
        if (static_cast<std::size_t>(n) < want)
            break;
        limit -= static_cast<std::uint64_t>(n);
    }
    const std::uint32_t crc = FinishCRC32(reg);
    if (record && AsListed(*record, reader.stamp())) {
        if (wanted == kHeadBytes)
            RememberHead(*record, crc);
        else
            Remember(record, record->size <= kHeadBytes ? std::optional(crc) : std::nullopt, crc);
    }
    return crc;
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
    const std::uint64_t size = a.stamp().size;
    if (size != b.stamp().size)
        return Comparison::Different;
    // A large file in parts of whole blocks, one per thread; the first part
    // that tells the answer ends the others.
    std::size_t parts = 1;
    if (size >= kSplitCompareFrom)
        parts = static_cast<std::size_t>(
            std::min<std::uint64_t>(m_buffer.size(), size / (kSplitCompareFrom / 2)));
    const std::uint64_t blocks = (size + kCompareBlock - 1) / kCompareBlock;
    std::atomic<bool> settled{false};
    std::vector<Comparison> outcome(parts, Comparison::Same);
    m_crew.ForEach(parts, [&](std::size_t part) {
        const std::uint64_t from = blocks * part / parts * kCompareBlock;
        const std::uint64_t to = std::min(size, blocks * (part + 1) / parts * kCompareBlock);
        outcome[part] = CompareRange(a, b, from, to, part, settled);
        if (outcome[part] != Comparison::Same)
            settled = true;
    });
    // A failure counts before a difference: the file that failed is marked.
    for (Comparison failure :
         {Comparison::CandidateFailed, Comparison::KeptFailed, Comparison::Different})
        if (std::find(outcome.begin(), outcome.end(), failure) != outcome.end())
            return failure;
    return Stopped() ? Comparison::CandidateFailed : Comparison::Same;
}

TDXSaveGameBase::Comparison TDXSaveGameBase::CompareRange(const platform::FileReader& a,
                                                          const platform::FileReader& b,
                                                          std::uint64_t from, std::uint64_t to,
                                                          std::size_t part,
                                                          const std::atomic<bool>& settled) {
    auto& [bufferA, bufferB] = m_buffer[part];
    while (from < to) {
        if (Stopped())
            return Comparison::CandidateFailed; // left as it is
        if (settled.load(std::memory_order_relaxed))
            return Comparison::Same; // another part tells the answer
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kCompareBlock, to - from));
        std::ptrdiff_t na = a.ReadAt(from, bufferA.data(), want);
        if (na < 0)
            return Comparison::CandidateFailed;
        std::ptrdiff_t nb = b.ReadAt(from, bufferB.data(), want);
        if (nb < 0)
            return Comparison::KeptFailed;
        // Shorter than opened: cut short meanwhile, so not the same.
        if (na != nb || static_cast<std::size_t>(na) != want ||
            std::memcmp(bufferA.data(), bufferB.data(), want) != 0)
            return Comparison::Different;
        from += want;
    }
    return Comparison::Same;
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
