#pragma once

// The installation the player chose, remembered in Loader.ini in a section of
// our own, [Veltrane], which a launcher that does not know it ignores:
//
//   [Veltrane]
//   Installation=Steam, Proton 8.0
//   GameFolder=Z:\home\me\.local\share\Steam\steamapps\common\Deus Ex\ (with its backslash)
//   Prefix=/home/me/.local/share/Steam/steamapps/compatdata/6910/pfx
//   WineKind=Proton
//   Wine=/home/me/.local/share/Steam/steamapps/common/Proton 8.0/proton
//   SteamCompatData=/home/me/.local/share/Steam/steamapps/compatdata/6910
//   SteamClient=/home/me/.local/share/Steam
//   [Veltrane.Environment]
//   SteamAppId=6910

#include "system/installations.h"

#include <optional>
#include <string>

// Writes the installation to Loader.ini in the settings folder and makes it
// the active one. Raises the INI engine's error when Loader.ini cannot be
// written.
void SaveInstallationChoice(const TInstallation& installation);

// The installation remembered in Loader.ini, or nothing.
std::optional<TInstallation> LoadInstallationChoice();

// Makes the remembered installation the active one (or the default when
// none is remembered); returns it.
std::optional<TInstallation> ApplyInstallationChoice();

// The settings folder of one installation, below the shared one:
// "Installations\<name of the game folder> <hash>\".
std::string InstallationSettingsSubfolder(const TInstallation& installation);

// Wrapper mode: the launcher's settings are those of the installation the
// store named, kept in its own folder (seeded from the shared settings the
// first time), its game folder in DeusExPath, the installation active.
// Raises the INI engine's error when a file cannot be written.
void OpenInstallationSettings(const TInstallation& installation);
