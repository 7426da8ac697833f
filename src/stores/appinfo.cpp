#include "appinfo.h"


#include <cstdint>
#include <cstring>
#include <vector>

namespace stores {

namespace {

constexpr std::uint32_t kMagic27 = 0x07564427;
constexpr std::uint32_t kMagic28 = 0x07564428;
constexpr std::uint32_t kMagic29 = 0x07564429;
// The app whose settings hold Steam's own compatibility tools ("Steam Play
// 2.0 Manifests"); other apps are read only when it does not name the tool.
constexpr std::uint32_t kToolManifestsApp = 891390;
constexpr int kMaxDepth = 64;

class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}

    bool U32(std::size_t at, std::uint32_t& out) const {
        if (at > m_data.size() || m_data.size() - at < 4)
            return false;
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
    BinaryKeyValues(const Reader& reader, const std::vector<std::string>* keys)
        : m_reader(reader), m_keys(keys) {}

    // Parses the entries from `at` up to a closing 0x08 (or the end) into
    // section. False when the data is malformed.
    bool Section(std::size_t& at, std::size_t end, keyvalues::Node& section, int depth) {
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
    for (const keyvalues::Node& tool : tools->children) {
        if (!tool.section)
            continue;
        bool named = tool.key == name;
        if (const keyvalues::Node* aliases = tool.Find("aliases")) {
            // One alias as a string; a list of them as a section of strings.
            if (!aliases->section)
                named = named || aliases->value == name;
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

} // namespace

std::optional<std::string> ToolAppIdFromAppInfo(std::string_view data,
                                                const std::string& internalName,
                                                std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const Reader reader(data);
    std::uint32_t magic = 0;
    if (!reader.U32(0, magic) || (magic != kMagic27 && magic != kMagic28 && magic != kMagic29))
        return fail("not a catalogue of a Steam version this program knows");

    std::size_t at = 8;
    std::vector<std::string> keys;
    if (magic == kMagic29) {
        std::uint64_t tableAt = 0;
        std::uint32_t count = 0;
        if (!reader.U64(8, tableAt) || tableAt < 16 || tableAt > data.size() ||
            !reader.U32(static_cast<std::size_t>(tableAt), count))
            return fail("its key table is missing");
        std::size_t next = static_cast<std::size_t>(tableAt) + 4;
        // Every name takes at least one byte; a count beyond that is a lie.
        if (count > data.size() - next)
            return fail("its key table is cut short");
        keys.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key;
            if (!reader.String(next, data.size(), key, next))
                return fail("its key table is cut short");
            keys.push_back(std::move(key));
        }
        at = 16;
    }
    const std::size_t headerSize = magic == kMagic27 ? 40 : 60;

    // The entries' places first; the tools' app is read before the others.
    struct Entry {
        std::uint32_t appId;
        std::size_t begin, end;
    };
    std::vector<Entry> entries;
    for (;;) {
        std::uint32_t appId = 0, size = 0;
        if (!reader.U32(at, appId))
            return fail("an entry is cut short");
        if (appId == 0)
            break;
        if (!reader.U32(at + 4, size) || size < headerSize || size > data.size() - (at + 8))
            return fail("the entry of app " + std::to_string(appId) + " is cut short");
        entries.push_back({appId, at + 8 + headerSize, at + 8 + size});
        at += 8 + size;
    }

    const auto search = [&](const Entry& entry) -> std::optional<std::string> {
        keyvalues::Node app;
        std::size_t from = entry.begin;
        BinaryKeyValues parser(reader, magic == kMagic29 ? &keys : nullptr);
        if (!parser.Section(from, entry.end, app, 0))
            return std::nullopt; // a damaged entry of another app does not hide the tool
        return ToolIn(app, internalName);
    };
    for (const Entry& entry : entries)
        if (entry.appId == kToolManifestsApp)
            if (auto found = search(entry))
                return found;
    for (const Entry& entry : entries)
        if (entry.appId != kToolManifestsApp)
            if (auto found = search(entry))
                return found;
    return std::nullopt;
}

} // namespace stores
