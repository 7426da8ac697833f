#include "config/inifile.h"
#include "gameconfig/gamechoices.h"
#include "gameconfig/tpdetects.h"

#include "gamefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const std::string kNVTex = "Paths=..\\New Vision\\Textures\\*.utx";
const std::string kNVMap = "Paths=..\\New Vision\\Maps\\*.dx";
const std::string kHDTPSys = "Paths=..\\HDTP\\System\\*.u";
const std::string kHDTPTex = "Paths=..\\HDTP\\Textures\\*.utx";
const std::string kShifter = "Paths=..\\Shifter\\System\\*.u";

TLauncherConfig AddOnPaths() {
    TLauncherConfig paths;
    paths.NVTexPath = "..\\New Vision\\Textures";
    paths.NVMapPath = "..\\New Vision\\Maps";
    paths.HDTPTexPath = "..\\HDTP\\Textures";
    paths.HDTPSysPath = "..\\HDTP\\System";
    paths.ShifterPath = "..\\Shifter\\System";
    return paths;
}

Lines Anchors() {
    return {"[Core.System]", kPackagesAnchor, kMapsAnchor, kTexturesAnchor,
            "Paths=..\\Sounds\\*.uax"};
}

TEST(ContentEntries, FindPrefersTheActiveEntry) {
    struct Case {
        const char* name;
        Lines lines;
        const char* folder;
        TContentEntry want;
    };
    const Case cases[] = {
        {"active after commented", {"x", ";" + kHDTPSys, kHDTPSys}, "..\\HDTP\\System", {2, true}},
        {"only commented", {"x", ";" + kHDTPSys}, "..\\HDTP\\System", {1, false}},
        {"letter case ignored", {"PATHS=..\\HDTP\\SYSTEM\\*.U"}, "..\\HDTP\\System", {0, true}},
        {"no trimming",
         {" " + kHDTPSys, kHDTPSys + " ", "; " + kHDTPSys},
         "..\\HDTP\\System",
         {-1, false}},
        {"folder not set", {"Paths=Error\\*.u"}, "Error", {-1, false}},
        {"empty folder is set", {"Paths=\\*.u"}, "", {0, true}},
    };
    for (const Case& c : cases) {
        const TContentEntry got = FindContentEntry(c.lines, c.folder, kPackagesMask);
        EXPECT_EQ(got.Position, c.want.Position) << c.name;
        EXPECT_EQ(got.Active, c.want.Active) << c.name;
    }
}

TEST(ContentEntries, InsertBeforeTheFirstAnchor) {
    Lines lines = {"a", "paths=..\\system\\*.U", kPackagesAnchor};
    InsertContentEntry(lines, "..\\X", kPackagesMask, kPackagesAnchor);
    EXPECT_EQ(lines, (Lines{"a", "Paths=..\\X\\*.u", "paths=..\\system\\*.U", kPackagesAnchor}));
    InsertContentEntry(lines, "Error", kPackagesMask, kPackagesAnchor);
    InsertContentEntry(lines, "..\\Y", kMapsMask, kMapsAnchor);
    EXPECT_EQ(lines.size(), 4u);
}

TEST(ContentEntries, UpdateForTheTickedAddOns) {
    struct Case {
        const char* name;
        Lines before;
        struct {
            bool nv, hdtp, shifter;
        } ticked;
        Lines after;
        TLauncherConfig paths = AddOnPaths();
    };
    std::vector<Case> cases = {
        {"commented entry becomes active",
         {"[Core.System]", ";" + kNVTex, kPackagesAnchor, kTexturesAnchor},
         {true, false, false},
         {"[Core.System]", kPackagesAnchor, kNVTex, kTexturesAnchor}},
        {"unticked removes rather than comments",
         {"[Core.System]", ";" + kNVTex, kPackagesAnchor, kTexturesAnchor},
         {false, false, false},
         {"[Core.System]", kPackagesAnchor, kTexturesAnchor}},
        {"upper-case entry counts",
         {"PATHS=..\\HDTP\\SYSTEM\\*.U", kPackagesAnchor},
         {true, true, false},
         {kHDTPSys, kPackagesAnchor}},
        {"every copy removed",
         {kNVTex, kMapsAnchor, kNVTex, ";" + kNVMap, kTexturesAnchor, ";" + kNVTex},
         {false, false, false},
         {kMapsAnchor, kTexturesAnchor}},
        {"Shifter alone before the game's packages",
         Anchors(),
         {false, false, true},
         {"[Core.System]", kShifter, kPackagesAnchor, kMapsAnchor, kTexturesAnchor,
          "Paths=..\\Sounds\\*.uax"}},
        {"all three",
         Anchors(),
         {true, true, true},
         {"[Core.System]", kShifter, kHDTPSys, kPackagesAnchor, kNVMap, kMapsAnchor, kNVTex,
          kHDTPTex, kTexturesAnchor, "Paths=..\\Sounds\\*.uax"}},
        {"stale HDTP entry gone, Shifter before the game's packages",
         {";" + kHDTPSys, "x", kPackagesAnchor},
         {false, false, true},
         {"x", kShifter, kPackagesAnchor}},
        {"no textures anchor",
         {kPackagesAnchor, kMapsAnchor, "Paths=..\\Sounds\\*.uax"},
         {true, true, false},
         {kHDTPSys, kPackagesAnchor, kNVMap, kMapsAnchor, "Paths=..\\Sounds\\*.uax"}},
        {"lines elsewhere in the file count too",
         {"[Other]", kNVMap, "[Core.System]", kMapsAnchor},
         {true, false, false},
         {"[Other]", "[Core.System]", kNVMap, kMapsAnchor}},
    };
    Case emptyShifter{"empty ShifterPath",
                      Anchors(),
                      {false, false, true},
                      {"[Core.System]", "Paths=\\*.u", kPackagesAnchor, kMapsAnchor,
                       kTexturesAnchor, "Paths=..\\Sounds\\*.uax"}};
    emptyShifter.paths.ShifterPath = "";
    cases.push_back(emptyShifter);
    // A folder that is not set: its lines are neither sought nor added.
    Case notSet{
        "paths not set are left alone",
        {"Paths=Error\\*.utx", "Paths=Error\\*.dx", kPackagesAnchor, kMapsAnchor, kTexturesAnchor},
        {true, true, false},
        {"Paths=Error\\*.utx", "Paths=Error\\*.dx", kHDTPSys, kPackagesAnchor, kMapsAnchor,
         kTexturesAnchor}};
    notSet.paths.NVTexPath = notSet.paths.NVMapPath = notSet.paths.HDTPTexPath = kPathNotSet;
    cases.push_back(notSet);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines = c.before;
        UpdateContentEntries(lines, c.paths, c.ticked.nv, c.ticked.hdtp, c.ticked.shifter);
        EXPECT_EQ(lines, c.after);
        // A second run changes nothing.
        UpdateContentEntries(lines, c.paths, c.ticked.nv, c.ticked.hdtp, c.ticked.shifter);
        EXPECT_EQ(lines, c.after);
    }
}

TEST(ContentEntries, SplitAndJoinLines) {
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
        std::string tail;
        std::string joined;
    };
    const Case cases[] = {
        {"empty", "", {}, "", ""},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}, "", "a\r\nb\r\n"},
        {"LF only", "a\nb\n", {"a", "b"}, "", "a\r\nb\r\n"},
        {"CR only", "a\rb\r", {"a", "b"}, "", "a\r\nb\r\n"},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}, "", "a\r\n\r\nb\r\n"},
        {"last line without end", "a\r\n\r\nb", {"a", "", "b"}, "", "a\r\n\r\nb\r\n"},
        {"NUL line kept as it is",
         std::string("a\nb\0c\nd", 7),
         {"a"},
         std::string("b\0c\nd", 5),
         std::string("a\r\nb\0c\nd", 8)},
        {"NUL first",
         std::string("\0x\n", 3),
         {},
         std::string("\0x\n", 3),
         std::string("\0x\n", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTextLines split = SplitTextLines(c.text);
        EXPECT_EQ(split.Lines, c.lines);
        EXPECT_EQ(split.Tail, c.tail);
        EXPECT_EQ(JoinTextLines(split), c.joined);
    }
}

using IniDataPathsTest = gametest::GameTest;

TEST_F(IniDataPathsTest, RewritesTheGameIniWithCrLf) {
    // LF line ends, a byte order mark, a line of 100 000 characters and a NUL
    // tail: the entries change, every other byte stays.
    const std::string longLine = "Comment=" + std::string(100000, 'x');
    const std::string tail("Junk\0\0after\nPaths=..\\New Vision\\Maps\\*.dx\n", 43);
    testenv::WriteHostFile(Game("System/DeusEx.ini"),
                           "\xEF\xBB\xBF[Core.System]\n" + longLine + "\n;" + kNVTex +
                               "\nPaths=..\\System\\*.u\nPaths=..\\Textures\\*.utx\n" + tail);
    m_choices.NewVision = true;
    SetIniDataPaths(m_choices, m_cfg);
    const std::string want = "\xEF\xBB\xBF[Core.System]\r\n" + longLine +
                             "\r\nPaths=..\\System\\*.u\r\n" + kNVTex +
                             "\r\nPaths=..\\Textures\\*.utx\r\n" + tail;
    EXPECT_EQ(GameIniText(), want);
    SetIniDataPaths(m_choices, m_cfg);
    EXPECT_EQ(GameIniText(), want);
}

TEST_F(IniDataPathsTest, UsesTheBaseFolder) {
    UseMyDocuments();
    testenv::WriteHostFile(Documents("System/DeusEx.ini"), kPackagesAnchor + "\n");
    m_choices.HDTP = true;
    SetIniDataPaths(m_choices, m_cfg);
    EXPECT_EQ(testenv::ReadHostFile(Documents("System/DeusEx.ini")),
              kHDTPSys + "\r\n" + kPackagesAnchor + "\r\n");
    EXPECT_EQ(GameIniText(), gametest::kGameIni);
}

// Add-on folders go into the game INI in the game's code page; one it cannot
// hold is refused when ticked and otherwise leaves the file's lines alone.
TEST_F(IniDataPathsTest, AddOnFoldersInTheGamesCodePage) {
    const testenv::EnvVar locale("LC_ALL", "C"); // code page 1252
    testenv::WriteHostFile(
        Game("System/DeusEx.ini"),
        "[Core.System]\r\nPaths=..\\Textures\\*.utx\r\nPaths=..\\Maps\\*.dx\r\n");
    m_cfg.NVTexPath = "..\\Vision Ünïcode\\Textures";
    m_cfg.NVMapPath = "..\\Vision Ünïcode\\Maps";
    m_cfg.ShifterPath = "..\\Шифтер\\System";
    m_choices.NewVision = true;
    SetIniDataPaths(m_choices, m_cfg);
    const std::string written = "[Core.System]\r\nPaths=..\\Vision \xDCn\xEF"
                                "code\\Textures\\*.utx\r\n"
                                "Paths=..\\Textures\\*.utx\r\nPaths=..\\Vision \xDCn\xEF"
                                "code\\Maps\\*.dx\r\nPaths=..\\Maps\\*.dx\r\n";
    EXPECT_EQ(GameIniText(), written);
    const TLauncherConfig saved = std::exchange(Config, m_cfg);
    EXPECT_TRUE(ReadAddOnBoxes("C:\\DeusEx\\System\\DeusEx.ini").NewVision.Checked);
    Config = saved;

    m_choices.Shifter = true;
    try {
        SetIniDataPaths(m_choices, m_cfg);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(), "Unable to write to C:\\DeusEx\\System\\DeusEx.ini: the character "
                               "\"Ш\" in \"..\\Шифтер\\System\" does not exist in the game's "
                               "code page (1252)");
    }
    EXPECT_EQ(GameIniText(), written);
}

TEST_F(IniDataPathsTest, UnreadableOrUnwritableGameIni) {
    m_choices.NewVision = true;
    const std::string path = Game("System/DeusEx.ini");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    try {
        SetIniDataPaths(m_choices, m_cfg);
        ADD_FAILURE() << "no error";
    } catch (const EFileStreamError& e) {
        EXPECT_STREQ(e.what(), "Cannot create file C:\\DeusEx\\System\\DeusEx.ini");
    }
    EXPECT_EQ(GameIniText(), gametest::kGameIni);

    ASSERT_EQ(unlink(path.c_str()), 0);
    testenv::MakeHostDirs(Game("System/Other.ini"));
    AddModSection("[DIR.EXE]\r\nIniFileName=System\\Other.ini\r\n");
    struct Case {
        const char* exe;
        const char* error;
    };
    const Case cases[] = {
        {"C:\\DeusEx\\System\\DeusEx.exe", "Cannot open file C:\\DeusEx\\System\\DeusEx.ini"},
        {"C:\\DeusEx\\System\\Dir.exe", "Cannot open file C:\\DeusEx\\System\\Other.ini"},
    };
    for (const Case& c : cases) {
        m_choices.GameExe = c.exe;
        try {
            SetIniDataPaths(m_choices, m_cfg);
            ADD_FAILURE() << "no error";
        } catch (const EFileStreamError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    EXPECT_FALSE(testenv::HostExists(path));
}

} // namespace
