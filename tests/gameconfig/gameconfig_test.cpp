#include "gameconfig/gameconfig.h"

#include "config/inifile.h"
#include "gameconfig/gamechoices.h"
#include "gamefixture.h"
#include "system/platform.h"
#include "system/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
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
        {"Custom", "65535", "1", 65535, 1},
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

// Each field "Run!" cannot use is named with what to type, and nothing is
// written: neither a size that is not one (0 would divide by zero in the
// field of view, -1 and 70000 became 65535 and 4464) nor a part of the INI.
TEST_F(GameIniTest, FieldsThatCannotBeUsedAreNamedAndNothingIsWritten) {
    const std::string sizeHelp =
        " Please type the width in pixels, a whole number from 1 to 65535.";
    const std::string heightHelp =
        " Please type the height in pixels, a whole number from 1 to 65535.";
    struct Case {
        const char* resolution;
        const char* width;
        const char* height;
        const char* renderer;
        std::vector<TChoiceField> fields;
        std::string first; // the first fault's text; empty: not compared
    };
    using F = TChoiceField;
    const Case cases[] = {
        {"Custom", "", "900", "DirectX 9", {F::Width}, "The screen width is empty." + sizeHelp},
        {"Custom",
         "1440",
         "9OO",
         "DirectX 9",
         {F::Height},
         "The screen height \"9OO\" cannot be used." + heightHelp},
        {"Custom", "1440", "0", "DirectX 9", {F::Height}, ""},
        {"Custom", "0", "0", "DirectX 9", {F::Width, F::Height}, ""},
        {"Custom", "-1", "-1", "DirectX 9", {F::Width, F::Height}, ""},
        {"Custom", "70000", "900", "DirectX 9", {F::Width}, ""},
        {"Custom", " 1440", "900", "DirectX 9", {F::Width}, ""},
        {"Custom", "99999999999", "900", "DirectX 9", {F::Width}, ""},
        {"1920X1080", "", "", "DirectX 9", {F::Resolution}, ""}, // only a lowercase x
        {"1920x", "1", "1", "DirectX 9", {F::Resolution}, ""},
        {"0x480", "", "", "DirectX 9", {F::Resolution}, ""},
        {"custom", "1440", "900", "DirectX 9", {F::Resolution}, ""},
        {"", "", "", "DirectX 9", {F::Resolution}, ""},
        {"1024x768",
         "",
         "",
         "",
         {F::Renderer},
         "No renderer is chosen. Please choose one from the renderer list."},
        {"1024x768", "", "", "directx 9", {F::Renderer}, ""}, // case counts
        {"1024x768", "", "", "D3D9Drv.D3D9RenderDevice", {F::Renderer}, ""},
        {"Custom", "", "", "", {F::Width, F::Height, F::Renderer}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + "|" + c.width + "|" + c.height + "|" + c.renderer);
        m_choices.Resolution = c.resolution;
        m_choices.CustomWidth = c.width;
        m_choices.CustomHeight = c.height;
        m_choices.RendererName = c.renderer;
        const std::vector<TChoiceFault> faults = LaunchChoiceFaults(m_choices);
        std::vector<TChoiceField> fields;
        for (const TChoiceFault& f : faults)
            fields.push_back(f.Field);
        EXPECT_EQ(fields, c.fields);
        if (!c.first.empty() && !faults.empty()) {
            EXPECT_EQ(faults[0].Text, c.first);
        }
        try {
            SetIniData(m_choices, m_cfg);
            ADD_FAILURE() << "no error";
        } catch (const ELaunchRefusal& e) {
            if (!faults.empty()) {
                EXPECT_EQ(std::string(e.what()).substr(0, faults[0].Text.size()), faults[0].Text);
            }
        }
        EXPECT_EQ(GameIniText(), gametest::kGameIni);
    }
}

TEST_F(GameIniTest, NumberFieldsThatCannotBeUsedWriteNothing) {
    const struct {
        std::string TLaunchChoices::*field;
        const char* text;
        TChoiceField named;
        const char* message;
    } cases[] = {
        {&TLaunchChoices::FPSLimit, "", TChoiceField::FPSLimit,
         "The FPS Limit is empty. Please type the frame rate limit as a whole number from 0 to "
         "2147483647."},
        {&TLaunchChoices::Latency, "4O", TChoiceField::Latency,
         "The Sound Latency \"4O\" cannot be used. Please type the sound latency in "
         "milliseconds, a whole number from 0 to 2147483647."},
        {&TLaunchChoices::Cache, "-4", TChoiceField::Cache,
         "The Cache (MB) \"-4\" cannot be used. Please type the cache size in megabytes, a whole "
         "number from 0 to 2147483647."},
        {&TLaunchChoices::Cache, "2147483648", TChoiceField::Cache, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TLaunchChoices choices = m_choices;
        choices.*c.field = c.text;
        choices.UIFixAvailable = true;
        const std::vector<TChoiceFault> faults = LaunchChoiceFaults(choices);
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].Field, c.named);
        if (c.message) {
            EXPECT_EQ(faults[0].Text, c.message);
        }
        EXPECT_THROW(SetIniData(choices, m_cfg), ELaunchRefusal);
        EXPECT_EQ(GameIniText(), gametest::kGameIni);
    }
    // Every fault at once, one a line, in the page's order.
    TLaunchChoices all = m_choices;
    all.FPSLimit = all.Latency = all.Cache = "x";
    all.RendererName.clear();
    try {
        SetIniData(all, m_cfg);
        ADD_FAILURE() << "no error";
    } catch (const ELaunchRefusal& e) {
        const std::string text = e.what();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
        EXPECT_LT(text.find("renderer"), text.find("FPS Limit"));
        EXPECT_LT(text.find("FPS Limit"), text.find("Cache (MB)"));
    }
    EXPECT_TRUE(LaunchChoiceFaults(m_choices).empty());
    EXPECT_EQ(GameIniText(), gametest::kGameIni);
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

namespace {

TEST(OfferedScreenSize, TheGameIniSizeElseTheScreenElseTheFirstMode) {
    const std::vector<std::string> items{"Custom", "1280x720", "1920x1080"};
    const std::optional<TPixelSize> screen = TPixelSize{2560, 1440};
    struct Case {
        int x, y;
        std::optional<TPixelSize> screen;
        std::vector<std::string> items;
        TPixelSize want;
    };
    const Case cases[] = {
        {1921, 1080, screen, items, {1921, 1080}}, // the INI's own size, listed or not
        {65535, 1, screen, items, {65535, 1}},
        {-1, -1, screen, items, {2560, 1440}}, // no size in the INI: the screen's
        {1920, -1, screen, items, {2560, 1440}},
        {0, 768, screen, items, {2560, 1440}},
        {65536, 768, screen, items, {2560, 1440}},
        {-1, -1, std::nullopt, items, {1280, 720}}, // no screen: the first mode
        {-1, -1, TPixelSize{0, 0}, items, {1280, 720}},
        {-1, -1, std::nullopt, {"Custom"}, {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y));
        EXPECT_EQ(OfferedScreenSize(c.x, c.y, c.screen, c.items), c.want);
    }
}

} // namespace
