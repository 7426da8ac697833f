#include "storesetup.h"
#include "storesetup_internal.h"

namespace stores {

// Steam for Windows keeps no localconfig.vdf where SteamRoots looks.
bool SteamIsRunning() {
    return false;
}

bool HeroicIsRunning() {
    return false;
}

namespace setup {

// Heroic and Lutris are set up on Linux only: their files are read there.
TStoreSetupState HeroicState() {
    return {};
}

TStoreSetupResult ChangeHeroic(const std::string*, const TStoreSetupContext&) {
    return Failed("Heroic is set up on Linux only");
}

TStoreSetupState LutrisState() {
    return {};
}

TStoreSetupResult ChangeLutris(const std::string*) {
    return Failed("Lutris is set up on Linux only");
}

} // namespace setup

} // namespace stores
