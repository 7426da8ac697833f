#pragma once

// Reading the Windows registry, where the stores note where they put a game
// (Steam's folder, GOG's games). Keys and values are named in UTF-8 and read
// as UTF-8. Linux has no registry: every read answers nothing.

#include <optional>
#include <string>
#include <vector>

namespace registry {

enum class TRoot {
    CurrentUser,  // HKEY_CURRENT_USER
    LocalMachine, // HKEY_LOCAL_MACHINE
};

// 64-bit Windows keeps two views of HKLM\SOFTWARE: the 64-bit programs' and
// the 32-bit programs' (WOW6432Node). Installers that are 32-bit programs
// write to the second.
enum class TView {
    Bits64,
    Bits32,
};

// The text of a string value (REG_SZ, or REG_EXPAND_SZ with its variables
// expanded); nothing when the key or the value is missing or is no text.
std::optional<std::string> ReadText(TRoot root, const std::string& key, const std::string& value,
                                    TView view = TView::Bits64);

// The names of the key's subkeys, in the registry's order; empty when the key
// is missing.
std::vector<std::string> SubkeyNames(TRoot root, const std::string& key,
                                     TView view = TView::Bits64);

} // namespace registry
