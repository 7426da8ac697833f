#include "storesetup.h"

#include "system/hostfs.h"

#include <cctype>

namespace stores {

// The client and its web helper go by these names in /proc/<pid>/comm.
bool SteamIsRunning() {
    for (const std::string& pid : hostfs::FolderNames("/proc")) {
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])))
            continue;
        const auto comm = hostfs::ReadSmallFile("/proc/" + pid + "/comm", 64, nullptr);
        if (comm && (*comm == "steam\n" || *comm == "steamwebhelper\n"))
            return true;
    }
    return false;
}

} // namespace stores
