// Feeds arbitrary bytes to the INI engine and checks what every write must
// keep: the value written reads back, and nothing from the first NUL byte on
// changes.

#include "config/inifile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::string Tail(const std::string& text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string::npos ? std::string() : text.substr(nul);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const auto sections = ini::ListSections(input);
    for (const std::string& s : sections) {
        for (const std::string& k : ini::ListKeys(input, s))
            Check(ini::ReadValue(input, s, k, "").size() <= TIniFile::kMaxValueLength);
    }

    const std::string target = sections.empty() ? "Fz" : sections.front();
    std::string text = input;
    ini::SetValue(text, target, "Key", "Val");
    Check(ini::ReadValue(text, target, "Key", "") == "Val");
    Check(Tail(text) == Tail(input));

    ini::SetValue(text, "NewSection", "Other", "x y");
    Check(ini::ReadValue(text, "NewSection", "Other", "") == "x y");
    Check(ini::ReadValue(text, target, "Key", "") == "Val");
    Check(Tail(text) == Tail(input));

    std::string removed = text;
    ini::RemoveSection(removed, "NewSection");
    Check(ini::ReadValue(removed, target, "Key", "") == "Val" || target == "NewSection");
    Check(Tail(removed) == Tail(input));
    return 0;
}
