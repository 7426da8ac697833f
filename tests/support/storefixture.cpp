#include "storefixture.h"

#include "testenv.h"

#include <filesystem>
#include <utility>

namespace storefixture {
namespace {

namespace fs = std::filesystem;

// The system's 64-bit Wine; tests run no 32-bit programs.
const char* const kSystemWine =
    "if command -v wine64 >/dev/null 2>&1; then system_wine=wine64\n"
    "elif [ -x /usr/lib/wine/wine64 ]; then system_wine=/usr/lib/wine/wine64\n"
    "else system_wine=wine; fi\n";

void WriteScript(const std::string& path, const std::string& body) {
    testenv::WriteHostFile(path, "#!/bin/sh\nset -eu\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Notes where the stand-in ran and the variables a store sets, next to itself.
std::string RecordLines(const std::string& folder) {
    return "{ echo \"$0\"; for v in WINEPREFIX STEAM_COMPAT_DATA_PATH "
           "STEAM_COMPAT_CLIENT_INSTALL_PATH SteamAppId DXVK_HUD STORE_VAR; do\n"
           "  eval \"echo $v=\\${$v-}\"; done; } > '" +
           folder + "/stand-in.txt'\n";
}

void PrefixOrLink(const std::string& path, const std::string& prefix, const std::string& user) {
    testenv::MakeHostDirs(fs::path(path).parent_path().string());
    if (prefix.empty())
        MakeFakePrefix(path, user);
    else
        fs::create_directory_symlink(prefix, path);
}

} // namespace

void MakeFakePrefix(const std::string& prefix, const std::string& user) {
    testenv::MakeHostDirs(prefix + "/drive_c/users/Public");
    testenv::MakeHostDirs(prefix + "/drive_c/users/" + user + "/Documents");
    testenv::MakeHostDirs(prefix + "/dosdevices");
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
}

void MakeGameFolder(const std::string& folder, const std::string& exe) {
    testenv::MakeHostDirs(folder + "/System");
    if (exe.empty())
        testenv::WriteHostFile(folder + "/System/DeusEx.exe", "MZ game");
    else
        fs::copy_file(exe, folder + "/System/DeusEx.exe", fs::copy_options::overwrite_existing);
    testenv::WriteHostFile(folder + "/System/D3D9Drv.dll", "MZ driver");
    testenv::WriteHostFile(folder + "/System/DeusEx.ini",
                           "[Engine.Engine]\r\nGameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n"
                           "[WinDrv.WindowsClient]\r\nFullscreenViewportX=1920\r\n"
                           "FullscreenViewportY=1080\r\nStartupFullscreen=True\r\n"
                           "[Core.System]\r\nPaths=..\\System\\*.u\r\n");
    testenv::WriteHostFile(folder + "/System/User.ini", "[Engine.PlayerPawn]\r\nDesiredFOV=75\r\n");
}

Steam MakeSteam(const std::string& home, const std::string& disk, const std::string& prefix,
                const std::string& exe) {
    Steam steam;
    steam.root = home + "/.local/share/Steam";
    steam.library = disk + "/SteamLibrary";
    steam.game = steam.library + "/steamapps/common/Deus Ex";
    steam.compatData = steam.library + "/steamapps/compatdata/6910";
    steam.proton = steam.root + "/steamapps/common/Proton 8.0/proton";
    testenv::MakeHostDirs(steam.root + "/config");
    testenv::WriteHostFile(steam.root + "/steamapps/libraryfolders.vdf",
                           "\"libraryfolders\"\n{\n"
                           "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                               steam.root +
                               "\"\n"
                               "\t\t\"apps\"\n\t\t{\n\t\t\t\"1493710\"\t\t\"1\"\n\t\t}\n\t}\n"
                               "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                               steam.library +
                               "\"\n"
                               "\t\t\"apps\"\n\t\t{\n\t\t\t\"6910\"\t\t\"1\"\n\t\t}\n\t}\n}\n");
    testenv::WriteHostFile(
        steam.library + "/steamapps/appmanifest_6910.acf",
        "\"AppState\"\n{\n\t\"appid\"\t\t\"6910\"\n\t\"name\"\t\t\"Deus Ex: Game of "
        "the Year Edition\"\n\t\"installdir\"\t\t\"Deus Ex\"\n}\n");
    testenv::WriteHostFile(steam.root + "/config/config.vdf",
                           "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n"
                           "\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n"
                           "\t\t\t\t\t\"6910\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"proton_8\"\n"
                           "\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"250\"\n"
                           "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
    MakeGameFolder(steam.game, exe);
    PrefixOrLink(steam.compatData + "/pfx", prefix, "steamuser");
    // An older Proton in the same library: the mapping, not the version, decides.
    WriteScript(steam.root + "/steamapps/common/Proton 7.0/proton", "exit 99\n");
    // Steam installs its Protons as apps: each has a manifest naming its
    // folder below common (laid out as Steam writes appmanifest_*.acf; the
    // tool app ids as Matoking/protontricks src/protontricks/steam.py finds
    // them through appinfo.vdf).
    for (const auto& [appId, name] : {std::pair<std::string, std::string>{"2348590", "Proton 8.0"},
                                      {"1887720", "Proton 7.0"}})
        testenv::WriteHostFile(steam.root + "/steamapps/appmanifest_" + appId + ".acf",
                               "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appId +
                                   "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + name +
                                   "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" +
                                   name + "\"\n\t\"SizeOnDisk\"\t\t\"1143390385\"\n}\n");
    // Proton's interface outside Steam: proton run <program> <arguments>, with
    // the compatibility data and the client's folder in the environment; the
    // prefix is the data's pfx.
    WriteScript(
        steam.proton,
        std::string("[ \"${1-}\" = run ] || { echo \"usage: proton run PROGRAM\" >&2; exit 2; }\n"
                    "shift\n"
                    ": \"${STEAM_COMPAT_DATA_PATH:?}\" \"${STEAM_COMPAT_CLIENT_INSTALL_PATH:?}\"\n"
                    "export WINEPREFIX=\"$STEAM_COMPAT_DATA_PATH/pfx\"\n") +
            RecordLines(fs::path(steam.proton).parent_path().string()) + kSystemWine +
            "exec \"$system_wine\" \"$@\"\n");
    return steam;
}

Store MakeHeroic(const std::string& home, const std::string& prefix, const std::string& exe) {
    Store store;
    store.game = home + "/Games/Heroic/Deus Ex";
    store.prefix = home + "/Games/Heroic/Prefixes/Deus Ex";
    store.wine = home + "/.config/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine";
    MakeGameFolder(store.game, exe);
    PrefixOrLink(store.prefix, prefix, "player");
    WriteScript(store.wine, RecordLines(fs::path(store.wine).parent_path().string()) + kSystemWine +
                                "exec \"$system_wine\" \"$@\"\n");
    testenv::WriteHostFile(
        home + "/.config/heroic/gog_store/installed.json",
        "{\"installed\": [{\"platform\": \"windows\", \"appName\": \"1207658995\","
        " \"install_path\": \"" +
            store.game + "\", \"is_dlc\": false}]}\n");
    testenv::WriteHostFile(
        home + "/.config/heroic/GamesConfig/1207658995.json",
        "{\"1207658995\": {\"winePrefix\": \"" + store.prefix +
            "\","
            " \"wineVersion\": {\"bin\": \"" +
            store.wine +
            "\","
            " \"name\": \"Wine - Wine-GE-Proton8-26\", \"type\": \"wine\"},"
            " \"enviromentOptions\": [{\"key\": \"STORE_VAR\", \"value\": \"heroic\"}]},"
            " \"version\": \"v0\"}\n");
    return store;
}

Store MakeLutris(const std::string& home, const std::string& prefix, const std::string& tag,
                 const std::string& exe) {
    Store store;
    store.prefix = prefix;
    store.game = prefix + "/drive_c/GOG Games/Deus Ex " + tag;
    store.wine = home + "/.local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine";
    MakeGameFolder(store.game, exe);
    WriteScript(store.wine, RecordLines(fs::path(store.wine).parent_path().string()) + kSystemWine +
                                "exec \"$system_wine\" \"$@\"\n");
    testenv::WriteHostFile(home + "/.config/lutris/games/deus-ex-1700000000.yml",
                           "game:\n  exe: " + store.game +
                               "/System/DeusEx.exe\n  prefix: " + prefix +
                               "\n  arch: win64\n"
                               "system:\n  env:\n    STORE_VAR: lutris\n"
                               "wine:\n  version: wine-ge-8-26-x86_64\n");
    return store;
}

std::string StandInRecord(const std::string& folder) {
    const std::string path = folder + "/stand-in.txt";
    return testenv::HostExists(path) ? testenv::ReadHostFile(path) : std::string();
}

} // namespace storefixture
