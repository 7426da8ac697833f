#pragma once

// The launcher's own configuration: the settings folder, the three launcher
// files restored from their defaults, the path settings and the start-up
// verdict, and the small routines the rest of the program shares.

#include <functional>
#include <stdexcept>
#include <string>

// The marker of a path setting that is not set.
inline const std::string kPathNotSet = "Error";

inline const std::string kLoaderIni = "Loader.ini";
inline const std::string kModsIni = "Mods.ini";
inline const std::string kRenderersIni = "Renderers.ini";

// Program-wide configuration, used on the user-interface thread only.
struct TLauncherConfig {
    // The path settings, as stored in Loader.ini [Paths] or kPathNotSet.
    std::string DeusExPath;
    std::string NVTexPath;
    std::string NVMapPath;
    std::string HDTPTexPath;
    std::string HDTPSysPath;
    std::string ShifterPath;
    // Whether the game's files live under the documents folder, and the
    // folder they live under (ending with a backslash).
    bool UseMyDocuments = false;
    std::string UserBasePath;
};
extern TLauncherConfig Config;

// Start-up verdicts of LoadLauncherConfig.
inline constexpr int kVerdictReady = 0;       // game folder exists, all files were there
inline constexpr int kVerdictRestored = 1;    // game folder exists, a file was restored
inline constexpr int kVerdictPathNotSet = 2;  // DeusExPath is not set
inline constexpr int kVerdictPathMissing = 3; // DeusExPath is not an existing folder

// The settings folder, ending with a backslash; created when missing.
std::string GetSettingsFolder();
// A folder below the settings folder (relative, ending with a backslash) to
// use as the settings folder from now on; empty goes back to the shared one.
void SetSettingsSubfolder(const std::string& subfolder);

// Restores missing launcher files, loads the path settings into Config and
// returns the start-up verdict. Raises std::runtime_error when a launcher
// file cannot be written.
int LoadLauncherConfig();

// Writes the data resource of that name byte for byte to the file. Raises
// std::runtime_error with the failing file operation's text.
void SaveResourceToFile(const std::string& resourceName, const std::string& fileName);

// Creates every folder along the folder part of the path; reports nothing.
void CreateFolderPath(const std::string& path);

// The path names an existing file that can be opened (a folder is not).
bool CanOpenFile(const std::string& path);

// Raised by FatalError when the exit hook returns (only tests do that).
class EFatalExit : public std::runtime_error {
public:
    explicit EFatalExit(int code) : std::runtime_error("fatal exit"), exitCode(code) {}
    int exitCode;
};

inline constexpr int kFatalExitCode = 20;

// Shows the message in an error box, then ends the process with exit code 20.
[[noreturn]] void FatalError(const std::string& message);

// The one way the program ends itself; tests replace it. Returns the hook
// that was installed before.
using TExitHook = std::function<void(int)>;
TExitHook SetExitHook(TExitHook hook);
