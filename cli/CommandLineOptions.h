#pragma once
// The command line of minipic, parsed into the batch engine's settings.

#include <optional>

#include "batch/BatchOptions.h"

// Exit status for a command line that cannot be run.
inline constexpr int ExitUsage = 2;

// Parses argv (UTF-8). Returns the options, or nothing with ExitCode set: 0
// after --help or --version, ExitUsage after a usage error (already reported
// on standard error).
std::optional<TBatchOptions> ParseCommandLine(int Argc, const char* const* Argv, int& ExitCode);
