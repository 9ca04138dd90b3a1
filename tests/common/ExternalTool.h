#pragma once
// Running the independent command-line readers (exiftool, exiv2) that the
// corpus tests use as judges.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace testutil {

// Everything the command prints on standard output; Status gets pclose's result.
inline std::string RunCommand(const std::string& Command, int& Status)
{
    std::string Out;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) {
        Status = -1;
        return Out;
    }
    char Buffer[65536];
    size_t N;
    while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
        Out.append(Buffer, N);
    Status = pclose(Pipe);
    return Out;
}

} // namespace testutil

// Fails the calling test under CI when exiftool is missing; skips elsewhere.
#define REQUIRE_EXIFTOOL()                                                              \
    do {                                                                                \
        int ExiftoolStatus = 0;                                                         \
        testutil::RunCommand("exiftool -ver >/dev/null 2>&1", ExiftoolStatus);          \
        if (ExiftoolStatus != 0) {                                                      \
            if (std::getenv("CI"))                                                      \
                FAIL() << "exiftool is not installed";                                  \
            GTEST_SKIP() << "exiftool is not installed";                                \
        }                                                                               \
    } while (0)

// Fails the calling test under CI when exiv2 is missing; skips elsewhere.
#define REQUIRE_EXIV2()                                                                 \
    do {                                                                                \
        int Exiv2Status = 0;                                                            \
        testutil::RunCommand("exiv2 --version >/dev/null 2>&1", Exiv2Status);           \
        if (Exiv2Status != 0) {                                                         \
            if (std::getenv("CI"))                                                      \
                FAIL() << "exiv2 is not installed";                                     \
            GTEST_SKIP() << "exiv2 is not installed";                                   \
        }                                                                               \
    } while (0)
