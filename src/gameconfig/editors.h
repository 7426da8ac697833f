#pragma once

// The catalogue editors behind the Renderers and Mods pages: one renderer of
// Renderers.ini or one game of Mods.ini loaded as plain values, checked and
// written back, and the paths the pages' choosers store.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A refused editor save: the text says why, the window shows it as a warning.
class EEditorRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One renderer of Renderers.ini, keyed by its class name.
struct TRendererEntry {
    std::string Name;     // the class name: its section, its key in [Files] and [Names]
    std::string Caption;  // [Names] value, the display name
    std::string FileName; // [Files] value, the driver file in the System folder
    std::vector<std::string> Settings; // its section as "key=value" lines
};

// The renderer shown as caption: the last key of [Names] whose value is
// exactly caption. Keys with an empty value get no settings line, a key
// written twice gets one. Raises EListError when no key has that value.
TRendererEntry LoadRendererEntry(const std::string& caption);

// The pairs a renderer's settings lines are written as, in order. A line is
// split at its first "="; the value is cut to 2000 bytes (never inside a UTF-8
// character); key and value lose the blanks around them as the INI file
// stores them. A line without "=" or without a key is skipped. A key given
// twice (letter case ignored) stays at its first place with the later value,
// and a key whose value ends up empty is left out: the page never shows one,
// and the game INI would receive it as an empty value.
std::vector<std::pair<std::string, std::string>>
RendererSettingsToWrite(const std::vector<std::string>& lines);

// Why a renderer cannot be saved under this name, or nothing when it can:
// the name must not be empty nor one of the catalogue's own sections, and
// Renderers.ini must be able to hold it as a key and a section name (no "=",
// no "]", not beginning with "[" or ";").
std::optional<std::string> RendererSaveRefusal(const std::string& name);

// Why the renderer cannot be saved: its name (above), a display name that
// another renderer already carries (letter case ignored: the Main page finds
// renderers that way), or a settings line whose key the file could not hold
// (beginning with "[" or ";"). A display name the renderer itself already has
// in the file is kept even when another one shares it.
std::optional<std::string> RendererEntryRefusal(const TRendererEntry& entry);

// The question to ask before a save that would lose a renderer the catalogue
// has: a renderer added under the class name of one already there (adding),
// which would replace it; or settings that leave nothing to write while the
// renderer's section holds keys, which would erase the section and with it
// the renderer from every list. Nothing when the save loses nothing.
std::optional<std::string> RendererReplaceQuestion(const TRendererEntry& entry, bool adding);
std::optional<std::string> RendererRemovalQuestion(const TRendererEntry& entry);

// Writes the renderer into Renderers.ini: its [Files] and [Names] entries
// replaced or added, its own section erased and rebuilt from its settings
// (a renderer without settings is left without a section). Raises
// EEditorRefusal for a refused entry and EIniFileException for a text the file
// cannot hold, both before anything is written; EIniFileException also when
// a write fails, leaving what was written before it.
void SaveRendererEntry(const TRendererEntry& entry);

// One game of Mods.ini, keyed by its executable's upper-cased file name.
struct TModEntry {
    std::string ExeKey;      // "DEUSEX.EXE": the key in [Names] and the section name
    std::string DisplayName; // [Names] value
    std::string IniFileName; // the four paths, relative to the game folder
    std::string UserIniName;
    std::string LogFileName;
    std::string SaveGamePath;
};

// The entry of a listed executable; values missing from Mods.ini are empty.
TModEntry LoadModEntry(const std::string& exePath);

// Why the entry cannot be saved, or nothing when it can: it needs an
// executable whose name Mods.ini can hold as a key and a section name, and a
// main INI file and a user INI file that exist in gameFolder (ending with a
// backslash): "Run!" needs both.
std::optional<std::string> ModSaveRefusal(const TModEntry& entry, const std::string& gameFolder);

// The question to ask before the entry replaces another game of Mods.ini:
// one kept under the same executable (letter case ignored) that is not the
// entry the page loaded (editedKey; empty for a new game). Nothing when no
// other game would be replaced.
std::optional<std::string> ModReplaceQuestion(const TModEntry& entry, const std::string& editedKey);

// The path of the game's shipped main INI (gameFolder + iniFileName) when no
// file is there, nothing when it exists: a game without it cannot be loaded.
std::optional<std::string> MissingGameIni(const std::string& gameFolder,
                                          const std::string& iniFileName);

// Writes [Names] ExeKey = DisplayName, then the four paths into section
// ExeKey, replacing or adding each. Raises as SaveRendererEntry does.
void SaveModEntry(const TModEntry& entry, const std::string& gameFolder);

// Makes displayName Loader.ini's LastRun, writing only when it differs
// (letter case counts). True when it was written.
bool UpdateLastRun(const std::string& displayName);

// The file name of a Windows path: what follows its last backslash.
std::string FileNameOf(const std::string& path);

// The path of a file or folder relative to the game folder (a folder path
// ending with a backslash), as Mods.ini stores it: without the game folder
// and cut to 2000 bytes (never inside a UTF-8 character); empty for the game
// folder itself. Letter case is ignored when matching the game folder, as
// Windows and Wine do. Nothing when the path does not lie in the game folder.
std::optional<std::string> RelativeToGameFolder(const std::string& gameFolder,
                                                const std::string& path);
