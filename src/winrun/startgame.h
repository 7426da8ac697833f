#pragma once

// Starts the game exactly as the launcher does on Windows. winrun.exe runs the
// same code inside Wine, so the game gets the same command line, priority
// class and processor affinity on both systems.

#include <windows.h>

#include <string>

namespace winrun {

// IDLE_PRIORITY_CLASS (0x40), CREATE_NEW_PROCESS_GROUP (0x200) and 0x100000,
// the value of SYNCHRONIZE, which the launcher has always passed here too.
inline constexpr DWORD kGameCreationFlags = 0x100240;

// Creates the process from the whole command line (no application name, no
// inherited handles, this process's environment and current folder), puts it
// into the idle priority class, waits without a time limit until it is idle
// for input and restricts it to the first processor. Returns ERROR_SUCCESS and
// the process handle, which the caller closes, or CreateProcessW's error.
DWORD StartGame(std::wstring commandLine, HANDLE& process);

} // namespace winrun
