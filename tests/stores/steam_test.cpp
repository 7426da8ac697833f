// Steam and Proton as players' homes have them: custom Protons where Steam
// looks for them, Steam's own tools by their internal names through the app
// catalogue (appcache/appinfo.vdf), the default for all titles, prefixes in
// another library or reset, Snap and libraries copied from Windows.
//
// Sources of the fixtures:
// - compatibilitytool.vdf: ValveSoftware/Proton compatibilitytool.vdf.template
//   ("compat_tools", the internal name as the key, install_path "." or a
//   path relative to the file); a protonup-style "GE-Latest" pointing at
//   "../GE-Proton9-20" as DeadKper/dotfiles .config/fish/functions/proton-update.fish
//   writes it.
// - the search folders (/usr/share/steam/compatibilitytools.d,
//   /usr/local/share/steam/compatibilitytools.d, STEAM_EXTRA_COMPAT_TOOLS_PATHS,
//   the root's compatibilitytools.d, later ones winning), the mapping's "0"
//   entry, compatdata in any library and "SteamApps": Matoking/protontricks
//   src/protontricks/steam.py (get_compat_tool_dirs,
//   find_steam_compat_tool_app, find_appid_proton_prefix, find_steam_path).
// - appinfo.vdf: SteamDatabase/SteamAppInfo SteamAppInfoParser/AppInfo.cs
//   (versions 0x27 and 0x28), Matoking/protontricks src/protontricks/steam.py
//   (get_appinfo_sections, get_tool_appid: appinfo/extended/compat_tools,
//   "appid" and "aliases"); version 0x29's key table as the public v29
//   readers describe it (an int64 offset after the universe; keys as uint32
//   indexes; a uint32 count then zero-ended names).

#include "stores/appinfo.h"
#include "stores/installations.h"
#include "stores/steam.h"

#include "support/storefixture.h"
#include "support/testenv.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using testenv::EnvVar;
using testenv::WriteHostFile;

// A binary KeyValues node: a section, a string or an int32.
struct Kv {
    std::string key;
    std::vector<Kv> children;
    std::string text;
    // Node tests section first, then whether this holds a value, and takes the rest for text; a
    // number of 0 is thus still written as a number.
    std::optional<std::int32_t> number;
    // A flag of its own, as a section without children would otherwise be written as an empty
    // text.
    bool section = false;
};
Kv Section(std::string key, std::vector<Kv> children) {
    return {std::move(key), std::move(children), {}, std::nullopt, true};
}
Kv Text(std::string key, std::string text) {
    return {std::move(key), {}, std::move(text), std::nullopt, false};
}
Kv Number(std::string key, std::int32_t number) {
    return {std::move(key), {}, {}, number, false};
}

// Lowest byte first, whatever the host's byte order: 891390 is 0x000D99FE and becomes FE 99 0D 00,
// the bytes the damage test below searches for.
void Le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Writes appinfo.vdf in one of the three versions Steam has written.
class AppInfoWriter {
public:
    explicit AppInfoWriter(int version) : m_version(version) {}

    // The entries are written before the key table because writing them is what collects the keys;
    // the table's place and contents are known only afterwards.
    std::string Build(const std::vector<std::pair<std::uint32_t, Kv>>& apps) {
        std::string out;
        // The version takes the low byte: 0x29 gives 0x07564429, stored as 29 44 56 07.
        Le32(out, 0x07564400u | static_cast<std::uint32_t>(m_version));
        Le32(out, 1); // universe: public
        if (m_version == 0x29)
            out.append(8, '\0'); // the key table's offset, filled in below
        for (const auto& [appId, root] : apps) {
            // Built apart from out, as the entry's size has to stand before the data.
            std::string data;
            Node(data, root);
            // Node has already closed the "appinfo" section with an end byte; this second one
            // closes the level that holds it.
            data += '\x08';
            // The bytes between the size field and the data: 4 + 4 + 8 + 20 + 4 = 40, and 20 more
            // where the second hash is written. The size below counts these and the data, but
            // neither the app ID nor itself.
            const std::uint32_t header = m_version == 0x27 ? 40 : 60;
            Le32(out, appId);
            Le32(out, header + static_cast<std::uint32_t>(data.size()));
            Le32(out, 2);          // info state
            Le32(out, 1733011200); // last change
            out.append(8, '\x11'); // token
            out.append(20, '\xAB'); // SHA-1 of the text form
            Le32(out, 26512345);   // change number
            if (m_version != 0x27)
                out.append(20, '\xCD'); // SHA-1 of the binary data
            out += data;
        }
        // An app ID of 0 ends the list of entries.
        Le32(out, 0);
        if (m_version == 0x29) {
            // Counted from the start of the file. Its eight bytes fill the gap left at bytes 8 to
            // 15, behind the magic and the universe.
            const std::uint64_t at = out.size();
            for (int i = 0; i < 8; ++i)
                out[8 + i] = static_cast<char>(at >> (8 * i) & 0xFF);
            Le32(out, static_cast<std::uint32_t>(m_keys.size()));
            for (const std::string& key : m_keys)
                out += key + '\0';
        }
        return out;
    }

private:
    void Key(std::string& out, const std::string& key) {
        if (m_version != 0x29) {
            out += key + '\0';
            return;
        }
        // The size of m_keys is the index a new key will get; for a known key emplace changes
        // nothing and gives back the old index. "appid" occurs in every app of the catalogue but
        // takes one place in the table.
        auto [it, added] = m_index.emplace(key, static_cast<std::uint32_t>(m_keys.size()));
        if (added)
            m_keys.push_back(key);
        Le32(out, it->second);
    }
    // Writes a type byte, the key, then the value: 0 opens a section, 1 is a text, 2 an int32. A
    // section's children follow by recursion, and 8 ends it.
    void Node(std::string& out, const Kv& kv) {
        if (kv.section) {
            // A char and not a string literal: appended as a C string, a zero byte would add
            // nothing.
            out += '\x00';
            Key(out, kv.key);
            for (const Kv& child : kv.children)
                Node(out, child);
            out += '\x08';
        } else if (kv.number) {
            out += '\x02';
            Key(out, kv.key);
            Le32(out, static_cast<std::uint32_t>(*kv.number));
        } else {
            out += '\x01';
            Key(out, kv.key);
            out += kv.text + '\0';
        }
    }

    int m_version;
    // A key's place here is the index already written into entries, so keys may be added at the
    // end but not reordered. m_index finds the place by name.
    std::vector<std::string> m_keys;
    std::map<std::string, std::uint32_t> m_index;
};

// A catalogue as a machine that has been online holds it: other apps first,
// some with values of other types, then the tools' manifests app.
std::string Catalogue(int version) {
    // The extra values come after "appid" and "common", so a reader has to pass over both before
    // it reaches "extended".
    const auto app = [](std::uint32_t id, const std::string& name, std::vector<Kv> more = {}) {
        std::vector<Kv> info{Number("appid", static_cast<std::int32_t>(id)),
                             Section("common", {Text("name", name), Text("type", "Game")})};
        for (Kv& kv : more)
            info.push_back(std::move(kv));
        return std::pair<std::uint32_t, Kv>{id, Section("appinfo", std::move(info))};
    };
    const auto tool = [](const std::string& name, std::int32_t appId, std::vector<Kv> more = {}) {
        std::vector<Kv> fields{Number("appid", appId), Text("from_oslist", "windows"),
                               Text("to_oslist", "linux")};
        for (Kv& kv : more)
            fields.push_back(std::move(kv));
        return Section(name, std::move(fields));
    };
    // The manifests app is the fourth of five, so entries have to be skipped to reach it.
    // proton_hotfix, proton_10 and proton_next have no app entry of their own here: their IDs
    // stand only in the "compat_tools" list.
    return AppInfoWriter(version).Build({
        app(6910, "Deus Ex: Game of the Year Edition",
            {Section("extended", {Text("developer", "Ion Storm"), Text("gamedir", "Deus Ex")})}),
        app(1493710, "Proton Experimental"),
        app(2805730, "Proton 9.0"),
        app(891390, "SteamPlay 2.0 Manifests",
            {Section(
                "extended",
                {Section("compat_tools",
                         {tool("proton_experimental", 1493710), tool("proton_hotfix", 2180100),
                          tool("proton_10", 3658110),
                          tool("proton_9", 2805730, {Text("aliases", "proton_9_beta,proton_9_rc")}),
                          tool("proton_8", 2348590), tool("proton_next", 7777770)})})}),
        app(2348590, "Proton 8.0"),
    });
}

TEST(AppInfo, ToolAppIdsInEachVersion) {
    for (const int version : {0x27, 0x28, 0x29}) {
        const std::string data = Catalogue(version);
        std::string error;
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(data, "proton_9", &error), "2805730") << version;
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(data, "proton_9_beta", &error), "2805730");
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(data, "proton_9_rc", &error), "2805730");
        // The aliases are one text parted by commas: each part is a name, the whole text is not.
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(data, "proton_9_beta,proton_9_rc", &error),
                  std::nullopt);
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(data, "proton_experimental", &error), "1493710");
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(data, "proton_next", &error), "7777770");
        // Cleared so that the error checked next can come from the unknown name alone.
        error.clear();
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(data, "GE-Proton9-20", &error), std::nullopt);
        EXPECT_EQ(error, "") << "a name Steam does not know is no damage";
    }
}

// Counts what is read of a catalogue.
class CountingSource : public stores::ByteSource {
public:
    explicit CountingSource(std::string data) : m_data(std::move(data)) {}
    std::uint64_t Size() const override { return m_data.size(); }
    // Hands out what there is: less than asked for near the end, nothing past it. It returns true
    // even then, so a short read shows only in the size of out. The test of the offset keeps
    // substr from throwing.
    bool ReadAt(std::uint64_t offset, std::size_t size, std::string& out) override {
        out = offset < m_data.size() ? m_data.substr(offset, size) : std::string();
        m_read += out.size();
        return true;
    }
    // Bytes handed out, not bytes asked for; calls of Size do not count.
    std::uint64_t m_read = 0;

private:
    std::string m_data;
};

TEST(AppInfo, OnlyTheToolsAppIsReadOfALargeCatalogue) {
    // Thousands of apps of a few kilobytes each, the tools' app among the
    // first: the rest of the catalogue is never read.
    for (const int version : {0x27, 0x29}) {
        std::vector<std::pair<std::uint32_t, Kv>> apps;
        const auto filler = [](std::uint32_t id) {
            return std::pair<std::uint32_t, Kv>{
                id, Section("appinfo", {Number("appid", static_cast<std::int32_t>(id)),
                                        Text("description", std::string(3000, 'x'))})};
        };
        // IDs 10 and 20: two entries to step over before the tools' app.
        for (std::uint32_t id = 10; id < 30; id += 10)
            apps.push_back(filler(id));
        Kv tools = Section("compat_tools", {Section("proton_9", {Number("appid", 2805730)})});
        apps.push_back({891390, Section("appinfo", {Section("extended", {std::move(tools)})})});
        // Two thousand entries of more than 3000 bytes each put over 6 MB behind the tools' app.
        for (std::uint32_t id = 1000; id < 3000; ++id)
            apps.push_back(filler(id));
        CountingSource source(AppInfoWriter(version).Build(apps));
        std::string error;
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(source, "proton_9", &error), "2805730") << error;
        // A tenth is over 600,000 bytes, while the first three entries take little more than
        // 6,000. The margin leaves room for the key table, which version 0x29 has at the very end
        // and which holds six names here.
        EXPECT_LT(source.m_read, source.Size() / 10) << version;
    }
}

TEST(AppInfo, DamagedCataloguesAreRefused) {
    // Version 0x29, because two of the damages below are done to its key table.
    const std::string good = Catalogue(0x29);
    struct Case {
        const char* name;
        std::string data;
    };
    std::string badOffset = good;
    // The offset fills bytes 8 to 15, lowest first. Byte 12 is its fifth, so 0x7F there adds 127
    // times 2^32, far more than the size of the file.
    badOffset[12] = '\x7F'; // the key table far past the end
    // The tools' app with a value of a type Steam does not write there.
    std::string badTools = good;
    // The length is given because the ID's last byte is zero, which would end a C string one byte
    // early. The match is the app ID that opens the entry.
    const std::size_t tools = badTools.find(std::string("\xFE\x99\x0D\x00", 4));
    ASSERT_NE(tools, std::string::npos);
    // 8 bytes of app ID and size and 60 of header lead to the first byte of the data: the type of
    // the "appinfo" section, turned from 0 into 5.
    badTools[tools + 8 + 60] = '\x05';
    // Cut to 40 bytes, the file keeps its 16 bytes of head and 24 of the first entry. Three bytes
    // less at the end take the last key's closing zero and two of its letters.
    const Case cases[] = {
        {"empty", ""},
        {"another magic", "\x26\x44\x56\x07" + good.substr(4)},
        {"cut in an entry", good.substr(0, 40)},
        {"key table missing", badOffset},
        {"key table cut", good.substr(0, good.size() - 3)},
        {"tools' app damaged", badTools},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(stores::ToolAppIdFromAppInfo(c.data, "proton_9", &error), std::nullopt) << c.name;
        // An unknown name in a whole catalogue gives no ID either, so it is the error that tells
        // damage apart.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

class SteamTest : public testenv::WineEnvTest {
protected:
    // The paths start from m_root of the base class, so its SetUp has to run first. The system's
    // tool folder is then one below the test's root, which keeps Protons installed on the machine
    // out of the results.
    void SetUp() override {
        WineEnvTest::SetUp();
        m_disk = m_root / "disk2";
        m_system = m_root / "usr-share-steam/compatibilitytools.d";
        testenv::MakeHostDirs(m_disk);
        stores::SetSystemCompatToolFolders({m_system});
    }
    void TearDown() override {
        // The folders handed over in SetUp are kept outside this object and would carry over into
        // later tests.
        stores::SetSystemCompatToolFolders({});
        WineEnvTest::TearDown();
    }

    // Steam's config.vdf with the game's entry and the default for all titles.
    void Mapping(const storefixture::Steam& steam, const std::string& game,
                 const std::string& all) {
        // The arguments leave their entry out in different ways: an empty all writes no "0" entry,
        // but for the game that takes "-". An empty game writes an entry whose "name" is empty,
        // which is a case of its own.
        std::string entries;
        if (!all.empty())
            entries += "\t\t\t\t\t\"0\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" + all +
                       "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"75\"\n"
                       "\t\t\t\t\t}\n";
        if (game != "-")
            entries += "\t\t\t\t\t\"6910\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" + game +
                       "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"250\"\n"
                       "\t\t\t\t\t}\n";
        WriteHostFile(steam.root + "/config/config.vdf",
                      "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n"
                      "\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"AutoUpdateWindowEnabled\"\t\t\"0\"\n"
                      "\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n" +
                          entries + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
    }

    // One of Steam's own Protons installed as an app of the library.
    static std::string ToolApp(const std::string& library, const std::string& appId,
                               const std::string& name, const std::string& installDir) {
        // "installdir" and the folder below steamapps/common have to be the same text, as the
        // manifest is what ties an app ID to its files. For "2805730" with "Proton 9.0 (Beta)" the
        // script returned is steamapps/common/Proton 9.0 (Beta)/proton in the given library.
        WriteHostFile(library + "/steamapps/appmanifest_" + appId + ".acf",
                      "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appId +
                          "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + name +
                          "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + installDir +
                          "\"\n\t\"LastUpdated\"\t\t\"1733011200\"\n}\n");
        const std::string script = library + "/steamapps/common/" + installDir + "/proton";
        WriteHostFile(script, "#!/usr/bin/env python3\n");
        WriteHostFile(library + "/steamapps/common/" + installDir + "/toolmanifest.vdf",
                      "\"manifest\"\n{\n  \"version\" \"2\"\n  \"commandline\" \"/proton %verb%\"\n"
                      "  \"require_tool_appid\" \"1628350\"\n  \"use_sessions\" \"1\"\n}\n");
        return script;
    }

    // A custom tool as its compatibilitytool.vdf declares it.
    static std::string CustomTool(const std::string& folder, const std::string& internalName,
                                  const std::string& display, const std::string& installPath,
                                  const std::string& distFolder) {
        // installPath is written down as it stands, while the files go to distFolder, so the
        // caller has to make the two agree: from tools/GE-Latest, "../GE-Proton9-20" leads to
        // tools/GE-Proton9-20.
        WriteHostFile(folder + "/compatibilitytool.vdf",
                      "\"compatibilitytools\"\n{\n  \"compat_tools\"\n  {\n    \"" + internalName +
                          "\" // Internal name of this tool\n    {\n"
                          "      // Can register this tool with Steam in two ways:\n"
                          "      \"install_path\" \"" +
                          installPath + "\"\n\n      \"display_name\" \"" + display +
                          "\"\n\n      \"from_oslist\"  \"windows\"\n"
                          "      \"to_oslist\"    \"linux\"\n    }\n  }\n}\n");
        WriteHostFile(distFolder + "/proton", "#!/usr/bin/env python3\n");
        WriteHostFile(distFolder + "/version", "1718000000 GE-Proton9-20\n");
        return distFolder + "/proton";
    }

    std::vector<TInstallation> Find(std::vector<std::string>* log = nullptr) {
        // Stands in when the caller wants no log, so that FindInstallations is given one in either
        // case.
        std::vector<std::string> ownLog;
        auto found = FindInstallations(log ? log : &ownLog);
        return found;
    }

    static bool Mentions(const std::vector<std::string>& log, const std::string& text) {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // As members, these two are in force before SetUp runs and until after TearDown. Values from
    // the developer's own session would otherwise steer the search.
    const EnvVar m_dataHome{"XDG_DATA_HOME", std::nullopt};
    const EnvVar m_extra{"STEAM_EXTRA_COMPAT_TOOLS_PATHS", std::nullopt};
    std::string m_disk, m_system;
};

TEST_F(SteamTest, CustomProtonsWhereSteamLooksForThem) {
    struct Case {
        const char* name;
        // Lays the tool out; returns its proton script.
        std::function<std::string(const storefixture::Steam&)> lay;
        std::string label;
        // Cases that leave this out declare their tool under the key "GE-Latest".
        std::string mapped = "GE-Latest"; // the name config.vdf gives the game
    };
    // extra1 is not created by any case, so the search also has to get past a listed folder that
    // does not exist.
    const std::string extra1 = m_root / "extra-tools", extra2 = m_root / "more-tools";
    const Case cases[] = {
        {"in the root's folder, named by its key",
         [](const auto& s) {
             return CustomTool(s.root + "/compatibilitytools.d/GE-Proton9-20", "GE-Proton9-20",
                               "GE-Proton9-20", ".",
                               s.root + "/compatibilitytools.d/GE-Proton9-20");
         },
         "Steam, GE-Proton9-20", "GE-Proton9-20"},
        {"a key unlike its folder, pointing at another folder",
         [](const auto& s) {
             // The key, the display name and the folder all differ here: the mapping goes by the
             // key, the label shows the display name, and the runner lies in the folder that
             // install_path leads to.
             const std::string tools = s.root + "/compatibilitytools.d";
             return CustomTool(tools + "/GE-Latest", "GE-Latest", "GE-Latest (9-20)",
                               "../GE-Proton9-20", tools + "/GE-Proton9-20");
         },
         "Steam, GE-Latest (9-20)"},
        {"the declaration straight in the tools folder",
         [](const auto& s) {
             // Here install_path starts from compatibilitytools.d itself, as the declaration has
             // no folder of its own.
             const std::string tools = s.root + "/compatibilitytools.d";
             return CustomTool(tools, "GE-Latest", "GE-Latest", "GE-Proton9-20",
                               tools + "/GE-Proton9-20");
         },
         "Steam, GE-Latest"},
        {"installed for every user",
         [this](const auto&) {
             return CustomTool(m_system + "/proton-ge-custom", "GE-Latest", "Proton-GE (system)",
                               ".", m_system + "/proton-ge-custom");
         },
         "Steam, Proton-GE (system)"},
        {"in STEAM_EXTRA_COMPAT_TOOLS_PATHS",
         [=](const auto&) {
             ::setenv("STEAM_EXTRA_COMPAT_TOOLS_PATHS", (extra1 + ":" + extra2 + "/").c_str(), 1);
             // The tool lies in the second folder of the list, which is written with a slash at
             // its end. The variable is set while laying out, after the loop has cleared it and
             // before the search reads it.
             return CustomTool(extra2 + "/local-build", "GE-Latest", "Proton - local build",
                               ".", extra2 + "/local-build");
         },
         "Steam, Proton - local build"},
        {"the root's folder wins over the system's",
         [this](const auto& s) {
             // Both tools have the key "GE-Latest" and differ in their display names, so the label
             // shows which of them was taken.
             CustomTool(m_system + "/proton-ge-custom", "GE-Latest", "Proton-GE (system)", ".",
                        m_system + "/proton-ge-custom");
             return CustomTool(s.root + "/compatibilitytools.d/GE-Proton9-20", "GE-Latest",
                               "GE-Proton9-20", ".",
                               s.root + "/compatibilitytools.d/GE-Proton9-20");
         },
         "Steam, GE-Proton9-20"},
    };
    for (const Case& c : cases) {
        // The cases share these folders: a tool left by the case before could be found in place of
        // this one's.
        fs::remove_all(m_home);
        fs::remove_all(m_disk);
        fs::remove_all(m_system);
        fs::remove_all(extra2);
        ::unsetenv("STEAM_EXTRA_COMPAT_TOOLS_PATHS");
        const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
        // Runs after MakeSteam, as most layouts go into the root made there.
        const std::string script = c.lay(steam);
        // The default for all titles names another tool, so each case also checks that the game's
        // own entry goes before it.
        Mapping(steam, c.mapped, "proton_8");
        std::vector<std::string> log;
        const auto found = Find(&log);
        ASSERT_EQ(found.size(), 1u) << c.name << ": " << ::testing::PrintToString(log);
        EXPECT_EQ(found[0].Label, c.label) << c.name;
        // Compared in canonical form, as a runner found through "../GE-Proton9-20" may still have
        // the dots in its path. canonical throws for a missing file, so the runner has to exist
        // too.
        EXPECT_EQ(fs::canonical(found[0].Runner), fs::canonical(script)) << c.name;
        EXPECT_TRUE(log.empty()) << c.name << ": " << ::testing::PrintToString(log);
    }
}

TEST_F(SteamTest, SteamsOwnToolsByTheirInternalNames) {
    struct Case {
        const char* name;
        std::string game, all; // the mapping: "-" for no entry of the game
        int catalogue;         // appinfo.vdf's version, 0 for none
        std::string label;
    };
    // Proton 10.0 is installed in each case, so "proton_9" must not end in the highest number.
    // "proton_hotfix" is 2180100 in the catalogue, an app that is not laid out: the choice then
    // falls to 10.0 and the label says why.
    const Case cases[] = {
        {"proton_9 is 9.0 (Beta), not the newest", "proton_9", "proton_experimental", 0x29,
         "Steam, Proton 9.0 (Beta)"},
        {"by an alias in the catalogue", "proton_9_beta", "", 0x28, "Steam, Proton 9.0 (Beta)"},
        {"a name only the catalogue knows", "proton_next", "", 0x27, "Steam, Proton Next"},
        {"no catalogue: the known names", "proton_9", "", 0, "Steam, Proton 9.0 (Beta)"},
        {"Experimental", "proton_experimental", "", 0x29, "Steam, Proton - Experimental"},
        {"no entry for the game: Steam's default", "-", "proton_experimental", 0x29,
         "Steam, Proton - Experimental"},
        {"an empty name: Steam's default", "", "proton_9", 0x29, "Steam, Proton 9.0 (Beta)"},
        {"a mapped tool not installed", "proton_hotfix", "", 0x29,
         "Steam, Proton 10.0 (Steam's choice, proton_hotfix, is not installed)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_home);
        fs::remove_all(m_disk);
        const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
        // Steam's tools spread over both libraries, as players move them.
        ToolApp(steam.root, "2805730", "Proton 9.0 (Beta)", "Proton 9.0 (Beta)");
        ToolApp(steam.library, "3658110", "Proton 10.0", "Proton 10.0");
        ToolApp(steam.library, "1493710", "Proton - Experimental", "Proton - Experimental");
        ToolApp(steam.root, "7777770", "Proton Next", "Proton Next");
        // The home was emptied above, so with version 0 no catalogue of the case before is left to
        // answer.
        if (c.catalogue)
            WriteHostFile(steam.root + "/appcache/appinfo.vdf", Catalogue(c.catalogue));
        Mapping(steam, c.game, c.all);
        std::vector<std::string> log;
        const auto found = Find(&log);
        ASSERT_EQ(found.size(), 1u) << c.name << ": " << ::testing::PrintToString(log);
        EXPECT_EQ(found[0].Label, c.label) << c.name;
        // The whole list is compared, so one variable more, such as SteamGameId, fails the test as
        // well.
        EXPECT_EQ(found[0].Environment,
                  (std::vector<std::pair<std::string, std::string>>{{"SteamAppId", "6910"}}))
            << c.name << ": SteamGameId is Steam's own";
    }
}

TEST_F(SteamTest, PrefixesAndRoots) {
    {
        // Moved to the second disk, the game left its prefix in the root's library.
        const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
        const std::string moved = steam.root + "/steamapps/compatdata/6910";
        // rename does not make missing folders, so the new parent has to be there first.
        testenv::MakeHostDirs(steam.root + "/steamapps/compatdata");
        fs::rename(steam.compatData, moved);
        const auto found = Find();
        ASSERT_EQ(found.size(), 1u);
        // The prefix has to be looked for in the other libraries too, while the game folder below
        // stays the one on the second disk.
        EXPECT_EQ(found[0].CompatData, moved);
        EXPECT_EQ(found[0].Prefix, moved + "/pfx");
        EXPECT_EQ(found[0].GameFolder, ZPath(steam.game) + "\\");
    }
    {
        // A reset prefix: compatdata without pfx; Proton makes it at the next start.
        fs::remove_all(m_home);
        fs::remove_all(m_disk);
        const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
        // The folder around pfx stays, and the version file written next lies in it: that is all
        // there is to recognise the prefix by.
        fs::remove_all(steam.compatData + "/pfx");
        WriteHostFile(steam.compatData + "/version", "9.0-203\n");
        const auto found = Find();
        ASSERT_EQ(found.size(), 1u);
        // The path is given although nothing exists there yet.
        EXPECT_EQ(found[0].Prefix, steam.compatData + "/pfx");
        EXPECT_EQ(found[0].GameFolder, ZPath(steam.game) + "\\");
    }
    {
        // Snap's Steam, its root library copied from Windows ("SteamApps").
        fs::remove_all(m_home);
        fs::remove_all(m_disk);
        const storefixture::Steam made = storefixture::MakeSteam(m_home, m_disk);
        const std::string snap = m_home + "/snap/steam/common/.local/share/Steam";
        testenv::MakeHostDirs(m_home + "/snap/steam/common/.local/share");
        // From here on made.root, and the paths of made below it, point at nothing; made.library
        // is still good.
        fs::rename(made.root, snap);
        fs::rename(snap + "/steamapps", snap + "/SteamApps");
        // Written anew, because the root's own entry has to name the folder it was moved to.
        WriteHostFile(snap + "/SteamApps/libraryfolders.vdf",
                      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + snap +
                          "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + made.library +
                          "\"\n\t}\n}\n");
        fs::rename(made.library + "/steamapps", made.library + "/SteamApps");
        std::vector<std::string> log;
        const auto found = Find(&log);
        ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(log);
        EXPECT_EQ(found[0].Label, "Steam (Snap), Proton 8.0");
        // The path has to keep the spelling on disk: where file names are case-sensitive,
        // "steamapps" would not exist.
        EXPECT_EQ(found[0].Runner, snap + "/SteamApps/common/Proton 8.0/proton");
        EXPECT_EQ(found[0].CompatData, made.library + "/SteamApps/compatdata/6910");
        EXPECT_EQ(found[0].SteamClient, snap);
    }
}

TEST_F(SteamTest, AChosenProtonThatWasRemovedGivesWayToSteamsPresentOne) {
    const storefixture::Steam steam = storefixture::MakeSteam(m_home, m_disk);
    const auto found = Find();
    ASSERT_EQ(found.size(), 1u);
    // A copy with another label and runner. Prefix and game folder stay as they were found, and
    // they are what a replacement has to match.
    TInstallation chosen = found[0];
    chosen.Label = "Steam, Proton 7.0";
    chosen.Runner = steam.root + "/steamapps/common/Proton 7.0/proton";
    // No value means here that the choice stands, as its runner is still in place.
    EXPECT_EQ(ReplacementFor(chosen), std::nullopt) << "whole: kept";

    fs::remove_all(steam.root + "/steamapps/common/Proton 7.0");
    const auto fresh = ReplacementFor(chosen);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Label, "Steam, Proton 8.0");
    EXPECT_EQ(fresh->Runner, steam.proton);
    // Only the Proton changes: the player's prefix, with what is saved in it, has to stay the
    // same.
    EXPECT_EQ(fresh->Prefix, chosen.Prefix);

    // Nothing found for that prefix and game: nothing stands in.
    chosen.GameFolder = "C:\\Games\\Deus Ex\\";
    // The runner is still gone, so no value has a second meaning: the choice is broken and there
    // is nothing to offer. A caller cannot tell the two apart by the result.
    EXPECT_EQ(ReplacementFor(chosen), std::nullopt);
}

} // namespace
