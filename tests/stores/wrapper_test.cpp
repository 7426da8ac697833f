// Wrapper mode's reading of a store's launch command: for each shape the
// stores use, the game's executable, the game folder as Wine gives it in the
// command's prefix and how the store runs it; each bad command refused with
// a sentence. The shapes follow the stores' public sources:
//   Steam:  ValveSoftware/steam-runtime (pressure-vessel docs: _v2-entry-point
//           --verb=... -- COMMAND), ValveSoftware/Proton "proton" (verbs run,
//           waitforexitandrun: proton VERB EXE ARGS)
//   Heroic: Heroic-Games-Launcher/HeroicGamesLauncher (wrappers put before
//           WINE EXE, WINEPREFIX or STEAM_COMPAT_DATA_PATH set)
//   Lutris: lutris/lutris (the command prefix put before WINE EXE, WINEPREFIX)

#include "stores/wrapper.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/installchoice.h"
#include "support/storefixture.h"
#include "support/testenv.h"

#include <map>

namespace {

using Env = std::map<std::string, std::string>;

stores::TWrapperParse Parse(const std::vector<std::string>& argv, const Env& env) {
    return stores::ParseWrapperCommand(argv, [&](const std::string& name) {
        const auto found = env.find(name);
        return found == env.end() ? std::string() : found->second;
    });
}

class WrapperTest : public testenv::WineEnvTest {
protected:
    void TearDown() override {
        SetSettingsSubfolder("");
        SetActiveInstallation(std::nullopt);
        WineEnvTest::TearDown();
    }
};

TEST_F(WrapperTest, EachStoreShapeNamesTheGameAndItsPrefix) {
    // A Steam library outside the prefix (Z:), a game installed into a
    // prefix's drive C: (Heroic's and Lutris's GOG installs).
    const std::string steamGame = m_root.path() + "/Steam/steamapps/common/Deus Ex";
    const std::string compat = m_root.path() + "/Steam/steamapps/compatdata/6910";
    storefixture::MakeGameFolder(steamGame);
    testenv::WriteHostFile(steamGame + "/System/Burden.EXE", "MZ mod");
    storefixture::MakeFakePrefix(compat + "/pfx", "steamuser");
    const std::string proton = m_root.path() + "/Steam/steamapps/common/Proton - Experimental/proton";
    const std::string ubuntu = m_root.path() + "/Steam/ubuntu12_32/";
    const std::string entry = m_root.path() + "/Steam/steamapps/common/SteamLinuxRuntime_4/_v2-entry-point";
    const std::string soldier = m_root.path() + "/Steam/steamapps/common/SteamLinuxRuntime_soldier/_v2-entry-point";
    const std::string steamExe = steamGame + "/System/DeusEx.exe";
    const Env steamEnv{{"SteamAppId", "6910"},
                       {"SteamGameId", "6910"},
                       {"STEAM_COMPAT_DATA_PATH", compat},
                       {"STEAM_COMPAT_CLIENT_INSTALL_PATH", m_root.path() + "/Steam"},
                       {"WINEPREFIX", "/nowhere"}};

    const std::string heroicPrefix = m_root.path() + "/Games/Heroic/Prefixes/Deus Ex";
    storefixture::MakeFakePrefix(heroicPrefix, "me");
    const std::string gog = heroicPrefix + "/drive_c/GOG Games/Deus Ex GOTY";
    storefixture::MakeGameFolder(gog);
    const std::string wine = m_root.path() + "/wine-ge/bin/wine";

    struct Case {
        const char* shape;
        std::vector<std::string> argv;
        Env env;
        std::size_t exeIndex;
        std::string gameFolder;
        std::string prefix;
        TRunnerKind kind;
        std::string runner;
    };
    const std::string steamZ = ZPath(steamGame) + "\\";
    const std::string steamPfx = compat + "/pfx";
    const Case cases[] = {
        {"Steam 2026: launch wrapper, reaper, runtime 4, Proton",
         {ubuntu + "steam-launch-wrapper", "--", ubuntu + "reaper", "SteamLaunch", "AppId=6910", "--",
          entry, "--verb=waitforexitandrun", "--", proton, "waitforexitandrun", steamExe},
         steamEnv, 11, steamZ, steamPfx, TRunnerKind::Proton, proton},
        {"Steam: reaper first, no launch wrapper",
         {ubuntu + "reaper", "SteamLaunch", "AppId=6910", "--", entry, "--verb=waitforexitandrun",
          "--", proton, "waitforexitandrun", steamExe},
         steamEnv, 9, steamZ, steamPfx, TRunnerKind::Proton, proton},
        {"Steam: soldier runtime",
         {soldier, "--verb=waitforexitandrun", "--deploy=soldier", "--suite=soldier", "--", proton,
          "waitforexitandrun", steamExe},
         steamEnv, 7, steamZ, steamPfx, TRunnerKind::Proton, proton},
        {"Steam: Proton alone, a mod's executable ending in capitals",
         {proton, "waitforexitandrun", steamGame + "/System/Burden.EXE"},
         steamEnv, 2, steamZ, steamPfx, TRunnerKind::Proton, proton},
        {"Heroic or Lutris: WINE EXE ARGS in WINEPREFIX",
         {wine, gog + "/System/DeusEx.exe", "-skipintro"},
         {{"WINEPREFIX", heroicPrefix}, {"WINE", wine}, {"GAME_NAME", "Deus Ex"}},
         1, "C:\\GOG Games\\Deus Ex GOTY\\", heroicPrefix, TRunnerKind::Wine, wine},
        {"a tool before Wine, a prefix path with a trailing slash",
         {"gamemoderun", wine, gog + "/System/DeusEx.exe"},
         {{"WINEPREFIX", heroicPrefix + "/"}},
         2, "C:\\GOG Games\\Deus Ex GOTY\\", heroicPrefix, TRunnerKind::Wine, wine},
        {"Heroic with Proton: STEAM_COMPAT_DATA_PATH",
         {proton, "waitforexitandrun", steamExe}, {{"STEAM_COMPAT_DATA_PATH", compat}},
         2, steamZ, steamPfx, TRunnerKind::Proton, proton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const stores::TWrapperParse parse = Parse(c.argv, c.env);
        ASSERT_TRUE(parse.Command) << parse.Error;
        EXPECT_EQ(parse.Command->ExeIndex, c.exeIndex);
        EXPECT_EQ(parse.Command->Argv, c.argv);
        const TInstallation& inst = parse.Command->Installation;
        EXPECT_EQ(inst.GameFolder, c.gameFolder);
        EXPECT_EQ(inst.Prefix, c.prefix);
        EXPECT_EQ(inst.RunnerKind, c.kind);
        EXPECT_EQ(inst.Runner, c.runner);
        const std::vector<std::string> before(c.argv.begin(),
                                              c.argv.begin() + static_cast<long>(c.exeIndex));
        EXPECT_EQ(stores::CommandBeforeExecutable(*parse.Command), before);
    }

    // Proton's prefix is made at the game's first start: the game folder is
    // then reached through Z:, as Proton's prefix will reach it.
    const std::string fresh = m_root.path() + "/compatdata-new";
    const auto first = Parse({proton, "waitforexitandrun", steamExe},
                             {{"STEAM_COMPAT_DATA_PATH", fresh}});
    ASSERT_TRUE(first.Command) << first.Error;
    EXPECT_EQ(first.Command->Installation.GameFolder, steamZ);
    EXPECT_EQ(first.Command->Installation.Prefix, fresh + "/pfx");
}

TEST_F(WrapperTest, BadCommandsAreRefusedWithASentence) {
    const std::string game = m_root.path() + "/Deus Ex";
    storefixture::MakeGameFolder(game);
    testenv::WriteHostFile(m_root.path() + "/Other/System/Other.exe", "MZ");
    testenv::WriteHostFile(game + "/Launcher.exe", "MZ");
    struct Case {
        std::vector<std::string> argv;
        std::string error;
    };
    const Case cases[] = {
        {{}, "No command follows \"--\""},
        {{"wine", "--version"}, "The command names no game executable (no argument ending in "
                                "\".exe\"): wine"},
        {{"wine", game + "/System/Missing.exe"}, "The game does not exist: " + game +
                                                     "/System/Missing.exe"},
        {{"wine", m_root.path() + "/Other/System/Other.exe"},
         m_root.path() + "/Other/System/Other.exe is not in the System folder of a Deus Ex game "
                         "folder."},
        {{"wine", game + "/Launcher.exe"},
         game + "/Launcher.exe is not in the System folder of a Deus Ex game folder."},
        {{"wine", "System/DeusEx.exe"}, "The game executable is not named by a full path: "
                                        "System/DeusEx.exe"},
        {{"proton", "run", ".exe"}, "The command names no game executable"},
    };
    for (const Case& c : cases) {
        const stores::TWrapperParse parse = Parse(c.argv, {});
        EXPECT_FALSE(parse.Command) << (c.argv.empty() ? "" : c.argv.back());
        EXPECT_TRUE(parse.Error.starts_with(c.error)) << parse.Error;
    }
}

TEST_F(WrapperTest, EachInstallationKeepsItsOwnSettings) {
    // The shared settings: a catalogue of the player's own.
    const std::string shared = GetSettingsFolder();
    TIniFile(shared + kModsIni).WriteValue("Mine", "Name", "My Mod");
    TIniFile(shared + kLoaderIni).WriteValue("Paths", "DeusExPath", "C:\\Elsewhere\\");

    TInstallation a;
    a.Prefix = m_prefix;
    a.GameFolder = "C:\\Games\\Deus Ex\\";
    TInstallation b = a;
    b.GameFolder = "C:\\Games2\\Deus Ex\\";
    OpenInstallationSettings(a);
    const std::string folderA = GetSettingsFolder();
    EXPECT_NE(folderA, shared);
    EXPECT_EQ(TIniFile(folderA + kModsIni).ReadValue("Mine", "Name", ""), "My Mod");
    EXPECT_EQ(TIniFile(folderA + kLoaderIni).ReadValue("Paths", "DeusExPath", ""), a.GameFolder);
    ASSERT_TRUE(ActiveInstallation());
    EXPECT_EQ(ActiveInstallation()->GameFolder, a.GameFolder);
    TIniFile(folderA + kLoaderIni).WriteValue("Configs", "LastRun", "Mod A");

    SetSettingsSubfolder("");
    OpenInstallationSettings(b);
    EXPECT_NE(GetSettingsFolder(), folderA);
    EXPECT_EQ(TIniFile(GetSettingsFolder() + kLoaderIni).ReadValue("Configs", "LastRun", ""), "");

    SetSettingsSubfolder("");
    OpenInstallationSettings(a);
    EXPECT_EQ(GetSettingsFolder(), folderA);
    EXPECT_EQ(TIniFile(folderA + kLoaderIni).ReadValue("Configs", "LastRun", ""), "Mod A");
    // The shared settings are left as they were.
    EXPECT_EQ(TIniFile(shared + kLoaderIni).ReadValue("Paths", "DeusExPath", ""), "C:\\Elsewhere\\");
}

} // namespace
