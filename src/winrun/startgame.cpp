#include "startgame.h"

namespace winrun {

DWORD StartGame(std::wstring commandLine, HANDLE& process) {
    process = nullptr;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the copy.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, kGameCreationFlags,
                        nullptr, nullptr, &startup, &info))
        return GetLastError();
    CloseHandle(info.hThread);

    // Wine ignores the priority class among the creation flags; on Windows
    // this changes nothing.
    SetPriorityClass(info.hProcess, IDLE_PRIORITY_CLASS);
    // Returns at once for a console program; any result is fine.
    WaitForInputIdle(info.hProcess, INFINITE);
    SetProcessAffinityMask(info.hProcess, 1);
    process = info.hProcess;
    return ERROR_SUCCESS;
}

} // namespace winrun
