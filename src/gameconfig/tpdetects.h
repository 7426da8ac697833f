#pragma once

// Content path entries: the "Paths=" lines of the game INI's [Core.System]
// that list the folders the game searches for maps, code packages and
// textures. Several lines share the key "Paths", so they are edited as plain
// lines, not through TIniFile. Lines are compared whole, ignoring the case of
// the letters A to Z, without trimming.

#include "config/helpers.h"
#include "gameconfig/gameconfig.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline const std::string kMapsMask = "\\*.dx";
inline const std::string kPackagesMask = "\\*.u";
inline const std::string kTexturesMask = "\\*.utx";

// The game's own entries; add-on entries go directly before them.
inline const std::string kMapsAnchor = "Paths=..\\Maps\\*.dx";
inline const std::string kPackagesAnchor = "Paths=..\\System\\*.u";
inline const std::string kTexturesAnchor = "Paths=..\\Textures\\*.utx";

// A text file as lines. A line ends at a carriage return, a line feed, or a
// carriage return followed by a line feed; a last line without an end still
// counts. The line holding the first NUL byte and everything after it are not
// lines: they are kept byte for byte as the tail.
struct TTextLines {
    std::vector<std::string> Lines;
    std::string Tail;
};
TTextLines SplitTextLines(std::string_view text);
// Every line followed by a carriage return and a line feed, then the tail.
std::string JoinTextLines(const TTextLines& text);

struct TContentEntry {
    std::ptrdiff_t Position = -1; // index of the line, -1 when none
    bool Active = false;          // the line is the entry, not ";" + the entry
};

// The first line that is the active entry "Paths=" + folder + mask; when
// there is none, the first that is the commented one; else -1. A folder that
// is not set (kPathNotSet) is never found.
TContentEntry FindContentEntry(const std::vector<std::string>& lines, const std::string& folder,
                               const std::string& mask);

// Inserts the active entry directly before the first line equal to anchor;
// nothing when the folder is not set or no line is the anchor.
void InsertContentEntry(std::vector<std::string>& lines, const std::string& folder,
                        const std::string& mask, const std::string& anchor);

// Removes every entry (active or commented) of the three add-ons, then
// inserts the entries of the ticked ones before their anchors.
void UpdateContentEntries(std::vector<std::string>& lines, const TLauncherConfig& paths,
                          bool newVision, bool hdtp, bool shifter);

// The add-on folders of config as the game INI holds them, in codePage. A
// folder the code page cannot hold is refused ("Unable to write to <gameIni>:
// ...") when its add-on is ticked in ticked, and otherwise counts as not set,
// since no line of the file can hold it.
TLauncherConfig AddOnFoldersInCodePage(const TLauncherConfig& config, unsigned codePage,
                                       const std::string& gameIni, const TLaunchChoices* ticked);

// Rewrites the add-on entries of the game INI to match the Paths tab's boxes.
// Raises EFileStreamError "Cannot open file %s" when the game INI cannot be
// read and "Cannot create file %s" when it cannot be replaced.
void SetIniDataPaths(const TLaunchChoices& choices, const TLauncherConfig& config);
