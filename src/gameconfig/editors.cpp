#include "gameconfig/editors.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "config/textutil.h"
#include "gameconfig/errors.h"
#include "gameconfig/gameconfig.h"
#include "system/platform.h"

#include <algorithm>
#include <string_view>

namespace {

// How long a stored setting value or chosen path may be.
constexpr std::size_t kMaxEditorValue = 2000;

std::string SettingsFile(const std::string& name) {
    return GetSettingsFolder() + name;
}

// The blanks the INI file drops around names and values.
std::string Trim(std::string_view s) {
    return std::string(TrimBlanks(s));
}

struct TPlannedWrite {
    std::string section, key, value;
};

// The INI file refuses a line break or NUL in a name or value, one write at a
// time; checking every write first means a refused text writes nothing.
void CheckStorable(const std::string& fileName, const std::vector<TPlannedWrite>& writes) {
    auto bad = [](const std::string& s) {
        return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    };
    for (const TPlannedWrite& w : writes) {
        const char* what = bad(w.section) ? "section name"
                           : bad(w.key)   ? "key name"
                           : bad(w.value) ? "value"
                                          : nullptr;
        if (what)
            throw EIniFileException("Unable to write to " + fileName + ": the " + what +
                                    " contains a line break or a NUL character");
    }
}

// Why an INI file cannot hold name as a key (and, with asSection, as a
// section name): it would be read back as something else, so the entry would
// be lost. Nothing when it can.
std::optional<std::string> NameFault(std::string_view name, bool asSection) {
    name = TrimBlanks(name);
    if (name.empty())
        return std::nullopt;
    if (name.find('=') != std::string_view::npos)
        return "contains \"=\", which ends a name in an INI file";
    if (name.front() == '[')
        return "begins with \"[\", which starts a section in an INI file";
    if (name.front() == ';')
        return "begins with \";\", which makes the line a comment in an INI file";
    if (asSection && name.find(']') != std::string_view::npos)
        return "contains \"]\", which ends a section name in an INI file";
    return std::nullopt;
}

// Another renderer class that carries the entry's display name, when the
// entry would newly take it: the Main page would show the other one while
// "Run!" wrote this one's class. An empty display name lists no renderer.
std::optional<std::string> RendererCaptionOwner(const TRendererEntry& entry) {
    if (entry.Caption.empty())
        return std::nullopt;
    const TIniFile renderers(SettingsFile(kRenderersIni));
    const std::string name = Trim(entry.Name);
    if (renderers.ReadValue("Names", name, "") == entry.Caption)
        return std::nullopt;
    for (const std::string& key : renderers.ListKeys("Names")) {
        if (SameText(key, name))
            continue;
        if (SameText(renderers.ReadValue("Names", key, ""), entry.Caption))
            return key;
    }
    return std::nullopt;
}

// Whether Mods.ini or Renderers.ini holds key in [Names] or a section of that
// name, letter case ignored as the INI file matches them.
bool CatalogueHas(const TIniFile& file, const std::string& key) {
    for (const std::string& k : file.ListKeys("Names"))
        if (SameText(k, key))
            return true;
    for (const std::string& section : file.ListSections())
        if (SameText(section, key))
            return true;
    return false;
}

} // namespace

TRendererEntry LoadRendererEntry(const std::string& caption) {
    const TIniFile renderers(SettingsFile(kRenderersIni));
    const std::vector<std::string> keys = renderers.ListKeys("Names");
    const auto found = std::find_if(keys.rbegin(), keys.rend(), [&](const std::string& key) {
        return renderers.ReadValue("Names", key, "") == caption;
    });
    if (found == keys.rend())
        throw EListError("List index out of bounds (-1)");
    TRendererEntry entry;
    entry.Name = *found;
    entry.Caption = caption;
    entry.FileName = renderers.ReadValue("Files", entry.Name, "");
    renderers.ReadSectionPairs(entry.Name, entry.Settings);
    return entry;
}

std::vector<std::pair<std::string, std::string>>
RendererSettingsToWrite(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& line : lines) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trim(std::string_view(line).substr(0, eq));
        if (key.empty())
            continue;
        std::string value = Trim(CutUtf8(std::string_view(line).substr(eq + 1), kMaxEditorValue));
        const auto same = std::find_if(pairs.begin(), pairs.end(),
                                       [&](const auto& p) { return SameText(p.first, key); });
        if (same != pairs.end())
            same->second = std::move(value);
        else
            pairs.emplace_back(std::move(key), std::move(value));
    }
    std::erase_if(pairs, [](const auto& p) { return p.second.empty(); });
    return pairs;
}

std::optional<std::string> RendererSaveRefusal(const std::string& name) {
    const std::string n = Trim(name);
    if (n.empty())
        return "The renderer has no name. Please type its class name (for example "
               "D3D9Drv.D3D9RenderDevice) before saving.";
    if (SameText(n, "Files"))
        return "A renderer cannot be named \"" + n +
               "\": Renderers.ini lists the driver files in the section of that name. "
               "Please choose another name.";
    if (SameText(n, "Names"))
        return "A renderer cannot be named \"" + n +
               "\": Renderers.ini lists the display names in the section of that name. "
               "Please choose another name.";
    if (const auto fault = NameFault(n, true))
        return "The renderer name \"" + n + "\" " + *fault +
               ": Renderers.ini could not keep it. Please choose another name.";
    return std::nullopt;
}

std::optional<std::string> RendererEntryRefusal(const TRendererEntry& entry) {
    if (auto why = RendererSaveRefusal(entry.Name))
        return why;
    if (const auto owner = RendererCaptionOwner(entry))
        return "The display name \"" + entry.Caption + "\" is already used by the renderer " +
               *owner + ". Please choose another display name.";
    for (const auto& [key, value] : RendererSettingsToWrite(entry.Settings)) {
        if (const auto fault = NameFault(key, false))
            return "The setting \"" + key + "\" " + *fault +
                   ": Renderers.ini could not keep it. Please correct that line.";
    }
    return std::nullopt;
}

std::optional<std::string> RendererReplaceQuestion(const TRendererEntry& entry, bool adding) {
    const std::string name = Trim(entry.Name);
    if (!adding || name.empty())
        return std::nullopt;
    const TIniFile renderers(SettingsFile(kRenderersIni));
    if (!CatalogueHas(renderers, name))
        return std::nullopt;
    const std::string caption = renderers.ReadValue("Names", name, "");
    return "Renderers.ini already has the renderer " + name +
           (caption.empty() ? std::string() : " (\"" + caption + "\")") +
           ". Replace its display name, driver file and settings with the ones on this page?";
}

std::optional<std::string> RendererRemovalQuestion(const TRendererEntry& entry) {
    if (!RendererSettingsToWrite(entry.Settings).empty())
        return std::nullopt;
    const std::string name = Trim(entry.Name);
    const TIniFile renderers(SettingsFile(kRenderersIni));
    const std::size_t keys = renderers.ListKeys(name).size();
    if (keys == 0)
        return std::nullopt;
    return "The settings of the renderer " + name +
           " are empty. Saving erases its section of Renderers.ini (" + std::to_string(keys) +
           (keys == 1 ? " setting" : " settings") +
           "), and the renderer is then no longer offered. Save it without settings?";
}

void SaveRendererEntry(const TRendererEntry& entry) {
    if (const auto why = RendererEntryRefusal(entry))
        throw EEditorRefusal(*why);
    const std::string& n = entry.Name;
    const auto settings = RendererSettingsToWrite(entry.Settings);
    std::vector<TPlannedWrite> writes{{"Files", n, entry.FileName}, {"Names", n, entry.Caption}};
    for (const auto& [key, value] : settings)
        writes.push_back({n, key, value});

    TIniFile renderers(SettingsFile(kRenderersIni));
    CheckStorable(renderers.FileName(), writes);
    renderers.WriteValue("Files", n, entry.FileName);
    renderers.WriteValue("Names", n, entry.Caption);
    renderers.RemoveSection(n);
    for (const auto& [key, value] : settings)
        renderers.WriteValue(n, key, value);
}

TModEntry LoadModEntry(const std::string& exePath) {
    const TIniFile mods(SettingsFile(kModsIni));
    TModEntry entry;
    entry.ExeKey = ModSectionOf(exePath);
    entry.DisplayName = mods.ReadValue("Names", entry.ExeKey, "");
    entry.IniFileName = mods.ReadValue(entry.ExeKey, "IniFileName", "");
    entry.UserIniName = mods.ReadValue(entry.ExeKey, "UserIniName", "");
    entry.LogFileName = mods.ReadValue(entry.ExeKey, "LogFileName", "");
    entry.SaveGamePath = mods.ReadValue(entry.ExeKey, "SaveGamePath", "");
    return entry;
}

std::optional<std::string> ModSaveRefusal(const TModEntry& entry, const std::string& gameFolder) {
    if (Trim(entry.ExeKey).empty())
        return "No executable is chosen. Mods.ini keeps each game under the name of its "
               "executable: please choose it with \"Select File Name\" before saving.";
    const std::string exe = Trim(entry.ExeKey);
    if (const auto fault = NameFault(exe, true))
        return "The executable name \"" + exe + "\" " + *fault +
               ": Mods.ini could not keep the game under it. Please rename the executable.";
    // The Main page opens this file whenever the game is chosen; an entry
    // without it could never be loaded again.
    if (Trim(entry.IniFileName).empty())
        return "No INI file is chosen. Please choose the game's main INI file with \"Set INI\" "
               "before saving.";
    if (const auto missing = MissingGameIni(gameFolder, entry.IniFileName))
        return "The INI file " + *missing +
               " does not exist. Please choose the game's main INI file with \"Set INI\" before "
               "saving.";
    if (Trim(entry.UserIniName).empty())
        return "No user INI file is chosen. Please choose the game's user INI file with \"Set "
               "User INI\" before saving.";
    if (const auto missing = MissingGameIni(gameFolder, entry.UserIniName))
        return "The user INI file " + *missing +
               " does not exist. Please choose the game's user INI file with \"Set User INI\" "
               "before saving.";
    return std::nullopt;
}

std::optional<std::string> ModReplaceQuestion(const TModEntry& entry,
                                              const std::string& editedKey) {
    const std::string exe = Trim(entry.ExeKey);
    if (exe.empty() || SameText(exe, Trim(editedKey)))
        return std::nullopt;
    const TIniFile mods(SettingsFile(kModsIni));
    if (!CatalogueHas(mods, exe))
        return std::nullopt;
    const std::string name = mods.ReadValue("Names", exe, "");
    return "Mods.ini already has a game for " + exe +
           (name.empty() ? std::string() : ": \"" + name + "\"") +
           ". Replace its name, INI files, log file and save folder with the ones on this page?";
}

std::optional<std::string> MissingGameIni(const std::string& gameFolder,
                                          const std::string& iniFileName) {
    const std::string shipped = gameFolder + iniFileName;
    if (iniFileName.empty() || !platform::FileExists(shipped))
        return shipped;
    return std::nullopt;
}

void SaveModEntry(const TModEntry& entry, const std::string& gameFolder) {
    if (const auto why = ModSaveRefusal(entry, gameFolder))
        throw EEditorRefusal(*why);
    const std::string& e = entry.ExeKey;
    const std::vector<TPlannedWrite> writes{{"Names", e, entry.DisplayName},
                                            {e, "IniFileName", entry.IniFileName},
                                            {e, "UserIniName", entry.UserIniName},
                                            {e, "LogFileName", entry.LogFileName},
                                            {e, "SaveGamePath", entry.SaveGamePath}};
    TIniFile mods(SettingsFile(kModsIni));
    CheckStorable(mods.FileName(), writes);
    for (const TPlannedWrite& w : writes)
        mods.WriteValue(w.section, w.key, w.value);
}

bool UpdateLastRun(const std::string& displayName) {
    TIniFile loader(SettingsFile(kLoaderIni));
    if (loader.ReadValue("Configs", "LastRun", "") == displayName)
        return false;
    loader.WriteValue("Configs", "LastRun", displayName);
    return true;
}

std::string FileNameOf(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

std::optional<std::string> RelativeToGameFolder(const std::string& gameFolder,
                                                const std::string& path) {
    if (gameFolder.empty())
        return std::nullopt;
    const std::string base = gameFolder.back() == '\\' ? gameFolder : gameFolder + '\\';
    // A chosen folder comes without its trailing backslash.
    if (SameText(path, base) || SameText(path + '\\', base))
        return std::string();
    if (path.size() <= base.size() ||
        !SameText(std::string_view(path).substr(0, base.size()), base))
        return std::nullopt;
    return CutUtf8(std::string_view(path).substr(base.size()), kMaxEditorValue);
}
