#include "process.h"

#include "installations.h"
#include "platform.h"
#include "posix_fd.h"
#include "winrun/protocol.h"

// Linux: the game is a Windows program, so Wine starts it. The launcher runs
//   wine <folder of this program>/winrun.exe "<the whole command line>"
// with posix_spawn, never through a shell, and waits for winrun.exe, which
// starts the game inside the prefix and reports through its exit code.
// Wine's output goes to an unnamed file, never a pipe: Wine's own services
// outlive winrun.exe and would hold a pipe open.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

std::string g_winRunPath;

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsProgram(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program as execvp would find it: a name with a slash as it is, else
// the first match along the PATH.
std::optional<std::string> FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return IsProgram(name) ? std::optional(name) : std::nullopt;
    const char* pathVar = std::getenv("PATH");
    const std::string path = pathVar ? pathVar : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0;;) {
        const std::size_t colon = path.find(':', start);
        const std::string folder = path.substr(start, colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (IsProgram(candidate))
            return candidate;
        if (colon == std::string::npos)
            return std::nullopt;
        start = colon + 1;
    }
}

std::string DefaultWinRunPath() {
    const std::string self = ThisProgramPath();
    if (self.empty())
        return "winrun.exe";
    return self.substr(0, self.rfind('/') + 1) + "winrun.exe";
}

bool NamesUtf8(std::string locale) {
    for (char& c : locale)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
}

// This process's environment with the additions Wine needs, and those of the
// chosen installation: its prefix, Proton's compatibility data and client
// folders, and the variables its store sets for the game.
std::vector<std::string> ChildEnvironment(const TInstallation* chosen) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    const auto get = [&](const std::string& name) -> std::string {
        for (const std::string& entry : env)
            if (entry.starts_with(name + "="))
                return entry.substr(name.size() + 1);
        return {};
    };
    const auto set = [&](const std::string& name, const std::string& value) {
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
        env.push_back(name + "=" + value);
    };

    set("WINEDEBUG", "-all");
    // No offer to install Mono or Gecko into a fresh prefix; the player's
    // own overrides come later and win.
    const std::string overrides = get("WINEDLLOVERRIDES");
    set("WINEDLLOVERRIDES", "mscoree,mshtml=" + (overrides.empty() ? "" : ";" + overrides));

    // Wine turns the command line and file names into Windows text through
    // the character set of LC_CTYPE. Ours are UTF-8; in the C locale Wine
    // would garble every letter outside ASCII.
    const std::string all = get("LC_ALL");
    std::string ctype = all.empty() ? get("LC_CTYPE") : all;
    if (ctype.empty())
        ctype = get("LANG");
    if (!NamesUtf8(ctype))
        set(all.empty() ? "LC_CTYPE" : "LC_ALL", "C.UTF-8");

    if (chosen) {
        if (chosen->RunnerKind == TRunnerKind::Proton) {
            // Proton makes its own prefix setting from the compatibility data.
            std::erase_if(
                env, [](const std::string& entry) { return entry.starts_with("WINEPREFIX="); });
            set("STEAM_COMPAT_DATA_PATH", chosen->CompatData);
            set("STEAM_COMPAT_CLIENT_INSTALL_PATH", chosen->SteamClient);
            // Proton drops LC_ALL and takes HOST_LC_ALL in its place (Steam
            // sets LC_ALL=C for the games); a player's own HOST_LC_ALL wins.
            const std::string locale = get("LC_ALL");
            if (!locale.empty() && get("HOST_LC_ALL").empty())
                set("HOST_LC_ALL", locale);
        } else if (!chosen->Prefix.empty()) {
            set("WINEPREFIX", chosen->Prefix);
        }
        for (const auto& [name, value] : chosen->Environment) {
            // The store's overrides join ours; the player's own still come last.
            if (name == "WINEDLLOVERRIDES" && !value.empty())
                set(name, "mscoree,mshtml=;" + value + (overrides.empty() ? "" : ";" + overrides));
            else
                set(name, value);
        }
    }
    return env;
}

// A file without a name for Wine's output: it disappears with its last user.
posix::Fd OutputFile() {
    for (std::string folder : {EnvValue("TMPDIR"), std::string("/tmp")}) {
        if (folder.empty())
            continue;
        std::string name = folder + "/veltrane-wine-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(name.c_str());
            return posix::Fd(fd);
        }
    }
    return posix::Open("/dev/null", O_WRONLY);
}

// The last line of what winrun.exe or Wine wrote, without its line end.
std::string LastLineOf(int fd) {
    std::string text(64 * 1024, '\0');
    const ssize_t n = posix::RetryOnEintr([&] { return ::pread(fd, text.data(), text.size(), 0); });
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.substr(text.find_last_of("\r\n") + 1);
}

// Whether the file is a Windows program for 32-bit x86 (PE machine 0x14C).
bool Is32BitProgram(const std::string& exePath) {
    const auto host = platform::HostPathOf(exePath);
    if (!host)
        return false;
    const posix::Fd fd = posix::Open(*host, O_RDONLY | O_NONBLOCK);
    unsigned char head[4096];
    const ssize_t n =
        fd ? posix::RetryOnEintr([&] { return ::pread(fd.get(), head, sizeof head, 0); }) : -1;
    if (n < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return false;
    const std::uint32_t pe = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 |
                             static_cast<std::uint32_t>(head[0x3F]) << 24;
    if (pe > static_cast<std::uint32_t>(n) - 6)
        return false;
    return head[pe] == 'P' && head[pe + 1] == 'E' && head[pe + 2] == 0 && head[pe + 3] == 0 &&
           head[pe + 4] == 0x4C && head[pe + 5] == 0x01;
}

class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

struct TSpawnOptions {
    int Input = -1;  // descriptors given to the child as 0, and as 1 and 2
    int Output = -1;
    bool OwnGroup = false;   // a process group of its own
    bool SearchPath = false; // args[0] is looked up on the PATH
};

// Starts args[0] with args and env, never through a shell. The child gets
// no signal mask or handlers of the launcher, and no descriptor above the
// standard three. Returns 0 or the error number.
int Spawn(std::vector<std::string> args, std::vector<std::string> env,
          const TSpawnOptions& options, pid_t* pid) {
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (std::string& entry : strings)
            list.push_back(entry.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    SpawnSettings spawn;
    if (options.Input >= 0)
        ::posix_spawn_file_actions_adddup2(&spawn.actions, options.Input, 0);
    if (options.Output >= 0) {
        ::posix_spawn_file_actions_adddup2(&spawn.actions, options.Output, 1);
        ::posix_spawn_file_actions_adddup2(&spawn.actions, options.Output, 2);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
#endif
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &noSignals);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &allSignals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.OwnGroup) {
        ::posix_spawnattr_setpgroup(&spawn.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&spawn.attributes, flags);
    return options.SearchPath
               ? ::posix_spawnp(pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(),
                                envp.data())
               : ::posix_spawn(pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(),
                               envp.data());
}

std::string WinRunPath() {
    return g_winRunPath.empty() ? DefaultWinRunPath() : g_winRunPath;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// systemWine: the system's Wine ran it; only that one lacks a 32-bit part
// the player can add with wine32 (Proton and the stores' Wines carry theirs).
std::string WinRunFailure(int code, const std::string& exePath, const std::string& output,
                          bool systemWine) {
    const bool is32Bit = systemWine &&
                         (code == winrun::kExitFailed || code == winrun::kExitNotAProgram) &&
                         Is32BitProgram(exePath);
    if (is32Bit)
        return "it is a 32-bit program, which Wine runs with its 32-bit part; install wine32 "
               "(as root: dpkg --add-architecture i386 && apt-get update && apt-get install "
               "wine32)";
    switch (code) {
    case winrun::kExitNotFound:
        return "the file does not exist";
    case winrun::kExitNotAProgram:
        return "it is not a Windows program";
    case winrun::kExitFailed:
        return output.empty() ? "Windows refused to start it" : output;
    default:
        return "Wine could not run winrun.exe (exit code " + std::to_string(code) + ")" +
               (output.empty() ? "" : ": " + output);
    }
}

} // namespace

void SetWinRunPath(const std::string& hostPath) {
    g_winRunPath = hostPath;
}

TRunResult RunProcess(const std::string& exePath, const std::string& params) {
    const auto failed = [&](const std::string& reason) {
        return TRunResult{false, "Cannot start " + exePath + ": " + reason};
    };

    const TInstallation* chosen = ActiveInstallation();
    const bool ownWine = chosen && chosen->RunnerKind != TRunnerKind::SystemWine;
    const std::string wineVar = EnvValue("WINE");
    const std::optional<std::string> wine =
        ownWine ? (IsProgram(chosen->Runner) ? std::optional(chosen->Runner) : std::nullopt)
                : FindProgram(wineVar.empty() ? "wine" : wineVar);
    if (!wine && ownWine)
        return failed("the Wine of " + chosen->Label + " is missing (" + chosen->Runner + ")");
    if (!wine)
        return failed(wineVar.empty() ? "Wine is not installed (no program \"wine\" on the PATH)"
                                      : "Wine is not installed (WINE names \"" + wineVar +
                                            "\", which is no program)");
    const std::string winRun = WinRunPath();
    if (!IsRegularFile(winRun))
        return failed("the helper program winrun.exe is missing (" + winRun + ")");

    // Proton is run the way it runs outside Steam: proton run <program> <arguments>.
    std::vector<std::string> args{*wine};
    if (chosen && chosen->RunnerKind == TRunnerKind::Proton)
        args.push_back("run");
    args.insert(args.end(), {winRun, GameCommandLine(exePath, params)});

    const posix::Fd input = posix::Open("/dev/null", O_RDONLY);
    const posix::Fd output = OutputFile();
    if (!input || !output)
        return failed("no output file for Wine");

    // A process group of its own, as CREATE_NEW_PROCESS_GROUP gives on
    // Windows: a Ctrl+C meant for the launcher's terminal spares the game.
    TSpawnOptions options;
    options.Input = input.get();
    options.Output = output.get();
    options.OwnGroup = true;
    pid_t pid = 0;
    const int error = Spawn(std::move(args), ChildEnvironment(chosen), options, &pid);
    if (error != 0)
        return failed("Wine could not be started (" + std::generic_category().message(error) + ")");

    int status = 0;
    if (posix::RetryOnEintr([&] { return ::waitpid(pid, &status, 0); }) != pid)
        return failed("Wine's process was lost");
    if (WIFSIGNALED(status))
        return failed("Wine was ended by signal " + std::to_string(WTERMSIG(status)));
    const int code = WEXITSTATUS(status);
    if (code == winrun::kExitStarted)
        return {true, {}};
    return failed(WinRunFailure(code, exePath, LastLineOf(output.get()), !ownWine));
}

// Wrapper mode.

namespace {

// The variables Steam gives every program of the game that Veltrane's own
// process leaves out, and the names under which their originals are kept
// for the store's command. "-" marks a variable that was not set.
constexpr const char* kKeptVariables[] = {"LD_PRELOAD", "LD_LIBRARY_PATH"};
constexpr const char* kKeptPrefix = "VELTRANE_STORE_";

// The entries of a colon- (LD_PRELOAD also blank-) separated list that are
// not dropped.
std::string WithoutEntries(const std::string& list, const std::string& separators,
                           bool (*drop)(const std::string&)) {
    std::string kept;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find_first_of(separators, start);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(start, end - start);
        if (!entry.empty() && !drop(entry))
            kept += (kept.empty() ? "" : ":") + entry;
        start = end + 1;
    }
    return kept;
}

bool IsOverlay(const std::string& entry) {
    return entry.find("gameoverlayrenderer.so") != std::string::npos;
}

// A folder of Steam's runtime: ~/.steam/.../ubuntu12_32/steam-runtime/...,
// the pinned libraries and the runtime's own folders.
bool IsSteamRuntimeFolder(const std::string& entry) {
    return entry.find("/steam-runtime") != std::string::npos ||
           entry.find("/ubuntu12_32") != std::string::npos ||
           entry.find("/ubuntu12_64") != std::string::npos;
}

// This process's environment with the store's originals put back.
std::vector<std::string> StoreEnvironment() {
    std::vector<std::string> env;
    std::vector<std::string> restored;
    bool kept = false;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with(kKeptPrefix)) {
            env.push_back(entry);
            continue;
        }
        kept = true;
        const std::string rest = entry.substr(std::string(kKeptPrefix).size());
        const std::size_t eq = rest.find('=');
        if (eq != std::string::npos && rest.substr(eq + 1) != "-")
            restored.push_back(rest.substr(0, eq) + "=" + rest.substr(eq + 2));
    }
    if (!kept)
        return env;
    for (const char* name : kKeptVariables)
        std::erase_if(env, [&](const std::string& entry) {
            return entry.starts_with(std::string(name) + "=");
        });
    env.insert(env.end(), restored.begin(), restored.end());
    return env;
}

std::string FoldedWindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return path;
}

std::string BaseName(const std::string& folded) {
    return folded.substr(folded.find_last_of('\\') + 1);
}

// The first arguments of the process's command line; empty when it cannot be
// read (gone, or another user's).
std::vector<std::string> CommandOf(const std::string& procDir) {
    std::vector<std::string> args;
    posix::Fd fd = posix::Open(procDir + "/cmdline", O_RDONLY);
    if (!fd)
        return args;
    char buffer[4096];
    ssize_t n = posix::RetryOnEintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (n <= 0)
        return args;
    std::string_view all(buffer, static_cast<std::size_t>(n));
    while (!all.empty() && args.size() < 2) {
        const std::size_t end = all.find('\0');
        args.emplace_back(all.substr(0, end));
        all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    }
    return args;
}

bool IsWineProgram(const std::string& procDir) {
    char target[4096];
    const ssize_t n = ::readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    std::string_view path(target, static_cast<std::size_t>(n));
    path = path.substr(path.find_last_of('/') + 1);
    return path.starts_with("wine");
}

std::string RealPathOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string out = real;
    std::free(real);
    return out;
}

// Drive C: of the Wine prefix the process runs in ($WINEPREFIX, else
// ~/.wine, from its own environment); empty when that cannot be read.
std::string DriveCOf(const std::string& procDir) {
    posix::Fd fd = posix::Open(procDir + "/environ", O_RDONLY);
    if (!fd)
        return {};
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = posix::RetryOnEintr([&] {
                         return ::read(fd.get(), buffer, sizeof buffer);
                     })) > 0 &&
                    all.size() < (1u << 20);)
        all.append(buffer, static_cast<std::size_t>(n));
    std::string prefix, home;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\0', at), all.size());
        const std::string_view var(all.data() + at, end - at);
        if (var.starts_with("WINEPREFIX=") && var.size() > 11)
            prefix = var.substr(11);
        else if (var.starts_with("HOME="))
            home = var.substr(5);
        at = end + 1;
    }
    if (prefix.empty() && !home.empty())
        prefix = home + "/.wine";
    return prefix.empty() ? std::string() : RealPathOf(prefix + "/drive_c");
}

} // namespace

void LeaveStoreOverlay(char* argv[]) {
    if (std::getenv("VELTRANE_STORE_LD_PRELOAD"))
        return; // this is the new start already
    const char* preload = std::getenv("LD_PRELOAD");
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    const std::string newPreload = preload ? WithoutEntries(preload, ": ", IsOverlay) : "";
    const std::string newLibraryPath =
        libraryPath ? WithoutEntries(libraryPath, ":", IsSteamRuntimeFolder) : "";
    const bool overlay = preload && std::string(preload).find("gameoverlayrenderer.so") !=
                                        std::string::npos;
    bool runtime = false;
    for (std::size_t start = 0; libraryPath && !runtime;) {
        const std::string list = libraryPath;
        const std::size_t end = list.find(':', start);
        runtime = IsSteamRuntimeFolder(list.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!overlay && !runtime)
        return;
    const std::string self = ThisProgramPath();
    if (self.empty())
        return;
    // The originals, each behind a "=" so that an empty value stays one.
    ::setenv("VELTRANE_STORE_LD_PRELOAD", preload ? ("=" + std::string(preload)).c_str() : "-", 1);
    ::setenv("VELTRANE_STORE_LD_LIBRARY_PATH",
             libraryPath ? ("=" + std::string(libraryPath)).c_str() : "-", 1);
    const auto put = [](const char* name, const std::string& value) {
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    };
    put("LD_PRELOAD", newPreload);
    put("LD_LIBRARY_PATH", newLibraryPath);
    ::execv(self.c_str(), argv);
    // Not started again: go on as we are, with the store's variables back.
    if (preload)
        ::setenv("LD_PRELOAD", preload, 1);
    if (libraryPath)
        ::setenv("LD_LIBRARY_PATH", libraryPath, 1);
    ::unsetenv("VELTRANE_STORE_LD_PRELOAD");
    ::unsetenv("VELTRANE_STORE_LD_LIBRARY_PATH");
}

TStoreCommand StartStoreCommand(const std::vector<std::string>& before, const std::string& exePath,
                                const std::string& params) {
    const auto failed = [&](const std::string& reason) {
        return TStoreCommand{false, "Cannot start " + exePath + ": " + reason, 0};
    };
    const std::string winRun = WinRunPath();
    if (!IsRegularFile(winRun))
        return failed("the helper program winrun.exe is missing (" + winRun + ")");

    std::vector<std::string> args = before;
    if (args.empty()) {
        // The store named the game alone: Wine runs it, as the system's
        // handler of Windows programs would.
        const std::string wineVar = EnvValue("WINE");
        const auto wine = FindProgram(wineVar.empty() ? "wine" : wineVar);
        if (!wine)
            return failed("Wine is not installed (no program \"wine\" on the PATH)");
        args.push_back(*wine);
    }
    args.insert(args.end(), {winRun, "--wait", GameCommandLine(exePath, params)});
    const std::string program = args.front();
    // The store's programs are found as the store's shell would find them.
    TSpawnOptions options;
    options.SearchPath = true;
    pid_t pid = 0;
    const int error = Spawn(std::move(args), StoreEnvironment(), options, &pid);
    if (error != 0)
        return failed("the store's command " + program + " could not be started (" +
                      std::generic_category().message(error) + ")");
    return {true, {}, pid};
}

int WaitForStoreCommand(const TStoreCommand& command) {
    const pid_t pid = static_cast<pid_t>(command.Process);
    int status = 0;
    if (posix::RetryOnEintr([&] { return ::waitpid(pid, &status, 0); }) != pid)
        return 1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool GameIsRunning(const std::string& gameExeWindowsPath) {
    if (gameExeWindowsPath.empty())
        return false;
    const std::string wanted = FoldedWindowsPath(gameExeWindowsPath);
    const std::string wantedName = BaseName(wanted);
    const std::optional<std::string> host = platform::HostPathOf(gameExeWindowsPath);
    const std::optional<std::string> ourDriveC = platform::HostPathOf("C:\\");
    const std::string driveC = ourDriveC ? RealPathOf(*ourDriveC) : std::string();
    const uid_t me = ::getuid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool running = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const std::string dir = "/proc/" + std::string(name);
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || (me != 0 && st.st_uid != me))
            continue;
        for (const std::string& arg : CommandOf(dir)) {
            if (host && arg == *host) {
                running = true;
                break;
            }
            // A Windows path is the game's only in the same Wine prefix.
            const std::string folded = FoldedWindowsPath(arg);
            if (folded == wanted ||
                (BaseName(folded) == wantedName && IsWineProgram(dir))) {
                const std::string theirs = DriveCOf(dir);
                if (theirs.empty() || driveC.empty() || theirs == driveC) {
                    running = true;
                    break;
                }
            }
        }
        if (running)
            break;
    }
    ::closedir(proc);
    return running;
}

std::string ThisProgramPath() {
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= self.size())
        return {};
    self.resize(static_cast<std::size_t>(n));
    return self;
}
