#pragma once

// Installations of the game on this machine. An installation is a game
// folder, the Wine prefix it runs in and the Wine (or Proton) that runs it.
// On Linux players keep the game where their store put it: Steam with Proton,
// Heroic, Lutris, Bottles or a plain Wine prefix; on Windows the game runs on
// the machine itself and there is nothing to find.

#include <optional>
#include <string>
#include <utility>
#include <vector>

// How the game of an installation is started.
enum class TRunnerKind {
    SystemWine, // $WINE, else wine from the PATH
    Wine,       // Runner names a Wine program
    Proton,     // Runner names Proton's "proton" script, run as "proton run"
};

struct TInstallation {
    std::string Label;      // where it came from: "Steam, Proton 8.0", "Wine prefix ~/.wine"
    std::string GameFolder; // the game folder as the game sees it, ending with "\"
    std::string Prefix;     // host path of the Wine prefix
    TRunnerKind RunnerKind = TRunnerKind::SystemWine;
    std::string Runner;      // host path of the Wine program or the proton script
    std::string CompatData;  // Proton: STEAM_COMPAT_DATA_PATH (the prefix's parent)
    std::string SteamClient; // Proton: STEAM_COMPAT_CLIENT_INSTALL_PATH
    std::vector<std::pair<std::string, std::string>> Environment; // set for the game
};

// Looks where Steam, Heroic, Lutris and Bottles keep their games and in the
// usual Wine prefixes, in their native and Flatpak installs. A file that is
// missing, unreadable or malformed and a library on a disk that is not there
// are skipped; each skip adds a line to log when one is given.
std::vector<TInstallation> FindInstallations(std::vector<std::string>* log = nullptr);

// The installation that Windows paths resolve through and that "Run!"
// starts the game in; nothing restores the default ($WINEPREFIX, else
// ~/.wine, with the system's Wine).
void SetActiveInstallation(std::optional<TInstallation> installation);
const TInstallation* ActiveInstallation();

// The user the prefix belongs to: the name of its folder below C:\users
// ("steamuser" in Proton's prefixes). The login name when the prefix has
// no such folder (yet).
std::string PrefixUserName();
