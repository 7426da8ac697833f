/*
 * Answers questions about host paths and reads files through the wide Windows API; text is made
 * wide on the way in and turned back to UTF-8 on the way out. The path tests rest on one attribute
 * lookup each. Both file readers go through OpenForReading, then check that the open handle is a
 * disk file and take its size from that handle, not from the path.
 */
#include "hostfs.h"

#include "win32_util.h"

#include <algorithm>

namespace hostfs {

namespace {

// A path that cannot be converted gives the same value as a failed lookup, so callers need one
// test for both.
DWORD Attributes(const std::string& path) {
    const auto wide = win32::WidePath(path);
    return wide ? GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

} // namespace

std::string Env(const char* name) {
    const auto wide = win32::Wide(name);
    if (!wide)
        return {};
    // With no buffer the call returns the size including the final zero: 4 for "abc".
    const DWORD n = GetEnvironmentVariableW(wide->c_str(), nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide->c_str(), value.data(), n);
    // On success got leaves the zero out (3 for "abc"), so got >= n means that the value grew
    // between the two calls; it then counts as unset.
    if (got == 0 || got >= n)
        return {};
    value.resize(got);
    return win32::Utf8(value);
}

std::string HomeFolder() {
    std::string home = Env("USERPROFILE");
    // Stops at three characters to keep the separator of a drive root: "C:" alone would mean the
    // current folder on that drive.
    while (home.size() > 3 && (home.back() == '\\' || home.back() == '/'))
        home.pop_back();
    return home;
}

bool IsAbsolute(const std::string& path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "C:\x" passes, but "C:x" does not, as it depends on the drive's current folder.
    if (path.size() >= 3 && path[1] == ':' && separator(path[2]))
        return (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return path.size() >= 3 && separator(path[0]) && separator(path[1]);
}

bool IsFolder(const std::string& path) {
    const DWORD a = Attributes(path);
    // The invalid value has every bit set, the directory bit too, so it must be ruled out first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool NameExists(const std::string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

std::string Canonical(const std::string& path) {
    const win32::Handle handle = win32::OpenPath(path, 0);
    if (!handle)
        return path;
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle.get(), name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED);
    // When the buffer is too small, n is the size needed and the call is repeated once; when it
    // fits, n is the length without the final zero.
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle.get(), name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= name.size())
        return path;
    name.resize(n);
    // The UNC form is tested first because the shorter prefix matches it too.
    // "\\?\UNC\server\share" becomes "\\server\share" and "\\?\C:\Games" becomes "C:\Games".
    if (name.starts_with(L"\\\\?\\UNC\\"))
        name = L"\\\\" + name.substr(8);
    else if (name.starts_with(L"\\\\?\\"))
        name = name.substr(4);
    return win32::Utf8(name);
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    const auto pattern = win32::WidePath(folder + "\\*");
    if (!pattern)
        return names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // The first entry is already filled in, so it is used before the next is fetched.
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(win32::Utf8(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The file opened for reading, shared with every other opener; when it
// cannot be opened, why.
win32::Handle OpenForReading(const std::string& path, const char** reason) {
    const auto wide = win32::WidePath(path);
    win32::Handle file(wide ? CreateFileW(wide->c_str(), GENERIC_READ, win32::kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                            : INVALID_HANDLE_VALUE);
    if (!file) {
        const DWORD error = GetLastError();
        *reason = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                      ? "it is missing"
                      : "it cannot be read";
    }
    return file;
}

} // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxSize,
                                         std::string* why) {
    const auto fail = [why](const char* reason) -> std::optional<std::string> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const char* reason = nullptr;
    win32::Handle file = OpenForReading(path, &reason);
    if (!file)
        return fail(reason);
    LARGE_INTEGER size;
    // The order matters: a pipe or console stops at the type test, and size is compared only after
    // GetFileSizeEx has set it.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
        static_cast<unsigned long long>(size.QuadPart) > maxSize)
        return fail("not a configuration file");
    std::string text;
    // Read at once into room for the whole file: large files (Steam's app
    // catalogue) are not copied again and again as the text grows.
    text.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr))
            return fail("it cannot be read");
        if (n == 0)
            return text;
        text.append(buffer, n);
        // Other programs may write while this reads, so the limit is applied again to what was
        // really read.
        if (text.size() > maxSize)
            return fail("not a configuration file");
    }
}

std::unique_ptr<FileReader> FileReader::Open(const std::string& path, std::string* why) {
    const auto fail = [why](const char* reason) -> std::unique_ptr<FileReader> {
        if (why)
            *why = reason;
        return nullptr;
    };
    const char* reason = nullptr;
    win32::Handle file = OpenForReading(path, &reason);
    if (!file)
        return fail(reason);
    LARGE_INTEGER size;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size))
        return fail("not a configuration file");
    // Release hands the handle to the reader, whose destructor closes it.
    return std::unique_ptr<FileReader>(
        new FileReader(reinterpret_cast<std::intptr_t>(file.Release()),
                       static_cast<std::uint64_t>(size.QuadPart)));
}

FileReader::~FileReader() {
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

} // namespace hostfs
