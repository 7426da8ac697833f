#include "platform.h"

#include "win32_util.h"

// Windows: a Windows path is used as it is, through the wide calls. Paths
// from elsewhere on this machine (Qt's file dialogs write "/") are given
// backslashes.

#include <lmcons.h>

namespace platform {
namespace {

using win32::Handle;
using win32::WidePath;

bool Refuse(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

// The system's text for the last error, after what failed.
std::string LastErrorReason(std::string_view what) {
    const DWORD code = GetLastError();
    const std::string message = win32::SystemMessage(code);
    return std::string(what) + ": " + (message.empty() ? "error " + std::to_string(code) : message);
}

bool WriteAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

} // namespace

std::optional<std::string> HostPathOf(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

std::optional<std::string> WindowsPathOf(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.find('\0') != std::string::npos)
        return std::nullopt;
    std::string out = hostPath;
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = win32::AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path) {
    return win32::AttributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) {
    auto wide = WidePath(path);
    return wide && DeleteFileW(wide->c_str());
}

bool CopyFileNoOverwrite(const std::string& from, const std::string& to) {
    auto source = WidePath(from);
    auto target = WidePath(to);
    return source && target && CopyFileW(source->c_str(), target->c_str(), TRUE);
}

bool CreateFolder(const std::string& path) {
    auto wide = WidePath(path);
    return wide && CreateDirectoryW(wide->c_str(), nullptr);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    Handle file = win32::OpenPath(path, GENERIC_READ);
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(win32::Join(info.nFileSizeHigh, info.nFileSizeLow)));
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr))
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer, n);
    }
}

bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error) {
    if (path.empty() || path.back() == '\\' || path.back() == '/')
        return Refuse(error, "the path names a folder");
    auto wideTarget = WidePath(path);
    if (!wideTarget)
        return Refuse(error, "the path is not a valid file name");

    const DWORD old = GetFileAttributesW(wideTarget->c_str());
    const bool exists = old != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND)
        return Refuse(error, GetLastError() == ERROR_PATH_NOT_FOUND
                                 ? "the folder does not exist"
                                 : LastErrorReason("cannot examine the file"));
    if (exists && (old & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse(error, "the path names a folder");
    if (exists && (old & FILE_ATTRIBUTE_READONLY))
        return Refuse(error, "the file is read-only");

    std::string folder = win32::FolderOf(path);
    const std::string name = path.substr(folder.size());
    if (folder.empty())
        folder = ".\\";
    const DWORD folderAttributes = win32::AttributesOf(folder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse(error, "the folder does not exist");

    std::optional<std::wstring> wideTemp;
    Handle temp;
    for (int attempt = 0; attempt < 100 && !temp; ++attempt) {
        wideTemp = WidePath(folder + win32::TemporaryName("." + name.substr(0, 128) + "."));
        if (!wideTemp)
            return Refuse(error, "the path is not a valid file name");
        temp = Handle(CreateFileW(wideTemp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temp && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!temp)
        return Refuse(error, LastErrorReason("cannot create a temporary file"));
    struct Remove {
        const std::wstring* path;
        ~Remove() {
            if (path)
                DeleteFileW(path->c_str());
        }
    } removeTemp{&*wideTemp};

    if (!WriteAll(temp.get(), data))
        return Refuse(error, LastErrorReason("cannot write"));
    if (!FlushFileBuffers(temp.get()))
        return Refuse(error, LastErrorReason("cannot flush"));
    if (!temp.Close())
        return Refuse(error, LastErrorReason("cannot close"));

    // The new content keeps the old file's attributes (hidden, system, ...),
    // and ReplaceFile its security and creation time, as an edit in place
    // would.
    bool replaced = false;
    if (exists) {
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((old & kKept) != FILE_ATTRIBUTE_ARCHIVE)
            SetFileAttributesW(wideTemp->c_str(),
                               old & kKept ? old & kKept : FILE_ATTRIBUTE_NORMAL);
        replaced = ReplaceFileW(wideTarget->c_str(), wideTemp->c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        if (!replaced && GetLastError() != ERROR_FILE_NOT_FOUND)
            return Refuse(error, LastErrorReason("cannot replace the file"));
    }
    if (!replaced && !MoveFileExW(wideTemp->c_str(), wideTarget->c_str(), MOVEFILE_WRITE_THROUGH))
        return Refuse(error, LastErrorReason("cannot replace the file"));
    removeTemp.path = nullptr;
    return true;
}

std::vector<DirEntry> ListFolder(const std::string& pattern) {
    auto wide = WidePath(pattern);
    if (!wide)
        return {};
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW(wide->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    std::vector<DirEntry> entries;
    do {
        DirEntry entry;
        entry.name = win32::Utf8(found.cFileName);
        entry.attributes = found.dwFileAttributes;
        entry.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                         ? 0
                         : win32::Join(found.nFileSizeHigh, found.nFileSizeLow);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return entries;
}

std::optional<FileIdentity> GetFileIdentity(const std::string& path) {
    Handle file = win32::OpenPath(path, 0);
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.get(), &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        win32::Join(info.nFileIndexHigh, info.nFileIndexLow), info.nNumberOfLinks};
}

bool VolumeSupportsHardLinks(const std::string& path) {
    // The root of the volume the full path lies on: a drive ("C:\") or a
    // share ("\\server\share\"), so a folder not made yet counts by its drive.
    auto wide = win32::Wide(path);
    auto fullPath = wide ? win32::FullPath(*wide) : std::nullopt;
    if (!fullPath)
        return false;
    const std::wstring& full = *fullPath;
    std::wstring root;
    if (full.size() >= 2 && full[1] == L':') {
        root = full.substr(0, 2) + L"\\";
    } else if (full.starts_with(L"\\\\")) {
        const std::size_t server = full.find(L'\\', 2);
        const std::size_t share =
            server == std::wstring::npos ? server : full.find(L'\\', server + 1);
        root = (share == std::wstring::npos ? full : full.substr(0, share)) + L"\\";
    } else {
        return false;
    }

    DWORD maxComponent = 0, flags = 0;
    wchar_t fileSystem[5] = {};
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &maxComponent, &flags, fileSystem,
                               5))
        return false;
    return std::wstring_view(fileSystem) == L"NTFS" && (flags & FILE_FILE_COMPRESSION);
}

std::optional<bool> VolumeHoldsHardLinksByType(const std::string& path) {
    return VolumeSupportsHardLinks(path); // asks the volume, writes nothing
}

std::string VolumeRefusal(const std::string&) {
    return "The selected drive is not NTFS compatible.";
}

std::string SaveOptPageText() {
    return "This option will enable you to save some space on your NTFS drive by\n"
           "replacing your duplicate Deus Ex save files with hard links.  Optionally,\n"
           "it will allow you to NTFS compress your unique saved games.";
}

std::string SaveOptCompressHint() {
    return "Checked = unique files are NTFS compressed.";
}

std::string CurrentUserName() {
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (GetUserNameW(name, &size) && size > 1)
        return win32::Utf8(std::wstring_view(name, size - 1));
    return "user";
}

} // namespace platform
