#pragma once

// Wrapper mode: a store starts Veltrane around its own launch command,
//   veltrane -- <the store's command>
// (Steam's "%command%", Heroic's wrapper, Lutris's command prefix). The
// command names the game's executable; Veltrane opens on that installation,
// and "Run!" runs the store's command with the game replaced by the chosen
// executable and our command line, in the store's own environment.

#include "system/installations.h"
#include "system/process.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stores {

// The store's command as Veltrane received it, and what it says about the
// installation.
struct TWrapperCommand {
    std::vector<std::string> Argv; // every argument after "--", unchanged
    std::size_t ExeIndex = 0;      // the game's executable in Argv
    std::string HostGameFolder;    // the game folder (host path, no trailing separator)
    TInstallation Installation;    // the game folder as the game sees it, the prefix
};

struct TWrapperParse {
    std::optional<TWrapperCommand> Command;
    std::string Error; // a sentence for the player when there is no command
};

// Reads the store's command. env gives the command's environment variables
// (empty when unset). The executable is the argument after Proton's verb,
// else the first argument ending in ".exe" in any letter case; its folder
// must be the System folder of a game folder of Deus Ex. The prefix is
// STEAM_COMPAT_DATA_PATH/pfx, else WINEPREFIX, else ~/.wine.
using TEnvLookup = std::function<std::string(const std::string& name)>;
TWrapperParse ParseWrapperCommand(const std::vector<std::string>& argv, const TEnvLookup& env);

// The programs and arguments before the game's executable: what runs
// winrun.exe (or, with nothing before it, the game itself) in its place.
std::vector<std::string> CommandBeforeExecutable(const TWrapperCommand& command);

// The command of this run, set once at the start in wrapper mode.
void SetWrapperCommand(std::optional<TWrapperCommand> command);
const TWrapperCommand* ActiveWrapperCommand();

// The store's command once "Run!" started it, for the program to wait for
// after the window closed.
void SetStartedStoreCommand(std::optional<TStoreCommand> command);
const TStoreCommand* StartedStoreCommand();

} // namespace stores
