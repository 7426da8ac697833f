/*
 * Swaps a chosen installation whose runner file is gone for a newly found one with the same prefix
 * and game folder.
 */
#include "installations.h"

#include "config/textutil.h"
#include "system/hostfs.h"

std::optional<TInstallation> ReplacementFor(const TInstallation& chosen,
                                            std::vector<std::string>* log) {
    // System Wine is set up without a runner path, so there is no file to miss.
    if (chosen.RunnerKind == TRunnerKind::SystemWine || hostfs::IsFile(chosen.Runner))
        return std::nullopt;
    const std::string prefix = hostfs::Canonical(chosen.Prefix);
    // The first match in search order wins.
    for (TInstallation& found : FindInstallations(log))
        if (hostfs::Canonical(found.Prefix) == prefix &&
            SameText(found.GameFolder, chosen.GameFolder) && hostfs::IsFile(found.Runner))
            return std::move(found);
    return std::nullopt;
}
