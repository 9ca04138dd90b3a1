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
    std::string out;
    FILE* pipe = popen(Command.c_str(), "r");
    if (!pipe) {
        Status = -1;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    Status = pclose(pipe);
    return out;
}

} // namespace testutil

// Fails the calling test under CI when exiftool is missing; skips elsewhere.
#define REQUIRE_EXIFTOOL()                                                              \
    do {                                                                                \
        int exiftoolStatus = 0;                                                         \
        testutil::RunCommand("exiftool -ver >/dev/null 2>&1", exiftoolStatus);          \
        if (exiftoolStatus != 0) {                                                      \
            if (std::getenv("CI"))                                                      \
                FAIL() << "exiftool is not installed";                                  \
            GTEST_SKIP() << "exiftool is not installed";                                \
        }                                                                               \
    } while (0)

// Fails the calling test under CI when exiv2 is missing; skips elsewhere.
#define REQUIRE_EXIV2()                                                                 \
    do {                                                                                \
        int exiv2Status = 0;                                                            \
        testutil::RunCommand("exiv2 --version >/dev/null 2>&1", exiv2Status);           \
        if (exiv2Status != 0) {                                                         \
            if (std::getenv("CI"))                                                      \
                FAIL() << "exiv2 is not installed";                                     \
            GTEST_SKIP() << "exiv2 is not installed";                                   \
        }                                                                               \
    } while (0)
