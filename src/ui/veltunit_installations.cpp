// Choosing where the game is played: the installations found on this
// machine (Steam with Proton, Heroic, Lutris, Bottles, Wine prefixes).

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/installchoice.h"
#include "stores/installations.h"

#include <cstdio>

std::optional<TInstallation> TForm1::OfferInstallations() {
    // What was skipped goes to the standard error, for players who wonder
    // why a store's game is not offered.
    std::vector<std::string> skipped;
    std::vector<TInstallation> found = FindInstallations(&skipped);
    for (const std::string& line : skipped)
        std::fprintf(stderr, "veltrane: %s\n", line.c_str());
    if (found.empty())
        return std::nullopt;
    std::vector<std::string> labels;
    for (const TInstallation& installation : found)
        labels.push_back(installation.Label + ": " + installation.GameFolder);
    const std::optional<int> chosen = m_dialogs.ChooseInstallation(labels);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= found.size())
        return std::nullopt;
    return std::move(found[static_cast<std::size_t>(*chosen)]);
}

bool TForm1::ChooseInstallationAtStart() {
    const std::optional<TInstallation> installation = OfferInstallations();
    if (!installation)
        return false;
    SaveInstallationChoice(*installation);
    TIniFile(GetSettingsFolder() + kLoaderIni)
        .WriteValue("Paths", "DeusExPath", installation->GameFolder);
    return true;
}
