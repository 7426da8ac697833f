#pragma once

// What the Main page offers and shows: the games found in the game's System
// folder, the usable renderers, the display modes, and the chosen game's
// current settings read from its INI files.

#include "system/display.h"

#include <optional>
#include <string>
#include <vector>

struct TGameEntry {
    std::string Path;        // full path of the executable, as listed
    std::string DisplayName; // its name in Mods.ini [Names]
};

// Every executable in folder (ending with a backslash) whose upper-cased file
// name is a key of Mods.ini [Names], in listing order.
std::vector<TGameEntry> FindGameExecutables(const std::string& folder);

// Display names of the renderers whose driver file exists in the game's
// System folder and that have a display name, sorted without regard to case.
std::vector<std::string> UsableRendererNames();
// The same for another game folder (ending with a backslash).
std::vector<std::string> UsableRendererNames(const std::string& gameFolder);

// "Custom" followed by width "x" height of every 32-bit, 60 Hz mode of at
// least 640x480 that is neither rotated nor stretched, in the order given.
std::vector<std::string> ResolutionItems(const std::vector<TDisplayMode>& modes);

// A screen size in pixels.
struct TPixelSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TPixelSize&, const TPixelSize&) = default;
};

// The size the Main page offers for a game INI's viewport: the INI's own when
// both numbers are a size (1 to 65535); otherwise (no size in the INI, or one
// that is none) the screen's current size when it is known and is a size,
// else the first mode of the resolution items (after "Custom"), else 640 x 480.
TPixelSize OfferedScreenSize(int viewportX, int viewportY, std::optional<TPixelSize> screen,
                             const std::vector<std::string>& resolutionItems);

// The game INI in use for the executable (UserBasePath + IniFileName). Ends
// the program with FatalError when the shipped game INI is missing; with
// UseMyDocuments on, copies the shipped INI under the documents folder first
// when no copy is there yet.
std::string PrepareGameIni(const std::string& exePath);

// The Main page's fields as the game INI holds them.
struct TGameIniSettings {
    int ViewportX = -1;
    int ViewportY = -1;
    std::string RendererName; // display name of GameRenderDevice, empty when unknown
    int ColorBits = -1;
    bool StartupFullscreen = false;
    bool UseDirectInput = false;
    std::string FPSLimit;
    std::string CacheSizeMegs;
    bool UseDirectSound = false;
    std::string Latency;
    std::string Root;
};
TGameIniSettings ReadGameIniSettings(const std::string& gameIni);

// The Kelm UI scaling box: enabled for the game's own root window or the
// fix's, ticked for the fix's.
inline const std::string kKelmRootWindow = "kelmUIfix.kelmRootWindow";
inline const std::string kDeusExRootWindow = "DeusEx.DeusExRootWindow";
struct TBoxState {
    bool Enabled = false;
    bool Checked = false;
};
TBoxState UIScalingBox(const std::string& root);

// The ENBSeries box for the renderer chosen on the Main page: nothing to
// change (Known false, the box stays disabled with its tick as it was) unless
// the D3D9 renderer is chosen and the game has System\enbseries.ini.
struct TEnbState {
    bool Known = false;
    TBoxState Box;
};
TEnbState EnbStateFor(const std::string& selectedRendererName);

// The add-on boxes of the Paths page for the game INI: enabled when the
// add-on's folder is set, ticked when its first entry is active in the INI.
// Raises an error when the game INI cannot be read.
struct TAddOnBoxes {
    TBoxState NewVision;
    TBoxState HDTP;
    TBoxState Shifter;
};
TAddOnBoxes ReadAddOnBoxes(const std::string& gameIni);

// The game folder of a chosen game executable: the path up to and including
// the backslash that begins the first "\System\DeusEx.exe" (letter case
// ignored, as Windows paths); empty when the path holds none.
std::string GameFolderOfExe(const std::string& exePath);

// The form in which an add-on folder below the game folder is stored: ".."
// followed by its path from the game folder's last backslash on, cut to 255
// characters. Nothing when the folder is not strictly below the game folder
// (letter case ignored).
std::optional<std::string> RelativeToSystemFolder(const std::string& gameFolder,
                                                  const std::string& folder);
