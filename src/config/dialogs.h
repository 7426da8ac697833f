#pragma once

// The program's message boxes, reached through one interface so that the
// window can show real dialogs and tests can script the answers.

#include <string>

enum class TMsgKind { Warning, Error, Information, Confirmation };
enum class TMsgAnswer { Ok, Yes, No };

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A modal box with the caption and text; Confirmation asks Yes or No,
    // every other kind has one OK button.
    virtual TMsgAnswer MessageBox(const std::string& caption, const std::string& text,
                                  TMsgKind kind) = 0;
};

// The dialogs in use; nothing until the program or a test installs some.
IDialogs* Dialogs();
// Installs dialogs (not owned) and returns the ones installed before.
IDialogs* SetDialogs(IDialogs* dialogs);
