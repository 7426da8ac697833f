// The writer of the kill trials (writekill.py): first makes the next access
// to an INI file and tells what it found, then, with --write, writes the file
// again and again with WriteFileAtomic, two contents in turn, until it is
// killed.
//   writekill FILE [LINK] [--write]
// The line it prints first: "state=<A|B|initial|missing|torn> found=<n>
// left=<n> link=<ok|broken|none>": the content read, how many other files
// than FILE and LINK its folder held before and after that access, and
// whether LINK is still a name of FILE with the same content. Then "writing" once the first write
// is done.

#include "system/platform.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Content(char kind, int lines) {
    std::string out = "[Engine.Engine]\r\n";
    for (int i = 0; i < lines; ++i)
        out += "Key" + std::to_string(i) + "=" + std::string(40, kind) + "\r\n";
    return out;
}

const std::string kInitial = Content('i', 300);
const std::string kA = Content('a', 400);
const std::string kB = Content('b', 250);

const char* StateOf(const std::optional<std::string>& content) {
    if (!content)
        return "missing";
    if (*content == kA)
        return "A";
    if (*content == kB)
        return "B";
    if (*content == kInitial)
        return "initial";
    return "torn";
}

// The arguments in UTF-8 (main's are in the ANSI code page).
std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        out.push_back(std::move(arg));
    }
    LocalFree(wide);
    return out;
}

std::string NameOf(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

} // namespace

int main() {
    const std::vector<std::string> argv = Arguments();
    const int argc = static_cast<int>(argv.size());
    if (argc < 2) {
        std::fprintf(stderr, "usage: writekill FILE [LINK] [--write] | --initial FILE\n");
        return 2;
    }
    if (argv[1] == "--initial") {
        std::string error;
        if (argc > 2 && platform::WriteFileAtomic(argv[2], kInitial, &error))
            return 0;
        std::fprintf(stderr, "writekill: %s\n", error.c_str());
        return 1;
    }
    const std::string file = argv[1];
    std::string link;
    bool write = false;
    for (int i = 2; i < argc; ++i) {
        if (argv[i] == "--write")
            write = true;
        else
            link = argv[i];
    }

    const std::string folder = file.substr(0, file.find_last_of('\\') + 1);
    auto others = [&] {
        int n = 0;
        for (const auto& entry : platform::ListFolder(folder + "*")) {
            if (entry.name != "." && entry.name != ".." && entry.name != NameOf(file) &&
                (link.empty() || entry.name != NameOf(link)))
                ++n;
        }
        return n;
    };
    const int found = others();
    // The next access: a read, as the window's first look at the file is.
    const std::optional<std::string> content = platform::ReadWholeFile(file);
    const int left = others();
    const char* linkState = "none";
    if (!link.empty()) {
        const auto a = platform::GetFileIdentity(file);
        const auto b = platform::GetFileIdentity(link);
        linkState = a && b && a->index == b->index && a->volume == b->volume &&
                            platform::ReadWholeFile(link) == content
                        ? "ok"
                        : "broken";
    }
    std::printf("state=%s found=%d left=%d link=%s\n", StateOf(content), found, left, linkState);
    std::fflush(stdout);
    if (!write)
        return 0;

    for (unsigned long n = 0;; ++n) {
        std::string error;
        if (!platform::WriteFileAtomic(file, n % 2 ? kB : kA, &error)) {
            std::printf("write failed: %s\n", error.c_str());
            return 1;
        }
        if (n == 0) {
            std::printf("writing\n");
            std::fflush(stdout);
        }
    }
}
