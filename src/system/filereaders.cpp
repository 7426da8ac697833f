// The reading of both file readers, the same on every system: what differs
// is ReadHandleAt.

#include "fileio.h"
#include "handle_read.h"
#include "hostfs.h"

#include <algorithm>

namespace platform {

std::ptrdiff_t FileReader::Read(void* buffer, std::size_t size) {
    // By offset, as ReadAt, so that the handle's own position plays no part.
    const std::ptrdiff_t n = ReadAt(m_stamp.size - m_left, buffer, size);
    if (n > 0)
        m_left -= static_cast<std::uint64_t>(n);
    return n;
}

std::ptrdiff_t FileReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    if (m_handle == kClosed)
        return -1;
    if (offset >= m_stamp.size)
        return 0;
    const auto wanted = std::min<std::uint64_t>(size, m_stamp.size - offset);
    return ReadHandleAt(m_handle, offset, buffer, static_cast<std::size_t>(wanted));
}

} // namespace platform

namespace hostfs {

bool FileReader::ReadAt(std::uint64_t offset, std::size_t size, std::string& out) const {
    out.resize(size);
    const std::ptrdiff_t done = platform::ReadHandleAt(m_handle, offset, out.data(), size);
    if (done < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(done));
    return true;
}

} // namespace hostfs
