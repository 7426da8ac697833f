#include "fileio.h"

#include "dcommon.h"
#include "posix_fd.h"

// Linux: a resolved path carries its host path with the links of the path
// itself already followed (realpath), so everything below it is opened with
// O_NOFOLLOW and a link met in the tree is never entered.

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace platform {

struct ResolvedPathAccess {
    static const std::string& Host(const ResolvedPath& path) { return path.m_host; }
    static ResolvedPath Make(std::string path, std::string host) {
        return ResolvedPath(std::move(path), std::move(host));
    }
};

namespace {

using posix::RetryOnEintr;

const std::string& HostOf(const ResolvedPath& path) {
    return ResolvedPathAccess::Host(path);
}

using posix::JoinHost;

using posix::Dirname;

std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint32_t>(st.st_nlink)};
}

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.identity = IdentityOf(st);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = Nanoseconds(st.st_mtim);
    stamp.changed = Nanoseconds(st.st_ctim);
    return stamp;
}

using posix::AttributesOf;

// A name no one else uses: dot-prefixed so that it is hidden, and not ending
// in a save game extension, so that a walk never takes it for a save.
std::string TemporaryName() {
    static std::atomic<unsigned long long> counter{0};
    auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned long long mix = ticks ^ (static_cast<unsigned long long>(::getpid()) << 24) ^
                             (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string name = ".veltrane-";
    for (int i = 0; i < 10; ++i, mix /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
    return name + ".tmp";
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

std::vector<FolderEntry> ListFolderEntries(const ResolvedPath& folder) {
    int fd = RetryOnEintr([&] {
        return ::open(HostOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0)
        return {};
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return {};
    }

    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        struct statx sx;
        if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_NLINK, &sx) != 0)
            continue; // gone since it was listed
        FolderEntry out;
        out.name = entry->d_name;
        out.attributes = AttributesOf(fd, entry->d_name, sx);
        out.size = out.attributes & kAttrDirectory ? 0 : sx.stx_size;
        out.identity = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                        sx.stx_ino, sx.stx_nlink};
        entries.push_back(std::move(out));
    }
    return entries;
}

std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file) {
    struct stat st;
    if (::lstat(HostOf(file).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    struct statfs fs;
    if (S_ISREG(st.st_mode) && ::statfs(HostOf(file).c_str(), &fs) == 0 &&
        static_cast<unsigned long>(fs.f_type) == BTRFS_SUPER_MAGIC) {
        // Compressed extents count by their compressed size, which only the
        // size function knows how to find.
        constexpr std::uint32_t kUnwritten = 0xFFFFFFFF;
        std::uint32_t high = kUnwritten;
        std::uint32_t low = GetFileSizeOnDisk(file.path(), high);
        if (low == 0xFFFFFFFF && high == kUnwritten)
            return std::nullopt;
        return std::uint64_t{high} << 32 | low;
    }
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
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
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_handle = fd;
    m_stamp = StampOf(st);
}

FileReader::~FileReader() {
    if (m_handle != kClosed)
        ::close(static_cast<int>(m_handle));
}

std::ptrdiff_t FileReader::Read(void* buffer, std::size_t size) {
    if (m_handle == kClosed)
        return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = RetryOnEintr(
            [&] { return ::read(static_cast<int>(m_handle), out + filled, size - filled); });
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
    const std::string& target = HostOf(duplicate);
    // The name must still be the file that was compared, and the read-only
    // attribute refuses replacement as on Windows.
    auto unchanged = [&](struct stat& now) {
        return ::lstat(target.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
               (now.st_mode & 0222) != 0 && StampOf(now) == duplicateStamp;
    };
    struct stat before, keptNow;
    if (!unchanged(before))
        return false;
    if (::lstat(HostOf(kept).c_str(), &keptNow) == 0 && keptNow.st_dev == before.st_dev &&
        keptNow.st_ino == before.st_ino)
        return true; // one file already; a rename between its names would do nothing

    std::string temp;
    for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
        std::string candidate = JoinHost(Dirname(target), TemporaryName());
        if (::linkat(AT_FDCWD, HostOf(kept).c_str(), AT_FDCWD, candidate.c_str(), 0) == 0)
            temp = std::move(candidate);
        else if (errno != EEXIST)
            return false;
    }
    if (temp.empty())
        return false;
    // Unless the rename takes it, the temporary name goes again.
    struct Remove {
        std::string path;
        ~Remove() {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } removeTemp{temp};

    // Checked again as late as possible, and the name linked must have been
    // the kept file as compared.
    struct stat now, linked;
    if (!unchanged(now) || ::lstat(temp.c_str(), &linked) != 0 ||
        !StampOf(linked).SameContent(keptStamp) ||
        (linked.st_dev == now.st_dev && linked.st_ino == now.st_ino))
        return false;
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return false;
    removeTemp.path.clear();
    return true;
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace platform
