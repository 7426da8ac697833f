#pragma once

// A game installed at C:\DeusEx\ in a temporary Wine prefix, with the
// launcher's settings folder beside it: Mods.ini as shipped, a small
// Renderers.ini, and the game's System\DeusEx.ini and System\User.ini.

#include "config/helpers.h"
#include "gameconfig/gameconfig.h"
#include "support/testenv.h"

#include <optional>
#include <string>

namespace gametest {

using testenv::EnvVar;

// The game INI as the fixture writes it (CR LF line ends).
extern const char* const kGameIni;
extern const char* const kUserIni;
extern const char* const kRenderersIni;

// The value of a key in an INI text, or "<missing>".
std::string Value(const std::string& text, const std::string& section, const std::string& key);

class GameTest : public testenv::WineEnvTest {
protected:
    void SetUp() override;

    // Host paths of a file under the game folder and the settings folder;
    // rel uses "/".
    std::string Game(const std::string& rel) const { return m_driveC + "/DeusEx/" + rel; }
    std::string Settings(const std::string& name) const { return m_config + "/Veltrane/" + name; }
    // Host path of the documents folder's DeusEx folder.
    std::string Documents(const std::string& rel) const;

    std::string GameIniText() const { return testenv::ReadHostFile(Game("System/DeusEx.ini")); }
    std::string GameIniValue(const std::string& section, const std::string& key) const {
        return Value(GameIniText(), section, key);
    }
    // Appends a section to Mods.ini.
    void AddModSection(const std::string& text);
    // Switches the documents folder on, as SaveDefaults does.
    void UseMyDocuments();

    TLauncherConfig m_cfg;
    TLaunchChoices m_choices;
};

} // namespace gametest
