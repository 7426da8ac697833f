#pragma once

// What winrun.exe answers through its exit code. Shared by winrun.exe and the
// launcher's Linux side, which turns each answer into a message naming the game.

namespace winrun {

inline constexpr int kExitStarted = 0;     // the game runs
inline constexpr int kExitFailed = 1;      // any other failure; stderr says which
inline constexpr int kExitUsage = 2;       // not given exactly one argument
inline constexpr int kExitNotFound = 3;    // the executable does not exist
inline constexpr int kExitNotAProgram = 4; // the file is no program Windows can run

} // namespace winrun
