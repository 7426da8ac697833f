#include "storesetup_internal.h"

#include "finder.h"

#include <nlohmann/json.hpp>

#include <string_view>

// Heroic (Heroic-Games-Launcher/HeroicGamesLauncher) keeps each game's
// settings in GamesConfig/<appName>.json as {"<appName>": {...}, "version":
// "v0", "explicit": ...}, written with JSON.stringify(config, null, 2)
// (src/backend/game_config.ts, GameConfigV0.flush and writeToFile). Its
// "wrapperOptions" are {exe, args} objects; setupWrappers puts each exe and
// then shlex.split(args) before the game's command (src/backend/launcher.ts).
//
// Heroic reads the file once per run, when it first needs the game's
// settings (GameConfig.get: the instance is kept, its config loaded in the
// constructor), and starts games from that copy (prepareWineLaunch and the
// stores' getSettings: "GameConfig.get(appName).config || getSettings()").
// Every change the player makes in its settings writes that copy over the
// file (src/backend/main.ts, "setSetting" and "writeConfig", through
// flush). So a change made while Heroic runs is not used and may be lost:
// it is refused, as with Steam.

namespace stores::setup {

namespace {

using nlohmann::json;

struct Span {
    std::size_t begin = 0, end = 0;
};

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    return i;
}

std::size_t StringEnd(std::string_view s, std::size_t i) {
    for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\')
            ++i;
    return i + 1;
}

// The end of the value at i; the text has been checked by the JSON parser.
std::size_t ValueEnd(std::string_view s, std::size_t i) {
    if (s[i] == '"')
        return StringEnd(s, i);
    if (s[i] == '{' || s[i] == '[') {
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = StringEnd(s, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    while (i < s.size() && std::string_view(",]} \t\r\n").find(s[i]) == std::string_view::npos)
        ++i;
    return i;
}

struct Member {
    Span key;
    std::string name;
    Span value;
};

// The members of the object whose "{" is at open.
std::vector<Member> Members(std::string_view s, std::size_t open) {
    std::vector<Member> members;
    std::size_t i = SkipBlanks(s, open + 1);
    while (i < s.size() && s[i] == '"') {
        Member m;
        m.key = {i, StringEnd(s, i)};
        m.name = json::parse(s.substr(m.key.begin, m.key.end - m.key.begin)).get<std::string>();
        i = SkipBlanks(s, SkipBlanks(s, m.key.end) + 1);
        m.value = {i, ValueEnd(s, i)};
        members.push_back(std::move(m));
        i = SkipBlanks(s, members.back().value.end);
        if (i < s.size() && s[i] == ',')
            i = SkipBlanks(s, i + 1);
    }
    return members;
}

// The elements of the array whose "[" is at open.
std::vector<Span> Elements(std::string_view s, std::size_t open) {
    std::vector<Span> elements;
    std::size_t i = SkipBlanks(s, open + 1);
    while (i < s.size() && s[i] != ']') {
        elements.push_back({i, ValueEnd(s, i)});
        i = SkipBlanks(s, elements.back().end);
        if (i < s.size() && s[i] == ',')
            i = SkipBlanks(s, i + 1);
    }
    return elements;
}

const Member* Last(const std::vector<Member>& members, std::string_view name) {
    const Member* found = nullptr;
    for (const Member& m : members)
        if (m.name == name)
            found = &m;
    return found;
}

class HeroicSetup : public TextSetup {
public:
    explicit HeroicSetup(std::string appName) : m_appName(std::move(appName)) {}

    bool Read(const std::string& text, std::string& error) override {
        m_text = text;
        json parsed;
        try {
            parsed = json::parse(text);
        } catch (const json::exception& e) {
            error = e.what();
            return false;
        }
        const auto game = parsed.is_object() ? parsed.find(m_appName) : parsed.end();
        if (!parsed.is_object() || game == parsed.end() || !game->is_object()) {
            error = "it holds no settings of " + m_appName;
            return false;
        }
        const auto wrappers = game->find("wrapperOptions");
        if (wrappers != game->end() && !wrappers->is_array()) {
            error = "its wrapperOptions are not a list";
            return false;
        }
        std::size_t open = SkipBlanks(text, text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
        m_multiline = text.find('\n', open) < ValueEnd(text, open) - 1;
        m_newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        const std::vector<Member> top = Members(text, open);
        const Member* member = Last(top, m_appName);
        if (!member) {
            error = "it holds no settings of " + m_appName;
            return false;
        }
        m_game = *member;
        m_members = Members(text, m_game.value.begin);
        m_wrappers.reset();
        m_elements.clear();
        m_ours.clear();
        if (const Member* wrapperMember = Last(m_members, "wrapperOptions")) {
            m_wrappers = *wrapperMember;
            m_elements = Elements(text, m_wrappers->value.begin);
            for (std::size_t k = 0; k < m_elements.size(); ++k) {
                const json element = json::parse(std::string_view(text).substr(
                    m_elements[k].begin, m_elements[k].end - m_elements[k].begin));
                const auto exe = element.is_object() ? element.find("exe") : element.end();
                if (exe != element.end() && exe->is_string() &&
                    IsOurProgram(exe->get<std::string>()))
                    m_ours.push_back(k);
            }
        }
        return true;
    }

    bool SetUp() const override { return !m_ours.empty(); }

    std::string WithUs(const std::string& program) const override {
        std::string out = m_text;
        if (m_wrappers && !m_elements.empty()) {
            const Span& last = m_elements.back();
            const std::string indent = LineIndent(last.begin);
            if (m_multiline && !indent.empty())
                return out.insert(last.end, "," + m_newline + indent + Element(program, indent));
            return out.insert(last.end, ", " + Element(program, {}));
        }
        if (m_wrappers) {
            const Span& value = m_wrappers->value;
            return out.replace(value.begin, value.end - value.begin,
                               List(program, LineIndent(m_wrappers->key.begin)));
        }
        const std::string entry = "\"wrapperOptions\": ";
        if (!m_members.empty()) {
            const Member& last = m_members.back();
            const std::string indent = LineIndent(last.key.begin);
            if (m_multiline && !indent.empty())
                return out.insert(last.value.end,
                                  "," + m_newline + indent + entry + List(program, indent));
            return out.insert(last.value.end, ", " + entry + List(program, {}));
        }
        const Span& object = m_game.value;
        const std::string indent = LineIndent(m_game.key.begin);
        const std::string inner = indent + "  ";
        return out.replace(object.begin, object.end - object.begin,
                           m_multiline ? "{" + m_newline + inner + entry + List(program, inner) +
                                             m_newline + indent + "}"
                                       : "{" + entry + List(program, {}) + "}");
    }

    std::string WithoutUs() const override {
        std::string out = m_text;
        if (m_ours.size() == m_elements.size())
            return out.replace(m_wrappers->value.begin,
                               m_wrappers->value.end - m_wrappers->value.begin, "[]");
        // Ours at the front go with the blanks up to the first other
        // wrapper; any other one with the comma before it.
        std::size_t first = 0;
        while (first < m_ours.size() && m_ours[first] == first)
            ++first;
        std::vector<Span> cuts;
        if (first > 0)
            cuts.push_back({m_elements[0].begin, m_elements[first].begin});
        for (std::size_t k = first; k < m_ours.size(); ++k)
            cuts.push_back({m_elements[m_ours[k] - 1].end, m_elements[m_ours[k]].end});
        for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut)
            out.erase(cut->begin, cut->end - cut->begin);
        return out;
    }

private:
    // The blanks before pos when nothing else stands there on its line.
    std::string LineIndent(std::size_t pos) const {
        const std::size_t start = m_text.rfind('\n', pos);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string indent = m_text.substr(from, pos - from);
        return indent.find_first_not_of(" \t") == std::string::npos ? indent : std::string();
    }

    // {"exe": "<program>", "args": "--"} as JSON.stringify(..., null, 2)
    // writes it at that indent, or on one line.
    std::string Element(const std::string& program, const std::string& indent) const {
        const std::string exe = "\"exe\": " + json(program).dump();
        const std::string args = "\"args\": \"--\"";
        if (!m_multiline)
            return "{" + exe + ", " + args + "}";
        const std::string inner = m_newline + indent + "  ";
        return "{" + inner + exe + "," + inner + args + m_newline + indent + "}";
    }

    std::string List(const std::string& program, const std::string& indent) const {
        if (!m_multiline)
            return "[" + Element(program, {}) + "]";
        const std::string inner = indent + "  ";
        return "[" + m_newline + inner + Element(program, inner) + m_newline + indent + "]";
    }

    std::string m_appName;
    std::string m_text;
    std::string m_newline;
    bool m_multiline = false;
    Member m_game;
    std::vector<Member> m_members;
    std::optional<Member> m_wrappers;
    std::vector<Span> m_elements;
    std::vector<std::size_t> m_ours;
};

struct HeroicFiles {
    std::vector<EditedFile> files;
    std::string problem;
};

HeroicFiles FindHeroicFiles() {
    std::vector<std::string> log;
    Finder finder(&log);
    HeroicFiles found;
    for (THeroicGameFile& file : HeroicGameFiles(finder))
        found.files.push_back({file.Path, std::make_unique<HeroicSetup>(file.AppName)});
    if (!log.empty())
        found.problem = log.front();
    return found;
}

} // namespace

TStoreSetupState HeroicState() {
    HeroicFiles found = FindHeroicFiles();
    return FilesState(found.files, found.problem);
}

TStoreSetupResult ChangeHeroic(const std::string* program, const TStoreSetupContext& context) {
    if (context.HeroicRunning ? context.HeroicRunning() : HeroicIsRunning())
        return Failed("Heroic is running: close Heroic first, or it will write over this change",
                      true);
    HeroicFiles found = FindHeroicFiles();
    return ChangeFiles(found.files, program,
                       found.problem.empty()
                           ? "Heroic keeps no settings of Deus Ex: open the game's settings in "
                             "Heroic once"
                           : found.problem);
}

} // namespace stores::setup
