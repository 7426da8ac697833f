#pragma once

// The display modes of the primary display, as the resolution selector lists
// them. Each operating system has its own implementation file
// (display_posix.cpp, display_win32.cpp).

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct TDisplayMode {
    std::uint32_t BitsPerPel = 0;
    std::uint32_t PelsWidth = 0;
    std::uint32_t PelsHeight = 0;
    std::uint32_t DisplayFrequency = 0; // whole hertz
    std::uint32_t DisplayOrientation = 0;
    std::uint32_t DisplayFixedOutput = 0;

    friend bool operator==(const TDisplayMode&, const TDisplayMode&) = default;
};

// The modes of the primary display in the order the system reports them;
// empty when there is no display to ask.
//
// Windows: every mode EnumDisplaySettings reports; a rate of 0 or 1 (the
// hardware's default) counts as 60 Hz. Linux: the X server's RandR
// mode list of the primary output, refresh rounded to whole hertz (a mode
// without timings, as virtual servers report them, counts as 60 Hz), the
// screen's pixel size for every mode (depth 24 is 32 bits per pixel),
// orientation and fixed output 0. Without RandR, the screen's current size at
// 60 Hz. Without an X display (DISPLAY unset or unreachable), empty.
//
// This is the operating system's answer; EnumDisplayModes below is what the
// program calls.
std::vector<TDisplayMode> SystemDisplayModes();

// The refresh rate in whole hertz of a mode given by its timings: pixel clock
// in hertz and total line and frame lengths. A double-scanned mode shows each
// line twice, an interlaced one half the lines per field. Timings that are
// missing (zero) give 60 Hz: virtual servers report modes without them.
inline std::uint32_t ModeRefreshRate(std::uint64_t dotClock, std::uint32_t hTotal,
                                     std::uint32_t vTotal, bool doubleScan, bool interlace) {
    double lines = vTotal;
    if (doubleScan)
        lines *= 2;
    if (interlace)
        lines /= 2;
    if (dotClock == 0 || hTotal == 0 || vTotal == 0)
        return 60;
    return static_cast<std::uint32_t>(
        std::lround(static_cast<double>(dotClock) / (hTotal * lines)));
}

// Where EnumDisplayModes takes its list from: the system unless a test has
// installed a fixed list.
using TDisplayModeSource = std::function<std::vector<TDisplayMode>()>;

namespace display_detail {
inline TDisplayModeSource& Source() {
    static TDisplayModeSource source;
    return source;
}
} // namespace display_detail

inline std::vector<TDisplayMode> EnumDisplayModes() {
    const TDisplayModeSource& source = display_detail::Source();
    return source ? source() : SystemDisplayModes();
}

// Installs source in place of the system (an empty function restores the
// system) and returns the source installed before.
inline TDisplayModeSource SetDisplayModeSource(TDisplayModeSource source) {
    return std::exchange(display_detail::Source(), std::move(source));
}
