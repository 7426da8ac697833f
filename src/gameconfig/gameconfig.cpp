#include "gameconfig/gameconfig.h"

#include "config/inifile.h"
#include "config/textutil.h"
#include "gameconfig/internal.h"
#include "gameconfig/tpdetects.h"
#include "system/codepage.h"
#include "system/dcommon.h"
#include "system/platform.h"

#include <charconv>
#include <vector>

int StrToInt(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign but not a plus sign.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    if (first == last || ec != std::errc() || end != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

namespace gameconfig {

const std::string& ChosenGame(const TLaunchChoices& choices) {
    if (!choices.GameExe)
        throw EListError("List index out of bounds (-1)");
    return *choices.GameExe;
}

std::string ModValue(const std::string& exePath, const std::string& key) {
    const TIniFile mods(GetSettingsFolder() + kModsIni);
    return mods.ReadValue(ModSectionOf(exePath), key, "");
}

} // namespace gameconfig

namespace {

using gameconfig::ChosenGame;

TScreenSize ScreenSizeOf(const TLaunchChoices& choices) {
    std::string width = choices.CustomWidth, height = choices.CustomHeight;
    if (choices.Resolution != "Custom") {
        // Without an "x" the width is empty and reported first.
        const std::size_t x = choices.Resolution.find('x');
        width = x == std::string::npos ? std::string() : choices.Resolution.substr(0, x);
        height = x == std::string::npos ? choices.Resolution : choices.Resolution.substr(x + 1);
    }
    TScreenSize size;
    size.Width = static_cast<std::uint16_t>(StrToInt(width));
    size.Height = static_cast<std::uint16_t>(StrToInt(height));
    return size;
}

// The renderer class whose display name is name; when several carry it, the
// last in the file.
std::string RendererClassOf(const std::string& name) {
    const TIniFile renderers(GetSettingsFolder() + kRenderersIni);
    const std::vector<std::string> keys = renderers.ListKeys("Names");
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        if (renderers.ReadValue("Names", *it, "") == name)
            return *it;
    throw EListError("List index out of bounds (-1)");
}

// The texts "Run!" writes into the game's files that may hold letters outside
// ASCII, checked against the game's code page before anything is written: a
// folder name the game would misread is refused, never written.
void CheckGameTexts(const std::string& gameIni, const std::string& savePath,
                    const std::string& renderer, const TLaunchChoices& choices,
                    const TLauncherConfig& config) {
    const unsigned codePage = platform::GameCodePage();
    EncodeForFile(gameIni, savePath, codePage);
    EncodeForFile(gameIni, renderer, codePage);
    const TIniFile renderers(GetSettingsFolder() + kRenderersIni);
    for (const std::string& key : renderers.ListKeys(renderer)) {
        EncodeForFile(gameIni, key, codePage);
        EncodeForFile(gameIni, renderers.ReadValue(renderer, key, ""), codePage);
    }
    AddOnFoldersInCodePage(config, codePage, gameIni, &choices);
}

} // namespace

std::string UserBasePathFor(bool useMyDocuments, const std::string& deusExPath) {
    return useMyDocuments ? GetSpecialFolderPath(CSIDL_PERSONAL) + "\\DeusEx\\" : deusExPath;
}

std::string ModSectionOf(const std::string& exePath) {
    return UpperAscii(exePath.substr(exePath.find_last_of("\\:") + 1));
}

void SaveDefaults(const TLaunchChoices& choices, TLauncherConfig& config) {
    TIniFile loader(GetSettingsFolder() + kLoaderIni);
    loader.WriteFlag("Configs", "Cheats", choices.Cheats);
    loader.WriteFlag("Configs", "SafeMode", choices.SafeMode);
    loader.WriteFlag("Configs", "UseMyDocuments", choices.MyDocuments);
    config.UseMyDocuments = choices.MyDocuments;
    config.UserBasePath = UserBasePathFor(choices.MyDocuments, config.DeusExPath);
    loader.WriteValue("Configs", "LastRun", choices.GameName);
}

TScreenSize SetIniData(const TLaunchChoices& choices, const TLauncherConfig& config) {
    const std::string& exe = ChosenGame(choices);
    const std::string iniFileName = gameconfig::ModValue(exe, "IniFileName");
    const std::string saveGamePath = gameconfig::ModValue(exe, "SaveGamePath");
    const TScreenSize size = ScreenSizeOf(choices);
    const std::string renderer = RendererClassOf(choices.RendererName);

    const std::string gameIniPath = config.UserBasePath + iniFileName;
    const std::string savePath = config.UserBasePath + saveGamePath;
    CheckGameTexts(gameIniPath, savePath, renderer, choices, config);
    if (config.UseMyDocuments) {
        CreateFolderPath(gameIniPath);
        // Only a first copy: the player's own INI is never replaced.
        platform::CopyFileNoOverwrite(config.DeusExPath + iniFileName, gameIniPath);
    }

    TIniFile ini(gameIniPath, TIniText::GameCodePage);
    ini.WriteValue("FirstRun", "FirstRun", "1100");
    ini.WriteValue("Engine.Engine", "CdPath", "..\\");
    ini.WriteValue("Core.System", "SavePath", savePath);
    if (config.UseMyDocuments)
        CreateFolderPath(savePath);
    ini.WriteNumber("WinDrv.WindowsClient", "WindowedViewportX", size.Width);
    ini.WriteNumber("WinDrv.WindowsClient", "FullscreenViewportX", size.Width);
    ini.WriteNumber("WinDrv.WindowsClient", "WindowedViewportY", size.Height);
    ini.WriteNumber("WinDrv.WindowsClient", "FullscreenViewportY", size.Height);
    ini.WriteValue("Engine.Engine", "GameRenderDevice", renderer);
    CopyRendererSection(gameIniPath, renderer);
    ini.WriteValue(renderer, "DetailTextures", "True");
    ini.WriteValue(renderer, "UseS3TC", "True");
    ini.WriteValue(renderer, "SceneNodeHack", "True");
    const int colorBits = choices.Color32 ? 32 : 16;
    ini.WriteNumber("WinDrv.WindowsClient", "WindowedColorBits", colorBits);
    ini.WriteNumber("WinDrv.WindowsClient", "FullscreenColorBits", colorBits);
    ini.WriteFlag("WinDrv.WindowsClient", "StartupFullScreen", !choices.Windowed);
    ini.WriteFlag("WinDrv.WindowsClient", "UseDirectInput", !choices.DisableMouseAcceleration);
    ini.WriteFlag("Galaxy.GalaxyAudioSubsystem", "UseDirectSound", choices.DirectSound);
    // Each field is converted just before its key, so a bad one leaves the
    // keys before it written.
    ini.WriteNumber("WinDrv.WindowsClient", "FPSLimit", StrToInt(choices.FPSLimit));
    ini.WriteNumber("Galaxy.GalaxyAudioSubsystem", "Latency", StrToInt(choices.Latency));
    ini.WriteNumber("DeusEx.DeusExGameEngine", "CacheSizeMegs", StrToInt(choices.Cache));
    if (choices.UIFixAvailable)
        ini.WriteValue("Engine.Engine", "Root",
                       choices.UIFix ? "kelmUIfix.kelmRootWindow" : "DeusEx.DeusExRootWindow");
    return size;
}

void CopyRendererSection(const std::string& gameIni, const std::string& rendererClass) {
    const TIniFile renderers(GetSettingsFolder() + kRenderersIni);
    TIniFile ini(gameIni, TIniText::GameCodePage);
    for (const std::string& key : renderers.ListKeys(rendererClass))
        ini.WriteValue(rendererClass, key, renderers.ReadValue(rendererClass, key, ""));
}

std::string BuildCommandParms(const TLaunchChoices& choices, const TLauncherConfig& config) {
    std::string parms;
    if (choices.SafeMode)
        parms += "-safe ";
    if (choices.Cheats)
        parms += "-hax0r ";
    const std::string& exe = ChosenGame(choices);
    const std::string& base = config.UserBasePath;
    parms += "INI=\"" + base + gameconfig::ModValue(exe, "IniFileName") + "\" ";
    parms += "USERINI=\"" + base + gameconfig::ModValue(exe, "UserIniName") + "\" ";
    parms += "ABSLOG=\"" + base + gameconfig::ModValue(exe, "LogFileName") + "\"";
    return parms;
}
