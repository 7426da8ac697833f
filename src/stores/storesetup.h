#pragma once

// Setting Veltrane up as the game's wrapper in a store's own settings, so
// that the store starts "veltrane -- <its command>" (see wrapper.h), and
// taking it out again. Steam: the game's launch options in each account's
// localconfig.vdf. Heroic: a wrapper in the game's GamesConfig/<appName>.json.
// Lutris: the command prefix in the game's games/<configpath>.yml. Only the
// one value changes; every other byte of the file stays, the write is
// crash-safe, and removing gives back the file as it was before (or, when
// the store changed it since, takes out our part only).

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace stores {

enum class TStore { Steam, Heroic, Lutris };
inline constexpr TStore kStores[] = {TStore::Steam, TStore::Heroic, TStore::Lutris};
// "Steam", "Heroic", "Lutris".
const char* StoreName(TStore store);

struct TStoreSetupState {
    bool Found = false;  // the store keeps settings of the game
    bool SetUp = false;  // Veltrane is the game's wrapper there
    std::string Where;   // the settings file (host path), the first of several
    std::string Problem; // why the settings cannot be read, for the player
};

struct TStoreSetupResult {
    bool Ok = false;
    bool StoreRunning = false; // refused because the store would write over the change
    std::string Error;         // a sentence for the player when not Ok
};

// What the set-up asks of the machine; tests give their own.
struct TStoreSetupContext {
    // Steam or Heroic is running; empty asks the system.
    std::function<bool()> SteamRunning;
    std::function<bool()> HeroicRunning;
};

TStoreSetupState StoreSetupState(TStore store, const TStoreSetupContext& context = {});
TStoreSetupResult SetUpStore(TStore store, const std::string& program,
                             const TStoreSetupContext& context = {});
TStoreSetupResult RemoveStoreSetup(TStore store, const TStoreSetupContext& context = {});

// The launch options that start the program around Steam's command, the
// player's own options kept: "gamemoderun %command% -x" becomes
// "gamemoderun "<program>" -- %command% -x", "-x" becomes
// "<program>" -- %command% -x".
std::string SteamOptionsWithWrapper(const std::string& options, const std::string& program);

// Steam is running on this machine (a process named steam or
// steamwebhelper); false where that cannot be told.
bool SteamIsRunning();
// Heroic is running (a process named heroic); false where that cannot be
// told.
bool HeroicIsRunning();

// "--setup-store [steam|heroic|lutris [--remove]]" of the program's command
// line: shows each store's state, sets Veltrane up or takes it out. Exit
// codes: 0 done, 1 failed, 2 bad arguments, 3 refused because the store is
// running.
inline constexpr int kStoreSetupRunning = 3;
int RunStoreSetupCommand(const std::vector<std::string>& args, const std::string& program,
                         std::ostream& out, std::ostream& err,
                         const TStoreSetupContext& context = {});

} // namespace stores
