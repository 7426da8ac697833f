#include "gameconfig/tpdetects.h"

#include "config/inifile.h"
#include "config/textutil.h"
#include "gameconfig/internal.h"
#include "system/codepage.h"
#include "system/platform.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace {

std::ptrdiff_t IndexOf(const std::vector<std::string>& lines, std::string_view line) {
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return SameText(l, line); });
    return it == lines.end() ? -1 : it - lines.begin();
}

std::string EntryOf(const std::string& folder, const std::string& mask) {
    return "Paths=" + folder + mask;
}

struct EntryKind {
    const std::string& folder;
    const std::string& mask;
};

// Removes the entries of one add-on, one line of each entry in turn, until
// none is left.
void RemoveEntries(std::vector<std::string>& lines, std::initializer_list<EntryKind> entries) {
    for (bool found = true; found;) {
        found = false;
        for (const EntryKind& e : entries) {
            const TContentEntry at = FindContentEntry(lines, e.folder, e.mask);
            if (at.Position >= 0) {
                lines.erase(lines.begin() + at.Position);
                found = true;
            }
        }
    }
}

} // namespace

TTextLines SplitTextLines(std::string_view text) {
    TTextLines out;
    std::size_t end = text.find('\0');
    if (end == std::string_view::npos) {
        end = text.size();
    } else {
        const std::size_t lineEnd = text.find_last_of("\r\n", end);
        end = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
        out.Tail = std::string(text.substr(end));
    }
    std::size_t pos = 0;
    while (pos < end) {
        std::size_t stop = text.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos || stop > end)
            stop = end;
        out.Lines.emplace_back(text.substr(pos, stop - pos));
        pos = stop;
        if (pos < end && text[pos] == '\r')
            ++pos;
        if (pos < end && text[pos] == '\n' && (pos == stop || text[pos - 1] == '\r'))
            ++pos;
    }
    return out;
}

std::string JoinTextLines(const TTextLines& text) {
    std::size_t size = text.Tail.size();
    for (const std::string& line : text.Lines)
        size += line.size() + 2;
    std::string out;
    out.reserve(size);
    for (const std::string& line : text.Lines)
        out.append(line).append("\r\n");
    return out.append(text.Tail);
}

TContentEntry FindContentEntry(const std::vector<std::string>& lines, const std::string& folder,
                               const std::string& mask) {
    if (folder == kPathNotSet)
        return {};
    const std::string entry = EntryOf(folder, mask);
    if (const std::ptrdiff_t i = IndexOf(lines, entry); i >= 0)
        return {i, true};
    return {IndexOf(lines, ";" + entry), false};
}

void InsertContentEntry(std::vector<std::string>& lines, const std::string& folder,
                        const std::string& mask, const std::string& anchor) {
    if (folder == kPathNotSet)
        return;
    if (const std::ptrdiff_t i = IndexOf(lines, anchor); i >= 0)
        lines.insert(lines.begin() + i, EntryOf(folder, mask));
}

void UpdateContentEntries(std::vector<std::string>& lines, const TLauncherConfig& paths,
                          bool newVision, bool hdtp, bool shifter) {
    RemoveEntries(lines, {{paths.NVTexPath, kTexturesMask}, {paths.NVMapPath, kMapsMask}});
    RemoveEntries(lines, {{paths.HDTPSysPath, kPackagesMask}, {paths.HDTPTexPath, kTexturesMask}});
    RemoveEntries(lines, {{paths.ShifterPath, kPackagesMask}});

    if (newVision) {
        InsertContentEntry(lines, paths.NVTexPath, kTexturesMask, kTexturesAnchor);
        InsertContentEntry(lines, paths.NVMapPath, kMapsMask, kMapsAnchor);
    }
    if (hdtp) {
        InsertContentEntry(lines, paths.HDTPSysPath, kPackagesMask, kPackagesAnchor);
        InsertContentEntry(lines, paths.HDTPTexPath, kTexturesMask, kTexturesAnchor);
    }
    if (shifter && paths.ShifterPath != kPathNotSet) {
        // Shifter's packages go ahead of HDTP's, wherever those are.
        const TContentEntry hdtpEntry = FindContentEntry(lines, paths.HDTPSysPath, kPackagesMask);
        if (hdtpEntry.Position >= 0)
            lines.insert(lines.begin() + hdtpEntry.Position,
                         EntryOf(paths.ShifterPath, kPackagesMask));
        else
            InsertContentEntry(lines, paths.ShifterPath, kPackagesMask, kPackagesAnchor);
    }
}

TLauncherConfig AddOnFoldersInCodePage(const TLauncherConfig& config, unsigned codePage,
                                       const std::string& gameIni, const TLaunchChoices* ticked) {
    TLauncherConfig out = config;
    auto encode = [&](std::string& folder, bool boxTicked) {
        if (folder == kPathNotSet)
            return;
        if (boxTicked) {
            folder = EncodeForFile(gameIni, folder, codePage);
        } else if (auto encoded = platform::Utf8ToCodePage(folder, codePage)) {
            folder = *encoded;
        } else {
            folder = kPathNotSet; // no line of the file can hold it
        }
    };
    const bool nv = ticked && ticked->NewVision, hdtp = ticked && ticked->HDTP;
    encode(out.NVTexPath, nv);
    encode(out.NVMapPath, nv);
    encode(out.HDTPSysPath, hdtp);
    encode(out.HDTPTexPath, hdtp);
    encode(out.ShifterPath, ticked && ticked->Shifter);
    return out;
}

void SetIniDataPaths(const TLaunchChoices& choices, const TLauncherConfig& config) {
    const std::string path =
        config.UserBasePath + gameconfig::ModValue(gameconfig::ChosenGame(choices), "IniFileName");
    const TLauncherConfig folders =
        AddOnFoldersInCodePage(config, platform::GameCodePage(), path, &choices);
    const std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text)
        throw EFileStreamError("Cannot open file " + path);
    TTextLines lines = SplitTextLines(*text);
    UpdateContentEntries(lines.Lines, folders, choices.NewVision, choices.HDTP, choices.Shifter);
    if (!platform::WriteFileAtomic(path, JoinTextLines(lines)))
        throw EFileStreamError("Cannot create file " + path);
}
