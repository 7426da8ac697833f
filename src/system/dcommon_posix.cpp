#include "dcommon.h"

#include "installations.h"
#include "platform.h"
#include "posix_fd.h"

// Linux: folders are those the game itself uses under Wine, compression is
// btrfs's per-file compression and size on disk is the space the file system
// has allocated.

#include <endian.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

namespace {

constexpr std::uint32_t kInvalidFileSize = 0xFFFFFFFF;

using posix::RetryOnEintr;

// A descriptor opened for an ioctl.
posix::Fd OpenForIoctl(const std::string& path) {
    return posix::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

// Creates the host folder and its missing parents (private, as the XDG rules
// ask for); failures show later, when a file in it cannot be written.
void MakeHostFolders(const std::string& hostPath) {
    for (std::size_t i = hostPath.find('/', 1);; i = hostPath.find('/', i + 1)) {
        ::mkdir(hostPath.substr(0, i).c_str(), 0700);
        if (i == std::string::npos)
            break;
    }
}

bool IsBtrfs(int fd) {
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == BTRFS_SUPER_MAGIC;
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "Z:\home\u\.config" for "/home/u/.config/": Z: is the root of the file system.
std::string ZPathOf(const std::string& hostPath) {
    std::string out = "Z:";
    for (char c : hostPath)
        out += c == '/' ? '\\' : c;
    while (out.size() > 2 && out.back() == '\\')
        out.pop_back();
    return out;
}

std::string HomeFolder() {
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty())
        return home;
    char buffer[16 * 1024];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The space a btrfs file takes on disk, compressed extents counted by their
// compressed size (st_blocks counts them uncompressed). Reading the file's
// extents takes CAP_SYS_ADMIN; without it there is no answer.
std::optional<std::uint64_t> BtrfsSizeOnDisk(int fd, const struct stat& st) {
    constexpr std::size_t kInlineHeader = offsetof(btrfs_file_extent_item, disk_bytenr);

    btrfs_ioctl_search_args args{};
    btrfs_ioctl_search_key& key = args.key;
    key.tree_id = 0; // the subvolume holding fd
    key.min_objectid = key.max_objectid = st.st_ino;
    key.min_type = key.max_type = BTRFS_EXTENT_DATA_KEY;
    key.max_offset = UINT64_MAX;
    key.max_transid = UINT64_MAX;

    std::set<std::uint64_t> counted; // a compressed extent may back several file ranges
    std::uint64_t onDisk = 0;
    std::uint64_t covered = 0; // file bytes that extents account for
    for (;;) {
        key.nr_items = 4096;
        if (RetryOnEintr([&] { return ::ioctl(fd, BTRFS_IOC_TREE_SEARCH, &args); }) != 0)
            return std::nullopt;
        if (key.nr_items == 0)
            break;
        std::size_t pos = 0;
        std::uint64_t lastOffset = 0;
        for (std::uint32_t i = 0; i < key.nr_items; ++i) {
            btrfs_ioctl_search_header header;
            if (pos + sizeof header > sizeof args.buf)
                return std::nullopt;
            std::memcpy(&header, args.buf + pos, sizeof header);
            const char* item = args.buf + pos + sizeof header;
            pos += sizeof header + header.len;
            if (pos > sizeof args.buf)
                return std::nullopt;
            lastOffset = header.offset;
            if (header.type != BTRFS_EXTENT_DATA_KEY || header.len < kInlineHeader)
                continue;

            btrfs_file_extent_item extent{};
            std::memcpy(&extent, item, std::min<std::size_t>(header.len, sizeof extent));
            if (extent.type == BTRFS_FILE_EXTENT_INLINE) {
                onDisk += header.len - kInlineHeader;
                covered += le64toh(extent.ram_bytes);
                continue;
            }
            std::uint64_t bytenr = le64toh(extent.disk_bytenr);
            if (header.len < sizeof extent || bytenr == 0)
                continue; // a hole
            std::uint64_t length = le64toh(extent.num_bytes);
            covered += length;
            if (extent.compression == 0)
                onDisk += length;
            else if (counted.insert(bytenr).second)
                onDisk += le64toh(extent.disk_num_bytes);
        }
        if (lastOffset == UINT64_MAX)
            break;
        key.min_offset = lastOffset + 1;
    }

    // Data not yet written back has no extent; st_blocks counts it.
    std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    std::uint64_t pending = allocated - std::min(allocated, RoundUp(covered, 4096));
    return onDisk + pending;
}

} // namespace

bool IsWindowsNT() {
    return true;
}

std::string GetSpecialFolderPath(int csidl) {
    switch (csidl) {
    case CSIDL_PERSONAL:
        return "C:\\users\\" + PrefixUserName() + "\\Documents";
    case CSIDL_LOCAL_APPDATA: {
        // A relative XDG_CONFIG_HOME is invalid and to be ignored.
        std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
        if (config.empty() || config[0] != '/')
            config = HomeFolder() + "/.config";
        // Windows always has this folder; a fresh Linux account may not.
        MakeHostFolders(config);
        return ZPathOf(config);
    }
    default:
        return {};
    }
}

bool FolderExists(const std::string& path) {
    auto host = platform::HostPathOf(path);
    struct stat st;
    return host && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// IsWindowsNT is always true here, so the request is always made.
bool SetNTFSCompression(const std::string& path, bool enable) {
    auto host = platform::HostPathOf(path);
    if (!host)
        return false;
    posix::Fd fd = OpenForIoctl(*host);
    struct stat st;
    if (!fd || !IsBtrfs(fd.get()) || ::fstat(fd.get(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return false;

    // The kernel reads and writes an int, whatever the ioctl number says.
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    int wanted = enable ? (flags | FS_COMPR_FL) & ~FS_NOCOMP_FL : flags & ~FS_COMPR_FL;
    if (wanted != flags && ::ioctl(fd.get(), FS_IOC_SETFLAGS, &wanted) != 0)
        return false;
    // A folder passes the flag on to new files; turning compression off only
    // affects data written from now on.
    if (!enable || !S_ISREG(st.st_mode))
        return true;

    // Rewrites the data compressed in place: the file keeps its inode, and so
    // its hard links, which a copy renamed over it would break.
    btrfs_ioctl_defrag_range_args range{};
    range.len = UINT64_MAX;
    range.flags = BTRFS_DEFRAG_RANGE_COMPRESS | BTRFS_DEFRAG_RANGE_START_IO;
    if (RetryOnEintr([&] { return ::ioctl(fd.get(), BTRFS_IOC_DEFRAG_RANGE, &range); }) != 0)
        return false;
    // Waits until the rewritten data is on disk, so its size on disk shows.
    return RetryOnEintr([&] { return ::fdatasync(fd.get()); }) == 0;
}

std::uint32_t GetFileSizeOnDisk(const std::string& path, std::uint32_t& high) {
    auto host = platform::HostPathOf(path);
    struct stat st;
    if (!host || ::stat(host->c_str(), &st) != 0)
        return kInvalidFileSize;
    std::uint64_t size = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (S_ISREG(st.st_mode)) {
        posix::Fd fd = OpenForIoctl(*host);
        struct stat opened;
        if (fd && IsBtrfs(fd.get()) && ::fstat(fd.get(), &opened) == 0) {
            if (auto compressed = BtrfsSizeOnDisk(fd.get(), opened))
                size = *compressed;
        }
    }
    high = static_cast<std::uint32_t>(size >> 32);
    return static_cast<std::uint32_t>(size);
}

bool MakeHardLink(const std::string& newName, const std::string& existingFile) {
    auto link = platform::HostPathOf(newName);
    auto existing = platform::HostPathOf(existingFile);
    return link && existing && ::link(existing->c_str(), link->c_str()) == 0;
}
