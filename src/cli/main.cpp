// veltrane-saveopt FOLDER [--compress] [--yes]
// veltrane-saveopt --installation N [--compress] [--yes]
// veltrane-saveopt --list
//
// Runs the save game optimizer on FOLDER and its subfolders and prints the
// report of the Save Opt tab. FOLDER is a Windows path ("C:\DeusEx\Save\") or
// a path on this machine, which is mapped to its Windows path. --list shows
// the installations of the game found on this machine with their save
// folders; --installation N optimizes the save folder of the Nth, as the
// Save Opt tab would (the documents folder when Loader.ini says so).
//
// Exit codes are listed in the usage text below; each case that did not do
// what was asked has its own and a line on standard error.

#include "history.h"
#include "savegameutils/savegameutils.h"
#include "savegameutils/savehistory.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "stores/installations.h"

#include "system/dcommon.h"
#include "system/fileio.h"
#include "system/platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoFolder = 3;
constexpr int kExitUnreadable = 4;
constexpr int kExitNoHardLinks = 5;
constexpr int kExitDeclined = 6;
constexpr int kExitPartly = 7;
constexpr int kExitNotCompressed = 8;
constexpr int kExitBusy = 12; // as the history commands'

constexpr std::string_view kUsageHead =
    "Usage: veltrane-saveopt FOLDER [--compress] [--yes]\n"
    "       veltrane-saveopt --installation N [--compress] [--yes]\n"
    "       veltrane-saveopt --list\n"
    "       veltrane-saveopt --history | --snapshot | --restore ID | --pin ID | --unpin ID\n"
    "                        (--history --help)\n"
    "Replaces duplicate Deus Ex save files (*.dxs) in FOLDER and its subfolders,\n"
    "except folders named Current, with hard links of one copy.\n";
// Then the system's rule of which files may share their data, and the options.
constexpr std::string_view kUsageOptions =
    "  --compress          also ask the file system to compress the files kept\n"
    "  --yes               do not ask for confirmation\n"
    "  --list              list the installations of the game found here\n"
    "  --installation N    use the save folder of the Nth installation listed\n"
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  the run failed\n"
    "  2  wrong arguments\n"
    "  3  FOLDER does not exist, is not a folder, or its drive is not mapped\n"
    "  4  FOLDER cannot be read\n"
    "  5  FOLDER's volume cannot hold hard links\n"
    "  6  declined at the question; nothing was changed\n"
    "  7  done, but some save files or folders could not be read, or equal save\n"
    "     files could not be replaced by links, and were left as they were\n"
    "  8  done, but the files kept could not be compressed as asked\n"
    " 12  a save history in FOLDER is in use (a snapshot or a restore); nothing was\n"
    "     changed\n";

void PrintUsage(std::ostream& out) {
    out << kUsageHead << platform::LinkAccessRule() << kUsageOptions;
}

struct Options {
    std::string folder;
    bool compress = false;
    bool yes = false;
    bool list = false;
    int installation = 0; // 1-based; 0: none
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
        } else if (!optionsEnded && arg == "--list") {
            options.list = true;
        } else if (!optionsEnded && arg == "--installation") {
            const std::string number = i + 1 < argc ? argv[++i] : "";
            if (number.empty() || number.size() > 4 ||
                number.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(number) == 0) {
                std::cerr << "veltrane-saveopt: --installation needs a number from --list\n";
                return std::nullopt;
            }
            options.installation = std::stoi(number);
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
    if (options.list || options.installation) {
        if (haveFolder || (options.list && options.installation)) {
            std::cerr << "veltrane-saveopt: give a folder, --list or --installation, not several\n";
            return std::nullopt;
        }
        return options;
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

void Error(const std::string& text) {
    std::cerr << "veltrane-saveopt: " << text << "\n";
}

bool Confirmed() {
    std::cerr << kSaveOptQuestion[0] << "\n" << kSaveOptQuestion[1] << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    // Blanks around the answer (and a carriage return) do not change it.
    const std::size_t first = answer.find_first_not_of(" \t\r");
    const std::size_t last = answer.find_last_not_of(" \t\r");
    answer = first == std::string::npos ? "" : answer.substr(first, last - first + 1);
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

// The folder the Save Opt tab would optimize for the installation.
std::string SaveFolderOf(const TInstallation& installation) {
    SetActiveInstallation(installation);
    const bool documents =
        TIniFile(GetSettingsFolder() + kLoaderIni).ReadFlag("Configs", "UseMyDocuments");
    return SaveOptFolder(documents, installation.GameFolder);
}

// The installations found; what was skipped is told on the standard error.
std::vector<TInstallation> Installations() {
    std::vector<std::string> skipped;
    std::vector<TInstallation> found = FindInstallations(&skipped);
    for (const std::string& line : skipped)
        std::cerr << "veltrane-saveopt: " << line << "\n";
    return found;
}

int ListInstallations() {
    const std::vector<TInstallation> found = Installations();
    if (found.empty()) {
        // Nothing to list is an answer, not a failure.
        std::printf("No installation of the game was found.\n");
        return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const TInstallation& one = found[i];
        const std::string saves = SaveFolderOf(one); // makes it the active installation
        const std::string host = platform::HostPathOf(one.GameFolder)
                                     .value_or("(none yet: Proton makes the prefix at the start)");
        const char* const wine = std::getenv("WINE");
        const std::string runner =
            one.RunnerKind == TRunnerKind::Proton ? one.Runner + " (Proton, as \"proton run\")"
            : one.RunnerKind == TRunnerKind::Wine ? one.Runner
            : wine && *wine                       ? std::string(wine) + " (from WINE)"
                                                  : std::string("wine from the PATH");
        // An installation in no prefix runs on Windows itself.
        const std::string prefix = one.Prefix.empty() ? "(none)" : one.Prefix;
        const std::string startedBy = one.Prefix.empty() ? "Windows itself" : runner;
        std::printf("%zu  %s\n   game folder: %s\n   host folder: %s\n   prefix: %s\n"
                    "   started by: %s\n   save folder: %s\n",
                    i + 1, one.Label.c_str(), one.GameFolder.c_str(), host.c_str(), prefix.c_str(),
                    startedBy.c_str(), saves.c_str());
    }
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

int Run(const Options& options) {
    if (options.list)
        return ListInstallations();
    std::optional<std::string> folder;
    if (options.installation) {
        const std::vector<TInstallation> found = Installations();
        if (static_cast<std::size_t>(options.installation) > found.size()) {
            std::cerr << "veltrane-saveopt: there is no installation " << options.installation
                      << " (" << found.size() << " found; see --list)\n";
            return kExitUsage;
        }
        folder = SaveFolderOf(found[static_cast<std::size_t>(options.installation - 1)]);
    } else {
        folder = WindowsFolder(options.folder);
    }
    if (!folder) {
        Error(options.folder + " has no Windows path: no drive leads to it");
        return kExitNoFolder;
    }
    // The folder as the user gave it: a path of this machine is echoed as
    // such, not as the Windows path it maps to.
    const std::string shown =
        options.installation || IsWindowsPath(options.folder) ? *folder : options.folder;
    if (!platform::HostPathOf(*folder)) {
        Error("the drive of " + shown + " is not mapped to a folder on this machine");
        return kExitNoFolder;
    }
    if (!FolderExists(*folder)) {
        std::string path = folder->substr(0, folder->size() - 1);
        Error(platform::PathExists(path) ? shown + " is a file, not a folder"
                                         : "the folder " + shown + " does not exist");
        return kExitNoFolder;
    }
    // Listed, even when empty (the root of an empty FAT volume lists nothing
    // at all, not even "." and "..").
    const std::optional<platform::ResolvedPath> resolved = platform::Resolve(*folder);
    if (!resolved || !platform::FolderCanBeListed(*resolved)) {
        Error("the folder " + shown + " cannot be read");
        return kExitUnreadable;
    }
    // What the file system's type tells is asked before the question; a
    // trial link, which writes into the folder, only after it.
    const std::optional<bool> holdsLinks = platform::VolumeHoldsHardLinksByType(*folder);
    auto refuse = [&] {
        Error(platform::VolumeRefusal(*folder));
        Error("the volume of " + shown + " cannot hold hard links");
        return kExitNoHardLinks;
    };
    if (holdsLinks == false)
        return refuse();
    if (!options.yes) {
        std::cerr << "Folder: " << shown << "\n";
        if (!Confirmed()) {
            std::cerr << "\nNothing was changed.\n";
            return kExitDeclined;
        }
    }
    if (!holdsLinks && !TDXSaveGameOpt::SupportsNTFSCompression(*folder))
        return refuse();

    // No snapshot, restore or delete may change the histories in the tree
    // while the run links their files.
    std::optional<THistoryLocks> histories;
    try {
        histories.emplace(*folder);
    } catch (const EHistoryBusy& e) {
        Error(e.what());
        return kExitBusy;
    } catch (const EHistoryError& e) {
        Error(e.what());
        return kExitFailed;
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
    const TSaveOptResults results = optimizer.Results();
    for (const std::string& line : SaveOptReportLines(results))
        std::printf("%s\n", line.c_str());
    for (const std::string& line : SaveOptReportNotes(results))
        std::printf("%s\n", line.c_str());
    if (std::fflush(stdout) != 0) {
        Error("the report could not be written");
        return kExitFailed;
    }

    int code = kExitDone;
    if (options.compress && results.NotCompressed > 0) {
        Error(std::to_string(results.NotCompressed) +
              " of the files kept could not be compressed: the file system refused (it may not "
              "compress files at all)");
        code = kExitNotCompressed;
    }
    if (results.NotReplaced() > 0) {
        const std::int32_t n = results.NotReplaced();
        Error(std::to_string(n) +
              (n == 1 ? " save file equal to another was" : " save files equal to others were") +
              " not replaced by a link (see the lines above for why); left as " +
              (n == 1 ? "it was" : "they were"));
        code = kExitPartly;
    }
    if (results.UnreadableFiles > 0 || results.UnreadableFolders > 0) {
        auto count = [](std::int32_t n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
        };
        std::string what =
            results.UnreadableFiles > 0 ? count(results.UnreadableFiles, "save file") : "";
        if (results.UnreadableFolders > 0)
            what += (what.empty() ? "" : " and ") + count(results.UnreadableFolders, "folder");
        Error(what + " could not be read (no access, a path too long, or in use); left as " +
              (results.UnreadableFiles + results.UnreadableFolders == 1 ? "it was" : "they were"));
        code = kExitPartly;
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (IsHistoryCommand(argc, argv))
        return RunHistoryCommand(argc, argv);
    bool help = false;
    std::optional<Options> options = ParseArguments(argc, argv, help);
    if (help) {
        PrintUsage(std::cout);
        return kExitDone;
    }
    if (!options) {
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    try {
        return Run(*options);
    } catch (const std::exception& e) {
        Error(e.what());
        return kExitFailed;
    }
}
