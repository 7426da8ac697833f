// Runs INI operations through the Windows private-profile functions (ANSI
// forms), for the differential test of the INI engine under Wine.
//   iniprobe.exe <script> <output>
// Each script line is one operation; every text in it is hexadecimal bytes,
// "-" for the empty text:
//   S <file>                          section names
//   K <file> <section>                key names of a section
//   G <file> <section> <key> <default> a value (1024-byte buffer)
//   W <file> <section> <key> <value>   a write
//   A -                               the ANSI code page (GetACP), in decimal
// Each operation writes one output line: the names or the value in hex,
// separated by blanks ("-" for an empty one), or "ok"/"failed" for a write.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string FromHex(const std::string& hex) {
    if (hex == "-")
        return {};
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string ToHex(const std::string& bytes) {
    if (bytes.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        if (end > pos)
            out.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A list of names as the functions return them: each with a terminator, then
// one closing terminator.
std::string NameList(const char* buffer, DWORD length) {
    std::string out;
    for (DWORD i = 0; i < length;) {
        const std::string name(buffer + i);
        if (name.empty())
            break;
        out += (out.empty() ? "" : " ") + ToHex(name);
        i += static_cast<DWORD>(name.size()) + 1;
    }
    return out.empty() ? "." : out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out)
        return 1;
    char line[16384];
    while (std::fgets(line, sizeof line, in)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::vector<std::string> f = Fields(text);
        if (f.size() < 2)
            continue;
        const std::string file = FromHex(f[1]);
        std::string result;
        if (f[0] == "S") {
            static char buffer[8192];
            const DWORD n =
                GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, file.c_str());
            result = NameList(buffer, n);
        } else if (f[0] == "K" && f.size() == 3) {
            static char buffer[8192];
            const DWORD n = GetPrivateProfileStringA(FromHex(f[2]).c_str(), nullptr, "", buffer,
                                                     sizeof buffer, file.c_str());
            result = NameList(buffer, n);
        } else if (f[0] == "G" && f.size() == 5) {
            char buffer[1024];
            const DWORD n = GetPrivateProfileStringA(FromHex(f[2]).c_str(), FromHex(f[3]).c_str(),
                                                     FromHex(f[4]).c_str(), buffer, sizeof buffer,
                                                     file.c_str());
            result = ToHex(std::string(buffer, n));
        } else if (f[0] == "W" && f.size() == 5) {
            result = WritePrivateProfileStringA(FromHex(f[2]).c_str(), FromHex(f[3]).c_str(),
                                                FromHex(f[4]).c_str(), file.c_str())
                         ? "ok"
                         : "failed";
        } else if (f[0] == "A") {
            result = std::to_string(GetACP());
        } else {
            result = "bad";
        }
        std::fprintf(out, "%s\n", result.c_str());
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
