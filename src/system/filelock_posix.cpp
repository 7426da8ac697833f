#include "filelock.h"

#include "posix_fd.h"
#include "resolvedpath_access.h"

// Linux: flock() on the file, which belongs to the open file description and
// goes with its last descriptor.

#include <sys/file.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

void FileLock::Release() {
    if (m_handle != kClosed)
        ::close(static_cast<int>(m_handle)); // closing drops the lock
    m_handle = kClosed;
}

FileLock::Result FileLock::Take(const ResolvedPath& file, int waitMilliseconds, std::string* why) {
    Release();
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    posix::Fd fd(posix::RetryOnEintr(
        [&] { return ::open(HostOf(file).c_str(), O_RDWR | O_CREAT | flags, 0666); }));
    if (!fd && (errno == EACCES || errno == EROFS)) // another user's lock file: reading locks too
        fd = posix::Fd(
            posix::RetryOnEintr([&] { return ::open(HostOf(file).c_str(), O_RDONLY | flags); }));
    if (!fd) {
        if (why)
            *why = std::strerror(errno);
        return Result::Failed;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        if (posix::RetryOnEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
            m_handle = fd.Release();
            return Result::Taken;
        }
        if (errno != EWOULDBLOCK) {
            if (why)
                *why = std::strerror(errno);
            return Result::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Result::Busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

} // namespace platform
