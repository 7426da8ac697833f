// Choosing where the game is played: the installations found on this
// machine (Steam with Proton, Heroic, Lutris, Bottles, Wine prefixes).

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/installchoice.h"
#include "config/textutil.h"
#include "gameconfig/gamechoices.h"
#include "stores/installations.h"
#include "system/hostfs.h"
#include "system/platform.h"

#include <QLabel>

#include <cstdio>

namespace {

// The installation, made active for the time of the check, holds a game
// the window can load: an executable it lists and a renderer driver.
// Offering one without would end the program at this and every later start.
bool CanStart(const TInstallation& installation) {
    const std::optional<TInstallation> saved =
        ActiveInstallation() ? std::optional(*ActiveInstallation()) : std::nullopt;
    SetActiveInstallation(installation);
    const bool loadable = !FindGameExecutables(installation.GameFolder + "System\\").empty() &&
                          !UsableRendererNames(installation.GameFolder).empty();
    SetActiveInstallation(saved);
    return loadable;
}

// The host path of the Wine prefix the game runs in now; empty where the
// game runs in none (Windows).
std::string PrefixInUse() {
    if (const TInstallation* active = ActiveInstallation())
        return active->Prefix;
    const auto driveC = platform::HostPathOf("C:\\");
    if (!driveC)
        return {};
    std::string path = *driveC;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!path.ends_with("/drive_c"))
        return {};
    return path.substr(0, path.size() - std::string_view("/drive_c").size());
}

// Two installations that run in no prefix (Windows) run in the same place.
bool SamePrefix(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return hostfs::Canonical(a) == hostfs::Canonical(b);
}

// "~/.wine" for a folder below the home folder.
std::string Short(const std::string& path) {
    const std::string home = hostfs::HomeFolder();
    if (!home.empty() && home != "/" && path.starts_with(home + "/"))
        return "~" + path.substr(home.size());
    return path;
}

} // namespace

TForm1::TOffer TForm1::OfferInstallations(TInstallation& chosen) {
    // What was skipped goes to the standard error, for players who wonder
    // why a store's game is not offered.
    std::vector<std::string> skipped;
    std::vector<TInstallation> found = FindInstallations(&skipped);
    for (const std::string& line : skipped)
        std::fprintf(stderr, "veltrane: %s\n", line.c_str());
    if (found.empty())
        return TOffer::ByHand;

    std::vector<TInstallation> startable;
    std::string unstartable;
    for (TInstallation& installation : found) {
        if (CanStart(installation)) {
            startable.push_back(std::move(installation));
            continue;
        }
        const std::string line = installation.Label + ": " + installation.GameFolder;
        std::fprintf(stderr, "veltrane: Skipped %s: its System folder holds no renderer driver\n",
                     line.c_str());
        unstartable += "\n" + line;
    }
    if (startable.empty()) {
        m_dialogs.MessageBox("Warning",
                             "Deus Ex was found, but it cannot be started from here: the System "
                             "folder holds no renderer driver." +
                                 unstartable + "\n\nPlease choose the game's folder by hand.",
                             TMsgKind::Warning);
        return TOffer::ByHand;
    }

    // The installation in use comes selected.
    const TInstallation* active = m_chosenInstallation ? &*m_chosenInstallation
                                                       : ActiveInstallation();
    const std::string prefix = active ? active->Prefix : PrefixInUse();
    const std::string folder = active ? active->GameFolder : Config.DeusExPath;
    int current = -1;
    std::vector<std::string> labels;
    for (const TInstallation& installation : startable) {
        if (current < 0 && SameText(installation.GameFolder, folder) &&
            SamePrefix(installation.Prefix, prefix))
            current = static_cast<int>(labels.size());
        labels.push_back(installation.Label + ": " + installation.GameFolder);
    }
    const std::optional<int> answer = m_dialogs.ChooseInstallation(labels, current);
    if (!answer)
        return TOffer::Cancelled;
    if (*answer < 0 || static_cast<std::size_t>(*answer) >= startable.size())
        return TOffer::ByHand;
    chosen = std::move(startable[static_cast<std::size_t>(*answer)]);
    return TOffer::Chosen;
}

bool TForm1::ChooseInstallationAtStart() {
    TInstallation installation;
    if (OfferInstallations(installation) != TOffer::Chosen)
        return false;
    SaveInstallationChoice(installation);
    TIniFile(GetSettingsFolder() + kLoaderIni)
        .WriteValue("Paths", "DeusExPath", installation.GameFolder);
    return true;
}

std::optional<TInstallation> TForm1::InstallationOfHandPick(const std::string& gameFolder) {
    const auto host = platform::HostPathOf(gameFolder);
    if (!host)
        return std::nullopt;
    const std::size_t driveC = host->rfind("/drive_c/");
    if (driveC == std::string::npos || driveC == 0)
        return std::nullopt;
    const std::string prefix = host->substr(0, driveC);
    if (!hostfs::IsFolder(prefix + "/dosdevices") || SamePrefix(prefix, PrefixInUse()))
        return std::nullopt;
    // Another prefix: the store's installation there when one is known, else
    // the prefix with the system's Wine.
    std::string hostFolder = *host;
    while (hostFolder.size() > 1 && hostFolder.back() == '/')
        hostFolder.pop_back();
    const auto folder = WindowsFolderInPrefix(prefix, hostFolder);
    if (!folder)
        return std::nullopt;
    for (TInstallation& installation : FindInstallations())
        if (SamePrefix(installation.Prefix, prefix) && SameText(installation.GameFolder, *folder))
            return std::move(installation);
    TInstallation installation;
    installation.Label = "Wine prefix " + Short(prefix);
    installation.Prefix = prefix;
    installation.GameFolder = *folder;
    return installation;
}

void TForm1::ShowInstallationInUse() {
    const TInstallation* shown =
        m_chosenInstallation ? &*m_chosenInstallation : ActiveInstallation();
    std::string text;
    if (shown)
        text = shown->Label;
    else if (const std::string prefix = PrefixInUse(); !prefix.empty())
        text = "Wine prefix " + Short(prefix);
    lblInstallation->setText(text.empty() ? QString()
                                          : QString::fromStdString("Runs in: " + text));
}
