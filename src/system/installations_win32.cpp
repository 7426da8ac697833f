#include "installations.h"

#include "platform.h"

// Windows: the game runs on the machine itself, in no prefix.

namespace {
std::optional<TInstallation> g_active;
}

void SetActiveInstallation(std::optional<TInstallation> installation) {
    g_active = std::move(installation);
}

const TInstallation* ActiveInstallation() {
    return g_active ? &*g_active : nullptr;
}

std::optional<std::string> WindowsFolderInPrefix(const std::string&,
                                                 const std::string& hostFolder) {
    std::optional<std::string> path = platform::WindowsPathOf(hostFolder);
    if (path && !path->ends_with('\\'))
        *path += '\\';
    return path;
}
