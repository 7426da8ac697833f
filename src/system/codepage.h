#pragma once

// Text between the program, which works in UTF-8, and the files of the game,
// an ANSI Windows program that reads them in its ANSI code page (1252 for
// western languages, 1251 for Cyrillic, 932 for Japanese, ...).
//
// On Windows the code page is GetACP(). On Linux it is the one Wine gives a
// program started with this process's environment: Wine derives it from the
// locale (LC_ALL, else LC_CTYPE, else LANG), and falls back to the C locale's
// 1252 when that locale is not available on the machine.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageWestern = 1252;

// The ANSI code page the game reads and writes its files in.
unsigned GameCodePage();

// The code page of a locale name as Wine reads it ("ru_RU.UTF-8" gives 1251,
// "ja_JP" 932, "C" and unknown languages 1252). Whether the locale is
// available on this machine is not looked at. Linux only.
unsigned CodePageOfLocale(std::string_view locale);

// UTF-8 text in the code page. Nothing when the text holds a character the
// code page has no byte for, or is not valid UTF-8; unmappable then receives
// that character (as UTF-8, or the offending byte for broken UTF-8).
std::optional<std::string> Utf8ToCodePage(std::string_view utf8, unsigned codePage,
                                          std::string* unmappable = nullptr);

// Text in the code page as UTF-8. A byte the code page leaves undefined
// becomes the character of the same number, as Windows reads it, so nothing
// is lost.
std::string CodePageToUtf8(std::string_view text, unsigned codePage);

// The longest start of text, at most max bytes long, that does not end
// inside a character of the code page (a lead byte without its trail byte).
std::size_t CutInCodePage(std::string_view text, std::size_t max, unsigned codePage);

// How many bytes a UTF-8 sequence that begins with lead has (1 for a byte
// that begins none).
inline std::size_t Utf8SequenceLength(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// The length of the longest start of text that is valid UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF).
inline std::size_t ValidUtf8Prefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = Utf8SequenceLength(text[i]);
        if (b < 0xC2 || b > 0xF4 || i + n > text.size())
            return i;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const unsigned low = (b == 0xE0) ? 0xA0 : (b == 0xF0) ? 0x90 : 0x80;
        const unsigned high = (b == 0xED) ? 0x9F : (b == 0xF4) ? 0x8F : 0xBF;
        if (b1 < low || b1 > high)
            return i;
        for (std::size_t k = 2; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return i;
        i += n;
    }
    return i;
}

inline bool IsValidUtf8(std::string_view text) {
    return ValidUtf8Prefix(text) == text.size();
}

// True for text that is not valid UTF-8; badByte then receives the first
// byte that breaks it.
inline bool IsBrokenUtf8(std::string_view text, std::string* badByte) {
    const std::size_t valid = ValidUtf8Prefix(text);
    if (valid == text.size())
        return false;
    if (badByte)
        *badByte = std::string(1, text[valid]);
    return true;
}

} // namespace platform
