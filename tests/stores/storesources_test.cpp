// The stores' own ways of keeping the game, on homes laid out as each store
// writes them (the source of each layout is named beside it): Lutris's
// runner settings and Proton builds, Bottles on custom paths, Heroic's games
// added by hand and its Proton, GOG's folder names, and the Flatpak installs.

#include "stores/installations.h"

#include "support/storefixture.h"
#include "support/testenv.h"
#include "system/process.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using testenv::EnvVar;
using testenv::WriteHostFile;

using Env = std::vector<std::pair<std::string, std::string>>;

class StoreSourcesTest : public testenv::WineEnvTest {
protected:
    void TearDown() override {
        SetActiveInstallation(std::nullopt);
        WineEnvTest::TearDown();
    }
    // The one installation found, or a failed test.
    static std::optional<TInstallation> Only(std::vector<std::string>* log = nullptr) {
        std::vector<TInstallation> found = FindInstallations(log);
        if (found.size() != 1) {
            std::string labels;
            for (const TInstallation& i : found)
                labels += "[" + i.Label + "] ";
            ADD_FAILURE() << found.size() << " installations: " << labels;
            return std::nullopt;
        }
        return found.front();
    }
    static void MakeExecutable(const std::string& path, const std::string& body = "exit 0\n") {
        WriteHostFile(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    }
    static std::string Value(const Env& env, const std::string& name) {
        for (const auto& [key, value] : env)
            if (key == name)
                return value;
        return "<unset>";
    }

    const EnvVar m_dataHome{"XDG_DATA_HOME", std::nullopt};
};

// A game file as Lutris writes it after a GOG install script
// (lutris/lutris: lutris/config.py writes the game's level; the keys of
// lutris/runners/wine.py's game and runner options), with an empty wine
// section where the game names no Wine of its own.
std::string LutrisGame(const std::string& prefix, const std::string& folder,
                       const std::string& wine) {
    return "game:\n  args: ''\n  exe: " + folder + "/System/DeusEx.exe\n  prefix: " + prefix +
           "\n  working_dir: " + folder + "/System\ngame_slug: deus-ex\nname: Deus Ex\n"
           "requires: null\nslug: deus-ex-game-of-the-year-edition\n"
           "system:\n  env:\n    DXVK_HUD: compiler\n"
           "version: GOG\n" +
           wine + "year: 2000\n";
}

// Lutris: the Wine is the game's, else the runner's (runners/wine.yml),
// else Lutris's default; Proton builds run through their own Wine, "system"
// through the Wine on the PATH.
TEST_F(StoreSourcesTest, LutrisPicksTheWineAsLutrisDoes) {
    const std::string prefix = m_home + "/Games/gog/deus-ex";
    const std::string folder = prefix + "/drive_c/GOG Games/Deus Ex GOTY";
    const std::string config = m_home + "/.config/lutris";
    const std::string runners = m_home + "/.local/share/lutris/runners";
    const std::string steam = m_home + "/.local/share/Steam";
    const std::string bin = m_root / "bin";
    const EnvVar path("PATH", bin + ":/usr/bin:/bin");

    struct Case {
        const char* name;
        std::string gameWine;   // the game's wine section
        std::string runnerFile; // runners/wine.yml, or empty for none
        std::string label, runner;
        TRunnerKind kind;
        Env extra; // further variables beyond the game's own
    };
    const std::string ge8 = runners + "/wine/lutris-GE-Proton8-26-x86_64/bin/wine";
    const Case cases[] = {
        {"the game's own Wine", "wine:\n  version: wine-ge-8-26-x86_64\n",
         "wine:\n  version: lutris-GE-Proton8-26-x86_64\n",
         "Lutris, wine-ge-8-26-x86_64", runners + "/wine/wine-ge-8-26-x86_64/bin/wine",
         TRunnerKind::Wine, {}},
        {"the runner's Wine", "wine: {}\n",
         "wine:\n  version: lutris-GE-Proton8-26-x86_64\nsystem:\n  env:\n    DXVK_HUD: fps\n"
         "    RUNNER_VAR: runner\n",
         "Lutris, lutris-GE-Proton8-26-x86_64", ge8, TRunnerKind::Wine,
         {{"RUNNER_VAR", "runner"}}},
        {"Lutris's default: the newest 64-bit Wine", "", "",
         "Lutris, wine-ge-8-26-x86_64", runners + "/wine/wine-ge-8-26-x86_64/bin/wine",
         TRunnerKind::Wine, {}},
        {"a Proton build in Steam's tools", "wine:\n  version: GE-Proton9-20\n", "",
         "Lutris, GE-Proton9-20", steam + "/compatibilitytools.d/GE-Proton9-20/files/bin/wine",
         TRunnerKind::Wine, {}},
        {"a Proton build of Lutris's own", "wine:\n  version: GE-Proton10-4\n", "",
         "Lutris, GE-Proton10-4", runners + "/proton/GE-Proton10-4/files/bin/wine",
         TRunnerKind::Wine, {}},
        {"GE-Proton, latest, through umu", "wine:\n  version: ge-proton\n", "",
         "Lutris, GE-Proton (umu)", bin + "/umu-run", TRunnerKind::Wine,
         {{"GAMEID", "umu-default"}, {"PROTONPATH", "GE-Proton"}}},
        {"the system's Wine", "wine:\n  version: system\n",
         "wine:\n  version: lutris-GE-Proton8-26-x86_64\n", "Lutris, system Wine", "",
         TRunnerKind::SystemWine, {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_home);
        storefixture::MakeFakePrefix(prefix, "player");
        storefixture::MakeGameFolder(folder);
        // Runners as Lutris unpacks them (runners/wine/<version>/bin/wine),
        // older and 32-bit builds beside them.
        for (const char* version : {"wine-ge-8-26-x86_64", "lutris-GE-Proton8-26-x86_64",
                                    "lutris-7.2-2-x86_64", "wine-ge-9-1-x86"})
            MakeExecutable(runners + "/wine/" + version + "/bin/wine");
        WriteHostFile(runners + "/wine/lutris-6.0-x86_64/README", "unpacked half\n");
        // A Proton build keeps its Wine in files/bin (proton.py).
        WriteHostFile(steam + "/steamapps/libraryfolders.vdf",
                      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
                          "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"0\"\n\t\t}\n"
                          "\t}\n}\n");
        MakeExecutable(steam + "/compatibilitytools.d/GE-Proton9-20/files/bin/wine");
        MakeExecutable(steam + "/compatibilitytools.d/GE-Proton9-20/proton");
        MakeExecutable(runners + "/proton/GE-Proton10-4/files/bin/wine");
        MakeExecutable(bin + "/umu-run");
        WriteHostFile(config + "/games/deus-ex-game-of-the-year-edition-1712345678.yml",
                      LutrisGame(prefix, folder, c.gameWine));
        WriteHostFile(config + "/games/other-game-1700000000.yml",
                      "game:\n  exe: /games/other/other.exe\nwine:\n  version: system\n");
        if (!c.runnerFile.empty())
            WriteHostFile(config + "/runners/wine.yml", c.runnerFile);

        std::vector<std::string> log;
        const auto found = Only(&log);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->Label, c.label) << c.name;
        EXPECT_EQ(found->Runner, c.runner) << c.name;
        EXPECT_EQ(found->RunnerKind, c.kind) << c.name;
        EXPECT_EQ(found->Prefix, prefix) << c.name;
        EXPECT_EQ(found->GameFolder, "C:\\GOG Games\\Deus Ex GOTY\\") << c.name;
        EXPECT_EQ(Value(found->Environment, "DXVK_HUD"), "compiler") << c.name;
        for (const auto& [name, value] : c.extra)
            EXPECT_EQ(Value(found->Environment, name), value) << c.name << ": " << name;
        EXPECT_TRUE(log.empty()) << c.name << ": " << log.front();
    }
}

// Lutris's list of games, pga.db, with the games table as Lutris makes it
// (lutris/lutris: lutris/database/schema.py, DATABASE["games"], created by
// create_table as "CREATE TABLE IF NOT EXISTS games (id INTEGER PRIMARY KEY,
// ...)"), rows as add_game writes them (lutris/database/games.py) and the
// database in Lutris's data folder (lutris/settings.py, PGA_DB).
void WriteLutrisDatabase(const std::string& path,
                         const std::vector<std::tuple<std::string, std::string, int>>& games) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE TABLE IF NOT EXISTS games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, "
        "installer_slug TEXT, parent_slug TEXT, platform TEXT, runner TEXT, executable TEXT, "
        "directory TEXT, updated DATETIME, lastplayed INTEGER, installed INTEGER, "
        "installed_at INTEGER, year INTEGER, configpath TEXT, has_custom_banner INTEGER, "
        "has_custom_icon INTEGER, playtime REAL, hidden INTEGER, service TEXT, service_id TEXT, "
        "discord_id TEXT);"
        "CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY, name TEXT UNIQUE);";
    for (const auto& [name, configpath, installed] : games)
        sql += "INSERT INTO games (name, slug, platform, runner, directory, installed, "
               "installed_at, year, configpath, playtime, service, service_id) VALUES ('" +
               name + "', 'deus-ex', 'Windows', 'wine', '/home/player/Games/deus-ex', " +
               std::to_string(installed) + ", 1712345678, 2000, " +
               (configpath.empty() ? std::string("NULL") : "'" + configpath + "'") +
               ", 12.5, 'gog', '1207658995');";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Where pga.db exists, Lutris's games are the ones it lists as installed,
// each in the game file its configpath names; without it, the game files.
TEST_F(StoreSourcesTest, LutrisGamesFromItsDatabase) {
    const std::string data = m_home + "/.local/share/lutris";
    struct Layout {
        const char* name;
        std::string settings; // where the game files are
    };
    const Layout layouts[] = {
        {"settings below ~/.config", m_home + "/.config/lutris"},
        {"settings next to the database", data},
    };
    for (const Layout& layout : layouts) {
        fs::remove_all(m_home);
        fs::remove_all(m_root / "disk");
        const auto game = [&](const std::string& name) {
            // Not below ~/Games, where plain prefixes are found as well.
            const std::string prefix = m_root / ("disk/" + name);
            storefixture::MakeFakePrefix(prefix, "player");
            storefixture::MakeGameFolder(prefix + "/drive_c/GOG Games/Deus Ex");
            WriteHostFile(layout.settings + "/games/" + name + ".yml",
                          LutrisGame(prefix, prefix + "/drive_c/GOG Games/Deus Ex",
                                     "wine:\n  version: system\n"));
            return prefix;
        };
        const std::string installed = game("deus-ex-1712345678");
        game("deus-ex-1600000000");      // uninstalled: its row says so
        game("deus-ex-copy-1650000000"); // a file Lutris does not list
        WriteLutrisDatabase(data + "/pga.db", {{"Deus Ex", "deus-ex-1712345678", 1},
                                               {"Deus Ex", "deus-ex-1600000000", 0},
                                               {"Deus Ex", "deus-ex-gone-1690000000", 1},
                                               {"Deus Ex: Invisible War", "", 0}});

        std::vector<std::string> log;
        const auto found = Only(&log);
        ASSERT_TRUE(found) << layout.name;
        EXPECT_EQ(found->Prefix, installed) << layout.name;
        EXPECT_EQ(found->Label, "Lutris, system Wine") << layout.name;
        const std::string missing = layout.settings + "/games/deus-ex-gone-1690000000.yml";
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(missing) != std::string::npos;
        })) << layout.name;

        // Without the database, every game file counts.
        fs::remove(data + "/pga.db");
        EXPECT_EQ(FindInstallations(nullptr).size(), 3u) << layout.name;

        // A database that cannot be read is said, and the files are read.
        WriteHostFile(data + "/pga.db", "not a database\n");
        log.clear();
        EXPECT_EQ(FindInstallations(&log).size(), 3u) << layout.name;
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(data + "/pga.db") != std::string::npos;
        })) << layout.name;
    }
}

// Bottles: a bottle made on a custom path (another disk) leaves only
// placeholder.yml in Bottles' folder; bottle.yml is in that path
// (bottlesdevs/Bottles: bottles/backend/managers/manager.py, create_bottle,
// which writes {"Path": <full path>} with yaml.dump and names the folder
// after the bottle with dashes for spaces; bottle.yml as its Samples.config).
TEST_F(StoreSourcesTest, BottlesOnACustomPath) {
    const std::string bottles = m_home + "/.local/share/bottles";
    const std::string disk = m_root / "games-disk";
    const std::string bottle = disk + "/Bottles/Deus-Ex-GOTY";
    storefixture::MakeFakePrefix(bottle, "player");
    storefixture::MakeGameFolder(bottle + "/drive_c/Program Files (x86)/GOG Galaxy/Games/Deus Ex GOTY");
    WriteHostFile(bottles + "/bottles/Deus-Ex-GOTY/placeholder.yml", "Path: " + bottle + "\n");
    WriteHostFile(bottle + "/bottle.yml",
                  "Arch: win64\nCreation_Date: '2024-03-02 21:14:05.123456'\nCustom_Path: true\n"
                  "DLL_Overrides: {}\nDXVK: dxvk-2.3\nEnvironment: Gaming\n"
                  "Environment_Variables:\n    WINEDLLOVERRIDES: d3d9=n,b\n"
                  "Installed_Dependencies: []\nLanguage: sys\nName: Deus Ex GOTY\n"
                  "Parameters:\n    dxvk: true\n    sync: fsync\nPath: " +
                      bottle + "\nRunner: soda-9.0-1\nVersioning: false\nWindows: win10\n");
    MakeExecutable(bottles + "/runners/soda-9.0-1/bin/wine");
    // A second custom bottle on a disk that is not mounted.
    WriteHostFile(bottles + "/bottles/Old/placeholder.yml", "Path: /nonexistent/disk/Old\n");

    std::vector<std::string> log;
    const auto found = Only(&log);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Label, "Bottles, Deus Ex GOTY, soda-9.0-1");
    EXPECT_EQ(found->Prefix, bottle);
    EXPECT_EQ(found->GameFolder, "C:\\Program Files (x86)\\GOG Galaxy\\Games\\Deus Ex GOTY\\");
    EXPECT_EQ(found->RunnerKind, TRunnerKind::Wine);
    EXPECT_EQ(found->Runner, bottles + "/runners/soda-9.0-1/bin/wine");
    EXPECT_EQ(found->Environment, (Env{{"WINEDLLOVERRIDES", "d3d9=n,b"}}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Skipped " + bottles + "/bottles/Old/placeholder.yml: the bottle "
                                             "/nonexistent/disk/Old/bottle.yml is not there");
}

// Bottles: a 64-bit bottle runs the runner's bin/wine64 when the runner has
// one, else bin/wine; any other bottle runs bin/wine (bottlesdevs/Bottles:
// bottles/backend/wine/winecommand.py, _get_runner_info: "{runner}/bin/wine",
// then "{runner}64" when Arch is "win64" and that file exists; Arch as
// bottle.yml holds it, Samples.config).
TEST_F(StoreSourcesTest, BottlesRunsWine64InA64BitBottle) {
    struct Case {
        const char* arch;
        bool hasWine64;
        const char* runs;
    };
    const Case cases[] = {
        {"win64", true, "bin/wine64"},
        {"win64", false, "bin/wine"},
        {"win32", true, "bin/wine"},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_home);
        const std::string bottles = m_home + "/.local/share/bottles";
        const std::string bottle = bottles + "/bottles/Deus-Ex";
        storefixture::MakeFakePrefix(bottle, "player");
        storefixture::MakeGameFolder(bottle + "/drive_c/GOG Games/Deus Ex");
        WriteHostFile(bottle + "/bottle.yml", std::string("Arch: ") + c.arch +
                                                  "\nCustom_Path: false\nName: Deus Ex\n"
                                                  "Path: Deus-Ex\nRunner: soda-9.0-1\n");
        const std::string runner = bottles + "/runners/soda-9.0-1/";
        MakeExecutable(runner + "bin/wine");
        if (c.hasWine64)
            MakeExecutable(runner + "bin/wine64");

        const auto found = Only();
        ASSERT_TRUE(found) << c.arch << c.hasWine64;
        EXPECT_EQ(found->Runner, runner + c.runs) << c.arch << " wine64 " << c.hasWine64;
    }
}

// Bottles: the folder chosen in Bottles' settings for new bottles,
// custom_bottles_path in data.yml (bottlesdevs/Bottles:
// bottles/backend/managers/data.py keeps data.yml in Bottles' folder;
// bottles/backend/globals.py makes that path the folder of bottles when it
// exists). The bottles there are ordinary ones: bottle.yml with the folder's
// name as Path and Custom_Path false (Samples.config, create_bottle).
TEST_F(StoreSourcesTest, BottlesInTheFolderChosenForThem) {
    struct Case {
        const char* name;
        std::string place; // Bottles' own folder
        std::string label;
    };
    const Case cases[] = {
        {"native", m_home + "/.local/share/bottles", "Bottles, Deus Ex, caffe-9.7"},
        {"Flatpak", m_home + "/.var/app/com.usebottles.bottles/data/bottles",
         "Bottles (Flatpak), Deus Ex, caffe-9.7"},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_home);
        fs::remove_all(m_root / "games-disk");
        const std::string chosen = m_root / "games-disk/My Bottles";
        const std::string bottle = chosen + "/Deus-Ex";
        storefixture::MakeFakePrefix(bottle, "player");
        storefixture::MakeGameFolder(bottle + "/drive_c/GOG Games/Deus Ex");
        WriteHostFile(bottle + "/bottle.yml",
                      "Arch: win64\nCustom_Path: false\nEnvironment: Gaming\n"
                      "Environment_Variables: {}\nName: Deus Ex\nPath: Deus-Ex\n"
                      "Runner: caffe-9.7\nWindows: win10\n");
        MakeExecutable(c.place + "/runners/caffe-9.7/bin/wine");
        WriteHostFile(c.place + "/data.yml",
                      "custom_bottles_path: " + chosen + "/\nfunding_dialog_dismissed: true\n");
        // A bottle made before the folder was chosen stays where it was.
        const std::string older = c.place + "/bottles/Older";
        storefixture::MakeFakePrefix(older, "player");
        storefixture::MakeGameFolder(older + "/drive_c/Deus Ex");
        WriteHostFile(older + "/bottle.yml", "Name: Older\nPath: Older\nRunner: caffe-9.7\n");

        std::vector<std::string> log;
        std::vector<TInstallation> found = FindInstallations(&log);
        ASSERT_EQ(found.size(), 2u) << c.name;
        std::sort(found.begin(), found.end(),
                  [](const TInstallation& a, const TInstallation& b) { return a.Label < b.Label; });
        EXPECT_EQ(found[0].Label, c.label) << c.name;
        EXPECT_EQ(found[0].Prefix, bottle) << c.name;
        EXPECT_EQ(found[0].GameFolder, "C:\\GOG Games\\Deus Ex\\") << c.name;
        EXPECT_EQ(found[0].Runner, c.place + "/runners/caffe-9.7/bin/wine") << c.name;
        EXPECT_EQ(found[1].Prefix, older) << c.name;
        EXPECT_TRUE(log.empty()) << c.name << ": " << log.front();

        // The chosen folder on a disk that is not mounted.
        fs::remove_all(m_root / "games-disk");
        log.clear();
        EXPECT_EQ(FindInstallations(&log).size(), 1u) << c.name;
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0], "Skipped the bottles of " + c.place + "/data.yml: their folder " +
                              chosen + " is not there")
            << c.name;
    }
}

// Heroic: a game added by hand (sideload_apps/library.json, as
// Heroic-Games-Launcher/HeroicGamesLauncher's sideload library keeps it:
// src/backend/storeManagers/sideload/electronStores.ts, library.ts) runs with
// its GamesConfig Wine and variables; with a Proton, the variables Heroic
// sets (src/backend/launcher.ts, setupWineEnvVars).
TEST_F(StoreSourcesTest, HeroicGamesAddedByHand) {
    const std::string heroic = m_home + "/.var/app/com.heroicgameslauncher.hgl/config/heroic";
    const std::string folder = m_home + "/Games/Deus Ex";
    const std::string data = m_home + "/Games/Heroic/Prefixes/default/Deus Ex";
    storefixture::MakeGameFolder(folder);
    storefixture::MakeFakePrefix(data + "/pfx", "steamuser");
    const std::string proton = heroic + "/tools/proton/GE-Proton9-20/proton";
    MakeExecutable(proton);
    WriteHostFile(heroic + "/sideload_apps/library.json",
                  "{\n  \"games\": [\n    {\n      \"runner\": \"sideload\",\n"
                  "      \"app_name\": \"kR3bq9ZxWmT2uVn8\",\n      \"title\": \"Deus Ex\",\n"
                  "      \"install\": {\n        \"executable\": \"" +
                      folder +
                      "/System/DeusEx.exe\",\n        \"platform\": \"windows\"\n      },\n"
                      "      \"folder_name\": \"" +
                      folder +
                      "/System\",\n      \"art_cover\": \"\",\n      \"is_installed\": true,\n"
                      "      \"canRunOffline\": true\n    },\n"
                      "    {\"runner\": \"sideload\", \"app_name\": \"linuxgame\", \"install\": "
                      "{\"executable\": \"/opt/game/System/DeusEx.exe\", \"platform\": "
                      "\"linux\"}}\n  ]\n}\n");
    WriteHostFile(heroic + "/GamesConfig/kR3bq9ZxWmT2uVn8.json",
                  "{\n  \"kR3bq9ZxWmT2uVn8\": {\n    \"autoInstallDxvk\": true,\n"
                  "    \"enviromentOptions\": [{\"key\": \"DXVK_HUD\", \"value\": \"fps\"},"
                  " {\"key\": \"WINEDLLOVERRIDES\", \"value\": \"d3d9=n,b\"}],\n"
                  "    \"winePrefix\": \"" +
                      data +
                      "\",\n    \"wineVersion\": {\n      \"bin\": \"" + proton +
                      "\",\n      \"name\": \"Proton - GE-Proton9-20\",\n"
                      "      \"type\": \"proton\"\n    }\n  },\n  \"version\": \"v0\"\n}\n");

    std::vector<std::string> log;
    const auto found = Only(&log);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Label, "Heroic (Flatpak), added by hand, GE-Proton9-20");
    EXPECT_EQ(found->RunnerKind, TRunnerKind::Proton);
    EXPECT_EQ(found->Runner, proton);
    EXPECT_EQ(found->CompatData, data);
    EXPECT_EQ(found->Prefix, data + "/pfx");
    EXPECT_EQ(found->GameFolder, testenv::ZPath(folder) + "\\");
    EXPECT_EQ(found->Environment, (Env{{"STEAM_COMPAT_APP_ID", "0"},
                                       {"SteamAppId", "0"},
                                       {"SteamGameId", "heroic-kR3bq9ZxWmT2uVn8"},
                                       {"DXVK_HUD", "fps"},
                                       {"WINEDLLOVERRIDES", "d3d9=n,b"}}));
    EXPECT_TRUE(log.empty()) << log.front();
}

// GOG's installer and GOG Galaxy name the folder after the edition; Galaxy
// installs below its own folder.
TEST_F(StoreSourcesTest, GogFolderNames) {
    storefixture::MakeGameFolder(m_driveC + "/Program Files (x86)/GOG Galaxy/Games/Deus Ex GOTY");
    storefixture::MakeGameFolder(m_driveC + "/GOG Games/Deus Ex GOTY");
    testenv::MakeHostDirs(m_driveC + "/GOG Games/Deus Ex Human Revolution/DXHR");
    std::vector<std::string> folders;
    for (const TInstallation& installation : FindInstallations())
        folders.push_back(installation.GameFolder);
    EXPECT_EQ(folders, (std::vector<std::string>{
                           "C:\\GOG Games\\Deus Ex GOTY\\",
                           "C:\\Program Files (x86)\\GOG Galaxy\\Games\\Deus Ex GOTY\\"}));
}

// The Flatpak installs say so, as Steam's does.
TEST_F(StoreSourcesTest, FlatpakLabels) {
    const std::string lutris = m_home + "/.var/app/net.lutris.Lutris";
    const std::string prefix = m_home + "/Games/deus-ex";
    storefixture::MakeFakePrefix(prefix, "player");
    storefixture::MakeGameFolder(prefix + "/drive_c/GOG Games/Deus Ex");
    WriteHostFile(lutris + "/data/lutris/games/deus-ex-1.yml",
                  LutrisGame(prefix, prefix + "/drive_c/GOG Games/Deus Ex",
                             "wine:\n  version: system\n"));
    const std::string bottle =
        m_home + "/.var/app/com.usebottles.bottles/data/bottles/bottles/Deus-Ex";
    storefixture::MakeFakePrefix(bottle, "player");
    storefixture::MakeGameFolder(bottle + "/drive_c/Deus Ex");
    WriteHostFile(bottle + "/bottle.yml", "Name: Deus Ex\nRunner: sys-wine-9.0\nPath: Deus-Ex\n");
    std::vector<std::string> labels;
    for (const TInstallation& installation : FindInstallations())
        labels.push_back(installation.Label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Lutris (Flatpak), system Wine",
                                                "Bottles (Flatpak), Deus Ex, sys-wine-9.0"}));
}

// A store's WINEDLLOVERRIDES joins ours (no offer to install Mono or Gecko)
// instead of replacing it; the player's own still come last.
TEST_F(StoreSourcesTest, TheStoresDllOverridesJoinOurs) {
    const std::string wine = m_root / "store-wine/bin/wine";
    const std::string record = m_root / "store-wine/record.txt";
    MakeExecutable(wine, "echo \"$WINEDLLOVERRIDES\" > '" + record + "'\n");
    TInstallation installation;
    installation.Label = "Bottles, Deus Ex, soda-9.0-1";
    installation.Prefix = m_prefix;
    installation.RunnerKind = TRunnerKind::Wine;
    installation.Runner = wine;
    installation.Environment = {{"WINEDLLOVERRIDES", "d3d9=n,b"}};
    SetActiveInstallation(installation);
    const std::string winRun = m_root / "winrun.exe";
    WriteHostFile(winRun, "MZ");
    SetWinRunPath(winRun);
    for (const auto& [own, expected] :
         {std::pair<std::optional<std::string>, std::string>{std::nullopt,
                                                             "mscoree,mshtml=;d3d9=n,b"},
          {std::string("dinput8=n"), "mscoree,mshtml=;d3d9=n,b;dinput8=n"}}) {
        const EnvVar player("WINEDLLOVERRIDES", own);
        fs::remove(record);
        const TRunResult result = RunProcess("C:\\DeusEx\\System\\DeusEx.exe", "");
        EXPECT_TRUE(result.Started) << result.Error;
        EXPECT_EQ(testenv::HostExists(record) ? testenv::ReadHostFile(record) : "", expected + "\n");
    }
    SetWinRunPath("");
}

} // namespace
