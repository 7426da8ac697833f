#include "installations.h"

#include "config/textutil.h"
#include "hostfs.h"
#include "platform.h"

#include <algorithm>

namespace {
std::optional<TInstallation> g_active;
}

void SetActiveInstallation(std::optional<TInstallation> installation) {
    g_active = std::move(installation);
}

const TInstallation* ActiveInstallation() {
    return g_active ? &*g_active : nullptr;
}

std::optional<std::string> WindowsFolderInPrefix(const std::string& prefix,
                                                 const std::string& hostFolder) {
    std::optional<TInstallation> saved = g_active;
    TInstallation probe;
    probe.Prefix = prefix;
    g_active = probe;
    std::optional<std::string> path = platform::WindowsPathOf(hostFolder);
    g_active = std::move(saved);
    if (path && !path->ends_with('\\'))
        *path += '\\';
    return path;
}

std::string PrefixUserName() {
    const std::string login = platform::CurrentUserName();
    const auto users = platform::HostPathOf("C:\\users\\");
    if (!users || !hostfs::IsFolder(*users))
        return login;
    std::vector<std::string> names;
    for (const std::string& name : hostfs::FolderNames(*users))
        if (!SameText(name, "Public") && !SameText(name, "Default") &&
            !SameText(name, "All Users") && hostfs::IsFolder(*users + "/" + name))
            names.push_back(name);
    if (std::find(names.begin(), names.end(), login) != names.end())
        return login;
    if (std::find(names.begin(), names.end(), "steamuser") != names.end())
        return "steamuser";
    return names.size() == 1 ? names.front() : login;
}
