// Feeds arbitrary bytes to the reader of a save slot's SaveInfo.dxs. It must
// come back, with nothing or with a save info whose picture is whole.

#include "savegameutils/saveinfo.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto info = ParseSaveInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!info)
        return 0;
    const int w = info->PictureWidth, h = info->PictureHeight;
    const bool whole = w >= 0 && w <= kSaveInfoPictureWidth && h >= 0 &&
                       h <= kSaveInfoPictureHeight && (w == 0) == (h == 0) &&
                       info->PictureRgb.size() == static_cast<std::size_t>(w) * h * 3;
    if (!whole)
        std::abort();
    return 0;
}
