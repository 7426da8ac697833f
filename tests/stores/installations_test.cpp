// Finding the game where the stores keep it, in a temporary home: Steam with
// two libraries, Heroic, Lutris, Bottles and a plain prefix; malformed,
// missing and odd files; the path model and the documents folder through the
// chosen installation; the choice kept in Loader.ini.

#include "stores/installations.h"

#include "config/defaultfiles.h"
#include "config/installchoice.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "system/dcommon.h"
#include "system/platform.h"
#include "system/process.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>

namespace {

namespace fs = std::filesystem;
using testenv::EnvVar;
using testenv::WriteHostFile;
using testenv::ZPath;

using Env = std::vector<std::pair<std::string, std::string>>;

// Fixture for the search and the choice. Tests lay out stores below m_home and m_disk, run
// FindInstallations over them and compare labels or whole records. The installation made active is
// state that outlives a call, so tests that change it put it back to none, and TearDown does so
// for those that stop early.
class InstallationsTest : public testenv::WineEnvTest {
protected:
    // The base set-up comes first because m_disk is placed below its m_root. The folder is a
    // sibling path to the home, so a Steam library on it can only be reached through Steam's own
    // library list.
    void SetUp() override {
        WineEnvTest::SetUp();
        m_disk = m_root / "disk2";
        testenv::MakeHostDirs(m_disk);
    }
    // Clears the active installation while the temporary home is still there. Left set, it would
    // send the next test's path lookups through the prefix of this one.
    void TearDown() override {
        SetActiveInstallation(std::nullopt);
        WineEnvTest::TearDown();
    }

    // Runs the whole search and keeps the labels in the order found, so comparing the result also
    // checks the order. The log is handed on as it is; null means the caller does not look at it.
    std::vector<std::string> Labels(std::vector<std::string>* log = nullptr) const {
        std::vector<std::string> labels;
        for (const TInstallation& installation : FindInstallations(log))
            labels.push_back(installation.Label);
        return labels;
    }

    // True if one line holds the text anywhere. An empty text is found in any line, so the table
    // test asks for an empty log itself where no message is expected.
    static bool Mentions(const std::vector<std::string>& log, const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    // With the variable unset, the XDG default of .local/share below the home applies. A value
    // from the developer's session could otherwise lead the search out of the temporary home.
    const EnvVar m_dataHome{"XDG_DATA_HOME", std::nullopt};
    std::string m_disk; // stands for a second disk
};

// All five kinds of installation at once, compared field by field. The order counts too: Steam,
// Heroic, Lutris, Bottles, then the plain prefix.
TEST_F(InstallationsTest, FindsEachStoreWithItsPrefixAndWine) {
    const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
    const storefixture::Store heroic = storefixture::MakeHeroic(m_home);
    const std::string lutrisPrefix = m_home + "/Games/deus-ex";
    storefixture::MakeFakePrefix(lutrisPrefix, "player");
    const storefixture::Store lutris = storefixture::MakeLutris(m_home, lutrisPrefix, "Lutris");
    const std::string bottle = m_home + "/.var/app/com.usebottles.bottles/data/bottles/bottles/DX";
    storefixture::MakeFakePrefix(bottle, "player");
    storefixture::MakeGameFolder(bottle + "/drive_c/GOG Games/Deus Ex");
    // The runner named here gives TRunnerKind::SystemWine with an empty Runner below, while its
    // name still shows in the label. The variable must arrive in Environment.
    WriteHostFile(bottle + "/bottle.yml", "Name: Deus Ex bottle\nRunner: sys-wine-9.0\n"
                                          "Environment_Variables:\n  DXVK_HUD: fps\n");
    // A game in the fixture's own prefix, which belongs to no store. It lies outside the folders
    // shown as ~, so its label carries the full path.
    storefixture::MakeGameFolder(m_driveC + "/DeusEx");

    std::vector<std::string> log;
    const std::vector<TInstallation> found = FindInstallations(&log);
    // The streamed log.front() is evaluated only when the check fails, and then the log has a
    // first line. On an empty log it is not reached.
    EXPECT_TRUE(log.empty()) << log.front();

    struct Expected {
        std::string label, folder, prefix;
        TRunnerKind kind;
        std::string runner, compatData, client;
        Env env;
    };
    // A game inside its prefix's drive_c gets a C: path: the bottle's drive_c/GOG Games/Deus Ex
    // becomes C:\GOG Games\Deus Ex\. The Steam and Heroic games lie outside and get Z: paths. Each
    // folder ends in a backslash. Heroic's runner counts as Wine although its name contains
    // Proton; only the Steam row has compatibility data and a client folder.
    const Expected expected[] = {
        {"Steam, Proton 8.0", ZPath(steam.game) + "\\", steam.compatData + "/pfx",
         TRunnerKind::Proton, steam.proton, steam.compatData, steam.root,
         Env{{"SteamAppId", "6910"}}},
        {"Heroic, GOG, Wine-GE-Proton8-26", ZPath(heroic.game) + "\\", heroic.prefix,
         TRunnerKind::Wine, heroic.wine, "", "", Env{{"STORE_VAR", "heroic"}}},
        {"Lutris, wine-ge-8-26-x86_64", "C:\\GOG Games\\Deus Ex Lutris\\", lutrisPrefix,
         TRunnerKind::Wine, lutris.wine, "", "", Env{{"STORE_VAR", "lutris"}}},
        {"Bottles (Flatpak), Deus Ex bottle, sys-wine-9.0", "C:\\GOG Games\\Deus Ex\\", bottle,
         TRunnerKind::SystemWine, "", "", "", Env{{"DXVK_HUD", "fps"}}},
        {"Wine prefix " + m_prefix, "C:\\DeusEx\\", m_prefix, TRunnerKind::SystemWine, "", "", "",
         Env{}},
    };
    // Fatal, because the loop below uses the index of found for both lists and would read past the
    // end of expected if the search returned more.
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        const TInstallation& f = found[i];
        const Expected& e = expected[i];
        EXPECT_EQ(f.Label, e.label);
        EXPECT_EQ(f.GameFolder, e.folder) << e.label;
        EXPECT_EQ(f.Prefix, e.prefix) << e.label;
        EXPECT_EQ(f.RunnerKind, e.kind) << e.label;
        EXPECT_EQ(f.Runner, e.runner) << e.label;
        EXPECT_EQ(f.CompatData, e.compatData) << e.label;
        EXPECT_EQ(f.SteamClient, e.client) << e.label;
        EXPECT_EQ(f.Environment, e.env) << e.label;
    }
}

// Prefixes without a store entry are found by their place below the home. Each label shows the
// path with ~ for the home, and the folder name keeps its case, as in C:\deusex\.
TEST_F(InstallationsTest, PlainPrefixesBelowHome) {
    // Without WINEPREFIX, the prefixes can only come from the places below the home.
    const EnvVar prefix("WINEPREFIX", std::nullopt);
    storefixture::MakeFakePrefix(m_home + "/.wine", "player");
    storefixture::MakeGameFolder(m_home + "/.wine/drive_c/deusex");
    // Prefixes where Heroic and Lutris put them, the game installed by hand.
    storefixture::MakeFakePrefix(m_home + "/Games/Heroic/Prefixes/Other/pfx", "steamuser");
    storefixture::MakeGameFolder(m_home + "/Games/Heroic/Prefixes/Other/pfx/drive_c/Deus Ex");
    storefixture::MakeFakePrefix(m_home + "/Games/gog", "player");
    storefixture::MakeGameFolder(m_home + "/Games/gog/drive_c/GOG Games/Deus Ex");
    // A prefix without the game: it must not appear in the list compared below.
    storefixture::MakeFakePrefix(m_home + "/Games/empty", "player");
    const std::vector<TInstallation> found = FindInstallations();
    std::vector<std::pair<std::string, std::string>> seen;
    for (const TInstallation& installation : found)
        seen.emplace_back(installation.Label, installation.GameFolder);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"Wine prefix ~/.wine", "C:\\deusex\\"},
                        {"Wine prefix ~/Games/Heroic/Prefixes/Other/pfx", "C:\\Deus Ex\\"},
                        {"Wine prefix ~/Games/gog", "C:\\GOG Games\\Deus Ex\\"}}));
}

// Steam's files as players' machines have them, and as they go wrong.
TEST_F(InstallationsTest, SteamVariants) {
    // One row of the table: change damages or alters a freshly made Steam layout, labels is the
    // complete list the search must then return, and logged is what it must say about it.
    struct Case {
        const char* name;
        std::function<void(const storefixture::Steam&)> change;
        std::vector<std::string> labels;
        std::string logged; // part of a log line, or empty for none
    };
    // The returned function runs long after this call has ended, so it captures path and text by
    // value. References would point at temporaries already destroyed. The path is taken relative
    // to Steam's root.
    const auto write = [](const std::string& path, const std::string& text) {
        return [=](const storefixture::Steam& s) { WriteHostFile(s.root + path, text); };
    };
    const std::string customTool = "/compatibilitytools.d/GE-Proton8-26";
    // The rows fall into two groups. Trouble with the library list, the manifest, the game files
    // or the prefix leaves no installation, unless another library holds the game. Trouble with
    // the choice of Proton still gives one, with the newest Proton in its place, as long as any
    // Proton is installed.
    const Case cases[] = {
        {"as laid out", [](const auto&) {}, {"Steam, Proton 8.0"}, ""},
        {"library list malformed",
         write("/steamapps/libraryfolders.vdf", "\"libraryfolders\" {"),
         {},
         "libraryfolders.vdf: a section is not closed"},
        {"library list missing",
         [](const auto& s) { fs::remove(s.root + "/steamapps/libraryfolders.vdf"); },
         {},
         "libraryfolders.vdf: it is missing"},
        {"library on a disk not mounted",
         [](const auto& s) {
             // The absent library stands first and the real one second, so the row shows that the
             // search logs the first and goes on. The real path also ends in a slash, which must
             // do no harm.
             WriteHostFile(s.root + "/steamapps/libraryfolders.vdf",
                           "\"libraryfolders\" { \"0\" { \"path\" \"/nonexistent/disk\" } \"1\" { "
                           "\"path\" \"" +
                               s.library + "/\" } }");
         },
         {"Steam, Proton 8.0"},
         "/nonexistent/disk: it is not there"},
        {"older list in config/",
         [](const auto& s) {
             // The list is moved, not copied, so only the one in config/ can lead to the game.
             // Using it is no trouble, hence the empty log.
             fs::rename(s.root + "/steamapps/libraryfolders.vdf",
                        s.root + "/config/libraryfolders.vdf");
         },
         {"Steam, Proton 8.0"},
         ""},
        {"manifest malformed",
         [](const auto& s) {
             // A key without a value is a syntax error, so the log names the key and the manifest
             // yields no game.
             WriteHostFile(s.library + "/steamapps/appmanifest_6910.acf",
                           "\"AppState\" { \"installdir\" }");
         },
         {},
         "appmanifest_6910.acf: the key \"installdir\" has no value"},
        {"manifest leads out of common",
         [](const auto& s) {
             // Joined to the library's steamapps/common, ".." would give steamapps itself. The
             // name is refused before any such folder is searched for the game.
             WriteHostFile(s.library + "/steamapps/appmanifest_6910.acf",
                           "\"AppState\" { \"installdir\" \"..\" }");
         },
         {},
         "it names no install folder"},
        {"game files gone",
         [](const auto& s) { fs::remove_all(s.game + "/System"); },
         {},
         "System/DeusEx.exe is not there"},
        {"never run under Proton",
         [](const auto& s) { fs::remove_all(s.compatData); },
         {},
         "does not exist yet"},
        {"no mapping: the newest Proton",
         [](const auto& s) { fs::remove(s.root + "/config/config.vdf"); },
         {"Steam, Proton 8.0"},
         ""},
        {"mapped to an older Proton",
         write("/config/config.vdf", "InstallConfigStore { Software { Valve { Steam { "
                                     "CompatToolMapping { 6910 { name proton_7 } } } } } }"),
         {"Steam, Proton 7.0"},
         ""},
        {"mapped to a Proton not installed",
         write("/config/config.vdf", "InstallConfigStore { Software { Valve { Steam { "
                                     "CompatToolMapping { 6910 { name proton_9 } } } } } }"),
         {"Steam, Proton 8.0 (Steam's choice, proton_9, is not installed)"},
         "proton_9, which is not installed"},
        {"mapped to a custom Proton",
         [=](const auto& s) {
             // A custom tool is matched by the key inside compat_tools, here GE-Proton8-26, which
             // is the name the mapping below uses. The install_path of "." means the folder
             // holding this file.
             WriteHostFile(s.root + customTool + "/compatibilitytool.vdf",
                           "\"compatibilitytools\" { \"compat_tools\" { \"GE-Proton8-26\" { "
                           "\"install_path\" \".\" \"display_name\" \"GE-Proton8-26\" } } }");
             // A stub is enough, as the case only finds the tool and does not run it.
             WriteHostFile(s.root + customTool + "/proton", "#!/bin/sh\n");
             // Replaces the layout's own mapping, so that app 6910 points at the custom tool. Keys
             // and values without quotes are valid here too.
             WriteHostFile(s.root + "/config/config.vdf",
                           "InstallConfigStore { Software { Valve { Steam { CompatToolMapping { "
                           "6910 { name GE-Proton8-26 } } } } } }");
         },
         {"Steam, GE-Proton8-26"},
         ""},
        {"settings malformed",
         write("/config/config.vdf", "}"),
         {"Steam, Proton 8.0"},
         "config.vdf: a \"}\" closes no section"},
        {"no Proton at all",
         [](const auto& s) { fs::remove_all(s.root + "/steamapps/common"); },
         {},
         "no Proton is installed"},
        {"a pipe in place of the manifest",
         [](const auto& s) {
             // mkfifo fails if the name is taken, so the real manifest has to go first.
             fs::remove(s.library + "/steamapps/appmanifest_6910.acf");
             // Opening a pipe for reading normally blocks until a writer comes, and here none
             // does. The search must see that it is no regular file and log it.
             ASSERT_EQ(::mkfifo((s.library + "/steamapps/appmanifest_6910.acf").c_str(), 0600), 0);
         },
         {},
         "not a configuration file"},
    };
    for (const Case& c : cases) {
        // Each row starts from nothing: files left by the row before, such as a custom tool or a
        // pipe, would change the result of the next.
        fs::remove_all(m_home);
        fs::remove_all(m_disk);
        const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
        c.change(steam);
        std::vector<std::string> log;
        // A reader that waited on the pipe would never come back.
        auto labels = std::async(std::launch::async, [&] { return Labels(&log); });
        // The limit turns a blocked search into a failure that names the row.
        ASSERT_EQ(labels.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
        // get() also marks the end of the other thread's work on log, so the checks below may read
        // it without a lock.
        EXPECT_EQ(labels.get(), c.labels) << c.name;
        if (!c.logged.empty())
            EXPECT_TRUE(Mentions(log, c.logged)) << c.name << ": " << ::testing::PrintToString(log);
        else
            EXPECT_TRUE(log.empty()) << c.name << ": " << ::testing::PrintToString(log);
    }
}

// Trouble in one store's files costs only the entries concerned. Heroic drops out through its
// broken game settings, while Steam and the good Lutris entry are still listed.
TEST_F(InstallationsTest, BrokenStoreFilesAreSkippedAndTheRestFound) {
    storefixture::MakeSteam(m_home, m_disk);
    storefixture::MakeHeroic(m_home);
    const std::string lutrisPrefix = m_home + "/Games/deus-ex";
    storefixture::MakeFakePrefix(lutrisPrefix, "player");
    storefixture::MakeLutris(m_home, lutrisPrefix, "Lutris");
    const std::string games = m_home + "/.config/lutris/games/";
    WriteHostFile(games + "broken.yml", "game: [exe: /games/System/DeusEx.exe\n");
    // This file parses as a list, but a game's settings need keys at the top. The log is expected
    // to use the same words as for broken.yml.
    WriteHostFile(games + "list.yml", "- /games/System/DeusEx.exe\n- a list\n");
    // An entry for some other program: it must add no installation. The next file does name the
    // game's program, but at a path that does not exist, and that is logged.
    WriteHostFile(games + "other.yml", "game:\n  exe: /usr/bin/true\n");
    WriteHostFile(games + "gone.yml", "game:\n  exe: /nowhere/System/DeusEx.exe\n");
    // Cuts off the settings that MakeHeroic wrote for the game. Its entry among the installed
    // games is untouched, yet the installation is not listed.
    WriteHostFile(m_home + "/.config/heroic/GamesConfig/1207658995.json", "{\"1207658995\": {");

    std::vector<std::string> log;
    EXPECT_EQ(Labels(&log),
              (std::vector<std::string>{"Steam, Proton 8.0", "Lutris, wine-ge-8-26-x86_64"}));
    EXPECT_TRUE(Mentions(log, "1207658995.json: not valid JSON"));
    EXPECT_TRUE(Mentions(log, "broken.yml: not valid YAML"));
    EXPECT_TRUE(Mentions(log, "list.yml: not valid YAML"));
    EXPECT_TRUE(Mentions(log, "gone.yml: /nowhere/System/DeusEx.exe is not there"));

    // Unreadable files are skipped the same way (root reads everything).
    if (::geteuid() != 0) {
        fs::permissions(m_home + "/.config/heroic/gog_store/installed.json", fs::perms::none);
        // Emptied so that only lines from the second search can satisfy the check.
        log.clear();
        Labels(&log);
        EXPECT_TRUE(Mentions(log, "installed.json: it cannot be read"));
    }
}

// Heroic may run a game with a Proton of its own: the prefix is then the
// configured folder's pfx, as Proton keeps it.
TEST_F(InstallationsTest, HeroicWithProton) {
    const storefixture::Store heroic = storefixture::MakeHeroic(m_home);
    // The folder that Heroic's settings name. The prefix itself is made one level down, in pfx, so
    // the test can tell CompatData and Prefix apart.
    const std::string data = m_home + "/Games/Heroic/Prefixes/Deus Ex Proton";
    storefixture::MakeFakePrefix(data + "/pfx", "steamuser");
    const std::string proton = m_home + "/.config/heroic/tools/proton/GE-Proton8-26/proton";
    // Overwrites the settings that MakeHeroic wrote. The type "proton" goes with the Proton runner
    // kind, and the name loses its leading "Proton - " in the label: "Proton - GE-Proton8-26" is
    // shown as GE-Proton8-26.
    WriteHostFile(m_home + "/.config/heroic/GamesConfig/1207658995.json",
                  "{\"1207658995\": {\"winePrefix\": \"" + data +
                      "\", \"wineVersion\": {\"bin\": \"" + proton +
                      "\", \"name\": \"Proton - GE-Proton8-26\", \"type\": \"proton\"}}}");
    const std::vector<TInstallation> found = FindInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Label, "Heroic, GOG, GE-Proton8-26");
    EXPECT_EQ(found[0].RunnerKind, TRunnerKind::Proton);
    EXPECT_EQ(found[0].Runner, proton);
    EXPECT_EQ(found[0].CompatData, data);
    EXPECT_EQ(found[0].Prefix, data + "/pfx");
    EXPECT_EQ(found[0].SteamClient, m_home + "/.steam/steam"); // no Steam here
    EXPECT_EQ(found[0].GameFolder, ZPath(heroic.game) + "\\");
}

// Windows paths resolve through the chosen installation's prefix, and its
// documents folder is its own user's.
TEST_F(InstallationsTest, PathsResolveThroughTheChosenPrefix) {
    const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
    const std::vector<TInstallation> found = FindInstallations();
    ASSERT_EQ(found.size(), 1u);
    const std::string login = platform::CurrentUserName();
    // With no installation chosen, the documents folder is that of the login user. After the
    // choice below it is steamuser's, the user in the Proton prefix.
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), "C:\\users\\" + login + "\\Documents");

    SetActiveInstallation(found.front());
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), "C:\\users\\steamuser\\Documents");
    EXPECT_EQ(platform::HostPathOf("C:\\users\\steamuser\\Documents"),
              steam.compatData + "/pfx/drive_c/users/steamuser/Documents");
    // GameFolder already ends in a backslash, so a subfolder is appended directly.
    EXPECT_TRUE(FolderExists(found.front().GameFolder + "System\\"));
    EXPECT_EQ(platform::WindowsPathOf(steam.game), ZPath(steam.game));

    SetActiveInstallation(std::nullopt);
    // Dropping the choice brings back the fixture's own prefix, so drive C: is m_driveC again.
    EXPECT_EQ(platform::HostPathOf("C:\\x"), m_driveC + "/x");
}

// The runner's path was never created in the temporary home. The start must fail with a message
// naming both the installation and the missing path, and not fall back on another Wine.
TEST_F(InstallationsTest, AStoreWineThatIsGoneIsNamed) {
    TInstallation lutris;
    lutris.Label = "Lutris, wine-ge-8-26-x86_64";
    lutris.Prefix = m_prefix;
    lutris.RunnerKind = TRunnerKind::Wine;
    lutris.Runner = m_home + "/.local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine";
    SetActiveInstallation(lutris);
    const TRunResult result = RunProcess("C:\\DeusEx\\System\\DeusEx.exe", "INI=\"x\"");
    EXPECT_FALSE(result.Started);
    EXPECT_EQ(result.Error, "Cannot start C:\\DeusEx\\System\\DeusEx.exe: the Wine of " +
                                lutris.Label + " is missing (" + lutris.Runner + ")");
}

// Takes three choices in turn through the same Loader.ini: a full Proton one, a plain prefix and a
// Windows one. Each save must leave nothing of the choice before it.
TEST_F(InstallationsTest, TheChoiceIsKeptInLoaderIni) {
    const std::string loader = m_config + "/Veltrane/Loader.ini";
    WriteHostFile(loader, std::string(*FindDefaultResource("LOADER1")));
    // The default file holds no choice, which loads as no value and not as an empty installation.
    EXPECT_FALSE(LoadInstallationChoice());

    TInstallation chosen;
    chosen.Label = "Steam, Proton 8.0";
    chosen.GameFolder = "Z:\\games\\Deus Ex\\";
    chosen.Prefix = "/games/compatdata/6910/pfx";
    chosen.RunnerKind = TRunnerKind::Proton;
    chosen.Runner = "/steam/Proton 8.0/proton";
    chosen.CompatData = "/games/compatdata/6910";
    chosen.SteamClient = "/steam";
    // Two variables, one with a comma in its value: the stored form must neither split
    // "fps,gpuload" nor run the two entries together.
    chosen.Environment = {{"SteamAppId", "6910"}, {"DXVK_HUD", "fps,gpuload"}};
    SaveInstallationChoice(chosen);
    // Saving also makes the choice active, without a call to SetActiveInstallation. The check is
    // fatal because the next line follows the pointer.
    ASSERT_NE(ActiveInstallation(), nullptr);
    EXPECT_EQ(ActiveInstallation()->Prefix, chosen.Prefix);

    // The launcher's own sections stay as they were.
    const std::string text = testenv::ReadHostFile(loader);
    // The default text must still open the file byte for byte, so the choice can only come after
    // it.
    EXPECT_TRUE(text.starts_with(std::string(*FindDefaultResource("LOADER1"))));

    // Cleared so that the values below must come from the file and not from the installation still
    // in memory. ApplyInstallationChoice has to read them and make them active again, which the
    // check after the comparisons confirms.
    SetActiveInstallation(std::nullopt);
    const std::optional<TInstallation> loaded = ApplyInstallationChoice();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Label, chosen.Label);
    EXPECT_EQ(loaded->GameFolder, chosen.GameFolder);
    EXPECT_EQ(loaded->Prefix, chosen.Prefix);
    EXPECT_EQ(loaded->RunnerKind, chosen.RunnerKind);
    EXPECT_EQ(loaded->Runner, chosen.Runner);
    EXPECT_EQ(loaded->CompatData, chosen.CompatData);
    EXPECT_EQ(loaded->SteamClient, chosen.SteamClient);
    EXPECT_EQ(loaded->Environment, chosen.Environment);
    ASSERT_NE(ActiveInstallation(), nullptr);

    // Choosing again replaces the whole choice, its variables included.
    TInstallation plain;
    // RunnerKind and Environment are left at their defaults. Loading must give SystemWine and no
    // variables, so the two saved before may not linger, nor may the old CompatData.
    plain.Label = "Wine prefix ~/.wine";
    plain.Prefix = "/home/me/.wine";
    SaveInstallationChoice(plain);
    const std::optional<TInstallation> again = LoadInstallationChoice();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->RunnerKind, TRunnerKind::SystemWine);
    EXPECT_TRUE(again->Environment.empty());
    EXPECT_EQ(again->CompatData, "");

    // A Windows installation runs in no prefix: its label and folder are kept.
    TInstallation native;
    // With Prefix left empty, the saved choice must still count as one when it is loaded. The
    // folder's spaces and parentheses have to come back unchanged.
    native.Label = "Steam";
    native.GameFolder = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Deus Ex\\";
    SaveInstallationChoice(native);
    SetActiveInstallation(std::nullopt);
    const std::optional<TInstallation> nativeLoaded = ApplyInstallationChoice();
    ASSERT_TRUE(nativeLoaded);
    EXPECT_EQ(nativeLoaded->Label, "Steam");
    EXPECT_EQ(nativeLoaded->GameFolder, native.GameFolder);
    EXPECT_EQ(nativeLoaded->Prefix, "");
}

} // namespace
