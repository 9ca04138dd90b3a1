#pragma once
// Runs the built minipic and collects what it printed and its exit status.

#include <filesystem>
#include <string>
#include <vector>

struct TCliRun {
    int Status = -1; // exit status, or -1 when the program did not exit normally
    std::string Out;
    std::string Err;
};

// Runs minipic with Args in WorkDir, standard output and error to pipes.
TCliRun RunCli(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir);

// Runs minipic with Args in WorkDir on a pseudo-terminal (as a user at a
// terminal would); returns everything written to it, both streams together.
TCliRun RunCliOnTerminal(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir);
