#pragma once

// Starting the game. On Windows the launcher creates the process itself; on
// Linux it runs winrun.exe under Wine, which makes the same calls inside the
// Wine prefix (see src/winrun). Either way the game gets the same command
// line, the idle priority class and the first processor only.

#include <string>
#include <vector>

// The game's whole Windows command line: the executable's path, enclosed in
// double quotes when it holds a blank and does not begin with one, one blank,
// then the parameters.
inline std::string GameCommandLine(const std::string& exePath, const std::string& params) {
    const bool quote = !exePath.starts_with('"') && exePath.find(' ') != std::string::npos;
    return (quote ? "\"" + exePath + "\"" : exePath) + " " + params;
}

struct TRunResult {
    bool Started = false;
    // Why the game did not start, naming the executable; empty when it did.
    std::string Error;
};

// Starts the executable (a Windows path) with the parameters, waits until it
// is idle for input, then returns. Shows nothing: a failure comes back as the
// result's Error.
//
// On Linux: runs `$WINE` (else `wine` from the PATH) with winrun.exe and the
// whole command line as one argument, with WINEDEBUG=-all and the Mono and
// Gecko installers switched off, and waits for winrun.exe to end. When an
// installation is chosen (installations.h), its Wine runs winrun.exe in its
// prefix with its variables; a Proton runs it as "proton run".
TRunResult RunProcess(const std::string& exePath, const std::string& params);

// The host path of winrun.exe to use instead of the one next to the running
// program (tests, a program started from the build tree); empty restores the
// default.
void SetWinRunPath(const std::string& hostPath);

// Where the program running now lies (its host path); empty when that cannot
// be told.
std::string ThisProgramPath();

// Wrapper mode: the store's own launch command, run with winrun.exe in the
// game's place. On Linux the command runs as
//   <before...> winrun.exe --wait "<the whole command line>"
// (with $WINE, else wine from the PATH, when nothing comes before the game),
// in the environment the store gave Veltrane (see LeaveStoreOverlay); winrun
// starts the game as RunProcess does, waits for it and ends with its exit
// code. On Windows, with nothing before the game, the game's process is
// created directly as RunProcess creates it.
struct TStoreCommand {
    bool Started = false;
    std::string Error;          // why it did not start; empty when it did
    long long Process = 0;      // the process to wait for
};
TStoreCommand StartStoreCommand(const std::vector<std::string>& before,
                                const std::string& exePath, const std::string& params);
// Waits for the command and returns its exit code (128 + the signal's number
// when a signal ended it on Linux).
int WaitForStoreCommand(const TStoreCommand& command);

// Called first thing in wrapper mode. Steam preloads its overlay
// (gameoverlayrenderer.so) and its runtime's library path into every program
// it starts for the game; they are not for Veltrane's window. On Linux this
// executes the program once more without them, keeping the originals aside
// so that StartStoreCommand gives the store's command its environment back
// exactly. Returns only when nothing had to be removed (or the new start
// failed); on Windows it does nothing.
void LeaveStoreOverlay(char* argv[]);

// Whether a process of the game executable (a Windows path) is running for
// this user now: one whose program is that executable, compared without
// letter case. On Linux the game runs under Wine, whose processes show the
// Windows path ("C:\DeusEx\System\DeusEx.exe") as their command; a process
// whose command is the executable's path on this machine counts too, and so
// does a Wine process of an executable of that file name. On Windows the
// running processes' image paths are compared. False when it cannot be told.
bool GameIsRunning(const std::string& gameExeWindowsPath);
