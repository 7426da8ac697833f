#include "savegameutils.h"

#include "d3_crc32.h"

#include "system/dcommon.h"
#include "system/fileio.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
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

IdentityKey KeyOf(const platform::FileIdentity& identity) {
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
    // A kept file: the first met of its content.
    struct KeptFile {
        TFileCRCUnit unit;
        ResolvedPath place;
        platform::FileIdentity identity;
        std::optional<std::uint32_t> head; // CRC-32 of the first kHeadBytes
        bool crcKnown = false;
        bool usable = true; // false once it could not be read
    };

    enum class Comparison { Same, Different, CandidateFailed, KeptFailed };

    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }

    void Execute();

    template <typename Handle> void Walk(const ResolvedPath& folder, const Handle& handle);

    std::int64_t GetFolderSizeOnDisk(const std::optional<ResolvedPath>& folder);
    void ScanSizes(const ResolvedPath& folder, std::int64_t& total);
    std::ptrdiff_t FindFileIndex(const platform::FileIdentity& identity) const;

    void ReplaceDuplicates(const std::optional<ResolvedPath>& folder);
    void ScanDuplicates(const ResolvedPath& folder);
    void HandleSaveFile(const ResolvedPath& folder, const FolderEntry& entry);
    void Keep(ResolvedPath file, const FolderEntry& entry, std::optional<std::uint32_t> head,
              std::optional<std::uint32_t> crc);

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

    // Live during a size pass.
    std::vector<TFileIdxUnit> IndexList;
    std::unordered_map<IdentityKey, std::size_t, IdentityHash> m_indexOf;

    // Live during the duplicate pass: kept files in the order met, and by size.
    std::vector<KeptFile> CRCList;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_keptBySize;

    // Without a handler a progress event would only make the worker wait for
    // the owner's thread for nothing.
    const bool m_reportProgress;
    std::atomic<bool> m_stop{false};
    std::vector<unsigned char> m_buffer[2];
    std::thread m_thread;
};

void TDXSaveGameBase::Execute() {
    try {
        const std::optional<ResolvedPath> root = platform::Resolve(Folder);
        Optimizer.m_initialSize = GetFolderSizeOnDisk(root);
        if (!Stopped())
            ReplaceDuplicates(root);
        if (!Stopped())
            Optimizer.m_finalSize = GetFolderSizeOnDisk(root);
    } catch (...) {
        // Out of memory, most likely. Each replacement is atomic, so the run
        // can end here with what it has done, and report it.
    }
    IndexList = {};
    m_indexOf = {};
    CRCList = {};
    m_keptBySize = {};
    TDXSaveGameOpt& optimizer = Optimizer;
    try {
        Send([&optimizer] { optimizer.DoCompleted(); });
    } catch (...) {
        // Nothing is left to undo; the thread must not end by an exception.
    }
}

// Depth first in listing order. Links are neither entered nor taken for save
// files, and a name with a backslash in it has no Windows path to be reached by.
template <typename Handle>
void TDXSaveGameBase::Walk(const ResolvedPath& folder, const Handle& handle) {
    for (const FolderEntry& entry : platform::ListFolderEntries(folder)) {
        if (Stopped())
            return;
        if (entry.attributes & platform::kAttrReparsePoint ||
            entry.name.find('\\') != std::string::npos)
            continue;
        if (entry.attributes & platform::kAttrDirectory) {
            if (entry.name != "." && entry.name != ".." && entry.name != kSkippedFolder)
                Walk(folder.Subfolder(entry.name), handle);
        } else if (IsSaveFileName(entry.name)) {
            handle(folder, entry);
        }
    }
}

std::int64_t TDXSaveGameBase::GetFolderSizeOnDisk(const std::optional<ResolvedPath>& folder) {
    Optimizer.m_fileCount = 0;
    std::int64_t total = 0;
    if (folder)
        ScanSizes(*folder, total);
    IndexList = {};
    m_indexOf = {};
    return total;
}

void TDXSaveGameBase::ScanSizes(const ResolvedPath& folder, std::int64_t& total) {
    Walk(folder, [&](const ResolvedPath& parent, const FolderEntry& entry) {
        // Names of one file count each; its size counts once.
        if (FindFileIndex(entry.identity) < 0) {
            ResolvedPath file = parent.Child(entry.name);
            m_indexOf.emplace(KeyOf(entry.identity), IndexList.size());
            IndexList.push_back({file.path(), entry.identity.volume,
                                 static_cast<std::uint32_t>(entry.identity.index >> 32),
                                 static_cast<std::uint32_t>(entry.identity.index)});
            if (auto size = platform::SizeOnDisk(file))
                total += static_cast<std::int64_t>(*size);
        }
        ++Optimizer.m_fileCount;
    });
}

std::ptrdiff_t TDXSaveGameBase::FindFileIndex(const platform::FileIdentity& identity) const {
    auto found = m_indexOf.find(KeyOf(identity));
    return found == m_indexOf.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

void TDXSaveGameBase::ReplaceDuplicates(const std::optional<ResolvedPath>& folder) {
    ProcessedCount = 0;
    for (auto& buffer : m_buffer)
        buffer.resize(kCompareBlock);
    if (folder)
        ScanDuplicates(*folder);
    CRCList = {};
    m_keptBySize = {};
    for (auto& buffer : m_buffer)
        buffer = {};
}

void TDXSaveGameBase::ScanDuplicates(const ResolvedPath& folder) {
    Walk(folder, [&](const ResolvedPath& parent, const FolderEntry& entry) {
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

// Only a file of the same size can have the same content, so a file is read
// only when a kept file of its size exists, and then no more than it takes to
// tell them apart: a single kept file of its size is compared with it
// directly; among several, their first bytes and then their CRC-32 narrow the
// choice first. A match is always confirmed byte for byte.
void TDXSaveGameBase::HandleSaveFile(const ResolvedPath& folder, const FolderEntry& entry) {
    ResolvedPath file = folder.Child(entry.name);
    const std::vector<std::size_t>& sameSize = m_keptBySize[entry.size];

    for (std::size_t i : sameSize) {
        if (platform::SameFile(CRCList[i].identity, entry.identity)) {
            ++Optimizer.m_duplicateCount; // already a name of the kept file
            return;
        }
    }

    std::vector<std::size_t> candidates;
    for (std::size_t i : sameSize)
        if (CRCList[i].usable)
            candidates.push_back(i);

    // Keeps the candidates whose key equals the file's; a kept file that
    // cannot be read any more drops out for good. False when the file itself
    // cannot be read.
    auto narrow = [&](std::uint64_t limit, std::optional<std::uint32_t>& own,
                      auto keptKey) -> bool {
        if (candidates.size() < 2)
            return true;
        own = GetFileCRC(file, limit);
        if (!own)
            return false;
        std::vector<std::size_t> left;
        for (std::size_t i : candidates) {
            std::optional<std::uint32_t> key = keptKey(CRCList[i]);
            if (!key)
                CRCList[i].usable = false;
            else if (*key == *own)
                left.push_back(i);
        }
        candidates = std::move(left);
        return true;
    };
    std::optional<std::uint32_t> head, crc;
    const bool readable =
        narrow(kHeadBytes, head,
               [&](KeptFile& kept) {
                   if (!kept.head)
                       kept.head = GetFileCRC(kept.place, kHeadBytes);
                   return kept.head;
               }) &&
        narrow(UINT64_MAX, crc, [&](KeptFile& kept) -> std::optional<std::uint32_t> {
            if (!kept.crcKnown) {
                auto value = GetFileCRC(kept.place, UINT64_MAX);
                if (!value)
                    return std::nullopt;
                kept.unit.CRC = *value;
                kept.crcKnown = true;
            }
            return kept.unit.CRC;
        });
    if (!readable)
        return; // left as it is

    for (std::size_t i : candidates) {
        platform::FileStamp stamp, keptStamp;
        switch (CompareContent(file, CRCList[i].place, stamp, keptStamp)) {
        case Comparison::Same:
            if (platform::ReplaceWithHardLink(file, stamp, CRCList[i].place, keptStamp))
                ++Optimizer.m_duplicateCount;
            return;
        case Comparison::Different:
            break;
        case Comparison::CandidateFailed:
            return;
        case Comparison::KeptFailed:
            CRCList[i].usable = false;
            break;
        }
    }
    Keep(std::move(file), entry, head, crc);
}

void TDXSaveGameBase::Keep(ResolvedPath file, const FolderEntry& entry,
                           std::optional<std::uint32_t> head, std::optional<std::uint32_t> crc) {
    if (Stopped())
        return;
    if (Compress && !(entry.attributes & platform::kAttrCompressed)) {
        try {
            SetNTFSCompression(file.path(), true); // a refusal leaves it uncompressed
        } catch (const std::runtime_error&) {
        }
    }
    KeptFile kept{
        {file.path(), crc.value_or(0)}, std::move(file), entry.identity, head, crc.has_value()};
    m_keptBySize[entry.size].push_back(CRCList.size());
    CRCList.push_back(std::move(kept));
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
