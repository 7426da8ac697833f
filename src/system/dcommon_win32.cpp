#include "dcommon.h"

#include "win32_util.h"

// Windows: each function makes the one system request it is named after,
// through the wide call.

#include <shlobj.h>
#include <winioctl.h>

#include <stdexcept>

bool IsWindowsNT() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const bool known = GetVersionExW(&version);
#pragma GCC diagnostic pop
    return known && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

std::string GetSpecialFolderPath(int csidl) {
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return win32::Utf8(path);
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = win32::AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SetNTFSCompression(const std::string& path, bool enable) {
    if (!IsWindowsNT())
        throw std::runtime_error("A Windows NT based OS is required for this function.");
    auto wide = win32::WidePath(path);
    if (!wide)
        return false;
    win32::Handle file(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return false;
    USHORT format = enable ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    return DeviceIoControl(file.get(), FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0,
                           &returned, nullptr);
}

std::uint32_t GetFileSizeOnDisk(const std::string& path, std::uint32_t& high) {
    auto wide = win32::WidePath(path);
    if (!wide)
        return INVALID_FILE_SIZE;
    DWORD sizeHigh = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetCompressedFileSizeW(wide->c_str(), &sizeHigh);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return INVALID_FILE_SIZE;
    high = sizeHigh;
    return low;
}

bool MakeHardLink(const std::string& newName, const std::string& existingFile) {
    auto link = win32::WidePath(newName);
    auto existing = win32::WidePath(existingFile);
    return link && existing && CreateHardLinkW(link->c_str(), existing->c_str(), nullptr);
}
