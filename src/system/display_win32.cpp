#include "display.h"

#include "win32_util.h"

// Windows: every mode EnumDisplaySettings reports for the primary display.

std::vector<TDisplayMode> SystemDisplayModes() {
    std::vector<TDisplayMode> modes;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
        TDisplayMode out;
        out.BitsPerPel = mode.dmBitsPerPel;
        out.PelsWidth = mode.dmPelsWidth;
        out.PelsHeight = mode.dmPelsHeight;
        out.DisplayFrequency = mode.dmDisplayFrequency;
        out.DisplayOrientation = mode.dmDisplayOrientation;
        out.DisplayFixedOutput = mode.dmDisplayFixedOutput;
        modes.push_back(out);
        mode = DEVMODEW{};
        mode.dmSize = sizeof mode;
    }
    return modes;
}
