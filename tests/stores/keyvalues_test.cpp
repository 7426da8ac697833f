/*
 * Checks how keyvalues::Parse turns text into a tree below a root Node, and what it leaves behind
 * when it refuses the text. One long text mixes the forms found in real files, and lookups by Path
 * and Text then walk the tree. The refusals compare the error word for word, line number included.
 */
#include "stores/keyvalues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using keyvalues::Node;

TEST(KeyValues, ReadsSteamFiles) {
    const std::string text = "\xEF\xBB\xBF// written by Steam\r\n"
                             "\"libraryfolders\"\r\n{\r\n"
                             "\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\r\n"
                             "\t\t\"apps\"\t{ \"6910\" \"123\" }\r\n\t}\r\n"
                             "\t\"1\"\t\"/mnt/old style\"\t// Steam's older form\r\n"
                             "\tbare word [$LINUX]\r\n"
                             "\t\"quoted\" \"a \\\"b\\\" \\\\ c\\n\"\r\n"
                             "}\r\n";
    Node root;
    std::string error;
    ASSERT_TRUE(keyvalues::Parse(text, root, error)) << error;
    // The file has this key in lower case, so this lookup and "PATH" below succeed only if keys
    // are compared without regard to case.
    const Node* list = root.Path({"LibraryFolders"});
    ASSERT_NE(list, nullptr);
    // The four are "0", "1", bare and quoted: the [$LINUX] condition must not become a node.
    ASSERT_EQ(list->children.size(), 4u);
    EXPECT_EQ(list->children[0].Text("PATH"), "/home/me/.local/share/Steam");
    EXPECT_EQ(root.Path({"libraryfolders", "0", "apps"})->Text("6910"), "123");
    EXPECT_EQ(list->children[1].value, "/mnt/old style");
    EXPECT_FALSE(list->children[1].section);
    EXPECT_EQ(list->Text("bare"), "word");
    EXPECT_EQ(list->Text("quoted"), "a \"b\" \\ c\n");
    EXPECT_EQ(list->Text("0"), ""); // a section has no text
    EXPECT_EQ(root.Path({"libraryfolders", "missing"}), nullptr);
}

TEST(KeyValues, RefusesMalformedText) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"unclosed section", "\"a\"\n{\n\"b\" \"c\"\n", "a section is not closed (line 4)"},
        {"unclosed string", "\"a\" \"b", "a quoted text is not closed (line 1)"},
        {"stray brace", "\"a\" \"b\"\n}\n", "a \"}\" closes no section (line 2)"},
        {"key without value", "\"a\" { \"b\" }", "the key \"b\" has no value (line 1)"},
        {"value without key", "{ }", "a key is missing before \"{\" (line 1)"},
        {"last key alone", "\"a\"", "the key \"a\" has no value (line 1)"},
        {"unclosed condition", "\"a\" \"b\" [$WIN32", "a condition is not closed (line 1)"},
    };
    for (const Case& c : cases) {
        Node root;
        std::string error;
        EXPECT_FALSE(keyvalues::Parse(c.text, root, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // In the stray brace case "a" "b" was already a whole pair; even that must not stay in the
        // root.
        EXPECT_TRUE(root.children.empty()) << c.name;
    }

    // No section is closed here, so the depth has to be checked while reading, before the end of
    // the text gives the other error.
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "k {";
    Node root;
    std::string error;
    EXPECT_FALSE(keyvalues::Parse(deep, root, error));
    EXPECT_EQ(error, "sections nested too deeply (line 1)");
}

TEST(KeyValues, EmptyTextIsAnEmptyFile) {
    Node root;
    std::string error;
    EXPECT_TRUE(keyvalues::Parse("  // nothing\n", root, error));
    EXPECT_TRUE(root.section);
    EXPECT_TRUE(root.children.empty());
}

} // namespace
