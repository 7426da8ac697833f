/*
 * Stores which game installation is chosen, with its runner and environment, in the loader's INI
 * file and makes it the active one. Saving and loading use the same section and key names, so a
 * choice makes the round trip through the file as text. Opening an installation's settings
 * switches the settings folder to a subfolder derived from the installation, fills in the files it
 * lacks and then saves the choice there. The folder current at the time of a call therefore
 * decides which loader file is read or written.
 */
#include "installchoice.h"

#include "helpers.h"
#include "inifile.h"

#include "system/platform.h"

#include <cstdint>
#include <cstdio>

namespace {

const std::string kSection = "Veltrane";
const std::string kEnvironment = "Veltrane.Environment";

// The names written here must match the ones LoadInstallationChoice compares with; any other text
// loads as SystemWine.
std::string KindName(TRunnerKind kind) {
    switch (kind) {
    case TRunnerKind::Wine:
        return "Wine";
    case TRunnerKind::Proton:
        return "Proton";
    case TRunnerKind::SystemWine:
        break;
    }
    return "System";
}

} // namespace

// Each write reaches the file at once, so an exception part way leaves the earlier keys changed
// and the active installation as it was.
void SaveInstallationChoice(const TInstallation& installation) {
    TIniFile loader(GetSettingsFolder() + kLoaderIni);
    loader.WriteValue(kSection, "Installation", installation.Label);
    loader.WriteValue(kSection, "GameFolder", installation.GameFolder);
    loader.WriteValue(kSection, "Prefix", installation.Prefix);
    loader.WriteValue(kSection, "WineKind", KindName(installation.RunnerKind));
    loader.WriteValue(kSection, "Wine", installation.Runner);
    loader.WriteValue(kSection, "SteamCompatData", installation.CompatData);
    loader.WriteValue(kSection, "SteamClient", installation.SteamClient);
    // WriteValue only touches the key it is given, so variables of the previous choice would
    // survive without this.
    loader.RemoveSection(kEnvironment);
    for (const auto& [name, value] : installation.Environment)
        loader.WriteValue(kEnvironment, name, value);
    SetActiveInstallation(installation);
}

std::optional<TInstallation> LoadInstallationChoice() {
    const TIniFile loader(GetSettingsFolder() + kLoaderIni);
    TInstallation installation;
    installation.Prefix = loader.ReadValue(kSection, "Prefix", "");
    installation.Label = loader.ReadValue(kSection, "Installation", "");
    // On Windows an installation has no prefix, only its label and folder.
    if (installation.Prefix.empty() && installation.Label.empty())
        return std::nullopt;
    installation.GameFolder = loader.ReadValue(kSection, "GameFolder", "");
    const std::string kind = loader.ReadValue(kSection, "WineKind", "");
    installation.RunnerKind = kind == "Proton" ? TRunnerKind::Proton
                              : kind == "Wine" ? TRunnerKind::Wine
                                               : TRunnerKind::SystemWine;
    installation.Runner = loader.ReadValue(kSection, "Wine", "");
    installation.CompatData = loader.ReadValue(kSection, "SteamCompatData", "");
    installation.SteamClient = loader.ReadValue(kSection, "SteamClient", "");
    std::vector<std::string> lines;
    loader.ReadSectionPairs(kEnvironment, lines);
    for (const std::string& line : lines) {
        // The split is at the first equals sign, so a value may contain more: "A=b=c" gives "A"
        // and "b=c".
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            installation.Environment.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return installation;
}

std::optional<TInstallation> ApplyInstallationChoice() {
    std::optional<TInstallation> installation = LoadInstallationChoice();
    // An empty result is passed on too, so a missing choice also replaces the active installation.
    SetActiveInstallation(installation);
    return installation;
}

std::string InstallationSettingsSubfolder(const TInstallation& installation) {
    // A readable name for the folder, and a hash of the prefix and the
    // game folder that tells two installations of one name apart.
    std::uint32_t hash = 2166136261u;
    // The line feed keeps the two parts apart: "ab" with "c" hashes differently from "a" with
    // "bc".
    for (char c : installation.Prefix + '\n' + installation.GameFolder) {
        // Without the cast, bytes from 0x80 up could be sign-extended where char is signed, giving
        // another folder name.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    std::string game = installation.GameFolder;
    while (!game.empty() && game.back() == '\\')
        game.pop_back();
    std::string name;
    // With no backslash left, find_last_of returns npos and adding 1 wraps to 0, so the whole text
    // is used: "C:\" is trimmed to "C:" and yields "C".
    for (char c : game.substr(game.find_last_of('\\') + 1))
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '-' || c == '_')
            name += c;
    // Eight hex digits and the terminating NUL.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return "Installations\\" + (name.empty() ? std::string("Game") : name) + " " + hex + "\\";
}

void OpenInstallationSettings(const TInstallation& installation) {
    // Must be fetched before the subfolder is set, as GetSettingsFolder then gives the
    // installation's own folder.
    const std::string shared = GetSettingsFolder();
    SetSettingsSubfolder(InstallationSettingsSubfolder(installation));
    const std::string own = GetSettingsFolder();
    // A file the installation lacks starts as the player's shared one (the
    // catalogue and the choices made so far), else as the default.
    struct File {
        const std::string& name;
        const char* resource;
    };
    for (const File& file : {File{kLoaderIni, "LOADER1"}, File{kModsIni, "MODS1"},
                             File{kRenderersIni, "RENDERERS1"}}) {
        if (platform::FileExists(own + file.name))
            continue;
        // A failed copy falls back to the built-in resource, just as a missing shared file does.
        if (!platform::FileExists(shared + file.name) ||
            !platform::CopyFileNoOverwrite(shared + file.name, own + file.name))
            SaveResourceToFile(file.resource, own + file.name);
    }
    // Done after the loop, since a loader file created earlier by this write would stop the shared
    // one from being copied.
    TIniFile(own + kLoaderIni).WriteValue("Paths", "DeusExPath", installation.GameFolder);
    SaveInstallationChoice(installation);
}
