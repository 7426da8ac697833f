// Feeds arbitrary bytes to the INI engine, read as UTF-8 and as the game's
// code pages (single-byte 1252, double-byte 932), and checks what reads and
// writes must keep: a value is never longer than the cut nor ends inside a
// character, every text converts to valid UTF-8, a value written reads back,
// and a new key leaves every byte of the file where it was.

#include "config/inifile.h"
#include "config/textutil.h"
#include "system/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The file's bytes all kept around one inserted run.
bool OnlyInserted(const std::string& before, const std::string& after) {
    if (after.size() < before.size())
        return false;
    std::size_t prefix = 0;
    while (prefix < before.size() && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return prefix + suffix == before.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Each section name once (the first of duplicates is the one reads
    // reach), and only the first few: every further one costs a whole
    // reading of the text and reaches no new code.
    std::vector<std::string> sections;
    for (const std::string& s : ini::ListSections(input)) {
        if (sections.size() == 4)
            break;
        bool seen = false;
        for (const std::string& t : sections)
            seen = seen || SameText(s, t);
        if (!seen)
            sections.push_back(s);
    }
    for (const std::string& s : sections) {
        for (unsigned codePage : {65001u, 1252u, 932u}) {
            const auto pairs = ini::ReadSectionValues(input, s, codePage);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const std::string& v = pairs[i].second;
                Check(v.size() <= TIniFile::kMaxValueLength);
                Check(platform::CutInCodePage(v, v.size(), codePage) == v.size());
                if (codePage != 65001u)
                    Check(platform::IsValidUtf8(platform::CodePageToUtf8(v, codePage)));
                // The one reading agrees with reading each key on its own.
                if (i < 4 && codePage == 932u)
                    Check(ini::FindValue(input, s, pairs[i].first, codePage).value_or("") == v);
            }
        }
    }

    const std::string target = sections.empty() ? "Fz" : sections.front();
    std::string text = input;
    // A line of that name (a key, or a bare line the write turns into one)
    // is changed rather than added to.
    std::string lower = input;
    for (char& c : lower)
        c = LowerAscii(c);
    const bool hadKey = lower.find("fzkey") != std::string::npos;
    ini::SetValue(text, target, "FzKey", "Val");
    Check(ini::ReadValue(text, target, "FzKey", "") == "Val");
    Check(hadKey || OnlyInserted(input, text));

    const std::string beforeNew = text;
    ini::SetValue(text, "FzNewSection", "Other", "x y");
    Check(lower.find("fznewsection") != std::string::npos || OnlyInserted(beforeNew, text));
    Check(ini::ReadValue(text, "FzNewSection", "Other", "") == "x y");
    Check(ini::ReadValue(text, target, "FzKey", "") == "Val");

    std::string removed = text;
    ini::RemoveSection(removed, "FzNewSection");
    // Unless target reaches the same section ("FzNewSection\t", ...).
    Check(ini::ReadValue(removed, target, "FzKey", "") == "Val" ||
          ini::FindValue(text, target, "Other").has_value());
    return 0;
}
