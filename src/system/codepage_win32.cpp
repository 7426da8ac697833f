#include "codepage.h"

#include <windows.h>

#include <algorithm>

// Windows: the system's own conversions and its ANSI code page.

namespace platform {
namespace {

std::wstring Widen(std::string_view text, unsigned codePage, DWORD flags) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), size, out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view text, unsigned codePage) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n =
        ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

// One character of a code page written as bytes, or nothing when the code
// page has no byte for it (best-fit replacements such as "A" for "Ā" count
// as none).
std::optional<std::string> NarrowExactly(std::wstring_view c, unsigned codePage) {
    BOOL usedDefault = FALSE;
    char buffer[8];
    const int n =
        ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, c.data(), static_cast<int>(c.size()),
                              buffer, sizeof buffer, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

unsigned GameCodePage() {
    return ::GetACP();
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, unsigned codePage,
                                          std::string* unmappable) {
    if (IsBrokenUtf8(utf8, unmappable))
        return std::nullopt;
    if (codePage == kCodePageUtf8)
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    // Character by character, so that the one the code page lacks can be named.
    while (!utf8.empty()) {
        const std::size_t length = Utf8SequenceLength(utf8.front());
        const std::wstring wide = Widen(utf8.substr(0, length), CP_UTF8, MB_ERR_INVALID_CHARS);
        const std::optional<std::string> bytes = NarrowExactly(wide, codePage);
        if (!bytes) {
            if (unmappable)
                *unmappable = std::string(utf8.substr(0, length));
            return std::nullopt;
        }
        out += *bytes;
        utf8.remove_prefix(length);
    }
    return out;
}

std::string CodePageToUtf8(std::string_view text, unsigned codePage) {
    if (codePage == kCodePageUtf8)
        return std::string(text);
    return Narrow(Widen(text, codePage, 0), CP_UTF8);
}

std::size_t CutInCodePage(std::string_view text, std::size_t max, unsigned codePage) {
    if (text.size() <= max)
        return text.size();
    std::size_t n = 0;
    while (n < max) {
        std::size_t step = 1;
        if (codePage == kCodePageUtf8)
            step = Utf8SequenceLength(text[n]);
        else if (::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[n])))
            step = 2;
        if (n + step > max)
            break;
        n += step;
    }
    return n;
}

} // namespace platform
