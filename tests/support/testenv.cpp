#include "support/testenv.h"

#include <cstdlib>
#include <filesystem>
#ifdef _WIN32
#include <windows.h>

#include <chrono>
#endif
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testenv {

#ifdef _WIN32
namespace {
int setenv(const char* name, const char* value, int) {
    return _putenv_s(name, value);
}
int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
} // namespace

TempDir::TempDir() {
    auto seed = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt, seed = seed * 6364136223846793005ull + 1) {
        std::string name = "veltrane-test-";
        for (unsigned long long mix = seed, i = 0; i < 8; ++i, mix /= 36)
            name += "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
        const std::string candidate = fs::temp_directory_path().string() + "\\" + name;
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}
#else
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "veltrane-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}
#endif

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only files and folders behind; make them removable.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

void WriteHostFile(const std::string& hostPath, std::string_view data) {
    fs::create_directories(fs::path(hostPath).parent_path());
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write fixture " + hostPath);
}

std::string ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + hostPath);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool HostExists(const std::string& hostPath) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(hostPath, ec));
}

void MakeHostDirs(const std::string& hostPath) {
    fs::create_directories(hostPath);
}

static const char* const kVars[4] = {"WINEPREFIX", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"};

void WineEnvTest::SetUp() {
    for (int i = 0; i < 4; ++i) {
        const char* v = std::getenv(kVars[i]);
        m_saved[i].had = v != nullptr;
        m_saved[i].value = v ? v : "";
    }
    m_prefix = m_root / "prefix";
    m_driveC = m_prefix + "/drive_c";
    m_home = m_root / "home";
    m_config = m_home + "/.config";
    MakeHostDirs(m_driveC);
    MakeHostDirs(m_prefix + "/dosdevices");
    MakeHostDirs(m_config);
#ifndef _WIN32
    fs::create_directory_symlink("../drive_c", m_prefix + "/dosdevices/c:");
#endif
    setenv("WINEPREFIX", m_prefix.c_str(), 1);
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    setenv("XDG_STATE_HOME", (m_home + "/.local/state").c_str(), 1);
}

void WineEnvTest::TearDown() {
    for (int i = 0; i < 4; ++i) {
        if (m_saved[i].had)
            setenv(kVars[i], m_saved[i].value.c_str(), 1);
        else
            unsetenv(kVars[i]);
    }
}

EnvVar::EnvVar(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

EnvVar::~EnvVar() {
    if (m_old)
        setenv(m_name, m_old->c_str(), 1);
    else
        unsetenv(m_name);
}

std::string ZPath(const std::string& hostPath) {
#ifdef _WIN32
    std::string out; // on Windows a path is itself
#else
    std::string out = "Z:";
#endif
    for (char c : hostPath)
        out += c == '/' ? '\\' : c;
    return out;
}

} // namespace testenv
