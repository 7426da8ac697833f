#include "storeformats.h"

#include "config/textutil.h"
#include "system/hostfs.h"

#include <algorithm>
#include <set>

// Lutris: games/*.yml, each with game.exe, game.prefix, wine.version (a
// folder of runners/wine/) and system.env.

namespace stores {

void FindLutris(Finder& finder) {
    const std::string home = hostfs::HomeFolder();
    const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share") + "/lutris";
    const std::string flatpak = home + "/.var/app/net.lutris.Lutris";
    const std::pair<std::string, std::string> places[] = {
        {XdgFolder("XDG_CONFIG_HOME", ".config") + "/lutris/games", data + "/runners/wine"},
        {data + "/games", data + "/runners/wine"},
        {flatpak + "/config/lutris/games", flatpak + "/data/lutris/runners/wine"},
        {flatpak + "/data/lutris/games", flatpak + "/data/lutris/runners/wine"},
    };
    for (const auto& [games, runners] : places) {
        for (const std::string& name : hostfs::FolderNames(games)) {
            if (!name.ends_with(".yml"))
                continue;
            const std::string file = games + "/" + name;
            // Players keep many games in Lutris; only ours is read through.
            const auto yaml = ReadYaml(finder, file, "deusex.exe");
            if (!yaml)
                continue;
            const YAML::Node game = YamlChild(*yaml, "game");
            std::string exe = ExpandHome(YamlText(game, "exe"));
            std::string prefix = WithoutTrailingSlash(ExpandHome(YamlText(game, "prefix")));
            if (prefix.empty())
                prefix = home + "/.wine";
            if (!exe.empty() && exe[0] != '/')
                exe = prefix + "/" + exe;
            // The game's folder holds System/DeusEx.exe.
            const std::size_t slash = exe.rfind('/');
            if (slash == std::string::npos || !SameText(exe.substr(slash + 1), "DeusEx.exe"))
                continue;
            const std::string system = exe.substr(0, slash);
            const std::size_t up = system.rfind('/');
            if (up == std::string::npos || !SameText(system.substr(up + 1), "System"))
                continue;
            const std::string folder = system.substr(0, up);
            if (!HoldsGame(folder)) {
                finder.Note("Skipped " + file + ": " + exe + " is not there");
                continue;
            }
            TInstallation installation;
            installation.Prefix = prefix;
            const std::string version = YamlText(YamlChild(*yaml, "wine"), "version");
            const std::string wine = runners + "/" + version + "/bin/wine";
            if (!version.empty() && version.find('/') == std::string::npos && hostfs::IsFile(wine)) {
                installation.RunnerKind = TRunnerKind::Wine;
                installation.Runner = wine;
                installation.Label = "Lutris, " + version;
            } else {
                if (!version.empty() && version != "system")
                    finder.Note(file + ": the Wine " + version +
                                    " is not installed; using the system's Wine");
                installation.Label = "Lutris, system Wine";
            }
            installation.Environment = YamlPairs(YamlChild(YamlChild(*yaml, "system"), "env"));
            finder.AddFolder(std::move(installation), folder);
        }
    }
}

} // namespace stores
