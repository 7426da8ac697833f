// Setting Veltrane up as the game's wrapper in Steam's localconfig.vdf:
// only the launch options change, removing gives back the bytes that were
// there, nothing is written while Steam runs or when the file is malformed,
// and the command Steam then builds reaches Veltrane with the game.

#include "stores/storesetup.h"
#include "stores/wrapper.h"

#include "support/storefixture.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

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
// developer.valvesoftware.com/wiki/KeyValues, "File Format"). appsKey is
// "apps" in current files, "Apps" in older ones.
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

// config/loginusers.vdf: accounts by 64-bit Steam ID, the last one to log
// in marked "MostRecent" "1" (the account folder below userdata is the ID less 76561197960265728,
// developer.valvesoftware.com/wiki/SteamID).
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
    }
}

} // namespace
