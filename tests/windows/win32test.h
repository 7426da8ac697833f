#pragma once

// Small helpers of the Windows tests.

#include <windows.h>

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

// Wine answers some requests differently from Windows; the tests say where.
inline bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace win32test
