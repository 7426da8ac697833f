#pragma once

// veltrane-saveopt's save history commands: --history, --snapshot, --restore.

// The arguments ask for a history command.
bool IsHistoryCommand(int argc, char** argv);

// Runs it; returns the exit code.
int RunHistoryCommand(int argc, char** argv);
