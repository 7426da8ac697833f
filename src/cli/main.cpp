// veltrane-saveopt FOLDER [--compress] [--yes]
//
// Runs the save game optimizer on FOLDER and its subfolders and prints the
// report of the Save Opt tab. FOLDER is a Windows path ("C:\DeusEx\Save\") or
// a path on this machine, which is mapped to its Windows path.
//
// Exit codes: 0 done; 1 declined at the question, or the run failed; 2 bad
// arguments, or a volume that cannot take hard links.

#include "savegameutils/savegameutils.h"

#include "system/fileio.h"
#include "system/platform.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitNotDone = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: veltrane-saveopt FOLDER [--compress] [--yes]\n"
    "Replaces duplicate Deus Ex save files (*.dxs) in FOLDER and its subfolders,\n"
    "except folders named Current, with hard links of one copy.\n"
    "  --compress  also ask the file system to compress the files kept\n"
    "  --yes       do not ask for confirmation\n";

struct Options {
    std::string folder;
    bool compress = false;
    bool yes = false;
};

// Nothing when the arguments are wrong (the reason is printed).
std::optional<Options> ParseArguments(int argc, char** argv, bool& help) {
    Options options;
    bool haveFolder = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            help = true;
            return options;
        } else if (!optionsEnded && arg == "--compress") {
            options.compress = true;
        } else if (!optionsEnded && (arg == "--yes" || arg == "-y")) {
            options.yes = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::cerr << "veltrane-saveopt: unknown option " << arg << "\n";
            return std::nullopt;
        } else if (haveFolder) {
            std::cerr << "veltrane-saveopt: more than one folder given\n";
            return std::nullopt;
        } else {
            options.folder = arg;
            haveFolder = true;
        }
    }
    if (!haveFolder || options.folder.empty()) {
        std::cerr << "veltrane-saveopt: no folder given\n";
        return std::nullopt;
    }
    return options;
}

bool IsWindowsPath(const std::string& path) {
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.rfind("\\\\", 0) == 0;
}

// The Windows path of the folder, ending with a backslash.
std::optional<std::string> WindowsFolder(const std::string& given) {
    std::optional<std::string> path =
        IsWindowsPath(given) ? std::optional<std::string>(given) : platform::WindowsPathOf(given);
    if (path && path->back() != '\\')
        *path += '\\';
    return path;
}

bool Confirmed() {
    std::cerr << kSaveOptQuestion[0] << "\n" << kSaveOptQuestion[1] << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

int Run(const Options& options) {
    std::optional<std::string> folder = WindowsFolder(options.folder);
    if (!folder) {
        std::cerr << "veltrane-saveopt: " << options.folder << " has no Windows path\n";
        return kExitUsage;
    }
    if (!TDXSaveGameOpt::SupportsNTFSCompression(*folder)) {
        std::cerr << kSaveOptVolumeError << "\n";
        return kExitUsage;
    }
    if (!options.yes) {
        std::cerr << "Folder: " << *folder << "\n";
        if (!Confirmed())
            return kExitNotDone;
    }

    const bool terminal = platform::StandardOutputIsTerminal();
    bool progressShown = false;
    bool completed = false;
    QueueDispatcher dispatcher;
    TDXSaveGameOpt optimizer(dispatcher);
    if (terminal) {
        optimizer.OnProgress = [&](TDXSaveGameOpt&, std::int32_t processed, std::int32_t total) {
            std::printf("\rProcessed %d of %d save files", processed, total);
            std::fflush(stdout);
            progressShown = true;
        };
    }
    optimizer.OnCompleted = [&](TDXSaveGameOpt&) { completed = true; };
    optimizer.OptimizeFolder(*folder, options.compress);
    while (!completed)
        dispatcher.RunOne(std::chrono::seconds(1));

    if (progressShown)
        std::printf("\n");
    for (const std::string& line : SaveOptReportLines(optimizer.Results()))
        std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 ? kExitDone : kExitNotDone;
}

} // namespace

int main(int argc, char** argv) {
    bool help = false;
    std::optional<Options> options = ParseArguments(argc, argv, help);
    if (help) {
        std::cout << kUsage;
        return kExitDone;
    }
    if (!options) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    try {
        return Run(*options);
    } catch (const std::exception& e) {
        std::cerr << "veltrane-saveopt: " << e.what() << "\n";
        return kExitNotDone;
    }
}
