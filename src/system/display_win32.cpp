#include "display.h"

#include "win32_util.h"

// Windows: every mode EnumDisplaySettings reports for the primary display.
// A refresh rate of 0 or 1 stands for "the hardware's default rate" (drivers
// and virtual displays report it so); such a mode counts as 60 Hz, as a mode
// without timings does on Linux, so that it is offered.

std::vector<TDisplayMode> SystemDisplayModes() {
    std::vector<TDisplayMode> modes;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
        TDisplayMode out;
        out.BitsPerPel = mode.dmBitsPerPel;
        out.PelsWidth = mode.dmPelsWidth;
        out.PelsHeight = mode.dmPelsHeight;
        out.DisplayFrequency = mode.dmDisplayFrequency <= 1 ? 60 : mode.dmDisplayFrequency;
        out.DisplayOrientation = mode.dmDisplayOrientation;
        out.DisplayFixedOutput = mode.dmDisplayFixedOutput;
        modes.push_back(out);
        mode = DEVMODEW{};
        mode.dmSize = sizeof mode;
    }
    return modes;
}
