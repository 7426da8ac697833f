// Feeds arbitrary bytes as a game INI to the content path entry routines and
// checks what SetIniDataPaths relies on: the lines and the tail survive a
// round trip, every line that is not an add-on entry stays in order, an
// unticked add-on leaves no entry behind, and a second update changes nothing.
// The first byte picks the ticked add-ons and a few odd path settings.

#include "gameconfig/tpdetects.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t flags = size ? data[0] : 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    TLauncherConfig paths;
    paths.NVTexPath = flags & 0x08 ? kPathNotSet : "..\\New Vision\\Textures";
    paths.NVMapPath = "..\\New Vision\\Maps";
    paths.HDTPTexPath = "..\\HDTP\\Textures";
    paths.HDTPSysPath = "..\\HDTP\\System";
    paths.ShifterPath = flags & 0x10   ? ""
                        : flags & 0x20 ? paths.HDTPSysPath
                                       : "..\\Shifter\\System";
    const bool newVision = flags & 1, hdtp = flags & 2, shifter = flags & 4;

    const TTextLines split = SplitTextLines(text);
    const std::string joined = JoinTextLines(split);
    Check(joined.size() >= split.Tail.size() &&
          joined.compare(joined.size() - split.Tail.size(), std::string::npos, split.Tail) == 0);
    const TTextLines again = SplitTextLines(joined);
    Check(again.Lines == split.Lines && again.Tail == split.Tail);

    const std::vector<std::pair<const std::string*, const std::string*>> entries = {
        {&paths.NVTexPath, &kTexturesMask},
        {&paths.NVMapPath, &kMapsMask},
        {&paths.HDTPSysPath, &kPackagesMask},
        {&paths.HDTPTexPath, &kTexturesMask},
        {&paths.ShifterPath, &kPackagesMask}};
    const auto isEntry = [&](const std::string& line) {
        for (const auto& [folder, mask] : entries) {
            if (*folder == kPathNotSet)
                continue;
            const std::string entry = "Paths=" + *folder + *mask;
            if (SameText(line, entry) || SameText(line, ";" + entry))
                return true;
        }
        return false;
    };
    const auto others = [&](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (!isEntry(line))
                out.push_back(line);
        return out;
    };

    std::vector<std::string> lines = split.Lines;
    UpdateContentEntries(lines, paths, newVision, hdtp, shifter);
    Check(others(lines) == others(split.Lines));
    if (!newVision && !hdtp && !shifter)
        for (const std::string& line : lines)
            Check(!isEntry(line));

    std::vector<std::string> twice = lines;
    UpdateContentEntries(twice, paths, newVision, hdtp, shifter);
    Check(twice == lines);
    return 0;
}
