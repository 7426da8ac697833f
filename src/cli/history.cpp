// veltrane-saveopt --history [SAVEFOLDER]
// veltrane-saveopt --snapshot [SAVEFOLDER]
// veltrane-saveopt --restore ID [SAVEFOLDER]
// veltrane-saveopt --pin ID | --unpin ID [SAVEFOLDER]
//
// The save history of the game last started from Veltrane (its save folder
// as "Run!" uses it), or of the save folder given.

#include "history.h"

#include "savegameutils/savehistory.h"
#include "savegameutils/saveinfo.h"
#include "savegameutils/saveoptreport.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/installchoice.h"
#include "gameconfig/gamechoices.h"
#include "gameconfig/gameconfig.h"
#include "system/dcommon.h"
#include "system/platform.h"
#include "system/process.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The optimizer's codes where they mean the same; two of the history's own.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoFolder = 3;
constexpr int kExitNoHardLinks = 5;
constexpr int kExitGameRunning = 10;
constexpr int kExitNoSnapshot = 11;
constexpr int kExitBusy = 12;

constexpr std::string_view kHistoryUsage =
    "Usage: veltrane-saveopt --history [SAVEFOLDER]\n"
    "       veltrane-saveopt --snapshot [SAVEFOLDER]\n"
    "       veltrane-saveopt --restore ID [SAVEFOLDER]\n"
    "       veltrane-saveopt --pin ID | --unpin ID [SAVEFOLDER]\n"
    "The save history: snapshots of the save slots (the Save* and QuickSave folders\n"
    "of the save folder, never Current) kept in the folder beside it named after\n"
    "it and \"History\" (Save -> SaveHistory). The save folder is that of the game\n"
    "last started from Veltrane, unless SAVEFOLDER is given.\n"
    "  --history      list the snapshots, newest first, with their IDs\n"
    "  --snapshot     keep a snapshot now (not kept when no save changed)\n"
    "  --restore ID   put back the slots of snapshot ID; the present saves are\n"
    "                 kept as a snapshot first, so that the restore can be undone\n"
    "  --pin ID       keep snapshot ID whatever the number kept\n"
    "  --unpin ID     let snapshot ID go when it is old, as the others\n"
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  failed\n"
    "  2  wrong arguments\n"
    "  3  no save folder: none given and no game started yet, or it does not exist\n"
    "  5  the volume cannot hold hard links: no snapshot was kept\n"
    " 10  the game is still running: nothing was restored\n"
    " 11  there is no snapshot ID (or more than one begins so)\n"
    " 12  another program is working on the save history (a snapshot, a restore or\n"
    "     the save game optimizer): nothing was changed\n";

void Error(const std::string& text) {
    std::cerr << "veltrane-saveopt: " << text << "\n";
}

bool IsWindowsPath(const std::string& path) {
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.rfind("\\\\", 0) == 0;
}

struct TGame {
    std::string SaveFolder;
    std::string Name;
};

// Whether a game executable of the game folder is running now.
bool AnyGameRunning() {
    if (Config.DeusExPath == kPathNotSet)
        return false;
    for (const TGameEntry& game : FindGameExecutables(Config.DeusExPath + "System\\"))
        if (GameIsRunning(game.Path))
            return true;
    return false;
}

// The game last started from Veltrane: Loader.ini's LastRun names it, and
// Mods.ini [Names] gives its section.
TGame LastGame() {
    ApplyInstallationChoice();
    LoadLauncherConfig();
    const std::string settings = GetSettingsFolder();
    const TIniFile loader(settings + kLoaderIni);
    const TIniFile mods(settings + kModsIni);
    TGame game;
    game.Name = loader.ReadValue("Configs", "LastRun", "");
    if (game.Name.empty() || Config.DeusExPath == kPathNotSet)
        return game;
    for (const std::string& key : mods.ListKeys("Names"))
        if (mods.ReadValue("Names", key, "") == game.Name) {
            const bool documents = loader.ReadFlag("Configs", "UseMyDocuments");
            game.SaveFolder = GameSaveFolder(key, UserBasePathFor(documents, Config.DeusExPath));
            break;
        }
    return game;
}

std::string Describe(const TSnapshot& s) {
    std::string id = s.Id.substr(0, s.Id.find(' ', 19));
    id[10] = 'T';
    std::string slots;
    for (const std::string& slot : s.Slots)
        slots += (slots.empty() ? "" : ", ") + slot;
    return id + "  " + s.Game + "  " + std::to_string(s.Slots.size()) +
           (s.Slots.size() == 1 ? " slot" : " slots") + " (" + slots + "), " +
           FormatMegabytes(static_cast<std::int64_t>(s.OwnBytes)) + " MB its own" +
           (s.Pinned ? ", pinned" : "") + (s.Whole ? "" : ", NOT WHOLE: files are missing");
}

// A slot as the game shows it: "Save0001: "Name", Place, 2026-12-15 14:02:11",
// or its folder's name alone when its SaveInfo.dxs cannot be read.
std::string DescribeSlot(const std::string& snapshotFolder, const std::string& slot) {
    const std::optional<TSaveInfo> info = ReadSaveInfo(snapshotFolder + slot + "\\");
    if (!info)
        return slot;
    char when[48] = "";
    if (info->Year > 0) // a save of the year 0 tells no time
        std::snprintf(when, sizeof when, ", %04d-%02d-%02d %02d:%02d:%02d", info->Year,
                      info->Month, info->Day, info->Hour, info->Minute, info->Second);
    return slot + ": \"" + info->Description + "\", " +
           (info->MissionLocation.empty() ? info->MapName : info->MissionLocation) + when;
}

bool IsCommand(std::string_view arg) {
    return arg == "--history" || arg == "--snapshot" || arg == "--restore" || arg == "--pin" ||
           arg == "--unpin";
}

bool TakesId(std::string_view arg) {
    return arg == "--restore" || arg == "--pin" || arg == "--unpin";
}

} // namespace

bool IsHistoryCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (IsCommand(arg))
            return true;
        if (arg == "--")
            break;
    }
    return false;
}

int RunHistoryCommand(int argc, char** argv) {
    std::string command, id, folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHistoryUsage;
            return kExitDone;
        }
        if (IsCommand(arg)) {
            if (!command.empty()) {
                Error("give one of --history, --snapshot, --restore, --pin and --unpin");
                std::cerr << kHistoryUsage;
                return kExitUsage;
            }
            command = arg;
            if (TakesId(arg)) {
                if (i + 1 >= argc || argv[i + 1][0] == '-') {
                    Error(arg + " needs the ID of a snapshot (see --history)");
                    return kExitUsage;
                }
                id = argv[++i];
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            Error("unknown option " + arg);
            std::cerr << kHistoryUsage;
            return kExitUsage;
        } else if (!folder.empty()) {
            Error("more than one folder given");
            return kExitUsage;
        } else {
            folder = arg;
        }
    }

    try {
        TGame game = LastGame();
        if (!folder.empty()) {
            std::optional<std::string> path = IsWindowsPath(folder)
                                                  ? std::optional<std::string>(folder)
                                                  : platform::WindowsPathOf(folder);
            if (!path) {
                Error(folder + " has no Windows path: no drive leads to it");
                return kExitNoFolder;
            }
            if (path->back() != '\\')
                *path += '\\';
            game.SaveFolder = *path;
        }
        if (game.Name.empty())
            game.Name = "Deus Ex";
        if (game.SaveFolder.empty()) {
            Error("no save folder: no game was started from Veltrane yet; give the save folder");
            return kExitNoFolder;
        }
        if (!FolderExists(game.SaveFolder)) {
            Error("the save folder " + game.SaveFolder + " does not exist");
            return kExitNoFolder;
        }
        if (HistoryFolderOf(game.SaveFolder).empty()) {
            Error("the save folder " + game.SaveFolder + " has no folder beside it for history");
            return kExitNoFolder;
        }

        if (command == "--history") {
            const std::vector<TSnapshot> all = ListSnapshots(game.SaveFolder, true);
            std::printf("Snapshots of %s in %s: %zu\n", game.SaveFolder.c_str(),
                        HistoryFolderOf(game.SaveFolder).c_str(), all.size());
            for (const TSnapshot& s : all) {
                std::printf("%s\n", Describe(s).c_str());
                for (const std::string& slot : s.Slots)
                    std::printf(
                        "    %s\n",
                        DescribeSlot(SnapshotFolderOf(game.SaveFolder, s.Id), slot).c_str());
            }
        } else if (command == "--snapshot") {
            const TSnapshotResult r = TakeSnapshot(game.SaveFolder, game.Name, LocalTimeNow());
            switch (r.Outcome) {
            case TSnapshotResult::TOutcome::Made:
                std::printf("Kept %d save files of %d slots as %s (%s)\n", r.Files, r.Slots,
                            r.Id.c_str(), r.Cloned ? "clones" : "hard links");
                PruneHistory(game.SaveFolder);
                break;
            case TSnapshotResult::TOutcome::Unchanged:
                std::printf("No save changed since the snapshot %s; nothing kept\n", r.Id.c_str());
                break;
            case TSnapshotResult::TOutcome::NoSaves:
                std::printf("No save slot in %s; nothing kept\n", game.SaveFolder.c_str());
                break;
            case TSnapshotResult::TOutcome::Busy:
                Error(r.Error);
                return kExitBusy;
            case TSnapshotResult::TOutcome::Failed:
                Error(r.Error);
                return r.Error.find("cannot hold hard links") != std::string::npos
                           ? kExitNoHardLinks
                           : kExitFailed;
            }
        } else {
            try {
                FindSnapshot(game.SaveFolder, id);
            } catch (const EHistoryError& e) {
                Error(e.what());
                return kExitNoSnapshot;
            }
            if (command == "--pin" || command == "--unpin") {
                PinSnapshot(game.SaveFolder, id, command == "--pin");
                const TSnapshot s = FindSnapshot(game.SaveFolder, id);
                std::printf("%s %s\n", command == "--pin" ? "Pinned" : "Unpinned", s.Id.c_str());
            } else {
                if (AnyGameRunning()) {
                    Error("the game is still running; close it before restoring saves. Nothing "
                          "was changed");
                    return kExitGameRunning;
                }
                const TRestoreResult r =
                    RestoreSnapshot(game.SaveFolder, id, game.Name, LocalTimeNow(), AnyGameRunning);
                std::string slots;
                for (const std::string& slot : r.Slots)
                    slots += (slots.empty() ? "" : ", ") + slot;
                std::printf("Restored %s: %s\n", r.Restored.c_str(), slots.c_str());
                if (!r.UndoId.empty())
                    std::printf("The saves as they were are kept in %s; restore it to undo\n",
                                r.UndoId.c_str());
            }
        }
        if (std::fflush(stdout) != 0) {
            Error("the output could not be written");
            return kExitFailed;
        }
        return kExitDone;
    } catch (const EHistoryBusy& e) {
        Error(e.what());
        return kExitBusy;
    } catch (const std::exception& e) {
        Error(e.what());
        return kExitFailed;
    }
}
