#pragma once

// Small text helpers shared by the INI engine and the game configuration:
// blanks as INI files trim them, and letter case as the program folds it
// (the letters A to Z only).

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Without leading and trailing blanks and tabs.
inline std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Upper case of the letters a to z only.
inline std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Equal but for the case of the letters A to Z.
inline bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// At most max bytes, never ending inside a UTF-8 sequence.
inline std::string CutUtf8(std::string_view s, std::size_t max) {
    if (s.size() <= max)
        return std::string(s);
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return std::string(s.substr(0, n));
}
