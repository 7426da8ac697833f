#include "storesetup.h"

#include "system/hostfs.h"

#include <cctype>
#include <initializer_list>

namespace stores {

namespace {

// A process goes by one of the names in /proc/<pid>/comm.
bool ProcessRunning(std::initializer_list<const char*> names) {
    for (const std::string& pid : hostfs::FolderNames("/proc")) {
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])))
            continue;
        const auto comm = hostfs::ReadSmallFile("/proc/" + pid + "/comm", 64, nullptr);
        if (!comm)
            continue;
        for (const char* name : names)
            if (*comm == std::string(name) + "\n")
                return true;
    }
    return false;
}

} // namespace

// The client and its web helper.
bool SteamIsRunning() {
    return ProcessRunning({"steam", "steamwebhelper"});
}

// Heroic's Electron program, native or in its Flatpak.
bool HeroicIsRunning() {
    return ProcessRunning({"heroic"});
}

} // namespace stores
