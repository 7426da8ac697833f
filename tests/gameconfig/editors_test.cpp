/*
 * Checks the editing of the renderer and game catalogues: which lines and paths get stored, how an
 * entry is loaded, and when a save goes ahead, is refused or needs a question first. The pure
 * helpers are tested on tables of input and result, while the fixture tests work on real INI files
 * and compare the text from before a save with the text after it. Refusals are checked in pairs:
 * where the refusal function returns a message, the matching save must throw EEditorRefusal and
 * leave the file unchanged. Many expected values, such as the five settings of "DirectX 9", come
 * from the fixture's files, so a change there has to be followed here.
 */
#include "gameconfig/editors.h"

#include "config/inifile.h"
#include "gameconfig/errors.h"
#include "gamefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using gametest::GameTest;
using gametest::Value;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Stored paths are relative to this folder: "System\\Gone.ini" is checked, and reported in the
// refusal, as C:\DeusEx\System\Gone.ini.
const std::string kGame = "C:\\DeusEx\\"; // the fixture's game folder

// The result is ordered by where a key first appears, with letter case ignored, while the value
// comes from its last line. "A=1", "B=2", "a=3" therefore gives A=3 before B=2, with the first
// spelling kept. An empty line for a key still reserves its place: "A=", "B=2", "A=1" puts A
// first.
TEST(RendererSettingsToWrite, LinesBecomeKeysAndValues) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Pairs want;
    };
    const Case cases[] = {
        {"plain", {"Coronas=True", "DescFlags=0"}, {{"Coronas", "True"}, {"DescFlags", "0"}}},
        {"split at the first equals sign", {"A=b=c"}, {{"A", "b=c"}}},
        {"blanks around key and value", {" Key \t=  v w  "}, {{"Key", "v w"}}},
        {"no equals sign, blank line, no key", {"Coronas", "", "=orphan", "  =x"}, {}},
        {"empty value left out", {"A=", "B= \t", "C=1"}, {{"C", "1"}}},
        {"later line wins at the first place", {"A=1", "B=2", "a=3"}, {{"A", "3"}, {"B", "2"}}},
        {"later empty value removes the key", {"A=1", "B=2", "A="}, {{"B", "2"}}},
        {"later value revives an empty one", {"A=", "B=2", "A=1"}, {{"A", "1"}, {"B", "2"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RendererSettingsToWrite(c.lines), c.want) << c.name;
}

TEST(RendererSettingsToWrite, ValueCutTo2000Characters) {
    // The limit applies to the value alone; the key and equals sign do not count towards the 2000.
    Pairs got = RendererSettingsToWrite({"Long=" + std::string(5000, 'v')});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, std::string(2000, 'v'));
    // A character that would be split by the cut is left out whole.
    got = RendererSettingsToWrite({"Long=" + std::string(1999, 'v') + "\xC3\xA9" + "tail"});
    // The limit counts bytes. After 1999 letters the two-byte UTF-8 character would fill bytes
    // 2000 and 2001, so a plain cut would keep half of it. It is dropped whole, and nothing from
    // "tail" moves up to fill the free byte.
    EXPECT_EQ(got[0].second, std::string(1999, 'v'));
}

// An empty result and no result mean different things: "" is the game folder itself, nullopt is a
// path outside it or an empty game folder. Letter case is ignored when the folder is matched, but
// the remainder keeps the spelling of the given path.
TEST(RelativeToGameFolder, PathsBelowTheGameFolder) {
    struct Case {
        const char* gameFolder;
        const char* path;
        std::optional<std::string> want;
    };
    // The match has to end at a folder boundary, with or without a trailing backslash on the game
    // folder. "C:\\DeusExtra\\TNM.ini" shares the letters "C:\\DeusEx" but lies in another folder,
    // so it gives nullopt.
    const Case cases[] = {
        {"C:\\DeusEx\\", "C:\\DeusEx\\TNM\\System\\TNM.ini", "TNM\\System\\TNM.ini"},
        {"C:\\DeusEx\\", "C:\\DeusEx\\TNM\\Save", "TNM\\Save"},
        {"C:\\DeusEx\\", "C:\\DeusEx", ""}, // the game folder itself, as a folder is chosen
        {"C:\\DeusEx\\", "c:\\deusex\\System\\DeusEx.ini", "System\\DeusEx.ini"},
        {"C:\\DeusEx", "C:\\DeusEx\\Save", "Save"},
        {"C:\\DeusEx\\", "C:\\Other\\TNM.ini", std::nullopt},
        {"C:\\DeusEx\\", "C:\\DeusExtra\\TNM.ini", std::nullopt},
        {"C:\\DeusEx\\", "C:\\", std::nullopt},
        {"C:\\DeusEx\\", "D:\\DeusEx\\Save", std::nullopt},
        {"", "C:\\DeusEx\\Save", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelativeToGameFolder(c.gameFolder, c.path), c.want) << c.path;
    // Removing the folder leaves 3000 characters, which are then cut to the same 2000 limit as a
    // renderer setting.
    EXPECT_EQ(RelativeToGameFolder("C:\\DeusEx\\", "C:\\DeusEx\\" + std::string(3000, 'd'))->size(),
              2000u);
}

class EditorsTest : public GameTest {
protected:
    // Both readers fetch the file anew on each call, so a string taken before a save is a snapshot
    // to compare with later.
    std::string Renderers() const { return testenv::ReadHostFile(Settings("Renderers.ini")); }
    std::string Mods() const { return testenv::ReadHostFile(Settings("Mods.ini")); }
};

// The caption is what a caller knows; the lookup turns it into the class name, which is the key
// for the file name and the section holding the settings.
TEST_F(EditorsTest, LoadRendererByDisplayName) {
    const TRendererEntry dx9 = LoadRendererEntry("DirectX 9");
    EXPECT_EQ(dx9.Name, "D3D9Drv.D3D9RenderDevice");
    EXPECT_EQ(dx9.Caption, "DirectX 9");
    EXPECT_EQ(dx9.FileName, "D3D9Drv.dll");
    // Settings come back as "key=value" lines in one fixed order, the same form that saving
    // accepts.
    EXPECT_EQ(dx9.Settings,
              (std::vector<std::string>{"UsePrecache=True", "DetailTextures=False", "UseS3TC=False",
                                        "SceneNodeHack=False", "FrameRateLimit=120"}));

    // Two renderers share "Twin": the one whose key comes last is loaded.
    const TRendererEntry twin = LoadRendererEntry("Twin");
    // A renderer without a file name or settings still loads, with those fields empty.
    EXPECT_EQ(twin.Name, "TwinB.TwinRenderDevice");
    EXPECT_EQ(twin.FileName, "");
    EXPECT_TRUE(twin.Settings.empty());
}

TEST_F(EditorsTest, LoadRendererShowsEachKeyOnceAndNoEmptyValue) {
    // The section is written as raw text so that A and a, and the empty B, really stand in the
    // file. Loading gives "a=1": the value of the first line with the spelling of the later one.
    // Saving resolves such duplicates the other way round, with the last value and the first
    // spelling.
    testenv::WriteHostFile(Settings("Renderers.ini"),
                           Renderers() +
                               "\r\n[Odd.OddRenderDevice]\r\nA=1\r\nB=\r\nC=3\r\na=2\r\n");
    // Without this display name the new section could not be found, since loading goes by caption.
    TIniFile(ZPath(Settings("Renderers.ini"))).WriteValue("Names", "Odd.OddRenderDevice", "Odd");
    // The key written twice keeps the first value under its later spelling.
    EXPECT_EQ(LoadRendererEntry("Odd").Settings, (std::vector<std::string>{"a=1", "C=3"}));
}

TEST_F(EditorsTest, LoadRendererWithoutThatDisplayName) {
    // Loading compares letter case, so "directx 9" does not find "DirectX 9". The check for a
    // display name already in use ignores case.
    for (const char* caption : {"directx 9", "Nothing", ""}) {
        try {
            LoadRendererEntry(caption);
            // Reached only if nothing was thrown; the loop then goes on with the next caption.
            ADD_FAILURE() << caption;
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
        }
    }
}

TEST_F(EditorsTest, SaveRendererRebuildsOnlyItsOwnSection) {
    const std::string before = Renderers();
    TRendererEntry dx9 = LoadRendererEntry("DirectX 9");
    dx9.Caption = "DirectX 9 (new)";
    dx9.FileName = "MyD3D9Drv.dll";
    // These five lines store two keys. "UsePrecache=" has no value and "# note" no equals sign, so
    // both are dropped; "Options=a=b" splits at its first equals sign; "coronas=False" replaces
    // the value of Coronas but not its spelling or place.
    dx9.Settings = {"Coronas=True", "UsePrecache=", "Options=a=b", "# note", "coronas=False"};
    SaveRendererEntry(dx9);

    const std::string after = Renderers();
    EXPECT_EQ(Value(after, "Files", dx9.Name), "MyD3D9Drv.dll");
    EXPECT_EQ(Value(after, "Names", dx9.Name), "DirectX 9 (new)");
    // The exact list also shows that the section is replaced, not merged: old keys such as
    // DetailTextures and FrameRateLimit are gone.
    EXPECT_EQ(ini::ListKeys(after, dx9.Name), (std::vector<std::string>{"Coronas", "Options"}));
    EXPECT_EQ(Value(after, dx9.Name, "Coronas"), "False");
    EXPECT_EQ(Value(after, dx9.Name, "Options"), "a=b");
    // Everything else stays as it was.
    for (const char* section : {"Files", "Names"})
        EXPECT_EQ(ini::ListKeys(after, section), ini::ListKeys(before, section)) << section;
    EXPECT_EQ(Value(after, "Names", "TwinB.TwinRenderDevice"), "Twin");
    EXPECT_NE(after.find("[D3D10Drv.D3D10RenderDevice]\r\nFPSLimit=60\r\n"), std::string::npos);
}

TEST_F(EditorsTest, SaveNewRendererAndOneWithoutSettings) {
    // A class the catalogue does not know yet is appended at the end of both lists and gets its
    // own section.
    SaveRendererEntry({"New.NewRenderDevice", "New", "NewDrv.dll", {"Coronas=True"}});
    std::string text = Renderers();
    EXPECT_EQ(ini::ListKeys(text, "Files").back(), "New.NewRenderDevice");
    EXPECT_EQ(ini::ListKeys(text, "Names").back(), "New.NewRenderDevice");
    EXPECT_EQ(Value(text, "New.NewRenderDevice", "Coronas"), "True");

    // Without settings the renderer loses its section; its entries stay.
    SaveRendererEntry({"D3D10Drv.D3D10RenderDevice", "DirectX 10", "d3d10drv.dll", {"", "x"}});
    text = Renderers();
    const std::vector<std::string> sections = ini::ListSections(text);
    EXPECT_EQ(std::count(sections.begin(), sections.end(), "D3D10Drv.D3D10RenderDevice"), 0);
    EXPECT_EQ(Value(text, "Files", "D3D10Drv.D3D10RenderDevice"), "d3d10drv.dll");
    EXPECT_EQ(Value(text, "Names", "D3D10Drv.D3D10RenderDevice"), "DirectX 10");
}

TEST_F(EditorsTest, RefusedRendererNamesWriteNothing) {
    const std::string before = Renderers();
    // Files and Names are the catalogue's own sections, and a renderer's settings go to a section
    // named after its class. Such a class would collide with the lists, also when written with
    // blanks around it or in other letter case.
    for (const char* name : {"", "  ", "Files", "names", " FILES "}) {
        SCOPED_TRACE(std::string("name '") + name + "'");
        ASSERT_TRUE(RendererSaveRefusal(name).has_value());
        EXPECT_THROW(SaveRendererEntry({name, "Caption", "Drv.dll", {"A=1"}}), EEditorRefusal);
        EXPECT_EQ(Renderers(), before);
    }
    EXPECT_NE(RendererSaveRefusal("Files")->find("\"Files\""), std::string::npos);
    // Only the whole name is reserved; one that merely starts with it is accepted.
    EXPECT_FALSE(RendererSaveRefusal("FilesDrv.FilesRenderDevice").has_value());
}

TEST_F(EditorsTest, RendererNamesAndKeysTheFileCannotHoldWriteNothing) {
    const std::string before = Renderers();
    // A class name serves as a key in the two lists and as a section name, so it must survive
    // being read back as both. An equals sign would end the key early, a leading bracket would
    // look like a section and a leading semicolon like a comment. Setting keys face the same
    // rules, even after leading blanks as in " ;Key=1".
    const TRendererEntry cases[] = {
        {"A=B.RenderDevice", "Caption", "Drv.dll", {"A=1"}},
        {"[New]Drv.RenderDevice", "Caption", "Drv.dll", {"A=1"}},
        {";Drv.RenderDevice", "Caption", "Drv.dll", {"A=1"}},
        {"New]Drv.RenderDevice", "Caption", "Drv.dll", {"A=1"}},
        {"New.NewRenderDevice", "Caption", "Drv.dll", {"A=1", "[Key]=1"}},
        {"New.NewRenderDevice", "Caption", "Drv.dll", {" ;Key=1"}},
    };
    for (const TRendererEntry& entry : cases) {
        // Taking the last setting needs a row with at least one, so keep that when adding cases.
        SCOPED_TRACE(entry.Name + " " + entry.Settings.back());
        ASSERT_TRUE(RendererEntryRefusal(entry).has_value());
        EXPECT_THROW(SaveRendererEntry(entry), EEditorRefusal);
        EXPECT_EQ(Renderers(), before);
    }
    // A display name is a value: "=" and brackets are kept.
    EXPECT_FALSE(RendererEntryRefusal({"New.NewRenderDevice", "[A=B]", "Drv.dll", {"K=[v]"}}));
}

TEST_F(EditorsTest, LineBreakOrNulAnywhereWritesNothing) {
    struct Case {
        TRendererEntry entry;
        const char* what;
    };
    // The bad text may sit in the name, the caption or the last setting, and the file must stay
    // unchanged in each case, so no part of the entry may be written before all of it is checked.
    // The explicit length 5 keeps the NUL and the "y" after it; without it the string would end at
    // "B=x".
    const Case cases[] = {
        {{"A\nB", "Caption", "Drv.dll", {}}, "key name"},
        {{"New.NewRenderDevice", "Two\r\nLines", "Drv.dll", {}}, "value"},
        {{"New.NewRenderDevice", "Caption", "Drv.dll", {"A=1", std::string("B=x\0y", 5)}}, "value"},
    };
    const std::string file = ZPath(Settings("Renderers.ini"));
    const std::string before = Renderers();
    for (const Case& c : cases) {
        try {
            SaveRendererEntry(c.entry);
            ADD_FAILURE() << c.entry.Name;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.what(), "Unable to write to " + file + ": the " + c.what +
                                    " contains a line break or a NUL character");
        }
        EXPECT_EQ(Renderers(), before);
    }

    const std::string mods = Mods();
    // Both INI files exist, so the line break in the display name is what stops this save.
    EXPECT_THROW(
        SaveModEntry({"NEW.EXE", "New\nGame", "System\\DeusEx.ini", "System\\User.ini", "", ""},
                     kGame),
        EIniFileException);
    EXPECT_EQ(Mods(), mods);
}

TEST_F(EditorsTest, ReadOnlyCatalogueRefusesTheSave) {
    ASSERT_EQ(chmod(Settings("Renderers.ini").c_str(), 0444), 0);
    try {
        // Loading has to work on a read-only file; the exception must come from the save, even
        // though the entry is unchanged.
        SaveRendererEntry(LoadRendererEntry("DirectX 9"));
        ADD_FAILURE();
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.what(), "Unable to write to " + ZPath(Settings("Renderers.ini")) +
                                ": the file is read-only");
    }
}

TEST_F(EditorsTest, LoadModEntries) {
    // The key is the file name part of the path in capitals, so "tnm.exe" finds TNM.EXE whatever
    // its folder or spelling.
    const TModEntry dx = LoadModEntry("C:\\DeusEx\\System\\DeusEx.exe");
    EXPECT_EQ(dx.ExeKey, "DEUSEX.EXE");
    EXPECT_EQ(dx.DisplayName, "Deus Ex");
    EXPECT_EQ(dx.IniFileName, "System\\DeusEx.ini");
    EXPECT_EQ(dx.UserIniName, "System\\User.ini");
    EXPECT_EQ(dx.LogFileName, "System\\DeusEx.log");
    EXPECT_EQ(dx.SaveGamePath, "Save");

    const TModEntry tnm = LoadModEntry("C:\\DeusEx\\System\\tnm.exe");
    EXPECT_EQ(tnm.ExeKey, "TNM.EXE");
    EXPECT_EQ(tnm.SaveGamePath, "TNM\\Save");

    // An executable without an entry is no error here, unlike an unknown renderer caption: the key
    // is filled in and the checked fields stay empty.
    const TModEntry unknown = LoadModEntry("C:\\DeusEx\\System\\Unknown.exe");
    EXPECT_EQ(unknown.ExeKey, "UNKNOWN.EXE");
    EXPECT_EQ(unknown.DisplayName + unknown.IniFileName + unknown.SaveGamePath, "");
}

TEST_F(EditorsTest, SaveModEntryReplacesOrAddsItsFiveKeys) {
    testenv::MakeHostDirs(Game("New"));
    // SaveModEntry refuses INI files that do not exist, so they are created first, empty. The log
    // file named New\New.log is not created, as the save does not require it.
    testenv::WriteHostFile(Game("System/GOTY.ini"), "");
    testenv::WriteHostFile(Game("New/New.ini"), "");
    testenv::WriteHostFile(Game("New/User.ini"), "");
    const TModEntry tnm = LoadModEntry("C:\\DeusEx\\System\\TNM.exe");
    // The empty save folder must replace the stored "Save" instead of leaving it, and the equals
    // sign and semicolon in the display name must survive the round trip.
    const TModEntry changed{"DEUSEX.EXE",       "Deus=Ex; GOTY", "System\\GOTY.ini",
                            "System\\User.ini", "x.log",         ""};
    SaveModEntry(changed, kGame);
    const TModEntry added{"NEW.EXE",       "New",          "New\\New.ini",
                          "New\\User.ini", "New\\New.log", "New\\Save"};
    SaveModEntry(added, kGame);

    // Compares the key and the five stored values field by field; a new field in TModEntry has to
    // be added on both sides or differences in it go unnoticed.
    auto same = [](const TModEntry& a, const TModEntry& b) {
        return std::tie(a.ExeKey, a.DisplayName, a.IniFileName, a.UserIniName, a.LogFileName,
                        a.SaveGamePath) == std::tie(b.ExeKey, b.DisplayName, b.IniFileName,
                                                    b.UserIniName, b.LogFileName, b.SaveGamePath);
    };
    EXPECT_TRUE(same(LoadModEntry("C:\\DeusEx\\System\\DeusEx.exe"), changed));
    EXPECT_TRUE(same(LoadModEntry("C:\\DeusEx\\System\\New.exe"), added));
    EXPECT_TRUE(same(LoadModEntry("C:\\DeusEx\\System\\TNM.exe"), tnm));
    EXPECT_EQ(ini::ListKeys(Mods(), "Names").back(), "NEW.EXE");
}

TEST_F(EditorsTest, RefusedModEntriesWriteNothing) {
    const std::string before = Mods();
    const std::string ini = "System\\DeusEx.ini", user = "System\\User.ini";
    // Each row breaks a single rule and is otherwise valid, so a refusal can be traced to the rule
    // named in it. The INI paths must name existing files, not folders, and blanks count as no
    // choice. The executable must be usable both as a key and as a section name.
    const struct {
        const char* what;
        TModEntry entry;
    } cases[] = {
        {"no executable", {"", "New", ini, user, "", ""}},
        {"no INI", {"NEW.EXE", "New", "", user, "", ""}},
        {"INI that does not exist", {"NEW.EXE", "New", "System\\Gone.ini", user, "", ""}},
        {"INI that is a folder", {"NEW.EXE", "New", "System", user, "", ""}},
        {"no user INI", {"NEW.EXE", "New", ini, "", "", ""}},
        {"blank user INI", {"NEW.EXE", "New", ini, "  ", "", ""}},
        {"user INI that does not exist", {"NEW.EXE", "New", ini, "System\\Gone.ini", "", ""}},
        {"user INI that is a folder", {"NEW.EXE", "New", ini, "System", "", ""}},
        {"key with an equals sign", {"A=B.EXE", "New", ini, user, "", ""}},
        {"key read as a section", {"[BETA] MOD.EXE", "New", ini, user, "", ""}},
        {"key read as a comment", {" ;MOD.EXE", "New", ini, user, "", ""}},
        {"section name with a bracket", {"MOD].EXE", "New", ini, user, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ModSaveRefusal(c.entry, kGame).has_value());
        EXPECT_THROW(SaveModEntry(c.entry, kGame), EEditorRefusal);
        EXPECT_EQ(Mods(), before);
    }
    // A path that was never chosen and one whose file is gone get different messages; the second
    // shows the full path, joined from the game folder and the stored part.
    EXPECT_EQ(*ModSaveRefusal({"NEW.EXE", "New", ini, "", "", ""}, kGame),
              "No user INI file is chosen. Please choose the game's user INI file with \"Set User "
              "INI\" before saving.");
    EXPECT_EQ(*ModSaveRefusal({"NEW.EXE", "New", ini, "System\\Gone.ini", "", ""}, kGame),
              "The user INI file C:\\DeusEx\\System\\Gone.ini does not exist. Please choose the "
              "game's user INI file with \"Set User INI\" before saving.");
    // Display names and paths are values: any text without a line break.
    EXPECT_FALSE(ModSaveRefusal({"NEW.EXE", "[Beta]=;x", ini, user, "", ""}, kGame));
}

// A game saved under an executable Mods.ini already keeps for another entry
// replaces that entry: the window asks first.
TEST_F(EditorsTest, ReplacingAnotherGameIsAskedFirst) {
    // Creates a section without a line in the Names list, so an entry must also be recognised by
    // its section alone.
    TIniFile(ZPath(Settings("Mods.ini"))).WriteValue("ORPHAN.EXE", "IniFileName", "x.ini");
    // The second field is the key of the entry loaded for editing, empty when there is none. A
    // question is due when the target executable has an entry and is not that key.
    const struct {
        const char* exe;
        const char* edited;
        bool asked;
    } cases[] = {
        {"DEUSEX.EXE", "", true},            // "Add New Game" for a known executable
        {"TNM.EXE", "DEUSEX.EXE", true},     // another executable chosen for a loaded entry
        {"DEUSEX.EXE", "DEUSEX.EXE", false}, // the loaded entry itself
        {"NEW.EXE", "", false},
        {"ORPHAN.EXE", "", true}, // a section without a name is still an entry
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " over " + c.edited);
        const TModEntry entry{c.exe, "New", "System\\DeusEx.ini", "System\\User.ini", "", ""};
        EXPECT_EQ(ModReplaceQuestion(entry, c.edited).has_value(), c.asked);
    }
    // The quoted name is the one stored in the catalogue, not the empty one in the entry being
    // saved.
    EXPECT_EQ(*ModReplaceQuestion({"DEUSEX.EXE", "", "", "", "", ""}, ""),
              "Mods.ini already has a game for DEUSEX.EXE: \"Deus Ex\". Replace its name, INI "
              "files, log file and save folder with the ones on this page?");
}

// A display name names one renderer: the Main page finds it by that name
// while "Run!" writes the class, so a second renderer may not take it.
TEST_F(EditorsTest, DisplayNameOfAnotherRendererIsRefused) {
    const std::string before = Renderers();
    // The comparison ignores letter case and leaves out the renderer being saved. That is why
    // D3D9Drv may change its own caption to "directx 9" while a new class may not take it, and why
    // TwinA can keep a caption that TwinB also has. An empty caption never counts as taken.
    const struct {
        TRendererEntry entry;
        bool refused;
    } cases[] = {
        {{"New.NewRenderDevice", "DirectX 9", "NewDrv.dll", {"A=1"}}, true},
        {{"New.NewRenderDevice", "directx 9", "NewDrv.dll", {"A=1"}}, true},
        {{"D3D10Drv.D3D10RenderDevice", "Twin", "d3d10drv.dll", {"A=1"}}, true},
        {{"New.NewRenderDevice", "DirectX 9 (new)", "NewDrv.dll", {"A=1"}}, false},
        {{"New.NewRenderDevice", "", "NewDrv.dll", {"A=1"}}, false},
        // A renderer keeps its own name, also one another renderer shares.
        {{"D3D9Drv.D3D9RenderDevice", "DirectX 9", "D3D9Drv.dll", {"A=1"}}, false},
        {{"TwinA.TwinRenderDevice", "Twin", "", {"A=1"}}, false},
        {{"D3D9Drv.D3D9RenderDevice", "directx 9", "D3D9Drv.dll", {"A=1"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.Name + " as " + c.entry.Caption);
        EXPECT_EQ(RendererEntryRefusal(c.entry).has_value(), c.refused);
        // Only refused rows are saved, so the catalogue stays the same for the rows after them.
        if (c.refused) {
            EXPECT_THROW(SaveRendererEntry(c.entry), EEditorRefusal);
            EXPECT_EQ(Renderers(), before);
        }
    }
    EXPECT_EQ(*RendererEntryRefusal({"New.NewRenderDevice", "DirectX 9", "", {}}),
              "The display name \"DirectX 9\" is already used by the renderer "
              "D3D9Drv.D3D9RenderDevice. Please choose another display name.");
}

TEST_F(EditorsTest, SavesThatLoseARendererAreAskedFirst) {
    // Two independent questions. Replacing is asked when a renderer is being added and its class
    // is already known, in any letter case and even without a section. Removal is asked when an
    // existing section would be left with no settings to store: "", "no equals" and "A=" amount to
    // none.
    const struct {
        TRendererEntry entry;
        bool adding;
        bool replaceAsked, removalAsked;
    } cases[] = {
        {{"D3D9Drv.D3D9RenderDevice", "DirectX 9", "", {"A=1"}}, false, false, false},
        {{"d3d9drv.d3d9renderdevice", "DX", "", {"A=1"}}, true, true, false},
        {{"OpenGLDrv.OpenGLRenderDevice", "GL", "", {"A=1"}}, true, true, false}, // no section
        {{"New.NewRenderDevice", "New", "", {"A=1"}}, true, false, false},
        {{"D3D9Drv.D3D9RenderDevice", "DirectX 9", "", {}}, false, false, true},
        {{"D3D9Drv.D3D9RenderDevice", "DirectX 9", "", {"", "no equals", "A="}},
         false,
         false,
         true},
        {{"OpenGLDrv.OpenGLRenderDevice", "Open GL", "", {}}, false, false, false}, // nothing lost
        {{"New.NewRenderDevice", "New", "", {}}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.Name + (c.adding ? " added" : " edited"));
        EXPECT_EQ(RendererReplaceQuestion(c.entry, c.adding).has_value(), c.replaceAsked);
        EXPECT_EQ(RendererRemovalQuestion(c.entry).has_value(), c.removalAsked);
    }
    // The count of 5 is taken from the stored section: UsePrecache, DetailTextures, UseS3TC,
    // SceneNodeHack and FrameRateLimit.
    EXPECT_EQ(*RendererRemovalQuestion({"D3D9Drv.D3D9RenderDevice", "DirectX 9", "", {}}),
              "The settings of the renderer D3D9Drv.D3D9RenderDevice are empty. Saving erases its "
              "section of Renderers.ini (5 settings), and the renderer is then no longer offered. "
              "Save it without settings?");
}

TEST_F(EditorsTest, LastRunWrittenOnlyWhenItDiffers) {
    // Read-only: a write would raise.
    ASSERT_EQ(chmod(Settings("Loader.ini").c_str(), 0444), 0);
    // The fixture already stores "Deus Ex", so the result is false and the file is not touched.
    EXPECT_FALSE(UpdateLastRun("Deus Ex"));
    // The file must be writable again before the next call, which does write.
    ASSERT_EQ(chmod(Settings("Loader.ini").c_str(), 0644), 0);
    EXPECT_TRUE(UpdateLastRun("deus ex")); // letter case counts
    EXPECT_EQ(Value(testenv::ReadHostFile(Settings("Loader.ini")), "Configs", "LastRun"),
              "deus ex");
}

} // namespace
