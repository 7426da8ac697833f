#include "process.h"

#include "win32_util.h"
#include "winrun/startgame.h"

#include <tlhelp32.h>

#include <iterator>
#include <string_view>

// Windows: the launcher creates the game's process itself, with the same
// code winrun.exe runs inside Wine (src/winrun/startgame.cpp).

void SetWinRunPath(const std::string&) {
    // winrun.exe is only needed where Wine starts the game.
}

TRunResult RunProcess(const std::string& exePath, const std::string& params) {
    const auto failed = [&](const std::string& reason) {
        return TRunResult{false, "Cannot start " + exePath + ": " + reason};
    };
    auto commandLine = win32::Wide(GameCommandLine(exePath, params));
    if (!commandLine)
        return failed("the command line is not valid text");

    HANDLE process = nullptr;
    const DWORD error = winrun::StartGame(*commandLine, process);
    switch (error) {
    case ERROR_SUCCESS:
        CloseHandle(process);
        return {true, {}};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return failed("the file does not exist");
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_EXE_MARKED_INVALID:
        return failed("it is not a Windows program");
    default: {
        const std::string message = win32::SystemMessage(error);
        return failed("CreateProcess failed with error " + std::to_string(error) +
                      (message.empty() ? "" : ": " + message));
    }
    }
}

// Wrapper mode.

namespace {

// One argument as the Windows argument rules read it back (CommandLineToArgvW):
// in double quotes when it holds a blank, a tab or a quote or is empty; a
// quote and the backslashes before it, and those before the closing quote,
// doubled or escaped.
std::wstring QuotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The longest path Windows has; a name as long as that was cut short.
constexpr std::size_t kLongestPath = 32768;

// This program's file, as GetModuleFileNameW gives it.
std::wstring ThisProgram() {
    std::wstring self(kLongestPath, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    self.resize(n);
    return self;
}

std::wstring WinRunNextToThisProgram() {
    const std::wstring self = ThisProgram();
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"winrun.exe";
}

bool SameTextIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

void LeaveStoreOverlay(char*[]) {
    // Steam on Windows injects its overlay into the game's process alone.
}

TStoreCommand StartStoreCommand(const std::vector<std::string>& before, const std::string& exePath,
                                const std::string& params) {
    const auto failed = [&](const std::string& reason) {
        return TStoreCommand{false, "Cannot start " + exePath + ": " + reason, 0};
    };
    auto gameLine = win32::Wide(GameCommandLine(exePath, params));
    if (!gameLine)
        return failed("the command line is not valid text");

    HANDLE process = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (before.empty()) {
        // Steam names the game alone: its process is created as "Run!" creates it.
        error = winrun::StartGame(*gameLine, process);
    } else {
        // A tool before the game runs winrun.exe, which starts and waits for it.
        std::wstring line;
        for (const std::string& arg : before) {
            auto wide = win32::Wide(arg);
            if (!wide)
                return failed("the store's command is not valid text");
            line += QuotedArgument(*wide) + L" ";
        }
        line += QuotedArgument(WinRunNextToThisProgram()) + L" --wait " + QuotedArgument(*gameLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
            CloseHandle(info.hThread);
            process = info.hProcess;
        } else {
            error = GetLastError();
        }
    }
    if (error == ERROR_SUCCESS)
        return {true, {}, reinterpret_cast<long long>(process)};
    const std::string message = win32::SystemMessage(error);
    return failed("CreateProcess failed with error " + std::to_string(error) +
                  (message.empty() ? "" : ": " + message));
}

int WaitForStoreCommand(const TStoreCommand& command) {
    HANDLE process = reinterpret_cast<HANDLE>(command.Process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

bool GameIsRunning(const std::string& gameExeWindowsPath) {
    const auto wide = win32::Wide(gameExeWindowsPath);
    const auto full = wide ? win32::FullPath(*wide) : std::nullopt;
    if (!full || full->empty())
        return false;
    const std::wstring_view wanted = *full;
    const std::wstring_view wantedName = wanted.substr(wanted.find_last_of(L"\\/") + 1);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool running = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running;
         more = Process32NextW(snapshot, &entry)) {
        if (!SameTextIgnoringCase(entry.szExeFile, wantedName))
            continue;
        // The whole image path where it can be read; a process of that name
        // whose path cannot be read (another user's) counts.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) {
            running = true;
            break;
        }
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        running = !QueryFullProcessImageNameW(process, 0, image.data(), &size) ||
                  SameTextIgnoringCase(std::wstring_view(image.data(), size), wanted);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return running;
}

std::string ThisProgramPath() {
    const std::wstring self = ThisProgram();
    return self.size() >= kLongestPath ? std::string() : win32::Utf8(self);
}
