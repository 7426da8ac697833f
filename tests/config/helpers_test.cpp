/*
 * Exercises the launcher's settings store and its fatal error path. The store tests put files in
 * place through host paths, call the code under test, which takes Windows paths, and then compare
 * the verdict, the global Config and the files left on disk. The fatal error tests either replace
 * the dialogs and the exit hook to watch the call from inside, or let a child process really end.
 */
#include "config/helpers.h"

#include "config/defaultfiles.h"
#include "config/dialogs.h"
#include "config/inifile.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Keeps each box for later checks and answers Ok at once, so a test does not wait for a person to
// close it.
class RecordingDialogs : public IDialogs {
public:
    struct Box {
        std::string caption, text;
        TMsgKind kind;
    };
    std::vector<Box> boxes;
    TMsgAnswer MessageBox(const std::string& caption, const std::string& text,
                          TMsgKind kind) override {
        boxes.push_back({caption, text, kind});
        return TMsgAnswer::Ok;
    }
};

class ConfigStoreTest : public testenv::WineEnvTest {
protected:
    // The base class goes first because m_config is read right after it. Config is global and
    // would otherwise carry the paths loaded by one test into the next.
    void SetUp() override {
        WineEnvTest::SetUp();
        Config = TLauncherConfig{};
        m_settings = m_config + "/Veltrane";
    }

    std::string Settings(const std::string& name) const { return m_settings + "/" + name; }
    // value() throws on an unknown resource name, so a misspelt name fails the test instead of
    // comparing against nothing.
    static std::string Default(const char* resource) {
        return std::string(FindDefaultResource(resource).value());
    }
    void WriteAllDefaults() {
        testenv::WriteHostFile(Settings("Loader.ini"), Default("LOADER1"));
        testenv::WriteHostFile(Settings("Mods.ini"), Default("MODS1"));
        testenv::WriteHostFile(Settings("Renderers.ini"), Default("RENDERERS1"));
    }
    // Replaces the whole of Loader.ini. [Paths] comes last, so the lines passed in belong to it;
    // keys left out are really missing, not set to their defaults.
    void WriteLoaderPaths(const std::string& paths) {
        testenv::WriteHostFile(Settings("Loader.ini"),
                               "[Configs]\r\nCheats=False\r\n\r\n[Paths]\r\n" + paths);
    }

    std::string m_settings; // host path of the settings folder
};

TEST_F(ConfigStoreTest, SettingsFolderIsUnderTheConfigFolderAndCreated) {
    // A fresh account may not even have the configuration folder yet.
    ASSERT_EQ(rmdir(m_config.c_str()), 0);
    EXPECT_EQ(GetSettingsFolder(), ZPath(m_config) + "\\Veltrane\\");
    EXPECT_TRUE(testenv::HostExists(m_settings));
}

TEST_F(ConfigStoreTest, FirstStartWritesTheDefaultsByteForByte) {
    EXPECT_EQ(LoadLauncherConfig(), kVerdictPathMissing); // no C:\DeusEx\ in a fresh prefix
    EXPECT_EQ(testenv::ReadHostFile(Settings("Loader.ini")), Default("LOADER1"));
    EXPECT_EQ(testenv::ReadHostFile(Settings("Mods.ini")), Default("MODS1"));
    EXPECT_EQ(testenv::ReadHostFile(Settings("Renderers.ini")), Default("RENDERERS1"));

    EXPECT_EQ(Config.DeusExPath, "C:\\DeusEx\\");
    EXPECT_EQ(Config.NVTexPath, "..\\New Vision\\Textures");
    EXPECT_EQ(Config.NVMapPath, "..\\New Vision\\Maps");
    EXPECT_EQ(Config.HDTPTexPath, "..\\HDTP\\Textures"); // the tab is not part of it
    EXPECT_EQ(Config.HDTPSysPath, "..\\HDTP\\System");
    EXPECT_EQ(Config.ShifterPath, ""); // present and empty: set
}

// The first load writes the three missing files and reports that; the second finds them all and
// has nothing left to restore.
TEST_F(ConfigStoreTest, FirstStartWithTheGameInstalledAtTheDefaultFolder) {
    testenv::MakeHostDirs(m_driveC + "/DeusEx");
    EXPECT_EQ(LoadLauncherConfig(), kVerdictRestored);
    EXPECT_EQ(LoadLauncherConfig(), kVerdictReady);
}

TEST_F(ConfigStoreTest, VerdictTable) {
    testenv::MakeHostDirs(m_driveC + "/Game");
    struct Case {
        const char* name;
        std::optional<std::string> paths; // [Paths] body, or nothing for the default Loader.ini
        bool removeMods;
        int verdict;
    };
    const Case cases[] = {
        {"AllPresentFolderExists", "DeusExPath=C:\\Game\\\r\n", false, kVerdictReady},
        {"FileRestoredFolderExists", "DeusExPath=C:\\Game\\\r\n", true, kVerdictRestored},
        {"KeyMissing", "NVTexPath=x\r\n", false, kVerdictPathNotSet},
        {"KeyMissingEvenIfRestored", "NVTexPath=x\r\n", true, kVerdictPathNotSet},
        {"StoredErrorMarker", "DeusExPath=Error\r\n", false, kVerdictPathNotSet},
        {"Empty", "DeusExPath=\r\n", false, kVerdictPathMissing},
        {"FolderMissing", "DeusExPath=C:\\Nowhere\\\r\n", true, kVerdictPathMissing},
        {"UnmappedDrive", "DeusExPath=Q:\\Game\\\r\n", false, kVerdictPathMissing},
        {"NoTrailingBackslash", "DeusExPath=C:\\Game\r\n", false, kVerdictReady},
        {"CaseDiffersFromDisk", "DeusExPath=c:\\GAME\\\r\n", false, kVerdictReady},
    };
    for (const Case& c : cases) {
        // Every row starts from three complete files, so a file removed or a path written for an
        // earlier row has no effect on this one.
        WriteAllDefaults();
        if (c.paths)
            WriteLoaderPaths(*c.paths);
        if (c.removeMods)
            std::remove(Settings("Mods.ini").c_str());
        EXPECT_EQ(LoadLauncherConfig(), c.verdict) << c.name;
    }
}

// Both files end their lines with LF alone and lack most of the default entries, so any rewriting
// or filling in would show in the comparison.
TEST_F(ConfigStoreTest, OnlyTheMissingFileIsRestored) {
    testenv::MakeHostDirs(m_driveC + "/DeusEx");
    const std::string loader = "[Paths]\nDeusExPath=C:\\DeusEx\\\n"; // incomplete, never repaired
    const std::string mods = "[Names]\nDEUSEX.EXE=Deus Ex\n";
    testenv::WriteHostFile(Settings("Loader.ini"), loader);
    testenv::WriteHostFile(Settings("Mods.ini"), mods);

    EXPECT_EQ(LoadLauncherConfig(), kVerdictRestored);
    EXPECT_EQ(testenv::ReadHostFile(Settings("Loader.ini")), loader);
    EXPECT_EQ(testenv::ReadHostFile(Settings("Mods.ini")), mods);
    EXPECT_EQ(testenv::ReadHostFile(Settings("Renderers.ini")), Default("RENDERERS1"));
    // Add-on paths missing from [Paths] read as not set.
    EXPECT_EQ(Config.NVTexPath, kPathNotSet);
    EXPECT_EQ(Config.ShifterPath, kPathNotSet);
}

// Without DeusExPath the load reports that it is not set, yet it must still fill in the add-on
// paths. The stored word Error reads the same as a missing key.
TEST_F(ConfigStoreTest, AddOnPathsAreLoadedWhateverTheVerdict) {
    WriteAllDefaults();
    WriteLoaderPaths("ShifterPath=..\\Shifter\\System\r\nHDTPSysPath=Error\r\n");
    EXPECT_EQ(LoadLauncherConfig(), kVerdictPathNotSet);
    EXPECT_EQ(Config.DeusExPath, kPathNotSet);
    EXPECT_EQ(Config.ShifterPath, "..\\Shifter\\System");
    EXPECT_EQ(Config.HDTPSysPath, kPathNotSet);
}

// A folder in the place of Mods.ini does not count as the file, so the load tries to create it and
// fails. The files are handled in the order Loader, Mods, Renderers, which the last two checks
// rely on.
TEST_F(ConfigStoreTest, LauncherFileThatIsAFolderRaisesTheFileError) {
    testenv::MakeHostDirs(Settings("Mods.ini"));
    try {
        LoadLauncherConfig();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + ZPath(Settings("Mods.ini")));
    }
    // Loader.ini came first and was restored; nothing after the failure was.
    EXPECT_TRUE(testenv::HostExists(Settings("Loader.ini")));
    EXPECT_FALSE(testenv::HostExists(Settings("Renderers.ini")));
}

TEST_F(ConfigStoreTest, SaveResourceToFileOverwrites) {
    testenv::WriteHostFile(m_root / "x.ini", "old content that is longer than nothing");
    SaveResourceToFile("LOADER1", ZPath(m_root / "x.ini"));
    EXPECT_EQ(testenv::ReadHostFile(m_root / "x.ini"), Default("LOADER1"));
    EXPECT_THROW(SaveResourceToFile("NOSUCH", ZPath(m_root / "y.ini")), std::runtime_error);
}

// Only what stands before the last backslash becomes folders: DeusEx.ini is left out in the first
// call, while the b in "\b\" further down is made because a backslash follows it.
TEST_F(ConfigStoreTest, CreateFolderPathMakesEveryFolderButNotTheFile) {
    CreateFolderPath("C:\\users\\u\\Documents\\DeusEx\\System\\DeusEx.ini");
    EXPECT_TRUE(testenv::HostExists(m_driveC + "/users/u/Documents/DeusEx/System"));
    EXPECT_FALSE(testenv::HostExists(m_driveC + "/users/u/Documents/DeusEx/System/DeusEx.ini"));

    // Existing folders along the way pass silently; a name without a
    // backslash creates nothing.
    CreateFolderPath(ZPath(m_root / "a") + "\\b\\");
    EXPECT_TRUE(testenv::HostExists(m_root / "a/b"));
    CreateFolderPath("nothing-here");
    CreateFolderPath("");
}

// A folder is no file that can be opened, and an empty name is answered with false rather than an
// exception.
TEST_F(ConfigStoreTest, CanOpenFile) {
    testenv::WriteHostFile(m_root / "f.txt", "x");
    EXPECT_TRUE(CanOpenFile(ZPath(m_root / "f.txt")));
    EXPECT_FALSE(CanOpenFile(ZPath(m_root / "missing.txt")));
    EXPECT_FALSE(CanOpenFile(ZPath(m_root.path())));
    EXPECT_FALSE(CanOpenFile(""));
}

// The installed exit hook returns instead of ending the process; FatalError then throws EFatalExit
// with the same code, which lets the test go on.
TEST(FatalErrorTest, ShowsTheBoxThenExitsWith20) {
    RecordingDialogs dialogs;
    IDialogs* previous = SetDialogs(&dialogs);
    std::vector<int> exits;
    TExitHook oldHook = SetExitHook([&](int code) { exits.push_back(code); });

    // Stays false unless FatalError returns to its caller, which it must not do even when the hook
    // does.
    bool afterCall = false;
    try {
        FatalError("No game executables found in DeusExPath.");
        afterCall = true;
    } catch (const EFatalExit& e) {
        EXPECT_EQ(e.exitCode, 20);
    }
    // Put back before the checks: the recorder is a local object, and a failing ASSERT_EQ leaves
    // the function at once, which would keep a pointer to it installed.
    SetExitHook(oldHook);
    SetDialogs(previous);

    EXPECT_FALSE(afterCall);
    EXPECT_EQ(exits, std::vector<int>{20});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Error");
    EXPECT_EQ(dialogs.boxes[0].text, "No game executables found in DeusExPath.");
    EXPECT_EQ(dialogs.boxes[0].kind, TMsgKind::Error);
}

} // namespace

namespace {

// The call runs in a child process, so its exit does not end the test program. The threadsafe
// style starts the test program afresh for that child, and the last argument is matched against
// what the child writes to stderr.
TEST(FatalErrorDeathTest, EndsTheProcessWithExitCode20) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FatalError("At least one renderer must be defined in veltrane.ini"),
                ::testing::ExitedWithCode(20), "At least one renderer must be defined");
}

} // namespace
