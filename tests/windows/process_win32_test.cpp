// Starting the stand-in game with CreateProcess: the whole command line, the
// idle priority class and the first processor only, as the game sees them,
// and the reasons given when the start fails.

#include "stores/wrapper.h"
#include "support/testenv.h"
#include "system/platform.h"
#include "system/process.h"
#include "win32test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace platform;
using win32test::ProgramFolder;

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A blank and letters outside ASCII in the game's folder.
        m_folder = m_root.path() + "\\Déus Ex 漢字\\";
        ASSERT_TRUE(CreateFolder(m_folder));
        ASSERT_TRUE(CreateFolder(m_folder + "System"));
        const auto game = ReadWholeFile(ProgramFolder() + "fakegame.exe");
        ASSERT_TRUE(game) << "fakegame.exe is built next to the tests";
        ASSERT_TRUE(WriteFileAtomic(m_folder + "System\\DeusEx.exe", *game));
    }

    // What the stand-in game wrote: command line, priority class, affinity.
    std::vector<std::string> WhatTheGameSaw() const {
        const std::string path = m_folder + "System\\started.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!FileExists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> lines;
        const std::string text = ReadWholeFile(path).value_or("");
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    testenv::TempDir m_root;
    std::string m_folder;
};

TEST_F(ProcessTest, TheGameSeesItsCommandLineIdlePriorityAndTheFirstProcessor) {
    const std::string exe = m_folder + "System\\DeusEx.exe";
    const std::string params = "-safe INI=\"" + m_folder + "System\\DeusEx.ini\" ABSLOG=\"" +
                               m_folder + "\" Q=\"say \\\"hi\\\"\" Ω \"\"";
    const TRunResult result = RunProcess(exe, params);
    ASSERT_TRUE(result.Started) << result.Error;
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(WhatTheGameSaw(), (std::vector<std::string>{"\"" + exe + "\" " + params, "40", "1"}));
}

TEST_F(ProcessTest, FailuresNameTheExecutable) {
    ASSERT_TRUE(WriteFileAtomic(m_folder + "System\\Text.exe", "not a program\r\n"));
    struct Case {
        std::string exe;
        std::string reason;
    };
    const Case cases[] = {
        {m_folder + "System\\Missing.exe", "the file does not exist"},
        {m_folder + "NoFolder\\DeusEx.exe", "the file does not exist"},
        {m_folder + "System\\Text.exe", "it is not a Windows program"},
    };
    for (const Case& c : cases) {
        const TRunResult result = RunProcess(c.exe, "INI=\"x\"");
        EXPECT_FALSE(result.Started) << c.exe;
        EXPECT_EQ(result.Error, "Cannot start " + c.exe + ": " + c.reason);
    }
}

// Steam on Windows: "veltrane.exe -- %command%", where %command% is the
// game's executable alone. The game folder is the executable's folder's
// parent; "Run!" creates the chosen game's process as the window's Run! does,
// and Veltrane waits for it and takes its exit code.
TEST_F(ProcessTest, WrapperModeStartsTheGameAndWaitsForIt) {
    const std::string exe = m_folder + "System\\DeusEx.exe";
    const stores::TWrapperParse parse = stores::ParseWrapperCommand(
        {exe}, [](const std::string& name) { return std::string(name == "SteamAppId" ? "6910" : ""); });
    ASSERT_TRUE(parse.Command) << parse.Error;
    EXPECT_EQ(parse.Command->ExeIndex, 0u);
    EXPECT_EQ(parse.Command->Installation.GameFolder, m_folder);
    EXPECT_TRUE(stores::CommandBeforeExecutable(*parse.Command).empty());

    const std::string params = "-safe INI=\"" + m_folder + "System\\DeusEx.ini\" Q=\"say \\\"hi\\\"\"";
    const TStoreCommand command = StartStoreCommand({}, exe, params);
    ASSERT_TRUE(command.Started) << command.Error;
    EXPECT_EQ(WaitForStoreCommand(command), 0); // the stand-in game's own exit code
    EXPECT_EQ(WhatTheGameSaw(), (std::vector<std::string>{"\"" + exe + "\" " + params, "40", "1"}));

    const TStoreCommand missing = StartStoreCommand({}, m_folder + "System\\Gone.exe", "");
    EXPECT_FALSE(missing.Started);
    EXPECT_NE(missing.Error.find("Cannot start " + m_folder + "System\\Gone.exe"), std::string::npos)
        << missing.Error;
}

} // namespace

namespace {

// The running processes' images, compared without letter case: this test
// program is one of them.
TEST(GameIsRunningWin32Test, TheProcessesImagesAreCompared) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string path;
    for (DWORD i = 0; i < n; ++i)
        path += static_cast<char>(self[i] < 128 ? self[i] : '?');
    ASSERT_EQ(path.find('?'), std::string::npos) << "a test folder of plain letters is needed";
    EXPECT_TRUE(GameIsRunning(path));
    std::string upper = path;
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_TRUE(GameIsRunning(upper));
    EXPECT_FALSE(GameIsRunning(path.substr(0, path.find_last_of('\\') + 1) + "NoSuchGame.exe"));
    EXPECT_FALSE(GameIsRunning(""));
}

} // namespace

namespace {

// The program's own file, as the stores are given it: this test program,
// a Windows path.
TEST(ThisProgram, IsTheRunningProgramsFile) {
    const std::string self = ThisProgramPath();
    EXPECT_TRUE(self.size() > 3 && self[1] == ':' && self[2] == '\\') << self;
    EXPECT_TRUE(self.ends_with("\\process_win32_tests.exe")) << self;
    EXPECT_TRUE(FileExists(self)) << self;
}

} // namespace
