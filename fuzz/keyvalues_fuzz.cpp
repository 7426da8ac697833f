// Feeds arbitrary bytes to the KeyValues parser (Steam's .vdf and .acf
// files). It must come back, with a tree or a reason; a tree written out
// again in quoted form must read back as the same tree.

#include "stores/keyvalues.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void Write(const keyvalues::Node& section, std::string& out) {
    for (const keyvalues::Node& node : section.children) {
        out += Quoted(node.key);
        if (node.section) {
            out += "\n{\n";
            Write(node, out);
            out += "}\n";
        } else {
            out += " " + Quoted(node.value) + "\n";
        }
    }
}

bool Same(const keyvalues::Node& a, const keyvalues::Node& b) {
    if (a.key != b.key || a.value != b.value || a.section != b.section ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!Same(a.children[i], b.children[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    keyvalues::Node root;
    std::string error;
    if (!keyvalues::Parse(text, root, error)) {
        Check(!error.empty() && root.children.empty());
        return 0;
    }
    std::string written;
    Write(root, written);
    keyvalues::Node again;
    Check(keyvalues::Parse(written, again, error));
    Check(Same(root, again));
    return 0;
}
