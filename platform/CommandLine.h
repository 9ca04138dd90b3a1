#pragma once
// The program's own command line and console.

#include <string>
#include <vector>

// The arguments as UTF-8, the program's name first. On Windows argv is in the
// ANSI code page, which cannot hold every file name, so the wide command line
// is converted instead, and the console is switched to UTF-8 output.
std::vector<std::string> Utf8CommandLine(int Argc, char** Argv);

// True when standard error goes to a terminal (a console on Windows), where
// a progress bar can be drawn.
bool StandardErrorIsTerminal();
