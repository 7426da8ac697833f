#pragma once

// Host files as other programs keep them: the settings of the stores that
// install the game (Steam, Heroic, Lutris, Bottles) are read through these,
// by host path ("/home/me/.local/share/Steam", "C:\Program Files (x86)\Steam"),
// never through the Windows path model.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hostfs {

// An environment variable, empty when unset.
std::string Env(const char* name);

// The user's home folder without a trailing separator (Linux: $HOME, else
// the password database; Windows: %USERPROFILE%).
std::string HomeFolder();

// The path names its place without a current folder or drive to begin from
// (Linux: "/..."; Windows: "C:\..." or "\\server\share\...").
bool IsAbsolute(const std::string& path);

bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
// The path names anything, a dangling symbolic link included.
bool NameExists(const std::string& path);
// The path with links resolved, or the path itself when that fails.
std::string Canonical(const std::string& path);

// The names in a folder, sorted, without "." and ".."; empty when it cannot
// be listed.
std::vector<std::string> FolderNames(const std::string& folder);

// The text of a regular file of at most maxSize bytes. Otherwise nothing,
// with the reason in *why: "it is missing", "it cannot be read" or "not a
// configuration file". A named pipe in the file's place never blocks.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxSize,
                                         std::string* why);

} // namespace hostfs
