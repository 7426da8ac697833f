#include "gameconfig/gamechoices.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/textutil.h"
#include "gameconfig/errors.h"
#include "gameconfig/gameconfig.h"
#include "gameconfig/tpdetects.h"
#include "system/codepage.h"
#include "system/dcommon.h"
#include "system/platform.h"

#include <algorithm>

namespace {

TIniFile LauncherFile(const std::string& name) {
    return TIniFile(GetSettingsFolder() + name);
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(LowerAscii(x)) <
               static_cast<unsigned char>(LowerAscii(y));
    });
}

} // namespace

std::vector<TGameEntry> FindGameExecutables(const std::string& folder) {
    const TIniFile mods = LauncherFile(kModsIni);
    const std::vector<std::string> keys = mods.ListKeys("Names");
    std::vector<TGameEntry> games;
    for (const platform::DirEntry& entry : platform::ListFolder(folder + "*.exe")) {
        const std::string upper = UpperAscii(entry.name);
        const auto key = std::find(keys.begin(), keys.end(), upper);
        if (key != keys.end())
            games.push_back({folder + entry.name, mods.ReadValue("Names", *key, "Error!")});
    }
    return games;
}

std::vector<std::string> UsableRendererNames() {
    return UsableRendererNames(Config.DeusExPath);
}

std::vector<std::string> UsableRendererNames(const std::string& gameFolder) {
    const TIniFile renderers = LauncherFile(kRenderersIni);
    std::vector<std::string> names;
    for (const std::string& section : renderers.ListSections()) {
        if (section.find("RenderDevice") == std::string::npos)
            continue;
        const std::string driver = renderers.ReadValue("Files", section, "error");
        if (driver == "error" || !CanOpenFile(gameFolder + "System\\" + driver))
            continue;
        std::string name = renderers.ReadValue("Names", section, "");
        if (!name.empty())
            names.push_back(std::move(name));
    }
    std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
    return names;
}

std::vector<std::string> ResolutionItems(const std::vector<TDisplayMode>& modes) {
    std::vector<std::string> items{"Custom"};
    for (const TDisplayMode& m : modes) {
        if (m.BitsPerPel == 32 && m.PelsWidth >= 640 && m.PelsHeight >= 480 &&
            m.DisplayFrequency == 60 && (m.DisplayOrientation & 0xFFFF) == 0 &&
            (m.DisplayFixedOutput & 0xFFFF) == 0)
            items.push_back(std::to_string(m.PelsWidth) + "x" + std::to_string(m.PelsHeight));
    }
    return items;
}

TPixelSize OfferedScreenSize(int viewportX, int viewportY, std::optional<TPixelSize> screen,
                             const std::vector<std::string>& resolutionItems) {
    const auto isSize = [](int w, int h) { return w >= 1 && w <= 65535 && h >= 1 && h <= 65535; };
    if (isSize(viewportX, viewportY))
        return {viewportX, viewportY};
    if (screen && isSize(screen->Width, screen->Height))
        return *screen;
    for (const std::string& item : resolutionItems) {
        const std::size_t x = item.find('x');
        if (x == std::string::npos)
            continue;
        int w = 0, h = 0;
        if (ParseIniNumber(item.substr(0, x), w) && ParseIniNumber(item.substr(x + 1), h) &&
            isSize(w, h))
            return {w, h};
    }
    return {640, 480};
}

std::string PrepareGameIni(const std::string& exePath) {
    const std::string iniName =
        LauncherFile(kModsIni).ReadValue(ModSectionOf(exePath), "IniFileName", "");
    const std::string shipped = Config.DeusExPath + iniName;
    if (!platform::FileExists(shipped))
        FatalError(shipped + " not found.");
    const std::string inUse = Config.UserBasePath + iniName;
    if (Config.UseMyDocuments) {
        CreateFolderPath(inUse);
        platform::CopyFileNoOverwrite(shipped, inUse); // a copy once made is kept
    }
    return inUse;
}

TGameIniSettings ReadGameIniSettings(const std::string& gameIni) {
    const TIniFile ini(gameIni, TIniText::GameCodePage);
    TGameIniSettings s;
    s.ViewportX = ini.ReadNumber("WinDrv.WindowsClient", "FullscreenViewportX", -1);
    s.ViewportY = ini.ReadNumber("WinDrv.WindowsClient", "FullscreenViewportY", -1);
    const std::string renderer = ini.ReadValue("Engine.Engine", "GameRenderDevice", "");
    s.RendererName = LauncherFile(kRenderersIni).ReadValue("Names", renderer, "");
    s.ColorBits = ini.ReadNumber("WinDrv.WindowsClient", "FullscreenColorBits", -1);
    s.StartupFullscreen = ini.ReadFlag("WinDrv.WindowsClient", "StartupFullscreen");
    s.UseDirectInput = ini.ReadFlag("WinDrv.WindowsClient", "UseDirectInput");
    s.FPSLimit = ini.ReadValue("WinDrv.WindowsClient", "FPSLimit", "0");
    s.CacheSizeMegs = ini.ReadValue("DeusEx.DeusExGameEngine", "CacheSizeMegs", "4");
    s.UseDirectSound = ini.ReadFlag("Galaxy.GalaxyAudioSubsystem", "UseDirectSound");
    s.Latency = ini.ReadValue("Galaxy.GalaxyAudioSubsystem", "Latency", "40");
    s.Root = ini.ReadValue("Engine.Engine", "Root", kDeusExRootWindow);
    return s;
}

TBoxState UIScalingBox(const std::string& root) {
    return {root == kKelmRootWindow || root == kDeusExRootWindow, root == kKelmRootWindow};
}

TEnbState EnbStateFor(const std::string& selectedRendererName) {
    const TIniFile renderers = LauncherFile(kRenderersIni);
    std::string d3d9Key;
    bool found = false;
    for (const std::string& key : renderers.ListKeys("Names")) {
        if (key.find("D3D9") != std::string::npos) {
            d3d9Key = key;
            found = true;
        }
    }
    if (!found || selectedRendererName != renderers.ReadValue("Names", d3d9Key, ""))
        return {};
    const std::string enbIni = Config.DeusExPath + "System\\enbseries.ini";
    if (!platform::FileExists(enbIni))
        return {};
    const int useEffect =
        TIniFile(enbIni, TIniText::GameCodePage).ReadNumber("GLOBAL", "UseEffect", -1);
    return {true, {useEffect != -1, useEffect == 1}};
}

std::string GameFolderOfExe(const std::string& exePath) {
    // Windows paths ignore letter case: C:\deusex\system\deusex.exe is the game.
    static constexpr std::string_view kExe = "\\System\\DeusEx.exe";
    for (std::size_t at = 0; at + kExe.size() <= exePath.size(); ++at)
        if (SameText(std::string_view(exePath).substr(at, kExe.size()), kExe))
            return exePath.substr(0, at + 1);
    return std::string();
}

std::optional<std::string> RelativeToSystemFolder(const std::string& gameFolder,
                                                  const std::string& folder) {
    if (gameFolder.empty() || folder.size() <= gameFolder.size() ||
        !SameText(std::string_view(folder).substr(0, gameFolder.size()), gameFolder))
        return std::nullopt;
    return (".." + folder.substr(gameFolder.size() - 1)).substr(0, 255);
}

TAddOnBoxes ReadAddOnBoxes(const std::string& gameIni) {
    const std::optional<std::string> text = platform::ReadWholeFile(gameIni);
    if (!text)
        throw EFileStreamError("Cannot open file " + gameIni);
    const std::vector<std::string> lines = SplitTextLines(*text).Lines;
    const TLauncherConfig inFile =
        AddOnFoldersInCodePage(Config, platform::GameCodePage(), gameIni, nullptr);
    auto box = [&](const std::string& folder, const std::string& encoded, const std::string& mask) {
        return TBoxState{folder != kPathNotSet, FindContentEntry(lines, encoded, mask).Active};
    };
    return {box(Config.NVTexPath, inFile.NVTexPath, kTexturesMask),
            box(Config.HDTPSysPath, inFile.HDTPSysPath, kPackagesMask),
            box(Config.ShifterPath, inFile.ShifterPath, kPackagesMask)};
}
