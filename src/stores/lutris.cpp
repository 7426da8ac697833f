#include "storeformats.h"

#include "config/textutil.h"
#include "system/hostdb.h"
#include "system/hostfs.h"

#include <algorithm>

// Lutris (lutris/lutris): games/<slug>-<id>.yml holds game.exe, game.prefix,
// wine.version and system.env; runners/wine.yml holds the runner's own
// settings, which a game's settings override (lutris/config.py merges the
// runner's level below the game's). The Wine of a version is
// runners/wine/<version>/bin/wine, "system" is the wine on the PATH, a
// Proton build runs through its files/bin/wine (dist/bin/wine in older
// builds), and "ge-proton" (GE-Proton, latest) through umu
// (lutris/util/wine/wine.py, get_wine_path_for_version, and
// lutris/util/wine/proton.py). With no version at all Lutris takes its
// default: the newest 64-bit Wine it installed (wine.py, get_default_version).
// pga.db (SQLite) lists the games Lutris has, each pointing at its game file;
// where it exists, only the games it lists as installed are read.

namespace stores {

namespace {

struct LutrisPlace {
    std::string config; // holds games/ and runners/wine.yml
    std::string data;   // holds runners/wine/ and runners/proton/
    bool flatpak;
};

std::string WineBelow(const std::string& folder) {
    for (const char* relative : {"files/bin/wine", "dist/bin/wine", "bin/wine"})
        if (const std::string wine = folder + "/" + relative; hostfs::IsFile(wine))
            return wine;
    return {};
}

struct LutrisWine {
    TRunnerKind kind = TRunnerKind::SystemWine;
    std::string runner;
    std::string name;
    std::vector<std::pair<std::string, std::string>> environment;
};

// The Wine that Lutris runs a version with; nothing when it is not there.
std::optional<LutrisWine> ResolveVersion(const std::string& version, const LutrisPlace& place) {
    LutrisWine wine;
    if (version == "system") {
        wine.name = "system Wine";
        return wine;
    }
    if (SameText(version, "ge-proton") || version == "GE-Proton (Latest)") {
        // umu downloads and runs the latest GE-Proton; it takes the program
        // and its arguments as wine does.
        const auto umu = FindProgramOnPath("umu-run");
        if (!umu)
            return std::nullopt;
        wine.kind = TRunnerKind::Wine;
        wine.runner = *umu;
        wine.name = "GE-Proton (umu)";
        wine.environment = {{"GAMEID", "umu-default"}, {"PROTONPATH", "GE-Proton"}};
        return wine;
    }
    if (version.empty() || version.find('/') != std::string::npos || version == "." ||
        version == "..")
        return std::nullopt;
    std::vector<std::string> folders{place.data + "/runners/wine/" + version};
    std::string folded = version;
    std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
    if (folded.find("proton") != std::string::npos) {
        folders.push_back(place.data + "/runners/proton/" + version);
        for (const std::string& root : SteamRoots()) {
            folders.push_back(root + "/steamapps/common/" + version);
            folders.push_back(root + "/compatibilitytools.d/" + version);
        }
    }
    for (const std::string& folder : folders) {
        if (std::string found = WineBelow(folder); !found.empty()) {
            wine.kind = TRunnerKind::Wine;
            wine.runner = std::move(found);
            wine.name = version;
            return wine;
        }
    }
    return std::nullopt;
}

// Lutris's default: the newest installed Wine whose name says 64-bit, else
// the newest; the system's Wine when Lutris installed none.
LutrisWine DefaultWine(const LutrisPlace& place) {
    std::vector<std::string> names;
    const std::string runners = place.data + "/runners/wine";
    for (const std::string& name : hostfs::FolderNames(runners))
        if (hostfs::IsFile(runners + "/" + name + "/bin/wine"))
            names.push_back(name);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(b, a); });
    const auto wide = std::find_if(names.begin(), names.end(), [](const std::string& name) {
        return name.find("64") != std::string::npos;
    });
    LutrisWine wine;
    wine.name = "system Wine";
    if (const auto chosen = wide != names.end() ? wide : names.begin(); chosen != names.end()) {
        wine.kind = TRunnerKind::Wine;
        wine.runner = runners + "/" + *chosen + "/bin/wine";
        wine.name = *chosen;
    }
    return wine;
}

// The runner's level: its Wine and variables, below each game's.
struct RunnerLevel {
    std::string version;
    std::vector<std::pair<std::string, std::string>> environment;
};

RunnerLevel ReadRunnerLevel(Finder& finder, const LutrisPlace& place) {
    RunnerLevel level;
    if (const std::string runnerFile = place.config + "/runners/wine.yml";
        hostfs::IsFile(runnerFile)) {
        if (const auto runner = ReadYaml(finder, runnerFile)) {
            level.version = YamlText(YamlChild(*runner, "wine"), "version");
            level.environment = YamlPairs(YamlChild(YamlChild(*runner, "system"), "env"));
        }
    }
    return level;
}

// The game a game file describes, when it is ours.
struct LutrisGame {
    YAML::Node yaml;
    std::string folder; // the game folder
    std::string prefix;
};

std::optional<LutrisGame> ReadGame(Finder& finder, const std::string& file) {
    const std::string home = hostfs::HomeFolder();
    // Players keep many games in Lutris; only ours is read through.
    const auto yaml = ReadYaml(finder, file, "deusex.exe");
    if (!yaml)
        return std::nullopt;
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
        return std::nullopt;
    const std::string system = exe.substr(0, slash);
    const std::size_t up = system.rfind('/');
    if (up == std::string::npos || !SameText(system.substr(up + 1), "System"))
        return std::nullopt;
    const std::string folder = system.substr(0, up);
    if (!HoldsGame(folder)) {
        finder.Note("Skipped " + file + ": " + exe + " is not there");
        return std::nullopt;
    }
    return LutrisGame{*yaml, folder, prefix};
}

// Adds the game a game file describes when it is ours.
void AddGame(Finder& finder, const LutrisPlace& place, const RunnerLevel& runnerLevel,
             const std::string& file) {
    const auto game = ReadGame(finder, file);
    if (!game)
        return;
    const YAML::Node& yaml = game->yaml;
    const std::string& folder = game->folder;
    const std::string& prefix = game->prefix;
    std::string version = YamlText(YamlChild(yaml, "wine"), "version");
    if (version.empty())
        version = runnerLevel.version;
    LutrisWine wine;
    if (version.empty()) {
        wine = DefaultWine(place);
    } else if (auto resolved = ResolveVersion(version, place)) {
        wine = std::move(*resolved);
    } else {
        finder.Note(file + ": the Wine " + version + " is not installed; using the system's Wine");
        wine.name = "system Wine";
    }
    TInstallation installation;
    installation.Prefix = prefix;
    installation.RunnerKind = wine.kind;
    installation.Runner = wine.runner;
    installation.Label = (place.flatpak ? "Lutris (Flatpak), " : "Lutris, ") + wine.name;
    installation.Environment = std::move(wine.environment);
    for (const auto& [variable, value] : runnerLevel.environment)
        SetVariable(installation.Environment, variable, value);
    for (const auto& [variable, value] : YamlPairs(YamlChild(YamlChild(yaml, "system"), "env")))
        SetVariable(installation.Environment, variable, value);
    finder.AddFolder(std::move(installation), folder);
}

// The game files of the games pga.db lists as installed, in the folder
// Lutris reads them from; nothing when the database cannot be read.
std::optional<std::vector<std::string>>
InstalledGameFiles(Finder& finder, const std::string& database, const std::string& games) {
    std::string why;
    const auto rows = hostdb::Query(
        database,
        "SELECT configpath, name FROM games WHERE installed = 1 AND configpath IS NOT NULL "
        "AND configpath != '' ORDER BY id",
        &why);
    if (!rows) {
        finder.Note("Skipped " + database + ": " + why + "; reading Lutris's game files instead");
        return std::nullopt;
    }
    std::vector<std::string> files;
    for (const hostdb::Row& row : *rows) {
        const std::string& id = row.at(0);
        if (id.find('/') != std::string::npos || id == "." || id == "..") {
            finder.Note("Skipped the Lutris game " + row.at(1) + " of " + database +
                        ": its settings file " + id + " is not a file name");
            continue;
        }
        files.push_back(games + "/" + id + ".yml");
    }
    return files;
}

} // namespace

namespace {

// Walks the game files Lutris reads, calling found(place, files) for each
// settings folder.
template <typename Found> void ForEachLutrisFolder(Finder& finder, Found found) {
    const std::string home = hostfs::HomeFolder();
    struct Lutris {
        std::string config, data;
        bool flatpak;
    };
    const std::string flatpak = home + "/.var/app/net.lutris.Lutris";
    const Lutris installs[] = {
        {XdgFolder("XDG_CONFIG_HOME", ".config") + "/lutris",
         XdgFolder("XDG_DATA_HOME", ".local/share") + "/lutris", false},
        {flatpak + "/config/lutris", flatpak + "/data/lutris", true},
    };
    for (const Lutris& lutris : installs) {
        // pga.db lists the games Lutris has; its configpath names the game
        // file in the games folder of Lutris's settings, which are below
        // the data folder once the old one below ~/.config is gone
        // (lutris/settings.py, lutris/database/schema.py and games.py).
        if (const std::string database = lutris.data + "/pga.db"; hostfs::IsFile(database)) {
            const LutrisPlace place{hostfs::IsFolder(lutris.config) ? lutris.config : lutris.data,
                                    lutris.data, lutris.flatpak};
            if (const auto files = InstalledGameFiles(finder, database, place.config + "/games")) {
                found(place, *files);
                continue;
            }
        }
        // Without the database: every game file, where older and newer
        // Lutris keep them.
        for (const LutrisPlace& place : {LutrisPlace{lutris.config, lutris.data, lutris.flatpak},
                                         LutrisPlace{lutris.data, lutris.data, lutris.flatpak}}) {
            const std::string games = place.config + "/games";
            std::vector<std::string> files;
            for (const std::string& name : hostfs::FolderNames(games))
                if (name.ends_with(".yml"))
                    files.push_back(games + "/" + name);
            if (!files.empty())
                found(place, files);
        }
    }
}

} // namespace

void FindLutris(Finder& finder) {
    ForEachLutrisFolder(finder,
                        [&](const LutrisPlace& place, const std::vector<std::string>& files) {
                            const RunnerLevel runnerLevel = ReadRunnerLevel(finder, place);
                            for (const std::string& file : files)
                                AddGame(finder, place, runnerLevel, file);
                        });
}

std::vector<std::string> LutrisGameFiles(Finder& finder) {
    std::vector<std::string> ours;
    ForEachLutrisFolder(finder, [&](const LutrisPlace&, const std::vector<std::string>& files) {
        for (const std::string& file : files)
            if (ReadGame(finder, file))
                ours.push_back(file);
    });
    return ours;
}

} // namespace stores
