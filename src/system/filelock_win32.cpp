/*
 * Takes an exclusive lock by polling. Take drops the lock held before, opens or makes the file,
 * then retries a non-blocking lock every 25 ms until it succeeds, fails outright or the deadline
 * passes. Only success stores the handle in m_handle, where Release closes it later; the other
 * exits close it themselves or never had one.
 */
#include "filelock.h"

#include "resolvedpath_access.h"
#include "win32_util.h"

// Windows: LockFileEx on the file's first byte; the lock goes with the handle,
// and the system closes the handles of a process that ends.

#include <chrono>
#include <thread>

namespace platform {

void FileLock::Release() {
    if (m_handle != kClosed)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // closing drops the lock
    m_handle = kClosed;
}

FileLock::Result FileLock::Take(const ResolvedPath& file, int waitMilliseconds, std::string* why) {
    Release();
    const auto wide = win32::WidePath(HostOf(file));
    if (!wide) {
        if (why)
            *why = win32::SystemMessage(ERROR_INVALID_NAME);
        return Result::Failed;
    }
    HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file this user may not write can still be locked, since LockFileEx is content with read
    // access.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        handle = CreateFileW(wide->c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (why)
            *why = win32::SystemMessage(GetLastError());
        return Result::Failed;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        OVERLAPPED at = {};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            m_handle = reinterpret_cast<std::intptr_t>(handle);
            return Result::Taken;
        }
        // Kept now, since CloseHandle may replace the last error.
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            CloseHandle(handle);
            if (why)
                *why = win32::SystemMessage(error);
            return Result::Failed;
        }
        // Checked after an attempt, so a wait of 0 still tries once. With 60, the tries come at
        // about 0, 25, 50 and 75 ms, then Busy.
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(handle);
            return Result::Busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

} // namespace platform
