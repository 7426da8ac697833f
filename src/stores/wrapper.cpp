/*
 * Turns the command line a store hands over after "--" into a checked description of the game's
 * installation, and holds the commands the rest of the program asks for. ParseWrapperCommand finds
 * the executable in the arguments, derives the game folder from its path, and takes the prefix
 * from the environment and the runner from the arguments. It returns either a command or a
 * sentence saying why there is none, and stores nothing itself. The setters fill two file-wide
 * slots, and the matching getters give null while a slot is empty.
 */
#include "wrapper.h"

#include "config/textutil.h"
#include "finder.h"
#include "system/hostfs.h"


namespace stores {

namespace {

std::optional<TWrapperCommand> g_command;
std::optional<TStoreCommand> g_started;

// "C:\Games\..." or "\\server\share\...": a path as Windows writes it, where
// the backslash separates the folders too.
bool IsWindowsStylePath(const std::string& path) {
    // The separator after the colon is required, so "C:\Games" counts but "C:Games" does not.
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || path.starts_with("\\\\");
}

const char* Separators(const std::string& path) {
    // In a host path a backslash is an ordinary character of a file name, so only "/" splits
    // there.
    return IsWindowsStylePath(path) ? "/\\" : "/";
}

// The path without its last component and the separators before it.
std::string Parent(const std::string& path) {
    const std::size_t cut = path.find_last_of(Separators(path));
    if (cut == std::string::npos)
        return {};
    std::size_t end = cut;
    // Repeated separators go together: "/games//System" gives "/games".
    while (end > 0 && std::string_view(Separators(path)).find(path[end - 1]) != std::string::npos)
        --end;
    // A cut that reaches the start keeps one character, so the parent of "/System" is "/" and not
    // an empty text, which stands for no parent.
    return path.substr(0, end == 0 ? 1 : end);
}

std::string LastComponent(const std::string& path) {
    const std::size_t cut = path.find_last_of(Separators(path));
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool EndsWithExe(const std::string& arg) {
    // The size test makes ".exe" alone, with no name before it, no match.
    return arg.size() > 4 && SameText(std::string_view(arg).substr(arg.size() - 4), ".exe");
}

// Where the command names Proton: its script "proton", then a verb.
std::optional<std::size_t> ProtonIndex(const std::vector<std::string>& argv) {
    // Stops one short of the end because a verb has to follow the script.
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (LastComponent(argv[i]) == "proton")
            return i;
    return std::nullopt;
}

// Heroic and Lutris are asked first: with Proton, Heroic sets Steam's own
// variables too (SteamAppId=0, SteamGameId=heroic-..., STEAM_COMPAT_DATA_PATH).
std::string StoreName(const TEnvLookup& env) {
    if (!env("HEROIC_APP_NAME").empty() || !env("HEROIC_APP_SOURCE").empty())
        return "Heroic";
    if (!env("LUTRIS_GAME_UUID").empty() || !env("LUTRIS_SKIP_INIT").empty())
        return "Lutris";
    if (!env("SteamGameId").empty() || !env("SteamAppId").empty() ||
        !env("STEAM_COMPAT_DATA_PATH").empty())
        return "Steam";
    return "The store";
}

// Wine's drive Z: is the root of the host's files: the game folder's path
// there when the prefix is not (yet) made, as Proton makes it at the first
// start.
std::string OnDriveZ(const std::string& hostFolder) {
    std::string path = "Z:";
    for (char c : hostFolder)
        path += c == '/' ? '\\' : c;
    // The result ends in exactly one backslash: "/games/dx" becomes "Z:\games\dx\", and "/"
    // becomes "Z:\".
    if (!path.ends_with('\\'))
        path += '\\';
    return path;
}

} // namespace

TWrapperParse ParseWrapperCommand(const std::vector<std::string>& argv, const TEnvLookup& env) {
    const auto fail = [](std::string text) { return TWrapperParse{std::nullopt, std::move(text)}; };
    if (argv.empty())
        return fail("No command follows \"--\". Set Veltrane as the store's wrapper of the game's "
                    "command, for example in Steam's launch options: veltrane -- %command%");

    std::optional<std::size_t> exe;
    const std::optional<std::size_t> proton = ProtonIndex(argv);
    // In "proton run /games/dx/System/a.exe" the script is at 0 and the executable at 2. This
    // place wins over an earlier argument that also ends in ".exe"; only when it does not fit does
    // the loop below take the first such argument.
    if (proton && *proton + 2 < argv.size() && EndsWithExe(argv[*proton + 2]))
        exe = *proton + 2;
    for (std::size_t i = 0; !exe && i < argv.size(); ++i)
        if (EndsWithExe(argv[i]))
            exe = i;
    if (!exe)
        return fail("The command names no game executable (no argument ending in \".exe\"): " +
                    argv.front());

    const std::string& exePath = argv[*exe];
    if (!exePath.starts_with('/') && !IsWindowsStylePath(exePath))
        return fail("The game executable is not named by a full path: " + exePath);
    if (!hostfs::IsFile(exePath))
        return fail("The game does not exist: " + exePath);
    // Two steps up from the file: "/games/dx/System/a.exe" gives "/games/dx/System", then
    // "/games/dx".
    const std::string system = Parent(exePath);
    const std::string gameFolder = Parent(system);
    if (!SameText(LastComponent(system), "System") || gameFolder.empty() ||
        !HoldsGame(gameFolder))
        return fail(exePath + " is not in the System folder of a Deus Ex game folder.");

    TWrapperCommand command;
    command.Argv = argv;
    command.ExeIndex = *exe;
    command.HostGameFolder = gameFolder;

    TInstallation& inst = command.Installation;
    inst.Label = StoreName(env) + ", its launch command";
    const std::string compatData = env("STEAM_COMPAT_DATA_PATH");
    const std::string winePrefix = env("WINEPREFIX");
    // Proton keeps its Wine prefix in "pfx" below the compat data folder, so that variable
    // outranks WINEPREFIX; with neither set, Wine's own default applies.
    inst.Prefix = !compatData.empty()  ? WithoutTrailingSlash(compatData) + "/pfx"
                  : !winePrefix.empty() ? WithoutTrailingSlash(winePrefix)
                                        : hostfs::HomeFolder() + "/.wine";
    // A "proton" after the executable is one of the game's arguments, not the runner. Otherwise
    // the argument just before the executable is taken as Wine, and with the executable first the
    // runner fields stay at their defaults.
    if (proton && *proton < *exe) {
        inst.RunnerKind = TRunnerKind::Proton;
        inst.Runner = argv[*proton];
        inst.CompatData = compatData;
        inst.SteamClient = env("STEAM_COMPAT_CLIENT_INSTALL_PATH");
    } else if (*exe > 0) {
        inst.RunnerKind = TRunnerKind::Wine;
        inst.Runner = argv[*exe - 1];
    }
    // Wine keeps a prefix's drive links in "dosdevices". Once that folder exists its mapping
    // decides, and a game folder it does not reach is an error; drive Z: is assumed only before
    // then.
    const bool prefixMade = hostfs::IsFolder(inst.Prefix + "/dosdevices");
    std::optional<std::string> folder = WindowsFolderInPrefix(inst.Prefix, gameFolder);
    if (!folder && !prefixMade && gameFolder.starts_with('/'))
        folder = OnDriveZ(gameFolder);
    if (!folder)
        return fail("The game folder " + gameFolder + " cannot be reached from the Wine prefix " +
                    inst.Prefix + ".");
    inst.GameFolder = *folder;
    return {std::move(command), {}};
}

std::vector<std::string> CommandBeforeExecutable(const TWrapperCommand& command) {
    // Ends before the executable, so Proton's verb is included; empty when the executable comes
    // first. ExeIndex must lie within Argv, as ParseWrapperCommand ensures.
    return {command.Argv.begin(),
            command.Argv.begin() + static_cast<std::ptrdiff_t>(command.ExeIndex)};
}

void SetWrapperCommand(std::optional<TWrapperCommand> command) {
    g_command = std::move(command);
}

const TWrapperCommand* ActiveWrapperCommand() {
    // The pointer leads into the slot itself, so it must not be kept across a later
    // SetWrapperCommand.
    return g_command ? &*g_command : nullptr;
}

void SetStartedStoreCommand(std::optional<TStoreCommand> command) {
    g_started = std::move(command);
}

const TStoreCommand* StartedStoreCommand() {
    return g_started ? &*g_started : nullptr;
}

} // namespace stores
