#pragma once
// The program's own command line and console.

#include <memory>
#include <string>
#include <vector>

// The arguments as UTF-8, the program's name first. On Windows argv is in the
// ANSI code page, which cannot hold every file name, so the wide command line
// is converted instead, and the console is switched to UTF-8 output.
std::vector<std::string> Utf8CommandLine(int Argc, char** Argv);

// Whether Name matches Pattern, where '*' stands for any run of characters
// and '?' for one, ignoring case; a ".*" at the end also matches a name
// without that extension ("*.*" matches every name), as on Windows. On
// Windows case is the system's (every script); elsewhere ASCII only.
bool WildcardMatches(const std::string& Pattern, const std::string& Name);

// Windows leaves wildcards to each program, and console programs expand
// them: an argument after the program's name with '*' or '?' in its last
// part that names no existing file or folder becomes the names in its folder
// that match, sorted, the folder written as given; one that matches nothing
// stays as it is. Options (starting with '-') and "/?" stay too. Elsewhere
// the shell has done it already and Args come back unchanged.
std::vector<std::string> ExpandWildcards(std::vector<std::string> Args);

// Whether Arg is the switch with which this system's users ask a console
// program for its help: "/?" on Windows; elsewhere there is none.
bool IsSystemHelpSwitch(const std::string& Arg);

// True when standard error goes to a terminal (a console on Windows), where
// a progress bar can be drawn.
bool StandardErrorIsTerminal();

// While it lives, text written to std::cout or std::cerr (UTF-8) reaches a
// console through WriteConsoleW, which shows every character whatever the
// console's code page is; files and pipes get the UTF-8 bytes as before.
// Elsewhere (or when neither stream is a console) it changes nothing.
class TUnicodeConsole {
public:
    TUnicodeConsole();
    ~TUnicodeConsole();
    TUnicodeConsole(const TUnicodeConsole&) = delete;
    TUnicodeConsole& operator=(const TUnicodeConsole&) = delete;

private:
    struct TRoute;
    std::vector<std::unique_ptr<TRoute>> Routes_;
};
