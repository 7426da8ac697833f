#pragma once

// Helpers shared by the files of the game configuration writers.

#include "gameconfig/gameconfig.h"

#include <string>

namespace gameconfig {

// The chosen game's executable; raises "List index out of bounds (-1)" when
// no game is selected.
const std::string& ChosenGame(const TLaunchChoices& choices);

// A key of the game's Mods.ini section; empty when missing.
std::string ModValue(const std::string& exePath, const std::string& key);

} // namespace gameconfig
