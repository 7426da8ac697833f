#pragma once

// An exclusive lock held on a file for as long as a FileLock object lives.
// The operating system drops it when the process ends, however it ends (a
// kill, a crash), so a lock is never left behind. Locks are between open
// files: a second FileLock on the same file in the same process waits for the
// first as another process would.

#include "fileio.h"

#include <cstdint>
#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    explicit operator bool() const { return m_handle != kClosed; }
    void Release();

    enum class Result {
        Taken,
        Busy,   // another holder kept it for all of the wait
        Failed, // the lock file cannot be opened or made; why says why
    };
    // Takes the lock of file, made (empty) when it is missing, waiting up to
    // waitMilliseconds for another holder to let it go. Releases the lock held
    // before, if any.
    Result Take(const ResolvedPath& file, int waitMilliseconds, std::string* why = nullptr);

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_handle = kClosed;
};

} // namespace platform
