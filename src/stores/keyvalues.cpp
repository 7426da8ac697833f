/*
 * Reads text made of keys, each followed by a value or a section in braces, into a tree of nodes.
 * Parse drives a recursive parser: Next cuts the text into tokens and ParseEntries builds one
 * section from them, calling itself for each nested one. The first error stops everything and
 * leaves the caller an empty root and a message with a line number. Lookups in the finished tree
 * ignore letter case.
 */
#include "keyvalues.h"

#include "config/textutil.h"

namespace keyvalues {
namespace {

// Bounds the recursion, so that a file of endless "{" can't exhaust the stack. The root is depth
// 0: 64 sections inside one another pass, the 65th fails.
constexpr int kMaxDepth = 64;

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {
        // A UTF-8 byte order mark is not part of the first key.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_pos = 3;
    }

    // Fills one section up to its end. nested tells which end is right: "}" for a section, the end
    // of the text for the root; the other one is an error.
    bool ParseEntries(Node& section, int depth, bool nested) {
        if (depth > kMaxDepth)
            return Fail("sections nested too deeply");
        for (;;) {
            Token key;
            if (!Next(key))
                return false;
            if (key.kind == Token::End)
                return nested ? Fail("a section is not closed") : true;
            if (key.kind == Token::Close)
                return nested ? true : Fail("a \"}\" closes no section");
            if (key.kind != Token::Word)
                return Fail("a key is missing before \"{\"");
            Token value;
            if (!Next(value))
                return false;
            // A condition may also stand between a key and its value or section; any number of
            // them is dropped.
            while (value.kind == Token::Condition)
                if (!Next(value))
                    return false;
            Node node;
            node.key = std::move(key.text);
            if (value.kind == Token::Open) {
                node.section = true;
                if (!ParseEntries(node, depth + 1, true))
                    return false;
            } else if (value.kind == Token::Word) {
                node.value = std::move(value.text);
                // The condition after a value must go now, or the next round would find it where a
                // key belongs and fail.
                if (!SkipCondition())
                    return false;
            } else {
                return Fail("the key \"" + node.key + "\" has no value");
            }
            // Repeated keys are all kept, in file order.
            section.children.push_back(std::move(node));
        }
    }

    std::string error;

private:
    // text is filled only for a Word; an empty quoted text is still a Word, so kind, not text,
    // tells the end.
    struct Token {
        enum Kind { Word, Open, Close, Condition, End } kind = End;
        std::string text;
    };

    // Returns false so that callers can report and leave in one statement. The line is the one the
    // parser has reached: for an unclosed quote, the last line of the text.
    bool Fail(const std::string& what) {
        error = what + " (line " + std::to_string(m_line) + ")";
        return false;
    }

    void SkipBlanksAndComments() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\0') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                // Stops before the line break, which the outer loop then counts.
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else {
                return;
            }
        }
    }

    // A condition may follow a value on the same entry; it is dropped.
    bool SkipCondition() {
        // Looks ahead for "[" and goes back if there is none. The line is restored with the
        // position, or the skipped line breaks would be counted twice.
        const std::size_t pos = m_pos;
        const int line = m_line;
        SkipBlanksAndComments();
        if (m_pos < m_text.size() && m_text[m_pos] == '[') {
            Token ignored;
            return Next(ignored);
        }
        m_pos = pos;
        m_line = line;
        return true;
    }

    // Reads one token and moves past it. The end of the text is a token too; false means only an
    // unclosed condition or quote.
    bool Next(Token& token) {
        SkipBlanksAndComments();
        token.text.clear();
        if (m_pos >= m_text.size()) {
            token.kind = Token::End;
            return true;
        }
        const char c = m_text[m_pos];
        if (c == '{' || c == '}') {
            token.kind = c == '{' ? Token::Open : Token::Close;
            ++m_pos;
            return true;
        }
        if (c == '[') {
            const std::size_t end = m_text.find(']', m_pos);
            if (end == std::string_view::npos)
                return Fail("a condition is not closed");
            token.kind = Token::Condition;
            m_pos = end + 1;
            return true;
        }
        token.kind = Token::Word;
        if (c == '"') {
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '"') {
                char ch = m_text[m_pos++];
                if (ch == '\n')
                    ++m_line;
                // Only a quote, a backslash, n and t are escapes. Before another character the
                // backslash stays: both "D:\\Games" and "D:\Games" give D:\Games.
                if (ch == '\\' && m_pos < m_text.size()) {
                    const char escaped = m_text[m_pos];
                    if (escaped == '"' || escaped == '\\') {
                        ch = escaped;
                        ++m_pos;
                    } else if (escaped == 'n' || escaped == 't') {
                        ch = escaped == 'n' ? '\n' : '\t';
                        ++m_pos;
                    }
                }
                token.text += ch;
            }
            if (m_pos >= m_text.size())
                return Fail("a quoted text is not closed");
            ++m_pos;
            return true;
        }
        // A bare word ends before a blank, quote or brace, which is left for the next call. "["
        // and "//" don't end it, so a//b is one word.
        while (m_pos < m_text.size()) {
            const char ch = m_text[m_pos];
            if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '"' || ch == '{' ||
                ch == '}' || ch == '\0')
                break;
            token.text += ch;
            ++m_pos;
        }
        return true;
    }

    // A view, not a copy: the text must outlive the parser.
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
};

} // namespace

// The first match wins; later entries with the same key are reached only through children. The
// pointer is into this node's children and lasts only as long as they are unchanged.
const Node* Node::Find(std::string_view name) const {
    for (const Node& child : children)
        if (SameText(child.key, name))
            return &child;
    return nullptr;
}

// A missing key, a section and an empty value all give an empty string; use Find to tell them
// apart.
std::string Node::Text(std::string_view name) const {
    const Node* child = Find(name);
    return child && !child->section ? child->value : std::string();
}

// Each name must lead to a section, the last one too; a plain value on the way gives null. With no
// names the result is this node.
const Node* Node::Path(std::initializer_list<std::string_view> names) const {
    const Node* node = this;
    for (std::string_view name : names) {
        node = node->Find(name);
        if (!node || !node->section)
            return nullptr;
    }
    return node;
}

bool Parse(std::string_view text, Node& root, std::string& error) {
    root = Node{};
    root.section = true;
    Parser parser(text);
    if (parser.ParseEntries(root, 0, false))
        return true;
    // Drops the entries read before the error, so the caller doesn't mistake half a file for a
    // whole one. On success error is left as it was.
    root = Node{};
    error = parser.error;
    return false;
}

} // namespace keyvalues
