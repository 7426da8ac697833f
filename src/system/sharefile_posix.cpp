#include "fileio.h"

#include "posix_fd.h"
#include "resolvedpath_access.h"

// Linux: the save history's files. A clone is made with FICLONE into a new
// file; where the file system refuses, a hard link is made instead.

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::string Reason(int error) {
    switch (error) {
    case EPERM:
    case EOPNOTSUPP:
    case ENOSYS: // a FUSE file system without links
        return "the volume cannot hold hard links";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EMLINK:
        return "a save file has too many names already";
    case EXDEV:
        return "the history folder is on another volume";
    case EEXIST:
        return "the name is taken";
    case EACCES:
    case EROFS:
        return "the folder may not be written";
    case ENOENT:
        return "a save file or folder is gone";
    default:
        return std::strerror(error);
    }
}

// True when the clone failed only because this file system (or this pair of
// files) cannot clone, so that a hard link may serve instead.
bool CannotClone(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL || error == EXDEV ||
           error == ENOSYS || error == EBADF || error == EPERM;
}

// Only btrfs and xfs clone files; elsewhere no file is made to find out (a
// FUSE file system may mishandle a file made and removed at once).
bool MayClone(const std::string& hostPath) {
    constexpr unsigned long kXfsMagic = 0x58465342; // "XFSB"
    struct statfs fs;
    if (::statfs(hostPath.c_str(), &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == BTRFS_SUPER_MAGIC || type == kXfsMagic;
}

// Where the kernel protects hard links (fs.protected_hardlinks), a user may
// link only files he owns or may both read and write: EPERM then says
// nothing about the volume.
bool MayNotLink(const std::string& hostPath) {
    struct stat st;
    return ::lstat(hostPath.c_str(), &st) == 0 && st.st_uid != ::geteuid() &&
           ::access(hostPath.c_str(), R_OK | W_OK) != 0;
}

} // namespace

ShareResult ShareFile(const ResolvedPath& source, const ResolvedPath& target, bool tryClone,
                      std::string* why) {
    auto fail = [&](int error) {
        if (why)
            *why = Reason(error);
        return ShareResult::Failed;
    };
    if (tryClone && MayClone(HostOf(source))) {
        posix::Fd from = posix::Open(HostOf(source), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        if (!from)
            return fail(errno);
        if (::fstat(from.get(), &st) != 0)
            return fail(errno);
        if (!S_ISREG(st.st_mode))
            return fail(EINVAL);
        posix::Fd to = posix::Open(HostOf(target), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                   st.st_mode & 07777);
        if (!to)
            return fail(errno);
        if (::ioctl(to.get(), FICLONE, from.get()) == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            const bool kept =
                ::fchmod(to.get(), st.st_mode & 07777) == 0 && ::futimens(to.get(), times) == 0;
            const int error = errno;
            if (to.Close() && kept)
                return ShareResult::Cloned;
            ::unlink(HostOf(target).c_str());
            return fail(kept ? EIO : error);
        }
        const int error = errno;
        to.Close();
        ::unlink(HostOf(target).c_str());
        if (!CannotClone(error))
            return fail(error);
    }
    if (::link(HostOf(source).c_str(), HostOf(target).c_str()) == 0)
        return ShareResult::Linked;
    const int error = errno;
    if (error == EPERM && MayNotLink(HostOf(source))) {
        if (why)
            *why = "this user may not link the save file " + source.path() +
                   " (it belongs to another user)";
        return ShareResult::Failed;
    }
    return fail(error);
}

bool CreateFolderAt(const ResolvedPath& folder, std::string* why) {
    if (::mkdir(HostOf(folder).c_str(), 0777) == 0)
        return true;
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::lstat(HostOf(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (why)
        *why = error == EEXIST ? "a file has its name" : Reason(error);
    return false;
}

bool WriteNewFile(const ResolvedPath& file, std::string_view data, std::string* why) {
    posix::Fd fd = posix::Open(HostOf(file), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    const bool created = static_cast<bool>(fd);
    bool ok = created;
    for (std::size_t done = 0; ok && done < data.size();) {
        const ssize_t n = posix::RetryOnEintr(
            [&] { return ::write(fd.get(), data.data() + done, data.size() - done); });
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    const int error = errno;
    if (fd && !fd.Close())
        ok = false;
    if (ok)
        return true;
    if (why)
        *why = Reason(error);
    if (created)
        ::unlink(HostOf(file).c_str());
    return false;
}

bool RemoveFileAt(const ResolvedPath& file) {
    return ::unlink(HostOf(file).c_str()) == 0;
}

bool RemoveFolderAt(const ResolvedPath& folder) {
    return ::rmdir(HostOf(folder).c_str()) == 0;
}

bool RenameNoReplace(const ResolvedPath& from, const ResolvedPath& to) {
    if (::renameat2(AT_FDCWD, HostOf(from).c_str(), AT_FDCWD, HostOf(to).c_str(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: the check and the rename are two steps.
    struct stat st;
    if (::lstat(HostOf(to).c_str(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(HostOf(from).c_str(), HostOf(to).c_str()) == 0;
}

} // namespace platform
