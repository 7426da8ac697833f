#pragma once

// Small helpers of the Windows tests.

#include "system/platform.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace win32test {

// UTF-16 of UTF-8 text, for checking behind the platform layer's back.
inline std::wstring W(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// UTF-8 of UTF-16 text.
inline std::string Utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// Wine answers some requests differently from Windows; the tests say where.
inline bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Removes a folder and everything in it (a Windows path).
inline void RemoveTree(const std::string& folder) {
    for (const auto& e : platform::ListFolder(folder + "\\*")) {
        if (e.name == "." || e.name == "..")
            continue;
        const std::string path = folder + "\\" + e.name;
        SetFileAttributesW(W(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (e.attributes & platform::kAttrDirectory)
            RemoveTree(path);
        else
            platform::RemoveFile(path);
    }
    RemoveDirectoryW(W(folder).c_str());
}

// The folder of this test program, with its backslash; the stand-in game and
// veltrane-saveopt.exe are built there.
inline std::string ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring wide(path, n);
    wide.resize(wide.find_last_of(L'\\') + 1);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// The first start and the window write into the user's real settings
// folder; they run only where the profile is thrown away afterwards (the
// test command's Wine prefix), never on a developer's own Windows account.
inline bool ProfileMayBeLost() {
    return std::getenv("VELTRANE_TEST_THROWAWAY_PROFILE") != nullptr;
}

} // namespace win32test
