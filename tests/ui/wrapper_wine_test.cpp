// Wrapper mode from end to end under Wine: a store's launch command read,
// the window opened on its game, a game or mod chosen and "Run!" pressed;
// then every program of the store's chain got its arguments up to the game
// unchanged and winrun.exe in the game's place, the environment came back
// (Steam's overlay included, Heroic's empty LD_PRELOAD kept empty), the game
// saw Windows' command line, the idle priority class and the first
// processor, and the command's exit code came back. The stand-ins pass their
// command on as the stores' programs do:
//   steam-launch-wrapper, reaper: ValveSoftware/steam-runtime (docs of the
//     launch chain: "steam-launch-wrapper -- reaper SteamLaunch AppId=N -- ...")
//   _v2-entry-point: ValveSoftware/steam-runtime, pressure-vessel docs
//     ("_v2-entry-point --verb=VERB -- COMMAND")
//   proton: ValveSoftware/Proton, file "proton" (verbs "run" and
//     "waitforexitandrun", the latter running "wineserver -w" first, then
//     wine with the remaining arguments; the prefix is
//     STEAM_COMPAT_DATA_PATH/pfx)
//   Heroic: Heroic-Games-Launcher/heroic-gogdl gogdl/launch.py runs
//     shlex.split(--wrapper) + [--wine] + [game exe] (with Proton, --wrapper
//     ends in '"PROTON" waitforexitandrun' and there is no --wine, as
//     src/backend/utils/compatibility_layers.ts getWineFlags makes it); the
//     wrappers come from
//     Heroic-Games-Launcher/HeroicGamesLauncher src/backend/launcher.ts
//     (setupWrappers: the player's wrappers, then gamemoderun), and so do the
//     variables (setupWrapperEnvVars, setupEnvVars: LD_PRELOAD set empty,
//     setupWineEnvVars: WINEPREFIX, WINEDLLOVERRIDES with
//     "winemenubuilder.exe=d" after the player's own, WINEESYNC, ...)
//   Lutris: lutris/lutris lutris/runner_interpreter.py (the command prefix
//     before "mangohud", which comes before the runner's command; MANGOHUD
//     and MANGOHUD_DLSYM set), lutris/runners/wine.py (play: [WINE, exe,
//     args]; get_env: WINEDEBUG, WINEARCH, WINE, WINEPREFIX, WINEESYNC,
//     WINEFSYNC; WINE_LARGE_ADDRESS_AWARE), lutris/game.py (GAME_NAME,
//     GAME_DIRECTORY, GAMEID, STORE; LUTRIS_GAME_UUID)
//   gamemoderun and mangohud stand in as programs that run their command.

#include "config/helpers.h"
#include "config/installchoice.h"
#include "stores/wrapper.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "system/hostfs.h"
#include "system/process.h"
#include "uitest.h"

#include <QComboBox>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testenv::EnvVar;

const std::string kWineRoot = VELTRANE_TEST_WINE_ROOT;

// The variables each stand-in notes, in this order.
const char* const kRecorded[] = {"SteamGameId",      "LD_PRELOAD",       "LD_LIBRARY_PATH",
                                 "WINEPREFIX",       "WINEDLLOVERRIDES", "HEROIC_APP_NAME",
                                 "LUTRIS_GAME_UUID", "GAME_NAME"};

// A stand-in that writes "name|arg|arg..." and "env|NAME=value|..." (the
// variables above, "(unset)" when unset) to $WRAP_RECORD, then runs the rest
// of the chain.
void WriteStandIn(const std::string& path, const std::string& run) {
    std::string names;
    for (const char* name : kRecorded)
        names += std::string(" ") + name;
    testenv::WriteHostFile(
        path,
        "#!/bin/sh\n"
        "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; done;\n"
        "  printf '\\nenv'; for v in" +
            names +
            "; do eval \"printf '|%s=%s' $v \\\"\\${$v-(unset)}\\\"\"; done; echo; "
            "} >>\"$WRAP_RECORD\"\n" +
            run);
    fs::permissions(path, fs::perms::owner_all);
}

// Skips to the command after the first "--" and runs it.
const std::string kPassOn = "while [ \"$1\" != -- ]; do shift; done; shift\n";
// The outermost program ends with the chain's code plus STANDIN_ADD, so that
// a code that is not the game's shows where it came from.
const std::string kRunAndAdd = "\"$@\"; exit $(($? + ${STANDIN_ADD:-0}))\n";
// A Wine of the store's: the system's Wine in the command's environment.
const std::string kStoreWine = "WINEDEBUG=-all wine \"$@\" </dev/null >/dev/null 2>&1; rc=$?\n"
                               "echo \"rc|$rc\" >>\"$WRAP_RECORD\"; exit $rc\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& items, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < items.size(); ++i)
        out += "|" + items[i];
    return out;
}

// A home of the test's own, with the settings in it.
struct TestHome {
    testenv::TempDir root;
    EnvVar home{"HOME", root.path()};
    EnvVar config{"XDG_CONFIG_HOME", root.path() + "/.config"};
};

// Opens the window of wrapper mode on the store's command as the program
// does (the command read in this process's environment, the installation's
// settings opened), lets `work` use it, then closes it and puts everything
// back. Nothing when the command was not understood (a failure is noted).
std::optional<stores::TWrapperCommand>
WithWrapperWindow(const std::vector<std::string>& command,
                  const std::function<void(TForm1&, uitest::ScriptedDialogs&)>& work) {
    const stores::TWrapperParse parse = stores::ParseWrapperCommand(
        command, [](const std::string& name) { return hostfs::Env(name.c_str()); });
    if (!parse.Command) {
        ADD_FAILURE() << parse.Error;
        return std::nullopt;
    }
    OpenInstallationSettings(parse.Command->Installation);
    stores::SetWrapperCommand(parse.Command);
    uitest::ScriptedDialogs dialogs;
    IDialogs* oldDialogs = SetDialogs(&dialogs);
    const TDisplayModeSource oldModes = SetDisplayModeSource([] {
        return std::vector<TDisplayMode>{{32, 1920, 1080, 60, 0, 0}};
    });
    {
        TForm1 form(dialogs);
        form.show();
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
        work(form, dialogs);
    }
    SetDisplayModeSource(oldModes);
    SetDialogs(oldDialogs);
    stores::SetWrapperCommand(std::nullopt);
    SetSettingsSubfolder("");
    SetActiveInstallation(std::nullopt);
    return parse.Command;
}

struct Shape {
    const char* name;
    std::vector<std::string> before; // the chain up to the game
    std::map<std::string, std::string> env;
    bool steamOverlay;  // Veltrane's second start keeps Steam's overlay aside
    const char* mod;    // the game chosen in the window
    const char* modExe; // its executable
    int exitCode;       // what the store's command ends with
};

TEST(WrapperUnderWine, TheStoresCommandRunsTheChosenGame) {
    const std::string prefix = kWineRoot + "/prefix";
    ASSERT_TRUE(testenv::HostExists(prefix + "/drive_c")) << "no Wine prefix: run through ctest";
    SetWinRunPath(VELTRANE_TEST_WINRUN);
    TestHome test;
    const std::string& home = test.root.path();
    const EnvVar record("WRAP_RECORD", home + "/record.txt");

    // The game outside the prefix (Steam's library, Heroic's install folder),
    // and a mod beside it.
    const std::string game = home + "/Games/Deus Ex";
    storefixture::MakeGameFolder(game, VELTRANE_TEST_FAKEGAME);
    fs::copy_file(VELTRANE_TEST_FAKEGAME, game + "/System/Burden.exe");
    fs::copy_file(game + "/System/DeusEx.ini", game + "/System/burden.ini");
    fs::copy_file(game + "/System/User.ini", game + "/System/burdenUser.ini");
    const std::string compat = home + "/Steam/steamapps/compatdata/6910";
    fs::create_directories(compat);
    fs::create_directory_symlink(prefix, compat + "/pfx");

    const std::string bin = home + "/Steam/ubuntu12_32/";
    const std::string launchWrapper = bin + "steam-launch-wrapper";
    const std::string reaper = bin + "reaper";
    const std::string entry = home + "/Steam/steamapps/common/SteamLinuxRuntime_4/_v2-entry-point";
    const std::string proton = home + "/Steam/steamapps/common/Proton - Experimental/proton";
    const std::string heroicWine = home + "/.config/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine";
    const std::string heroicProton = home + "/.config/heroic/tools/proton/GE-Proton9-20/proton";
    // Heroic's Proton prefix: its compatibility folder, with Proton's "pfx" in it.
    const std::string heroicCompat = home + "/Games/Heroic/Prefixes/default/Deus Ex";
    fs::create_directories(heroicCompat);
    fs::create_directory_symlink(prefix, heroicCompat + "/pfx");
    const std::string lutrisWine =
        home + "/.local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine";
    const std::string gamemoderun = home + "/bin/gamemoderun";
    const std::string mangohud = home + "/bin/mangohud";
    WriteStandIn(launchWrapper, kPassOn + kRunAndAdd);
    WriteStandIn(reaper, kPassOn + "exec \"$@\"\n");
    WriteStandIn(entry, kPassOn + "exec \"$@\"\n");
    const std::string protonScript =
        "verb=$1; shift\n"
        "case $verb in run|waitforexitandrun) ;; *) exit 2;; esac\n"
        "export WINEPREFIX=\"$STEAM_COMPAT_DATA_PATH/pfx\" WINEDEBUG=-all\n"
        "[ \"$verb\" = run ] || wineserver -w\n"
        "wine \"$@\" </dev/null >/dev/null 2>&1; rc=$?\n"
        "echo \"rc|$rc\" >>\"$WRAP_RECORD\"; exit $rc\n";
    WriteStandIn(proton, protonScript);
    WriteStandIn(heroicProton, protonScript);
    WriteStandIn(heroicWine, kStoreWine);
    WriteStandIn(lutrisWine, kStoreWine);
    WriteStandIn(gamemoderun, kRunAndAdd);
    WriteStandIn(mangohud, kRunAndAdd);

    const std::string overlay = bin + "gameoverlayrenderer.so:" + home +
                                "/Steam/ubuntu12_64/gameoverlayrenderer.so";
    const std::string runtimeLibs = bin + "steam-runtime/lib/x86_64-linux-gnu";
    const std::string heroicLibs = home +
                                   "/.config/heroic/tools/wine/Wine-GE-Proton8-26/lib64:" + home +
                                   "/.config/heroic/tools/wine/Wine-GE-Proton8-26/lib";
    const std::string exe = game + "/System/DeusEx.exe";
    const Shape shapes[] = {
        {"Steam 2026",
         {launchWrapper, "--", reaper, "SteamLaunch", "AppId=6910", "--", entry,
          "--verb=waitforexitandrun", "--", proton, "waitforexitandrun"},
         {{"SteamGameId", "6910"},
          {"SteamAppId", "6910"},
          {"STEAM_COMPAT_DATA_PATH", compat},
          {"STEAM_COMPAT_CLIENT_INSTALL_PATH", home + "/Steam"},
          {"STANDIN_ADD", "7"}},
         true,
         "Burden of 80 Proof",
         "Burden.exe",
         7},
        // gogdl runs shlex.split("veltrane -- GAMEMODERUN") + [WINE, EXE].
        {"Heroic, GOG with Wine and GameMode",
         {gamemoderun, heroicWine},
         {{"HEROIC_APP_NAME", "1207658995"},
          {"HEROIC_APP_RUNNER", "gog"},
          {"HEROIC_APP_SOURCE", "gog"},
          {"STORE", "gog"},
          {"GAMEID", "umu-0"},
          {"STEAM_COMPAT_INSTALL_PATH", game},
          {"LD_PRELOAD", ""},
          {"WINEPREFIX", prefix},
          {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
          {"WINE_FULLSCREEN_FSR", "0"},
          {"WINEESYNC", "1"},
          {"WINEFSYNC", "1"},
          {"ORIG_LD_LIBRARY_PATH", ""},
          {"LD_LIBRARY_PATH", heroicLibs},
          {"GOGDL_CONFIG_PATH", home + "/.config/heroic/gogdlConfig"},
          {"STANDIN_ADD", "3"}},
         false,
         "Deus Ex",
         "DeusEx.exe",
         3},
        // gogdl runs shlex.split('veltrane -- "PROTON" waitforexitandrun') + [EXE].
        {"Heroic, GOG with Proton",
         {heroicProton, "waitforexitandrun"},
         {{"HEROIC_APP_NAME", "1207658995"},
          {"HEROIC_APP_RUNNER", "gog"},
          {"HEROIC_APP_SOURCE", "gog"},
          {"STORE", "gog"},
          {"GAMEID", "umu-0"},
          {"STEAM_COMPAT_INSTALL_PATH", game},
          {"LD_PRELOAD", ""},
          {"STEAM_COMPAT_CLIENT_INSTALL_PATH", home + "/.steam/steam"},
          {"WINEPREFIX", heroicCompat},
          {"STEAM_COMPAT_DATA_PATH", heroicCompat},
          {"PROTONPATH", home + "/.config/heroic/tools/proton/GE-Proton9-20"},
          {"WINE_FULLSCREEN_FSR", "0"},
          {"PROTON_NO_ESYNC", "1"},
          {"PROTON_NO_FSYNC", "1"},
          {"PROTON_DISABLE_NVAPI", "1"},
          {"STEAM_COMPAT_APP_ID", "0"},
          {"SteamAppId", "0"},
          {"SteamGameId", "heroic-Deus Ex"},
          {"PROTON_LOG_DIR", home}},
         false,
         "Deus Ex",
         "DeusEx.exe",
         0},
        {"Lutris, Wine with MangoHud",
         {mangohud, lutrisWine},
         {{"WINEDEBUG", "-all"},
          {"DXVK_LOG_LEVEL", "error"},
          {"UMU_LOG", "1"},
          {"WINEARCH", "win64"},
          {"WINE", lutrisWine},
          {"WINEPREFIX", prefix},
          {"WINEESYNC", "1"},
          {"WINEFSYNC", "1"},
          {"WINE_LARGE_ADDRESS_AWARE", "1"},
          {"MANGOHUD", "1"},
          {"MANGOHUD_DLSYM", "1"},
          {"GAMEID", "umu-default"},
          {"STORE", "gog"},
          {"GAME_NAME", "Deus Ex: Game of the Year Edition"},
          {"GAME_DIRECTORY", game},
          {"LUTRIS_GAME_UUID", "0b3c5f7e-26b1-4a6e-9a9d-5f0e3c2d1a44"}},
         false,
         "Burden of 80 Proof",
         "Burden.exe",
         0},
    };

    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        fs::remove(home + "/record.txt");
        fs::remove(game + "/System/started.txt");
        // Exactly the shape's variables of those noted, as the store set them.
        std::vector<std::unique_ptr<EnvVar>> vars;
        for (const auto& [name, value] : shape.env)
            vars.push_back(std::make_unique<EnvVar>(name.c_str(), value));
        for (const char* name : kRecorded)
            if (!shape.env.count(name))
                vars.push_back(std::make_unique<EnvVar>(name, std::nullopt));
        // As Veltrane's second start has it: Steam's overlay and runtime
        // library path kept aside for the store's command.
        if (shape.steamOverlay) {
            vars.push_back(std::make_unique<EnvVar>("VELTRANE_STORE_LD_PRELOAD", "=" + overlay));
            vars.push_back(
                std::make_unique<EnvVar>("VELTRANE_STORE_LD_LIBRARY_PATH", "=" + runtimeLibs));
        }

        std::vector<std::string> command = shape.before;
        command.push_back(exe);
        command.push_back("-skipintro");
        const auto parsed = WithWrapperWindow(command, [&](TForm1& form, auto& dialogs) {
            form.cboGame->setCurrentIndex(form.cboGame->findText(shape.mod));
            ASSERT_EQ(form.cboGame->currentText().toStdString(), shape.mod);
            form.Button1->click();
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
            EXPECT_FALSE(form.isVisible());
        });
        ASSERT_TRUE(parsed);
        const TStoreCommand* started = stores::StartedStoreCommand();
        ASSERT_TRUE(started);
        EXPECT_EQ(WaitForStoreCommand(*started), shape.exitCode);
        stores::SetStartedStoreCommand(std::nullopt);

        // The game saw exactly Windows' command line for the chosen game.
        const std::string folder = parsed->Installation.GameFolder;
        const std::vector<std::string> seen =
            uitest::ReadLinesWhenThere(game + "/System/started.txt");
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_TRUE(seen[0].starts_with("\"" + folder + "System\\" + shape.modExe + "\" "))
            << seen[0];
        EXPECT_NE(seen[0].find("INI=\"" + folder + "System\\"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], "40");
        EXPECT_EQ(seen[2], "1");

        // Each program of the chain got what followed it in the store's
        // command, with winrun.exe and that command line in the game's place,
        // and the store's variables as the store set them.
        std::string envLine = "env";
        for (const char* name : kRecorded) {
            const auto found = shape.env.find(name);
            std::string value = found == shape.env.end() ? "(unset)" : found->second;
            if (shape.steamOverlay && name == std::string("LD_PRELOAD"))
                value = overlay;
            if (shape.steamOverlay && name == std::string("LD_LIBRARY_PATH"))
                value = runtimeLibs;
            envLine += "|" + std::string(name) + "=" + value;
        }
        std::vector<std::string> full = shape.before;
        full.insert(full.end(), {VELTRANE_TEST_WINRUN, "--wait", seen[0]});
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < shape.before.size(); ++i) {
            if (shape.before[i] == "--" || !shape.before[i].starts_with('/'))
                continue;
            expected.push_back(fs::path(shape.before[i]).filename().string() + Joined(full, i + 1));
            expected.push_back(envLine);
        }
        expected.push_back("rc|0"); // winrun.exe waited for the game, which ended well
        EXPECT_EQ(Lines(testenv::ReadHostFile(home + "/record.txt")), expected);
    }
    SetWinRunPath("");
}

TEST(WrapperUnderWine, ClosingTheWindowStartsNothing) {
    TestHome test;
    const std::string game = test.root.path() + "/Deus Ex";
    storefixture::MakeGameFolder(game);
    const std::string wine = test.root.path() + "/wine";
    testenv::WriteHostFile(wine, "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(wine, fs::perms::owner_all);
    const EnvVar prefixVar("WINEPREFIX", kWineRoot + "/prefix");

    EXPECT_TRUE(WithWrapperWindow({wine, game + "/System/DeusEx.exe"}, [](TForm1& form, auto&) {
                    form.close();
                }).has_value());
    EXPECT_FALSE(stores::StartedStoreCommand());
    EXPECT_FALSE(testenv::HostExists(wine + ".ran"));
}

} // namespace
