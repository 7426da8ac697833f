/*
 * Collects game installations and holds the path, environment and name helpers that searches such
 * as FindBottles use. A search reads a launcher's files, finds game folders and hands each to
 * AddFolder or AddNative, which turn the host folder into a Windows path and pass the result to
 * Add, where duplicates are dropped. What has to be skipped does not stop the search: it becomes a
 * line in the log, if there is one.
 */
#include "finder.h"

#include "config/textutil.h"
#include "system/hostfs.h"

#include <algorithm>

namespace stores {

namespace {
// Configuration files are small; anything bigger is not one.
constexpr std::size_t kMaxConfigSize = 16u << 20;
} // namespace

void Finder::Note(const std::string& line) {
    if (m_log)
        m_log->push_back(line);
}

void Finder::Add(TInstallation installation) {
    // The prefix is made canonical and the game folder upper-cased, so an installation reached
    // through a symbolic link or spelled in another letter case counts as the same. The first one
    // added stays, with its label and runner.
    const std::string key =
        hostfs::Canonical(installation.Prefix) + "|" + UpperAscii(installation.GameFolder);
    if (m_seen.insert(key).second)
        m_found.push_back(std::move(installation));
}

// installation is the callee's own copy, so a caller can pass the same one for several folders, as
// FindBottles does; only GameFolder differs between the results.
void Finder::AddFolder(TInstallation installation, const std::string& hostFolder) {
    if (!hostfs::IsFolder(installation.Prefix + "/dosdevices")) {
        Note("Skipped " + hostFolder + ": its Wine prefix " + installation.Prefix +
             " does not exist yet");
        return;
    }
    const auto folder = WindowsFolderInPrefix(installation.Prefix, hostFolder);
    if (!folder) {
        Note("Skipped " + hostFolder + ": the prefix " + installation.Prefix +
             " does not reach it");
        return;
    }
    installation.GameFolder = *folder;
    Add(std::move(installation));
}

void Finder::AddNative(TInstallation installation, const std::string& hostFolder) {
    // The empty prefix stands for running without Wine.
    const auto folder = WindowsFolderInPrefix(std::string(), hostFolder);
    if (!folder) {
        Note("Skipped " + hostFolder + ": it has no Windows path");
        return;
    }
    installation.GameFolder = *folder;
    Add(std::move(installation));
}

std::optional<std::string> Finder::ReadConfig(const std::string& path) {
    std::string why;
    auto text = hostfs::ReadSmallFile(path, kMaxConfigSize, &why);
    if (!text)
        Note("Skipped " + path + ": " + why);
    return text;
}

std::optional<keyvalues::Node> Finder::ReadKeyValues(const std::string& path) {
    const auto text = ReadConfig(path);
    if (!text)
        return std::nullopt;
    keyvalues::Node root;
    std::string error;
    if (!keyvalues::Parse(*text, root, error)) {
        Note("Skipped " + path + ": " + error);
        return std::nullopt;
    }
    return root;
}

std::string XdgFolder(const char* variable, const std::string& fallback) {
    std::string value = hostfs::Env(variable);
    // A value that is not an absolute path is ignored like an unset one.
    return !value.empty() && value[0] == '/' ? value : hostfs::HomeFolder() + "/" + fallback;
}

// folder/name, the name matched without regard to letter case when it does
// not exist as written.
std::optional<std::string> ChildIgnoringCase(const std::string& folder, const std::string& name) {
    const std::string exact = folder + "/" + name;
    // The exact spelling is tried first, so with both "System" and "system" present the one asked
    // for wins.
    if (hostfs::NameExists(exact))
        return exact;
    for (const std::string& candidate : hostfs::FolderNames(folder))
        if (SameText(candidate, name))
            return folder + "/" + candidate;
    return std::nullopt;
}

std::optional<std::string> PathIgnoringCase(std::string folder, std::string_view relative) {
    // Takes one part per turn: "System/DeusEx.exe" first resolves "System", perhaps to "system",
    // and then looks for "DeusEx.exe" in there. Empty parts from doubled slashes are skipped, and
    // an empty relative gives folder back unchecked.
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (name.empty())
            continue;
        const auto next = ChildIgnoringCase(folder, name);
        if (!next)
            return std::nullopt;
        folder = *next;
    }
    return folder;
}

bool HoldsGame(const std::string& folder) {
    const auto exe = PathIgnoringCase(folder, "System/DeusEx.exe");
    return exe && hostfs::IsFile(*exe);
}

std::string WithoutTrailingSlash(std::string path) {
    // The size test keeps the root folder "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ExpandHome(const std::string& path) {
    // "~name/x" is left alone: only a tilde that is the whole path or stands before a slash means
    // the home folder here.
    if (path == "~" || path.starts_with("~/"))
        return hostfs::HomeFolder() + path.substr(1);
    return path;
}

// "~/.wine" for a folder below the home folder.
std::string ShortPath(const std::string& path) {
    const std::string home = hostfs::HomeFolder();
    // The slash in the comparison keeps "/home/ab" from being shortened when the home folder is
    // "/home/a".
    if (!home.empty() && home != "/" && path.starts_with(home + "/"))
        return "~" + path.substr(home.size());
    return path;
}

// The game folders below the prefix's drive C: where installers put the game.
std::vector<std::string> GameFoldersInPrefix(const std::string& prefix) {
    static const char* const kUsualFolders[] = {
        "DeusEx",
        "Deus Ex",
        "Games/Deus Ex",
        "Program Files/Deus Ex",
        "Program Files (x86)/Deus Ex",
        "Program Files/Steam/steamapps/common/Deus Ex",
        "Program Files (x86)/Steam/steamapps/common/Deus Ex",
    };
    // GOG's installer and GOG Galaxy name the folder after the edition
    // ("Deus Ex GOTY"): every folder there whose name begins with the game's.
    static const char* const kGogFolders[] = {
        "GOG Games",
        "Program Files (x86)/GOG Galaxy/Games",
        "Program Files/GOG Galaxy/Games",
        "Program Files (x86)/GOG.com",
        "Program Files/GOG.com",
    };
    std::vector<std::string> found;
    const std::string driveC = prefix + "/drive_c";
    if (!hostfs::IsFolder(driveC))
        return found;
    // Drive C:'s names are listed once for all the folders looked for: a
    // player keeps many prefixes, and most hold none of them.
    const std::vector<std::string> top = hostfs::FolderNames(driveC);
    const auto below = [&](std::string_view relative) -> std::optional<std::string> {
        const std::size_t slash = relative.find('/');
        const std::string_view first = relative.substr(0, slash);
        // The binary search for the exact name needs top in sorted order. When it gives no match,
        // the scan takes the first name that differs only in letter case.
        auto name = std::lower_bound(top.begin(), top.end(), first);
        if (name == top.end() || *name != first)
            name = std::find_if(top.begin(), top.end(), [&](const std::string& candidate) {
                return SameText(candidate, first);
            });
        if (name == top.end())
            return std::nullopt;
        return slash == std::string_view::npos
                   ? driveC + "/" + *name
                   : PathIgnoringCase(driveC + "/" + *name, relative.substr(slash + 1));
    };
    for (const char* relative : kUsualFolders)
        if (const auto folder = below(relative); folder && HoldsGame(*folder))
            found.push_back(*folder);
    for (const char* relative : kGogFolders) {
        const auto parent = below(relative);
        if (!parent)
            continue;
        for (const std::string& name : hostfs::FolderNames(*parent)) {
            std::string folded = name;
            std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
            // The prefix test comes first, so the disk is searched for the game only in folders
            // with a fitting name.
            if (folded.starts_with("deus ex") && HoldsGame(*parent + "/" + name))
                found.push_back(*parent + "/" + name);
        }
    }
    return found;
}

std::optional<std::string> FindProgramOnPath(const std::string& name) {
    const std::string path = hostfs::Env("PATH");
    std::size_t start = 0;
    // For "/usr/bin:/bin" the parts start at 0 and 9; the next start, 14, is past the length 13
    // and ends the loop. Empty and relative parts are passed over.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/' && hostfs::IsFile(folder + "/" + name))
            return folder + "/" + name;
        start = end + 1;
    }
    return std::nullopt;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            std::string x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            // Without leading zeros the longer run of digits is the larger number, so runs of any
            // length compare without conversion or overflow: "9" comes before "10" by length, "19"
            // before "20" by text. "0" becomes empty, and "07" equals "7".
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One string has run out, so the one with less left comes first; with nothing left in either,
    // neither is less.
    return a.size() - i < b.size() - j;
}

void SetVariable(std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& name, const std::string& value) {
    // Earlier entries of that name go first, so the variable ends up in the list once, at its end.
    std::erase_if(environment, [&](const auto& entry) { return entry.first == name; });
    environment.emplace_back(name, value);
}

} // namespace stores
