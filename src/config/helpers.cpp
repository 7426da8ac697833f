/*
 * Keeps the launcher's settings on disk and its path settings in memory. LoadLauncherConfig first
 * restores missing launcher files from the built-in defaults through SaveResourceToFile, then
 * reads the paths from Loader.ini into Config. Where those files lie depends on the subfolder last
 * passed to SetSettingsSubfolder, so it has to be set before loading. FatalError draws on two
 * replaceable globals, the installed dialogs and the exit hook.
 */
#include "config/helpers.h"

#include "config/defaultfiles.h"
#include "config/dialogs.h"
#include "config/inifile.h"
#include "system/dcommon.h"
#include "system/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

TLauncherConfig Config;

namespace {

// Not owned, so the object must outlive its time here; while null, FatalError writes to standard
// error instead.
IDialogs* g_dialogs = nullptr;
std::string g_settingsSubfolder;

// A function-local static is built on first use, so the hook exists even for a caller that runs
// during static initialization.
TExitHook& ExitHook() {
    static TExitHook hook = [](int code) { std::exit(code); };
    return hook;
}

} // namespace

IDialogs* Dialogs() {
    return g_dialogs;
}

IDialogs* SetDialogs(IDialogs* dialogs) {
    return std::exchange(g_dialogs, dialogs);
}

std::string GetSettingsFolder() {
    const std::string folder = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + "\\Veltrane\\";
    if (!FolderExists(folder))
        platform::CreateFolder(folder);
    if (g_settingsSubfolder.empty())
        return folder;
    std::string own = folder;
    // Creates one level per pass, parents first: "a\b\" gives "a\" and then "a\b\". The last
    // backslash may be missing, since the end of the string also closes a part.
    for (std::size_t start = 0; start < g_settingsSubfolder.size();) {
        std::size_t end = g_settingsSubfolder.find('\\', start);
        if (end == std::string::npos)
            end = g_settingsSubfolder.size();
        own += g_settingsSubfolder.substr(start, end - start) + "\\";
        if (!FolderExists(own))
            platform::CreateFolder(own);
        start = end + 1;
    }
    return own;
}

void SetSettingsSubfolder(const std::string& subfolder) {
    g_settingsSubfolder = subfolder;
}

int LoadLauncherConfig() {
    struct LauncherFile {
        const std::string& name;
        const char* resource;
    };
    static const LauncherFile files[] = {
        {kLoaderIni, "LOADER1"}, {kModsIni, "MODS1"}, {kRenderersIni, "RENDERERS1"}};

    bool created = false;
    for (const LauncherFile& f : files) {
        const std::string path = GetSettingsFolder() + f.name;
        if (!platform::FileExists(path)) {
            // A failure throws from here, before Config is touched; files already restored stay on
            // disk.
            SaveResourceToFile(f.resource, path);
            created = true;
        }
    }

    const TIniFile loader(GetSettingsFolder() + kLoaderIni);
    Config.DeusExPath = loader.ReadValue("Paths", "DeusExPath", kPathNotSet);
    // The path checks come first, so a restored file is reported only when the game folder exists.
    int verdict = kVerdictReady;
    if (Config.DeusExPath == kPathNotSet)
        verdict = kVerdictPathNotSet;
    else if (!FolderExists(Config.DeusExPath))
        verdict = kVerdictPathMissing;
    else if (created)
        verdict = kVerdictRestored;

    Config.NVTexPath = loader.ReadValue("Paths", "NVTexPath", kPathNotSet);
    Config.NVMapPath = loader.ReadValue("Paths", "NVMapPath", kPathNotSet);
    Config.HDTPSysPath = loader.ReadValue("Paths", "HDTPSysPath", kPathNotSet);
    Config.HDTPTexPath = loader.ReadValue("Paths", "HDTPTexPath", kPathNotSet);
    Config.ShifterPath = loader.ReadValue("Paths", "ShifterPath", kPathNotSet);
    return verdict;
}

void SaveResourceToFile(const std::string& resourceName, const std::string& fileName) {
    const auto data = FindDefaultResource(resourceName);
    if (!data)
        throw std::runtime_error("Resource " + resourceName + " not found");
    if (!platform::WriteFileAtomic(fileName, *data))
        throw std::runtime_error("Cannot create file " + fileName);
}

void CreateFolderPath(const std::string& path) {
    const std::size_t last = path.rfind('\\');
    if (last == std::string::npos)
        return;
    // Cuts off the file name and looks at no more than 2000 characters; folders beyond that are
    // not created.
    const std::string folder = path.substr(0, std::min<std::size_t>(last + 1, 2000));
    // For "C:\Games\Save\a.ini" this asks for "C:\", "C:\Games\" and "C:\Games\Save\" in turn,
    // whether or not they exist.
    for (std::size_t i = folder.find('\\'); i != std::string::npos; i = folder.find('\\', i + 1))
        platform::CreateFolder(folder.substr(0, i + 1));
}

bool CanOpenFile(const std::string& path) {
    return platform::FileExists(path);
}

void FatalError(const std::string& message) {
    if (IDialogs* d = Dialogs())
        d->MessageBox("Error", message, TMsgKind::Error);
    else
        std::fprintf(stderr, "Error: %s\n", message.c_str());
    ExitHook()(kFatalExitCode);
    // Only a replaced hook returns; the caller's remaining steps must not run.
    throw EFatalExit(kFatalExitCode);
}

TExitHook SetExitHook(TExitHook hook) {
    return std::exchange(ExitHook(), std::move(hook));
}
