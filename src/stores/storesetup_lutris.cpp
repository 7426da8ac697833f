#include "storesetup_internal.h"

#include "finder.h"

#include "config/textutil.h"

#include <yaml-cpp/yaml.h>

#include <string_view>

// Lutris (lutris/lutris) keeps the game's command prefix as system ›
// prefix_command in its game file, written by yaml.safe_dump(config,
// default_flow_style=False) and read by yaml.safe_load
// (lutris/util/yaml.py). It runs shlex.split(os.path.expandvars(prefix))
// before MangoHud and the runner's command, with gamemoderun before it all
// (lutris/runner_interpreter.py, get_launch_parameters), and reads the file
// again before each start (lutris/game.py, launch: "Reload the config
// before launching it"), so the file may change while Lutris runs.
//
// Our prefix goes first: "<program>" -- <the player's prefix>. Veltrane
// then runs the player's prefix with the Wine command after it, as Lutris
// would have.

namespace stores::setup {

namespace {

struct Line {
    std::size_t begin, end, next; // end: before the line end; next: the next line
    std::size_t indent;           // leading spaces
    bool content;                 // neither blank nor a comment
};

std::vector<Line> Lines(const std::string& text) {
    std::vector<Line> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        Line line{at, nl == std::string::npos ? text.size() : nl, 0, 0, false};
        line.next = nl == std::string::npos ? text.size() : nl + 1;
        if (line.end > line.begin && text[line.end - 1] == '\r')
            --line.end;
        while (line.begin + line.indent < line.end && text[line.begin + line.indent] == ' ')
            ++line.indent;
        const std::size_t first = text.find_first_not_of(" \t", line.begin);
        line.content = first < line.end && text[first] != '#';
        lines.push_back(line);
        at = line.next;
    }
    return lines;
}

struct Word {
    std::string text;
    std::size_t end; // just after it in the prefix
};

// The words of a prefix as Python's shlex.split makes them.
std::vector<Word> ShellWords(std::string_view s) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
        if (i >= s.size())
            return words;
        Word word;
        char quote = 0;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (quote == '\'') {
                if (c == '\'')
                    quote = 0;
                else
                    word.text += c;
            } else if (quote == '"') {
                if (c == '"')
                    quote = 0;
                else if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\'))
                    word.text += s[++i];
                else
                    word.text += c;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                break;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '\\' && i + 1 < s.size()) {
                word.text += s[++i];
            } else {
                word.text += c;
            }
        }
        word.end = i;
        words.push_back(std::move(word));
    }
}

// A YAML scalar in single quotes, as PyYAML writes a text that starts
// with a quote.
std::string SingleQuoted(const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

constexpr std::string_view kKey = "prefix_command:";

class LutrisSetup : public TextSetup {
public:
    bool Read(const std::string& text, std::string& error) override {
        m_text = text;
        YAML::Node root;
        try {
            root = YAML::Load(text);
        } catch (const YAML::Exception& e) {
            error = e.what();
            return false;
        }
        if (!root.IsMap()) {
            error = "it is not a map of settings";
            return false;
        }
        const YAML::Node& settings = root;
        const YAML::Node system = settings["system"];
        const bool hasSystem = system.IsDefined();
        if (hasSystem && !system.IsMap() && !system.IsNull()) {
            error = "its system settings are not a map";
            return false;
        }
        const YAML::Node prefix =
            hasSystem && system.IsMap() ? system["prefix_command"] : YAML::Node();
        const bool hasPrefix = hasSystem && system.IsMap() && prefix.IsDefined();
        if (hasPrefix && !prefix.IsScalar() && !prefix.IsNull()) {
            error = "its prefix_command is not a text";
            return false;
        }
        m_prefix = hasPrefix && prefix.IsScalar() ? prefix.as<std::string>() : "";

        m_lines = Lines(text);
        m_newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        m_system.reset();
        m_last.reset();
        m_line.reset();
        m_continued = false;
        m_emptyFlow = false;
        m_indent = 2;
        for (std::size_t k = 0; k < m_lines.size(); ++k) {
            const Line& line = m_lines[k];
            const std::string_view body(text.data() + line.begin, line.end - line.begin);
            if (!line.content || line.indent > 0 || !body.starts_with("system:"))
                continue;
            // Only "system:" on a line of its own, its settings below it.
            const std::string_view rest = TrimBlanks(body.substr(7));
            // PyYAML writes an empty map as "{}", even in block style.
            m_emptyFlow = rest == "{}";
            if (!rest.empty() && rest[0] != '#' && !m_emptyFlow) {
                error = "its system settings are written in a form this edit does not handle";
                return false;
            }
            m_system = k;
        }
        if (hasSystem != m_system.has_value()) {
            error = "its system settings are written in a form this edit does not handle";
            return false;
        }
        if (m_system) {
            bool first = true;
            for (std::size_t k = *m_system + 1; k < m_lines.size(); ++k) {
                const Line& line = m_lines[k];
                if (!line.content)
                    continue;
                if (line.indent == 0)
                    break;
                if (first)
                    m_indent = line.indent;
                first = false;
                m_last = k;
                if (line.indent == m_indent &&
                    std::string_view(text).substr(line.begin + line.indent).starts_with(kKey))
                    m_line = k;
                else if (m_line && *m_line + 1 == k && line.indent > m_indent)
                    m_continued = true;
            }
        }
        // A block scalar ("|", ">") or a text that goes on to the next line.
        bool plainLine = hasPrefix == m_line.has_value() && !m_continued;
        if (plainLine && m_line) {
            const Line& line = m_lines[*m_line];
            const std::size_t value = line.begin + m_indent + kKey.size();
            const std::string_view written =
                TrimBlanks(std::string_view(text).substr(value, line.end - value));
            plainLine = written.empty() || (written[0] != '|' && written[0] != '>');
        }
        if (!plainLine) {
            error = "its prefix_command is written in a form this edit does not handle";
            return false;
        }
        const std::vector<Word> words = ShellWords(m_prefix);
        m_ours = words.size() >= 2 && IsOurProgram(words[0].text) && words[1].text == "--";
        if (m_ours)
            m_rest = std::string(TrimBlanks(std::string_view(m_prefix).substr(words[1].end)));
        return true;
    }

    bool SetUp() const override { return m_ours; }

    std::string WithUs(const std::string& program) const override {
        std::string word = "\"";
        for (const char c : program) {
            if (c == '"' || c == '\\')
                word += '\\';
            word += c;
        }
        word += "\" --";
        return WithPrefix(m_prefix.empty() ? word : word + " " + m_prefix);
    }

    std::string WithoutUs() const override { return WithPrefix(m_rest); }

private:
    // The text with prefix_command set to the prefix (taken out when empty).
    std::string WithPrefix(const std::string& prefix) const {
        std::string out = m_text;
        const std::string entry =
            std::string(m_indent, ' ') + std::string(kKey) + " " + SingleQuoted(prefix);
        if (m_line) {
            const Line& line = m_lines[*m_line];
            if (prefix.empty())
                return out.erase(line.begin, line.next - line.begin);
            return out.replace(line.begin, line.end - line.begin, entry);
        }
        if (prefix.empty())
            return out;
        const std::string lead = out.empty() || out.ends_with('\n') ? "" : m_newline;
        if (!m_system)
            return out + lead + "system:" + m_newline + entry + m_newline;
        if (m_emptyFlow) {
            const Line& line = m_lines[*m_system];
            return out.replace(line.begin, line.end - line.begin, "system:" + m_newline + entry);
        }
        const Line& after = m_lines[m_last ? *m_last : *m_system];
        if (after.next == out.size())
            return out + lead + entry + m_newline;
        return out.insert(after.next, entry + m_newline);
    }

    std::string m_text;
    std::string m_newline;
    std::string m_prefix; // the prefix_command there, or empty
    std::string m_rest;   // the player's prefix after ours
    bool m_ours = false;
    bool m_continued = false;
    bool m_emptyFlow = false; // "system: {}"
    std::vector<Line> m_lines;
    std::optional<std::size_t> m_system, m_last, m_line;
    std::size_t m_indent = 2;
};

std::vector<EditedFile> LutrisFiles(std::string& problem) {
    std::vector<std::string> log;
    Finder finder(&log);
    std::vector<EditedFile> files;
    for (const std::string& path : LutrisGameFiles(finder))
        files.push_back({path, std::make_unique<LutrisSetup>()});
    if (!log.empty())
        problem = log.front();
    return files;
}

} // namespace

TStoreSetupState LutrisState() {
    std::string problem;
    const std::vector<EditedFile> files = LutrisFiles(problem);
    return FilesState(files, problem);
}

TStoreSetupResult ChangeLutris(const std::string* program) {
    // Lutris expands $NAME in the prefix before splitting it.
    if (program && program->find('$') != std::string::npos)
        return Failed("Lutris would read the $ in the program's path as a variable: " + *program);
    std::string problem;
    const std::vector<EditedFile> files = LutrisFiles(problem);
    return ChangeFiles(files, program,
                       problem.empty() ? "Lutris keeps no settings of Deus Ex" : problem);
}

} // namespace stores::setup
