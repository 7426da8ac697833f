/*
 * Builds Deus Ex save info packages in memory and checks what ParseSaveInfo makes of them. A test
 * fills in a TSaveSpec, SavePackage turns it into package bytes with the upkg writer, and the
 * result is compared with the values put in. IndexAt and ColorOf make the picture; PixelAt picks
 * out the colour found and Rgb the one expected. Cases run from whole files to odd property forms,
 * bad pictures, cut files and patched headers, some losing only the picture and some refused.
 * ReadSaveInfo is tried on files on disk.
 */
#include "savegameutils/saveinfo.h"

#include "support/testenv.h"
#include "unrealpackage_writer.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using testenv::MakeHostDirs;
using testenv::WriteHostFile;

namespace {

// A save info as the game writes one: MyDeusExSaveInfo (export 1), the
// Palette (2) and the Texture (3), classes imported from DeusEx and Engine.
constexpr std::int32_t kSaveInfoRef = 1, kPaletteRef = 2, kTextureRef = 3;

// The texture's colour index at (x, y) and the palette's colour for an
// index: different enough that a wrong row stride, a swapped channel or a
// column from beyond the picture shows.
std::uint8_t IndexAt(int x, int y) {
    // The sum wraps at 256: (37, 81) gives 259 + 1053 = 1312, stored as 32.
    return static_cast<std::uint8_t>(x * 7 + y * 13 + (x >= kSaveInfoPictureWidth ? 101 : 0));
}
std::uint32_t ColorOf(std::uint8_t i) {
    // Red is in the top byte, the order in which upkg::PaletteData writes them. Index 100 gives
    // red 100, green 155, blue 300 & 0xFF = 44; the low byte 0xAA is alpha and must not turn up in
    // the picture.
    return std::uint32_t{i} << 24 | std::uint32_t(255 - i) << 16 | ((i * 3u) & 0xFF) << 8 | 0xAA;
}

// What SavePackage writes. The defaults make a complete, readable save, so a test sets only the
// part it is about.
struct TSaveSpec {
    // The save info's properties; the default is every property the class has.
    std::function<void(upkg::TProperties&)> Properties = [](upkg::TProperties& p) {
        p.Int("Year", 2026).Int("Month", 12).Int("Day", 18).Int("Hour", 14).Int("Minute", 2);
        p.Int("Second", 11).Int("DirectoryIndex", 7);
        // The bytes E9, 80 and 9D test the decoding: the first two are é and € in Windows-1252,
        // while 9D has no character there and is expected as U+FFFD.
        p.Str("Description", "Caf\xE9 \x80 and \x9Dx").Str("MissionLocation", "Liberty Island");
        p.Str("MapName", "01_NYC_UNATCOIsland").Object("Snapshot", kTextureRef);
        // saveTime is stored as an int here although the parsed SaveTime is a float; the float
        // form has its own case below.
        p.Int("saveCount", 3).Int("saveTime", 4321).Bool("bCheatsEnabled", true);
    };
    std::function<void(upkg::TProperties&)> TextureProperties = [](upkg::TProperties& p) {
        // These two stay 256 and 128 when a test changes USize and VSize below, which go into the
        // mipmaps only. The 64 by 32 case still expects a 64 by 32 picture, so the mipmap's own
        // size has to count.
        p.Object("Palette", kPaletteRef).Int("USize", 256).Int("VSize", 128);
    };
    // Larger both ways than the 160 by 120 picture expected, so the reader has to cut out the top
    // left part and skip 96 bytes at the end of each row.
    std::int32_t USize = 256, VSize = 128;
    std::int32_t MipCount = 1; // mips written, each the same
    std::size_t PaletteColors = 256;
    bool ExportsFirst = false;
    std::uint32_t SaveInfoFlags = 0x00070004;         // RF_Public | RF_LoadFor*
    std::function<void(upkg::TPackageWriter&)> Patch; // before building
};

// The exports must be added in the order save info, palette, texture, because kSaveInfoRef,
// kPaletteRef and kTextureRef are their fixed references 1, 2 and 3. The imports get -1 to -5 in
// the same way, with the Texture class at -4.
std::string SavePackage(const TSaveSpec& spec = {}) {
    upkg::TPackageWriter w;
    w.ExportsFirst = spec.ExportsFirst;
    const std::int32_t deusEx = w.Import("Core", "Package", 0, "DeusEx");
    const std::int32_t saveInfoClass = w.Import("Core", "Class", deusEx, "DeusExSaveInfo");
    const std::int32_t engine = w.Import("Core", "Package", 0, "Engine");
    const std::int32_t textureClass = w.Import("Core", "Class", engine, "Texture");
    const std::int32_t paletteClass = w.Import("Core", "Class", engine, "Palette");

    upkg::TProperties saveInfo(w);
    spec.Properties(saveInfo);
    w.Export(saveInfoClass, "MyDeusExSaveInfo", saveInfo.End(), spec.SaveInfoFlags);

    std::vector<std::uint32_t> colors;
    // Past 255 the cast starts over, so a palette of 300 repeats its first 44 colours at the end.
    for (std::size_t i = 0; i < spec.PaletteColors; ++i)
        colors.push_back(ColorOf(static_cast<std::uint8_t>(i)));
    // The palette has no properties of its own, but "None" must still come before the colours.
    w.Export(paletteClass, "Palette0", upkg::TProperties(w).End() + upkg::PaletteData(colors));

    upkg::TProperties textureProperties(w);
    spec.TextureProperties(textureProperties);
    // Ended once, outside the lambda below: End appends another "None" at each call, and Build may
    // ask for the object's data in several rounds.
    const std::string properties = textureProperties.End();
    std::string pixels;
    for (int y = 0; y < spec.VSize; ++y)
        for (int x = 0; x < spec.USize; ++x)
            pixels += static_cast<char>(IndexAt(x, y));
    // A MipCount of 0 leaves the list empty, and MipData then writes just a count of 0.
    const std::vector<upkg::TMip> mips(static_cast<std::size_t>(spec.MipCount),
                                       {spec.USize, spec.VSize, pixels});
    // Each mipmap stores an absolute file position, known only when Build places the object. The
    // mipmaps start after the properties, hence the size added to the offset.
    w.Export(textureClass, "Texture0", [properties, mips](std::uint32_t at) {
        return properties + upkg::MipData(mips, at + static_cast<std::uint32_t>(properties.size()));
    });
    // Has to come after the exports are added, since SetSerial looks up an existing one by its
    // reference.
    if (spec.Patch)
        spec.Patch(w);
    return w.Build();
}

std::vector<std::uint8_t> Rgb(std::uint8_t index) {
    const std::uint32_t c = ColorOf(index);
    return {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8)};
}

// Three bytes a pixel, rows without padding: in a picture 160 wide, (37, 81) starts at (81 * 160 +
// 37) * 3 = 38991. Nothing is checked here, so callers first assert the size of PictureRgb.
std::vector<std::uint8_t> PixelAt(const TSaveInfo& info, int x, int y) {
    const auto at = (static_cast<std::size_t>(y) * info.PictureWidth + x) * 3;
    return {info.PictureRgb.begin() + at, info.PictureRgb.begin() + at + 3};
}

TEST(SaveInfoTest, ReadsEveryPropertyAndThePicture) {
    // Both layouts are tried because the table order moves every object, and with it the file
    // positions stored in the mipmaps.
    for (const bool exportsFirst : {false, true}) {
        SCOPED_TRACE(exportsFirst ? "exports first" : "exports last");
        TSaveSpec spec;
        spec.ExportsFirst = exportsFirst;
        const auto info = ParseSaveInfo(SavePackage(spec));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Description, "Caf\u00E9 \u20AC and \uFFFDx"); // Windows-1252
        EXPECT_EQ(info->MissionLocation, "Liberty Island");
        EXPECT_EQ(info->MapName, "01_NYC_UNATCOIsland");
        EXPECT_EQ(info->Year, 2026);
        EXPECT_EQ(info->Month, 12);
        EXPECT_EQ(info->Day, 18);
        EXPECT_EQ(info->Hour, 14);
        EXPECT_EQ(info->Minute, 2);
        EXPECT_EQ(info->Second, 11);
        EXPECT_EQ(info->DirectoryIndex, 7);
        EXPECT_EQ(info->SaveCount, 3);
        EXPECT_EQ(info->SaveTime, 4321.0f);
        EXPECT_TRUE(info->CheatsEnabled);

        ASSERT_EQ(info->PictureWidth, 160);
        ASSERT_EQ(info->PictureHeight, 120);
        ASSERT_EQ(info->PictureRgb.size(), 160u * 120 * 3);
        // The corners show a picture cut at the wrong edge and (0, 1) a wrong stride: its index is
        // 13, but a reader taking rows as 160 wide would land on texture column 160 of row 0,
        // index 197.
        for (const auto& [x, y] : {std::pair{0, 0}, {159, 0}, {0, 1}, {37, 81}, {159, 119}})
            EXPECT_EQ(PixelAt(*info, x, y), Rgb(IndexAt(x, y))) << x << "," << y;
    }
}

// A property left out reads as its class default; the others are read in
// each form the engine can store them.
TEST(SaveInfoTest, PropertyFormsAndDefaults) {
    // One set of stored properties and the check of what is read from them; the texture and
    // palette are written in each case, though none of these saves refers to them.
    struct TCase {
        const char* name;
        std::function<void(upkg::TProperties&)> properties;
        std::function<void(const TSaveInfo&)> check;
    };
    const TCase cases[] = {
        {"nothing stored", [](upkg::TProperties&) {},
         [](const TSaveInfo& i) {
             EXPECT_EQ(i.Description, "");
             EXPECT_EQ(i.MissionLocation, "");
             EXPECT_EQ(i.MapName, "");
             EXPECT_EQ(i.Year + i.Month + i.Day + i.Hour + i.Minute + i.Second, 0);
             EXPECT_EQ(i.DirectoryIndex, 0);
             EXPECT_EQ(i.SaveCount, 0);
             EXPECT_EQ(i.SaveTime, 0.0f);
             EXPECT_FALSE(i.CheatsEnabled);
             EXPECT_TRUE(i.PictureRgb.empty());
             EXPECT_EQ(i.PictureWidth, 0);
         }},
        {"bool false, negative int",
         [](upkg::TProperties& p) { p.Bool("bCheatsEnabled", false).Int("DirectoryIndex", -1); },
         [](const TSaveInfo& i) {
             // A bool has no value bytes, its value being a bit of the tag. DirectoryIndex after
             // it comes out right only if the reader skips nothing for the bool.
             EXPECT_FALSE(i.CheatsEnabled);
             EXPECT_EQ(i.DirectoryIndex, -1);
         }},
        {"saveTime as a float", [](upkg::TProperties& p) { p.Float("saveTime", 12.5f); },
         [](const TSaveInfo& i) { EXPECT_EQ(i.SaveTime, 12.5f); }},
        {"names in other letter case",
         [](upkg::TProperties& p) { p.Int("SAVECOUNT", 9).Str("description", "x"); },
         [](const TSaveInfo& i) {
             EXPECT_EQ(i.SaveCount, 9);
             EXPECT_EQ(i.Description, "x");
         }},
        {"wide string with a pair of surrogates",
         [](upkg::TProperties& p) {
             // Five UTF-16 units with the NUL, so the count is written as -5. The two surrogates
             // in the middle must come back as one character.
             p.Tag("Description", upkg::kStr, upkg::WideString(u"\u20AC\U0001F600\u00E9"));
         },
         [](const TSaveInfo& i) { EXPECT_EQ(i.Description, "\u20AC\U0001F600\u00E9"); }},
        {"old raw string form",
         [](upkg::TProperties& p) {
             // The length 7 is given so that the bytes after the NUL are stored too; the text has
             // to end at the NUL.
             p.Tag("MapName", upkg::kString, std::string("DX\0junk", 7));
             // Text without a count in front. Read as a compact count, "Ho" gives 8 + 111 * 64 =
             // 7112, far more than the 9 bytes there, so the value has to be taken as raw text.
             p.Tag("MissionLocation", upkg::kStr, "Hong Kong");
         },
         [](const TSaveInfo& i) {
             EXPECT_EQ(i.MapName, "DX");
             EXPECT_EQ(i.MissionLocation, "Hong Kong");
         }},
        {"long string (size in a word)",
         [](upkg::TProperties& p) { p.Str("Description", std::string(300, 'a')); },
         [](const TSaveInfo& i) { EXPECT_EQ(i.Description, std::string(300, 'a')); }},
        {"type mismatch, array index, struct and unknown properties passed over",
         [](upkg::TProperties& p) {
             // Year has the wrong type and Month the wrong size, 8 bytes for an int; both are
             // expected to keep their default of 0.
             p.Float("Year", 1.0f).Tag("Month", upkg::kInt, std::string(8, '\1'));
             p.Tag("Unknown", upkg::kStruct, std::string(12, '\7'), 0, "Vector");
             // The array index 200 is stored in two bytes, 0x80 and 0xC8, between tag and value.
             // The reader has to step over them and still take the 5.
             p.Tag("Day", upkg::kInt, std::string("\5\0\0\0", 4), 200);
             // A size above 65536 is written as an int, and an index above 16383 as four bytes,
             // here C0 01 11 70. Hour comes last, so it is read only if everything before it was
             // passed over exactly.
             p.Tag("Stuff", upkg::kByte, std::string(70000, 'z'), 70000).Int("Hour", 23);
         },
         [](const TSaveInfo& i) {
             EXPECT_EQ(i.Year, 0);
             EXPECT_EQ(i.Month, 0);
             EXPECT_EQ(i.Day, 5);
             EXPECT_EQ(i.Hour, 23);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSaveSpec spec;
        spec.Properties = c.properties;
        const auto info = ParseSaveInfo(SavePackage(spec));
        ASSERT_TRUE(info);
        c.check(*info);
    }
}

// An object with RF_HasStack has its state frame before its properties:
// node and state node (compact), probe mask (8 bytes), latent action (4) and,
// with a node, the code offset (compact).
TEST(SaveInfoTest, ObjectWithExecutionStack) {
    // Node 0 means no code offset follows; -1 stands for a frame with a node and so with an
    // offset.
    for (const std::int32_t node : {0, -1}) {
        TSaveSpec spec;
        spec.SaveInfoFlags |= 0x02000000;
        spec.Properties = [node](upkg::TProperties& p) {
            // The frame goes in as raw bytes before the first property. The 12 bytes of 0xFF are
            // probe mask and latent action together; a reader that skipped too few would take them
            // for a property name.
            p.Raw(upkg::CompactBytes(node) + upkg::CompactBytes(0) + std::string(12, '\xFF'));
            if (node)
                p.Raw(upkg::CompactBytes(1000));
            p.Int("saveCount", 5);
        };
        const auto info = ParseSaveInfo(SavePackage(spec));
        ASSERT_TRUE(info) << node;
        EXPECT_EQ(info->SaveCount, 5) << node;
    }
}

// The text of a save whose picture is missing or unreadable still comes
// back, with no picture.
TEST(SaveInfoTest, PictureCases) {
    struct TCase {
        const char* name;
        std::function<void(TSaveSpec&)> change;
        // The picture is at most 160 by 120, and a smaller texture gives a picture of its own
        // size.
        int width, height; // 0: no picture
    };
    const TCase cases[] = {
        {"no Snapshot",
         [](TSaveSpec& s) {
             s.Properties = [](upkg::TProperties& p) { p.Str("Description", "Save"); };
         },
         0, 0},
        {"Snapshot names an import",
         [](TSaveSpec& s) {
             s.Properties = [](upkg::TProperties& p) {
                 // -4 is the import of the Texture class itself: a valid reference, but with no
                 // data in this file.
                 p.Str("Description", "Save").Object("Snapshot", -4);
             };
         },
         0, 0},
        {"Snapshot names the palette",
         [](TSaveSpec& s) {
             s.Properties = [](upkg::TProperties& p) {
                 p.Str("Description", "Save").Object("Snapshot", kPaletteRef);
             };
         },
         0, 0},
        {"Snapshot past the exports",
         [](TSaveSpec& s) {
             s.Properties = [](upkg::TProperties& p) {
                 p.Str("Description", "Save").Object("Snapshot", 99);
             };
         },
         0, 0},
        {"texture without a palette",
         [](TSaveSpec& s) { s.TextureProperties = [](upkg::TProperties&) {}; }, 0, 0},
        {"texture not P8",
         [](TSaveSpec& s) {
             s.TextureProperties = [](upkg::TProperties& p) {
                 p.Object("Palette", kPaletteRef).Byte("Format", 5);
             };
         },
         0, 0},
        {"palette of more than 256 colours", [](TSaveSpec& s) { s.PaletteColors = 300; }, 0, 0},
        {"palette of no colours", [](TSaveSpec& s) { s.PaletteColors = 0; }, 0, 0},
        {"no mipmaps", [](TSaveSpec& s) { s.MipCount = 0; }, 0, 0},
        {"texture too large", [](TSaveSpec& s) { s.USize = 8192, s.VSize = 1; }, 0, 0},
        {"texture data gone",
         [](TSaveSpec& s) {
             // Claims 40 bytes at 1 GiB. Only the texture's table entry changes, so the
             // description must still be read.
             s.Patch = [](upkg::TPackageWriter& w) { w.SetSerial(kTextureRef, 40, 1 << 30); };
         },
         0, 0},
        {"texture smaller than the picture", [](TSaveSpec& s) { s.USize = 64, s.VSize = 32; }, 64,
         32},
        {"several mipmaps", [](TSaveSpec& s) { s.MipCount = 3; }, 160, 120},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSaveSpec spec;
        spec.Properties = [](upkg::TProperties& p) {
            p.Str("Description", "Save").Object("Snapshot", kTextureRef);
        };
        // Applied after the common properties are set, so that a case can replace them.
        c.change(spec);
        const auto info = ParseSaveInfo(SavePackage(spec));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Description, "Save");
        EXPECT_EQ(info->PictureWidth, c.width);
        EXPECT_EQ(info->PictureHeight, c.height);
        ASSERT_EQ(info->PictureRgb.size(), std::size_t(c.width) * c.height * 3);
        // With no picture the vector is empty and PixelAt would read outside it.
        if (c.width) {
            EXPECT_EQ(PixelAt(*info, c.width - 1, c.height - 1),
                      Rgb(IndexAt(c.width - 1, c.height - 1)));
        }
    }
}

// A palette that is too short still gives a picture, unlike an empty one, which drops it; only the
// pixels whose index has no colour turn black.
TEST(SaveInfoTest, PaletteShorterThanTheIndexesDrawsBlack) {
    TSaveSpec spec;
    spec.PaletteColors = 10;
    const auto info = ParseSaveInfo(SavePackage(spec));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->PictureWidth, 160);
    EXPECT_EQ(PixelAt(*info, 1, 0), Rgb(7));                               // index 7
    EXPECT_EQ(PixelAt(*info, 2, 0), (std::vector<std::uint8_t>{0, 0, 0})); // index 14
}

// Every prefix of a file is either refused or read as far as it goes: the
// same text, and the whole picture or none.
TEST(SaveInfoTest, EveryCutFileIsRefusedOrReadRight) {
    for (const bool exportsFirst : {false, true}) {
        SCOPED_TRACE(exportsFirst ? "exports first" : "exports last");
        TSaveSpec spec;
        spec.ExportsFirst = exportsFirst;
        const std::string whole = SavePackage(spec);
        const auto full = ParseSaveInfo(whole);
        ASSERT_TRUE(full);
        // Counts the cuts that give text but no picture. With the objects first the export table
        // ends the file, so each cut damages it and none may be read this way.
        int textOnly = 0;
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const auto cut = ParseSaveInfo(std::string_view(whole).substr(0, n));
            if (!cut)
                continue;
            // ASSERT leaves the test at the first wrong length; the texture alone makes more than
            // 32768 of them.
            ASSERT_EQ(cut->Description, full->Description) << n;
            ASSERT_EQ(cut->SaveCount, full->SaveCount) << n;
            ASSERT_TRUE(cut->PictureRgb.empty() || cut->PictureRgb == full->PictureRgb) << n;
            textOnly += cut->PictureRgb.empty();
        }
        // With the objects after the tables, a cut inside the texture leaves
        // the text readable.
        EXPECT_EQ(textOnly > 0, exportsFirst);
    }
}

// Overwrites four bytes in little-endian order. The length stays the same, so the other offsets in
// the file remain right.
void PatchInt(std::string& bytes, std::size_t at, std::int32_t value) {
    std::string v;
    upkg::PutInt(v, value);
    bytes.replace(at, 4, v);
}

// Files that are not readable save infos, each refused.
TEST(SaveInfoTest, RefusesBrokenPackages) {
    const std::string good = SavePackage();
    // Header: tag 0, version 4, name count 12 and offset 16, export count 20
    // and offset 24, import count 28 and offset 32.
    struct TCase {
        const char* name;
        std::function<std::string()> bytes;
    };
    // Each call patches a fresh copy of good, held by reference, so good must outlive the cases. A
    // patch at 4 covers version and licensee together: 63 sets the version to 63 and the licensee
    // to 0.
    const auto patched = [&](std::size_t at, std::int32_t value) {
        return [&good, at, value] {
            std::string b = good;
            PatchInt(b, at, value);
            return b;
        };
    };
    // SavePackage still adds "None" after whatever a case writes. In the last case the tag 0x22
    // promises a four-byte int and only that one-byte name index is left, so neither value nor end
    // can be read.
    const auto withProperties = [](std::function<void(upkg::TProperties&)> properties) {
        return [properties] {
            TSaveSpec spec;
            spec.Properties = properties;
            return SavePackage(spec);
        };
    };
    const TCase cases[] = {
        {"empty", [] { return std::string(); }},
        {"wrong tag", patched(0, 0x9E2A83C2)},
        {"version 63", patched(4, 63)},
        {"version of Unreal Engine 2", patched(4, 118)},
        {"name count past the end", patched(12, 5000)},
        {"name count huge", patched(12, 0x7FFFFFFF)},
        {"name count negative", patched(12, -1)},
        {"name offset past the end", patched(16, 1 << 30)},
        {"name offset negative", patched(16, -8)},
        {"export count past the end", patched(20, 100000)},
        {"export offset past the end", patched(24, static_cast<std::int32_t>(good.size()))},
        {"import count past the end", patched(28, 60000)},
        {"import offset negative", patched(32, -1)},
        {"no exports", patched(20, 0)},
        {"name of 2000 characters",
         [] {
             upkg::TPackageWriter w;
             const std::int32_t c = w.Import("Core", "Class", 0, "DeusExSaveInfo");
             // No import, export or property uses this name; its place in the name table has to be
             // enough for the refusal.
             w.Name(std::string(2000, 'n'));
             w.Export(c, "MyDeusExSaveInfo", upkg::TProperties(w).End());
             return w.Build();
         }},
        {"save info data past the end",
         [] {
             TSaveSpec spec;
             // 100 bytes at 1 MiB, while the whole file is some 34 KB.
             spec.Patch = [](upkg::TPackageWriter& w) { w.SetSerial(kSaveInfoRef, 100, 1 << 20); };
             return SavePackage(spec);
         }},
        {"save info data at a negative offset",
         [] {
             TSaveSpec spec;
             // Offset and size add up to 0, which a check of the end alone would accept; the start
             // has to be checked too.
             spec.Patch = [](upkg::TPackageWriter& w) { w.SetSerial(kSaveInfoRef, 10, -10); };
             return SavePackage(spec);
         }},
        {"save info of size 0",
         [] {
             TSaveSpec spec;
             // The size written is -1, because Build takes a forced size of 0 as none given and
             // would write the object's real size.
             spec.Patch = [](upkg::TPackageWriter& w) { w.SetSerial(kSaveInfoRef, -1, 0); };
             return SavePackage(spec);
         }},
        {"no save info object",
         [] {
             upkg::TPackageWriter w;
             // The object has the usual name but the class Texture, and the name alone must not
             // make it a save info.
             const std::int32_t c = w.Import("Core", "Class", 0, "Texture");
             w.Export(c, "MyDeusExSaveInfo", upkg::TProperties(w).Str("Description", "x").End());
             return w.Build();
         }},
        {"property name index out of range",
         withProperties([](upkg::TProperties& p) { p.Raw(upkg::CompactBytes(5000)); })},
        {"property name index past int32",
         withProperties([](upkg::TProperties& p) { p.Raw("\x7F\xFF\xFF\xFF\xFF"); })},
        {"property size past the object's end", withProperties([](upkg::TProperties& p) {
             // After a good property, 0x72 announces an int whose size follows in four bytes, here
             // 0x7FFFFFFF. Added to a position in 32 bits, that size would overflow.
             p.Int("Year", 1).Raw(upkg::CompactBytes(0)).Raw("\x72\xFF\xFF\xFF\x7F");
         })},
        {"properties without None",
         withProperties([](upkg::TProperties& p) { p.Raw(upkg::CompactBytes(0)).Raw("\x22"); })},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParseSaveInfo(c.bytes()));
    }
}

// A string whose count claims more than it holds is read in the raw form,
// within the property.
TEST(SaveInfoTest, StringCountPastItsPropertyStaysInside) {
    TSaveSpec spec;
    spec.Properties = [](upkg::TProperties& p) {
        // The count takes five bytes, 40 80 80 80 08, so the property holds 8 bytes in all. Read
        // raw as Windows-1252 they make 14 bytes of UTF-8, as each 80 becomes a three-byte €;
        // hence the limit of 16 below.
        p.Tag("Description", upkg::kStr, upkg::CompactBytes(0x40000000) + "abc");
        // A negative count means two-byte units, and 0x40000000 of them is 2^31 bytes, one more
        // than a signed 32-bit size can hold.
        p.Tag("MapName", upkg::kStr, upkg::CompactBytes(-0x40000000) + "ab");
    };
    const auto info = ParseSaveInfo(SavePackage(spec));
    ASSERT_TRUE(info);
    EXPECT_LE(info->Description.size(), 16u);
    EXPECT_LE(info->MapName.size(), 16u);
}

class ReadSaveInfoTest : public testenv::WineEnvTest {};

TEST_F(ReadSaveInfoTest, ReadsTheSlotsFileUpToItsSizeLimit) {
    const std::string slot = m_driveC + "/DeusEx/Save/Save0001";
    MakeHostDirs(slot);
    // The folder exists but has no SaveInfo.dxs yet, which must give no result.
    EXPECT_FALSE(ReadSaveInfo("C:\\DeusEx\\Save\\Save0001\\"));

    const std::string package = SavePackage();
    WriteHostFile(slot + "/SaveInfo.dxs", package);
    // The folder is accepted with and without the backslash at its end.
    for (const char* folder : {"C:\\DeusEx\\Save\\Save0001\\", "C:\\DeusEx\\Save\\Save0001"}) {
        const auto info = ReadSaveInfo(folder);
        ASSERT_TRUE(info) << folder;
        EXPECT_EQ(info->MissionLocation, "Liberty Island");
        EXPECT_EQ(info->PictureWidth, 160);
    }

    // Bytes after the objects change nothing but the size.
    std::string padded = package;
    // Exactly the limit is still read; one byte more, below, is refused.
    padded.resize(kSaveInfoMaxFileSize, '\0');
    WriteHostFile(slot + "/SaveInfo.dxs", padded);
    EXPECT_TRUE(ReadSaveInfo("C:\\DeusEx\\Save\\Save0001\\"));
    padded += '\0';
    WriteHostFile(slot + "/SaveInfo.dxs", padded);
    EXPECT_FALSE(ReadSaveInfo("C:\\DeusEx\\Save\\Save0001\\"));
}

// Writes the fuzzer's seed files into $VELTRANE_SEED_DIR; run by hand with
// --gtest_also_run_disabled_tests when the seeds are to be made again.
TEST(SaveInfoSeeds, DISABLED_WriteFuzzSeeds) {
    const char* dir = std::getenv("VELTRANE_SEED_DIR");
    // Stops the test when the variable is not set, before dir is made into a string.
    ASSERT_TRUE(dir);
    TSaveSpec small;
    // 128 pixels instead of 32768 keep the seeds small. With 16 colours many indexes lie past the
    // palette, so the seeds reach that path as well.
    small.USize = 16, small.VSize = 8;
    small.PaletteColors = 16;
    TSaveSpec smallFirst = small;
    smallFirst.ExportsFirst = true;
    TSaveSpec wide = small;
    // Replaces the default properties to bring in the wide, raw string, float and false bool forms
    // that the other two seeds lack.
    wide.Properties = [](upkg::TProperties& p) {
        p.Tag("Description", upkg::kStr, upkg::WideString(u"\u20AC x"));
        p.Tag("MapName", upkg::kString, std::string("DX\0", 3)).Float("saveTime", 2.5f);
        p.Object("Snapshot", kTextureRef).Bool("bCheatsEnabled", false);
    };
    WriteHostFile(std::string(dir) + "/small.dxs", SavePackage(small));
    WriteHostFile(std::string(dir) + "/small-exports-first.dxs", SavePackage(smallFirst));
    WriteHostFile(std::string(dir) + "/wide-strings.dxs", SavePackage(wide));
}

} // namespace
