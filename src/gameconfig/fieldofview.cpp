#include "gameconfig/fieldofview.h"

#include "config/inifile.h"
#include "gameconfig/internal.h"
#include "system/platform.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

long double FieldOfViewFor(std::uint16_t width, std::uint16_t height) {
    if (height == 0)
        throw EMathError(width == 0 ? "Invalid floating point operation"
                                    : "Floating point division by zero");
    // Every step in long double, which GCC makes 80-bit extended precision on
    // x86 (Linux and mingw-w64): the last digits written depend on it. The
    // factor is the game's own rounding of 180/pi.
    const long double ratio = static_cast<long double>(width) / static_cast<long double>(height);
    const long double halfAngle = 0.5222065L;
    const long double tangent = std::sin(halfAngle) / std::cos(halfAngle);
    return 2.0L * std::atan(tangent * ratio) * 57.2957795L;
}

std::string FieldOfViewText(long double degrees) {
    if (!std::isfinite(degrees))
        throw EMathError("Invalid floating point operation");
    if (degrees == 0)
        return "0";
    // 15 significant digits as d.dddddddddddddde+XX; to_chars ignores the locale.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::scientific, 14);
    const std::string scientific(buffer, result.ptr);
    const std::size_t e = scientific.find('e');
    std::string sign;
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (scientific[i] == '-')
            sign = "-";
        else if (scientific[i] != '.')
            digits += scientific[i];
    }
    const int exponent = std::atoi(scientific.c_str() + e + 1);

    std::string whole, fraction;
    if (exponent >= 0) {
        const std::size_t split = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() < split)
            digits.append(split - digits.size(), '0');
        whole = digits.substr(0, split);
        fraction = digits.substr(split);
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

void SetUserIniData(const TLaunchChoices& choices, const TLauncherConfig& config,
                    std::uint16_t width, std::uint16_t height) {
    const std::string userIniName =
        gameconfig::ModValue(gameconfig::ChosenGame(choices), "UserIniName");
    // The game folder's copy decides, also when the documents folder is used.
    const std::string shipped = config.DeusExPath + userIniName;
    if (!platform::FileExists(shipped))
        FatalError(shipped + " not found.");

    const std::string userIni = config.UserBasePath + userIniName;
    if (config.UseMyDocuments) {
        CreateFolderPath(userIni);
        platform::CopyFileNoOverwrite(shipped, userIni);
    }
    const std::string fov = FieldOfViewText(FieldOfViewFor(width, height));
    TIniFile ini(userIni, TIniText::GameCodePage);
    ini.WriteValue("Engine.PlayerPawn", "DefaultFOV", fov);
    ini.WriteValue("Engine.PlayerPawn", "DesiredFOV", fov);
}

void SetENBData(const TLaunchChoices& choices, const TLauncherConfig& config) {
    const std::string path = config.DeusExPath + "System\\enbseries.ini";
    if (!platform::FileExists(path))
        return;
    TIniFile(path, TIniText::GameCodePage).WriteDigitFlag("GLOBAL", "UseEffect", choices.ENBSeries);
}
