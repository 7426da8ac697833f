#pragma once

// Where the stores keep the game, laid out in a temporary home for the tests
// of finding and starting installations: a Steam root with two libraries (the
// second standing for another disk), Heroic and Lutris configurations, and
// stand-ins for Proton and the stores' Wine programs that run the system's
// 64-bit Wine and write down how they were called.

#include <string>

namespace storefixture {

// A folder that looks like a Wine prefix to the launcher: dosdevices with c:
// and z:, and drive_c/users/<user>. No Wine program can run in it.
void MakeFakePrefix(const std::string& prefix, const std::string& user);

// The game folder with System/DeusEx.exe (a copy of exe, or a stub when exe
// is empty) and the files the window needs to load it.
void MakeGameFolder(const std::string& folder, const std::string& exe = {});

struct Steam {
    std::string root;       // ~/.local/share/Steam
    std::string library;    // the second library, holding the game
    std::string game;       // its steamapps/common/Deus Ex
    std::string compatData; // its steamapps/compatdata/6910
    std::string proton;     // the proton script of "Proton 8.0" in the root library
};
// The Steam root in home, the second library in disk. The game's prefix is
// a link to prefix when given, else a fake prefix of the user steamuser.
Steam MakeSteam(const std::string& home, const std::string& disk, const std::string& prefix = {},
                const std::string& exe = {});

struct Store {
    std::string game;   // the game folder (host path)
    std::string wine;   // the store's Wine program (a stand-in script)
    std::string prefix; // the game's prefix
};
// Heroic: ~/.config/heroic with the game in ~/Games/Heroic/Deus Ex and its
// prefix ~/Games/Heroic/Prefixes/Deus Ex (a link to prefix when given).
Store MakeHeroic(const std::string& home, const std::string& prefix = {},
                 const std::string& exe = {});
// Lutris: ~/.config/lutris/games/deus-ex.yml with the game in the prefix's
// C:\GOG Games\Deus Ex <tag>\ and the runner wine-ge-8-26-x86_64.
Store MakeLutris(const std::string& home, const std::string& prefix, const std::string& tag,
                 const std::string& exe = {});

// What a stand-in wrote when it ran: one "NAME=value" line per variable it
// saw, after a first line with its own path; empty when it did not run.
std::string StandInRecord(const std::string& folder);

} // namespace storefixture
