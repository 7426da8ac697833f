#include "gameconfig/gameconfig.h"

#include "config/inifile.h"
#include "gamefixture.h"
#include "system/platform.h"
#include "system/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using gametest::GameTest;
using gametest::Value;

using GameIniTest = GameTest;

TEST_F(GameIniTest, ScreenSizeFromTheResolutionOrTheCustomFields) {
    struct Case {
        const char* resolution;
        const char* width;
        const char* height;
        std::uint16_t wantWidth, wantHeight;
    };
    const Case cases[] = {
        {"1920x1080", "", "", 1920, 1080},
        {"800x600", "1", "1", 800, 600}, // the custom fields only count for "Custom"
        {"Custom", "1440", "900", 1440, 900},
        {"Custom", "70000", "900", 4464, 900}, // the low 16 bits
        {"Custom", "-1", "-1", 65535, 65535},  // what the Main tab shows for no size
        {"Custom", "+640", "480", 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + " " + c.width + " " + c.height);
        m_choices.Resolution = c.resolution;
        m_choices.CustomWidth = c.width;
        m_choices.CustomHeight = c.height;
        const TScreenSize size = SetIniData(m_choices, m_cfg);
        EXPECT_EQ(size.Width, c.wantWidth);
        EXPECT_EQ(size.Height, c.wantHeight);
        const std::string ini = GameIniText();
        const std::string w = std::to_string(c.wantWidth), h = std::to_string(c.wantHeight);
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "WindowedViewportX"), w);
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "FullscreenViewportX"), w);
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "WindowedViewportY"), h);
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "FullscreenViewportY"), h);
    }
}

TEST_F(GameIniTest, BadScreenSizeOrRendererWritesNothing) {
    struct Case {
        const char* resolution;
        const char* width;
        const char* height;
        const char* renderer;
        const char* error;
    };
    const Case cases[] = {
        {"Custom", "", "900", "DirectX 9", "'' is not a valid integer value"},
        {"Custom", "1440", "9OO", "DirectX 9", "'9OO' is not a valid integer value"},
        {"Custom", " 1440", "900", "DirectX 9", "' 1440' is not a valid integer value"},
        {"Custom", "99999999999", "900", "DirectX 9", "'99999999999' is not a valid integer value"},
        {"1920X1080", "", "", "DirectX 9", "'' is not a valid integer value"}, // only a lowercase x
        {"1920x", "", "", "DirectX 9", "'' is not a valid integer value"},
        {"custom", "1440", "900", "DirectX 9", "'' is not a valid integer value"},
        {"", "", "", "DirectX 9", "'' is not a valid integer value"},
        {"1024x768", "", "", "", "List index out of bounds (-1)"},
        {"1024x768", "", "", "directx 9", "List index out of bounds (-1)"}, // case counts
        {"1024x768", "", "", "D3D9Drv.D3D9RenderDevice", "List index out of bounds (-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + "|" + c.width + "|" + c.height + "|" + c.renderer);
        m_choices.Resolution = c.resolution;
        m_choices.CustomWidth = c.width;
        m_choices.CustomHeight = c.height;
        m_choices.RendererName = c.renderer;
        try {
            SetIniData(m_choices, m_cfg);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_EQ(GameIniText(), gametest::kGameIni);
    }
}

TEST_F(GameIniTest, NoGameSelected) {
    m_choices.GameExe.reset();
    EXPECT_THROW(
        {
            try {
                SetIniData(m_choices, m_cfg);
            } catch (const EListError& e) {
                EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
                throw;
            }
        },
        EListError);
    EXPECT_EQ(GameIniText(), gametest::kGameIni);
}

TEST_F(GameIniTest, RendererClassAndItsSection) {
    using Section = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        const char* name;
        const char* renderClass;
        Section section; // every key expected, in any order
    };
    const Section kOnlyTheThree = {
        {"DetailTextures", "True"}, {"UseS3TC", "True"}, {"SceneNodeHack", "True"}};
    const Case cases[] = {
        // The catalogue's values are copied; rows 10-12 then override them.
        {"DirectX 9",
         "D3D9Drv.D3D9RenderDevice",
         {{"UsePrecache", "True"},
          {"FrameRateLimit", "120"},
          {"DetailTextures", "True"},
          {"UseS3TC", "True"},
          {"SceneNodeHack", "True"}}},
        // The game's own keys stay; the three are added.
        {"DirectX 10",
         "D3D10Drv.D3D10RenderDevice",
         {{"Precache", "True"},
          {"FPSLimit", "60"},
          {"DetailTextures", "True"},
          {"UseS3TC", "True"},
          {"SceneNodeHack", "True"}}},
        // Two renderers of one name: the last in the file wins.
        {"Twin", "TwinB.TwinRenderDevice", kOnlyTheThree},
        // No section in the catalogue: nothing copied, the three still written.
        {"Open GL", "OpenGLDrv.OpenGLRenderDevice", kOnlyTheThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteHostFile(Game("System/DeusEx.ini"), gametest::kGameIni);
        m_choices.RendererName = c.name;
        SetIniData(m_choices, m_cfg);
        const std::string ini = GameIniText();
        EXPECT_EQ(Value(ini, "Engine.Engine", "GameRenderDevice"), c.renderClass);
        for (const auto& [key, value] : c.section)
            EXPECT_EQ(Value(ini, c.renderClass, key), value) << key;
        const auto keys = ini::ListKeys(ini, c.renderClass);
        EXPECT_EQ(keys.size(), c.section.size());
    }
}

TEST_F(GameIniTest, CopyRendererSectionKeepsKeysTheCatalogueDoesNotName) {
    CopyRendererSection("C:\\DeusEx\\System\\DeusEx.ini", "D3D10Drv.D3D10RenderDevice");
    const std::string ini = GameIniText();
    EXPECT_EQ(ini::ListKeys(ini, "D3D10Drv.D3D10RenderDevice"),
              (std::vector<std::string>{"Precache", "FPSLimit"}));
    CopyRendererSection("C:\\DeusEx\\System\\DeusEx.ini", "No.Such");
    EXPECT_EQ(GameIniText(), ini);
}

TEST_F(GameIniTest, CheckBoxesAndFields) {
    struct Case {
        bool color32, windowed, noMouseAccel, directSound;
        const char *bits, *fullScreen, *directInput, *sound;
    };
    const Case cases[] = {
        {false, false, false, false, "16", "True", "True", "False"},
        {true, true, true, true, "32", "False", "False", "True"},
        {true, false, true, false, "32", "True", "False", "False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits + std::string(c.fullScreen) + c.directInput + c.sound);
        m_choices.Color32 = c.color32;
        m_choices.Windowed = c.windowed;
        m_choices.DisableMouseAcceleration = c.noMouseAccel;
        m_choices.DirectSound = c.directSound;
        SetIniData(m_choices, m_cfg);
        const std::string ini = GameIniText();
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "WindowedColorBits"), c.bits);
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "FullscreenColorBits"), c.bits);
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "StartupFullScreen"), c.fullScreen);
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "UseDirectInput"), c.directInput);
        EXPECT_EQ(Value(ini, "Galaxy.GalaxyAudioSubsystem", "UseDirectSound"), c.sound);
    }
    const std::string ini = GameIniText();
    EXPECT_EQ(Value(ini, "FirstRun", "FirstRun"), "1100");
    EXPECT_EQ(Value(ini, "Engine.Engine", "CdPath"), "..\\");
    EXPECT_EQ(Value(ini, "Core.System", "SavePath"), "C:\\DeusEx\\Save");
    EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "FPSLimit"), "60");
    EXPECT_EQ(Value(ini, "Galaxy.GalaxyAudioSubsystem", "Latency"), "40");
    EXPECT_EQ(Value(ini, "DeusEx.DeusExGameEngine", "CacheSizeMegs"), "64");
    EXPECT_EQ(Value(ini, "URL", "Protocol"), "deusex");
}

TEST_F(GameIniTest, RootWindowOnlyWhenTheUIFixIsAvailable) {
    struct Case {
        bool available, on;
        const char* before; // Root in the game INI; nullptr: none
        const char* after;
    };
    const Case cases[] = {
        {true, true, nullptr, "kelmUIfix.kelmRootWindow"},
        {true, false, "kelmUIfix.kelmRootWindow", "DeusEx.DeusExRootWindow"},
        {false, true, "Other.RootWindow", "Other.RootWindow"},
        {false, false, nullptr, "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        testenv::WriteHostFile(Game("System/DeusEx.ini"), gametest::kGameIni);
        if (c.before)
            TIniFile("C:\\DeusEx\\System\\DeusEx.ini")
                .WriteValue("Engine.Engine", "Root", c.before);
        m_choices.UIFixAvailable = c.available;
        m_choices.UIFix = c.on;
        SetIniData(m_choices, m_cfg);
        EXPECT_EQ(GameIniValue("Engine.Engine", "Root"), c.after);
    }
}

TEST_F(GameIniTest, BadNumberFieldStopsAtItsRow) {
    struct Case {
        std::string TLaunchChoices::*field;
        const char* fps;     // FPSLimit afterwards
        const char* latency; // Latency afterwards
        const char* cache;   // CacheSizeMegs afterwards
    };
    const Case cases[] = {
        {&TLaunchChoices::FPSLimit, "11", "22", "33"},
        {&TLaunchChoices::Latency, "60", "22", "33"},
        {&TLaunchChoices::Cache, "60", "40", "33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fps) + c.latency + c.cache);
        testenv::WriteHostFile(Game("System/DeusEx.ini"), gametest::kGameIni);
        TLaunchChoices choices = m_choices;
        choices.*c.field = "";
        choices.DirectSound = true;
        choices.UIFixAvailable = true;
        try {
            SetIniData(choices, m_cfg);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "'' is not a valid integer value");
        }
        const std::string ini = GameIniText();
        EXPECT_EQ(Value(ini, "Galaxy.GalaxyAudioSubsystem", "UseDirectSound"), "True"); // row 17
        EXPECT_EQ(Value(ini, "WinDrv.WindowsClient", "FPSLimit"), c.fps);
        EXPECT_EQ(Value(ini, "Galaxy.GalaxyAudioSubsystem", "Latency"), c.latency);
        EXPECT_EQ(Value(ini, "DeusEx.DeusExGameEngine", "CacheSizeMegs"), c.cache);
        EXPECT_EQ(Value(ini, "Engine.Engine", "Root"), "<missing>"); // row 21
    }
}

TEST_F(GameIniTest, UnwritableGameIni) {
    // A read-only file is refused whole and stays as it was.
    const std::string path = Game("System/DeusEx.ini");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    try {
        SetIniData(m_choices, m_cfg);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to write to C:\\DeusEx\\System\\DeusEx.ini: the file is read-only");
    }
    EXPECT_EQ(GameIniText(), gametest::kGameIni);

    // A game without an IniFileName writes to the folder itself.
    AddModSection("[EMPTY.EXE]\r\n");
    m_choices.GameExe = "C:\\DeusEx\\System\\Empty.exe";
    try {
        SetIniData(m_choices, m_cfg);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(), "Unable to write to C:\\DeusEx\\: the path names a folder");
    }
}

TEST_F(GameIniTest, TextTheGameCannotReadIsRefusedBeforeAnyWrite) {
    const testenv::EnvVar locale("LC_ALL", "C"); // code page 1252
    AddModSection("[RU.EXE]\r\nIniFileName=System\\DeusEx.ini\r\nSaveGamePath=Сохранения\r\n");
    m_choices.GameExe = "C:\\DeusEx\\System\\Ru.exe";
    try {
        SetIniData(m_choices, m_cfg);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(), "Unable to write to C:\\DeusEx\\System\\DeusEx.ini: the character "
                               "\"С\" in \"C:\\DeusEx\\Сохранения\" does not exist in the "
                               "game's code page (1252)");
    }
    EXPECT_EQ(GameIniText(), gametest::kGameIni);
}

TEST_F(GameIniTest, GameIniThatIsAFolder) {
    AddModSection("[DIR.EXE]\r\nIniFileName=System\\Folder.ini\r\n");
    testenv::MakeHostDirs(Game("System/Folder.ini"));
    m_choices.GameExe = "C:\\DeusEx\\System\\dir.exe"; // the section name is upper-cased
    try {
        SetIniData(m_choices, m_cfg);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to write to C:\\DeusEx\\System\\Folder.ini: the path names a folder");
    }
}

TEST_F(GameIniTest, MyDocumentsCopiesTheGameIniOnce) {
    UseMyDocuments();
    SetIniData(m_choices, m_cfg);
    const std::string copy = testenv::ReadHostFile(Documents("System/DeusEx.ini"));
    EXPECT_EQ(Value(copy, "URL", "Protocol"), "deusex"); // copied from the game folder
    EXPECT_EQ(Value(copy, "Core.System", "SavePath"), m_cfg.UserBasePath + "Save");
    EXPECT_EQ(Value(copy, "WinDrv.WindowsClient", "FullscreenViewportX"), "1024");
    EXPECT_EQ(GameIniText(), gametest::kGameIni);
    // The folders above the save folder, not the save folder itself.
    EXPECT_TRUE(testenv::HostExists(Documents("")));
    EXPECT_FALSE(testenv::HostExists(Documents("Save")));

    // The player's copy is never replaced by the game folder's.
    testenv::WriteHostFile(Documents("System/DeusEx.ini"), "[Mine]\r\nKept=1\r\n");
    SetIniData(m_choices, m_cfg);
    const std::string again = testenv::ReadHostFile(Documents("System/DeusEx.ini"));
    EXPECT_EQ(Value(again, "Mine", "Kept"), "1");
    EXPECT_EQ(Value(again, "URL", "Protocol"), "<missing>");
}

TEST_F(GameIniTest, MyDocumentsWithoutAGameIniToCopy) {
    ASSERT_EQ(unlink(Game("System/DeusEx.ini").c_str()), 0);
    UseMyDocuments();
    m_choices.UIFixAvailable = true;
    SetIniData(m_choices, m_cfg);
    const std::string ini = testenv::ReadHostFile(Documents("System/DeusEx.ini"));
    EXPECT_EQ(ini::ListSections(ini),
              (std::vector<std::string>{"FirstRun", "Engine.Engine", "Core.System",
                                        "WinDrv.WindowsClient", "D3D9Drv.D3D9RenderDevice",
                                        "Galaxy.GalaxyAudioSubsystem", "DeusEx.DeusExGameEngine"}));
    EXPECT_EQ(ini::ListKeys(ini, "Engine.Engine"),
              (std::vector<std::string>{"CdPath", "GameRenderDevice", "Root"}));
}

using LaunchOptionsTest = GameTest;

TEST_F(LaunchOptionsTest, SaveDefaultsWritesTheOptionsAndSetsTheBase) {
    m_choices.Cheats = false;
    m_choices.SafeMode = true;
    m_choices.MyDocuments = true;
    m_choices.GameName = "Deus Ex: GMDX";
    m_cfg.UserBasePath = "stale";
    SaveDefaults(m_choices, m_cfg);
    const std::string loader = testenv::ReadHostFile(Settings("Loader.ini"));
    EXPECT_EQ(Value(loader, "Configs", "Cheats"), "False");
    EXPECT_EQ(Value(loader, "Configs", "SafeMode"), "True");
    EXPECT_EQ(Value(loader, "Configs", "UseMyDocuments"), "True");
    EXPECT_EQ(Value(loader, "Configs", "LastRun"), "Deus Ex: GMDX");
    EXPECT_EQ(Value(loader, "Paths", "DeusExPath"), "C:\\DeusEx\\");
    EXPECT_TRUE(m_cfg.UseMyDocuments);
    EXPECT_EQ(m_cfg.UserBasePath,
              "C:\\users\\" + platform::CurrentUserName() + "\\Documents\\DeusEx\\");

    m_choices.MyDocuments = false;
    SaveDefaults(m_choices, m_cfg);
    EXPECT_FALSE(m_cfg.UseMyDocuments);
    EXPECT_EQ(m_cfg.UserBasePath, "C:\\DeusEx\\");
}

TEST_F(LaunchOptionsTest, SaveDefaultsRefusedLeavesTheBaseAlone) {
    ASSERT_EQ(chmod(Settings("Loader.ini").c_str(), 0444), 0);
    m_choices.MyDocuments = true;
    EXPECT_THROW(SaveDefaults(m_choices, m_cfg), EIniFileException);
    EXPECT_FALSE(m_cfg.UseMyDocuments);
    EXPECT_EQ(m_cfg.UserBasePath, "C:\\DeusEx\\");
}

TEST_F(LaunchOptionsTest, CommandLineParameters) {
    AddModSection(
        "[NOLOG.EXE]\r\nIniFileName=System\\NoLog.ini\r\nUserIniName=System\\NoLogUser.ini\r\n");
    const std::string docs = "C:\\users\\" + platform::CurrentUserName() + "\\Documents\\DeusEx\\";
    struct Case {
        const char* exe;
        bool safe, cheats, myDocs;
        std::string want;
    };
    const Case cases[] = {
        {"C:\\Games\\DeusEx\\System\\DeusEx.exe", true, true, false,
         "-safe -hax0r INI=\"C:\\Games\\DeusEx\\System\\DeusEx.ini\" "
         "USERINI=\"C:\\Games\\DeusEx\\System\\User.ini\" "
         "ABSLOG=\"C:\\Games\\DeusEx\\System\\DeusEx.log\""},
        {"C:\\Games\\DeusEx\\System\\DeusEx.exe", false, false, false,
         "INI=\"C:\\Games\\DeusEx\\System\\DeusEx.ini\" "
         "USERINI=\"C:\\Games\\DeusEx\\System\\User.ini\" "
         "ABSLOG=\"C:\\Games\\DeusEx\\System\\DeusEx.log\""},
        {"C:\\Games\\DeusEx\\System\\gmdx.exe", false, true, true,
         "-hax0r INI=\"" + docs + "GMDX\\System\\gmdx.ini\" USERINI=\"" + docs +
             "GMDX\\System\\gmdxUser.ini\" ABSLOG=\"" + docs + "GMDX\\System\\gmdx.log\""},
        // An empty LogFileName names the base folder itself.
        {"C:\\Games\\DeusEx\\System\\NoLog.exe", true, false, false,
         "-safe INI=\"C:\\Games\\DeusEx\\System\\NoLog.ini\" "
         "USERINI=\"C:\\Games\\DeusEx\\System\\NoLogUser.ini\" ABSLOG=\"C:\\Games\\DeusEx\\\""},
        {"C:\\Games\\DeusEx\\System\\Unknown.exe", false, false, false,
         "INI=\"C:\\Games\\DeusEx\\\" USERINI=\"C:\\Games\\DeusEx\\\" "
         "ABSLOG=\"C:\\Games\\DeusEx\\\""},
    };
    m_cfg.DeusExPath = "C:\\Games\\DeusEx\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        m_choices.GameExe = c.exe;
        m_cfg.UserBasePath = UserBasePathFor(c.myDocs, m_cfg.DeusExPath);
        m_choices.SafeMode = c.safe;
        m_choices.Cheats = c.cheats;
        EXPECT_EQ(BuildCommandParms(m_choices, m_cfg), c.want);
    }
    m_choices.GameExe.reset();
    EXPECT_THROW(BuildCommandParms(m_choices, m_cfg), EListError);
}

TEST(GameCommandLine, PathQuotedOnlyWhenItHoldsABlank) {
    struct Case {
        const char* exe;
        const char* want;
    };
    const Case cases[] = {
        {"C:\\DeusEx\\System\\DeusEx.exe", "C:\\DeusEx\\System\\DeusEx.exe INI=\"x\""},
        {"C:\\Program Files\\DeusEx\\System\\DeusEx.exe",
         "\"C:\\Program Files\\DeusEx\\System\\DeusEx.exe\" INI=\"x\""},
        {"\"C:\\Program Files\\DeusEx\\System\\DeusEx.exe\"",
         "\"C:\\Program Files\\DeusEx\\System\\DeusEx.exe\" INI=\"x\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameCommandLine(c.exe, "INI=\"x\""), c.want);
}

TEST(ModSection, FileNameWithAsciiLettersUpperCased) {
    EXPECT_EQ(ModSectionOf("C:\\DeusEx\\System\\DeusEx.exe"), "DEUSEX.EXE");
    EXPECT_EQ(ModSectionOf("C:\\Spiele\\System\\Über-mod.exe"), "ÜBER-MOD.EXE");
    EXPECT_EQ(ModSectionOf("D:game.exe"), "GAME.EXE");
}

} // namespace
