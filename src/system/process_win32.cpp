#include "process.h"

#include "win32_util.h"
#include "winrun/startgame.h"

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
