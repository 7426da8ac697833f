#pragma once

// Writing the player's choices into the chosen game's files before it starts,
// and the pieces of its command line. Each routine takes the choices as plain
// values, reads the launcher files and the path settings, and writes the
// game's files in a fixed order: an error stops a routine where it occurs and
// what was written before it stays written.

#include "config/helpers.h"
#include "gameconfig/errors.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the Main and Paths tabs hold when "Run!" is pressed.
struct TLaunchChoices {
    // The game list entry (full path of the executable) of cboGame's item;
    // nothing when no item is selected.
    std::optional<std::string> GameExe;
    std::string GameName; // the text of cboGame's item, the game's display name

    std::string Resolution;   // cboResolution's item: "Custom" or width "x" height
    std::string CustomWidth;  // edtCustomWidth
    std::string CustomHeight; // edtCustomHeight
    std::string RendererName; // cboRenderer's item, a display name; empty when none

    bool Color32 = false;                  // chk32bit
    bool Windowed = false;                 // chkWindowed
    bool DisableMouseAcceleration = false; // chkDirectInput
    bool DirectSound = false;              // chkDirectSound
    std::string FPSLimit;                  // edtFPSLimit
    std::string Latency;                   // edtLatency
    std::string Cache;                     // edtCache
    bool UIFixAvailable = false;           // chkUIScaling is enabled
    bool UIFix = false;                    // chkUIScaling is ticked
    bool ENBSeries = false;                // chkENBSeries, enabled or not

    bool Cheats = false;      // chkCheats
    bool SafeMode = false;    // chkSafeMode
    bool MyDocuments = false; // chkMyDocuments

    bool NewVision = false; // chkNewVision (Paths tab)
    bool HDTP = false;      // chkHDTP
    bool Shifter = false;   // chkShifter
};

struct TScreenSize {
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
};

// The Main page's controls whose content "Run!" may not be able to use.
enum class TChoiceField { Resolution, Width, Height, Renderer, FPSLimit, Latency, Cache };

struct TChoiceFault {
    TChoiceField Field;
    std::string Text; // names the field and says what to type or choose
};

// Everything in the choices that "Run!" cannot write, in the page's order;
// empty when all can be used. A screen width or height is a whole number from
// 1 to 65535 (from the resolution item, or the custom fields for "Custom");
// the frame limit, latency and cache are whole numbers from 0 to 2147483647;
// the renderer is one Renderers.ini names. Nothing is written.
std::vector<TChoiceFault> LaunchChoiceFaults(const TLaunchChoices& choices);

// Why the chosen game cannot be started with the files its Mods.ini entry
// names: a user INI that is not set, or not found in the game folder ("Run!"
// writes the field of view into it). Nothing when it can, or when no game is
// chosen.
std::optional<std::string> MissingUserIniFault(const TLaunchChoices& choices,
                                               const TLauncherConfig& config);

// A launch refused before anything was written; the text lists every fault,
// one a line.
class ELaunchRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder the game's INI files, log and saves are used under: the
// documents folder followed by "\DeusEx\" when useMyDocuments is on, else the
// game folder.
std::string UserBasePathFor(bool useMyDocuments, const std::string& deusExPath);

// The Mods.ini section of a game: the executable's file name without its
// folder, with the letters a to z in upper case.
std::string ModSectionOf(const std::string& exePath);

// Writes Cheats, SafeMode and UseMyDocuments to Loader.ini [Configs], sets
// config.UseMyDocuments and config.UserBasePath from the choices, then writes
// LastRun (the game's display name).
void SaveDefaults(const TLaunchChoices& choices, TLauncherConfig& config);

// Writes screen size, renderer (with the renderer's Renderers.ini section),
// colour depth, window mode, input, sound, frame limit, latency, cache, save
// path and UI root window into the game INI, first copying the game folder's
// INI under the documents folder when that option is on. Returns the screen
// size. Raises ELaunchRefusal before writing anything when LaunchChoiceFaults
// finds a fault.
TScreenSize SetIniData(const TLaunchChoices& choices, const TLauncherConfig& config);

// Copies every key of the renderer's section in Renderers.ini into the
// section of the same name in the game INI, in file order.
void CopyRendererSection(const std::string& gameIni, const std::string& rendererClass);

// The game's parameters: "-safe ", "-hax0r ", then INI=, USERINI= and
// ABSLOG= with quoted paths under config.UserBasePath.
std::string BuildCommandParms(const TLaunchChoices& choices, const TLauncherConfig& config);
