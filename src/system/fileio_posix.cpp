#include "fileio.h"

#include "dcommon.h"
#include "handle_read.h"
#include "posix_fd.h"
#include "resolvedpath_access.h"

// Linux: a resolved path carries its host path with the links of the path
// itself already followed (realpath), so everything below it is opened with
// O_NOFOLLOW and a link met in the tree is never entered.

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

using posix::RetryOnEintr;

using posix::JoinHost;

using posix::Dirname;

std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint32_t>(st.st_nlink)};
}

FileAccess AccessOf(const struct stat& st) {
    return {static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid),
            static_cast<std::uint32_t>(st.st_mode & 07777)};
}

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.identity = IdentityOf(st);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = Nanoseconds(st.st_mtim);
    stamp.changed = Nanoseconds(st.st_ctim);
    stamp.access = AccessOf(st);
    return stamp;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Calls visit(flags) for each extent of the file's data, as far as the file
// system tells (FIEMAP, open to every user). False when it cannot be asked.
template <typename Visit> bool ForEachExtent(int fd, const Visit& visit) {
    constexpr std::uint32_t kBatch = 64;
    alignas(struct fiemap) char buffer[sizeof(struct fiemap) + kBatch * sizeof(fiemap_extent)];
    std::uint64_t start = 0;
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        auto* map = reinterpret_cast<struct fiemap*>(buffer);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kBatch;
        if (RetryOnEintr([&] { return ::ioctl(fd, FS_IOC_FIEMAP, map); }) != 0)
            return false;
        if (map->fm_mapped_extents == 0)
            return true;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            visit(extent.fe_flags);
            if (extent.fe_flags & FIEMAP_EXTENT_LAST)
                return true;
            start = extent.fe_logical + extent.fe_length;
        }
    }
}

// Reading a btrfs file's extent records, where compressed sizes are kept,
// takes CAP_SYS_ADMIN: this asks for one record and sees whether the kernel
// lets it.
bool MayReadBtrfsExtents(int fd, ino_t inode) {
    btrfs_ioctl_search_args args{};
    args.key.min_objectid = args.key.max_objectid = inode;
    args.key.min_type = args.key.max_type = BTRFS_EXTENT_DATA_KEY;
    args.key.max_offset = UINT64_MAX;
    args.key.max_transid = UINT64_MAX;
    args.key.nr_items = 1;
    return RetryOnEintr([&] { return ::ioctl(fd, BTRFS_IOC_TREE_SEARCH, &args); }) == 0;
}

using posix::AttributesOf;

constexpr off_t kSequentialFrom = 1 << 20;

// A failed link or rename of duplicate's name, by its errno.
LinkFailure RefusalOf(int error) {
    switch (error) {
    case EROFS:
        return LinkFailure::ReadOnlyVolume;
    case ENOSPC:
    case EDQUOT:
        return LinkFailure::NoSpace;
    case EACCES:
    case EPERM:
        return LinkFailure::DuplicateRefused;
    default:
        return LinkFailure::IoError;
    }
}

// rename(2) that never replaces a name; where the file system cannot promise
// that, a plain rename (the names given are new random ones).
int RenameToNewName(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    return ::rename(from.c_str(), to.c_str());
}

} // namespace

ResolvedPath ResolvedPath::Child(std::string_view name) const {
    std::string path = m_path;
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += name;
    return ResolvedPath(std::move(path), JoinHost(m_host, name));
}

ResolvedPath ResolvedPath::Subfolder(std::string_view name) const {
    ResolvedPath child = Child(name);
    child.m_path += '\\';
    return child;
}

std::optional<ResolvedPath> Resolve(const std::string& path) {
    auto host = HostPathOf(path);
    if (!host)
        return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(host->c_str(), nullptr),
                                                     &std::free);
    return ResolvedPathAccess::Make(path, real ? std::string(real.get()) : *host);
}

namespace {

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder opened to be listed, never through a symbolic link; nothing
// when it cannot be.
std::unique_ptr<DIR, CloseDir> OpenFolder(const ResolvedPath& folder) {
    int fd = RetryOnEintr([&] {
        return ::open(HostOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0)
        return nullptr;
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
    if (!dir)
        ::close(fd);
    return dir;
}

} // namespace

bool FolderCanBeListed(const ResolvedPath& folder) {
    std::unique_ptr<DIR, CloseDir> dir = OpenFolder(folder);
    if (!dir)
        return false;
    errno = 0;
    return ::readdir(dir.get()) != nullptr || errno == 0;
}

std::vector<FolderEntry> ListFolderEntries(const ResolvedPath& folder, bool* listed) {
    if (listed)
        *listed = false;
    std::unique_ptr<DIR, CloseDir> dir = OpenFolder(folder);
    if (!dir)
        return {};
    const int fd = ::dirfd(dir.get());

    // The blocks a file holds are its size on disk unless btrfs may keep
    // them compressed. A file mounted over an entry is on a volume of its own.
    struct stat here;
    struct statfs fs;
    const bool blocksAreSize = ::fstat(fd, &here) == 0 && ::fstatfs(fd, &fs) == 0 &&
                               static_cast<unsigned long>(fs.f_type) != BTRFS_SUPER_MAGIC;

    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        struct statx sx;
        if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_NLINK | STATX_UID |
                        STATX_GID | STATX_BLOCKS | STATX_MTIME,
                    &sx) != 0)
            continue; // gone since it was listed
        FolderEntry out;
        out.name = entry->d_name;
        out.attributes = AttributesOf(fd, entry->d_name, sx);
        out.size = out.attributes & kAttrDirectory ? 0 : sx.stx_size;
        out.identity = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                        sx.stx_ino, sx.stx_nlink};
        out.access = {sx.stx_uid, sx.stx_gid, static_cast<std::uint32_t>(sx.stx_mode & 07777)};
        out.modified = static_cast<std::int64_t>(sx.stx_mtime.tv_sec) * 1000000000 +
                       sx.stx_mtime.tv_nsec;
        if (blocksAreSize && !(out.attributes & kAttrDirectory) && (sx.stx_mask & STATX_BLOCKS) &&
            out.identity.volume == static_cast<std::uint64_t>(here.st_dev))
            out.allocated = sx.stx_blocks * 512;
        entries.push_back(std::move(out));
        errno = 0;
    }
    if (errno != 0)
        return {};
    if (listed)
        *listed = true;
    return entries;
}

std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file) {
    bool compressedUnknown = false;
    return SizeOnDisk(file, compressedUnknown);
}

std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file, bool& compressedUnknown) {
    compressedUnknown = false;
    struct stat st;
    if (::lstat(HostOf(file).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    struct statfs fs;
    if (!S_ISREG(st.st_mode) || ::statfs(HostOf(file).c_str(), &fs) != 0 ||
        static_cast<unsigned long>(fs.f_type) != BTRFS_SUPER_MAGIC)
        return static_cast<std::uint64_t>(st.st_blocks) * 512;

    // Compressed extents count by their compressed size, which only the
    // size function knows how to find.
    constexpr std::uint32_t kUnwritten = 0xFFFFFFFF;
    std::uint32_t high = kUnwritten;
    std::uint32_t low = GetFileSizeOnDisk(file.path(), high);
    if (low == 0xFFFFFFFF && high == kUnwritten)
        return std::nullopt;
    // Without the right to read the extent records it counts them in full;
    // whether any are compressed, every user may ask.
    posix::Fd fd = posix::Open(HostOf(file), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd) {
        bool compressed = false;
        ForEachExtent(fd.get(), [&](std::uint32_t flags) {
            compressed = compressed || (flags & FIEMAP_EXTENT_ENCODED);
        });
        compressedUnknown = compressed && !MayReadBtrfsExtents(fd.get(), st.st_ino);
    }
    return std::uint64_t{high} << 32 | low;
}

bool DataIsShared(const ResolvedPath& file) {
    posix::Fd fd = posix::Open(HostOf(file), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    bool shared = false;
    if (fd)
        ForEachExtent(fd.get(), [&](std::uint32_t flags) {
            shared = shared || (flags & FIEMAP_EXTENT_SHARED);
        });
    return shared;
}

FileReader::FileReader(const ResolvedPath& file) {
    // O_NONBLOCK: opening a pipe must not wait for a writer.
    int fd = RetryOnEintr([&] {
        return ::open(HostOf(file).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // A larger read-ahead pays only for files read in several blocks.
    if (st.st_size > kSequentialFrom)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_handle = fd;
    m_stamp = StampOf(st);
    m_left = m_stamp.size;
}

FileReader::~FileReader() {
    if (m_handle != kClosed)
        ::close(static_cast<int>(m_handle));
}

std::ptrdiff_t ReadHandleAt(std::intptr_t file, std::uint64_t offset, void* buffer,
                            std::size_t size) {
    const int fd = static_cast<int>(file);
    auto* out = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = RetryOnEintr([&] {
            return ::pread(fd, out + filled, size - filled, static_cast<off_t>(offset + filled));
        });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(filled);
}

std::optional<FileStamp> StampOf(const ResolvedPath& file) {
    struct stat st;
    if (::lstat(HostOf(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StampOf(st);
}

bool ReplaceWithHardLink(const ResolvedPath& duplicate, const FileStamp& duplicateStamp,
                         const ResolvedPath& kept, const FileStamp& keptStamp) {
    LinkFailure why;
    return ReplaceWithHardLink(duplicate, duplicateStamp, kept, keptStamp, why);
}

namespace {

// Removes the name while it is a regular file with the identity given and at
// least minLinks names, and, with stamp, that stamp's content.
bool RemoveIfSame(const std::string& path, const FileIdentity& identity, nlink_t minLinks = 1,
                  const FileStamp* stamp = nullptr) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < minLinks ||
        !SameFile(IdentityOf(st), identity) || (stamp && !StampOf(st).SameContent(*stamp)))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool RemoveIfSameContent(const std::string& path, const FileStamp& stamp) {
    return RemoveIfSame(path, stamp.identity, 1, &stamp);
}

// The same, for a temporary name of the optimizer only.
bool RemoveLeftover(const ResolvedPath& file, const FileIdentity& identity, nlink_t minLinks,
                    const FileStamp* stamp) {
    const std::string& host = HostOf(file);
    return IsTemporaryLinkName(std::string_view(host).substr(host.find_last_of('/') + 1)) &&
           RemoveIfSame(host, identity, minLinks, stamp);
}

} // namespace

namespace {

// Without an exchange: duplicate's name (target) is moved aside under a
// temporary name and checked there; the link (temp, a name of the kept file)
// is then made under target's name, which fails when the name has been taken
// meanwhile. A kill in between leaves the save under the temporary name,
// which carries target's name for the next run to put it back.
bool ReplaceByMovingAside(const std::string& target, const std::string& temp,
                          const FileStamp& duplicateStamp, LinkFailure& why,
                          BackgroundRemover* remover) {
    auto fail = [&](LinkFailure reason) {
        why = reason;
        return false;
    };
    const std::string name = target.substr(target.find_last_of('/') + 1);
    const std::string aside = JoinHost(Dirname(target), MakeTemporaryLinkName(name));
    if (RenameToNewName(target, aside) != 0)
        return fail(errno == ENOENT ? LinkFailure::DuplicateChanged : RefusalOf(errno));

    // Puts back what was moved aside, never over a name taken meanwhile: a
    // file there now is newer than the one aside, which then stays for the
    // caller (or the next run) to decide.
    auto putBack = [&] {
        if (::link(aside.c_str(), target.c_str()) == 0) {
            ::unlink(aside.c_str());
            return;
        }
        if (errno != EEXIST && RenameToNewName(aside, target) == 0)
            return; // links refused: moved back instead
        if (remover)
            remover->Left(aside);
    };

    struct stat moved;
    const bool asCompared = ::lstat(aside.c_str(), &moved) == 0 && S_ISREG(moved.st_mode) &&
                            StampOf(moved).SameContent(duplicateStamp) &&
                            AccessOf(moved) == duplicateStamp.access;
    if (!asCompared) {
        putBack();
        return fail(LinkFailure::DuplicateChanged);
    }
    if (::link(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            // A save written under the name meanwhile stays; the copy aside
            // was compared equal to the kept file and goes.
            if (!RemoveIfSameContent(aside, StampOf(moved)) && remover)
                remover->Left(aside);
            return fail(LinkFailure::DuplicateChanged);
        }
        putBack();
        return fail(error == EMLINK ? LinkFailure::KeptRefused : RefusalOf(error));
    }
    // The copy aside goes, unless a program holding it open wrote into it
    // since the check: then it is the newest content of the save and takes
    // the name back from the link.
    struct stat now;
    if (::lstat(aside.c_str(), &now) == 0 && !StampOf(now).SameContent(duplicateStamp)) {
        ::rename(aside.c_str(), target.c_str());
        return fail(LinkFailure::DuplicateChanged);
    }
    if (remover)
        remover->Remove(aside, StampOf(moved));
    else
        RemoveIfSameContent(aside, StampOf(moved));
    return true;
}

} // namespace

bool ReplaceWithHardLink(const ResolvedPath& duplicate, const FileStamp& duplicateStamp,
                         const ResolvedPath& kept, const FileStamp& keptStamp, LinkFailure& why,
                         BackgroundRemover* remover) {
    const std::string& target = HostOf(duplicate);
    auto fail = [&](LinkFailure reason) {
        why = reason;
        return false;
    };

    // The link is made first and everything is checked after it, as late as
    // possible: a check before it would only repeat what the comparison saw.
    const std::string name = target.substr(target.find_last_of('/') + 1);
    std::string temp;
    for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
        std::string candidate = JoinHost(Dirname(target), MakeTemporaryLinkName(name));
        if (::linkat(AT_FDCWD, HostOf(kept).c_str(), AT_FDCWD, candidate.c_str(), 0) == 0)
            temp = std::move(candidate);
        else if (errno == ENOENT)
            return fail(LinkFailure::KeptChanged);
        else if (errno == EPERM || errno == EMLINK || errno == EXDEV)
            return fail(LinkFailure::KeptRefused);
        else if (errno != EEXIST)
            return fail(RefusalOf(errno));
    }
    if (temp.empty())
        return fail(LinkFailure::IoError);
    // Unless it ends up in duplicate's place, the temporary name goes again.
    struct Remove {
        std::string path;
        ~Remove() {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } removeTemp{temp};

    // The name must still be the file that was compared, and the read-only
    // attribute refuses replacement as on Windows. The name linked must have
    // been the kept file as compared, and a link must not change who may
    // read the save.
    struct stat now, linked;
    if (::lstat(target.c_str(), &now) != 0 || !S_ISREG(now.st_mode))
        return fail(LinkFailure::DuplicateChanged);
    if (::lstat(temp.c_str(), &linked) != 0 || !StampOf(linked).SameContent(keptStamp))
        return fail(LinkFailure::KeptChanged);
    if (SameInode(linked, now))
        return true; // one file already; the temporary name goes
    if (!StampOf(now).SameContent(duplicateStamp) || AccessOf(now) != duplicateStamp.access)
        return fail(LinkFailure::DuplicateChanged);
    if ((now.st_mode & 0222) == 0)
        return fail(LinkFailure::DuplicateRefused);
    if (AccessOf(linked) != AccessOf(now))
        return fail(LinkFailure::KeptChanged);

    testing::RunBeforeLinkSwapHook(duplicate.path());

    // The two names change places in one step. What was at duplicate's name
    // until then is now at the temporary name, and is checked: a save written,
    // replaced or deleted since the check above must not be lost.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT)
            return fail(LinkFailure::DuplicateChanged); // deleted meanwhile
        if (errno != EINVAL && errno != ENOSYS)
            return fail(RefusalOf(errno));
        return ReplaceByMovingAside(target, temp, duplicateStamp, why, remover);
    }
    struct stat swappedOut;
    const bool asCompared = ::lstat(temp.c_str(), &swappedOut) == 0 &&
                            S_ISREG(swappedOut.st_mode) &&
                            StampOf(swappedOut).SameContent(duplicateStamp) &&
                            AccessOf(swappedOut) == duplicateStamp.access;
    if (asCompared) {
        // The temporary name now holds the replaced duplicate and goes.
        if (remover) {
            remover->Remove(std::move(removeTemp.path), StampOf(swappedOut));
            removeTemp.path.clear();
        }
        return true;
    }

    // Put back what was taken out. Should that fail, the file taken out still
    // has to reach duplicate's name; the temporary name is removed only once
    // it holds the link again.
    removeTemp.path.clear();
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat back;
        if (::lstat(temp.c_str(), &back) == 0 && SameInode(back, linked))
            ::unlink(temp.c_str());
    } else {
        ::rename(temp.c_str(), target.c_str());
    }
    return fail(LinkFailure::DuplicateChanged);
}

bool LinkUnderFreeName(const ResolvedPath& existing, const ResolvedPath& name) {
    return ::link(HostOf(existing).c_str(), HostOf(name).c_str()) == 0;
}

struct BackgroundRemover::State {
    // Freeing waits for the disk, not for the processor (ext4 mounted with
    // discard trims a removed file's blocks before unlink returns): more
    // threads overlap the waits. Removing 1,479 copies (a gigabyte) took
    // 0.64 s with one thread, 0.48-0.55 s with four and 0.43-0.47 s with
    // sixteen; a whole run over that tree 0.56-0.71 s with four threads and
    // 0.54-0.62 s with sixteen. Threads that wait cost no processor time.
    static constexpr int kThreads = 16;
    // Names queued but not yet removed are bounded, and so is what a killed
    // run can leave behind.
    static constexpr std::size_t kQueued = 256;

    std::mutex mutex;
    std::condition_variable work;  // for the threads: a name queued, or closing
    std::condition_variable state; // for the owner: room in the queue, or all done
    struct Item {
        std::string path;
        FileStamp stamp;
        std::uint32_t tag;
    };
    std::deque<Item> queue;
    std::vector<std::pair<std::string, std::uint32_t>> notRemoved;
    std::uint32_t tag = 0;
    int idle = 0;                  // threads waiting for work
    bool ownerWaits = false;
    std::size_t busy = 0;
    bool closing = false;
    std::vector<std::thread> threads;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            work.wait(lock, [&] { return closing || !queue.empty(); });
            --idle;
            if (queue.empty())
                return;
            Item item = std::move(queue.front());
            queue.pop_front();
            ++busy;
            lock.unlock();
            const bool removed = RemoveIfSameContent(item.path, item.stamp);
            lock.lock();
            if (!removed)
                notRemoved.emplace_back(std::move(item.path), item.tag);
            --busy;
            if (ownerWaits)
                state.notify_one();
        }
    }
};

BackgroundRemover::BackgroundRemover() : m_state(std::make_unique<State>()) {}

BackgroundRemover::~BackgroundRemover() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closing = true;
    }
    m_state->work.notify_all();
    for (std::thread& thread : m_state->threads)
        thread.join();
}

void BackgroundRemover::Remove(std::string hostPath, const FileStamp& stamp) {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (s.threads.empty()) {
        try {
            for (int i = 0; i < State::kThreads; ++i)
                s.threads.emplace_back([&s] { s.Run(); });
        } catch (const std::system_error&) {
            if (s.threads.empty()) { // no thread to be had: remove it here
                lock.unlock();
                if (!RemoveIfSameContent(hostPath, stamp)) {
                    lock.lock();
                    s.notRemoved.emplace_back(std::move(hostPath), s.tag);
                }
                return;
            }
        }
    }
    if (s.queue.size() >= State::kQueued) {
        s.ownerWaits = true;
        s.state.wait(lock, [&] { return s.queue.size() < State::kQueued / 2; });
        s.ownerWaits = false;
    }
    s.queue.push_back({std::move(hostPath), stamp, s.tag});
    if (s.idle > 0)
        s.work.notify_one();
}

void BackgroundRemover::Wait() {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    s.ownerWaits = true;
    s.state.wait(lock, [&] { return s.queue.empty() && s.busy == 0; });
    s.ownerWaits = false;
}

void BackgroundRemover::Left(std::string hostPath) {
    std::lock_guard lock(m_state->mutex);
    m_state->notRemoved.emplace_back(std::move(hostPath), m_state->tag);
}

void BackgroundRemover::SetTag(std::uint32_t tag) {
    std::lock_guard lock(m_state->mutex);
    m_state->tag = tag;
}

std::vector<std::pair<std::string, std::uint32_t>> BackgroundRemover::NotRemoved() {
    std::lock_guard lock(m_state->mutex);
    return m_state->notRemoved;
}

bool RemoveLeftoverLink(const ResolvedPath& file, const FileIdentity& identity) {
    return RemoveLeftover(file, identity, 2, nullptr);
}

bool RemoveLeftoverCopy(const ResolvedPath& file, const FileStamp& stamp) {
    return RemoveLeftover(file, stamp.identity, 1, &stamp);
}

std::string_view LinkAccessRule() {
    return "Only files with the same owner, group and mode are linked together.\n";
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace platform
