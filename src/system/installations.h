#pragma once

// The installation the path model resolves through. An installation is a
// game folder, the Wine prefix it runs in and the Wine (or Proton) that runs
// it; stores/ finds them where the players' stores keep the game. On Windows
// the game runs on the machine itself, in no prefix.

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

// The installation that Windows paths resolve through and that "Run!"
// starts the game in; nothing restores the default ($WINEPREFIX, else
// ~/.wine, with the system's Wine).
void SetActiveInstallation(std::optional<TInstallation> installation);
const TInstallation* ActiveInstallation();

// The user the prefix belongs to: the name of its folder below C:\users
// ("steamuser" in Proton's prefixes). The login name when the prefix has
// no such folder (yet).
std::string PrefixUserName();

// The Windows path, ending with a backslash, by which a program run in the
// prefix (a host path) reaches the host folder; nothing when no drive of
// the prefix leads there. On Windows the folder's own path.
std::optional<std::string> WindowsFolderInPrefix(const std::string& prefix,
                                                 const std::string& hostFolder);
