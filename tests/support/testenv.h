#pragma once

// Test fixtures for the core: a temporary folder that is removed afterwards,
// and an environment whose Wine prefix, home and configuration folders lie in
// it, so that no test touches the real home folder.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace testenv {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; } // host path, no trailing '/'
    std::string operator/(std::string_view rel) const { return m_path + "/" + std::string(rel); }

private:
    std::string m_path;
};

// Host file helpers for fixtures (the code under test uses Windows paths).
void WriteHostFile(const std::string& hostPath, std::string_view data);
std::string ReadHostFile(const std::string& hostPath);
bool HostExists(const std::string& hostPath);
void MakeHostDirs(const std::string& hostPath);

// Sets an environment variable, or removes it when given nothing, for the
// object's life.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// "Z:\..." for a host path: Z: is the root of the file system.
std::string ZPath(const std::string& hostPath);

// Points WINEPREFIX, HOME, XDG_CONFIG_HOME and XDG_STATE_HOME into a temporary folder for the
// test's life and restores them afterwards. The prefix maps C: to
// <root>/prefix/drive_c (created) and nothing else, as a fresh Wine prefix
// does; Z: is always the root of the file system.
class WineEnvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir m_root;
    std::string m_prefix; // host path of the Wine prefix
    std::string m_driveC; // host path of drive C:
    std::string m_home;   // host path of HOME
    std::string m_config; // host path of XDG_CONFIG_HOME

    // "Z:\..." for a host path.
    static std::string ZPath(const std::string& hostPath) { return testenv::ZPath(hostPath); }

private:
    struct Saved {
        bool had = false;
        std::string value;
    };
    Saved m_saved[4];
};

} // namespace testenv
