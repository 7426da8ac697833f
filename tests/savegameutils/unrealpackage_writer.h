#pragma once

// A small writer of Unreal Engine 1 packages for tests, made from the
// published format rather than from any reader of ours:
// - Epic Games' Unreal Tournament v432 public headers (as in the Deus Ex SDK,
//   https://github.com/onnoj/DeusExEchelonRenderer, INCLUDE/deusex/Core/Inc/):
//   FPackageFileSummary, FObjectImport and FObjectExport (UnLinker.h), the
//   saving side of FCompactIndex (UnArc), FPropertyTag's constructor and
//   serializer (UnClass.h: info byte, size codes, array index bytes, a bool's
//   value in the array flag), TArray and TLazyArray (UnTemplate.h), FMipmap
//   (UnTex.h), UPalette::Serialize and FColor (R, G, B, A), the property type
//   numbers of UnNames.h.
// - The Unreal Wiki's "Package File Format" pages
//   (https://beyondunrealwiki.github.io/pages/package-file-format-data-de.html).
//
// Writing is byte-exact so that tests can cut, patch and corrupt the result.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace upkg {

inline void PutByte(std::string& out, std::uint8_t v) {
    out += static_cast<char>(v);
}
inline void PutWord(std::string& out, std::uint16_t v) {
    PutByte(out, v & 0xFF);
    PutByte(out, v >> 8);
}
inline void PutDWord(std::string& out, std::uint32_t v) {
    PutWord(out, v & 0xFFFF);
    PutWord(out, v >> 16);
}
inline void PutInt(std::string& out, std::int32_t v) {
    PutDWord(out, static_cast<std::uint32_t>(v));
}
inline void PutFloat(std::string& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutDWord(out, bits);
}

// FCompactIndex as the engine saves it: the first byte holds the sign (0x80),
// a "more" bit (0x40) and the low 6 bits; each following byte 7 bits and a
// "more" bit (0x80), the fifth byte the last 8 bits.
inline void PutCompact(std::string& out, std::int64_t value) {
    std::uint64_t v = value < 0 ? static_cast<std::uint64_t>(-value) : value;
    std::uint8_t b0 = (value < 0 ? 0x80 : 0) | (v & 0x3F);
    v >>= 6;
    if (v)
        b0 |= 0x40;
    PutByte(out, b0);
    for (int i = 1; v && i < 5; ++i) {
        if (i == 4) {
            PutByte(out, v & 0xFF);
            break;
        }
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        if (v)
            b |= 0x80;
        PutByte(out, b);
    }
}

// Raw compact bytes of up to five, for values no writer would produce.
inline std::string CompactBytes(std::int64_t value) {
    std::string out;
    PutCompact(out, value);
    return out;
}

// FString as saved: a compact count of characters with the NUL, then the
// bytes (count > 0); wide strings have a negative count and UTF-16 units.
inline std::string AnsiString(std::string_view text) {
    std::string out;
    PutCompact(out, static_cast<std::int64_t>(text.size()) + 1);
    out += text;
    PutByte(out, 0);
    return out;
}
inline std::string WideString(const std::u16string& text) {
    std::string out;
    PutCompact(out, -(static_cast<std::int64_t>(text.size()) + 1));
    for (char16_t c : text)
        PutWord(out, c);
    PutWord(out, 0);
    return out;
}

// Property types (UnNames.h).
enum : std::uint8_t {
    kByte = 1,
    kInt = 2,
    kBool = 3,
    kFloat = 4,
    kObject = 5,
    kName = 6,
    kString = 7,
    kStruct = 10,
    kStr = 13,
};

class TPackageWriter;

// An object's tagged properties, ended by the name "None".
class TProperties {
public:
    explicit TProperties(TPackageWriter& package) : m_package(package) {}

    // One tag and its value as FPropertyTag writes them.
    TProperties& Tag(std::string_view name, std::uint8_t type, std::string_view value,
                     std::int32_t arrayIndex = 0, std::string_view structName = {});
    TProperties& Byte(std::string_view name, std::uint8_t v) {
        return Tag(name, kByte, std::string(1, static_cast<char>(v)));
    }
    TProperties& Int(std::string_view name, std::int32_t v) {
        std::string value;
        PutInt(value, v);
        return Tag(name, kInt, value);
    }
    TProperties& Float(std::string_view name, float v) {
        std::string value;
        PutFloat(value, v);
        return Tag(name, kFloat, value);
    }
    TProperties& Str(std::string_view name, std::string_view text) {
        return Tag(name, kStr, AnsiString(text));
    }
    TProperties& Object(std::string_view name, std::int32_t ref) {
        return Tag(name, kObject, CompactBytes(ref));
    }
    TProperties& Bool(std::string_view name, bool v);
    // Bytes written as they are (a cut tag, a name index out of range).
    TProperties& Raw(std::string_view bytes) {
        m_out += bytes;
        return *this;
    }
    std::string End();

private:
    TPackageWriter& m_package;
    std::string m_out;
};

class TPackageWriter {
public:
    std::uint16_t Version = 68;
    std::uint16_t Licensee = 0;
    std::uint32_t PackageFlags = 0x0001; // PKG_AllowDownload, as the editor sets it
    // Where the export table goes: after the objects, as the engine writes
    // packages, or before them.
    bool ExportsFirst = false;

    // The index of a name, added when new.
    std::int32_t Name(std::string_view name) {
        for (std::size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return static_cast<std::int32_t>(i);
        m_names.emplace_back(name);
        return static_cast<std::int32_t>(m_names.size() - 1);
    }

    // An import; returns its object reference, -(index + 1).
    std::int32_t Import(std::string_view classPackage, std::string_view className,
                        std::int32_t packageRef, std::string_view objectName) {
        m_imports.push_back({Name(classPackage), Name(className), packageRef, Name(objectName)});
        return -static_cast<std::int32_t>(m_imports.size());
    }

    // An export of the class classRef; returns its object reference,
    // index + 1. Its data is made by data, given the file offset it goes to
    // (TLazyArray stores file positions).
    std::int32_t Export(std::int32_t classRef, std::string_view objectName,
                        std::function<std::string(std::uint32_t offset)> data,
                        std::uint32_t flags = 0x00070004) {
        m_exports.push_back({classRef, Name(objectName), flags, std::move(data)});
        return static_cast<std::int32_t>(m_exports.size());
    }
    std::int32_t Export(std::int32_t classRef, std::string_view objectName, std::string data,
                        std::uint32_t flags = 0x00070004) {
        return Export(
            classRef, objectName, [data](std::uint32_t) { return data; }, flags);
    }

    // Writes the export's serial size and offset as given instead of where
    // its data lies (an export table that leads outside the file).
    void SetSerial(std::int32_t ref, std::int64_t size, std::int64_t offset) {
        TExport& e = m_exports[static_cast<std::size_t>(ref) - 1];
        e.ForcedSize = size;
        e.ForcedOffset = offset;
    }

    std::string Build() const {
        std::string names;
        for (const std::string& name : m_names) {
            names += AnsiString(name);
            PutDWord(names, 0x00070010); // RF_TagExp | RF_LoadFor*, typical name flags
        }
        std::string imports;
        for (const TImport& i : m_imports) {
            PutCompact(imports, i.ClassPackage);
            PutCompact(imports, i.ClassName);
            PutInt(imports, i.Package);
            PutCompact(imports, i.ObjectName);
        }
        const std::size_t headerSize = 36 + 16 + 4 + 8;
        const std::size_t tablesEnd = headerSize + names.size() + imports.size();

        // The export table's length depends on the objects' offsets when it
        // comes first; a few rounds settle it.
        std::string exports, objects;
        std::size_t exportsSize = 0;
        for (int round = 0; round < 8; ++round) {
            const std::size_t objectsAt = tablesEnd + (ExportsFirst ? exportsSize : 0);
            objects.clear();
            std::vector<std::pair<std::size_t, std::size_t>> placed;
            for (const TExport& e : m_exports) {
                const std::size_t at = objectsAt + objects.size();
                const std::string data = e.Data ? e.Data(static_cast<std::uint32_t>(at)) : "";
                placed.emplace_back(at, data.size());
                objects += data;
            }
            exports.clear();
            for (std::size_t i = 0; i < m_exports.size(); ++i) {
                const TExport& e = m_exports[i];
                PutCompact(exports, e.Class);
                PutCompact(exports, 0); // super
                PutInt(exports, 0);     // package: top level
                PutCompact(exports, e.ObjectName);
                PutDWord(exports, e.Flags);
                const std::int64_t size =
                    e.ForcedSize ? e.ForcedSize : static_cast<std::int64_t>(placed[i].second);
                PutCompact(exports, size);
                if (size)
                    PutCompact(exports, e.ForcedSize ? e.ForcedOffset
                                                     : static_cast<std::int64_t>(placed[i].first));
            }
            if (exports.size() == exportsSize)
                break;
            exportsSize = exports.size();
        }

        const std::size_t namesAt = headerSize;
        const std::size_t importsAt = namesAt + names.size();
        const std::size_t exportsAt = ExportsFirst ? tablesEnd : tablesEnd + objects.size();
        std::string out;
        PutDWord(out, 0x9E2A83C1);
        PutWord(out, Version);
        PutWord(out, Licensee);
        PutDWord(out, PackageFlags);
        PutInt(out, static_cast<std::int32_t>(m_names.size()));
        PutInt(out, static_cast<std::int32_t>(namesAt));
        PutInt(out, static_cast<std::int32_t>(m_exports.size()));
        PutInt(out, static_cast<std::int32_t>(exportsAt));
        PutInt(out, static_cast<std::int32_t>(m_imports.size()));
        PutInt(out, static_cast<std::int32_t>(importsAt));
        out.append("0123456789abcdef", 16); // GUID
        PutInt(out, 1);                     // one generation:
        PutInt(out, static_cast<std::int32_t>(m_exports.size()));
        PutInt(out, static_cast<std::int32_t>(m_names.size()));
        out += names;
        out += imports;
        if (ExportsFirst)
            out += exports + objects;
        else
            out += objects + exports;
        return out;
    }

private:
    struct TImport {
        std::int32_t ClassPackage, ClassName, Package, ObjectName;
    };
    struct TExport {
        std::int32_t Class, ObjectName;
        std::uint32_t Flags;
        std::function<std::string(std::uint32_t)> Data;
        std::int64_t ForcedSize = 0, ForcedOffset = 0;
    };
    std::vector<std::string> m_names;
    std::vector<TImport> m_imports;
    std::vector<TExport> m_exports;
};

inline TProperties& TProperties::Tag(std::string_view name, std::uint8_t type,
                                     std::string_view value, std::int32_t arrayIndex,
                                     std::string_view structName) {
    PutCompact(m_out, m_package.Name(name));
    const std::size_t size = value.size();
    std::uint8_t info = type;
    info |= size == 1       ? 0x00
            : size == 2     ? 0x10
            : size == 4     ? 0x20
            : size == 12    ? 0x30
            : size == 16    ? 0x40
            : size <= 255   ? 0x50
            : size <= 65536 ? 0x60
                            : 0x70;
    if (arrayIndex)
        info |= 0x80;
    PutByte(m_out, info);
    if (type == kStruct)
        PutCompact(m_out, m_package.Name(structName));
    switch (info & 0x70) {
    case 0x50:
        PutByte(m_out, static_cast<std::uint8_t>(size));
        break;
    case 0x60:
        PutWord(m_out, static_cast<std::uint16_t>(size));
        break;
    case 0x70:
        PutInt(m_out, static_cast<std::int32_t>(size));
        break;
    default:
        break;
    }
    if (arrayIndex) {
        if (arrayIndex <= 127) {
            PutByte(m_out, static_cast<std::uint8_t>(arrayIndex));
        } else if (arrayIndex <= 16383) {
            PutByte(m_out, static_cast<std::uint8_t>((arrayIndex >> 8) + 0x80));
            PutByte(m_out, arrayIndex & 0xFF);
        } else {
            PutByte(m_out, static_cast<std::uint8_t>((arrayIndex >> 24) + 0xC0));
            PutByte(m_out, (arrayIndex >> 16) & 0xFF);
            PutByte(m_out, (arrayIndex >> 8) & 0xFF);
            PutByte(m_out, arrayIndex & 0xFF);
        }
    }
    m_out += value;
    return *this;
}

// A bool's tag: size code 0, the value in bit 7, no value bytes.
inline TProperties& TProperties::Bool(std::string_view name, bool v) {
    PutCompact(m_out, m_package.Name(name));
    PutByte(m_out, kBool | (v ? 0x80 : 0));
    return *this;
}

inline std::string TProperties::End() {
    PutCompact(m_out, m_package.Name("None"));
    return m_out;
}

// A P8 texture object's data after its properties: the mipmaps, each a
// TLazyArray (int32 file position after the bytes, compact count, bytes)
// followed by USize, VSize (int32), UBits, VBits (byte).
struct TMip {
    std::int32_t USize, VSize;
    std::string Pixels;
};
inline std::string MipData(const std::vector<TMip>& mips, std::uint32_t offset) {
    std::string out;
    PutCompact(out, static_cast<std::int64_t>(mips.size()));
    for (const TMip& m : mips) {
        std::string count;
        PutCompact(count, static_cast<std::int64_t>(m.Pixels.size()));
        PutDWord(out, offset + static_cast<std::uint32_t>(out.size() + 4 + count.size() +
                                                          m.Pixels.size()));
        out += count + m.Pixels;
        PutInt(out, m.USize);
        PutInt(out, m.VSize);
        auto bits = [](std::int32_t n) {
            std::uint8_t b = 0;
            while ((1 << b) < n)
                ++b;
            return b;
        };
        PutByte(out, bits(m.USize));
        PutByte(out, bits(m.VSize));
    }
    return out;
}

// A palette's data after its properties: TArray<FColor>, R, G, B, A each.
inline std::string PaletteData(const std::vector<std::uint32_t>& rgba) {
    std::string out;
    PutCompact(out, static_cast<std::int64_t>(rgba.size()));
    for (std::uint32_t c : rgba) {
        PutByte(out, c >> 24);
        PutByte(out, (c >> 16) & 0xFF);
        PutByte(out, (c >> 8) & 0xFF);
        PutByte(out, c & 0xFF);
    }
    return out;
}

} // namespace upkg
