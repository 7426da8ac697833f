#include "installations.h"

#include "finder.h"

#include "config/textutil.h"
#include "system/hostfs.h"
#include "system/registry.h"

#include <set>

// Windows: the game runs on the machine itself, in no prefix. The stores say
// in the registry where they keep it:
// - Steam: HKCU\Software\Valve\Steam "SteamPath" (written with forward
//   slashes, in lower case), and the installer's HKLM\SOFTWARE\Valve\Steam
//   "InstallPath" (32-bit view); its libraries and the game's manifest are
//   read as on Linux.
// - GOG's installer and GOG Galaxy: a key per game below
//   HKLM\SOFTWARE\GOG.com\Games, named by its product id, with the game's
//   folder in "path" and its program in "exe"; the installer is a 32-bit
//   program, so the key is mostly in the 32-bit view.
// Then the folders installers choose by default (C:\DeusEx, Program Files,
// C:\GOG Games\Deus Ex..., Galaxy's Games folder).

namespace {

using registry::TRoot;
using registry::TView;

constexpr TView kViews[] = {TView::Bits64, TView::Bits32};

std::vector<std::string> SteamRootsFromRegistry() {
    std::vector<std::optional<std::string>> candidates{
        registry::ReadText(TRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath")};
    for (TView view : kViews)
        candidates.push_back(
            registry::ReadText(TRoot::LocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", view));
    std::vector<std::string> roots;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        if (!candidate || !hostfs::IsAbsolute(*candidate) || !hostfs::IsFolder(*candidate))
            continue;
        // The name as the folder has it: "C:\Program Files (x86)\Steam" for
        // the registry's "c:/program files (x86)/steam".
        const std::string root = hostfs::Canonical(*candidate);
        if (seen.insert(UpperAscii(root)).second)
            roots.push_back(root);
    }
    return roots;
}

// The folder of a GOG game: its "path", else the folder of its "exe" (the
// game's program lies in its System folder).
std::string GogFolder(TRoot root, const std::string& key, TView view) {
    std::string folder = registry::ReadText(root, key, "path", view).value_or("");
    if (folder.empty()) {
        std::string exe = registry::ReadText(root, key, "exe", view).value_or("");
        const std::size_t cut = exe.find_last_of("\\/");
        if (cut == std::string::npos)
            return {};
        folder = exe.substr(0, cut);
        const std::size_t parent = folder.find_last_of("\\/");
        if (parent != std::string::npos && SameText(folder.substr(parent + 1), "System"))
            folder = folder.substr(0, parent);
    }
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

void FindGog(stores::Finder& finder) {
    const std::string games = "SOFTWARE\\GOG.com\\Games";
    for (TView view : kViews) {
        for (const std::string& id : registry::SubkeyNames(TRoot::LocalMachine, games, view)) {
            const std::string key = games + "\\" + id;
            const std::string folder = GogFolder(TRoot::LocalMachine, key, view);
            if (folder.empty() || !hostfs::IsAbsolute(folder))
                continue;
            if (stores::HoldsGame(folder)) {
                TInstallation installation;
                installation.Label = "GOG";
                finder.AddNative(std::move(installation), folder);
                continue;
            }
            // Other games of GOG are no concern; another Deus Ex (Invisible
            // War, Human Revolution) or a moved game is worth a line.
            std::string name =
                registry::ReadText(TRoot::LocalMachine, key, "gameName", view).value_or("");
            std::string folded = name;
            for (char& c : folded)
                c = LowerAscii(c);
            if (folded.starts_with("deus ex"))
                finder.Note("Skipped GOG's " + name + " in " + folder +
                            ": System\\DeusEx.exe is not there");
        }
    }
}

// The folders installers choose by default: the game's own (C:\DeusEx),
// Program Files, and the folders in which GOG's installer and GOG Galaxy name
// the game's folder after its edition ("Deus Ex GOTY").
void FindDefaultFolders(stores::Finder& finder) {
    std::string drive = hostfs::Env("SystemDrive");
    if (drive.size() != 2 || drive[1] != ':')
        drive = "C:";
    const std::string programs = hostfs::Env("ProgramFiles");
    const std::string programs86 = hostfs::Env("ProgramFiles(x86)");
    const auto usable = [](const std::string& folder) { return hostfs::IsAbsolute(folder); };

    for (const std::string& folder :
         {drive + "\\DeusEx", drive + "\\Deus Ex", drive + "\\Games\\Deus Ex",
          programs + "\\Deus Ex", programs86 + "\\Deus Ex"}) {
        if (!usable(folder) || !stores::HoldsGame(folder))
            continue;
        TInstallation installation;
        installation.Label = folder;
        finder.AddNative(std::move(installation), folder);
    }

    const std::pair<std::string, const char*> parents[] = {
        {drive + "\\GOG Games", "GOG"},
        {programs86 + "\\GOG Galaxy\\Games", "GOG Galaxy"},
        {programs + "\\GOG Galaxy\\Games", "GOG Galaxy"},
        {programs86 + "\\GOG.com", "GOG"},
        {programs + "\\GOG.com", "GOG"},
    };
    for (const auto& [parent, label] : parents) {
        if (!usable(parent))
            continue;
        for (const std::string& name : hostfs::FolderNames(parent)) {
            std::string folded = name;
            for (char& c : folded)
                c = LowerAscii(c);
            const std::string folder = parent + "\\" + name;
            if (!folded.starts_with("deus ex") || !stores::HoldsGame(folder))
                continue;
            TInstallation installation;
            installation.Label = label;
            finder.AddNative(std::move(installation), folder);
        }
    }
}

} // namespace

std::vector<TInstallation> FindInstallations(std::vector<std::string>* log) {
    stores::Finder finder(log);
    stores::FindNativeSteam(finder, SteamRootsFromRegistry());
    FindGog(finder);
    FindDefaultFolders(finder);
    return finder.Result();
}
