#pragma once

// Small helpers shared by the Windows files of the platform layer: UTF-8 to
// UTF-16 and back at the boundary to the wide calls, the long path form, and a
// handle that closes itself.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace win32 {

// UTF-16 of UTF-8 text; nothing when the text is not valid UTF-8 or holds a NUL.
inline std::optional<std::wstring> Wide(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
    return out;
}

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD.
inline std::string Utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

// The full form of a path ("." and ".." applied, relative parts taken from
// the current folder); nothing when the system cannot make one.
inline std::optional<std::wstring> FullPath(const std::wstring& path) {
    if (path.empty())
        return std::nullopt;
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::nullopt;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n)
        return std::nullopt;
    full.resize(got);
    return full;
}

// The wide path to hand to a file call. A full path of MAX_PATH characters or
// more gets the "\\?\" form, which lifts the length limit; the name is made
// full first, since that form turns off the parsing of "." and "..".
inline std::optional<std::wstring> WidePath(const std::string& path) {
    auto wide = Wide(path);
    if (!wide || wide->empty())
        return std::nullopt;
    if (wide->size() < MAX_PATH - 12 || wide->starts_with(L"\\\\?\\"))
        return wide;
    auto full = FullPath(*wide);
    if (!full)
        return wide;
    if (full->starts_with(L"\\\\.\\"))
        return full; // a device
    if (full->starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full->substr(2);
    return L"\\\\?\\" + *full;
}

// The system's text for an error code, without its line end and full stop;
// empty when there is none.
inline std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n && text ? Utf8(std::wstring_view(text, n)) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

// A name nobody else uses: the stem, then letters and digits that differ
// from call to call and from process to process, then ".tmp".
inline std::string TemporaryName(std::string_view stem) {
    static std::atomic<unsigned long long> counter{0};
    auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned long long mix = ticks ^
                             (static_cast<unsigned long long>(GetCurrentProcessId()) << 24) ^
                             (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string name(stem);
    for (int i = 0; i < 10; ++i, mix /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
    return name + ".tmp";
}

// An open handle, closed when it goes away.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(Handle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Reset(); }

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE && m_handle; }

    // Gives up the handle without closing it.
    HANDLE Release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

    // Closes now and reports whether the system accepted it.
    bool Close() {
        HANDLE h = std::exchange(m_handle, INVALID_HANDLE_VALUE);
        return h == INVALID_HANDLE_VALUE || !h || CloseHandle(h);
    }

private:
    void Reset() {
        if (m_handle != INVALID_HANDLE_VALUE && m_handle)
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or folder for the given access without following a final
// symbolic link or junction when noFollow is set.
inline Handle OpenPath(const std::string& path, DWORD access, bool noFollow = false) {
    auto wide = WidePath(path);
    if (!wide)
        return Handle();
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return Handle(
        CreateFileW(wide->c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

inline std::uint64_t Join(DWORD high, DWORD low) {
    return static_cast<std::uint64_t>(high) << 32 | low;
}

// The attributes of a path, or INVALID_FILE_ATTRIBUTES.
inline DWORD AttributesOf(const std::string& path) {
    auto wide = WidePath(path);
    return wide ? GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

// The folder part of a Windows path, with its trailing backslash ("C:\" for
// "C:\a.ini", "" for a bare name).
inline std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    return path.substr(0, cut + 1);
}

} // namespace win32
