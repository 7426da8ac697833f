/*
 * Finds the app id of a compatibility tool in Steam's binary catalogue without holding the whole
 * of it. ToolAppIdFromAppInfo checks the magic, walks the entry headers through a Window until it
 * meets the tools' app, and only then loads that entry, with the key table where the format has
 * one. BinaryKeyValues, reading through Reader, turns the entry into a tree, which ToolIn searches
 * by name and alias. Offsets and sizes come from the data itself, so they are checked against the
 * bytes at hand.
 */
#include "appinfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace stores {

namespace {

constexpr std::uint32_t kMagic27 = 0x07564427;
constexpr std::uint32_t kMagic28 = 0x07564428;
constexpr std::uint32_t kMagic29 = 0x07564429;
// The app whose settings hold Steam's own compatibility tools ("Steam Play
// 2.0 Manifests").
constexpr std::uint32_t kToolManifestsApp = 891390;
constexpr int kMaxDepth = 64;

class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}

    bool U32(std::size_t at, std::uint32_t& out) const {
        // at is tested first so that the subtraction cannot wrap below zero; comparing what
        // remains with 4, instead of at + 4 with the size, also holds for offsets near the top of
        // the range.
        if (at > m_data.size() || m_data.size() - at < 4)
            return false;
        // Starting from the last byte puts the first one lowest whatever the machine's byte order:
        // 27 44 56 07 gives 0x07564427.
        out = 0;
        for (int i = 3; i >= 0; --i)
            out = out << 8 | static_cast<unsigned char>(m_data[at + i]);
        return true;
    }
    bool U64(std::size_t at, std::uint64_t& out) const {
        std::uint32_t low = 0, high = 0;
        if (!U32(at, low) || !U32(at + 4, high))
            return false;
        out = static_cast<std::uint64_t>(high) << 32 | low;
        return true;
    }
    // A zero-ended string starting at `at`; false when no zero ends it.
    bool String(std::size_t at, std::size_t end, std::string& out, std::size_t& next) const {
        // end must not exceed the data's size, as memchr searches up to it unchecked. at is passed
        // by value, so a caller can give the same variable as next and have it moved past the
        // zero: "abc" at 10 leaves next at 14.
        if (at > end)
            return false;
        const void* zero = std::memchr(m_data.data() + at, 0, end - at);
        if (!zero)
            return false;
        const std::size_t length = static_cast<const char*>(zero) - (m_data.data() + at);
        out.assign(m_data.data() + at, length);
        next = at + length + 1;
        return true;
    }
    std::size_t Size() const { return m_data.size(); }
    unsigned char Byte(std::size_t at) const { return static_cast<unsigned char>(m_data[at]); }

private:
    std::string_view m_data;
};

class BinaryKeyValues {
public:
    // Without keys an entry carries its name inline; with them it carries an index. Reader and
    // keys are not copied and have to outlive the parser.
    BinaryKeyValues(const Reader& reader, const std::vector<std::string>* keys)
        : m_reader(reader), m_keys(keys) {}

    // Parses the entries from `at` up to a closing 0x08 (or the end) into
    // section. False when the data is malformed.
    bool Section(std::size_t& at, std::size_t end, keyvalues::Node& section, int depth) {
        // Each nested section is a recursive call, so the limit keeps malformed data from
        // exhausting the stack; the outermost section is depth 0.
        if (depth > kMaxDepth)
            return false;
        while (at < end) {
            const unsigned char type = m_reader.Byte(at++);
            if (type == 0x08 || type == 0x0B)
                return true;
            keyvalues::Node node;
            if (!Key(at, end, node.key))
                return false;
            switch (type) {
            case 0x00:
                node.section = true;
                // The nested call advances the shared at past its own closing byte, so this loop
                // goes on with the next sibling.
                if (!Section(at, end, node, depth + 1))
                    return false;
                break;
            case 0x01:
                if (!m_reader.String(at, end, node.value, at))
                    return false;
                break;
            case 0x02:
            case 0x04: {
                std::uint32_t value = 0;
                if (at + 4 > end || !m_reader.U32(at, value))
                    return false;
                // The same four bytes FF FF FF FF become "-1" as type 0x02 and "4294967295" as
                // type 0x04.
                node.value = type == 0x02 ? std::to_string(static_cast<std::int32_t>(value))
                                          : std::to_string(value);
                at += 4;
                break;
            }
            case 0x03:
            case 0x06:
                if (at + 4 > end)
                    return false;
                at += 4;
                break;
            case 0x07:
            case 0x0A: {
                std::uint64_t value = 0;
                if (at + 8 > end || !m_reader.U64(at, value))
                    return false;
                node.value = type == 0x07 ? std::to_string(value)
                                          : std::to_string(static_cast<std::int64_t>(value));
                at += 8;
                break;
            }
            default:
                return false; // wide strings and unknown types: not what Steam writes here
            }
            section.children.push_back(std::move(node));
        }
        // Data that ends without a closing byte is accepted only for the outermost section; a
        // nested one must have been cut off.
        return depth == 0;
    }

private:
    bool Key(std::size_t& at, std::size_t end, std::string& key) {
        if (!m_keys)
            return m_reader.String(at, end, key, at);
        std::uint32_t index = 0;
        if (at + 4 > end || !m_reader.U32(at, index) || index >= m_keys->size())
            return false;
        key = (*m_keys)[index];
        at += 4;
        return true;
    }

    const Reader& m_reader;
    const std::vector<std::string>* m_keys;
};

// The tool's app id when the app's settings describe a tool of that name.
std::optional<std::string> ToolIn(const keyvalues::Node& app, const std::string& name) {
    const keyvalues::Node* tools = app.Path({"appinfo", "extended", "compat_tools"});
    if (!tools)
        return std::nullopt;
    const auto listed = [&name](std::string_view list) {
        // For "a,b" the items start at 0 and 2; the next start, 4, is past the length 3 and ends
        // the loop. Names are compared whole, with letter case and spaces counting.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            if (list.substr(start, comma - start) == name)
                return true;
            start = comma + 1;
        }
        return false;
    };
    for (const keyvalues::Node& tool : tools->children) {
        if (!tool.section)
            continue;
        bool named = tool.key == name;
        if (const keyvalues::Node* aliases = tool.Find("aliases")) {
            // Steam writes the other names as one string, separated by commas.
            if (!aliases->section)
                named = named || listed(aliases->value);
            for (const keyvalues::Node& alias : aliases->children)
                named = named || alias.value == name;
        }
        if (named) {
            const std::string appId = tool.Text("appid");
            if (!appId.empty())
                return appId;
        }
    }
    return std::nullopt;
}

std::uint32_t Le32(const char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(at[i]);
    return value;
}

// The catalogue read front to back through a window of its bytes: walking
// tens of thousands of entries' headers costs a few large reads, not one
// read per entry, and no more than the window is held at once.
class Window {
public:
    explicit Window(ByteSource& source) : m_source(source) {}

    // The n bytes at offset; nullptr when the data ends before them or
    // cannot be read (then Failed()).
    const char* At(std::uint64_t offset, std::size_t n) {
        // A pointer handed out here is good only until the next call, which may refill m_data.
        // With 131072 bytes held from 0, eight bytes at 131068 do not fit, so the window is read
        // anew from 131068.
        if (offset < m_begin || offset + n > m_begin + m_data.size()) {
            if (!m_source.ReadAt(offset, std::max(n, kWindowSize), m_data)) {
                m_failed = true;
                m_data.clear();
                return nullptr;
            }
            m_begin = offset;
            // Fewer bytes than asked for means the data ended, not that reading failed, so
            // m_failed stays as it is.
            if (m_data.size() < n)
                return nullptr;
        }
        return m_data.data() + (offset - m_begin);
    }
    bool Failed() const { return m_failed; }

private:
    static constexpr std::size_t kWindowSize = 128u << 10;
    ByteSource& m_source;
    std::string m_data;
    std::uint64_t m_begin = 0;
    bool m_failed = false;
};

class TextSource : public ByteSource {
public:
    explicit TextSource(std::string_view text) : m_text(text) {}
    std::uint64_t Size() const override { return m_text.size(); }
    bool ReadAt(std::uint64_t offset, std::size_t size, std::string& out) override {
        out.assign(offset < m_text.size() ? m_text.substr(static_cast<std::size_t>(offset), size)
                                          : std::string_view());
        return true;
    }

private:
    std::string_view m_text;
};

// Steam's key tables hold some ten thousand short names; far more is not one.
constexpr std::uint64_t kMaxKeyTableSize = 64u << 20;

} // namespace

std::optional<std::string> ToolAppIdFromAppInfo(ByteSource& source, const std::string& internalName,
                                                std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::uint64_t total = source.Size();
    Window window(source);
    // A null pointer from the window can mean a failed read or data that ends early; this picks
    // the message that fits.
    const auto cut = [&](const std::string& why) {
        return fail(window.Failed() ? std::string("it cannot be read") : why);
    };
    const char* header = window.At(0, 8);
    const std::uint32_t magic = header ? Le32(header) : 0;
    if (magic != kMagic27 && magic != kMagic28 && magic != kMagic29)
        return cut("not a catalogue of a Steam version this program knows");

    std::uint64_t at = 8;
    std::uint64_t tableAt = 0;
    if (magic == kMagic29) {
        const char* offset = window.At(8, 8);
        // When these bytes are missing tableAt stays 0, which the test below refuses just like an
        // offset that points into the 16-byte header.
        if (offset)
            tableAt = static_cast<std::uint64_t>(Le32(offset + 4)) << 32 | Le32(offset);
        if (tableAt < 16 || tableAt > total || total - tableAt < 4)
            return cut("its key table is missing");
        at = 16;
    }
    // Bytes between an entry's size field and its settings: 4 + 4 + 8 + 20 + 4 = 40, and 20 more
    // for the second SHA-1.
    const std::uint64_t headerSize = magic == kMagic27 ? 40 : 60;

    // Only the tools' app is read; the others are stepped over by their sizes.
    std::uint32_t size = 0;
    for (;;) {
        const char* entry = window.At(at, 8);
        if (!entry)
            return cut("an entry is cut short");
        const std::uint32_t appId = Le32(entry);
        // The list ended without the tools' app. That is a plain "not found", so error is left
        // untouched.
        if (appId == 0)
            return std::nullopt;
        size = Le32(entry + 4);
        // The lower bound keeps size - headerSize from wrapping further down; the upper one keeps
        // the next at within the data.
        if (size < headerSize || size > total - (at + 8))
            return fail("the entry of app " + std::to_string(appId) + " is cut short");
        if (appId == kToolManifestsApp)
            break;
        // size counts from after the two leading fields: an entry at 16 with size 100 is followed
        // by one at 124.
        at += 8 + size;
    }

    std::string keyText;
    std::vector<std::string> keys;
    if (magic == kMagic29) {
        if (total - tableAt > kMaxKeyTableSize)
            return fail("its key table is too large");
        if (!source.ReadAt(tableAt, static_cast<std::size_t>(total - tableAt), keyText))
            return fail("it cannot be read");
        const Reader table(keyText);
        std::uint32_t count = 0;
        if (!table.U32(0, count))
            return fail("its key table is missing");
        std::size_t next = 4;
        // Every name takes at least one byte; a count beyond that is a lie.
        if (count > keyText.size() - next)
            return fail("its key table is cut short");
        keys.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key;
            if (!table.String(next, keyText.size(), key, next))
                return fail("its key table is cut short");
            keys.push_back(std::move(key));
        }
    }

    std::string settings;
    const std::size_t length = static_cast<std::size_t>(size - headerSize);
    // ReadAt may succeed with fewer bytes than asked for, so the length is compared as well.
    if (!source.ReadAt(at + 8 + headerSize, length, settings) || settings.size() != length)
        return fail("it cannot be read");
    const Reader reader(settings);
    keyvalues::Node app;
    std::size_t from = 0;
    BinaryKeyValues parser(reader, magic == kMagic29 ? &keys : nullptr);
    if (!parser.Section(from, settings.size(), app, 0))
        return fail("the settings of app " + std::to_string(kToolManifestsApp) + " are damaged");
    return ToolIn(app, internalName);
}

std::optional<std::string>
ToolAppIdFromAppInfo(std::string_view data, const std::string& internalName, std::string* error) {
    TextSource source(data);
    return ToolAppIdFromAppInfo(source, internalName, error);
}

} // namespace stores
