#pragma once

// Steam's own settings that the finder of Steam installations reads beyond
// its root: the system-wide folders of compatibility tools.

#include <string>
#include <vector>

namespace stores {

// The folders of compatibility tools installed for every user, read before
// the root's compatibilitytools.d: /usr/share/steam/compatibilitytools.d and
// /usr/local/share/steam/compatibilitytools.d. Tests name their own; an
// empty list restores these.
void SetSystemCompatToolFolders(std::vector<std::string> folders);

} // namespace stores
