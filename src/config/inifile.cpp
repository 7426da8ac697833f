#include "config/inifile.h"

#include "config/textutil.h"
#include "system/codepage.h"
#include "system/platform.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// One pair of matching double or single quotes around a value is not part of it.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The blanks that reading trims around names and values, as the Windows
// functions do: space, tab, vertical tab, form feed and the end-of-file mark.
bool IsIniSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view TrimIniSpace(std::string_view s) {
    while (!s.empty() && IsIniSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsIniSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// A name or value ends at a NUL byte for whoever reads it, as a C string does;
// the bytes after it stay in the file.
std::string_view UpToNul(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

// Which bytes begin a two-byte character in a double-byte code page (932,
// 936, 949, 950, ...); nothing for the others, where every character below
// 0x80 is a byte of its own. Text in such a code page is scanned by
// character, so that a second byte such as 0x5D ("]") or 0x61 ("a") is never
// taken for the ASCII character of that value.
using LeadBytes = std::array<bool, 256>;

const LeadBytes* LeadBytesOf(unsigned codePage) {
    if (codePage == platform::kCodePageUtf8)
        return nullptr;
    thread_local std::map<unsigned, std::optional<LeadBytes>> tables;
    auto [it, added] = tables.try_emplace(codePage);
    if (added) {
        LeadBytes lead{};
        bool any = false;
        for (unsigned b = 0x81; b < 0xFF; ++b) {
            const char pair[] = {static_cast<char>(b), '\x40'};
            lead[b] = platform::CutInCodePage(std::string_view(pair, 2), 1, codePage) == 0;
            any = any || lead[b];
        }
        if (any)
            it->second = lead;
    }
    return it->second ? &*it->second : nullptr;
}

// The length of the character at text[i]: 2 for a lead byte with its second
// byte, else 1.
std::size_t CharLength(std::string_view text, std::size_t i, const LeadBytes* lead) {
    return lead && (*lead)[static_cast<unsigned char>(text[i])] && i + 1 < text.size() ? 2 : 1;
}

// Equal but for the case of the letters A to Z, which are only single-byte
// characters: the second byte of a double-byte character is compared as it is.
bool SameName(std::string_view a, std::string_view b, const LeadBytes* lead) {
    if (!lead)
        return SameText(a, b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t n = CharLength(a, i, lead);
        if (n == 2 ? a.compare(i, 2, b, i, 2) != 0 : LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
        i += n;
    }
    return true;
}

// The name with the letters A to Z in lower case, as SameName compares it.
std::string FoldName(std::string_view name, const LeadBytes* lead) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t n = CharLength(out, i, lead);
        if (n == 1)
            out[i] = LowerAscii(out[i]);
        i += n;
    }
    return out;
}

enum class LineKind { Blank, Comment, Header, Entry, Bare };

struct Line {
    std::size_t begin = 0; // first byte of the line
    std::size_t end = 0;   // end of its text, where its line end starts
    std::size_t next = 0;  // first byte after its line end
    LineKind kind = LineKind::Bare;
    std::string_view name;  // section name of a header, key of an entry
    std::string_view value; // raw value of an entry, trimmed but still quoted
};

inline constexpr std::size_t kNoHeader = static_cast<std::size_t>(-1);

struct Section {
    std::string_view name;
    std::size_t header = kNoHeader; // index of the header line
    std::size_t firstLine = 0;      // index of its first line after the header
    std::size_t endLine = 0;        // index of the first line after the section
};

// The text split into lines. A NUL byte is an ordinary byte of its line, as
// the Windows functions read it. The lines before the first header form a
// section without a name, which only the empty section name reaches; a
// header "[]" names a section that nothing reaches.
struct Document {
    std::size_t bodyBegin = 0; // after a UTF-8 byte order mark
    std::vector<Line> lines;
    Section leading;               // the lines before the first header
    std::vector<Section> sections; // those with a header
    const LeadBytes* lead;         // of the text's code page

    explicit Document(std::string_view text, unsigned codePage = platform::kCodePageUtf8)
        : lead(LeadBytesOf(codePage)) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            bodyBegin = 3;
        const std::size_t bodyEnd = text.size();

        Section* current = &leading;
        std::size_t pos = bodyBegin;
        while (pos < bodyEnd) {
            Line line;
            line.begin = pos;
            std::size_t e = pos;
            while (e < bodyEnd && text[e] != '\r' && text[e] != '\n')
                ++e;
            line.end = e;
            if (e < bodyEnd && text[e] == '\r')
                ++e;
            if (e < bodyEnd && text[e] == '\n' && (e == line.end || text[e - 1] == '\r'))
                ++e;
            line.next = e;
            Classify(line, text.substr(line.begin, line.end - line.begin), lead);
            if (line.kind == LineKind::Header) {
                current->endLine = lines.size();
                sections.push_back({line.name, lines.size(), lines.size() + 1, 0});
                current = &sections.back();
            }
            lines.push_back(line);
            pos = e;
        }
        current->endLine = lines.size();
    }

    // The position of the last "]" that is a character of its own.
    static std::size_t LastBracket(std::string_view t, const LeadBytes* lead) {
        if (!lead)
            return t.rfind(']');
        std::size_t last = std::string_view::npos;
        for (std::size_t i = 0; i < t.size(); i += CharLength(t, i, lead))
            if (t[i] == ']' && CharLength(t, i, lead) == 1)
                last = i;
        return last;
    }

    static void Classify(Line& line, std::string_view content, const LeadBytes* lead) {
        const std::string_view t = TrimIniSpace(content);
        const std::size_t bracket =
            !t.empty() && t.front() == '[' ? LastBracket(t, lead) : std::string_view::npos;
        if (t.empty()) {
            line.kind = LineKind::Blank;
        } else if (t.front() == ';') {
            line.kind = LineKind::Comment;
        } else if (bracket != std::string_view::npos) {
            line.kind = LineKind::Header;
            line.name = UpToNul(TrimIniSpace(t.substr(1, bracket - 1)));
        } else if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
            line.kind = LineKind::Entry;
            line.name = UpToNul(TrimIniSpace(t.substr(0, eq)));
            line.value = UpToNul(TrimIniSpace(t.substr(eq + 1)));
        } else {
            // Windows does not list a line without "=", but takes it for its
            // key without a value: a read of that name before an entry of it
            // gives the default, and a write turns it into the entry.
            line.kind = LineKind::Bare;
            line.name = UpToNul(t);
        }
    }

    const Section* FindSection(std::string_view name) const {
        name = TrimIniSpace(name);
        if (name.empty())
            return &leading;
        for (const Section& s : sections)
            if (!s.name.empty() && SameName(s.name, name, lead))
                return &s;
        return nullptr;
    }

    // The first line of the key in the section; with bare, also a line
    // without "=" of that name.
    const Line* FindKey(const Section& s, std::string_view key, bool bare = false) const {
        key = TrimIniSpace(key);
        for (std::size_t i = s.firstLine; i < s.endLine; ++i)
            if ((lines[i].kind == LineKind::Entry || (bare && lines[i].kind == LineKind::Bare)) &&
                SameName(lines[i].name, key, lead))
                return &lines[i];
        return nullptr;
    }

    // The line end that new lines take: that of the first line, else CR LF.
    std::string_view LineEnding(std::string_view text) const {
        if (!lines.empty() && lines.front().next > lines.front().end)
            return text.substr(lines.front().end, lines.front().next - lines.front().end);
        return "\r\n";
    }
};

// The names as they come out of an area of kNameListArea bytes that holds
// each name with a terminator and one closing terminator: names that do not
// fit are dropped, the last one possibly cut.
std::vector<std::string> FitNameList(const std::vector<std::string_view>& names) {
    constexpr std::size_t usable = TIniFile::kNameListArea - 1; // the closing terminator
    std::vector<std::string> out;
    std::size_t used = 0;
    for (std::string_view n : names) {
        if (n.empty())
            continue; // an empty name would read as the end of the list
        if (used + n.size() + 1 < usable) {
            out.emplace_back(n);
            used += n.size() + 1;
            continue;
        }
        const std::size_t room = usable - used - 1;
        if (room > 0)
            out.emplace_back(n.substr(0, room));
        break;
    }
    return out;
}

// Windows drops the trailing spaces of a default, all but its first character.
std::string DefaultWithoutTrailingSpaces(std::string_view d) {
    while (d.size() > 1 && d.back() == ' ')
        d.remove_suffix(1);
    return std::string(d);
}

bool HasForbiddenChar(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

// ---------------------------------------------------------------------------
// Text operations

namespace ini {

std::optional<std::string> FindValue(const std::string& text, const std::string& section,
                                     const std::string& key, unsigned codePage) {
    const Document doc(text, codePage);
    const Section* s = doc.FindSection(section);
    const Line* l = s ? doc.FindKey(*s, key, true) : nullptr;
    if (!l || l->kind == LineKind::Bare)
        return std::nullopt;
    const std::string_view v = Unquote(l->value);
    return std::string(
        v.substr(0, platform::CutInCodePage(v, TIniFile::kMaxValueLength, codePage)));
}

std::string ReadValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& defaultValue, unsigned codePage) {
    if (auto v = FindValue(text, section, key, codePage))
        return *v;
    return DefaultWithoutTrailingSpaces(defaultValue);
}

std::vector<std::pair<std::string, std::string>>
ReadSectionValues(const std::string& text, const std::string& section, unsigned codePage) {
    const Document doc(text, codePage);
    const Section* s = doc.FindSection(section);
    if (!s)
        return {};
    std::vector<std::string_view> names;
    // The first line of each name, by its folded name; a bare line has no value.
    std::unordered_map<std::string, std::optional<std::string_view>> firstValue;
    for (std::size_t i = s->firstLine; i < s->endLine; ++i) {
        const Line& l = doc.lines[i];
        if (l.kind == LineKind::Entry)
            names.push_back(l.name);
        else if (l.kind != LineKind::Bare)
            continue;
        firstValue.try_emplace(FoldName(l.name, doc.lead),
                               l.kind == LineKind::Entry ? std::optional(l.value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string& name : FitNameList(names)) {
        const auto it = firstValue.find(FoldName(TrimIniSpace(name), doc.lead));
        std::string value;
        if (it != firstValue.end() && it->second) {
            const std::string_view v = Unquote(*it->second);
            value = v.substr(0, platform::CutInCodePage(v, TIniFile::kMaxValueLength, codePage));
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

std::vector<std::string> ListSections(const std::string& text, unsigned codePage) {
    const Document doc(text, codePage);
    std::vector<std::string_view> names;
    for (const Section& s : doc.sections)
        names.push_back(s.name);
    return FitNameList(names);
}

std::vector<std::string> ListKeys(const std::string& text, const std::string& section,
                                  unsigned codePage) {
    const Document doc(text, codePage);
    const Section* s = doc.FindSection(section);
    if (!s)
        return {};
    std::vector<std::string_view> names;
    for (std::size_t i = s->firstLine; i < s->endLine; ++i)
        if (doc.lines[i].kind == LineKind::Entry)
            names.push_back(doc.lines[i].name);
    return FitNameList(names);
}

bool SetValue(std::string& text, const std::string& section, const std::string& key,
              const std::string& value, unsigned codePage) {
    const std::string_view sec = TrimIniSpace(section), k = TrimIniSpace(key),
                           v = TrimIniSpace(value);
    const Document doc(text, codePage);
    const std::string eol(doc.LineEnding(text));

    const Section* s = doc.FindSection(sec);
    if (!s) {
        std::string add;
        if (!doc.lines.empty() && doc.lines.back().next == doc.lines.back().end)
            add += eol;
        add.append("[").append(sec).append("]").append(eol);
        add.append(k).append("=").append(v).append(eol);
        text.append(add);
        return true;
    }

    if (const Line* l = doc.FindKey(*s, k, true)) {
        if (l->kind == LineKind::Entry && l->value == v)
            return false;
        std::string line(l->name);
        line.append("=").append(v);
        text.replace(l->begin, l->end - l->begin, line);
        return true;
    }

    // A new key goes after the last non-blank line of its section; one for
    // the lines before the first header, when they hold none, goes first.
    std::size_t after = s->header;
    for (std::size_t i = s->firstLine; i < s->endLine; ++i)
        if (doc.lines[i].kind != LineKind::Blank)
            after = i;
    if (after == kNoHeader) {
        text.insert(doc.bodyBegin, std::string(k).append("=").append(v).append(eol));
        return true;
    }
    const Line& l = doc.lines[after];
    std::string add;
    if (l.next == l.end)
        add += eol;
    add.append(k).append("=").append(v).append(eol);
    text.insert(l.next, add);
    return true;
}

bool RemoveSection(std::string& text, const std::string& section, unsigned codePage) {
    const Document doc(text, codePage);
    const Section* s = doc.FindSection(section);
    if (!s)
        return false;
    const std::size_t from = s->header == kNoHeader ? doc.bodyBegin : doc.lines[s->header].begin;
    const std::size_t to =
        s->endLine < doc.lines.size() ? doc.lines[s->endLine].begin : text.size();
    text.erase(from, to - from);
    return to > from;
}

bool DeleteKey(std::string& text, const std::string& section, const std::string& key,
               unsigned codePage) {
    const Document doc(text, codePage);
    const Section* s = doc.FindSection(section);
    const Line* l = s ? doc.FindKey(*s, key) : nullptr;
    if (!l)
        return false;
    text.erase(l->begin, l->next - l->begin);
    return true;
}

} // namespace ini

// ---------------------------------------------------------------------------
// TIniFile

namespace {

using platform::kCodePageUtf8;
using platform::kCodePageWestern;

// The file's text as read, and the code page its bytes are in.
struct FileText {
    std::string bytes;
    unsigned codePage = kCodePageUtf8;
};

// A UTF-8 byte order mark makes a game file UTF-8, as the Windows functions
// read and write it.
unsigned CodePageOf(const std::string& bytes, unsigned gameCodePage) {
    if (gameCodePage != 0)
        return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? kCodePageUtf8 : gameCodePage;
    return platform::IsValidUtf8(bytes) ? kCodePageUtf8 : kCodePageWestern;
}

FileText ReadText(const std::string& fileName, unsigned gameCodePage) {
    FileText t;
    t.bytes = platform::ReadWholeFile(fileName).value_or(std::string());
    t.codePage = CodePageOf(t.bytes, gameCodePage);
    return t;
}

std::string ToUtf8(std::string_view text, unsigned codePage) {
    return platform::CodePageToUtf8(text, codePage);
}

std::vector<std::string> ToUtf8(std::vector<std::string> names, unsigned codePage) {
    if (codePage != kCodePageUtf8)
        for (std::string& n : names)
            n = ToUtf8(n, codePage);
    return names;
}

// A name in the file's code page; nothing when the code page cannot hold it,
// so that no such name is in the file.
std::optional<std::string> NameIn(const std::string& name, unsigned codePage) {
    return platform::Utf8ToCodePage(name, codePage);
}

[[noreturn]] void ThrowUnableToWrite(const std::string& fileName, const std::string& reason) {
    throw EIniFileException("Unable to write to " + fileName +
                            (reason.empty() ? std::string() : ": " + reason));
}

// Removes the lines that hold nothing but end-of-file marks (0x1A), as the
// Windows functions leave them out of every file they write.
void DropEndOfFileMarks(std::string& text) {
    std::string kept;
    bool dropped = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::size_t next = end;
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n' && (next == end || text[next - 1] == '\r'))
            ++next;
        if (end > pos && text.find_first_not_of('\x1a', pos) >= end)
            dropped = true;
        else
            kept.append(text, pos, next - pos);
        pos = next;
    }
    if (dropped)
        text = std::move(kept);
}

// Runs edit on the file's text, in the file's code page, and writes the
// result back when it changed. A program file in Windows-1252 becomes UTF-8.
template <class Edit> void EditFile(const std::string& fileName, unsigned gameCodePage, Edit edit) {
    std::optional<std::string> text = platform::ReadWholeFile(fileName);
    if (!text) {
        // A file that exists but cannot be read (a folder, no permission)
        // cannot be rewritten without losing what it holds.
        if (platform::PathExists(fileName))
            ThrowUnableToWrite(fileName, platform::FileExists(fileName)
                                             ? "the file cannot be read"
                                             : "the path names a folder");
        text.emplace();
    }
    unsigned codePage = CodePageOf(*text, gameCodePage);
    bool changed = false;
    if (gameCodePage == 0 && codePage != kCodePageUtf8) {
        *text = ToUtf8(*text, codePage);
        codePage = kCodePageUtf8;
        changed = true;
    }
    changed = edit(*text, codePage) || changed;
    if (!changed)
        return;
    DropEndOfFileMarks(*text);
    std::string reason;
    if (!platform::WriteFileAtomic(fileName, *text, &reason))
        ThrowUnableToWrite(fileName, reason);
}

// A line break or NUL in a name or value would forge lines or sections.
void CheckStorable(const std::string& fileName, const std::string& section, const std::string& key,
                   const std::string& value) {
    const char* what = nullptr;
    if (HasForbiddenChar(section))
        what = "section name";
    else if (HasForbiddenChar(key))
        what = "key name";
    else if (HasForbiddenChar(value))
        what = "value";
    if (what)
        ThrowUnableToWrite(fileName, std::string("the ") + what +
                                         " contains a line break or a NUL character");
}

} // namespace

std::string EncodeForFile(const std::string& fileName, const std::string& text, unsigned codePage) {
    std::string bad;
    if (auto encoded = platform::Utf8ToCodePage(text, codePage, &bad))
        return *encoded;
    if (bad.empty() || !platform::IsValidUtf8(bad))
        ThrowUnableToWrite(fileName, "\"" + text + "\" is not valid UTF-8 text");
    ThrowUnableToWrite(fileName, "the character \"" + bad + "\" in \"" + text +
                                     "\" does not exist in the game's code page (" +
                                     std::to_string(codePage) + ")");
}

TIniFile::TIniFile(std::string fileName, TIniText text)
    : m_fileName(std::move(fileName)),
      m_codePage(text == TIniText::GameCodePage ? platform::GameCodePage() : 0) {}

std::string TIniFile::ReadValue(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    const FileText t = ReadText(m_fileName, m_codePage);
    const auto s = NameIn(section, t.codePage);
    const auto k = NameIn(key, t.codePage);
    if (s && k)
        if (auto v = ini::FindValue(t.bytes, *s, *k, t.codePage))
            return ToUtf8(*v, t.codePage);
    return ini::ReadValue(std::string(), section, key, defaultValue);
}

void TIniFile::WriteValue(const std::string& section, const std::string& key,
                          const std::string& value) {
    CheckStorable(m_fileName, section, key, value);
    EditFile(m_fileName, m_codePage, [&](std::string& text, unsigned codePage) {
        return ini::SetValue(text, EncodeForFile(m_fileName, section, codePage),
                             EncodeForFile(m_fileName, key, codePage),
                             EncodeForFile(m_fileName, value, codePage), codePage);
    });
}

bool ParseIniNumber(const std::string& text, int& value) {
    std::string_view s = text;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        std::uint32_t u = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), u, 16);
        if (ec != std::errc() || p != s.data() + s.size())
            return false;
        value = static_cast<int>(u); // 0xFFFFFFFF reads as -1, as a 32-bit integer holds it
        return true;
    }
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || (s.front() != '-' && (s.front() < '0' || s.front() > '9')) ||
        (text.front() == '+' && s.front() == '-'))
        return false;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || p != s.data() + s.size())
        return false;
    value = v;
    return true;
}

int TIniFile::ReadNumber(const std::string& section, const std::string& key,
                         int defaultValue) const {
    int v = 0;
    return ParseIniNumber(ReadValue(section, key, ""), v) ? v : defaultValue;
}

void TIniFile::WriteNumber(const std::string& section, const std::string& key, int value) {
    WriteValue(section, key, std::to_string(value));
}

bool TIniFile::ReadFlag(const std::string& section, const std::string& key) const {
    return ReadValue(section, key, "False") == "True";
}

void TIniFile::WriteFlag(const std::string& section, const std::string& key, bool value) {
    WriteValue(section, key, value ? "True" : "False");
}

void TIniFile::WriteDigitFlag(const std::string& section, const std::string& key, bool value) {
    WriteValue(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ListSections() const {
    const FileText t = ReadText(m_fileName, m_codePage);
    return ToUtf8(ini::ListSections(t.bytes, t.codePage), t.codePage);
}

std::vector<std::string> TIniFile::ListKeys(const std::string& section) const {
    const FileText t = ReadText(m_fileName, m_codePage);
    const auto s = NameIn(section, t.codePage);
    return s ? ToUtf8(ini::ListKeys(t.bytes, *s, t.codePage), t.codePage)
             : std::vector<std::string>();
}

void TIniFile::ReadSectionPairs(const std::string& section, std::vector<std::string>& lines) const {
    const FileText t = ReadText(m_fileName, m_codePage);
    const auto s = NameIn(section, t.codePage);
    if (!s)
        return;
    for (const auto& [rawKey, rawValue] : ini::ReadSectionValues(t.bytes, *s, t.codePage)) {
        const std::string key = ToUtf8(rawKey, t.codePage);
        const std::string value = ToUtf8(rawValue, t.codePage);
        auto it = lines.begin();
        for (; it != lines.end(); ++it) {
            const std::size_t eq = it->find('=');
            if (eq != std::string::npos && SameText(std::string_view(*it).substr(0, eq), key))
                break;
        }
        if (value.empty()) {
            if (it != lines.end())
                lines.erase(it);
        } else if (it != lines.end()) {
            *it = key + "=" + value;
        } else {
            lines.push_back(key + "=" + value);
        }
    }
}

void TIniFile::RemoveSection(const std::string& section) {
    EditFile(m_fileName, m_codePage, [&](std::string& text, unsigned codePage) {
        const auto s = NameIn(section, codePage);
        return s && ini::RemoveSection(text, *s, codePage);
    });
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    EditFile(m_fileName, m_codePage, [&](std::string& text, unsigned codePage) {
        const auto s = NameIn(section, codePage);
        const auto k = NameIn(key, codePage);
        return s && k && ini::DeleteKey(text, *s, *k, codePage);
    });
}
