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

namespace {

bool SameTextIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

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
