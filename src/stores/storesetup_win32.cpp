#include "storesetup.h"

namespace stores {

// Steam for Windows keeps no localconfig.vdf where SteamRoots looks.
bool SteamIsRunning() {
    return false;
}

} // namespace stores
