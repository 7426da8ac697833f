#include "filelock.h"

// What the two systems' locks share; Release and Take are each system's own.

namespace platform {

FileLock::~FileLock() {
    Release();
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = kClosed;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_handle = other.m_handle;
        other.m_handle = kClosed;
    }
    return *this;
}

} // namespace platform
