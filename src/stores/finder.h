#pragma once

// What the readers of the stores share: the list of installations found so
// far, the log of skipped files, and reading other programs' files by host
// path. One file per store reads that store's settings the way the store
// reads them.

#include "keyvalues.h"
#include "system/installations.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace stores {

inline constexpr const char* kSteamAppId = "6910";

class Finder {
public:
    explicit Finder(std::vector<std::string>* log) : m_log(log) {}

    // A line for the log of skipped files (standard error in the programs).
    void Note(const std::string& line);

    // Adds an installation unless one with the same prefix and game folder
    // is there already.
    void Add(TInstallation installation);

    // Adds the game folder (a host path) run in the installation's prefix,
    // when the prefix is one and reaches the folder.
    void AddFolder(TInstallation installation, const std::string& hostFolder);

    // Adds the game folder (a host path) of a game that runs on this machine
    // itself, in no prefix (Windows).
    void AddNative(TInstallation installation, const std::string& hostFolder);

    // The text of a small regular file; nothing, with a log line, when it is
    // missing, unreadable or not a configuration file.
    std::optional<std::string> ReadConfig(const std::string& path);
    std::optional<keyvalues::Node> ReadKeyValues(const std::string& path);

    std::vector<TInstallation> Result() { return std::move(m_found); }

private:
    std::vector<std::string>* m_log;
    std::vector<TInstallation> m_found;
    std::set<std::string> m_seen;
};

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string XdgFolder(const char* variable, const std::string& fallback);

// folder/name, the name matched without regard to letter case when it does
// not exist as written.
std::optional<std::string> ChildIgnoringCase(const std::string& folder, const std::string& name);
// The same for each component of a relative path ("System/DeusEx.exe").
std::optional<std::string> PathIgnoringCase(std::string folder, std::string_view relative);

// The folder holds System/DeusEx.exe (any letter case).
bool HoldsGame(const std::string& folder);

std::string WithoutTrailingSlash(std::string path);
// "~/x" with the home folder in place of "~".
std::string ExpandHome(const std::string& path);
// "~/.wine" for a folder below the home folder.
std::string ShortPath(const std::string& path);

// The game folders below the prefix's drive C: where installers put the game.
std::vector<std::string> GameFoldersInPrefix(const std::string& prefix);

// A program found in the folders of $PATH, as a shell finds it.
std::optional<std::string> FindProgramOnPath(const std::string& name);
// Names compared with their runs of digits as numbers ("wine-9" < "wine-10").
bool NaturalLess(const std::string& a, const std::string& b);
// Sets the variable in the list, replacing an earlier value.
void SetVariable(std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& name, const std::string& value);

// The stores. Each adds what it finds to the finder.
std::vector<std::string> SteamRoots();
void FindSteam(Finder& finder, const std::vector<std::string>& roots);
// Steam's games that run on the machine itself (Windows): no Proton, no prefix.
void FindNativeSteam(Finder& finder, const std::vector<std::string>& roots);
void FindHeroic(Finder& finder);
void FindLutris(Finder& finder);

// The settings files of the game, found as FindHeroic and FindLutris find
// it: Heroic's GamesConfig/<appName>.json of each game that is ours (a game
// without one runs on Heroic's defaults and is left out), Lutris's game
// files (games/<configpath>.yml).
struct THeroicGameFile {
    std::string Path;
    std::string AppName; // the key of the game's settings in the file
};
std::vector<THeroicGameFile> HeroicGameFiles(Finder& finder);
std::vector<std::string> LutrisGameFiles(Finder& finder);
void FindBottles(Finder& finder);
void FindPlainPrefixes(Finder& finder);

} // namespace stores
