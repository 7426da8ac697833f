// veltrane-saveopt.exe as a Windows program: its arguments, exit codes and
// output, and the volume test it makes before any change. Wine offers no
// volume with file compression, so there it must refuse every folder.

#include "support/testenv.h"
#include "system/platform.h"
#include "win32test.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using namespace platform;
using win32test::UnderWine;
using win32test::W;

struct Result {
    DWORD exitCode = 0xFFFF;
    std::string out;
    std::string err;
};

class SaveOptCliTest : public ::testing::Test {
protected:
    // Runs veltrane-saveopt.exe (next to this program) with the command line's
    // arguments as written, stdin from the text, stdout and stderr to files.
    Result Run(const std::string& arguments, const std::string& input = "") {
        wchar_t self[MAX_PATH];
        std::wstring exe(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
        exe.resize(exe.find_last_of(L'\\') + 1);
        exe += L"veltrane-saveopt.exe";

        // New files for each run: Wine's console host, which also inherits
        // the handles, may hold the last run's a moment longer.
        const std::string run = std::to_string(++m_runs);
        const std::string in = m_io.path() + "\\in" + run, out = m_io.path() + "\\out" + run,
                          err = m_io.path() + "\\err" + run;
        std::string error;
        EXPECT_TRUE(WriteFileAtomic(in, input, &error)) << error;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        auto open = [&](const std::string& path, bool write) {
            return CreateFileW(W(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
        };
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = open(in, false);
        startup.hStdOutput = open(out, true);
        startup.hStdError = open(err, true);
        std::wstring commandLine = L"\"" + exe + L"\" " + W(arguments);
        PROCESS_INFORMATION info{};
        Result result;
        if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
            WaitForSingleObject(info.hProcess, 120000);
            GetExitCodeProcess(info.hProcess, &result.exitCode);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        } else {
            ADD_FAILURE() << "cannot start veltrane-saveopt.exe: error " << GetLastError();
        }
        for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
            CloseHandle(h);
        result.out = ReadWholeFile(out).value_or("");
        result.err = ReadWholeFile(err).value_or("");
        return result;
    }

    std::string Tree(const std::string& rel = "") const { return m_tree.path() + "\\" + rel; }
    void MakeTree() {
        ASSERT_TRUE(CreateFolder(Tree("Save0001")));
        ASSERT_TRUE(CreateFolder(Tree("Save0002")));
        ASSERT_TRUE(WriteFileAtomic(Tree("Save0001\\DX.dxs"), "same content"));
        ASSERT_TRUE(WriteFileAtomic(Tree("Save0002\\DX.dxs"), "same content"));
        ASSERT_TRUE(WriteFileAtomic(Tree("Save0002\\SaveInfo.dxs"), "other"));
    }

    testenv::TempDir m_io;
    testenv::TempDir m_tree;
    int m_runs = 0;
};

TEST_F(SaveOptCliTest, BadArgumentsExitWithTwo) {
    const std::vector<std::string> rows = {"", "--yes", "one two",
                                           "\"" + Tree("Save") + "\" --force", "\"\""};
    for (const std::string& args : rows) {
        const Result result = Run(args);
        EXPECT_EQ(result.exitCode, 2u) << args;
        EXPECT_NE(result.err.find("Usage: veltrane-saveopt FOLDER [--compress] [--yes]"),
                  std::string::npos)
            << args << ": " << result.err;
        EXPECT_EQ(result.out, "") << args;
    }
    const Result help = Run("--help");
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    // Windows has no owner, group and mode to speak of.
    EXPECT_NE(help.out.find("one copy.\r\n  --compress"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("owner"), std::string::npos) << help.out;
}

TEST_F(SaveOptCliTest, OptimizesOnlyWhereTheVolumeCompresses) {
    MakeTree();
    // No backslash before the closing quote: it would escape the quote.
    const Result result = Run("--yes \"" + m_tree.path() + "\"");
    const auto first = GetFileIdentity(Tree("Save0001\\DX.dxs"));
    const auto second = GetFileIdentity(Tree("Save0002\\DX.dxs"));
    ASSERT_TRUE(first && second);
    if (UnderWine() || !VolumeSupportsHardLinks(Tree())) {
        EXPECT_EQ(result.exitCode, 5u);
        // Every line of the refusal starts with the program's name.
        EXPECT_EQ(result.err.rfind("veltrane-saveopt: The selected drive is not NTFS "
                                   "compatible.\r\nveltrane-saveopt: the volume of ",
                                   0),
                  0u)
            << result.err;
        EXPECT_NE(first->index, second->index);
        return;
    }
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(first->index, second->index);
    EXPECT_NE(result.out.find("Total Files Processed: 3\r\nDuplicate Files Replaced: 1\r\n"),
              std::string::npos)
        << result.out;
}

} // namespace
