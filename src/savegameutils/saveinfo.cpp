#include "savegameutils/saveinfo.h"

#include "system/fileio.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr std::uint32_t kPackageTag = 0x9E2A83C1;
// Names are stored with their length from version 64 on; 100 and later are
// Unreal Engine 2 packages, which differ elsewhere.
constexpr int kMinVersion = 64;
constexpr int kMaxVersion = 99;
// Far beyond what a save info holds (a dozen names, a handful of objects),
// small enough that no table costs much memory whatever the file says.
constexpr std::uint32_t kMaxTableEntries = 65536;
constexpr std::int32_t kMaxNameLength = 1024;
constexpr std::uint32_t kHasStack = 0x02000000; // RF_HasStack
constexpr std::int32_t kMaxTextureSize = 4096;
constexpr std::int32_t kMaxMips = 32;
constexpr std::int32_t kMaxPaletteColors = 256;

enum TPropertyType : int {
    kByteProperty = 1,
    kIntProperty = 2,
    kBoolProperty = 3,
    kFloatProperty = 4,
    kObjectProperty = 5,
    kStringProperty = 7, // the old fixed-length string: raw bytes
    kStructProperty = 10,
    kStrProperty = 13,
};

// Reads little-endian values from a part of the file. A read past the end
// yields zeros and makes the reader fail for good, so callers check ok()
// once after a run of reads.
class TReader {
public:
    explicit TReader(std::string_view bytes) : m_bytes(bytes) {}

    bool ok() const { return m_ok; }
    std::size_t pos() const { return m_pos; }
    std::size_t left() const { return m_ok ? m_bytes.size() - m_pos : 0; }

    bool Seek(std::int64_t pos) {
        if (pos < 0 || static_cast<std::uint64_t>(pos) > m_bytes.size())
            return Fail();
        m_pos = static_cast<std::size_t>(pos);
        return m_ok;
    }

    std::string_view Bytes(std::size_t n) {
        if (!m_ok || n > left()) {
            Fail();
            return {};
        }
        const std::string_view out = m_bytes.substr(m_pos, n);
        m_pos += n;
        return out;
    }

    std::uint8_t Byte() {
        const std::string_view b = Bytes(1);
        return b.empty() ? 0 : static_cast<std::uint8_t>(b[0]);
    }

    std::uint32_t Unsigned(std::size_t n) {
        const std::string_view b = Bytes(n);
        std::uint32_t v = 0;
        for (std::size_t i = b.size(); i-- > 0;)
            v = v << 8 | static_cast<std::uint8_t>(b[i]);
        return v;
    }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t DWord() { return Unsigned(4); }
    std::int32_t Int() { return static_cast<std::int32_t>(Unsigned(4)); }
    float Float() {
        const std::uint32_t bits = DWord();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // FCompactIndex: sign and 6 bits in the first byte, then up to three
    // bytes of 7 bits and a last one of 8, each byte's top bit (the first
    // byte's bit 6) saying whether another follows. Values outside int32
    // fail the reader.
    std::int32_t Compact() {
        const std::uint8_t first = Byte();
        std::uint64_t value = first & 0x3F;
        bool more = (first & 0x40) != 0;
        for (int i = 1, shift = 6; more && i < 5; ++i, shift += 7) {
            const std::uint8_t b = Byte();
            value |= std::uint64_t{i < 4 ? b & 0x7Fu : b} << shift;
            more = i < 4 && (b & 0x80) != 0;
        }
        if (value > 0x7FFFFFFF) {
            Fail();
            return 0;
        }
        const auto magnitude = static_cast<std::int32_t>(value);
        return (first & 0x80) ? -magnitude : magnitude;
    }

private:
    bool Fail() {
        m_ok = false;
        return false;
    }

    std::string_view m_bytes;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

bool SameName(std::string_view a, std::string_view b) {
    // Unreal's names ignore letter case (ASCII only).
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

struct TExport {
    std::int32_t ClassRef = 0;
    std::int32_t Name = 0;
    std::uint32_t Flags = 0;
    std::int32_t SerialSize = 0;
    std::int32_t SerialOffset = 0;
};

struct TPackage {
    std::string_view Bytes;
    int Version = 0;
    std::vector<std::string> Names;
    std::vector<std::int32_t> ImportNames; // the object name of each import
    std::vector<TExport> Exports;

    bool ValidName(std::int32_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < Names.size();
    }
    std::string_view NameOf(std::int32_t index) const {
        return ValidName(index) ? std::string_view(Names[static_cast<std::size_t>(index)])
                                : std::string_view();
    }
    // Object references: export index + 1, -(import index + 1), 0 for none.
    const TExport* ExportOf(std::int32_t ref) const {
        return ref > 0 && static_cast<std::size_t>(ref) <= Exports.size()
                   ? &Exports[static_cast<std::size_t>(ref) - 1]
                   : nullptr;
    }
    std::string_view ObjectName(std::int32_t ref) const {
        if (const TExport* e = ExportOf(ref))
            return NameOf(e->Name);
        if (ref < 0 &&
            static_cast<std::uint64_t>(-static_cast<std::int64_t>(ref)) <= ImportNames.size())
            return NameOf(ImportNames[static_cast<std::size_t>(-(ref + 1))]);
        return {};
    }
    std::string_view ClassName(const TExport& e) const {
        return e.ClassRef == 0 ? std::string_view("Class") : ObjectName(e.ClassRef);
    }
    // The object's serialised data, or nothing when it lies outside the file.
    std::optional<std::string_view> DataOf(const TExport& e) const {
        if (e.SerialSize <= 0 || e.SerialOffset < 0 ||
            static_cast<std::uint64_t>(e.SerialOffset) + static_cast<std::uint64_t>(e.SerialSize) >
                Bytes.size())
            return std::nullopt;
        return Bytes.substr(static_cast<std::size_t>(e.SerialOffset),
                            static_cast<std::size_t>(e.SerialSize));
    }
};

// A table may hold no more entries than the bytes after its start could
// encode at minEntrySize each: a count in the header allocates nothing the
// file does not back.
bool SeekTable(TReader& r, std::int32_t count, std::int32_t offset, std::size_t minEntrySize) {
    if (count < 0 || static_cast<std::uint32_t>(count) > kMaxTableEntries || !r.Seek(offset))
        return false;
    return static_cast<std::size_t>(count) <= r.left() / minEntrySize;
}

std::optional<TPackage> ReadPackage(std::string_view bytes) {
    TReader r(bytes);
    TPackage p;
    p.Bytes = bytes;
    if (r.DWord() != kPackageTag)
        return std::nullopt;
    p.Version = r.Word();
    r.Word();  // licensee version, whatever the build
    r.DWord(); // package flags
    const std::int32_t nameCount = r.Int(), nameOffset = r.Int();
    const std::int32_t exportCount = r.Int(), exportOffset = r.Int();
    const std::int32_t importCount = r.Int(), importOffset = r.Int();
    // The GUID and generations that follow (version 68) are of no use here.
    if (!r.ok() || p.Version < kMinVersion || p.Version > kMaxVersion)
        return std::nullopt;

    // A name: compact length with its NUL, the characters, uint32 flags.
    if (!SeekTable(r, nameCount, nameOffset, 6))
        return std::nullopt;
    p.Names.reserve(static_cast<std::size_t>(nameCount));
    for (std::int32_t i = 0; i < nameCount; ++i) {
        const std::int32_t length = r.Compact();
        if (length < 1 || length > kMaxNameLength)
            return std::nullopt;
        std::string_view text = r.Bytes(static_cast<std::size_t>(length));
        r.DWord();
        if (!r.ok())
            return std::nullopt;
        p.Names.emplace_back(text.substr(0, text.find('\0')));
    }

    // An import: class package and class name (compact), package (int32),
    // object name (compact).
    if (!SeekTable(r, importCount, importOffset, 7))
        return std::nullopt;
    p.ImportNames.reserve(static_cast<std::size_t>(importCount));
    for (std::int32_t i = 0; i < importCount; ++i) {
        r.Compact();
        r.Compact();
        r.Int();
        p.ImportNames.push_back(r.Compact());
        if (!r.ok())
            return std::nullopt;
    }

    // An export: class, super (compact), package (int32), object name
    // (compact), flags (uint32), serial size (compact) and, when the size is
    // not 0, serial offset (compact).
    if (!SeekTable(r, exportCount, exportOffset, 12))
        return std::nullopt;
    p.Exports.reserve(static_cast<std::size_t>(exportCount));
    for (std::int32_t i = 0; i < exportCount; ++i) {
        TExport e;
        e.ClassRef = r.Compact();
        r.Compact();
        r.Int();
        e.Name = r.Compact();
        e.Flags = r.DWord();
        e.SerialSize = r.Compact();
        if (e.SerialSize != 0)
            e.SerialOffset = r.Compact();
        if (!r.ok())
            return std::nullopt;
        p.Exports.push_back(e);
    }
    return p;
}

struct TProperty {
    std::string_view Name;
    int Type = 0;
    bool BoolValue = false;
    std::string_view Data;
};

// Reads an object's tagged properties up to the name "None", after the
// execution stack of an object that has one. False when they run past the
// object's end or name no name; r then stands after "None".
bool ReadProperties(TReader& r, const TPackage& p, const TExport& e,
                    const std::function<void(const TProperty&)>& take) {
    if (e.Flags & kHasStack) {
        const std::int32_t node = r.Compact();
        r.Compact(); // state node
        r.Bytes(8);  // probe mask
        r.Bytes(4);  // latent action
        if (node != 0)
            r.Compact(); // code offset
    }
    while (r.ok()) {
        const std::int32_t nameIndex = r.Compact();
        if (!r.ok() || !p.ValidName(nameIndex))
            return false;
        TProperty property;
        property.Name = p.NameOf(nameIndex);
        if (SameName(property.Name, "None"))
            return true;
        const std::uint8_t info = r.Byte();
        property.Type = info & 0x0F;
        if (property.Type == kStructProperty && !p.ValidName(r.Compact()))
            return false;
        std::int64_t size = 0;
        switch (info & 0x70) {
        case 0x00:
            size = 1;
            break;
        case 0x10:
            size = 2;
            break;
        case 0x20:
            size = 4;
            break;
        case 0x30:
            size = 12;
            break;
        case 0x40:
            size = 16;
            break;
        case 0x50:
            size = r.Byte();
            break;
        case 0x60:
            size = r.Word();
            break;
        default:
            size = r.Int();
            break;
        }
        if (property.Type == kBoolProperty) {
            // The value is the array flag; no data follows.
            property.BoolValue = (info & 0x80) != 0;
        } else {
            if (info & 0x80) {
                // Array index: 1, 2 or 4 bytes by its first byte's top bits.
                const std::uint8_t b = r.Byte();
                if (b & 0x80)
                    r.Bytes((b & 0x40) ? 3 : 1);
            }
            if (size < 0 || static_cast<std::uint64_t>(size) > r.left())
                return false;
            property.Data = r.Bytes(static_cast<std::size_t>(size));
        }
        if (!r.ok())
            return false;
        take(property);
    }
    return false;
}

std::optional<std::int32_t> IntValue(const TProperty& property) {
    if (property.Type != kIntProperty || property.Data.size() != 4)
        return std::nullopt;
    return TReader(property.Data).Int();
}

std::optional<std::int32_t> ObjectValue(const TProperty& property) {
    if (property.Type != kObjectProperty)
        return std::nullopt;
    TReader r(property.Data);
    const std::int32_t ref = r.Compact();
    return r.ok() ? std::optional(ref) : std::nullopt;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252: Latin-1 but for 0x80-0x9F, where it has its own characters
// (the five it leaves undefined become U+FFFD).
std::string FromWindows1252(std::string_view text) {
    static constexpr std::uint16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

std::string FromUtf16(std::string_view units) {
    std::string out;
    TReader r(units);
    while (r.left() >= 2) {
        std::uint32_t c = r.Word();
        if (c >= 0xD800 && c < 0xDC00 && r.left() >= 2) {
            TReader peek = r;
            const std::uint32_t low = peek.Word();
            if (low >= 0xDC00 && low < 0xE000) {
                r = peek;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
    return out;
}

// A string property as UTF-8, up to its first NUL. A StrProperty holds a
// compact count of characters with the NUL, then single bytes (count > 0)
// or UTF-16 units (count < 0); when its count does not fill the property
// exactly it is taken in the old raw form, bytes up to a NUL, as the old
// StringProperty always is.
std::optional<std::string> StringValue(const TProperty& property) {
    if (property.Type == kStrProperty) {
        TReader r(property.Data);
        const std::int32_t count = r.Compact();
        const std::size_t unit = count < 0 ? 2 : 1;
        const std::uint64_t length = count < 0 ? -static_cast<std::int64_t>(count) : count;
        if (r.ok() && length * unit == r.left()) {
            std::string_view text = r.Bytes(r.left());
            if (unit == 1)
                return FromWindows1252(text.substr(0, text.find('\0')));
            std::string out = FromUtf16(text);
            return out.substr(0, out.find('\0'));
        }
    } else if (property.Type != kStringProperty) {
        return std::nullopt;
    }
    return FromWindows1252(property.Data.substr(0, property.Data.find('\0')));
}

// The exported object ref leads to, when it is of that class and its data
// lies in the file.
std::optional<std::pair<const TExport*, std::string_view>>
ObjectOfClass(const TPackage& p, std::int32_t ref, std::string_view className) {
    const TExport* e = p.ExportOf(ref);
    if (!e || !SameName(p.ClassName(*e), className))
        return std::nullopt;
    const std::optional<std::string_view> data = p.DataOf(*e);
    if (!data)
        return std::nullopt;
    return std::pair(e, *data);
}

// The palette's colours: its properties, then a compact count and that many
// colours, R, G, B, A each.
std::optional<std::vector<std::uint8_t>> ReadPalette(const TPackage& p, std::int32_t ref) {
    const auto object = ObjectOfClass(p, ref, "Palette");
    if (!object)
        return std::nullopt;
    TReader r(object->second);
    if (!ReadProperties(r, p, *object->first, [](const TProperty&) {}))
        return std::nullopt;
    const std::int32_t count = r.Compact();
    if (!r.ok() || count < 1 || count > kMaxPaletteColors)
        return std::nullopt;
    const std::string_view colors = r.Bytes(static_cast<std::size_t>(count) * 4);
    if (!r.ok())
        return std::nullopt;
    return std::vector<std::uint8_t>(colors.begin(), colors.end());
}

// Fills in the picture from the texture ref leads to: its properties, then a
// compact count of mipmaps, the first (largest) of which is read: an int32
// file position after its data (every version read here is above 61), a
// compact byte count,
// the bytes, USize and VSize (int32), UBits and VBits (byte). Only P8
// textures (Format 0, the default) are read.
void ReadPicture(const TPackage& p, std::int32_t ref, TSaveInfo& info) {
    const auto object = ObjectOfClass(p, ref, "Texture");
    if (!object)
        return;
    TReader r(object->second);
    std::int32_t paletteRef = 0;
    int format = 0;
    const bool read = ReadProperties(r, p, *object->first, [&](const TProperty& property) {
        if (SameName(property.Name, "Palette"))
            paletteRef = ObjectValue(property).value_or(0);
        else if (SameName(property.Name, "Format") && property.Type == kByteProperty &&
                 property.Data.size() == 1)
            format = static_cast<std::uint8_t>(property.Data[0]);
    });
    if (!read || format != 0)
        return;
    const std::int32_t mips = r.Compact();
    if (!r.ok() || mips < 1 || mips > kMaxMips)
        return;
    r.Int();
    const std::int32_t dataSize = r.Compact();
    if (!r.ok() || dataSize < 0 || static_cast<std::size_t>(dataSize) > r.left())
        return;
    const std::string_view pixels = r.Bytes(static_cast<std::size_t>(dataSize));
    const std::int32_t uSize = r.Int(), vSize = r.Int();
    if (!r.ok() || uSize < 1 || vSize < 1 || uSize > kMaxTextureSize || vSize > kMaxTextureSize ||
        static_cast<std::int64_t>(uSize) * vSize > dataSize)
        return;

    const std::optional<std::vector<std::uint8_t>> palette = ReadPalette(p, paletteRef);
    if (!palette)
        return;
    const int width = std::min(uSize, kSaveInfoPictureWidth);
    const int height = std::min(vSize, kSaveInfoPictureHeight);
    info.PictureRgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t index =
                static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(y) * uSize + x]);
            // An index the palette lacks is drawn black.
            for (std::size_t c = 0; c < 3; ++c)
                info.PictureRgb.push_back(index * 4 < palette->size() ? (*palette)[index * 4 + c]
                                                                      : 0);
        }
    }
    info.PictureWidth = width;
    info.PictureHeight = height;
}

} // namespace

std::optional<TSaveInfo> ParseSaveInfo(std::string_view bytes) {
    const std::optional<TPackage> package = ReadPackage(bytes);
    if (!package)
        return std::nullopt;
    const TPackage& p = *package;

    // The object the game names MyDeusExSaveInfo; any of its class will do.
    const TExport* found = nullptr;
    for (const TExport& e : p.Exports) {
        if (!SameName(p.ClassName(e), "DeusExSaveInfo"))
            continue;
        if (!found || SameName(p.NameOf(e.Name), "MyDeusExSaveInfo"))
            found = &e;
        if (SameName(p.NameOf(e.Name), "MyDeusExSaveInfo"))
            break;
    }
    if (!found)
        return std::nullopt;
    const std::optional<std::string_view> data = p.DataOf(*found);
    if (!data)
        return std::nullopt;

    // A property left out has its class default: 0, empty, false, none.
    TSaveInfo info;
    std::int32_t snapshot = 0;
    const std::pair<std::string_view, std::string TSaveInfo::*> texts[] = {
        {"Description", &TSaveInfo::Description},
        {"MissionLocation", &TSaveInfo::MissionLocation},
        {"MapName", &TSaveInfo::MapName},
    };
    const std::pair<std::string_view, int TSaveInfo::*> numbers[] = {
        {"Year", &TSaveInfo::Year},
        {"Month", &TSaveInfo::Month},
        {"Day", &TSaveInfo::Day},
        {"Hour", &TSaveInfo::Hour},
        {"Minute", &TSaveInfo::Minute},
        {"Second", &TSaveInfo::Second},
        {"DirectoryIndex", &TSaveInfo::DirectoryIndex},
        {"saveCount", &TSaveInfo::SaveCount},
    };
    TReader r(*data);
    const bool read = ReadProperties(r, p, *found, [&](const TProperty& property) {
        for (const auto& [name, field] : texts)
            if (SameName(property.Name, name))
                if (auto text = StringValue(property))
                    info.*field = std::move(*text);
        for (const auto& [name, field] : numbers)
            if (SameName(property.Name, name))
                if (const auto n = IntValue(property))
                    info.*field = *n;
        if (SameName(property.Name, "saveTime")) {
            if (const auto n = IntValue(property))
                info.SaveTime = static_cast<float>(*n);
            else if (property.Type == kFloatProperty && property.Data.size() == 4)
                info.SaveTime = TReader(property.Data).Float();
        } else if (SameName(property.Name, "bCheatsEnabled") && property.Type == kBoolProperty) {
            info.CheatsEnabled = property.BoolValue;
        } else if (SameName(property.Name, "Snapshot")) {
            snapshot = ObjectValue(property).value_or(0);
        }
    });
    if (!read)
        return std::nullopt;
    ReadPicture(p, snapshot, info);
    return info;
}

std::optional<TSaveInfo> ReadSaveInfo(const std::string& slotFolder) {
    std::string path = slotFolder;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    const std::optional<platform::ResolvedPath> file = platform::Resolve(path + "SaveInfo.dxs");
    if (!file)
        return std::nullopt;
    platform::FileReader reader(*file);
    if (!reader || reader.stamp().size > kSaveInfoMaxFileSize)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(reader.stamp().size), '\0');
    if (reader.Read(bytes.data(), bytes.size()) != static_cast<std::ptrdiff_t>(bytes.size()))
        return std::nullopt;
    return ParseSaveInfo(bytes);
}
