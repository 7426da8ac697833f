#pragma once

// INI file access bound to one path. Nothing is cached: every operation reads
// the file anew and every write is in the file when it returns. Reading
// follows the Windows private-profile rules; writing changes only the lines it
// must and keeps every other byte of the file (comments, blank lines, line
// ends, a byte order mark, a NUL byte and whatever follows it).

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Raised when a write cannot be carried out; the text is the program's message.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the bytes of a file are. The program's own files are UTF-8 (one that
// is not valid UTF-8, written by an older launcher, reads as Windows-1252 and
// becomes UTF-8 when it is next written). The game's files are in the game's
// ANSI code page, unless they begin with a UTF-8 byte order mark, which makes
// them UTF-8 for the Windows functions too. Callers always give and receive
// UTF-8.
enum class TIniText { Utf8, GameCodePage };

class TIniFile {
public:
    explicit TIniFile(std::string fileName, TIniText text = TIniText::Utf8);

    const std::string& FileName() const { return m_fileName; }

    // At most this many bytes of a value, in the file's own encoding, are
    // read; a value is never cut inside a character.
    static constexpr std::size_t kMaxValueLength = 1023;
    // Size of the area that a list of names is fetched into.
    static constexpr std::size_t kNameListArea = 8192;

    std::string ReadValue(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const;
    void WriteValue(const std::string& section, const std::string& key, const std::string& value);

    int ReadNumber(const std::string& section, const std::string& key, int defaultValue) const;
    void WriteNumber(const std::string& section, const std::string& key, int value);

    bool ReadFlag(const std::string& section, const std::string& key) const;
    void WriteFlag(const std::string& section, const std::string& key, bool value);
    void WriteDigitFlag(const std::string& section, const std::string& key, bool value);

    std::vector<std::string> ListSections() const;
    std::vector<std::string> ListKeys(const std::string& section) const;

    // For each key of the section, sets "key=value" in lines: a line of the
    // same key (letter case ignored) is replaced, else one is appended; an
    // empty value removes the key's line. Lines is not emptied first.
    void ReadSectionPairs(const std::string& section, std::vector<std::string>& lines) const;

    void RemoveSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

private:
    std::string m_fileName;
    unsigned m_codePage; // of a game file; 0 for the program's own files
};

// The text as the game file holds it, in codePage. Raises "Unable to write to
// <fileName>: ..." naming the character when the code page cannot hold it, so
// that callers can refuse before they write anything.
std::string EncodeForFile(const std::string& fileName, const std::string& text, unsigned codePage);

// Parses text as a number the way ReadNumber does; false when it is none.
bool ParseIniNumber(const std::string& text, int& value);

// Pure text operations behind TIniFile, usable without a file. Names and
// values are bytes in the text's own encoding; codePage tells where a value
// may be cut and, for a double-byte code page, where each character begins. Each edit returns false when it leaves the text as it was.
namespace ini {
std::optional<std::string> FindValue(const std::string& text, const std::string& section,
                                     const std::string& key, unsigned codePage = 65001);
// FindValue, else the default without its trailing spaces.
std::string ReadValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& defaultValue, unsigned codePage = 65001);
// Each key ListKeys gives with the value FindValue gives it, from one reading
// of the text.
std::vector<std::pair<std::string, std::string>>
ReadSectionValues(const std::string& text, const std::string& section, unsigned codePage = 65001);
std::vector<std::string> ListSections(const std::string& text, unsigned codePage = 65001);
std::vector<std::string> ListKeys(const std::string& text, const std::string& section,
                                  unsigned codePage = 65001);
bool SetValue(std::string& text, const std::string& section, const std::string& key,
              const std::string& value, unsigned codePage = 65001);
bool RemoveSection(std::string& text, const std::string& section, unsigned codePage = 65001);
bool DeleteKey(std::string& text, const std::string& section, const std::string& key,
               unsigned codePage = 65001);
} // namespace ini
