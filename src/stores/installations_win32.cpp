#include "installations.h"

// Windows: nothing is searched yet; the game folder is the one in Loader.ini.

std::vector<TInstallation> FindInstallations(std::vector<std::string>*) {
    return {};
}
