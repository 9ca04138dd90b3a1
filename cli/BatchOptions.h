#pragma once
// What the command line asks for, and its parsing.

#include <optional>
#include <string>
#include <vector>

#include "jpeg/ThumbnailChoices.h"

enum class TOutputMode { NumberedBeside, NumberedInFolder, ExactFile, InPlace };

struct TBatchOptions {
    std::vector<std::string> Paths; // files and folders, UTF-8
    bool Recursive = false;
    int Size = DefaultThumbnailSize; // long side, as the window's default
    int Quality = DefaultThumbnailQuality;
    bool Strip = false;             // remove APP0/APP1 instead of a new thumbnail
    bool Audit = false;             // only judge each thumbnail; nothing is written
    bool OnlyStale = false;         // update only the files the audit does not call ok
    bool Verify = false;            // with Strip: decode the whole picture first
    bool PreserveDate = false;      // each output gets its input's modification and access time
    TOutputMode Output = TOutputMode::NumberedBeside;
    std::string OutputFile;         // ExactFile
    std::string OutputFolder;       // NumberedInFolder
    int Jobs = 1;
    bool DryRun = false;
    bool Json = false;
    bool Verbose = false;
};

// Exit status for a command line that cannot be run.
inline constexpr int ExitUsage = 2;

// Parses argv (UTF-8). Returns the options, or nothing with ExitCode set: 0
// after --help or --version, ExitUsage after a usage error (already reported
// on standard error).
std::optional<TBatchOptions> ParseCommandLine(int Argc, const char* const* Argv, int& ExitCode);
