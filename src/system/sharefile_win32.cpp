#include "fileio.h"

#include "resolvedpath_access.h"

#include "win32_util.h"
#include <algorithm>

// Windows: the save history's files are hard links (CreateHardLinkW). ReFS
// can clone blocks (FSCTL_DUPLICATE_EXTENTS_TO_FILE), but only in whole
// clusters into a file made ready for it; that is not done here.

namespace platform {

namespace {

std::string Reason(DWORD error) {
    switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return "the volume cannot hold hard links";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "the disk is full";
    case ERROR_TOO_MANY_LINKS:
        return "a save file has too many names already";
    case ERROR_NOT_SAME_DEVICE:
        return "the history folder is on another volume";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return "the name is taken";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return "the folder may not be written";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "a save file or folder is gone";
    default:
        return win32::SystemMessage(error);
    }
}

} // namespace

ShareResult ShareFile(const ResolvedPath& source, const ResolvedPath& target, bool,
                      std::string* why) {
    auto from = win32::WidePath(HostOf(source));
    auto to = win32::WidePath(HostOf(target));
    if (from && to && CreateHardLinkW(to->c_str(), from->c_str(), nullptr))
        return ShareResult::Linked;
    const DWORD error = from && to ? GetLastError() : ERROR_INVALID_NAME;
    if (why)
        // A link needs the right to change the file's attributes as well
        // as to write the folder.
        *why = error == ERROR_ACCESS_DENIED ? "this user may not link the save file " +
                                                  source.path() + " or write the folder"
                                            : Reason(error);
    return ShareResult::Failed;
}

bool CreateFolderAt(const ResolvedPath& folder, std::string* why) {
    auto wide = win32::WidePath(HostOf(folder));
    if (wide && CreateDirectoryW(wide->c_str(), nullptr))
        return true;
    const DWORD error = wide ? GetLastError() : ERROR_INVALID_NAME;
    if (wide) {
        const DWORD attributes = GetFileAttributesW(wide->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
    }
    if (why)
        *why = error == ERROR_ALREADY_EXISTS ? "a file has its name" : Reason(error);
    return false;
}

bool WriteNewFile(const ResolvedPath& file, std::string_view data, std::string* why) {
    auto wide = win32::WidePath(HostOf(file));
    HANDLE handle = wide ? CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
    DWORD error = wide ? GetLastError() : ERROR_INVALID_NAME;
    bool ok = handle != INVALID_HANDLE_VALUE;
    for (std::size_t done = 0; ok && done < data.size();) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
        ok = WriteFile(handle, data.data() + done, chunk, &written, nullptr) && written > 0;
        if (!ok)
            error = GetLastError();
        done += written;
    }
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle) && ok) {
        ok = false;
        error = GetLastError();
    }
    if (ok)
        return true;
    if (why)
        *why = Reason(error);
    if (handle != INVALID_HANDLE_VALUE)
        DeleteFileW(wide->c_str());
    return false;
}

bool RemoveFileAt(const ResolvedPath& file) {
    auto wide = win32::WidePath(HostOf(file));
    return wide && DeleteFileW(wide->c_str());
}

bool RemoveFolderAt(const ResolvedPath& folder) {
    auto wide = win32::WidePath(HostOf(folder));
    return wide && RemoveDirectoryW(wide->c_str());
}

bool RenameNoReplace(const ResolvedPath& from, const ResolvedPath& to) {
    auto a = win32::WidePath(HostOf(from));
    auto b = win32::WidePath(HostOf(to));
    return a && b && MoveFileExW(a->c_str(), b->c_str(), 0);
}

} // namespace platform
