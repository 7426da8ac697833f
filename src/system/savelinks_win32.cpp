#include "fileio.h"

// Windows: the optimizer's link care beyond ReplaceWithHardLink itself. NTFS
// reports no reason for a refused link here, shares no data between files and
// always tells a compressed file's size.

#include "win32_util.h"

#include <windows.h>

#include <string>

namespace platform {

namespace {

// Deletes the file of that name while it is a regular file with the identity
// given and at least minLinks names, and, with stamp, that size and last
// write. Checked and deleted through one handle, so the name cannot change
// between.
bool RemoveIfSame(const std::string& path, const FileIdentity& identity, DWORD minLinks,
                  const FileStamp* stamp = nullptr) {
    const auto wide = win32::Wide(path);
    if (!wide)
        return false;
    HANDLE handle = ::CreateFileW(wide->c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool removed = false;
    if (::GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        info.nNumberOfLinks >= minLinks && info.dwVolumeSerialNumber == identity.volume &&
        (std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) == identity.index &&
        (!stamp ||
         ((std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow) == stamp->size &&
          static_cast<std::int64_t>(std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                    info.ftLastWriteTime.dwLowDateTime) *
                  100 ==
              stamp->modified))) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        removed = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                               sizeof disposition) != 0;
    }
    ::CloseHandle(handle);
    return removed;
}

// The same, for a temporary name of the optimizer only.
bool RemoveLeftover(const ResolvedPath& file, const FileIdentity& identity, DWORD minLinks,
                    const FileStamp* stamp) {
    const std::string& path = file.path();
    return IsTemporaryLinkName(std::string_view(path).substr(path.find_last_of('\\') + 1)) &&
           RemoveIfSame(path, identity, minLinks, stamp);
}

} // namespace

// The replacement moves the link over the duplicate in one step, which
// leaves nothing to remove afterwards: what is given is removed at once.
struct BackgroundRemover::State {
    std::vector<std::pair<std::string, std::uint32_t>> notRemoved;
    std::uint32_t tag = 0;
};

BackgroundRemover::BackgroundRemover() : m_state(std::make_unique<State>()) {}
BackgroundRemover::~BackgroundRemover() = default;

void BackgroundRemover::Remove(std::string hostPath, const FileStamp& stamp) {
    if (!RemoveIfSame(hostPath, stamp.identity, 1, &stamp))
        m_state->notRemoved.emplace_back(std::move(hostPath), m_state->tag);
}

void BackgroundRemover::Left(std::string hostPath) {
    m_state->notRemoved.emplace_back(std::move(hostPath), m_state->tag);
}

void BackgroundRemover::SetTag(std::uint32_t tag) {
    m_state->tag = tag;
}

void BackgroundRemover::Wait() {}

std::vector<std::pair<std::string, std::uint32_t>> BackgroundRemover::NotRemoved() {
    return m_state->notRemoved;
}

bool LinkUnderFreeName(const ResolvedPath& existing, const ResolvedPath& name) {
    const auto from = win32::WidePath(existing.path());
    const auto to = win32::WidePath(name.path());
    // CreateHardLinkW never replaces a name.
    return from && to && CreateHardLinkW(to->c_str(), from->c_str(), nullptr) != 0;
}

bool ReplaceWithHardLink(const ResolvedPath& duplicate, const FileStamp& duplicateStamp,
                         const ResolvedPath& kept, const FileStamp& keptStamp, LinkFailure& why,
                         BackgroundRemover*) {
    why = LinkFailure::Unknown;
    return ReplaceWithHardLink(duplicate, duplicateStamp, kept, keptStamp);
}

std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file, bool& compressedUnknown) {
    compressedUnknown = false;
    return SizeOnDisk(file);
}

bool DataIsShared(const ResolvedPath&) {
    return false;
}

bool RemoveLeftoverLink(const ResolvedPath& file, const FileIdentity& identity) {
    return RemoveLeftover(file, identity, 2, nullptr);
}

bool RemoveLeftoverCopy(const ResolvedPath& file, const FileStamp& stamp) {
    return RemoveLeftover(file, stamp.identity, 1, &stamp);
}

} // namespace platform
