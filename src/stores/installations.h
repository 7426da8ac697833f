#pragma once

// Installations of the game on this machine, found where the players'
// stores keep it: on Linux Steam with Proton, Heroic, Lutris, Bottles and the
// usual Wine prefixes, in their native and Flatpak installs.

#include "system/installations.h"

#include <optional>
#include <string>
#include <vector>

// A file that is missing, unreadable or malformed and a library on a disk
// that is not there are skipped; each skip adds a line to log when one is
// given.
std::vector<TInstallation> FindInstallations(std::vector<std::string>* log = nullptr);

// The installation to use in place of the chosen one when the chosen one's
// Wine or Proton is gone (a Proton removed from Steam): the one found now
// for the same prefix and game folder. Nothing when the chosen one is whole
// or nothing found stands in for it.
std::optional<TInstallation> ReplacementFor(const TInstallation& chosen,
                                            std::vector<std::string>* log = nullptr);
