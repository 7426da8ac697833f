#pragma once

// Valve's text KeyValues format, as Steam writes libraryfolders.vdf,
// config.vdf, app manifests (*.acf) and compatibilitytool.vdf:
//
//   "AppState"
//   {
//       "appid"      "6910"
//       "installdir" "Deus Ex"
//   }
//
// Keys and values are quoted strings (with the escapes \" \\ \n \t) or bare
// words; "//" starts a comment; a "[$WIN32]"-style condition after a value is
// skipped. Keys are looked up without regard to letter case, as Steam does.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace keyvalues {

struct Node {
    std::string key;
    std::string value;          // a leaf's text
    std::vector<Node> children; // a section's entries, in file order
    bool section = false;

    // The first entry with that key (letter case ignored), or nullptr.
    const Node* Find(std::string_view name) const;
    // The text of the leaf with that key; empty when there is none.
    std::string Text(std::string_view name) const;
    // Follows a path of section names; nullptr when one is missing.
    const Node* Path(std::initializer_list<std::string_view> names) const;
};

// Parses a whole file into root (a section whose entries are the file's top
// level). False with a reason (and the line) when the text is malformed:
// an unclosed string or section, a stray "}", a key without a value, or
// sections nested deeper than 64.
bool Parse(std::string_view text, Node& root, std::string& error);

} // namespace keyvalues
