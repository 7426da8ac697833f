// Wrapper mode from end to end under Wine: a store's launch command read,
// the window opened on its game, a game or mod chosen and "Run!" pressed;
// then every program of the store's chain got its arguments up to the game
// unchanged and winrun.exe in the game's place, the environment came back
// (Steam's overlay included), the game saw Windows' command line, the idle
// priority class and the first processor, and the command's exit code came
// back. The stand-ins pass their command on as the stores' programs do:
//   steam-launch-wrapper, reaper: ValveSoftware/steam-runtime (docs of the
//     launch chain: "steam-launch-wrapper -- reaper SteamLaunch AppId=N -- ...")
//   _v2-entry-point: ValveSoftware/steam-runtime, pressure-vessel docs
//     ("_v2-entry-point --verb=VERB -- COMMAND")
//   proton: ValveSoftware/Proton, file "proton" (verbs "run" and
//     "waitforexitandrun", the latter running "wineserver -w" first, then
//     wine with the remaining arguments; the prefix is
//     STEAM_COMPAT_DATA_PATH/pfx)
//   Heroic's and Lutris's Wine: Heroic-Games-Launcher/HeroicGamesLauncher
//     src/backend/launcher.ts and lutris/lutris lutris/runners/wine.py (the
//     wrapper or command prefix goes before "WINE EXE ARGS", WINEPREFIX set)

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
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testenv::EnvVar;

const std::string kWineRoot = VELTRANE_TEST_WINE_ROOT;

// A stand-in that writes "name|arg|arg..." and the variables the game's
// programs care about to $WRAP_RECORD, then runs the rest of the chain.
void WriteStandIn(const std::string& path, const std::string& run) {
    testenv::WriteHostFile(
        path,
        "#!/bin/sh\n"
        "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; done;\n"
        "  printf '\\nenv|SteamGameId=%s|LD_PRELOAD=%s|LD_LIBRARY_PATH=%s\\n' \"${SteamGameId-}\" "
        "\"${LD_PRELOAD-(unset)}\" \"${LD_LIBRARY_PATH-(unset)}\"; } >>\"$WRAP_RECORD\"\n" +
            run);
    fs::permissions(path, fs::perms::owner_all);
}

// Skips to the command after the first "--" and runs it.
const std::string kPassOn = "while [ \"$1\" != -- ]; do shift; done; shift\n";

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

struct Shape {
    const char* name;
    std::vector<std::string> before; // the chain up to the game, {} for the game alone
    std::vector<std::pair<const char*, std::string>> env;
    const char* mod;    // the game chosen in the window
    const char* modExe; // its executable
    int exitCode;       // what the store's command ends with
};

TEST(WrapperUnderWine, TheStoresCommandRunsTheChosenGame) {
    const std::string prefix = kWineRoot + "/prefix";
    ASSERT_TRUE(testenv::HostExists(prefix + "/drive_c")) << "no Wine prefix: run through ctest";
    SetWinRunPath(VELTRANE_TEST_WINRUN);
    testenv::TempDir root;
    const std::string home = root.path();
    const EnvVar homeVar("HOME", home);
    const EnvVar config("XDG_CONFIG_HOME", home + "/.config");
    const EnvVar record("WRAP_RECORD", home + "/record.txt");

    // The game in a Steam library outside the prefix, and a mod beside it.
    const std::string game = home + "/Steam/steamapps/common/Deus Ex";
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
    const std::string wine = home + "/Games/wine-ge/bin/wine";
    // The outermost program ends with the chain's code plus STANDIN_ADD, so
    // that a code that is not the game's shows where it came from.
    WriteStandIn(launchWrapper, kPassOn + "\"$@\"; exit $(($? + ${STANDIN_ADD:-0}))\n");
    WriteStandIn(reaper, kPassOn + "exec \"$@\"\n");
    WriteStandIn(entry, kPassOn + "exec \"$@\"\n");
    WriteStandIn(proton, "verb=$1; shift\n"
                         "case $verb in run|waitforexitandrun) ;; *) exit 2;; esac\n"
                         "export WINEPREFIX=\"$STEAM_COMPAT_DATA_PATH/pfx\" WINEDEBUG=-all\n"
                         "[ \"$verb\" = run ] || wineserver -w\n"
                         "wine \"$@\" </dev/null >/dev/null 2>&1; rc=$?\n"
                         "echo \"rc|$rc\" >>\"$WRAP_RECORD\"; exit $rc\n");
    WriteStandIn(wine, "WINEDEBUG=-all wine \"$@\" </dev/null >/dev/null 2>&1; rc=$?\n"
                       "echo \"rc|$rc\" >>\"$WRAP_RECORD\"; exit $rc\n");

    const std::string overlay = bin + "gameoverlayrenderer.so:" + home +
                                "/Steam/ubuntu12_64/gameoverlayrenderer.so";
    const std::string runtimeLibs = bin + "steam-runtime/lib/x86_64-linux-gnu";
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
         "Burden of 80 Proof",
         "Burden.exe",
         7},
        {"Heroic or Lutris",
         {wine},
         {{"WINEPREFIX", prefix}, {"GAME_NAME", "Deus Ex"}},
         "Deus Ex",
         "DeusEx.exe",
         0},
    };

    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        fs::remove(home + "/record.txt");
        fs::remove(game + "/System/started.txt");
        std::vector<std::unique_ptr<EnvVar>> vars;
        for (const auto& [name, value] : shape.env)
            vars.push_back(std::make_unique<EnvVar>(name, value));
        // As Veltrane's second start has it: Steam's overlay and runtime
        // library path kept aside for the store's command.
        const EnvVar keptPreload("VELTRANE_STORE_LD_PRELOAD", "=" + overlay);
        const EnvVar keptLibs("VELTRANE_STORE_LD_LIBRARY_PATH", "=" + runtimeLibs);
        const EnvVar noPreload("LD_PRELOAD", std::nullopt);

        std::vector<std::string> argv = shape.before;
        argv.push_back(exe);
        argv.push_back("-skipintro");
        const stores::TWrapperParse parse = stores::ParseWrapperCommand(
            argv, [](const std::string& name) { return hostfs::Env(name.c_str()); });
        ASSERT_TRUE(parse.Command) << parse.Error;
        OpenInstallationSettings(parse.Command->Installation);
        stores::SetWrapperCommand(parse.Command);

        uitest::ScriptedDialogs dialogs;
        IDialogs* oldDialogs = SetDialogs(&dialogs);
        const TDisplayModeSource oldModes = SetDisplayModeSource(
            [] { return std::vector<TDisplayMode>{{32, 1920, 1080, 60, 0, 0}}; });
        {
            TForm1 form(dialogs);
            form.show();
            ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
            form.cboGame->setCurrentIndex(form.cboGame->findText(shape.mod));
            ASSERT_EQ(form.cboGame->currentText().toStdString(), shape.mod);
            form.Button1->click();
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
            EXPECT_FALSE(form.isVisible());
        }
        SetDisplayModeSource(oldModes);
        SetDialogs(oldDialogs);
        const TStoreCommand* started = stores::StartedStoreCommand();
        ASSERT_TRUE(started);
        EXPECT_EQ(WaitForStoreCommand(*started), shape.exitCode);
        stores::SetStartedStoreCommand(std::nullopt);
        stores::SetWrapperCommand(std::nullopt);
        SetSettingsSubfolder("");
        SetActiveInstallation(std::nullopt);

        // The game saw exactly Windows' command line for the chosen game.
        const std::string folder = parse.Command->Installation.GameFolder;
        const std::vector<std::string> seen =
            uitest::ReadLinesWhenThere(game + "/System/started.txt");
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_TRUE(seen[0].starts_with("\"" + folder + "System\\" + shape.modExe + "\" "))
            << seen[0];
        EXPECT_NE(seen[0].find("INI=\"" + folder + "System\\"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], "40");
        EXPECT_EQ(seen[2], "1");

        // Each program of the chain got what followed it in the store's
        // command, with winrun.exe and that command line in the game's place.
        std::vector<std::string> full = shape.before;
        full.insert(full.end(), {VELTRANE_TEST_WINRUN, "--wait", seen[0]});
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < shape.before.size(); ++i) {
            if (shape.before[i] == "--" || !shape.before[i].starts_with('/'))
                continue;
            expected.push_back(fs::path(shape.before[i]).filename().string() + Joined(full, i + 1));
            expected.push_back("env|SteamGameId=" +
                               std::string(shape.env.front().first == std::string("SteamGameId")
                                               ? "6910"
                                               : "") +
                               "|LD_PRELOAD=" + overlay + "|LD_LIBRARY_PATH=" + runtimeLibs);
        }
        expected.push_back("rc|0"); // winrun.exe waited for the game, which ended well
        EXPECT_EQ(Lines(testenv::ReadHostFile(home + "/record.txt")), expected);
    }
    SetWinRunPath("");
}

TEST(WrapperUnderWine, ClosingTheWindowStartsNothing) {
    testenv::TempDir root;
    const std::string home = root.path();
    const EnvVar homeVar("HOME", home);
    const EnvVar config("XDG_CONFIG_HOME", home + "/.config");
    const std::string game = home + "/Deus Ex";
    storefixture::MakeGameFolder(game);
    const std::string wine = home + "/wine";
    testenv::WriteHostFile(wine, "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(wine, fs::perms::owner_all);
    const EnvVar prefixVar("WINEPREFIX", kWineRoot + "/prefix");

    const stores::TWrapperParse parse = stores::ParseWrapperCommand(
        {wine, game + "/System/DeusEx.exe"},
        [](const std::string& name) { return hostfs::Env(name.c_str()); });
    ASSERT_TRUE(parse.Command) << parse.Error;
    OpenInstallationSettings(parse.Command->Installation);
    stores::SetWrapperCommand(parse.Command);
    uitest::ScriptedDialogs dialogs;
    IDialogs* oldDialogs = SetDialogs(&dialogs);
    const TDisplayModeSource oldModes = SetDisplayModeSource(
        [] { return std::vector<TDisplayMode>{{32, 1920, 1080, 60, 0, 0}}; });
    {
        TForm1 form(dialogs);
        form.show();
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
        form.close();
    }
    SetDisplayModeSource(oldModes);
    SetDialogs(oldDialogs);
    stores::SetWrapperCommand(std::nullopt);
    SetSettingsSubfolder("");
    SetActiveInstallation(std::nullopt);
    EXPECT_FALSE(stores::StartedStoreCommand());
    EXPECT_FALSE(testenv::HostExists(wine + ".ran"));
}

} // namespace
