#pragma once

// The program's command line. The window takes no arguments; --help and
// --version answer and end, as Linux programs do, without opening a window.
// "--" starts wrapper mode: what follows is a store's launch command.

#include <optional>
#include <string>
#include <vector>
#include <ostream>

// What the command line asks for: an exit code to end with at once (after
// the usage, the version or an error was written), or nothing to go on and
// open the window. Qt's own window options (-platform, -style, ...) pass.
std::optional<int> HandleCommandLine(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err);

// Wrapper mode: the arguments after the first "--", or nothing when there is
// no "--" (an empty list when nothing follows it).
std::optional<std::vector<std::string>> WrappedCommand(int argc, const char* const argv[]);

// The number of arguments before "--": what Qt gets to see.
int ArgumentsBeforeCommand(int argc, const char* const argv[]);
