#include "platform.h"

#include "win32_util.h"

// Windows: a Windows path is used as it is, through the wide calls. Paths
// from elsewhere on this machine (Qt's file dialogs write "/") are given
// backslashes.

#include "dcommon.h"

#include <aclapi.h>
#include <lmcons.h>

#include <algorithm>
#include <cstdio>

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

// The reason a write failed, in the words the error box shows.
std::string WriteFailure(std::string_view what) {
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "the disk is full";
    case ERROR_WRITE_PROTECT:
        return "the disk is read-only";
    case ERROR_ACCESS_DENIED:
        return "access is denied";
    default:
        return LastErrorReason(what);
    }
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

// --- atomic writes --------------------------------------------------------
//
// A write goes to ".<name>.veltrane-<process id>-<random>.tmp" beside the
// file, which then takes the file's name in one rename (MoveFileEx). Where the
// file must stay itself (more than one name, permissions of its own, a folder
// the player may not write to) it is rewritten in place, and its old and new
// content are first kept complete in ".<name>.veltrane-<...>.redo" (beside the
// file, else in Veltrane's state folder).
//
// The writer holds each of these files open, sharing only deletion, from
// their creation until they are gone or have taken the file's name, so a
// file of a writer that still runs cannot be opened for exclusive use. The
// next read or write of the file removes those that can (their writers were
// killed), and finishes an interrupted rewrite from its redo copy while the
// file is still as the rewrite left it.

// "." + name + ".veltrane-", the name cut to 128 bytes, never inside a
// UTF-8 character.
std::string TempStem(const std::string& name) {
    std::size_t cut = std::min<std::size_t>(name.size(), 128);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return "." + name.substr(0, cut) + ".veltrane-";
}

// Veltrane's state folder, for the redo copies of files in folders the
// player may not write to: %LOCALAPPDATA%\Veltrane\State\ (made on demand);
// empty when there is none.
std::string StateFolder() {
    const std::string local = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA);
    if (local.empty())
        return {};
    const std::string veltrane = local + "\\Veltrane\\";
    const std::string state = veltrane + "State\\";
    if (auto wide = WidePath(veltrane))
        CreateDirectoryW(wide->c_str(), nullptr);
    if (auto wide = WidePath(state))
        CreateDirectoryW(wide->c_str(), nullptr);
    return state;
}

// The full form of a path, for comparing two spellings of one file.
std::wstring FullForm(const std::string& path) {
    auto wide = win32::Wide(path);
    auto full = wide ? win32::FullPath(*wide) : std::nullopt;
    return full ? *full : std::wstring();
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::optional<DWORD> LinksOf(const std::string& path) {
    Handle file = win32::OpenPath(path, FILE_READ_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.get(), &info))
        return std::nullopt;
    return info.nNumberOfLinks;
}

// The file's permissions are its own, not inherited from its folder.
bool HasOwnPermissions(const std::string& path) {
    Handle file = win32::OpenPath(path, READ_CONTROL);
    if (!file)
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool own = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                     (control & SE_DACL_PROTECTED);
    LocalFree(descriptor);
    return own;
}

// One of a writer's files, open as described above; removed again unless
// MoveTo gave it another name.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& targetName, std::string_view ext) {
        static std::atomic<unsigned> counter{0};
        const std::string stem =
            folder + TempStem(targetName) + std::to_string(GetCurrentProcessId()) + "-";
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto mix = static_cast<unsigned long long>(
                           std::chrono::steady_clock::now().time_since_epoch().count()) ^
                       (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
            std::string suffix;
            for (int i = 0; i < 8; ++i, mix /= 36)
                suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
            auto wide = WidePath(stem + suffix + std::string(ext));
            if (!wide) {
                SetLastError(ERROR_INVALID_NAME);
                return;
            }
            m_handle = Handle(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                          FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            if (m_handle) {
                m_path = std::move(*wide);
                return;
            }
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                return;
        }
    }
    TempFile(TempFile&& other) noexcept
        : m_handle(std::move(other.m_handle)), m_path(std::exchange(other.m_path, {})) {}
    TempFile& operator=(TempFile&& other) noexcept {
        if (this != &other) {
            Discard();
            m_handle = std::move(other.m_handle);
            m_path = std::exchange(other.m_path, {});
        }
        return *this;
    }
    ~TempFile() { Discard(); }

    explicit operator bool() const { return static_cast<bool>(m_handle); }
    HANDLE get() const { return m_handle.get(); }

    // Gives the file the target's name, replacing what is there, the handle
    // kept open; the file then is no longer removed.
    bool MoveTo(const std::wstring& target) {
        if (!MoveFileExW(m_path.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return false;
        m_path.clear();
        m_handle.Close();
        return true;
    }
    // The same name with another ending (".tmp" gives way to ext), the
    // handle kept open.
    bool RenameTo(std::wstring_view ext) {
        std::wstring to = m_path.substr(0, m_path.size() - 4);
        to += ext;
        if (!MoveFileExW(m_path.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
            return false;
        m_path = std::move(to);
        return true;
    }

    // Removes the file now. Closed first: once it is closed, another
    // access may remove it too, which is as good.
    void Discard() {
        if (m_path.empty())
            return;
        m_handle.Close();
        DeleteFileW(m_path.c_str());
        m_path.clear();
    }

private:
    Handle m_handle;
    std::wstring m_path;
};

std::optional<std::string> ReadHandle(HANDLE file) {
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr))
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer, n);
    }
}

bool WriteAt(HANDLE file, std::uint64_t offset, std::string_view data) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteAll(file, data);
}

bool SetSize(HANDLE file, std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Writes data over the open file's content. The file first grows to the new
// size, so that a full disk refuses the write before anything changes; a
// later failure puts the old content back. Between its steps the file holds
// data's first bytes, then the old content (grown with zero bytes).
bool RewriteHandle(HANDLE file, std::string_view old, std::string_view data, std::string* error) {
    if (data.size() > old.size() && !SetSize(file, data.size()))
        return Refuse(error, WriteFailure("cannot reserve space"));
    if (!WriteAt(file, 0, data) || !SetSize(file, data.size()) || !FlushFileBuffers(file)) {
        const std::string reason = WriteFailure("cannot write");
        WriteAt(file, 0, old);
        SetSize(file, old.size());
        return Refuse(error, reason);
    }
    return true;
}

// Whether content is what a rewrite of old into data leaves at some moment
// (see RewriteHandle): data's first bytes, then old's, grown with zeros, at
// the old, the grown or the new size.
bool LeftByRewrite(std::string_view content, std::string_view old, std::string_view data) {
    const std::size_t grown = std::max(old.size(), data.size());
    if (content.size() != old.size() && content.size() != grown && content.size() != data.size())
        return false;
    std::size_t k = 0;
    while (k < content.size() && k < data.size() && content[k] == data[k])
        ++k;
    if (k == content.size())
        return true;
    for (std::size_t i = k; i < content.size(); ++i) {
        if (content[i] != (i < old.size() ? old[i] : '\0'))
            return false;
    }
    // Cut to the new size only once all of data is in.
    return !(content.size() == data.size() && data.size() < old.size());
}

// The redo copy: a header naming the file, then its old and its new content.
constexpr std::string_view kRedoMagic = "veltrane redo 1\n";

std::string RedoRecord(const std::wstring& target, std::uint64_t identity, std::string_view old,
                       std::string_view data) {
    std::string out(kRedoMagic);
    out += win32::Utf8(target) + "\n" + std::to_string(identity) + " " +
           std::to_string(old.size()) + " " + std::to_string(data.size()) + "\n";
    out += old;
    out += data;
    return out;
}

struct Redo {
    std::wstring target;
    std::uint64_t identity = 0;
    std::string_view old, data;
};

std::optional<Redo> ParseRedo(std::string_view record) {
    if (!record.starts_with(kRedoMagic))
        return std::nullopt;
    record.remove_prefix(kRedoMagic.size());
    const std::size_t line = record.find('\n');
    const std::size_t numbersEnd = line == record.npos ? line : record.find('\n', line + 1);
    if (numbersEnd == record.npos)
        return std::nullopt;
    auto wide = win32::Wide(record.substr(0, line));
    unsigned long long identity = 0, oldSize = 0, newSize = 0;
    const std::string numbers(record.substr(line + 1, numbersEnd - line - 1));
    if (!wide || std::sscanf(numbers.c_str(), "%llu %llu %llu", &identity, &oldSize, &newSize) != 3)
        return std::nullopt;
    record.remove_prefix(numbersEnd + 1);
    if (record.size() != oldSize + newSize)
        return std::nullopt;
    return Redo{std::move(*wide), identity, record.substr(0, oldSize), record.substr(oldSize)};
}

std::uint64_t IdentityOfHandle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return 0;
    return win32::Join(info.nFileIndexHigh, info.nFileIndexLow) ^
           (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 32);
}

// Rewrites the file in place after keeping its old and new content in a
// redo copy beside it (else in the state folder), so that a killed rewrite
// is finished by the next access. The redo copy goes once the rewrite is
// done.
bool RewriteWithRedo(const std::string& path, std::string_view data, std::string* error) {
    auto wide = WidePath(path);
    Handle file(wide ? CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                     : INVALID_HANDLE_VALUE);
    if (!file)
        return Refuse(error, WriteFailure("cannot open the file"));
    const std::optional<std::string> old = ReadHandle(file.get());
    if (!old)
        return Refuse(error, LastErrorReason("cannot read the file"));
    const std::string folder = win32::FolderOf(path);
    const std::string name = path.substr(folder.size());
    std::string redoFolder = folder.empty() ? ".\\" : folder;
    TempFile redo(redoFolder, name, ".tmp");
    if (!redo && GetLastError() == ERROR_ACCESS_DENIED) {
        redoFolder = StateFolder();
        if (!redoFolder.empty())
            redo = TempFile(redoFolder, name, ".tmp");
    }
    if (!redo)
        return Refuse(error, LastErrorReason("cannot create the redo copy"));
    const std::string record = RedoRecord(FullForm(path), IdentityOfHandle(file.get()), *old, data);
    if (!WriteAll(redo.get(), record) || !FlushFileBuffers(redo.get()))
        return Refuse(error, WriteFailure("cannot write the redo copy"));
    // Complete, it takes its ".redo" name; from then on a killed rewrite is
    // finished by the next access.
    if (!redo.RenameTo(L".redo"))
        return Refuse(error, LastErrorReason("cannot prepare the rewrite"));
    return RewriteHandle(file.get(), *old, data, error);
}

// The leftovers of killed writers of one file found in folder: temporary
// files go, redo copies are applied first.
void FinishInFolder(const std::string& folder, const std::string& name,
                    const std::wstring& target) {
    auto pattern = WidePath(folder + TempStem(name) + "*");
    if (!pattern)
        return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    const std::string own = "-" + std::to_string(GetCurrentProcessId()) + "-";
    do {
        const std::string entry = win32::Utf8(found.cFileName);
        const bool temp = entry.ends_with(".tmp");
        const bool redo = entry.ends_with(".redo");
        if ((!temp && !redo) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        auto wide = WidePath(folder + entry);
        if (!wide)
            continue;
        // Opened for exclusive use only when no writer holds it open.
        Handle leftover(CreateFileW(wide->c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!leftover)
            continue;
        if (redo) {
            const std::optional<std::string> record = ReadHandle(leftover.get());
            const std::optional<Redo> parsed = record ? ParseRedo(*record) : std::nullopt;
            if (parsed && !SamePath(parsed->target, target))
                continue; // another file's, in the shared state folder
            if (parsed) {
                // Applied only while the file is as the rewrite left it;
                // once it has been written by anyone else, theirs stands.
                Handle file(CreateFileW(parsed->target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
                if (!file && GetLastError() != ERROR_FILE_NOT_FOUND &&
                    GetLastError() != ERROR_PATH_NOT_FOUND)
                    continue; // kept until it can be applied
                const std::optional<std::string> content =
                    file ? ReadHandle(file.get()) : std::nullopt;
                if (content && IdentityOfHandle(file.get()) == parsed->identity &&
                    *content != parsed->data &&
                    LeftByRewrite(*content, parsed->old, parsed->data) &&
                    !RewriteHandle(file.get(), *content, parsed->data, nullptr))
                    continue;
            }
        }
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(leftover.get(), FileDispositionInfo, &gone, sizeof gone);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Cleans up after killed writers of the file: beside it, and the redo
// copies in the state folder.
void FinishInterruptedWrites(const std::string& path) {
    const std::string folder = win32::FolderOf(path);
    const std::string name = path.substr(folder.size());
    if (name.empty())
        return;
    const std::wstring target = FullForm(path);
    FinishInFolder(folder.empty() ? ".\\" : folder, name, target);
    const std::string local = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA);
    if (!local.empty())
        FinishInFolder(local + "\\Veltrane\\State\\", name, target);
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
    // A rewrite in place that a killed writer left halfway is finished first.
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        FinishInterruptedWrites(path);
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

    std::string folder = win32::FolderOf(path);
    const std::string name = path.substr(folder.size());
    if (folder.empty())
        folder = ".\\";
    const DWORD folderAttributes = win32::AttributesOf(folder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse(error, "the folder does not exist");
    FinishInterruptedWrites(path);

    WIN32_FILE_ATTRIBUTE_DATA old{};
    const bool exists = GetFileAttributesExW(wideTarget->c_str(), GetFileExInfoStandard, &old) != 0;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND)
        return Refuse(error, GetLastError() == ERROR_PATH_NOT_FOUND
                                 ? "the folder does not exist"
                                 : LastErrorReason("cannot examine the file"));
    if (exists && (old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse(error, "the path names a folder");
    if (exists && (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return Refuse(error, "the file is read-only");

    // A rename would give the name a new file: the other names (hard links)
    // would keep the old content, and permissions set on the file itself
    // (inheritance turned off) would give way to the folder's.
    std::optional<DWORD> links;
    if (exists) {
        links = LinksOf(path);
        if (!links)
            return Refuse(error, LastErrorReason("cannot examine the file"));
    }
    if (exists && (*links > 1 || HasOwnPermissions(path)))
        return RewriteWithRedo(path, data, error);

    TempFile temp(folder, name, ".tmp");
    if (!temp) {
        // A file the player may change in a folder the player may not write
        // to: rewritten in place, as Windows and the game can.
        if (exists && GetLastError() == ERROR_ACCESS_DENIED)
            return RewriteWithRedo(path, data, error);
        return Refuse(error, WriteFailure("cannot create a temporary file"));
    }
    if (!WriteAll(temp.get(), data))
        return Refuse(error, WriteFailure("cannot write"));
    // The new file keeps the old one's attributes (hidden, system, ...) and
    // creation time, as an edit in place would.
    if (exists) {
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        FILE_BASIC_INFO basic{};
        basic.CreationTime.LowPart = old.ftCreationTime.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(old.ftCreationTime.dwHighDateTime);
        basic.FileAttributes =
            old.dwFileAttributes & kKept ? old.dwFileAttributes & kKept : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(temp.get(), FileBasicInfo, &basic, sizeof basic);
    }
    if (!FlushFileBuffers(temp.get()))
        return Refuse(error, WriteFailure("cannot flush"));
    // One step: the name leads to the old file until it leads to the new one.
    if (!temp.MoveTo(*wideTarget))
        return Refuse(error, WriteFailure("cannot replace the file"));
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
