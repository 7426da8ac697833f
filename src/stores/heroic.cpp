/*
 * Finds the game among the games Heroic lists and turns each match into an installation the
 * launcher can start. One walk over the native and Flatpak config folders serves two callers
 * through a callback. For FindHeroic the callback looks up the game's settings, chooses between
 * Wine and Proton, and hands a finished installation to the finder. For HeroicGameFiles it only
 * collects the paths of settings files. An entry that can't be used is passed over and the walk
 * goes on, so one bad file doesn't hide the other games.
 */
#include "storeformats.h"

#include "config/textutil.h"
#include "system/hostfs.h"

// Heroic (Heroic-Games-Launcher/HeroicGamesLauncher): gog_store/installed.json
// lists the GOG games (install_path); sideload_apps/library.json the games
// added by hand ("games": app_name, install.executable, folder_name;
// src/backend/storeManagers/sideload). GamesConfig/<appName>.json holds each
// one's winePrefix, wineVersion and enviromentOptions; a game without one
// runs with config.json's defaultSettings (src/backend/config.ts). With a
// Proton, Heroic sets STEAM_COMPAT_APP_ID=0, SteamAppId=0 and
// SteamGameId=heroic-<appName> (src/backend/launcher.ts, setupWineEnvVars).

namespace stores {

namespace {

// One Heroic install: its config folder, without a trailing slash, and whether it is the Flatpak
// one, which shows only in the label.
struct HeroicPlace {
    std::string config;
    bool flatpak;
};

// The game's settings: its own file, else Heroic's defaults.
std::optional<nlohmann::json> GameSettings(Finder& finder, const std::string& config,
                                           const std::string& appName, std::string& source) {
    // source is set before each attempt, so that the caller can name the file in its own log lines
    // once settings are found.
    source = config + "/GamesConfig/" + appName + ".json";
    if (hostfs::IsFile(source)) {
        const auto json = ReadJson(finder, source);
        // A file that exists but can't be read ends the search here: falling back to the defaults
        // would give the game a prefix its own file may not name.
        if (!json)
            return std::nullopt;
        // The settings may lie under the game's key or at the top level; without the key the whole
        // document is taken as the settings.
        return json->contains(appName) ? (*json)[appName] : *json;
    }
    source = config + "/config.json";
    if (hostfs::IsFile(source)) {
        const auto json = ReadJson(finder, source);
        if (!json)
            return std::nullopt;
        if (json->contains("defaultSettings") && (*json)["defaultSettings"].is_object())
            return (*json)["defaultSettings"];
    }
    // Reached when the game has no file and config.json is missing or has no defaultSettings
    // object.
    finder.Note("Skipped " + appName + " of Heroic: " + config + "/GamesConfig/" + appName +
                ".json is missing");
    return std::nullopt;
}

void AddGame(Finder& finder, const HeroicPlace& place, const std::string& kind,
             const std::string& appName, const std::string& folder) {
    std::string settingsFile;
    const auto found = GameSettings(finder, place.config, appName, settingsFile);
    if (!found)
        return;
    const nlohmann::json& settings = *found;
    // The trailing slash goes so that "/pfx" can be appended below and so that one prefix has one
    // spelling.
    const std::string prefix = WithoutTrailingSlash(ExpandHome(JsonText(settings, "winePrefix")));
    const nlohmann::json wine = settings.is_object() && settings.contains("wineVersion")
                                    ? settings["wineVersion"]
                                    : nlohmann::json();
    const std::string bin = ExpandHome(JsonText(wine, "bin"));
    // Both are needed: without the prefix there is no place to run the game in, without bin
    // nothing to run it with.
    if (prefix.empty() || bin.empty()) {
        finder.Note("Skipped " + settingsFile + ": it names no Wine prefix or Wine");
        return;
    }
    std::string name = JsonText(wine, "name");
    // Only the label uses the shortened name: "Wine - GE-8" of a GOG game gives "Heroic, GOG,
    // GE-8". An empty name falls back to the path of the binary.
    for (const char* lead : {"Wine - ", "Proton - "})
        if (name.starts_with(lead))
            name = name.substr(std::string_view(lead).size());
    TInstallation installation;
    installation.Label = std::string(place.flatpak ? "Heroic (Flatpak), " : "Heroic, ") + kind +
                         ", " + (name.empty() ? bin : name);
    installation.Runner = bin;
    const std::string type = JsonText(wine, "type");
    // With Proton, winePrefix is the compat data folder and the Wine prefix proper is its pfx
    // subfolder: "/p/dx" gives the prefix "/p/dx/pfx".
    if (type == "proton") {
        installation.RunnerKind = TRunnerKind::Proton;
        installation.CompatData = prefix;
        installation.Prefix = prefix + "/pfx";
        const auto roots = SteamRoots();
        // Proton is given a Steam client folder even though the game isn't Steam's; the first root
        // found is used, else the usual place below the home folder.
        installation.SteamClient =
            roots.empty() ? hostfs::HomeFolder() + "/.steam/steam" : roots.front();
        // Assigned before the player's options are read, so that an option with the same name
        // replaces the value set here.
        installation.Environment = {{"STEAM_COMPAT_APP_ID", "0"},
                                    {"SteamAppId", "0"},
                                    {"SteamGameId", "heroic-" + appName}};
    } else if (type == "wine" || type.empty()) {
        // A missing type counts as plain Wine, where winePrefix is used as the prefix unchanged.
        installation.RunnerKind = TRunnerKind::Wine;
        installation.Prefix = prefix;
    } else {
        // CrossOver and Wine in a toolkit of the system's own are started by
        // Heroic in ways of their own.
        finder.Note("Skipped " + settingsFile + ": the Wine of type " + type + " is not supported");
        return;
    }
    // Heroic's own spelling of the key, and the right one in case it is fixed.
    for (const char* key : {"enviromentOptions", "environmentOptions"}) {
        // Both spellings are read, in this order; when both set the same variable, the value under
        // the second one stays.
        if (!settings.is_object() || !settings.contains(key) || !settings[key].is_array())
            continue;
        // An option without a name is dropped, but one with an empty value is still set.
        for (const nlohmann::json& option : settings[key]) {
            const std::string variable = JsonText(option, "key");
            if (!variable.empty())
                SetVariable(installation.Environment, variable, JsonText(option, "value"));
        }
    }
    // The finder has the last word: it adds nothing when the prefix isn't one or doesn't reach the
    // folder.
    finder.AddFolder(std::move(installation), folder);
}

// The game folder of a program path ending in System/DeusEx.exe.
std::string GameFolderOfExe(const std::string& exe) {
    // Cuts two components off the end: "/games/dx/System/DeusEx.exe" gives "/games/dx". An empty
    // result means that the program isn't the game.
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos || !SameText(exe.substr(slash + 1), "DeusEx.exe"))
        return {};
    const std::string system = exe.substr(0, slash);
    const std::size_t up = system.rfind('/');
    // With up at 0 the path is "/System/DeusEx.exe", whose game folder would come out as an empty
    // string, the same as no match.
    if (up == std::string::npos || up == 0 || !SameText(system.substr(up + 1), "System"))
        return {};
    return system.substr(0, up);
}

} // namespace

namespace {

// Walks the games Heroic has that are ours, calling found(place, kind,
// appName, game folder) for each.
template <typename Found> void ForEachHeroicGame(Finder& finder, Found found) {
    // Both places are walked, since the native and the Flatpak Heroic keep separate lists and
    // settings.
    const HeroicPlace places[] = {
        {XdgFolder("XDG_CONFIG_HOME", ".config") + "/heroic", false},
        {hostfs::HomeFolder() + "/.var/app/com.heroicgameslauncher.hgl/config/heroic", true},
    };
    for (const HeroicPlace& place : places) {
        const std::string list = place.config + "/gog_store/installed.json";
        if (hostfs::IsFile(list)) {
            if (const auto installed = ReadJson(finder, list)) {
                const auto games = installed->find("installed");
                // find gives end() also when the document isn't an object, so this one test covers
                // a wrong top level, a missing list and a list of the wrong type.
                if (games == installed->end() || !games->is_array()) {
                    finder.Note("Skipped " + list + ": it lists no games");
                } else {
                    for (const nlohmann::json& game : *games) {
                        const std::string appName = JsonText(game, "appName");
                        const std::string folder =
                            WithoutTrailingSlash(ExpandHome(JsonText(game, "install_path")));
                        // appName becomes part of a file name, and a slash in it would lead out of
                        // GamesConfig. Folders without the game are passed over silently, as the
                        // list holds the player's other GOG games too.
                        if (appName.empty() || appName.find('/') != std::string::npos ||
                            folder.empty() || !HoldsGame(folder))
                            continue;
                        found(place, "GOG", appName, folder);
                    }
                }
            }
        }
        const std::string sideloaded = place.config + "/sideload_apps/library.json";
        // Nothing follows the sideloaded games for this place, so each continue from here to the
        // inner loop moves on to the next one.
        if (!hostfs::IsFile(sideloaded))
            continue;
        const auto library = ReadJson(finder, sideloaded);
        if (!library)
            continue;
        const auto games = library->find("games");
        if (games == library->end() || !games->is_array())
            continue;
        for (const nlohmann::json& game : *games) {
            const std::string appName = JsonText(game, "app_name");
            const nlohmann::json install =
                game.is_object() && game.contains("install") ? game["install"] : nlohmann::json();
            // An entry for the linux platform runs without Wine, so there is no prefix to find for
            // it.
            if (appName.empty() || appName.find('/') != std::string::npos ||
                JsonText(install, "platform") == "linux")
                continue;
            const std::string folder = GameFolderOfExe(ExpandHome(JsonText(install, "executable")));
            if (folder.empty())
                continue;
            // Unlike in the GOG list, a miss is logged: the path ends in System/DeusEx.exe, so the
            // entry means this game, but its files are gone.
            if (!HoldsGame(folder)) {
                finder.Note("Skipped " + sideloaded + ": " + JsonText(install, "executable") +
                            " is not there");
                continue;
            }
            found(place, "added by hand", appName, folder);
        }
    }
}

} // namespace

// Adds what AddGame accepts of each game; a game reached twice with the same prefix and folder is
// kept once by the finder.
void FindHeroic(Finder& finder) {
    ForEachHeroicGame(
        finder, [&](const HeroicPlace& place, const char* kind, const std::string& appName,
                    const std::string& folder) { AddGame(finder, place, kind, appName, folder); });
}

// Uses the same walk as FindHeroic but doesn't fall back to config.json, whose defaults belong to
// no single game. The prefix and Wine aren't checked, so a file can be listed here although
// FindHeroic skips its game.
std::vector<THeroicGameFile> HeroicGameFiles(Finder& finder) {
    std::vector<THeroicGameFile> files;
    ForEachHeroicGame(finder, [&](const HeroicPlace& place, const char*, const std::string& appName,
                                  const std::string&) {
        const std::string path = place.config + "/GamesConfig/" + appName + ".json";
        if (hostfs::IsFile(path))
            files.push_back({path, appName});
        else
            finder.Note("Skipped " + appName + " of Heroic: " + path + " is missing");
    });
    return files;
}

} // namespace stores
