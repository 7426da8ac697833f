#pragma once

// A slot's SaveInfo.dxs as the game writes one, with a picture, for the
// History page's tests and its benchmark.

#include "savegameutils/unrealpackage_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace uitest {

struct TSaveInfoFixture {
    std::string Description = "Liberty Island";
    std::string MissionLocation = "UNATCO";
    std::string MapName = "01_NYC_UNATCOIsland";
    int Year = 2026, Month = 12, Day = 18, Hour = 14, Minute = 2;
    // Turns the picture's colours, so that slots look apart.
    int Shade = 0;
};

// The package: the save info, its Texture (P8, 256x128, the picture in its
// top-left 160x120) and the texture's Palette.
inline std::string SaveInfoFile(const TSaveInfoFixture& save) {
    upkg::TPackageWriter w;
    const std::int32_t deusEx = w.Import("Core", "Package", 0, "DeusEx");
    const std::int32_t engine = w.Import("Core", "Package", 0, "Engine");
    const std::int32_t infoClass = w.Import("Core", "Class", deusEx, "DeusExSaveInfo");
    const std::int32_t paletteClass = w.Import("Core", "Class", engine, "Palette");
    const std::int32_t textureClass = w.Import("Core", "Class", engine, "Texture");
    constexpr std::int32_t paletteRef = 2, textureRef = 3; // the exports' order below

    upkg::TProperties info(w);
    info.Int("Year", save.Year).Int("Month", save.Month).Int("Day", save.Day);
    info.Int("Hour", save.Hour).Int("Minute", save.Minute).Int("Second", 0);
    info.Str("Description", save.Description).Str("MissionLocation", save.MissionLocation);
    info.Str("MapName", save.MapName).Object("Snapshot", textureRef);
    w.Export(infoClass, "MyDeusExSaveInfo", info.End());

    // A sky over a horizon and a sun, in colours turned by Shade.
    std::vector<std::uint32_t> colors;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t r = (i + 64u * save.Shade) & 0xFF, g = (255 - i) & 0xFF,
                            b = (i * 2 + 40u * save.Shade) & 0xFF;
        colors.push_back(r << 24 | g << 16 | b << 8 | 0xFF);
    }
    w.Export(paletteClass, "Palette0", upkg::TProperties(w).End() + upkg::PaletteData(colors));

    constexpr int width = 256, height = 128;
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = x - 110, dy = y - 35;
            const bool sun = dx * dx + dy * dy < 400;
            pixels += static_cast<char>(sun ? 250 : y < 80 ? 20 + y : 160 + (x / 8) % 2 * 30);
        }
    upkg::TProperties texture(w);
    texture.Object("Palette", paletteRef).Int("USize", width).Int("VSize", height);
    const std::string properties = texture.End();
    const std::vector<upkg::TMip> mips{{width, height, pixels}};
    w.Export(textureClass, "Texture0", [properties, mips](std::uint32_t at) {
        return properties + upkg::MipData(mips, at + static_cast<std::uint32_t>(properties.size()));
    });
    return w.Build();
}

} // namespace uitest
