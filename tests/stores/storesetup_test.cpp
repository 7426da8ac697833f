// Setting Veltrane up as the game's wrapper in Steam's localconfig.vdf,
// Heroic's GamesConfig JSON and Lutris's game YAML: only our part changes,
// removing gives back the bytes that were there, nothing is written while
// Steam or Heroic runs or when the file is malformed, and the command each
// store then builds reaches Veltrane with the game.

#include "stores/storesetup.h"
#include "stores/wrapper.h"

#include "support/storefixture.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using stores::TStore;
using testenv::ReadHostFile;
using testenv::WriteHostFile;

const std::string kProgram = "/opt/Veltrane/veltrane";

// localconfig.vdf as Steam writes it: tab-indented KeyValues, the apps
// below UserLocalConfigStore/Software/Valve/Steam, "LaunchOptions" beside
// the app's other values (the layout of KeyValues text:
// developer.valvesoftware.com/wiki/KeyValues, "File Format"; the path
// UserLocalConfigStore/Software/Valve/Steam/Apps or apps/<id>/LaunchOptions
// as Zamiell/isaac-racing-client src/main/types/LocalConfigVDF.ts reads it).
// appsKey is "apps" in current files, "Apps" in older ones.
std::string LocalConfig(const std::string& appsKey, const std::string& gameEntries) {
    return "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n"
           "\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"" +
           appsKey +
           "\"\n\t\t\t\t{\n"
           "\t\t\t\t\t\"220\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n"
           "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-novid\"\n\t\t\t\t\t}\n"
           "\t\t\t\t\t\"6910\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1734000000\"\n"
           "\t\t\t\t\t\t\"Playtime\"\t\t\"812\"\n" +
           gameEntries +
           "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n"
           "\t\"friends\"\n\t{\n\t\t\"PersonaName\"\t\t\"JC \\\"Denton\\\"\"\n\t}\n}\n";
}

std::string OptionsLine(const std::string& quotedValue) {
    return "\t\t\t\t\t\t\"LaunchOptions\"\t\t" + quotedValue + "\n";
}

// config/loginusers.vdf: accounts by 64-bit Steam ID under "users", each with
// its "AccountName", the last one to log in marked "MostRecent" "1" (the file
// as public tools read it, e.g. topazrn/SteamAccountSwitcher.ps1, sas.ps1:
// config\loginusers.vdf and its AccountName lines). The account folder below
// userdata is the ID less 76561197960265728.
std::string LoginUsers(const std::string& mostRecentId64) {
    std::string text = "\"users\"\n{\n";
    for (const char* id : {"76561197960287930", "76561198000000001"})
        text += std::string("\t\"") + id + "\"\n\t{\n\t\t\"AccountName\"\t\t\"player\"\n" +
                "\t\t\"MostRecent\"\t\t\"" + (mostRecentId64 == id ? "1" : "0") + "\"\n\t}\n";
    return text + "}\n";
}

class StoreSetupTest : public testenv::WineEnvTest {
protected:
    void SetUp() override {
        WineEnvTest::SetUp();
        m_steam = m_home + "/.local/share/Steam";
        fs::create_directories(m_steam + "/steamapps");
        m_context.SteamRunning = [this] { return m_steamRunning; };
        m_context.HeroicRunning = [this] { return m_heroicRunning; };
    }
    std::string ConfigOf(const std::string& account) const {
        return m_steam + "/userdata/" + account + "/config/localconfig.vdf";
    }
    stores::TStoreSetupResult SetUpSteam(const std::string& program = kProgram) {
        return stores::SetUpStore(TStore::Steam, program, m_context);
    }
    stores::TStoreSetupResult Remove() {
        return stores::RemoveStoreSetup(TStore::Steam, m_context);
    }

    std::string m_steam;
    bool m_steamRunning = false;
    bool m_heroicRunning = false;
    stores::TStoreSetupContext m_context;
};

TEST(SteamOptions, WrapperGoesAroundThePlayersOptions) {
    const struct {
        const char* options;
        const char* expected;
    } cases[] = {
        {"", "\"/opt/Veltrane/veltrane\" -- %command%"},
        {"-skipmovies", "\"/opt/Veltrane/veltrane\" -- %command% -skipmovies"},
        {"gamemoderun %command% -foo", "gamemoderun \"/opt/Veltrane/veltrane\" -- %command% -foo"},
        {"DXVK_HUD=1 %command%", "DXVK_HUD=1 \"/opt/Veltrane/veltrane\" -- %command%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stores::SteamOptionsWithWrapper(c.options, kProgram), c.expected) << c.options;
    // The shell reads a POSIX path between double quotes.
    EXPECT_EQ(stores::SteamOptionsWithWrapper("", "/home/a$b/\"v\"/veltrane"),
              "\"/home/a\\$b/\\\"v\\\"/veltrane\" -- %command%");
}

// Set up, then removed: only the value changes, the original comes back byte
// for byte, whatever the options were (absent, empty, with and without
// %command%, escaped quotes) and however the apps key is spelt.
TEST_F(StoreSetupTest, SetUpChangesOnlyTheValueAndRemoveGivesBackTheBytes) {
    const struct {
        const char* name;
        const char* appsKey;
        std::string entries;    // the game's launch options line, if any
        std::string setUpValue; // the quoted value after set-up
    } cases[] = {
        {"absent", "apps", "", "\"\\\"/opt/Veltrane/veltrane\\\" -- %command%\""},
        {"empty", "Apps", OptionsLine("\"\""), "\"\\\"/opt/Veltrane/veltrane\\\" -- %command%\""},
        {"plain options", "apps", OptionsLine("\"-skipmovies\""),
         "\"\\\"/opt/Veltrane/veltrane\\\" -- %command% -skipmovies\""},
        {"with %command%", "apps", OptionsLine("\"gamemoderun %command% -x \\\"a b\\\"\""),
         "\"gamemoderun \\\"/opt/Veltrane/veltrane\\\" -- %command% -x \\\"a b\\\"\""},
    };
    for (const auto& c : cases) {
        fs::remove_all(m_steam + "/userdata");
        fs::remove_all(m_config);
        const std::string original = LocalConfig(c.appsKey, c.entries);
        WriteHostFile(ConfigOf("22202"), original);
        EXPECT_FALSE(stores::StoreSetupState(TStore::Steam, m_context).SetUp) << c.name;

        const auto done = SetUpSteam();
        ASSERT_TRUE(done.Ok) << c.name << ": " << done.Error;
        EXPECT_EQ(ReadHostFile(ConfigOf("22202")),
                  LocalConfig(c.appsKey, OptionsLine(c.setUpValue)))
            << c.name;
        const auto state = stores::StoreSetupState(TStore::Steam, m_context);
        EXPECT_TRUE(state.Found && state.SetUp) << c.name;
        EXPECT_EQ(state.Where, ConfigOf("22202")) << c.name;
        EXPECT_EQ(ReadHostFile(ConfigOf("22202") + ".veltrane-backup"), original) << c.name;

        // A second set-up changes nothing.
        ASSERT_TRUE(SetUpSteam().Ok) << c.name;
        EXPECT_EQ(ReadHostFile(ConfigOf("22202")),
                  LocalConfig(c.appsKey, OptionsLine(c.setUpValue)))
            << c.name;

        const auto removed = Remove();
        ASSERT_TRUE(removed.Ok) << c.name << ": " << removed.Error;
        EXPECT_EQ(ReadHostFile(ConfigOf("22202")), original) << c.name;
        EXPECT_FALSE(stores::StoreSetupState(TStore::Steam, m_context).SetUp) << c.name;
    }
}

// Steam's KeyValues with CR LF line ends and a game section without the
// options keeps its line ends in the inserted line.
TEST_F(StoreSetupTest, InsertedLineFollowsTheFilesLineEnds) {
    std::string original = LocalConfig("apps", "");
    for (std::size_t at = original.find('\n'); at != std::string::npos;
         at = original.find('\n', at + 2))
        original.insert(at, "\r");
    WriteHostFile(ConfigOf("22202"), original);
    ASSERT_TRUE(SetUpSteam().Ok);
    const std::string after = ReadHostFile(ConfigOf("22202"));
    EXPECT_NE(after.find("\t\t\t\t\t\t\"LaunchOptions\"\t\t\"\\\"/opt/Veltrane/veltrane\\\" -- "
                         "%command%\"\r\n\t\t\t\t\t}\r\n"),
              std::string::npos)
        << after;
    ASSERT_TRUE(Remove().Ok);
    EXPECT_EQ(ReadHostFile(ConfigOf("22202")), original);
}

// The backup is the file as it was before the first change, never a later one.
TEST_F(StoreSetupTest, BackupIsMadeOnce) {
    const std::string original = LocalConfig("apps", OptionsLine("\"-a\""));
    WriteHostFile(ConfigOf("22202"), original);
    ASSERT_TRUE(SetUpSteam().Ok);
    ASSERT_TRUE(Remove().Ok);
    WriteHostFile(ConfigOf("22202"), LocalConfig("apps", OptionsLine("\"-b\"")));
    ASSERT_TRUE(SetUpSteam().Ok);
    EXPECT_EQ(ReadHostFile(ConfigOf("22202") + ".veltrane-backup"), original);
}

// Two accounts with the game: the one that logged in last is set up; when it
// has no settings of the game, every account that has them.
TEST_F(StoreSetupTest, TheAccountThatLoggedInLast) {
    // 76561197960287930 is account 22202; 76561198000000001 is 39734273.
    const std::string first = ConfigOf("22202"), second = ConfigOf("39734273");
    const std::string original = LocalConfig("apps", OptionsLine("\"-a\""));
    WriteHostFile(first, original);
    WriteHostFile(second, original);
    WriteHostFile(m_steam + "/config/loginusers.vdf", LoginUsers("76561198000000001"));
    ASSERT_TRUE(SetUpSteam().Ok);
    EXPECT_EQ(ReadHostFile(first), original);
    EXPECT_NE(ReadHostFile(second), original);
    ASSERT_TRUE(Remove().Ok);
    EXPECT_EQ(ReadHostFile(second), original);

    // The last account has never run the game.
    WriteHostFile(second, "\"UserLocalConfigStore\"\n{\n}\n");
    WriteHostFile(m_steam + "/userdata/55/config/localconfig.vdf", original);
    ASSERT_TRUE(SetUpSteam().Ok);
    EXPECT_NE(ReadHostFile(first), original);
    EXPECT_NE(ReadHostFile(m_steam + "/userdata/55/config/localconfig.vdf"), original);
    ASSERT_TRUE(Remove().Ok);
    EXPECT_EQ(ReadHostFile(first), original);
    EXPECT_EQ(ReadHostFile(m_steam + "/userdata/55/config/localconfig.vdf"), original);
}

// Nothing is written while Steam runs, to a malformed file, or to a folder
// that refuses the write; each says why.
TEST_F(StoreSetupTest, RefusalsChangeNothing) {
    const std::string original = LocalConfig("apps", OptionsLine("\"-a\""));
    WriteHostFile(ConfigOf("22202"), original);

    m_steamRunning = true;
    auto result = SetUpSteam();
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.StoreRunning);
    EXPECT_EQ(result.Error,
              "Steam is running: close Steam first, or it will write over this change");
    EXPECT_EQ(ReadHostFile(ConfigOf("22202")), original);
    EXPECT_FALSE(fs::exists(ConfigOf("22202") + ".veltrane-backup"));
    m_steamRunning = false;

    const std::string malformed = original.substr(0, original.size() - 3);
    WriteHostFile(ConfigOf("22202"), malformed);
    result = SetUpSteam();
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find(ConfigOf("22202") + " cannot be read"), std::string::npos)
        << result.Error;
    EXPECT_EQ(ReadHostFile(ConfigOf("22202")), malformed);

    // A read-only file refuses the write (platform::WriteFileAtomic), even to root.
    WriteHostFile(ConfigOf("22202"), original);
    const std::string folder = m_steam + "/userdata/22202/config";
    ::chmod(ConfigOf("22202").c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    result = SetUpSteam();
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find("Unable to write to " + ConfigOf("22202")), std::string::npos)
        << result.Error;
    EXPECT_EQ(ReadHostFile(ConfigOf("22202")), original);
}

// Steam puts the Proton command in place of %command% and runs the options
// through the shell; the wrapper then receives the game's executable after
// Proton's verb ("proton waitforexitandrun <exe>").
TEST_F(StoreSetupTest, SteamsCommandReachesVeltraneWithTheGame) {
    const std::string library = m_steam + "/steamapps";
    const std::string game = library + "/common/Deus Ex";
    storefixture::MakeGameFolder(game);
    const std::string compat = library + "/compatdata/6910";
    storefixture::MakeFakePrefix(compat + "/pfx", "steamuser");
    WriteHostFile(ConfigOf("22202"), LocalConfig("apps", OptionsLine("\"%command% -skipmovies\"")));
    ASSERT_TRUE(SetUpSteam().Ok);
    const std::string options = ReadHostFile(ConfigOf("22202"));
    // The shell's words of the options, with Steam's command in place.
    const std::vector<std::string> argv = {kProgram,
                                           "--",
                                           m_steam + "/steamapps/common/Proton 9.0/proton",
                                           "waitforexitandrun",
                                           game + "/System/DeusEx.exe",
                                           "-skipmovies"};
    EXPECT_NE(options.find("\"\\\"" + kProgram + "\\\" -- %command% -skipmovies\""),
              std::string::npos);
    const auto parsed = stores::ParseWrapperCommand(
        std::vector<std::string>(argv.begin() + 2, argv.end()), [&](const std::string& name) {
            return name == "STEAM_COMPAT_DATA_PATH" ? compat : std::string();
        });
    ASSERT_TRUE(parsed.Command) << parsed.Error;
    EXPECT_EQ(parsed.Command->HostGameFolder, game);
}

TEST_F(StoreSetupTest, CommandLine) {
    WriteHostFile(ConfigOf("22202"), LocalConfig("apps", ""));
    const struct {
        std::vector<std::string> args;
        bool steamRunning;
        int code;
        const char* out;
    } cases[] = {
        {{"--setup-store"}, false, 0, "Steam: not set up in "},
        {{"--setup-store", "origin"}, false, 2, ""},
        {{"--setup-store", "steam", "--force"}, false, 2, ""},
        {{"--setup-store", "steam"}, true, stores::kStoreSetupRunning, ""},
        {{"--setup-store", "steam"}, false, 0, "Veltrane now starts Deus Ex from Steam."},
        {{"--setup-store"}, false, 0, "Steam: set up in "},
        {{"--setup-store", "steam", "--remove"}, false, 0, "Veltrane is no longer"},
    };
    for (const auto& c : cases) {
        m_steamRunning = c.steamRunning;
        std::ostringstream out, err;
        EXPECT_EQ(stores::RunStoreSetupCommand(c.args, kProgram, out, err, m_context), c.code)
            << c.args.back();
        EXPECT_TRUE(out.str().starts_with(c.out)) << out.str();
        EXPECT_EQ(err.str().empty(), c.code == 0) << err.str();
        if (c.args.size() == 1) {
            EXPECT_NE(out.str().find("\nHeroic: no settings of Deus Ex found\nLutris: no settings "
                                     "of Deus Ex found"),
                      std::string::npos)
                << out.str();
        }
    }
}

// Heroic's GamesConfig/<appName>.json as GameConfigV0.flush writes it:
// {"<appName>": settings, "version": "v0", "explicit": ...} through
// JSON.stringify(config, null, 2), no line end at the end
// (Heroic-Games-Launcher/HeroicGamesLauncher src/backend/game_config.ts);
// wrapperOptions hold {exe, args} (src/backend/launcher.ts, setupWrappers).
// wrappers: the game's wrapperOptions member with the comma before it.
std::string HeroicConfig(const storefixture::Store& heroic, const std::string& wrappers,
                         const std::string& language = "en") {
    return "{\n  \"1207658995\": {\n    \"autoInstallDxvk\": true,\n"
           "    \"enviromentOptions\": [\n      {\n        \"key\": \"DXVK_HUD\",\n"
           "        \"value\": \"fps\"\n      }\n    ],\n    \"winePrefix\": \"" +
           heroic.prefix + "\",\n    \"wineVersion\": {\n      \"bin\": \"" + heroic.wine +
           "\",\n      \"name\": \"Wine - Wine-GE-Proton8-26\",\n      \"type\": \"wine\"\n"
           "    },\n    \"language\": \"" +
           language + "\"" + wrappers + "\n  },\n  \"version\": \"v0\",\n  \"explicit\": true\n}";
}

std::string HeroicWrapper(const std::string& exe, const std::string& args) {
    return "{\n        \"exe\": \"" + exe + "\",\n        \"args\": \"" + args + "\"\n      }";
}

std::string HeroicWrappers(const std::vector<std::string>& elements) {
    std::string list = ",\n    \"wrapperOptions\": [";
    for (std::size_t i = 0; i < elements.size(); ++i)
        list += (i ? ",\n      " : "\n      ") + elements[i];
    return list + "\n    ]";
}

class HeroicSetupTest : public StoreSetupTest {
protected:
    void SetUp() override {
        StoreSetupTest::SetUp();
        m_heroic = storefixture::MakeHeroic(m_home);
        m_file = m_home + "/.config/heroic/GamesConfig/1207658995.json";
    }
    storefixture::Store m_heroic;
    std::string m_file;
};

// Our wrapper goes after the player's, formatted as Heroic formats it;
// every other byte stays, and removing gives back the file as it was.
// Heroic then runs each wrapper's exe and its arguments (split as a shell
// would: here single words) before the Wine command with the game.
TEST_F(HeroicSetupTest, WrapperAddedAfterThePlayersAndTakenOut) {
    const std::string obs = HeroicWrapper("/usr/bin/obs-gamecapture", "");
    const std::string ours = HeroicWrapper(kProgram, "--");
    const struct {
        const char* name;
        std::string wrappers, setUp;
    } cases[] = {
        {"a wrapper of the player's", HeroicWrappers({obs}), HeroicWrappers({obs, ours})},
        {"no wrappers", "", HeroicWrappers({ours})},
        {"an empty list", ",\n    \"wrapperOptions\": []", HeroicWrappers({ours})},
    };
    const std::string exe = m_heroic.game + "/System/DeusEx.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_config + "/Veltrane");
        const std::string original = HeroicConfig(m_heroic, c.wrappers);
        WriteHostFile(m_file, original);
        EXPECT_FALSE(stores::StoreSetupState(TStore::Heroic, m_context).SetUp);

        const auto done = stores::SetUpStore(TStore::Heroic, kProgram, m_context);
        ASSERT_TRUE(done.Ok) << done.Error;
        const std::string after = ReadHostFile(m_file);
        EXPECT_EQ(after, HeroicConfig(m_heroic, c.setUp));
        const auto state = stores::StoreSetupState(TStore::Heroic, m_context);
        EXPECT_TRUE(state.Found && state.SetUp);
        EXPECT_EQ(state.Where, m_file);

        std::vector<std::string> argv;
        const nlohmann::json settings = nlohmann::json::parse(after);
        for (const auto& wrapper : settings["1207658995"]["wrapperOptions"]) {
            argv.push_back(wrapper["exe"]);
            if (const std::string args = wrapper["args"]; !args.empty())
                argv.push_back(args);
        }
        argv.insert(argv.end(), {m_heroic.wine, exe});
        const auto ourStart = std::find(argv.begin(), argv.end(), kProgram);
        ASSERT_NE(ourStart, argv.end()) << testing::PrintToString(argv);
        ASSERT_EQ(*(ourStart + 1), "--");
        const auto parsed = stores::ParseWrapperCommand(
            std::vector<std::string>(ourStart + 2, argv.end()), [&](const std::string& name) {
                return name == "WINEPREFIX" ? m_heroic.prefix : std::string();
            });
        ASSERT_TRUE(parsed.Command) << parsed.Error;
        EXPECT_EQ(parsed.Command->HostGameFolder, m_heroic.game);

        ASSERT_TRUE(stores::SetUpStore(TStore::Heroic, kProgram, m_context).Ok);
        EXPECT_EQ(ReadHostFile(m_file), after);
        const auto removed = stores::RemoveStoreSetup(TStore::Heroic, m_context);
        ASSERT_TRUE(removed.Ok) << removed.Error;
        EXPECT_EQ(ReadHostFile(m_file), original);
    }
}

// Heroic wrote the file since (the player changed the language): removing
// takes out our wrapper only and keeps Heroic's change.
TEST_F(HeroicSetupTest, RemoveAfterHeroicWroteTheFileKeepsItsChange) {
    const std::string obs = HeroicWrapper("/usr/bin/obs-gamecapture", "");
    const std::string gamescope = HeroicWrapper("/usr/bin/gamescope", "-f");
    const std::string ours = HeroicWrapper(kProgram, "--");
    const struct {
        const char* name;
        std::vector<std::string> before, rewritten;
    } cases[] = {
        {"ours last", {obs}, {obs, ours}},
        {"ours first, as Heroic moved it", {obs}, {ours, obs}},
        {"ours between", {obs, gamescope}, {obs, ours, gamescope}},
        {"ours alone", {}, {ours}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(m_file, HeroicConfig(m_heroic, HeroicWrappers(c.before)));
        ASSERT_TRUE(stores::SetUpStore(TStore::Heroic, kProgram, m_context).Ok);
        WriteHostFile(m_file, HeroicConfig(m_heroic, HeroicWrappers(c.rewritten), "de"));
        ASSERT_TRUE(stores::RemoveStoreSetup(TStore::Heroic, m_context).Ok);
        EXPECT_EQ(ReadHostFile(m_file),
                  HeroicConfig(m_heroic,
                               c.before.empty() ? ",\n    \"wrapperOptions\": []"
                                                : HeroicWrappers(c.before),
                               "de"));
    }
}

// Heroic starts games from the settings it read and writes them back on
// each change, so nothing is written while it runs; nor to a file that is
// not JSON or holds no settings of the game.
TEST_F(HeroicSetupTest, RefusalsChangeNothing) {
    const std::string original = HeroicConfig(m_heroic, "");
    WriteHostFile(m_file, original);
    m_heroicRunning = true;
    const auto running = stores::SetUpStore(TStore::Heroic, kProgram, m_context);
    EXPECT_FALSE(running.Ok);
    EXPECT_TRUE(running.StoreRunning);
    std::ostringstream out, err;
    EXPECT_EQ(
        stores::RunStoreSetupCommand({"--setup-store", "heroic"}, kProgram, out, err, m_context),
        stores::kStoreSetupRunning);
    EXPECT_EQ(ReadHostFile(m_file), original);
    m_heroicRunning = false;

    for (const std::string& bad :
         {original.substr(0, original.size() - 2), std::string("{\"version\": \"v0\"}"),
          HeroicConfig(m_heroic, ",\n    \"wrapperOptions\": \"gamemoderun\"")}) {
        WriteHostFile(m_file, bad);
        const auto result = stores::SetUpStore(TStore::Heroic, kProgram, m_context);
        EXPECT_FALSE(result.Ok);
        EXPECT_NE(result.Error.find(m_file + " cannot be changed"), std::string::npos)
            << result.Error;
        EXPECT_EQ(ReadHostFile(m_file), bad);
    }
}

// A Lutris game file as yaml.safe_dump(config, default_flow_style=False)
// writes it (lutris/lutris lutris/util/yaml.py, write_yaml_to_file): block
// style, keys in order, two spaces, an empty map as "{}" and a text that
// starts with a quote in single quotes (both as PyYAML's safe_dump does);
// system › prefix_command is the command prefix
// (lutris/runner_interpreter.py, get_launch_parameters).
std::string LutrisFile(const std::string& game, const std::string& prefix,
                       const std::string& system, const std::string& wine = "wine-ge-8-26-x86_64") {
    return "game:\n  args: -skipmovies\n  exe: " + game +
           "/System/DeusEx.exe\n  prefix: " + prefix + "\n  working_dir: " + game + "/System\n" +
           system + "wine:\n  version: " + wine + "\n";
}

class LutrisSetupTest : public StoreSetupTest {
protected:
    void SetUp() override {
        StoreSetupTest::SetUp();
        m_lutrisPrefix = m_home + "/Games/deus-ex";
        storefixture::MakeFakePrefix(m_lutrisPrefix, "player");
        m_game = m_lutrisPrefix + "/drive_c/GOG Games/Deus Ex";
        storefixture::MakeGameFolder(m_game);
        m_file = m_home + "/.config/lutris/games/deus-ex-1700000000.yml";
    }
    std::string File(const std::string& system, const std::string& wine = "wine-ge-8-26-x86_64") {
        return LutrisFile(m_game, m_lutrisPrefix, system, wine);
    }
    std::string m_lutrisPrefix, m_game, m_file;
};

// A path with a blank and a quote; the line holds it in YAML's single
// quotes, within the double quotes of a shell word.
const std::string kSpacedProgram = "/opt/Velt rane/it's/veltrane";
const std::string kPrefixLine = "  prefix_command: '\"/opt/Velt rane/it''s/veltrane\" --";

// Our prefix goes under system (made at the end when missing), before the
// player's; the other lines stay, and removing gives back the file. Lutris
// runs shlex.split(prefix) + [wine, exe]: the words below are what
// Python's shlex.split makes of the prefix.
TEST_F(LutrisSetupTest, PrefixSetUpAndTakenOut) {
    const std::string env = "system:\n  env:\n    DXVK_HUD: compiler\n";
    const struct {
        const char* name;
        std::string original, setUp;
        std::vector<std::string> words; // after our "--"
    } cases[] = {
        {"other system settings",
         File(env + "  gamemode: true\n"),
         File(env + "  gamemode: true\n" + kPrefixLine + "'\n"),
         {}},
        {"no system settings", File(""), File("") + "system:\n" + kPrefixLine + "'\n", {}},
        {"an empty system map", File("system: {}\n"), File("system:\n" + kPrefixLine + "'\n"), {}},
        {"the player's prefix",
         File(env + "  prefix_command: gamemoderun\n"),
         File(env + kPrefixLine + " gamemoderun'\n"),
         {"gamemoderun"}},
        {"CR LF line ends, no line end at the end",
         "system:\r\n  gamemode: true\r\n" + File(""),
         "system:\r\n  gamemode: true\r\n" + kPrefixLine + "'\r\n" + File(""),
         {}},
    };
    const std::string wine = m_home + "/.local/share/lutris/runners/wine/lutris-7/bin/wine";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_config + "/Veltrane");
        WriteHostFile(m_file, c.original);
        EXPECT_FALSE(stores::StoreSetupState(TStore::Lutris, m_context).SetUp);

        const auto done = stores::SetUpStore(TStore::Lutris, kSpacedProgram, m_context);
        ASSERT_TRUE(done.Ok) << done.Error;
        const std::string after = ReadHostFile(m_file);
        EXPECT_EQ(after, c.setUp);
        const auto state = stores::StoreSetupState(TStore::Lutris, m_context);
        EXPECT_TRUE(state.Found && state.SetUp);
        EXPECT_EQ(YAML::Load(after)["system"]["prefix_command"].as<std::string>(),
                  "\"" + kSpacedProgram + "\" --" + (c.words.empty() ? "" : " " + c.words.front()));

        std::vector<std::string> argv = c.words;
        argv.insert(argv.end(), {wine, m_game + "/System/DeusEx.exe"});
        const auto parsed = stores::ParseWrapperCommand(argv, [&](const std::string& name) {
            return name == "WINEPREFIX" ? m_lutrisPrefix : std::string();
        });
        ASSERT_TRUE(parsed.Command) << parsed.Error;
        EXPECT_EQ(parsed.Command->HostGameFolder, m_game);

        const auto removed = stores::RemoveStoreSetup(TStore::Lutris, m_context);
        ASSERT_TRUE(removed.Ok) << removed.Error;
        EXPECT_EQ(ReadHostFile(m_file), c.original);
    }
}

// Lutris wrote the file since (another Wine): removing keeps its change
// and gives the player's prefix back, or takes our line out.
TEST_F(LutrisSetupTest, RemoveAfterLutrisWroteTheFile) {
    const std::string env = "system:\n  env:\n    DXVK_HUD: compiler\n";
    for (const std::string& players : {std::string(), std::string(" gamemoderun")}) {
        SCOPED_TRACE(players);
        WriteHostFile(m_file,
                      File(env + (players.empty() ? "" : "  prefix_command:" + players + "\n")));
        ASSERT_TRUE(stores::SetUpStore(TStore::Lutris, kSpacedProgram, m_context).Ok);
        WriteHostFile(m_file, File(env + kPrefixLine + players + "'\n", "wine-ge-9"));
        ASSERT_TRUE(stores::RemoveStoreSetup(TStore::Lutris, m_context).Ok);
        EXPECT_EQ(
            ReadHostFile(m_file),
            File(env + (players.empty() ? "" : "  prefix_command: 'gamemoderun'\n"), "wine-ge-9"));
    }
}

// Files this edit cannot change as Lutris would read them are left as they
// are, with the reason; so is a program path Lutris would expand.
TEST_F(LutrisSetupTest, RefusalsChangeNothing) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not YAML", File("system:\n  env: [unclosed\n")},
        {"system in flow style", File("system: {env: {DXVK_HUD: compiler}}\n")},
        {"a block text", File("system:\n  prefix_command: |\n    gamemoderun\n")},
        {"a text on two lines", File("system:\n  prefix_command: gamemoderun\n    mangohud\n")},
        {"system is a list", File("system:\n- gamemoderun\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(m_file, c.text);
        const auto result = stores::SetUpStore(TStore::Lutris, kSpacedProgram, m_context);
        EXPECT_FALSE(result.Ok);
        EXPECT_NE(result.Error.find(m_file), std::string::npos) << result.Error;
        EXPECT_EQ(ReadHostFile(m_file), c.text);
    }
    const std::string plain = File("");
    WriteHostFile(m_file, plain);
    EXPECT_FALSE(stores::SetUpStore(TStore::Lutris, "/home/$USER/veltrane", m_context).Ok);
    EXPECT_EQ(ReadHostFile(m_file), plain);
}

} // namespace
