#include "fileio.h"

#include "handle_read.h"
#include "win32_util.h"
#include "resolvedpath_access.h"

// Windows: a resolved path carries the full form of its path. Entries below
// it are opened with FILE_FLAG_OPEN_REPARSE_POINT, so a symbolic link or
// junction met in the tree is looked at, never entered.

namespace platform {

namespace {

using win32::Handle;

std::string JoinName(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.empty() && out.back() != '\\')
        out += '\\';
    out += name;
    return out;
}

// 100-nanosecond ticks to nanoseconds.
std::int64_t Nanoseconds(LARGE_INTEGER ticks) {
    return static_cast<std::int64_t>(ticks.QuadPart) * 100;
}
std::int64_t Nanoseconds(FILETIME time) {
    LARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = static_cast<LONG>(time.dwHighDateTime);
    return Nanoseconds(ticks);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, win32::Join(info.nFileIndexHigh, info.nFileIndexLow),
            info.nNumberOfLinks};
}

// The stamp of an open ordinary file; nothing for folders and links.
std::optional<FileStamp> StampOfHandle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        GetFileType(file) != FILE_TYPE_DISK)
        return std::nullopt;
    FileStamp stamp;
    stamp.identity = IdentityOf(info);
    stamp.size = win32::Join(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.modified = Nanoseconds(info.ftLastWriteTime);
    // The change time also moves with attributes and new names; where the
    // file system has none, the last write stands in.
    FILE_BASIC_INFO basic;
    stamp.changed = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
                        ? Nanoseconds(basic.ChangeTime)
                        : stamp.modified;
    return stamp;
}

std::optional<FileStamp> StampOfPath(const std::string& hostPath) {
    Handle file = win32::OpenPath(hostPath, FILE_READ_ATTRIBUTES, true);
    if (!file)
        return std::nullopt;
    return StampOfHandle(file.get());
}

} // namespace

ResolvedPath ResolvedPath::Child(std::string_view name) const {
    std::string path = m_path;
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += name;
    return ResolvedPath(std::move(path), JoinName(m_host, name));
}

ResolvedPath ResolvedPath::Subfolder(std::string_view name) const {
    ResolvedPath child = Child(name);
    child.m_path += '\\';
    return child;
}

std::optional<ResolvedPath> Resolve(const std::string& path) {
    auto wide = win32::Wide(path);
    auto full = wide ? win32::FullPath(*wide) : std::nullopt;
    if (!full)
        return std::nullopt;
    return ResolvedPathAccess::Make(path, win32::Utf8(*full));
}

namespace {

// Begins the listing of a folder that is neither missing nor a link: the
// search with its first entry, or INVALID_HANDLE_VALUE. listed tells whether
// the folder could be listed, also when it has no entry at all: the root of a
// FAT volume without entries lists nothing, not even "." and "..".
HANDLE FindFirstEntry(const std::string& host, WIN32_FIND_DATAW& found, bool& listed) {
    listed = false;
    const DWORD attributes = win32::AttributesOf(host);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return INVALID_HANDLE_VALUE;
    auto pattern = win32::WidePath(JoinName(host, "*"));
    if (!pattern)
        return INVALID_HANDLE_VALUE;
    HANDLE find = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    listed = find != INVALID_HANDLE_VALUE || GetLastError() == ERROR_FILE_NOT_FOUND;
    return find;
}

} // namespace

bool FolderCanBeListed(const ResolvedPath& folder) {
    WIN32_FIND_DATAW found;
    bool listed = false;
    HANDLE find = FindFirstEntry(HostOf(folder), found, listed);
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    return listed;
}

std::vector<FolderEntry> ListFolderEntries(const ResolvedPath& folder, bool* listed) {
    const std::string& host = HostOf(folder);
    WIN32_FIND_DATAW found;
    bool canList = false;
    HANDLE find = FindFirstEntry(host, found, canList);
    if (listed)
        *listed = canList;
    if (find == INVALID_HANDLE_VALUE)
        return {};
    std::vector<FolderEntry> entries;
    do {
        FolderEntry entry;
        entry.name = win32::Utf8(found.cFileName);
        entry.attributes = found.dwFileAttributes;
        entry.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                         ? 0
                         : win32::Join(found.nFileSizeHigh, found.nFileSizeLow);
        Handle opened = win32::OpenPath(JoinName(host, entry.name), 0, true);
        BY_HANDLE_FILE_INFORMATION info;
        if (!opened || !GetFileInformationByHandle(opened.get(), &info))
            continue; // gone since it was listed
        entry.identity = IdentityOf(info);
        entry.modified = Nanoseconds(info.ftLastWriteTime);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return entries;
}

std::optional<std::uint64_t> SizeOnDisk(const ResolvedPath& file) {
    auto wide = win32::WidePath(HostOf(file));
    if (!wide)
        return std::nullopt;
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetCompressedFileSizeW(wide->c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return std::nullopt;
    return win32::Join(high, low);
}

FileReader::FileReader(const ResolvedPath& file) {
    auto wide = win32::WidePath(HostOf(file));
    if (!wide)
        return;
    Handle opened(CreateFileW(wide->c_str(), GENERIC_READ, win32::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!opened)
        return;
    auto stamp = StampOfHandle(opened.get());
    if (!stamp)
        return;
    m_stamp = *stamp;
    m_left = m_stamp.size;
    m_handle = reinterpret_cast<std::intptr_t>(opened.Release());
}

FileReader::~FileReader() {
    if (m_handle != kClosed)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

// The offset travels in the OVERLAPPED block; a handle not opened for
// overlapped work returns when the read is done, and calls of several threads
// on it are taken one after another.
std::ptrdiff_t ReadHandleAt(std::intptr_t file, std::uint64_t offset, void* buffer,
                            std::size_t size) {
    const auto handle = reinterpret_cast<HANDLE>(file);
    auto* out = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + filled;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - filled, 1u << 30));
        DWORD n = 0;
        if (!ReadFile(handle, out + filled, chunk, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        if (n == 0)
            break;
        filled += n;
    }
    return static_cast<std::ptrdiff_t>(filled);
}

std::optional<FileStamp> StampOf(const ResolvedPath& file) {
    return StampOfPath(HostOf(file));
}

bool ReplaceWithHardLink(const ResolvedPath& duplicate, const FileStamp& duplicateStamp,
                         const ResolvedPath& kept, const FileStamp& keptStamp) {
    const std::string& target = HostOf(duplicate);
    // The name must still be the file that was compared, and the read-only
    // attribute refuses replacement.
    auto unchanged = [&]() -> std::optional<FileStamp> {
        const DWORD attributes = win32::AttributesOf(target);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
            return std::nullopt;
        auto now = StampOfPath(target);
        if (!now || !(*now == duplicateStamp))
            return std::nullopt;
        return now;
    };
    auto before = unchanged();
    if (!before)
        return false;
    auto keptNow = StampOfPath(HostOf(kept));
    if (keptNow && SameFile(keptNow->identity, before->identity))
        return true; // one file already

    auto wideKept = win32::WidePath(HostOf(kept));
    auto wideTarget = win32::WidePath(target);
    if (!wideKept || !wideTarget)
        return false;
    std::string temp;
    std::wstring wideTemp;
    for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
        std::string candidate = win32::FolderOf(target) + win32::TemporaryName(".veltrane-");
        auto wide = win32::WidePath(candidate);
        if (!wide)
            return false;
        if (CreateHardLinkW(wide->c_str(), wideKept->c_str(), nullptr)) {
            temp = std::move(candidate);
            wideTemp = std::move(*wide);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (temp.empty())
        return false;
    struct Remove {
        const std::wstring* path;
        ~Remove() {
            if (path)
                DeleteFileW(path->c_str());
        }
    } removeTemp{&wideTemp};

    // Checked again as late as possible, and the name linked must have been
    // the kept file as compared.
    auto now = unchanged();
    auto linked = StampOfPath(temp);
    if (!now || !linked || !linked->SameContent(keptStamp) ||
        SameFile(linked->identity, now->identity))
        return false;
    if (!MoveFileExW(wideTemp.c_str(), wideTarget->c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
    removeTemp.path = nullptr;
    return true;
}

std::string_view LinkAccessRule() {
    return {};
}

bool StandardOutputIsTerminal() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return out && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
           GetConsoleMode(out, &mode);
}

} // namespace platform
