#include "config/inifile.h"

#include "config/textutil.h"
#include "system/platform.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// One pair of matching double or single quotes around a value is not part of it.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

enum class LineKind { Blank, Comment, Header, Entry, Other };

struct Line {
    std::size_t begin = 0; // first byte of the line
    std::size_t end = 0;   // end of its text, where its line end starts
    std::size_t next = 0;  // first byte after its line end
    LineKind kind = LineKind::Other;
    std::string_view name;  // section name of a header, key of an entry
    std::string_view value; // raw value of an entry, trimmed but still quoted
};

struct Section {
    std::string_view name;
    std::size_t header = 0;  // index of the header line
    std::size_t endLine = 0; // index of the first line after the section
};

// The text split into lines. Reading stops at the first NUL byte: that byte
// and everything after it are kept by writes but are not part of the INI.
struct Document {
    std::size_t bodyBegin = 0; // after a UTF-8 byte order mark
    std::size_t bodyEnd = 0;   // the first NUL byte or the end of the text
    std::vector<Line> lines;
    std::vector<Section> sections;

    explicit Document(std::string_view text) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            bodyBegin = 3;
        bodyEnd = text.find('\0', bodyBegin);
        if (bodyEnd == std::string_view::npos)
            bodyEnd = text.size();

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
            Classify(line, text.substr(line.begin, line.end - line.begin));
            if (line.kind == LineKind::Header) {
                if (!sections.empty())
                    sections.back().endLine = lines.size();
                sections.push_back({line.name, lines.size(), 0});
            }
            lines.push_back(line);
            pos = e;
        }
        if (!sections.empty())
            sections.back().endLine = lines.size();
    }

    static void Classify(Line& line, std::string_view content) {
        const std::string_view t = TrimBlanks(content);
        if (t.empty()) {
            line.kind = LineKind::Blank;
        } else if (t.front() == ';') {
            line.kind = LineKind::Comment;
        } else if (t.front() == '[' && t.find(']') != std::string_view::npos) {
            line.kind = LineKind::Header;
            line.name = TrimBlanks(t.substr(1, t.rfind(']') - 1));
        } else {
            // A line without "=" is a key without a value, as Windows reads it.
            line.kind = LineKind::Entry;
            const std::size_t eq = t.find('=');
            line.name = TrimBlanks(t.substr(0, eq));
            line.value =
                eq == std::string_view::npos ? std::string_view() : TrimBlanks(t.substr(eq + 1));
        }
    }

    const Section* FindSection(std::string_view name) const {
        name = TrimBlanks(name);
        for (const Section& s : sections)
            if (SameText(s.name, name))
                return &s;
        return nullptr;
    }

    const Line* FindKey(const Section& s, std::string_view key) const {
        key = TrimBlanks(key);
        for (std::size_t i = s.header + 1; i < s.endLine; ++i)
            if (lines[i].kind == LineKind::Entry && SameText(lines[i].name, key))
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

bool HasForbiddenChar(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

// ---------------------------------------------------------------------------
// Text operations

namespace ini {

std::string ReadValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& defaultValue) {
    const Document doc(text);
    const Section* s = doc.FindSection(section);
    const Line* l = s ? doc.FindKey(*s, key) : nullptr;
    if (!l)
        return defaultValue;
    return CutUtf8(Unquote(l->value), TIniFile::kMaxValueLength);
}

std::vector<std::string> ListSections(const std::string& text) {
    const Document doc(text);
    std::vector<std::string_view> names;
    for (const Section& s : doc.sections)
        names.push_back(s.name);
    return FitNameList(names);
}

std::vector<std::string> ListKeys(const std::string& text, const std::string& section) {
    const Document doc(text);
    const Section* s = doc.FindSection(section);
    if (!s)
        return {};
    std::vector<std::string_view> names;
    for (std::size_t i = s->header + 1; i < s->endLine; ++i)
        if (doc.lines[i].kind == LineKind::Entry)
            names.push_back(doc.lines[i].name);
    return FitNameList(names);
}

bool SetValue(std::string& text, const std::string& section, const std::string& key,
              const std::string& value) {
    const std::string_view sec = TrimBlanks(section), k = TrimBlanks(key), v = TrimBlanks(value);
    const Document doc(text);
    const std::string eol(doc.LineEnding(text));

    const Section* s = doc.FindSection(sec);
    if (!s) {
        std::string add;
        if (!doc.lines.empty() && doc.lines.back().next == doc.lines.back().end)
            add += eol;
        add.append("[").append(sec).append("]").append(eol);
        add.append(k).append("=").append(v).append(eol);
        text.insert(doc.bodyEnd, add);
        return true;
    }

    if (const Line* l = doc.FindKey(*s, k)) {
        if (l->value == v)
            return false;
        std::string line(l->name);
        line.append("=").append(v);
        text.replace(l->begin, l->end - l->begin, line);
        return true;
    }

    // A new key goes after the last non-blank line of its section.
    std::size_t after = s->header;
    for (std::size_t i = s->header + 1; i < s->endLine; ++i)
        if (doc.lines[i].kind != LineKind::Blank)
            after = i;
    const Line& l = doc.lines[after];
    std::string add;
    if (l.next == l.end)
        add += eol;
    add.append(k).append("=").append(v).append(eol);
    text.insert(l.next, add);
    return true;
}

bool RemoveSection(std::string& text, const std::string& section) {
    const Document doc(text);
    const Section* s = doc.FindSection(section);
    if (!s)
        return false;
    const std::size_t from = doc.lines[s->header].begin;
    const std::size_t to =
        s->endLine < doc.lines.size() ? doc.lines[s->endLine].begin : doc.bodyEnd;
    text.erase(from, to - from);
    return true;
}

bool DeleteKey(std::string& text, const std::string& section, const std::string& key) {
    const Document doc(text);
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

std::string ReadText(const std::string& fileName) {
    return platform::ReadWholeFile(fileName).value_or(std::string());
}

[[noreturn]] void ThrowUnableToWrite(const std::string& fileName) {
    throw EIniFileException("Unable to write to " + fileName);
}

// Runs edit on the file's text and writes the result back when it changed.
template <class Edit> void EditFile(const std::string& fileName, Edit edit) {
    std::optional<std::string> text = platform::ReadWholeFile(fileName);
    if (!text) {
        // A file that exists but cannot be read (a folder, no permission)
        // cannot be rewritten without losing what it holds.
        if (platform::PathExists(fileName))
            ThrowUnableToWrite(fileName);
        text.emplace();
    }
    if (!edit(*text))
        return;
    if (!platform::WriteFileAtomic(fileName, *text))
        ThrowUnableToWrite(fileName);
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
        throw EIniFileException(std::string("Unable to write to ") + fileName + ": the " + what +
                                " contains a line break or a NUL character");
}

} // namespace

TIniFile::TIniFile(std::string fileName) : m_fileName(std::move(fileName)) {}

std::string TIniFile::ReadValue(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    return ini::ReadValue(ReadText(m_fileName), section, key, defaultValue);
}

void TIniFile::WriteValue(const std::string& section, const std::string& key,
                          const std::string& value) {
    CheckStorable(m_fileName, section, key, value);
    EditFile(m_fileName,
             [&](std::string& text) { return ini::SetValue(text, section, key, value); });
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
    return ini::ListSections(ReadText(m_fileName));
}

std::vector<std::string> TIniFile::ListKeys(const std::string& section) const {
    return ini::ListKeys(ReadText(m_fileName), section);
}

void TIniFile::ReadSectionPairs(const std::string& section, std::vector<std::string>& lines) const {
    const std::string text = ReadText(m_fileName);
    for (const std::string& key : ini::ListKeys(text, section)) {
        const std::string value = ini::ReadValue(text, section, key, "");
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
    EditFile(m_fileName, [&](std::string& text) { return ini::RemoveSection(text, section); });
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    EditFile(m_fileName, [&](std::string& text) { return ini::DeleteKey(text, section, key); });
}
