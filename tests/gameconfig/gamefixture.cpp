/*
 * Builds the installed game and launcher settings that the tests start from. SetUp writes the
 * settings and game INI files to host paths, then fills m_cfg and m_choices in memory with values
 * that match them. Files are written through host paths with "/", while the paths inside the
 * config are Windows ones under C:\DeusEx\. Tests then adjust this state with AddModSection and
 * UseMyDocuments, both of which build on what SetUp left, and check results through Value.
 */
#include "gamefixture.h"

#include "config/defaultfiles.h"
#include "config/inifile.h"
#include "system/platform.h"

#include <cstdlib>

namespace gametest {

// The limits 11, 22 and 33 and the 640x480 viewport differ from the choices in SetUp (60, 40, 64
// and 1024x768), so a value written from the choices can be told from one left alone. Paths
// repeats on purpose: code that treats keys as unique would lose entries.
const char* const kGameIni = "[URL]\r\n"
                             "Protocol=deusex\r\n"
                             "\r\n"
                             "[FirstRun]\r\n"
                             "FirstRun=0\r\n"
                             "\r\n"
                             "[Engine.Engine]\r\n"
                             "GameRenderDevice=D3DDrv.D3DRenderDevice\r\n"
                             "CdPath=..\\\r\n"
                             "\r\n"
                             "[Core.System]\r\n"
                             "PurgeCacheDays=30\r\n"
                             "SavePath=..\\Save\r\n"
                             "Paths=..\\System\\*.u\r\n"
                             "Paths=..\\Maps\\*.dx\r\n"
                             "Paths=..\\Textures\\*.utx\r\n"
                             "Paths=..\\Sounds\\*.uax\r\n"
                             "\r\n"
                             "[WinDrv.WindowsClient]\r\n"
                             "WindowedViewportX=640\r\n"
                             "WindowedViewportY=480\r\n"
                             "FPSLimit=11\r\n"
                             "\r\n"
                             "[Galaxy.GalaxyAudioSubsystem]\r\n"
                             "Latency=22\r\n"
                             "\r\n"
                             "[DeusEx.DeusExGameEngine]\r\n"
                             "CacheSizeMegs=33\r\n"
                             "\r\n"
                             "[D3D10Drv.D3D10RenderDevice]\r\n"
                             "Precache=True\r\n";

const char* const kUserIni = "[Engine.PlayerPawn]\r\n"
                             "DefaultFOV=75.000000\r\n"
                             "DesiredFOV=75.000000\r\n"
                             "Handedness=1.000000\r\n";

// Two renderers share the display name "Twin"; the Open GL one has no section.
const char* const kRenderersIni = "[Files]\r\n"
                                  "D3D9Drv.D3D9RenderDevice=D3D9Drv.dll\r\n"
                                  "D3D10Drv.D3D10RenderDevice=d3d10drv.dll\r\n"
                                  "\r\n"
                                  "[Names]\r\n"
                                  "D3D9Drv.D3D9RenderDevice=DirectX 9\r\n"
                                  "TwinA.TwinRenderDevice=Twin\r\n"
                                  "D3D10Drv.D3D10RenderDevice=DirectX 10\r\n"
                                  "TwinB.TwinRenderDevice=Twin\r\n"
                                  "OpenGLDrv.OpenGLRenderDevice=Open GL\r\n"
                                  "\r\n"
                                  "[D3D9Drv.D3D9RenderDevice]\r\n"
                                  "UsePrecache=True\r\n"
                                  "DetailTextures=False\r\n"
                                  "UseS3TC=False\r\n"
                                  "SceneNodeHack=False\r\n"
                                  "FrameRateLimit=120\r\n"
                                  "\r\n"
                                  "[D3D10Drv.D3D10RenderDevice]\r\n"
                                  "FPSLimit=60\r\n";

// The marker keeps an absent key apart from one that is present with an empty value.
std::string Value(const std::string& text, const std::string& section, const std::string& key) {
    return ini::ReadValue(text, section, key, "<missing>");
}

void GameTest::SetUp() {
    // Has to come first: Game() and Settings() build their paths from the inherited m_driveC and
    // m_config.
    WineEnvTest::SetUp();
    testenv::WriteHostFile(Settings("Mods.ini"), FindDefaultResource("MODS1").value());
    testenv::WriteHostFile(Settings("Renderers.ini"), kRenderersIni);
    testenv::WriteHostFile(Settings("Loader.ini"),
                           "[Configs]\r\nLastRun=Deus Ex\r\nCheats=True\r\nSafeMode=False\r\n"
                           "UseMyDocuments=False\r\n\r\n[Paths]\r\nDeusExPath=C:\\DeusEx\\\r\n");
    testenv::WriteHostFile(Game("System/DeusEx.ini"), kGameIni);
    testenv::WriteHostFile(Game("System/User.ini"), kUserIni);

    // Filled by hand, not loaded from Loader.ini, so DeusExPath and UseMyDocuments must be kept in
    // step with the text written above.
    m_cfg.DeusExPath = "C:\\DeusEx\\";
    m_cfg.NVTexPath = "..\\New Vision\\Textures";
    m_cfg.NVMapPath = "..\\New Vision\\Maps";
    m_cfg.HDTPTexPath = "..\\HDTP\\Textures";
    m_cfg.HDTPSysPath = "..\\HDTP\\System";
    m_cfg.ShifterPath = "..\\Shifter\\System";
    m_cfg.UseMyDocuments = false;
    // With the documents folder off, user files belong to the game folder itself.
    m_cfg.UserBasePath = m_cfg.DeusExPath;

    m_choices.GameExe = "C:\\DeusEx\\System\\DeusEx.exe";
    m_choices.GameName = "Deus Ex";
    m_choices.Resolution = "1024x768";
    // A display name from [Names] in kRenderersIni; it stands for D3D9Drv.D3D9RenderDevice, not
    // the D3DDrv device that kGameIni starts with.
    m_choices.RendererName = "DirectX 9";
    m_choices.FPSLimit = "60";
    m_choices.Latency = "40";
    m_choices.Cache = "64";
}

// Only builds the path and creates nothing: "System/User.ini" gives
// users/<name>/Documents/DeusEx/System/User.ini under m_driveC.
std::string GameTest::Documents(const std::string& rel) const {
    return m_driveC + "/users/" + platform::CurrentUserName() + "/Documents/DeusEx/" + rel;
}

void GameTest::AddModSection(const std::string& text) {
    // Rewrites the whole file, so repeated calls add up. The line end in between keeps the new
    // header off the last existing line.
    testenv::WriteHostFile(Settings("Mods.ini"),
                           testenv::ReadHostFile(Settings("Mods.ini")) + "\r\n" + text);
}

void GameTest::UseMyDocuments() {
    m_cfg.UseMyDocuments = true;
    // Derived from DeusExPath as it is now; a test that changes the game folder must do so before
    // this call. Loader.ini on disk still says False.
    m_cfg.UserBasePath = UserBasePathFor(true, m_cfg.DeusExPath);
}

} // namespace gametest
