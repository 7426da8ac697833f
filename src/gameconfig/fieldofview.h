#pragma once

// The field of view written into the game's user INI, and the ENBSeries
// switch in enbseries.ini.

#include "gameconfig/gameconfig.h"

#include <cstdint>
#include <string>

// The horizontal field of view, in degrees, for a screen of that size with
// the game's vertical angle: 75 degrees (and a little) for 4:3, wider for
// wider screens. Computed in 80-bit extended precision. Raises EMathError
// "Floating point division by zero" for a height of 0, or "Invalid floating
// point operation" when the width is 0 as well.
long double FieldOfViewFor(std::uint16_t width, std::uint16_t height);

// The number rounded to 15 significant digits in plain notation, trailing
// zeros dropped, with a full stop as decimal separator whatever the locale:
// the game reads the value that way.
std::string FieldOfViewText(long double degrees);

// Writes DefaultFOV and DesiredFOV of [Engine.PlayerPawn] into the user INI.
// Ends the program through FatalError when the game folder's user INI does
// not exist; under the documents folder, first copies it there when missing.
void SetUserIniData(const TLaunchChoices& choices, const TLauncherConfig& config,
                    std::uint16_t width, std::uint16_t height);

// Writes UseEffect of [GLOBAL] ("1" or "0") into the game folder's
// System\enbseries.ini when that file exists; creates nothing.
void SetENBData(const TLaunchChoices& choices, const TLauncherConfig& config);
