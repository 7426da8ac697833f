#include "gameconfig/gameconfig.h"

#include "config/inifile.h"
#include "config/textutil.h"
#include "gameconfig/internal.h"
#include "gameconfig/tpdetects.h"
#include "system/codepage.h"
#include "system/dcommon.h"
#include "system/platform.h"

#include <charconv>
#include <optional>
#include <utility>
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

// The width and height texts "Run!" uses: the resolution item's two numbers,
// or the custom fields for "Custom". Nothing when the item holds no "x".
std::optional<std::pair<std::string, std::string>> SizeTexts(const TLaunchChoices& choices) {
    if (choices.Resolution == "Custom")
        return std::pair{choices.CustomWidth, choices.CustomHeight};
    const std::size_t x = choices.Resolution.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    return std::pair{choices.Resolution.substr(0, x), choices.Resolution.substr(x + 1)};
}

// The text as a whole number from low to high; nothing when it is not one.
std::optional<int> NumberIn(const std::string& text, int low, int high) {
    try {
        const int value = StrToInt(text);
        if (value >= low && value <= high)
            return value;
    } catch (const EConvertError&) {
    }
    return std::nullopt;
}

constexpr int kLargestSize = 65535;
constexpr int kLargestNumber = 2147483647;

TScreenSize ScreenSizeOf(const TLaunchChoices& choices) {
    const auto texts = SizeTexts(choices);
    const auto width = texts ? NumberIn(texts->first, 1, kLargestSize) : std::nullopt;
    const auto height = texts ? NumberIn(texts->second, 1, kLargestSize) : std::nullopt;
    if (!width || !height)
        throw ELaunchRefusal("The screen size cannot be used");
    return {static_cast<std::uint16_t>(*width), static_cast<std::uint16_t>(*height)};
}

// The renderer class whose display name is name, when one has it; when
// several carry it, the last in the file.
std::optional<std::string> FindRendererClass(const std::string& name) {
    const TIniFile renderers(GetSettingsFolder() + kRenderersIni);
    const std::vector<std::string> keys = renderers.ListKeys("Names");
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        if (renderers.ReadValue("Names", *it, "") == name)
            return *it;
    return std::nullopt;
}

std::string RendererClassOf(const std::string& name) {
    if (auto found = FindRendererClass(name))
        return *found;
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

std::vector<TChoiceFault> LaunchChoiceFaults(const TLaunchChoices& choices) {
    std::vector<TChoiceFault> faults;
    auto number = [&](TChoiceField field, const std::string& text, int low, int high,
                      const std::string& what, const std::string& want) {
        if (NumberIn(text, low, high))
            return;
        faults.push_back(
            {field, "The " + what +
                        (text.empty() ? " is empty." : " \"" + text + "\" cannot be used.") +
                        " Please type " + want + "."});
    };
    const auto sizes = SizeTexts(choices);
    if (!sizes) {
        faults.push_back({TChoiceField::Resolution,
                          "The resolution \"" + choices.Resolution +
                              "\" is not a screen size. Please choose a resolution from the list, "
                              "or \"Custom\" and type the width and height."});
    } else if (choices.Resolution != "Custom") {
        if (!NumberIn(sizes->first, 1, kLargestSize) || !NumberIn(sizes->second, 1, kLargestSize))
            faults.push_back({TChoiceField::Resolution,
                              "The resolution \"" + choices.Resolution +
                                  "\" is not a screen size. Please choose another resolution, or "
                                  "\"Custom\" and type the width and height."});
    } else {
        const std::string pixels = " in pixels, a whole number from 1 to 65535";
        number(TChoiceField::Width, sizes->first, 1, kLargestSize, "screen width",
               "the width" + pixels);
        number(TChoiceField::Height, sizes->second, 1, kLargestSize, "screen height",
               "the height" + pixels);
    }
    if (choices.RendererName.empty())
        faults.push_back({TChoiceField::Renderer,
                          "No renderer is chosen. Please choose one from the renderer list."});
    else if (!FindRendererClass(choices.RendererName))
        faults.push_back({TChoiceField::Renderer,
                          "The renderer \"" + choices.RendererName +
                              "\" is no longer in Renderers.ini. Please choose one from the "
                              "renderer list."});
    const std::string whole = "a whole number from 0 to 2147483647";
    number(TChoiceField::FPSLimit, choices.FPSLimit, 0, kLargestNumber, "FPS Limit",
           "the frame rate limit as " + whole);
    number(TChoiceField::Latency, choices.Latency, 0, kLargestNumber, "Sound Latency",
           "the sound latency in milliseconds, " + whole);
    number(TChoiceField::Cache, choices.Cache, 0, kLargestNumber, "Cache (MB)",
           "the cache size in megabytes, " + whole);
    return faults;
}

std::optional<std::string> MissingUserIniFault(const TLaunchChoices& choices,
                                               const TLauncherConfig& config) {
    if (!choices.GameExe)
        return std::nullopt;
    const std::string userIniName = gameconfig::ModValue(*choices.GameExe, "UserIniName");
    const std::string game = "\"" + choices.GameName + "\"";
    const std::string help =
        " Please choose it on the Mods page with \"Set User INI\" and save the game there.";
    if (userIniName.empty())
        return "No user INI file is set for " + game + "." + help;
    const std::string shipped = config.DeusExPath + userIniName;
    if (!platform::FileExists(shipped))
        return "The user INI file " + shipped + " of " + game + " does not exist." + help;
    return std::nullopt;
}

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
    if (const auto faults = LaunchChoiceFaults(choices); !faults.empty()) {
        std::string text;
        for (const TChoiceFault& fault : faults)
            text += (text.empty() ? "" : "\n") + fault.Text;
        throw ELaunchRefusal(text);
    }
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
