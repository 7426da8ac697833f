#include "storeformats.h"

#include "config/textutil.h"
#include "system/hostfs.h"

#include <algorithm>
#include <set>

// Heroic: gog_store/installed.json lists the GOG games (install_path);
// GamesConfig/<appName>.json holds each one's winePrefix and wineVersion.

namespace stores {

void FindHeroic(Finder& finder) {
    const std::string configs[] = {
        XdgFolder("XDG_CONFIG_HOME", ".config") + "/heroic",
        hostfs::HomeFolder() + "/.var/app/com.heroicgameslauncher.hgl/config/heroic",
    };
    for (const std::string& config : configs) {
        const std::string list = config + "/gog_store/installed.json";
        if (!hostfs::IsFile(list))
            continue;
        const auto installed = ReadJson(finder, list);
        if (!installed)
            continue;
        const auto games = installed->find("installed");
        if (games == installed->end() || !games->is_array()) {
            finder.Note("Skipped " + list + ": it lists no games");
            continue;
        }
        for (const nlohmann::json& game : *games) {
            const std::string appName = JsonText(game, "appName");
            const std::string folder =
                WithoutTrailingSlash(ExpandHome(JsonText(game, "install_path")));
            if (appName.empty() || appName.find('/') != std::string::npos || folder.empty() ||
                !HoldsGame(folder))
                continue;
            const std::string settingsFile = config + "/GamesConfig/" + appName + ".json";
            const auto settingsJson = ReadJson(finder, settingsFile);
            if (!settingsJson)
                continue;
            const nlohmann::json& settings =
                settingsJson->contains(appName) ? (*settingsJson)[appName] : *settingsJson;
            const std::string prefix =
                WithoutTrailingSlash(ExpandHome(JsonText(settings, "winePrefix")));
            const nlohmann::json wine = settings.is_object() && settings.contains("wineVersion")
                                            ? settings["wineVersion"]
                                            : nlohmann::json();
            const std::string bin = JsonText(wine, "bin");
            if (prefix.empty() || bin.empty()) {
                finder.Note("Skipped " + settingsFile + ": it names no Wine prefix or Wine");
                continue;
            }
            std::string name = JsonText(wine, "name");
            for (const char* lead : {"Wine - ", "Proton - "})
                if (name.starts_with(lead))
                    name = name.substr(std::string_view(lead).size());
            TInstallation installation;
            installation.Label = "Heroic, GOG, " + (name.empty() ? bin : name);
            installation.Runner = bin;
            if (JsonText(wine, "type") == "proton") {
                installation.RunnerKind = TRunnerKind::Proton;
                installation.CompatData = prefix;
                installation.Prefix = prefix + "/pfx";
                const auto roots = SteamRoots();
                installation.SteamClient =
                    roots.empty() ? hostfs::HomeFolder() + "/.steam/steam" : roots.front();
            } else {
                installation.RunnerKind = TRunnerKind::Wine;
                installation.Prefix = prefix;
            }
            // Heroic's own spelling of the key, and the right one in case it is fixed.
            for (const char* key : {"enviromentOptions", "environmentOptions"}) {
                if (!settings.is_object() || !settings.contains(key) || !settings[key].is_array())
                    continue;
                for (const nlohmann::json& option : settings[key]) {
                    const std::string variable = JsonText(option, "key");
                    if (!variable.empty())
                        installation.Environment.emplace_back(variable, JsonText(option, "value"));
                }
            }
            finder.AddFolder(std::move(installation), folder);
        }
    }
}

} // namespace stores
