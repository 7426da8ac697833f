// Wrapper mode's reading of a store's launch command: for each shape the
// stores use, the game's executable, the game folder as Wine gives it in the
// command's prefix, how the store runs it and which store it is; each bad
// command refused with a sentence. The shapes follow the stores' public
// sources:
//   Steam:  ValveSoftware/steam-runtime (pressure-vessel docs: _v2-entry-point
//           --verb=... -- COMMAND), ValveSoftware/Proton "proton" (verbs run,
//           waitforexitandrun: proton VERB EXE ARGS)
//   Heroic: Heroic-Games-Launcher/HeroicGamesLauncher
//           src/backend/storeManagers/gog/games.ts (launch: gogdl gets
//           "--wine WINE --wrapper <the wrappers, shlex-joined>", with Proton
//           "--no-wine --wrapper '<wrappers> \"PROTON\" waitforexitandrun'" or
//           the umu runner), src/backend/launcher.ts (setupWrappers: each
//           wrapper's executable, then its arguments split with shlex, before
//           GameMode's gamemoderun; setupWrapperEnvVars, setupEnvVars and
//           setupWineEnvVars: the variables below; runWineCommand: the same
//           wrappers before WINE or "PROTON VERB" for added games),
//           Heroic-Games-Launcher/heroic-gogdl gogdl/launch.py (the command
//           it runs: shlex.split(--wrapper) + [--wine] + [install path joined
//           with the playTask's path, backslashes made slashes] + arguments)
//   Lutris: lutris/lutris lutris/runner_interpreter.py (get_launch_parameters:
//           shlex.split(prefix_command) put before mangohud and the runner's
//           command, gamemoderun before it all), lutris/runners/wine.py (play:
//           [WINE or umu-run, game exe, args]; get_env: WINEDEBUG, WINEARCH,
//           WINE, WINEPREFIX, ...), lutris/game.py (GAME_NAME, GAME_DIRECTORY,
//           GAMEID, STORE; LUTRIS_GAME_UUID on the monitored command)

#include "stores/wrapper.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/installchoice.h"
#include "support/storefixture.h"
#include "support/testenv.h"

#include <map>

namespace {

using Env = std::map<std::string, std::string>;

// Runs the parser against a map in place of the process's real environment, so a case depends only
// on the variables it lists. A name missing from the map gives an empty string, which means the
// parser cannot tell an unset variable from one set to nothing through this lookup. The lambda
// holds env by reference and is only good while this call lasts.
stores::TWrapperParse Parse(const std::vector<std::string>& argv, const Env& env) {
    return stores::ParseWrapperCommand(argv, [&](const std::string& name) {
        const auto found = env.find(name);
        return found == env.end() ? std::string() : found->second;
    });
}

class WrapperTest : public testenv::WineEnvTest {
protected:
    // The settings subfolder and the active installation live outside the fixture and outlast a
    // test that calls OpenInstallationSettings. Both are cleared before the base class tears down,
    // otherwise the next test would start in this test's settings folder with its game still
    // active.
    void TearDown() override {
        SetSettingsSubfolder("");
        SetActiveInstallation(std::nullopt);
        WineEnvTest::TearDown();
    }
};

// Builds the folders and the environment of each store first, then runs one table of launch
// commands through the parser. The files must really exist on disk, because the parser refuses an
// executable it cannot find.
TEST_F(WrapperTest, EachStoreShapeNamesTheGameAndItsPrefix) {
    const std::string home = m_root.path();
    // Steam: a library outside the prefix (Z:).
    const std::string steamGame = home + "/Steam/steamapps/common/Deus Ex";
    // The value of STEAM_COMPAT_DATA_PATH is the folder that holds the prefix, not the prefix
    // itself: the expected prefix is this path with "/pfx" added.
    const std::string compat = home + "/Steam/steamapps/compatdata/6910";
    storefixture::MakeGameFolder(steamGame);
    testenv::WriteHostFile(steamGame + "/System/Burden.EXE", "MZ mod");
    storefixture::MakeFakePrefix(compat + "/pfx", "steamuser");
    // The path contains spaces and a lone dash. It travels as one argv entry, so nothing may split
    // it again.
    const std::string proton = home + "/Steam/steamapps/common/Proton - Experimental/proton";
    const std::string ubuntu = home + "/Steam/ubuntu12_32/";
    const std::string entry = home + "/Steam/steamapps/common/SteamLinuxRuntime_4/_v2-entry-point";
    const std::string soldier =
        home + "/Steam/steamapps/common/SteamLinuxRuntime_soldier/_v2-entry-point";
    const std::string steamExe = steamGame + "/System/DeusEx.exe";
    // WINEPREFIX names a folder that is not there on purpose. The Steam cases expect the prefix
    // under STEAM_COMPAT_DATA_PATH, so they fail if WINEPREFIX wins for a Proton command.
    const Env steamEnv{{"SteamAppId", "6910"},
                       {"SteamGameId", "6910"},
                       {"STEAM_COMPAT_DATA_PATH", compat},
                       {"STEAM_COMPAT_CLIENT_INSTALL_PATH", home + "/Steam"},
                       {"WINEPREFIX", "/nowhere"}};

    // Heroic: GOG's game in Heroic's install folder, outside its prefix;
    // the Wine prefix, or Proton's compatibility folder holding "pfx".
    const std::string heroicGame = home + "/Games/Heroic/Deus Ex GOTY";
    storefixture::MakeGameFolder(heroicGame);
    const std::string heroicExe = heroicGame + "/System/DeusEx.exe";
    // The prefix lies beside the game folder and not above it, so no drive C: path leads to the
    // game and the expected folder is the Z: one.
    const std::string heroicPrefix = home + "/Games/Heroic/Prefixes/default/Deus Ex GOTY";
    storefixture::MakeFakePrefix(heroicPrefix, "me");
    const std::string heroicCompat = home + "/Games/Heroic/Prefixes/default/Deus Ex Proton";
    storefixture::MakeFakePrefix(heroicCompat + "/pfx", "steamuser");
    const std::string heroicTools = home + "/.config/heroic/tools";
    const std::string heroicWine = heroicTools + "/wine/Wine-GE-Proton8-26/bin/wine";
    const std::string heroicProton = heroicTools + "/proton/GE-Proton9-20/proton";
    const std::string umu = heroicTools + "/runtimes/umu/umu_run.py";
    const std::string wineLibs = heroicTools + "/wine/Wine-GE-Proton8-26/lib64:" + heroicTools +
                                 "/wine/Wine-GE-Proton8-26/lib";
    // With plain Wine, WINEPREFIX is the prefix itself and the expected prefix equals it with
    // nothing added. A Steam variable, STEAM_COMPAT_INSTALL_PATH, is set here too, but
    // STEAM_COMPAT_DATA_PATH is not.
    const Env heroicWineEnv{{"HEROIC_APP_NAME", "1207658995"},
                            {"HEROIC_APP_RUNNER", "gog"},
                            {"HEROIC_APP_SOURCE", "gog"},
                            {"STORE", "gog"},
                            {"GAMEID", "umu-0"},
                            {"STEAM_COMPAT_INSTALL_PATH", heroicGame},
                            {"LD_PRELOAD", ""},
                            {"WINEPREFIX", heroicPrefix},
                            {"WINEDLLOVERRIDES", "winemenubuilder.exe=d"},
                            {"WINE_FULLSCREEN_FSR", "0"},
                            {"WINEESYNC", "1"},
                            {"WINEFSYNC", "1"},
                            {"ORIG_LD_LIBRARY_PATH", ""},
                            {"LD_LIBRARY_PATH", wineLibs},
                            {"GOGDL_CONFIG_PATH", home + "/.config/heroic/gogdlConfig"}};
    // WINEPREFIX and STEAM_COMPAT_DATA_PATH both name the compatibility folder, while the real
    // prefix is its "pfx" subfolder, which is what the cases expect. SteamAppId and SteamGameId
    // are set as well, yet the store must come out as Heroic, so the presence of Steam's variables
    // alone cannot decide the store.
    const Env heroicProtonEnv{{"HEROIC_APP_NAME", "1207658995"},
                              {"HEROIC_APP_RUNNER", "gog"},
                              {"HEROIC_APP_SOURCE", "gog"},
                              {"STORE", "gog"},
                              {"GAMEID", "umu-0"},
                              {"STEAM_COMPAT_INSTALL_PATH", heroicGame},
                              {"LD_PRELOAD", ""},
                              {"STEAM_COMPAT_CLIENT_INSTALL_PATH", home + "/.steam/steam"},
                              {"WINEPREFIX", heroicCompat},
                              {"STEAM_COMPAT_DATA_PATH", heroicCompat},
                              {"PROTONPATH", heroicTools + "/proton/GE-Proton9-20"},
                              {"WINE_FULLSCREEN_FSR", "0"},
                              {"PROTON_DISABLE_NVAPI", "1"},
                              {"STEAM_COMPAT_APP_ID", "0"},
                              {"SteamAppId", "0"},
                              {"SteamGameId", "heroic-Deus Ex GOTY"},
                              {"PROTON_LOG_DIR", home}};

    // Lutris: GOG's installer put the game into the prefix's drive C:.
    const std::string lutrisPrefix = home + "/Games/deus-ex";
    storefixture::MakeFakePrefix(lutrisPrefix, "me");
    // The game sits below the prefix's drive_c, so the expected folder is the C: path "C:\GOG
    // Games\Deus Ex\" and not the longer way round through Z:.
    const std::string lutrisGame = lutrisPrefix + "/drive_c/GOG Games/Deus Ex";
    storefixture::MakeGameFolder(lutrisGame);
    const std::string lutrisExe = lutrisGame + "/System/DeusEx.exe";
    const std::string lutrisRunners = home + "/.local/share/lutris/runners";
    const std::string lutrisWine = lutrisRunners + "/wine/wine-ge-8-26-x86_64/bin/wine";
    const std::string lutrisUmu = home + "/.local/share/lutris/runtime/umu/umu-run";
    // STORE is "gog" here just as in Heroic's environments, so it cannot tell the two launchers
    // apart. GAME_DIRECTORY names the prefix and not the folder of the game, so the game folder
    // has to be found from the executable's path.
    const Env lutrisEnv{{"WINEDEBUG", "-all"},
                        {"DXVK_LOG_LEVEL", "error"},
                        {"UMU_LOG", "1"},
                        {"WINEARCH", "win64"},
                        {"WINE", lutrisWine},
                        {"WINE_MONO_CACHE_DIR", lutrisRunners + "/wine/wine-ge-8-26-x86_64/mono"},
                        {"WINEPREFIX", lutrisPrefix},
                        {"WINEESYNC", "1"},
                        {"WINEFSYNC", "1"},
                        {"WINE_LARGE_ADDRESS_AWARE", "1"},
                        {"MANGOHUD", "1"},
                        {"MANGOHUD_DLSYM", "1"},
                        {"GAMEID", "umu-default"},
                        {"STORE", "gog"},
                        {"GAME_NAME", "Deus Ex: Game of the Year Edition"},
                        {"GAME_DIRECTORY", lutrisPrefix},
                        {"LUTRIS_GAME_UUID", "0b3c5f7e-26b1-4a6e-9a9d-5f0e3c2d1a44"}};
    // The umu variant differs from the Wine one by two variables: PROTONPATH is added and WINE is
    // gone. The runner must therefore be read from the command itself, and the prefix stays
    // WINEPREFIX as given, without "/pfx", although a Proton is named.
    Env lutrisUmuEnv = lutrisEnv;
    lutrisUmuEnv["PROTONPATH"] = lutrisRunners + "/proton/GE-Proton9-20";
    lutrisUmuEnv.erase("WINE");

    // One launch command and what must be read from it. exeIndex counts from zero within argv.
    // gameFolder is a Windows path ending in a backslash, while prefix and runner are host paths.
    // shape only labels a failure.
    struct Case {
        const char* shape;
        std::vector<std::string> argv;
        Env env;
        std::size_t exeIndex;
        std::string gameFolder;
        std::string prefix;
        TRunnerKind kind;
        std::string runner;
        std::string store;
    };
    // The parser's game folder ends in a backslash, so one is added to what ZPath gives; the C:
    // form below carries its own.
    const std::string steamZ = ZPath(steamGame) + "\\";
    const std::string heroicZ = ZPath(heroicGame) + "\\";
    const std::string lutrisC = "C:\\GOG Games\\Deus Ex\\";
    const std::string steamPfx = compat + "/pfx";
    const auto Wine = TRunnerKind::Wine;
    const auto Proton = TRunnerKind::Proton;
    // In the first case the entries before the game are the launch wrapper (0), "--" (1), the
    // reaper with its two arguments (2 to 4), "--" (5), the runtime's entry point with its verb
    // (6, 7), "--" (8), Proton (9) and its verb (10), so the executable is entry 11. The runner is
    // Proton at 9, not the tool that starts the line. With Wine or umu the runner stands directly
    // before the executable, and umu counts as the Wine kind even when it runs Proton. The last
    // case has no store's variables and gets the label "The store".
    const Case cases[] = {
        {"Steam 2026: launch wrapper, reaper, runtime 4, Proton",
         {ubuntu + "steam-launch-wrapper", "--", ubuntu + "reaper", "SteamLaunch", "AppId=6910",
          "--", entry, "--verb=waitforexitandrun", "--", proton, "waitforexitandrun", steamExe},
         steamEnv, 11, steamZ, steamPfx, Proton, proton, "Steam"},
        {"Steam: reaper first, no launch wrapper",
         {ubuntu + "reaper", "SteamLaunch", "AppId=6910", "--", entry, "--verb=waitforexitandrun",
          "--", proton, "waitforexitandrun", steamExe},
         steamEnv, 9, steamZ, steamPfx, Proton, proton, "Steam"},
        {"Steam: soldier runtime",
         {soldier, "--verb=waitforexitandrun", "--deploy=soldier", "--suite=soldier", "--", proton,
          "waitforexitandrun", steamExe},
         steamEnv, 7, steamZ, steamPfx, Proton, proton, "Steam"},
        {"Steam: Proton alone, a mod's executable ending in capitals",
         {proton, "waitforexitandrun", steamGame + "/System/Burden.EXE"},
         steamEnv, 2, steamZ, steamPfx, Proton, proton, "Steam"},
        // gogdl runs shlex.split("veltrane -- /usr/bin/gamemoderun") + [WINE, EXE].
        {"Heroic, GOG with Wine, GameMode after the wrapper",
         {"/usr/bin/gamemoderun", heroicWine, heroicExe}, heroicWineEnv, 2, heroicZ, heroicPrefix,
         Wine, heroicWine, "Heroic"},
        {"Heroic, GOG with Proton: Steam's variables set too",
         {heroicProton, "waitforexitandrun", heroicExe}, heroicProtonEnv, 2, heroicZ,
         heroicCompat + "/pfx", Proton, heroicProton, "Heroic"},
        {"Heroic, GOG with the umu runner, MangoHud after the wrapper",
         {"/usr/bin/mangohud", "--dlsym", umu, heroicExe, "-skipintro"}, heroicProtonEnv, 3,
         heroicZ, heroicCompat + "/pfx", Wine, umu, "Heroic"},
        // mangohud comes after the command prefix, gamemoderun before it.
        {"Lutris, Wine in the game's own prefix, MangoHud",
         {"mangohud", lutrisWine, lutrisExe, "-skipintro"}, lutrisEnv, 2, lutrisC, lutrisPrefix,
         Wine, lutrisWine, "Lutris"},
        {"Lutris, Proton through umu-run",
         {lutrisUmu, lutrisExe}, lutrisUmuEnv, 1, lutrisC, lutrisPrefix, Wine, lutrisUmu, "Lutris"},
        {"another wrapper tool before Wine, a prefix path with a trailing slash",
         {"gamemoderun", lutrisWine, lutrisExe}, {{"WINEPREFIX", lutrisPrefix + "/"}}, 2, lutrisC,
         lutrisPrefix, Wine, lutrisWine, "The store"},
    };
    for (const Case& c : cases) {
        // Puts the shape's name into each failure message below, since all the cases share the
        // same lines.
        SCOPED_TRACE(c.shape);
        const stores::TWrapperParse parse = Parse(c.argv, c.env);
        // Stops the test here when a command was refused, because the lines below dereference
        // Command. The parser's own sentence is printed as the reason.
        ASSERT_TRUE(parse.Command) << parse.Error;
        EXPECT_EQ(parse.Command->ExeIndex, c.exeIndex);
        // The whole command is kept unchanged, including arguments after the executable such as
        // "-skipintro".
        EXPECT_EQ(parse.Command->Argv, c.argv);
        const TInstallation& inst = parse.Command->Installation;
        EXPECT_EQ(inst.GameFolder, c.gameFolder);
        EXPECT_EQ(inst.Prefix, c.prefix);
        EXPECT_EQ(inst.RunnerKind, c.kind);
        EXPECT_EQ(inst.Runner, c.runner);
        EXPECT_EQ(inst.Label, c.store + ", its launch command");
        // Everything in front of the executable, which itself is left out: for gamemoderun, Wine
        // and the game with exeIndex 2, that is the first two entries. The cast is there because
        // iterator offsets are signed.
        const std::vector<std::string> before(c.argv.begin(),
                                              c.argv.begin() + static_cast<long>(c.exeIndex));
        EXPECT_EQ(stores::CommandBeforeExecutable(*parse.Command), before);
    }

    // Proton's prefix is made at the game's first start: the game folder is
    // then reached through Z:, as Proton's prefix will reach it.
    const std::string fresh = home + "/compatdata-new";
    // The folder named here is never created, so the parse has to succeed without a prefix on disk
    // and still report where it will be.
    const auto first = Parse({proton, "waitforexitandrun", steamExe},
                             {{"STEAM_COMPAT_DATA_PATH", fresh}});
    ASSERT_TRUE(first.Command) << first.Error;
    EXPECT_EQ(first.Command->Installation.GameFolder, steamZ);
    EXPECT_EQ(first.Command->Installation.Prefix, fresh + "/pfx");
}

TEST_F(WrapperTest, BadCommandsAreRefusedWithASentence) {
    // A complete game folder, so that a refusal below comes from the one thing wrong with its
    // command and not from a missing game.
    const std::string game = m_root.path() + "/Deus Ex";
    storefixture::MakeGameFolder(game);
    // This file and the next each meet half of the rule: Other.exe is in a System folder that
    // belongs to no game, and Launcher.exe is in a real game folder but outside System.
    testenv::WriteHostFile(m_root.path() + "/Other/System/Other.exe", "MZ");
    testenv::WriteHostFile(game + "/Launcher.exe", "MZ");
    struct Case {
        std::vector<std::string> argv;
        std::string error;
    };
    // Each error is the start of the expected sentence. The last case shows that an argument
    // consisting of nothing but ".exe" does not count as an executable, and the one before it that
    // a relative path is refused instead of being resolved against the current folder.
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
        // The environment is empty for every case, so each expected sentence must come from the
        // command and not from a missing prefix variable.
        const stores::TWrapperParse parse = Parse(c.argv, {});
        // The empty command is one of the cases, and calling back() on an empty vector is
        // undefined, hence the check before printing the last argument.
        EXPECT_FALSE(parse.Command) << (c.argv.empty() ? "" : c.argv.back());
        // Only the beginning is compared, which lets a case leave out the end of a sentence, such
        // as the command's name after the colon.
        EXPECT_TRUE(parse.Error.starts_with(c.error)) << parse.Error;
    }
}

// Opens the settings of one installation, then another, then the first again, and checks what is
// carried over from the shared settings and what stays apart.
TEST_F(WrapperTest, EachInstallationKeepsItsOwnSettings) {
    // The shared settings: a catalogue of the player's own.
    const std::string shared = GetSettingsFolder();
    TIniFile(shared + kModsIni).WriteValue("Mine", "Name", "My Mod");
    // A path that belongs to neither installation: it must be replaced in an installation's own
    // copy and survive in the shared file.
    TIniFile(shared + kLoaderIni).WriteValue("Paths", "DeusExPath", "C:\\Elsewhere\\");

    TInstallation a;
    a.Prefix = m_prefix;
    a.GameFolder = "C:\\Games\\Deus Ex\\";
    // Both installations share one prefix and differ only in the game folder, so that difference
    // alone must lead to separate settings folders.
    TInstallation b = a;
    b.GameFolder = "C:\\Games2\\Deus Ex\\";
    OpenInstallationSettings(a);
    // Kept as a string because GetSettingsFolder follows the current subfolder and will answer
    // differently once b is opened.
    const std::string folderA = GetSettingsFolder();
    EXPECT_NE(folderA, shared);
    // The player's catalogue comes along into the new folder, while DeusExPath in the loader's
    // settings is set to this installation's own game folder.
    EXPECT_EQ(TIniFile(folderA + kModsIni).ReadValue("Mine", "Name", ""), "My Mod");
    EXPECT_EQ(TIniFile(folderA + kLoaderIni).ReadValue("Paths", "DeusExPath", ""), a.GameFolder);
    ASSERT_TRUE(ActiveInstallation());
    EXPECT_EQ(ActiveInstallation()->GameFolder, a.GameFolder);
    // A mark that exists only in a's settings: b must not see it, and a must find it again.
    TIniFile(folderA + kLoaderIni).WriteValue("Configs", "LastRun", "Mod A");

    // Leaves a's folder before b is opened, so b starts from the same place as a did.
    SetSettingsSubfolder("");
    OpenInstallationSettings(b);
    EXPECT_NE(GetSettingsFolder(), folderA);
    // The default is an empty string, so this fails if b received "Mod A" from a's settings.
    EXPECT_EQ(TIniFile(GetSettingsFolder() + kLoaderIni).ReadValue("Configs", "LastRun", ""), "");

    SetSettingsSubfolder("");
    // The second opening must find the same folder and keep what is in it: had the shared settings
    // been copied over again, LastRun would be lost.
    OpenInstallationSettings(a);
    EXPECT_EQ(GetSettingsFolder(), folderA);
    EXPECT_EQ(TIniFile(folderA + kLoaderIni).ReadValue("Configs", "LastRun", ""), "Mod A");
    // The shared settings are left as they were.
    EXPECT_EQ(TIniFile(shared + kLoaderIni).ReadValue("Paths", "DeusExPath", ""), "C:\\Elsewhere\\");
}

} // namespace
