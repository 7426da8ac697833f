#include "installchoice.h"

#include "helpers.h"
#include "inifile.h"

namespace {

const std::string kSection = "Veltrane";
const std::string kEnvironment = "Veltrane.Environment";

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

void SaveInstallationChoice(const TInstallation& installation) {
    TIniFile loader(GetSettingsFolder() + kLoaderIni);
    loader.WriteValue(kSection, "Installation", installation.Label);
    loader.WriteValue(kSection, "GameFolder", installation.GameFolder);
    loader.WriteValue(kSection, "Prefix", installation.Prefix);
    loader.WriteValue(kSection, "WineKind", KindName(installation.RunnerKind));
    loader.WriteValue(kSection, "Wine", installation.Runner);
    loader.WriteValue(kSection, "SteamCompatData", installation.CompatData);
    loader.WriteValue(kSection, "SteamClient", installation.SteamClient);
    loader.RemoveSection(kEnvironment);
    for (const auto& [name, value] : installation.Environment)
        loader.WriteValue(kEnvironment, name, value);
    SetActiveInstallation(installation);
}

std::optional<TInstallation> LoadInstallationChoice() {
    const TIniFile loader(GetSettingsFolder() + kLoaderIni);
    TInstallation installation;
    installation.Prefix = loader.ReadValue(kSection, "Prefix", "");
    if (installation.Prefix.empty())
        return std::nullopt;
    installation.Label = loader.ReadValue(kSection, "Installation", "");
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
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            installation.Environment.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return installation;
}

std::optional<TInstallation> ApplyInstallationChoice() {
    std::optional<TInstallation> installation = LoadInstallationChoice();
    SetActiveInstallation(installation);
    return installation;
}
