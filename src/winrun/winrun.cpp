// winrun.exe: starts the game inside Wine. The launcher on Linux runs
//   wine winrun.exe [--wait] "<the game's whole Windows command line>"
// and this program recovers that one argument with the Windows argument rules
// and starts the game with it, as the launcher does itself on Windows.

#include "protocol.h"
#include "startgame.h"

#include <shellapi.h>

#include <cstdio>
#include <string_view>

namespace {

int ExitCodeFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return winrun::kExitNotFound;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_EXE_MARKED_INVALID:
        return winrun::kExitNotAProgram;
    default:
        return winrun::kExitFailed;
    }
}

void Report(DWORD error) {
    char text[512] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
    // The system's text ends with a line break of its own.
    std::fprintf(stderr, "CreateProcess failed with error %lu%s%s",
                 static_cast<unsigned long>(error), n ? ": " : "\n", n ? text : "");
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // --wait: stay until the game ends and end with its exit code, for a
    // store that counts the session by the command it started.
    const bool wait = argv && argc == 3 && std::wstring_view(argv[1]) == L"--wait";
    if (!argv || (argc != 2 && !wait)) {
        std::fputs("usage: winrun.exe [--wait] \"<command line of the program to start>\"\n",
                   stderr);
        return winrun::kExitUsage;
    }
    HANDLE process = nullptr;
    const DWORD error = winrun::StartGame(argv[wait ? 2 : 1], process);
    LocalFree(argv);
    if (error != ERROR_SUCCESS) {
        Report(error);
        return ExitCodeFor(error);
    }
    DWORD code = winrun::kExitStarted;
    if (wait) {
        WaitForSingleObject(process, INFINITE);
        GetExitCodeProcess(process, &code);
    }
    CloseHandle(process);
    return static_cast<int>(code);
}
