#include "steam.h"

#include "appinfo.h"
#include "finder.h"

#include "config/textutil.h"
#include "system/hostfs.h"

#include <algorithm>
#include <set>

// Steam: <root>/steamapps/libraryfolders.vdf lists the libraries ("SteamApps"
// in libraries that came from Windows); a library holding the game has
// steamapps/appmanifest_6910.acf (its "installdir" below steamapps/common/).
// The game's prefix is steamapps/compatdata/6910/pfx in any library: Steam
// keeps it where it was made when the game moves to another disk.
//
// The Proton is the tool config/config.vdf maps the game to
// (CompatToolMapping), else the one it maps every title to (the "0" entry).
// A name is a custom tool's (a compatibilitytool.vdf of the system's, the
// STEAM_EXTRA_COMPAT_TOOLS_PATHS' or the root's compatibilitytools.d) or one
// of Steam's own tools ("proton_9"), which the app catalogue
// (appcache/appinfo.vdf) gives an app id; the tool app's manifest then names
// its folder below steamapps/common.

namespace stores {

namespace {

std::vector<std::string> g_systemToolFolders;

struct Proton {
    std::string displayName;
    std::string script;
};

struct CustomTool {
    std::string internalName; // as config.vdf names it: the key in compat_tools
    Proton proton;
};

struct Library {
    std::string path;
    std::string steamApps; // its steamapps folder, in the letter case it has
};

// Steam's own tools by the names config.vdf gives them and their app ids:
// used only when the catalogue is missing or does not name the tool.
const std::pair<const char*, const char*> kKnownTools[] = {
    {"proton_experimental", "1493710"}, {"proton_hotfix", "2180100"}, {"proton_11", "4628710"},
    {"proton_10", "3658110"},           {"proton_9", "2805730"},      {"proton_8", "2348590"},
    {"proton_7", "1887720"},            {"proton_63", "1580130"},     {"proton_513", "1420170"},
    {"proton_5", "1245040"},            {"proton_411", "1113280"},    {"proton_42", "1054830"},
    {"proton_316", "961940"},           {"proton_37", "858280"},
};

// Steam's catalogue of apps, read in parts: it is large (tens of megabytes
// on a machine that has been online for a while) and one app of it is
// wanted, only when a name needs it.
class CatalogueFile : public ByteSource {
public:
    explicit CatalogueFile(std::unique_ptr<hostfs::FileReader> file) : m_file(std::move(file)) {}
    std::uint64_t Size() const override { return m_file->Size(); }
    bool ReadAt(std::uint64_t offset, std::size_t size, std::string& out) override {
        return m_file->ReadAt(offset, size, out);
    }

private:
    std::unique_ptr<hostfs::FileReader> m_file;
};

std::optional<std::string> SteamAppsOf(const std::string& library) {
    const auto folder = ChildIgnoringCase(library, "steamapps");
    return folder && hostfs::IsFolder(*folder) ? folder : std::nullopt;
}

std::vector<Library> SteamLibraries(Finder& finder, const std::string& root,
                                    const std::string& rootSteamApps) {
    std::vector<Library> libraries{{root, rootSteamApps}};
    std::set<std::string> seen{hostfs::Canonical(root)};
    std::string file = rootSteamApps + "/libraryfolders.vdf";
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
        if (!hostfs::IsAbsolute(path))
            continue;
        const auto steamApps = SteamAppsOf(path);
        if (!steamApps) {
            finder.Note(
                 "Skipped the Steam library " + path + ": it is not there (a disk not mounted?)");
            continue;
        }
        if (seen.insert(hostfs::Canonical(path)).second)
            libraries.push_back({path, *steamApps});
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

std::vector<std::string> CompatToolFolders(const std::string& root) {
    std::vector<std::string> folders =
        g_systemToolFolders.empty()
            ? std::vector<std::string>{"/usr/share/steam/compatibilitytools.d",
                                       "/usr/local/share/steam/compatibilitytools.d"}
            : g_systemToolFolders;
    const std::string extra = hostfs::Env("STEAM_EXTRA_COMPAT_TOOLS_PATHS");
    for (std::size_t start = 0; start <= extra.size();) {
        const std::size_t colon = std::min(extra.find(':', start), extra.size());
        if (colon > start)
            folders.push_back(WithoutTrailingSlash(extra.substr(start, colon - start)));
        start = colon + 1;
    }
    folders.push_back(root + "/compatibilitytools.d");
    return folders;
}

// The custom tools, from the folder read first to the one read last; a
// later tool of the same name replaces an earlier one.
std::vector<CustomTool> CustomTools(Finder& finder, const std::string& root) {
    std::vector<CustomTool> tools;
    for (const std::string& folder : CompatToolFolders(root)) {
        if (!hostfs::IsFolder(folder))
            continue;
        std::vector<std::string> declarations;
        if (hostfs::IsFile(folder + "/compatibilitytool.vdf"))
            declarations.push_back(folder);
        for (const std::string& name : hostfs::FolderNames(folder))
            if (hostfs::IsFile(folder + "/" + name + "/compatibilitytool.vdf"))
                declarations.push_back(folder + "/" + name);
        for (const std::string& toolFolder : declarations) {
            const auto vdf = finder.ReadKeyValues(toolFolder + "/compatibilitytool.vdf");
            const keyvalues::Node* top = vdf ? vdf->Path({"compatibilitytools"}) : nullptr;
            const keyvalues::Node* list = top ? top->Find("compat_tools") : nullptr;
            if (!list)
                list = top ? top->Find("compat tools") : nullptr;
            if (!list || !list->section) {
                if (vdf)
                    finder.Note("Skipped " + toolFolder +
                                "/compatibilitytool.vdf: it declares no \"compat_tools\"");
                continue;
            }
            for (const keyvalues::Node& tool : list->children) {
                if (!tool.section)
                    continue;
                std::string install = WithoutTrailingSlash(tool.Text("install_path"));
                install = install.empty() || install == "." ? toolFolder
                          : install[0] == '/'               ? install
                                                            : toolFolder + "/" + install;
                const std::string display = tool.Text("display_name");
                if (hostfs::IsFile(install + "/proton"))
                    tools.push_back({tool.key,
                                     {display.empty() ? tool.key : display, install + "/proton"}});
            }
        }
    }
    return tools;
}

// The Proton of the tool app installed in one of the libraries.
std::optional<Proton> ToolApp(Finder& finder, const std::vector<Library>& libraries,
                              const std::string& appId) {
    for (const Library& library : libraries) {
        const std::string manifest = library.steamApps + "/appmanifest_" + appId + ".acf";
        if (!hostfs::NameExists(manifest))
            continue;
        const auto acf = finder.ReadKeyValues(manifest);
        const keyvalues::Node* state = acf ? acf->Path({"AppState"}) : nullptr;
        const std::string installDir = state ? state->Text("installdir") : std::string();
        if (installDir.empty() || installDir.find('/') != std::string::npos || installDir == "..")
            continue;
        const auto script = PathIgnoringCase(library.steamApps, "common/" + installDir + "/proton");
        if (!script || !hostfs::IsFile(*script))
            continue;
        const std::string name = state->Text("name");
        return Proton{name.empty() ? installDir : name, *script};
    }
    return std::nullopt;
}

// What Steam runs the game with: the name config.vdf maps it to, else the
// name of the default for all titles; empty when neither is set.
std::string MappedToolName(Finder& finder, const std::string& root) {
    if (!hostfs::IsFile(root + "/config/config.vdf"))
        return {};
    const auto config = finder.ReadKeyValues(root + "/config/config.vdf");
    const keyvalues::Node* mapping =
        config ? config->Path({"InstallConfigStore", "Software", "Valve", "Steam",
                               "CompatToolMapping"})
               : nullptr;
    if (!mapping)
        return {};
    for (const char* key : {kSteamAppId, "0"})
        if (const keyvalues::Node* entry = mapping->Find(key)) {
            const std::string name = entry->Text("name");
            if (!name.empty())
                return name;
        }
    return {};
}

class ProtonChooser {
public:
    ProtonChooser(Finder& finder, const std::string& root, const std::vector<Library>& libraries)
        : m_finder(finder), m_root(root), m_libraries(libraries) {}

    // The Proton Steam runs the game with; *missing names the tool Steam
    // maps it to when that one is not installed and another stands in.
    std::optional<Proton> Choose(std::string* missing) {
        const std::string name = MappedToolName(m_finder, m_root);
        if (!name.empty()) {
            if (auto proton = ByName(name))
                return proton;
            m_finder.Note("Steam runs the game with " + name +
                          ", which is not installed; taking the newest Proton instead");
            *missing = name;
        }
        return Newest();
    }

private:
    std::optional<Proton> ByName(const std::string& name) {
        const std::vector<CustomTool> custom = CustomTools(m_finder, m_root);
        for (auto tool = custom.rbegin(); tool != custom.rend(); ++tool)
            if (tool->internalName == name)
                return tool->proton;
        std::optional<std::string> appId = FromCatalogue(name);
        if (!appId)
            for (const auto& [known, id] : kKnownTools)
                if (name == known)
                    appId = id;
        return appId ? ToolApp(m_finder, m_libraries, *appId) : std::nullopt;
    }

    std::optional<std::string> FromCatalogue(const std::string& name) {
        const std::string path = m_root + "/appcache/appinfo.vdf";
        if (!hostfs::IsFile(path))
            return std::nullopt;
        std::string why;
        auto file = hostfs::FileReader::Open(path, &why);
        if (!file) {
            m_finder.Note("Skipped " + path + ": " + why);
            return std::nullopt;
        }
        CatalogueFile catalogue(std::move(file));
        auto appId = ToolAppIdFromAppInfo(catalogue, name, &why);
        if (!appId && !why.empty())
            m_finder.Note("Skipped " + path + ": " + why);
        return appId;
    }

    // Steam's own Protons in the libraries' common folders, the highest
    // version first.
    std::optional<Proton> Newest() {
        std::optional<Proton> newest;
        for (const Library& library : m_libraries) {
            const auto common = ChildIgnoringCase(library.steamApps, "common");
            if (!common)
                continue;
            for (const std::string& name : hostfs::FolderNames(*common))
                if (name.starts_with("Proton") && hostfs::IsFile(*common + "/" + name + "/proton") &&
                    (!newest || VersionOf(name) > VersionOf(newest->displayName)))
                    newest = Proton{name, *common + "/" + name + "/proton"};
        }
        if (!newest) {
            const std::vector<CustomTool> custom = CustomTools(m_finder, m_root);
            if (!custom.empty())
                return custom.front().proton;
        }
        return newest;
    }

    Finder& m_finder;
    const std::string& m_root;
    const std::vector<Library>& m_libraries;
};

// The game's compatibility data: in its own library, else in another one.
std::optional<std::string> CompatDataOf(const Library& gameLibrary,
                                        const std::vector<Library>& libraries) {
    const auto in = [](const Library& library) -> std::optional<std::string> {
        const auto compatData =
            PathIgnoringCase(library.steamApps, std::string("compatdata/") + kSteamAppId);
        return compatData && hostfs::IsFolder(*compatData) ? compatData : std::nullopt;
    };
    if (auto own = in(gameLibrary))
        return own;
    for (const Library& library : libraries)
        if (auto other = in(library))
            return other;
    return std::nullopt;
}

std::string StoreName(const std::string& root) {
    if (root.find("/com.valvesoftware.Steam/") != std::string::npos)
        return "Steam (Flatpak)";
    if (root.find("/snap/steam/") != std::string::npos)
        return "Steam (Snap)";
    return "Steam";
}

// The game's folder in the library, from its manifest; nothing, with a log
// line, when the manifest names no folder or the folder holds no game.
std::optional<std::string> GameIn(Finder& finder, const Library& library) {
    const std::string manifest = library.steamApps + "/appmanifest_" + kSteamAppId + ".acf";
    if (!hostfs::NameExists(manifest))
        return std::nullopt;
    const auto acf = finder.ReadKeyValues(manifest);
    const keyvalues::Node* state = acf ? acf->Path({"AppState"}) : nullptr;
    const std::string installDir = state ? state->Text("installdir") : std::string();
    if (installDir.empty() || installDir.find_first_of("/\\") != std::string::npos ||
        installDir == "..") {
        finder.Note("Skipped " + manifest + ": it names no install folder");
        return std::nullopt;
    }
    const auto game = PathIgnoringCase(library.steamApps, "common/" + installDir);
    if (!game || !HoldsGame(*game)) {
        finder.Note("Skipped " + library.steamApps + "/common/" + installDir +
                    ": System/DeusEx.exe is not there");
        return std::nullopt;
    }
    return game;
}

} // namespace

void SetSystemCompatToolFolders(std::vector<std::string> folders) {
    g_systemToolFolders = std::move(folders);
}

std::vector<std::string> SteamRoots() {
    const std::string home = hostfs::HomeFolder();
    const std::string candidates[] = {
        XdgFolder("XDG_DATA_HOME", ".local/share") + "/Steam",
        home + "/.steam/steam",
        home + "/.steam/root",
        home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
        home + "/.var/app/com.valvesoftware.Steam/data/Steam",
        home + "/snap/steam/common/.local/share/Steam",
    };
    std::vector<std::string> roots;
    std::set<std::string> seen;
    for (const std::string& root : candidates)
        if (SteamAppsOf(root) && seen.insert(hostfs::Canonical(root)).second)
            roots.push_back(root);
    return roots;
}

void FindNativeSteam(Finder& finder, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        const auto rootSteamApps = SteamAppsOf(root);
        if (!rootSteamApps)
            continue;
        for (const Library& library : SteamLibraries(finder, root, *rootSteamApps))
            if (const auto game = GameIn(finder, library)) {
                TInstallation installation;
                installation.Label = "Steam";
                finder.AddNative(std::move(installation), *game);
            }
    }
}

void FindSteam(Finder& finder, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        const auto rootSteamApps = SteamAppsOf(root);
        if (!rootSteamApps)
            continue;
        const std::vector<Library> libraries = SteamLibraries(finder, root, *rootSteamApps);
        std::optional<std::optional<Proton>> proton; // read once per root, when needed
        std::string missing;
        for (const Library& library : libraries) {
            const auto game = GameIn(finder, library);
            if (!game)
                continue;
            const auto compatData = CompatDataOf(library, libraries);
            if (!compatData) {
                finder.Note("Skipped " + *game + ": its Proton prefix (compatdata/" +
                            kSteamAppId + " in a Steam library) does not exist yet");
                continue;
            }
            if (!proton)
                proton = ProtonChooser(finder, root, libraries).Choose(&missing);
            if (!*proton) {
                finder.Note("Skipped " + *game + ": no Proton is installed in Steam");
                continue;
            }
            TInstallation installation;
            installation.Label = StoreName(root) + ", " + (*proton)->displayName;
            if (!missing.empty())
                installation.Label += " (Steam's choice, " + missing + ", is not installed)";
            installation.CompatData = *compatData;
            installation.Prefix = *compatData + "/pfx";
            installation.RunnerKind = TRunnerKind::Proton;
            installation.Runner = (*proton)->script;
            installation.SteamClient = root;
            // Proton reads the app id for the game's own fixes. SteamGameId is
            // Steam's alone: with it Proton's steam.exe stays until every
            // program of the prefix has ended.
            installation.Environment.emplace_back("SteamAppId", kSteamAppId);
            if (hostfs::IsFolder(installation.Prefix + "/dosdevices")) {
                finder.AddFolder(std::move(installation), *game);
            } else {
                // A reset prefix: Proton makes pfx again at the next start,
                // with the host's root as drive Z:.
                std::string folder = "Z:" + *game + "/";
                std::replace(folder.begin(), folder.end(), '/', '\\');
                installation.GameFolder = folder;
                finder.Add(std::move(installation));
            }
        }
    }
}

} // namespace stores
