#include "installations.h"

#include "config/keyvalues.h"
#include "config/textutil.h"
#include "platform.h"
#include "posix_fd.h"

// Linux: where the stores keep the game.
//   Steam: <root>/steamapps/libraryfolders.vdf lists the libraries; a library
//     holding the game has steamapps/appmanifest_6910.acf (its "installdir"
//     below steamapps/common/) and the prefix steamapps/compatdata/6910/pfx.
//     The Proton is the one config/config.vdf maps the game to
//     (CompatToolMapping), else the newest one installed; Protons are
//     steamapps/common/*/proton and compatibilitytools.d/*/compatibilitytool.vdf.
//   Heroic: gog_store/installed.json lists the GOG games (install_path);
//     GamesConfig/<appName>.json holds each one's winePrefix and wineVersion.
//   Lutris: games/*.yml, each with game.exe, game.prefix, wine.version (a
//     folder of runners/wine/) and system.env.
//   Bottles: bottles/<name>/bottle.yml (Name, Runner, Path, Custom_Path,
//     Environment_Variables); the bottle's folder is its prefix.
//   Plain prefixes: $WINEPREFIX, ~/.wine and the prefixes below ~/Games (where
//     Heroic and Lutris make theirs), searched in the usual folders.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

constexpr const char* kSteamAppId = "6910";
// Configuration files are small; anything bigger is not one.
constexpr std::size_t kMaxConfigSize = 16u << 20;

std::optional<TInstallation> g_active;

using Log = std::vector<std::string>*;

void Note(Log log, const std::string& line) {
    if (log)
        log->push_back(line);
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string XdgFolder(const char* variable, const std::string& fallback) {
    std::string value = Env(variable);
    return !value.empty() && value[0] == '/' ? value : HomeFolder() + "/" + fallback;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// The text of a regular file; nothing (and a log line) when it is missing,
// unreadable or too big. A named pipe in its place never blocks the reader.
std::optional<std::string> ReadConfig(const std::string& path, Log log) {
    const posix::Fd fd = posix::Open(path, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        Note(log,
             "Skipped " + path + (errno == ENOENT ? ": it is missing" : ": it cannot be read"));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxConfigSize) {
        Note(log, "Skipped " + path + ": not a configuration file");
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n =
            posix::RetryOnEintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (n < 0) {
            Note(log, "Skipped " + path + ": it cannot be read");
            return std::nullopt;
        }
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxConfigSize) {
            Note(log, "Skipped " + path + ": not a configuration file");
            return std::nullopt;
        }
    }
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// folder/name, the name matched without regard to letter case when it does
// not exist as written.
std::optional<std::string> ChildIgnoringCase(const std::string& folder, const std::string& name) {
    const std::string exact = folder + "/" + name;
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0)
        return exact;
    for (const std::string& candidate : FolderNames(folder))
        if (SameText(candidate, name))
            return folder + "/" + candidate;
    return std::nullopt;
}

std::optional<std::string> PathIgnoringCase(std::string folder, std::string_view relative) {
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
    return exe && IsFile(*exe);
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ExpandHome(const std::string& path) {
    if (path == "~" || path.starts_with("~/"))
        return HomeFolder() + path.substr(1);
    return path;
}

// "~/.wine" for a folder below the home folder.
std::string ShortPath(const std::string& path) {
    const std::string home = HomeFolder();
    if (!home.empty() && home != "/" && path.starts_with(home + "/"))
        return "~" + path.substr(home.size());
    return path;
}

// The Windows path of a host folder as a program in the prefix sees it,
// ending with a backslash.
std::optional<std::string> WindowsFolderIn(const std::string& prefix, const std::string& host) {
    std::optional<TInstallation> saved = g_active;
    TInstallation probe;
    probe.Prefix = prefix;
    g_active = probe;
    std::optional<std::string> path = platform::WindowsPathOf(host);
    g_active = std::move(saved);
    if (path && !path->ends_with('\\'))
        *path += '\\';
    return path;
}

// The game folders below the prefix's drive C: where installers put the game.
std::vector<std::string> GameFoldersInPrefix(const std::string& prefix) {
    static const char* const kUsualFolders[] = {
        "DeusEx",
        "Deus Ex",
        "GOG Games/Deus Ex",
        "GOG Games/Deus Ex GOTY",
        "Games/Deus Ex",
        "Program Files/Deus Ex",
        "Program Files (x86)/Deus Ex",
        "Program Files/GOG Galaxy/Games/Deus Ex",
        "Program Files (x86)/GOG Galaxy/Games/Deus Ex",
        "Program Files (x86)/GOG.com/Deus Ex",
        "Program Files/Steam/steamapps/common/Deus Ex",
        "Program Files (x86)/Steam/steamapps/common/Deus Ex",
    };
    std::vector<std::string> found;
    const std::string driveC = prefix + "/drive_c";
    if (!IsFolder(driveC))
        return found;
    for (const char* relative : kUsualFolders)
        if (const auto folder = PathIgnoringCase(driveC, relative); folder && HoldsGame(*folder))
            found.push_back(*folder);
    return found;
}

class Finder {
public:
    explicit Finder(Log log) : m_log(log) {}

    void Add(TInstallation installation) {
        const std::string key =
            Canonical(installation.Prefix) + "|" + UpperAscii(installation.GameFolder);
        if (m_seen.insert(key).second)
            m_found.push_back(std::move(installation));
    }

    // Adds the game folder (a host path) run in the prefix, when the prefix
    // is one and the folder has a Windows path in it.
    void AddFolder(TInstallation installation, const std::string& hostFolder) {
        if (!IsFolder(installation.Prefix + "/dosdevices")) {
            Note(m_log, "Skipped " + hostFolder + ": its Wine prefix " + installation.Prefix +
                            " does not exist yet");
            return;
        }
        const auto folder = WindowsFolderIn(installation.Prefix, hostFolder);
        if (!folder) {
            Note(m_log, "Skipped " + hostFolder + ": the prefix " + installation.Prefix +
                            " does not reach it");
            return;
        }
        installation.GameFolder = *folder;
        Add(std::move(installation));
    }

    void FindSteam();
    void FindHeroic();
    void FindLutris();
    void FindBottles();
    void FindPlainPrefixes();

    std::vector<TInstallation> Result() { return std::move(m_found); }

private:
    struct Proton {
        std::string internalName; // as config.vdf names it
        std::string displayName;
        std::string script;
    };
    std::vector<std::string> SteamRoots() const;
    std::vector<std::string> SteamLibraries(const std::string& root);
    std::vector<Proton> Protons(const std::string& root, const std::vector<std::string>& libraries);
    std::optional<Proton> ChosenProton(const std::string& root, const std::vector<Proton>& protons);
    std::optional<keyvalues::Node> ReadKeyValues(const std::string& path);
    std::optional<nlohmann::json> ReadJson(const std::string& path);
    // mention: when given, a file whose text does not hold it (letter case
    // ignored) is passed over without being parsed.
    std::optional<YAML::Node> ReadYaml(const std::string& path, std::string_view mention = {});

    Log m_log;
    std::vector<TInstallation> m_found;
    std::set<std::string> m_seen;
};

std::optional<keyvalues::Node> Finder::ReadKeyValues(const std::string& path) {
    const auto text = ReadConfig(path, m_log);
    if (!text)
        return std::nullopt;
    keyvalues::Node root;
    std::string error;
    if (!keyvalues::Parse(*text, root, error)) {
        Note(m_log, "Skipped " + path + ": " + error);
        return std::nullopt;
    }
    return root;
}

std::optional<nlohmann::json> Finder::ReadJson(const std::string& path) {
    const auto text = ReadConfig(path, m_log);
    if (!text)
        return std::nullopt;
    nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        Note(m_log, "Skipped " + path + ": not valid JSON");
        return std::nullopt;
    }
    return json;
}

std::optional<YAML::Node> Finder::ReadYaml(const std::string& path, std::string_view mention) {
    const auto text = ReadConfig(path, m_log);
    if (!text)
        return std::nullopt;
    if (!mention.empty()) {
        std::string folded(*text);
        std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
        if (folded.find(mention) == std::string::npos)
            return std::nullopt;
    }
    try {
        YAML::Node node = YAML::Load(*text);
        if (node.IsMap())
            return node;
    } catch (const std::exception&) {
    }
    Note(m_log, "Skipped " + path + ": not valid YAML");
    return std::nullopt;
}

// A text of a JSON object, or empty.
std::string JsonText(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A scalar of a YAML map as text, or empty.
std::string YamlText(const YAML::Node& map, const char* key) {
    try {
        if (map.IsMap()) {
            const YAML::Node value = map[key];
            if (value.IsScalar())
                return value.Scalar();
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> YamlPairs(const YAML::Node& map) {
    std::vector<std::pair<std::string, std::string>> pairs;
    try {
        if (!map.IsMap())
            return pairs;
        for (const auto& entry : map)
            if (entry.first.IsScalar() && entry.second.IsScalar() && !entry.first.Scalar().empty())
                pairs.emplace_back(entry.first.Scalar(), entry.second.Scalar());
    } catch (const std::exception&) {
    }
    return pairs;
}

YAML::Node YamlChild(const YAML::Node& map, const char* key) {
    try {
        if (map.IsMap())
            return map[key];
    } catch (const std::exception&) {
    }
    return YAML::Node();
}

// --- Steam ----------------------------------------------------------------

std::vector<std::string> Finder::SteamRoots() const {
    const std::string home = HomeFolder();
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
        if (IsFolder(root + "/steamapps") && seen.insert(Canonical(root)).second)
            roots.push_back(root);
    return roots;
}

std::vector<std::string> Finder::SteamLibraries(const std::string& root) {
    std::vector<std::string> libraries{root};
    std::set<std::string> seen{Canonical(root)};
    std::string file = root + "/steamapps/libraryfolders.vdf";
    if (!IsFile(file) && IsFile(root + "/config/libraryfolders.vdf"))
        file = root + "/config/libraryfolders.vdf";
    const auto vdf = ReadKeyValues(file);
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
        if (!IsFolder(path + "/steamapps")) {
            Note(m_log,
                 "Skipped the Steam library " + path + ": it is not there (a disk not mounted?)");
            continue;
        }
        if (seen.insert(Canonical(path)).second)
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

std::vector<Finder::Proton> Finder::Protons(const std::string& root,
                                            const std::vector<std::string>& libraries) {
    std::vector<Proton> protons;
    for (const std::string& library : libraries) {
        const std::string common = library + "/steamapps/common";
        for (const std::string& name : FolderNames(common))
            if (name.starts_with("Proton") && IsFile(common + "/" + name + "/proton"))
                protons.push_back({{}, name, common + "/" + name + "/proton"});
    }
    const std::string tools = root + "/compatibilitytools.d";
    for (const std::string& name : FolderNames(tools)) {
        const std::string folder = tools + "/" + name;
        if (!IsFile(folder + "/compatibilitytool.vdf"))
            continue;
        const auto vdf = ReadKeyValues(folder + "/compatibilitytool.vdf");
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
            if (IsFile(install + "/proton"))
                protons.push_back(
                    {tool.key, display.empty() ? tool.key : display, install + "/proton"});
        }
    }
    return protons;
}

std::optional<Finder::Proton> Finder::ChosenProton(const std::string& root,
                                                   const std::vector<Proton>& protons) {
    if (protons.empty())
        return std::nullopt;
    std::string mapped;
    if (IsFile(root + "/config/config.vdf")) {
        const auto config = ReadKeyValues(root + "/config/config.vdf");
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
        Note(m_log, "Steam maps the game to " + mapped +
                        ", which is not installed; taking the newest Proton");
    }
    const Proton* newest = nullptr;
    for (const Proton& proton : protons)
        if (proton.internalName.empty() &&
            (!newest || VersionOf(proton.displayName) > VersionOf(newest->displayName)))
            newest = &proton;
    return newest ? *newest : protons.front();
}

void Finder::FindSteam() {
    for (const std::string& root : SteamRoots()) {
        const std::vector<std::string> libraries = SteamLibraries(root);
        std::vector<Proton> protons;
        bool protonsRead = false;
        for (const std::string& library : libraries) {
            const std::string manifest = library + "/steamapps/appmanifest_" + kSteamAppId + ".acf";
            if (!Exists(manifest))
                continue;
            const auto acf = ReadKeyValues(manifest);
            const keyvalues::Node* state = acf ? acf->Path({"AppState"}) : nullptr;
            const std::string installDir = state ? state->Text("installdir") : std::string();
            if (installDir.empty() || installDir.find('/') != std::string::npos ||
                installDir == "..") {
                Note(m_log, "Skipped " + manifest + ": it names no install folder");
                continue;
            }
            const std::string game = library + "/steamapps/common/" + installDir;
            if (!HoldsGame(game)) {
                Note(m_log, "Skipped " + game + ": System/DeusEx.exe is not there");
                continue;
            }
            if (!protonsRead) {
                protons = Protons(root, libraries);
                protonsRead = true;
            }
            const auto proton = ChosenProton(root, protons);
            if (!proton) {
                Note(m_log, "Skipped " + game + ": no Proton is installed in Steam");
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
            AddFolder(std::move(installation), game);
        }
    }
}

// --- Heroic ---------------------------------------------------------------

void Finder::FindHeroic() {
    const std::string configs[] = {
        XdgFolder("XDG_CONFIG_HOME", ".config") + "/heroic",
        HomeFolder() + "/.var/app/com.heroicgameslauncher.hgl/config/heroic",
    };
    for (const std::string& config : configs) {
        const std::string list = config + "/gog_store/installed.json";
        if (!IsFile(list))
            continue;
        const auto installed = ReadJson(list);
        if (!installed)
            continue;
        const auto games = installed->find("installed");
        if (games == installed->end() || !games->is_array()) {
            Note(m_log, "Skipped " + list + ": it lists no games");
            continue;
        }
        for (const nlohmann::json& game : *games) {
            const std::string appName = JsonText(game, "appName");
            const std::string folder =
                WithoutTrailingSlash(ExpandHome(JsonText(game, "install_path")));
            if (appName.empty() || appName.find('/') != std::string::npos || folder.empty() ||
                !HoldsGame(folder))
                continue;
            const std::string settingsFile = config + "/GamesConfig/" + appName + ".json";
            const auto settingsJson = ReadJson(settingsFile);
            if (!settingsJson)
                continue;
            const nlohmann::json& settings =
                settingsJson->contains(appName) ? (*settingsJson)[appName] : *settingsJson;
            const std::string prefix =
                WithoutTrailingSlash(ExpandHome(JsonText(settings, "winePrefix")));
            const nlohmann::json wine = settings.is_object() && settings.contains("wineVersion")
                                            ? settings["wineVersion"]
                                            : nlohmann::json();
            const std::string bin = JsonText(wine, "bin");
            if (prefix.empty() || bin.empty()) {
                Note(m_log, "Skipped " + settingsFile + ": it names no Wine prefix or Wine");
                continue;
            }
            std::string name = JsonText(wine, "name");
            for (const char* lead : {"Wine - ", "Proton - "})
                if (name.starts_with(lead))
                    name = name.substr(std::string_view(lead).size());
            TInstallation installation;
            installation.Label = "Heroic, GOG, " + (name.empty() ? bin : name);
            installation.Runner = bin;
            if (JsonText(wine, "type") == "proton") {
                installation.RunnerKind = TRunnerKind::Proton;
                installation.CompatData = prefix;
                installation.Prefix = prefix + "/pfx";
                const auto roots = SteamRoots();
                installation.SteamClient =
                    roots.empty() ? HomeFolder() + "/.steam/steam" : roots.front();
            } else {
                installation.RunnerKind = TRunnerKind::Wine;
                installation.Prefix = prefix;
            }
            // Heroic's own spelling of the key, and the right one in case it is fixed.
            for (const char* key : {"enviromentOptions", "environmentOptions"}) {
                if (!settings.is_object() || !settings.contains(key) || !settings[key].is_array())
                    continue;
                for (const nlohmann::json& option : settings[key]) {
                    const std::string variable = JsonText(option, "key");
                    if (!variable.empty())
                        installation.Environment.emplace_back(variable, JsonText(option, "value"));
                }
            }
            AddFolder(std::move(installation), folder);
        }
    }
}

// --- Lutris ---------------------------------------------------------------

void Finder::FindLutris() {
    const std::string home = HomeFolder();
    const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share") + "/lutris";
    const std::string flatpak = home + "/.var/app/net.lutris.Lutris";
    const std::pair<std::string, std::string> places[] = {
        {XdgFolder("XDG_CONFIG_HOME", ".config") + "/lutris/games", data + "/runners/wine"},
        {data + "/games", data + "/runners/wine"},
        {flatpak + "/config/lutris/games", flatpak + "/data/lutris/runners/wine"},
        {flatpak + "/data/lutris/games", flatpak + "/data/lutris/runners/wine"},
    };
    for (const auto& [games, runners] : places) {
        for (const std::string& name : FolderNames(games)) {
            if (!name.ends_with(".yml"))
                continue;
            const std::string file = games + "/" + name;
            // Players keep many games in Lutris; only ours is read through.
            const auto yaml = ReadYaml(file, "deusex.exe");
            if (!yaml)
                continue;
            const YAML::Node game = YamlChild(*yaml, "game");
            std::string exe = ExpandHome(YamlText(game, "exe"));
            std::string prefix = WithoutTrailingSlash(ExpandHome(YamlText(game, "prefix")));
            if (prefix.empty())
                prefix = home + "/.wine";
            if (!exe.empty() && exe[0] != '/')
                exe = prefix + "/" + exe;
            // The game's folder holds System/DeusEx.exe.
            const std::size_t slash = exe.rfind('/');
            if (slash == std::string::npos || !SameText(exe.substr(slash + 1), "DeusEx.exe"))
                continue;
            const std::string system = exe.substr(0, slash);
            const std::size_t up = system.rfind('/');
            if (up == std::string::npos || !SameText(system.substr(up + 1), "System"))
                continue;
            const std::string folder = system.substr(0, up);
            if (!HoldsGame(folder)) {
                Note(m_log, "Skipped " + file + ": " + exe + " is not there");
                continue;
            }
            TInstallation installation;
            installation.Prefix = prefix;
            const std::string version = YamlText(YamlChild(*yaml, "wine"), "version");
            const std::string wine = runners + "/" + version + "/bin/wine";
            if (!version.empty() && version.find('/') == std::string::npos && IsFile(wine)) {
                installation.RunnerKind = TRunnerKind::Wine;
                installation.Runner = wine;
                installation.Label = "Lutris, " + version;
            } else {
                if (!version.empty() && version != "system")
                    Note(m_log, file + ": the Wine " + version +
                                    " is not installed; using the system's Wine");
                installation.Label = "Lutris, system Wine";
            }
            installation.Environment = YamlPairs(YamlChild(YamlChild(*yaml, "system"), "env"));
            AddFolder(std::move(installation), folder);
        }
    }
}

// --- Bottles --------------------------------------------------------------

void Finder::FindBottles() {
    const std::string places[] = {
        XdgFolder("XDG_DATA_HOME", ".local/share") + "/bottles",
        HomeFolder() + "/.var/app/com.usebottles.bottles/data/bottles",
    };
    for (const std::string& place : places) {
        const std::string bottles = place + "/bottles";
        for (const std::string& name : FolderNames(bottles)) {
            const std::string file = bottles + "/" + name + "/bottle.yml";
            if (!IsFile(file))
                continue;
            const auto yaml = ReadYaml(file);
            if (!yaml)
                continue;
            std::string prefix = bottles + "/" + name;
            // A custom path holds the bottle elsewhere (Bottles writes true or the folder).
            const std::string custom = YamlText(*yaml, "Custom_Path");
            if (!custom.empty() && !SameText(custom, "false") && !YamlText(*yaml, "Path").empty())
                prefix = WithoutTrailingSlash(ExpandHome(YamlText(*yaml, "Path")));
            const std::string runner = YamlText(*yaml, "Runner");
            const std::string wine = place + "/runners/" + runner + "/bin/wine";
            std::string title = YamlText(*yaml, "Name");
            TInstallation installation;
            installation.Prefix = prefix;
            if (!runner.empty() && runner.find('/') == std::string::npos && IsFile(wine)) {
                installation.RunnerKind = TRunnerKind::Wine;
                installation.Runner = wine;
            }
            installation.Label = "Bottles, " + (title.empty() ? name : title) +
                                 (runner.empty() ? std::string() : ", " + runner);
            installation.Environment = YamlPairs(YamlChild(*yaml, "Environment_Variables"));
            for (const std::string& folder : GameFoldersInPrefix(prefix))
                AddFolder(installation, folder);
        }
    }
}

// --- plain prefixes -------------------------------------------------------

void Finder::FindPlainPrefixes() {
    std::vector<std::string> prefixes;
    if (const std::string prefix = Env("WINEPREFIX"); !prefix.empty())
        prefixes.push_back(WithoutTrailingSlash(prefix));
    prefixes.push_back(HomeFolder() + "/.wine");
    // Where Heroic and Lutris make prefixes by default, for games installed
    // in them by hand (Proton's prefixes keep the Wine prefix in pfx).
    for (const std::string& parent :
         {HomeFolder() + "/Games/Heroic/Prefixes", HomeFolder() + "/Games"})
        for (const std::string& name : FolderNames(parent))
            for (const std::string& prefix : {parent + "/" + name, parent + "/" + name + "/pfx"})
                if (IsFolder(prefix + "/drive_c"))
                    prefixes.push_back(prefix);
    for (const std::string& prefix : prefixes) {
        TInstallation installation;
        installation.Prefix = prefix;
        installation.Label = "Wine prefix " + ShortPath(prefix);
        for (const std::string& folder : GameFoldersInPrefix(prefix))
            AddFolder(installation, folder);
    }
}

} // namespace

std::vector<TInstallation> FindInstallations(std::vector<std::string>* log) {
    Finder finder(log);
    finder.FindSteam();
    finder.FindHeroic();
    finder.FindLutris();
    finder.FindBottles();
    finder.FindPlainPrefixes();
    return finder.Result();
}

void SetActiveInstallation(std::optional<TInstallation> installation) {
    g_active = std::move(installation);
}

const TInstallation* ActiveInstallation() {
    return g_active ? &*g_active : nullptr;
}

std::string PrefixUserName() {
    const std::string login = platform::CurrentUserName();
    const auto users = platform::HostPathOf("C:\\users\\");
    if (!users || !IsFolder(*users))
        return login;
    std::vector<std::string> names;
    for (const std::string& name : FolderNames(*users))
        if (!SameText(name, "Public") && !SameText(name, "Default") &&
            !SameText(name, "All Users") && IsFolder(*users + "/" + name))
            names.push_back(name);
    if (std::find(names.begin(), names.end(), login) != names.end())
        return login;
    if (std::find(names.begin(), names.end(), "steamuser") != names.end())
        return "steamuser";
    return names.size() == 1 ? names.front() : login;
}
