// "Run!" through each store under Wine: a fresh home holding only one store's
// installation of the stand-in game, the installation chosen at the first
// start, the button pressed; then the stand-in Proton or the store's Wine ran
// the game in the store's prefix, the game saw its command line, the idle
// priority class and the first processor, and its INI files were written in
// that prefix. The prefix behind each store is the wineprefix fixture's.

#include "config/inifile.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "system/dcommon.h"
#include "system/platform.h"
#include "system/process.h"
#include "uitest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testenv::EnvVar;
using testenv::ZPath;

const std::string kWineRoot = VELTRANE_TEST_WINE_ROOT;

struct Kind {
    const char* name;
    // Lays out the store in home (tag names its game folder when that lies in
    // the shared prefix); returns the game folder, the folder of the stand-in
    // Proton or Wine, and the prefix as the store names it.
    std::function<storefixture::Store(const std::string& home, const std::string& tag)> make;
    std::string label;
};

TEST(RunThroughStores, EachStoreStartsTheGameInItsPrefix) {
    const std::string prefix = kWineRoot + "/prefix";
    ASSERT_TRUE(testenv::HostExists(prefix + "/drive_c")) << "no Wine prefix: run through ctest";
    SetWinRunPath(VELTRANE_TEST_WINRUN);
    const std::string exe = VELTRANE_TEST_FAKEGAME;

    const Kind kinds[] = {
        {"Steam",
         [&](const std::string& home, const std::string&) {
             const auto steam = storefixture::MakeSteam(home, home + "/disk2", prefix, exe);
             return storefixture::Store{steam.game, fs::path(steam.proton).parent_path().string(),
                                        steam.compatData + "/pfx"};
         },
         "Steam, Proton 8.0"},
        {"Heroic",
         [&](const std::string& home, const std::string&) {
             auto heroic = storefixture::MakeHeroic(home, prefix, exe);
             heroic.wine = fs::path(heroic.wine).parent_path().string();
             return heroic;
         },
         "Heroic, GOG, Wine-GE-Proton8-26"},
        {"Lutris",
         [&](const std::string& home, const std::string& tag) {
             auto lutris = storefixture::MakeLutris(home, prefix, tag, exe);
             lutris.wine = fs::path(lutris.wine).parent_path().string();
             return lutris;
         },
         "Lutris, wine-ge-8-26-x86_64"},
    };

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        testenv::TempDir home;
        const EnvVar homeVar("HOME", home.path());
        const EnvVar config("XDG_CONFIG_HOME", home.path() + "/.config");
        const EnvVar data("XDG_DATA_HOME", std::nullopt);
        const EnvVar noPrefix("WINEPREFIX", home.path() + "/no-prefix");
        const EnvVar wine("WINE", std::nullopt);
        const std::string tag =
            std::string(kind.name) + " " + fs::path(home.path()).filename().string();
        const storefixture::Store store = kind.make(home.path(), tag);
        struct Cleanup {
            std::string folder;
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(folder, ec);
            }
        } cleanGame{store.game};

        Config = TLauncherConfig{};
        const TDisplayModeSource oldModes = SetDisplayModeSource([] {
            return std::vector<TDisplayMode>{{32, 1920, 1080, 60, 0, 0}, {32, 1280, 720, 60, 0, 0}};
        });
        uitest::ScriptedDialogs dialogs;
        dialogs.installationAnswers = {0};
        IDialogs* oldDialogs = SetDialogs(&dialogs);
        std::string docs, folder;
        {
            TForm1 form(dialogs);
            ASSERT_EQ(dialogs.installationOffers.size(), 1u);
            ASSERT_EQ(dialogs.installationOffers[0].size(), 1u);
            EXPECT_TRUE(dialogs.installationOffers[0][0].starts_with(kind.label + ": "))
                << dialogs.installationOffers[0][0];
            ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
            ASSERT_EQ(form.GameList.size(), 1u);
            folder = Config.DeusExPath;
            docs = GetSpecialFolderPath(CSIDL_PERSONAL) + "\\DeusEx\\";
            form.cboResolution->setCurrentIndex(form.cboResolution->findText("1280x720"));
            form.chkSafeMode->setChecked(true);
            form.chkCheats->setChecked(false);
            form.chkMyDocuments->setChecked(true);
            form.Button1->click();
            ASSERT_TRUE(uitest::WaitForRun(form));
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
        }
        SetDialogs(oldDialogs);
        SetDisplayModeSource(oldModes);
        const std::string docsHost = platform::HostPathOf(docs).value_or("");
        SetActiveInstallation(std::nullopt);
        Cleanup cleanDocs{docsHost};

        const std::vector<std::string> seen =
            uitest::ReadLinesWhenThere(store.game + "/System/started.txt");
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "\"" + folder + "System\\DeusEx.exe\" -safe INI=\"" + docs +
                                "System\\DeusEx.ini\" USERINI=\"" + docs +
                                "System\\User.ini\" ABSLOG=\"" + docs + "System\\DeusEx.log\"",
                            "40", "1"}));

        // The documents folder lies in the store's prefix, and the game's
        // files there carry the choices.
        EXPECT_TRUE(docsHost.starts_with(fs::canonical(store.prefix).string() + "/drive_c/users/"))
            << docsHost;
        const TIniFile game(ZPath(docsHost + "/System/DeusEx.ini"));
        EXPECT_EQ(game.ReadValue("WinDrv.WindowsClient", "FullscreenViewportX", ""), "1280");
        EXPECT_EQ(game.ReadValue("Core.System", "SavePath", ""), docs + "Save");
        const TIniFile user(ZPath(docsHost + "/System/User.ini"));
        EXPECT_EQ(user.ReadValue("Engine.PlayerPawn", "DesiredFOV", ""), "91.3085267625594");

        // The store's own Wine (or Proton) ran it, with the store's settings.
        const std::string record = storefixture::StandInRecord(store.wine);
        EXPECT_FALSE(record.empty());
        if (std::string(kind.name) == "Steam") {
            const std::string compat = fs::path(store.prefix).parent_path().string();
            EXPECT_NE(record.find("WINEPREFIX=" + store.prefix + "\n"), std::string::npos)
                << record;
            EXPECT_NE(record.find("STEAM_COMPAT_DATA_PATH=" + compat + "\n"), std::string::npos)
                << record;
            EXPECT_NE(record.find("STEAM_COMPAT_CLIENT_INSTALL_PATH=" + home.path() +
                                  "/.local/share/Steam\n"),
                      std::string::npos)
                << record;
            EXPECT_NE(record.find("SteamAppId=6910\n"), std::string::npos) << record;
        } else {
            EXPECT_NE(record.find("WINEPREFIX=" + store.prefix + "\n"), std::string::npos)
                << record;
            EXPECT_NE(
                record.find("STORE_VAR=" +
                            std::string(kind.name == std::string("Heroic") ? "heroic" : "lutris") +
                            "\n"),
                std::string::npos)
                << record;
        }
    }
    SetWinRunPath("");
}

} // namespace
