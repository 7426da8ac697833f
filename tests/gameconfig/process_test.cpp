// RunProcess on Linux without Wine: a stand-in "wine" script records how it
// was started and answers with winrun.exe's exit codes.

#include "system/process.h"

#include "gamefixture.h"
#include "support/testenv.h"
#include "system/installations.h"
#include "winrun/protocol.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using gametest::EnvVar;

const char* const kFakeWine = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\0' "$@" > "$here/args"
env > "$here/env"
if [ -p /dev/stdout ] || [ -p /dev/stderr ]; then echo pipe; else echo file; fi > "$here/output"
cut -d' ' -f5 /proc/$$/stat > "$here/pgrp"
printf '%s\n' "$FAKEWINE_SAYS" >&2
exit "${FAKEWINE_EXIT:-0}"
)";

const char* const kExe = "C:\\Program Files\\Déus Ex\\System\\DeusEx.exe";

class RunProcessTest : public testenv::WineEnvTest {
protected:
    void SetUp() override {
        WineEnvTest::SetUp();
        m_wine = m_root / "wine";
        testenv::WriteHostFile(m_wine, kFakeWine);
        ASSERT_EQ(chmod(m_wine.c_str(), 0755), 0);
        m_winRun = m_root / "winrun.exe";
        testenv::WriteHostFile(m_winRun, "MZ");
        SetWinRunPath(m_winRun);
        testenv::WriteHostFile(m_driveC + "/Program Files/Déus Ex/System/DeusEx.exe", "MZ");
    }
    void TearDown() override {
        SetWinRunPath("");
        WineEnvTest::TearDown();
    }

    std::vector<std::string> Args() const {
        const std::string text = testenv::ReadHostFile(m_root / "args");
        std::vector<std::string> args;
        for (std::size_t start = 0, nul; (nul = text.find('\0', start)) != std::string::npos;
             start = nul + 1)
            args.push_back(text.substr(start, nul - start));
        return args;
    }
    std::string Env(const std::string& name) const {
        const std::string text = "\n" + testenv::ReadHostFile(m_root / "env");
        const std::size_t at = text.find("\n" + name + "=");
        if (at == std::string::npos)
            return "<unset>";
        const std::size_t from = at + name.size() + 2;
        return text.substr(from, text.find('\n', from) - from);
    }

    std::string m_wine, m_winRun;
};

TEST_F(RunProcessTest, StartsWinRunWithTheWholeCommandLineAsOneArgument) {
    const EnvVar wine("WINE", m_wine);
    const EnvVar overrides("WINEDLLOVERRIDES", std::nullopt);
    const std::string params = "-safe INI=\"C:\\Program Files\\Déus Ex\\System\\DeusEx.ini\" "
                               "ABSLOG=\"C:\\Program Files\\Déus Ex\\\"";
    const TRunResult result = RunProcess(kExe, params);
    EXPECT_TRUE(result.Started);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(Args(),
              (std::vector<std::string>{
                  m_winRun, "\"C:\\Program Files\\Déus Ex\\System\\DeusEx.exe\" " + params}));
    EXPECT_EQ(Env("WINEDEBUG"), "-all");
    EXPECT_EQ(Env("WINEDLLOVERRIDES"), "mscoree,mshtml=");
    EXPECT_EQ(Env("WINEPREFIX"), m_prefix);
    EXPECT_EQ(testenv::ReadHostFile(m_root / "output"), "file\n");
    EXPECT_NE(std::stol(testenv::ReadHostFile(m_root / "pgrp")), static_cast<long>(getpgrp()));
}

TEST_F(RunProcessTest, EnvironmentForWine) {
    struct Case {
        std::optional<std::string> lcAll, lcCtype, lang, overrides;
        const char *wantLcAll, *wantLcCtype, *wantOverrides;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "C.UTF-8", std::nullopt, "<unset>", "<unset>",
         "mscoree,mshtml="},
        {std::nullopt, std::nullopt, "de_DE.utf8", "d3d9=n,b", "<unset>", "<unset>",
         "mscoree,mshtml=;d3d9=n,b"},
        // Wine needs UTF-8 to pass letters outside ASCII through.
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "<unset>", "C.UTF-8",
         "mscoree,mshtml="},
        {std::nullopt, "POSIX", "en_US.UTF-8", std::nullopt, "<unset>", "C.UTF-8",
         "mscoree,mshtml="},
        {"C", std::nullopt, "C.UTF-8", std::nullopt, "C.UTF-8", "<unset>", "mscoree,mshtml="},
        {"en_GB.UTF-8", "C", std::nullopt, std::nullopt, "en_GB.UTF-8", "C", "mscoree,mshtml="},
    };
    const EnvVar wine("WINE", m_wine);
    const EnvVar debug("WINEDEBUG", "+relay");
    for (const Case& c : cases) {
        const EnvVar lcAll("LC_ALL", c.lcAll), lcCtype("LC_CTYPE", c.lcCtype), lang("LANG", c.lang),
            overrides("WINEDLLOVERRIDES", c.overrides);
        ASSERT_TRUE(RunProcess(kExe, "").Started);
        EXPECT_EQ(Env("LC_ALL"), c.wantLcAll);
        EXPECT_EQ(Env("LC_CTYPE"), c.wantLcCtype);
        EXPECT_EQ(Env("WINEDLLOVERRIDES"), c.wantOverrides);
        EXPECT_EQ(Env("WINEDEBUG"), "-all");
    }
}

TEST_F(RunProcessTest, WinRunAnswersBecomeReasons) {
    // A 32-bit program's header: "MZ", the offset of "PE\0\0" at 0x3C, then
    // the machine 0x014C.
    std::string pe32(0x48, '\0');
    pe32[0] = 'M';
    pe32[1] = 'Z';
    pe32[0x3C] = 0x40;
    pe32.replace(0x40, 6, std::string("PE\0\0\x4C\x01", 6));
    std::string pe64 = pe32;
    pe64.replace(0x44, 2, "\x64\x86");

    const std::string start = std::string("Cannot start ") + kExe + ": ";
    const std::string hint = start +
                             "it is a 32-bit program, which Wine runs with its 32-bit part; "
                             "install wine32 (as root: dpkg --add-architecture i386 && "
                             "apt-get update && apt-get install wine32)";
    struct Case {
        int exitCode;
        const char* says;
        const std::string& exe;
        std::string want;
    };
    const Case cases[] = {
        {winrun::kExitNotFound, "", pe64, start + "the file does not exist"},
        {winrun::kExitNotAProgram, "", pe64, start + "it is not a Windows program"},
        {winrun::kExitNotAProgram, "", pe32, hint},
        {winrun::kExitFailed, "CreateProcess failed with error 1359: Internal error.\r", pe32,
         hint},
        {winrun::kExitFailed, "CreateProcess failed with error 5: Access denied.\r", pe64,
         start + "CreateProcess failed with error 5: Access denied."},
        {53, "wine: failed to open \"winrun.exe\": c0000135", pe32,
         start + "Wine could not run winrun.exe (exit code 53): wine: failed to open "
                 "\"winrun.exe\": c0000135"},
    };
    const EnvVar wine("WINE", m_wine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        testenv::WriteHostFile(m_driveC + "/Program Files/Déus Ex/System/DeusEx.exe", c.exe);
        const EnvVar code("FAKEWINE_EXIT", std::to_string(c.exitCode));
        const EnvVar says("FAKEWINE_SAYS", std::string(c.says));
        const TRunResult result = RunProcess(kExe, "INI=\"x\"");
        EXPECT_FALSE(result.Started);
        EXPECT_EQ(result.Error, c.want);
    }
}

TEST_F(RunProcessTest, MissingWineOrWinRun) {
    const std::string start = std::string("Cannot start ") + kExe + ": ";
    {
        const EnvVar wine("WINE", std::nullopt);
        const EnvVar path("PATH", m_root / "empty");
        EXPECT_EQ(RunProcess(kExe, "").Error,
                  start + "Wine is not installed (no program \"wine\" on the PATH)");
    }
    {
        const EnvVar wine("WINE", m_root / "nowine");
        EXPECT_EQ(RunProcess(kExe, "").Error, start + "Wine is not installed (WINE names \"" +
                                                  m_root / "nowine" + "\", which is no program)");
    }
    {
        // A name without a folder is looked up on the PATH.
        const EnvVar wine("WINE", "wine");
        const EnvVar path("PATH", m_root.path());
        SetWinRunPath(m_root / "missing/winrun.exe");
        EXPECT_EQ(RunProcess(kExe, "").Error, start + "the helper program winrun.exe is missing (" +
                                                  m_root / "missing" + "/winrun.exe)");
    }
    EXPECT_FALSE(testenv::HostExists(m_root / "args")); // nothing was started
}

TEST_F(RunProcessTest, TheLocaleReachesTheGameUnderProton) {
    // Proton's own rule (ValveSoftware/Proton, proton: Session.init_wine):
    // LC_ALL becomes HOST_LC_ALL when that is set, else it is dropped.
    const std::string proton = m_root / "Proton 9.0/proton";
    testenv::WriteHostFile(proton, "#!/bin/sh\n[ \"$1\" = run ] || exit 2\nshift\n"
                                   "if [ -n \"${HOST_LC_ALL-}\" ]; then LC_ALL=$HOST_LC_ALL; "
                                   "export LC_ALL; else unset LC_ALL; fi\n"
                                   "exec \"$STAND_IN_WINE\" \"$@\"\n");
    ASSERT_EQ(chmod(proton.c_str(), 0755), 0);
    TInstallation steam;
    steam.Label = "Steam, Proton 9.0";
    steam.GameFolder = "C:\\Program Files\\Déus Ex\\";
    steam.Prefix = m_prefix;
    steam.RunnerKind = TRunnerKind::Proton;
    steam.Runner = proton;
    steam.CompatData = m_root / "compatdata";
    steam.SteamClient = m_root / "Steam";
    SetActiveInstallation(steam);
    struct Case {
        std::optional<std::string> lcAll, hostLcAll;
        const char* seen;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", std::nullopt, "de_DE.UTF-8"},
        {"C", std::nullopt, "C.UTF-8"}, // Wine needs UTF-8 for letters outside ASCII
        {std::nullopt, std::nullopt, "<unset>"},
        {"de_DE.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8"}, // the player's own choice for Proton
    };
    const EnvVar wine("STAND_IN_WINE", m_wine);
    for (const Case& c : cases) {
        const EnvVar lcAll("LC_ALL", c.lcAll), host("HOST_LC_ALL", c.hostLcAll);
        const TRunResult result = RunProcess(kExe, "");
        EXPECT_TRUE(result.Started) << result.Error;
        EXPECT_EQ(Env("LC_ALL"), c.seen) << c.lcAll.value_or("unset");
        EXPECT_EQ(Env("STEAM_COMPAT_DATA_PATH"), m_root / "compatdata");
    }
    SetActiveInstallation(std::nullopt);
}

} // namespace

namespace {

// A process whose command is the given path, as Wine shows a game's process
// ("C:\DeusEx\System\DeusEx.exe"), or as a program started by its path.
class FakeProcess {
public:
    FakeProcess(const std::string& program, const std::string& shownAs) {
        std::vector<std::string> argv = {shownAs, "30"};
        std::vector<char*> raw;
        for (auto& arg : argv)
            raw.push_back(arg.data());
        raw.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, raw.data(), environ), 0);
    }
    ~FakeProcess() { Stop(); }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

private:
    pid_t m_pid = 0;
};

class GameIsRunningTest : public testenv::WineEnvTest {};

TEST_F(GameIsRunningTest, AProcessOfTheGamesExecutableIsFound) {
    const std::string exe = "C:\\RunningTest\\System\\DeusEx.exe";
    EXPECT_FALSE(GameIsRunning(exe));
    {
        // As Wine shows it: the Windows path, in any letter case.
        FakeProcess game("/bin/sleep", "c:\\runningtest\\system\\DEUSEX.EXE");
        bool seen = false;
        for (int i = 0; i < 3000 && !seen; ++i) { // until the process has started
            seen = GameIsRunning(exe);
            if (!seen)
                ::usleep(10000);
        }
        EXPECT_TRUE(seen);
        EXPECT_FALSE(GameIsRunning("C:\\RunningTest\\System\\Other.exe"));
        game.Stop();
        EXPECT_FALSE(GameIsRunning(exe));
    }
    {
        // Started by its path on this machine.
        testenv::MakeHostDirs(m_driveC + "/RunningTest/System");
        const std::string host = m_driveC + "/RunningTest/System/DeusEx.exe";
        std::filesystem::copy_file("/bin/sleep", host);
        FakeProcess game(host, host);
        bool seen = false;
        for (int i = 0; i < 3000 && !seen; ++i) {
            seen = GameIsRunning(exe);
            if (!seen)
                ::usleep(10000);
        }
        EXPECT_TRUE(seen);
    }
    EXPECT_FALSE(GameIsRunning(""));
}

} // namespace

namespace {

// The program's own file, as the stores are given it: this test program.
TEST(ThisProgram, IsTheRunningProgramsFile) {
    const std::string self = ThisProgramPath();
    EXPECT_EQ(self, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(self.ends_with("/gameconfig_tests")) << self;
}

} // namespace
