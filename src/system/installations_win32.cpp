#include "installations.h"

// Windows: the game runs on the machine itself, in no prefix.

namespace {
std::optional<TInstallation> g_active;
}

std::vector<TInstallation> FindInstallations(std::vector<std::string>*) {
    return {};
}

void SetActiveInstallation(std::optional<TInstallation> installation) {
    g_active = std::move(installation);
}

const TInstallation* ActiveInstallation() {
    return g_active ? &*g_active : nullptr;
}
