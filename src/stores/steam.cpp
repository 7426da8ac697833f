#include "finder.h"

#include "config/textutil.h"
#include "system/hostfs.h"

#include <algorithm>
#include <set>

// Steam: <root>/steamapps/libraryfolders.vdf lists the libraries; a library
// holding the game has steamapps/appmanifest_6910.acf (its "installdir" below
// steamapps/common/) and the prefix steamapps/compatdata/6910/pfx. The Proton
// is the one config/config.vdf maps the game to (CompatToolMapping), else the
// newest one installed; Protons are steamapps/common/*/proton and
// compatibilitytools.d/*/compatibilitytool.vdf.

namespace stores {

std::vector<std::string> SteamRoots() {
    const std::string home = hostfs::HomeFolder();
    const std::string candidates[] = {
        XdgFolder("XDG_DATA_HOME", ".local/share") + "/Steam",
        home + "/.steam/steam",
        home + "/.steam/root",
        home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
        home + "/.var/app/com.valvesoftware.Steam/data/Steam",
    };
    std::vector<std::string> roots;
    std::set<std::string> seen;
    for (const std::string& root : candidates)
        if (hostfs::IsFolder(root + "/steamapps") && seen.insert(hostfs::Canonical(root)).second)
            roots.push_back(root);
    return roots;
}

namespace {

struct Proton {
    std::string internalName; // as config.vdf names it
    std::string displayName;
    std::string script;
};

std::vector<std::string> SteamLibraries(Finder& finder, const std::string& root) {
    std::vector<std::string> libraries{root};
    std::set<std::string> seen{hostfs::Canonical(root)};
    std::string file = root + "/steamapps/libraryfolders.vdf";
    if (!hostfs::IsFile(file) && hostfs::IsFile(root + "/config/libraryfolders.vdf"))
        file = root + "/config/libraryfolders.vdf";
    const auto vdf = finder.ReadKeyValues(file);
    const keyvalues::Node* list = vdf ? vdf->Path({"libraryfolders"}) : nullptr;
    if (!list)
        return libraries;
    for (const keyvalues::Node& entry : list->children) {
        // Steam once wrote "1" "/path"; now each library is a section with "path".
        const bool numbered =
            !entry.key.empty() && std::all_of(entry.key.begin(), entry.key.end(),
                                              [](char c) { return c >= '0' && c <= '9'; });
        if (!numbered)
            continue;
        const std::string path =
            WithoutTrailingSlash(entry.section ? entry.Text("path") : entry.value);
        if (path.empty() || path[0] != '/')
            continue;
        if (!hostfs::IsFolder(path + "/steamapps")) {
            finder.Note(
                 "Skipped the Steam library " + path + ": it is not there (a disk not mounted?)");
            continue;
        }
        if (seen.insert(hostfs::Canonical(path)).second)
            libraries.push_back(path);
    }
    return libraries;
}

// The numbers in a Proton's name, for finding the newest: "Proton 8.0" {8, 0}.
std::vector<long> VersionOf(const std::string& name) {
    std::vector<long> numbers;
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] >= '0' && name[i] <= '9') {
            long n = 0;
            while (i < name.size() && name[i] >= '0' && name[i] <= '9' && n < 100000000)
                n = n * 10 + (name[i++] - '0');
            numbers.push_back(n);
        } else {
            ++i;
        }
    }
    return numbers;
}

// Steam's internal name of an official Proton from its folder name:
// "Proton 8.0" is proton_8, "Proton 6.3" proton_63, "Proton - Experimental"
// proton_experimental. Compared in this squeezed form.
std::string SqueezedToolName(std::string name) {
    std::string out;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += LowerAscii(c);
    while (out.ends_with(".0"))
        out.resize(out.size() - 2);
    std::erase(out, '.');
    return out;
}

std::vector<Proton> Protons(Finder& finder, const std::string& root,
                            const std::vector<std::string>& libraries) {
    std::vector<Proton> protons;
    for (const std::string& library : libraries) {
        const std::string common = library + "/steamapps/common";
        for (const std::string& name : hostfs::FolderNames(common))
            if (name.starts_with("Proton") && hostfs::IsFile(common + "/" + name + "/proton"))
                protons.push_back({{}, name, common + "/" + name + "/proton"});
    }
    const std::string tools = root + "/compatibilitytools.d";
    for (const std::string& name : hostfs::FolderNames(tools)) {
        const std::string folder = tools + "/" + name;
        if (!hostfs::IsFile(folder + "/compatibilitytool.vdf"))
            continue;
        const auto vdf = finder.ReadKeyValues(folder + "/compatibilitytool.vdf");
        const keyvalues::Node* list =
            vdf ? vdf->Path({"compatibilitytools", "compat tools"}) : nullptr;
        if (!list)
            continue;
        for (const keyvalues::Node& tool : list->children) {
            if (!tool.section)
                continue;
            std::string install = tool.Text("install_path");
            install = install.empty() || install == "." ? folder
                      : install[0] == '/'               ? install
                                                        : folder + "/" + install;
            const std::string display = tool.Text("display_name");
            if (hostfs::IsFile(install + "/proton"))
                protons.push_back(
                    {tool.key, display.empty() ? tool.key : display, install + "/proton"});
        }
    }
    return protons;
}

std::optional<Proton> ChosenProton(Finder& finder, const std::string& root,
                                   const std::vector<Proton>& protons) {
    if (protons.empty())
        return std::nullopt;
    std::string mapped;
    if (hostfs::IsFile(root + "/config/config.vdf")) {
        const auto config = finder.ReadKeyValues(root + "/config/config.vdf");
        const keyvalues::Node* mapping = config
                                             ? config->Path({"InstallConfigStore", "Software",
                                                             "Valve", "Steam", "CompatToolMapping"})
                                             : nullptr;
        if (const keyvalues::Node* game = mapping ? mapping->Find(kSteamAppId) : nullptr)
            mapped = game->Text("name");
    }
    if (!mapped.empty()) {
        for (const Proton& proton : protons)
            if (proton.internalName == mapped)
                return proton;
        for (const Proton& proton : protons)
            if (proton.internalName.empty() &&
                SqueezedToolName(proton.displayName) == SqueezedToolName(mapped))
                return proton;
        finder.Note("Steam maps the game to " + mapped +
                        ", which is not installed; taking the newest Proton");
    }
    const Proton* newest = nullptr;
    for (const Proton& proton : protons)
        if (proton.internalName.empty() &&
            (!newest || VersionOf(proton.displayName) > VersionOf(newest->displayName)))
            newest = &proton;
    return newest ? *newest : protons.front();
}

} // namespace

void FindSteam(Finder& finder, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        const std::vector<std::string> libraries = SteamLibraries(finder, root);
        std::vector<Proton> protons;
        bool protonsRead = false;
        for (const std::string& library : libraries) {
            const std::string manifest = library + "/steamapps/appmanifest_" + kSteamAppId + ".acf";
            if (!hostfs::NameExists(manifest))
                continue;
            const auto acf = finder.ReadKeyValues(manifest);
            const keyvalues::Node* state = acf ? acf->Path({"AppState"}) : nullptr;
            const std::string installDir = state ? state->Text("installdir") : std::string();
            if (installDir.empty() || installDir.find('/') != std::string::npos ||
                installDir == "..") {
                finder.Note("Skipped " + manifest + ": it names no install folder");
                continue;
            }
            const std::string game = library + "/steamapps/common/" + installDir;
            if (!HoldsGame(game)) {
                finder.Note("Skipped " + game + ": System/DeusEx.exe is not there");
                continue;
            }
            if (!protonsRead) {
                protons = Protons(finder, root, libraries);
                protonsRead = true;
            }
            const auto proton = ChosenProton(finder, root, protons);
            if (!proton) {
                finder.Note("Skipped " + game + ": no Proton is installed in Steam");
                continue;
            }
            TInstallation installation;
            const bool flatpak = root.find("/com.valvesoftware.Steam/") != std::string::npos;
            installation.Label =
                std::string(flatpak ? "Steam (Flatpak), " : "Steam, ") + proton->displayName;
            installation.CompatData = library + "/steamapps/compatdata/" + kSteamAppId;
            installation.Prefix = installation.CompatData + "/pfx";
            installation.RunnerKind = TRunnerKind::Proton;
            installation.Runner = proton->script;
            installation.SteamClient = root;
            installation.Environment.emplace_back("SteamAppId", kSteamAppId);
            installation.Environment.emplace_back("SteamGameId", kSteamAppId);
            finder.AddFolder(std::move(installation), game);
        }
    }
}

} // namespace stores
