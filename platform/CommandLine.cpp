#include "platform/CommandLine.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

std::vector<std::string> Utf8CommandLine(int Argc, char** Argv)
{
    std::vector<std::string> Args;
#ifdef _WIN32
    (void)Argc;
    (void)Argv;
    int Count = 0;
    LPWSTR* Wide = CommandLineToArgvW(GetCommandLineW(), &Count);
    for (int I = 0; Wide && I < Count; ++I) {
        const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Wide[I], -1, nullptr, 0, nullptr, nullptr);
        std::string Arg(Bytes > 0 ? Bytes - 1 : 0, '\0');
        if (Bytes > 1)
            WideCharToMultiByte(CP_UTF8, 0, Wide[I], -1, Arg.data(), Bytes, nullptr, nullptr);
        Args.push_back(std::move(Arg));
    }
    LocalFree(Wide);
    SetConsoleOutputCP(CP_UTF8);
#else
    Args.assign(Argv, Argv + Argc);
#endif
    return Args;
}

bool StandardErrorIsTerminal()
{
#ifdef _WIN32
    return _isatty(2) != 0;
#else
    return isatty(2) != 0;
#endif
}
