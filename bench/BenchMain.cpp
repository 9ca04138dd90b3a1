// minipic-bench: the pieces of scripts/bench.sh that a shell does badly.
//
//   minipic-bench job INPUT OUTPUT [SIZE [QUALITY]]
//       the whole job on one file: load it, give it a new thumbnail (240
//       pixels, quality 90 unless given), save the result to OUTPUT.
//   minipic-bench time REPS [--quiet] [--fresh SOURCE COPY] -- COMMAND [ARG...]
//       runs COMMAND once to warm the caches, then REPS times, and prints
//       "best_wall_ms median_wall_ms best_cpu_ms median_cpu_ms peak_rss_kib"
//       from wait4's accounting. With --fresh, SOURCE is copied to COPY before
//       every run (outside the timing), for commands that edit a file in place.
//       The command's output goes to /dev/null, with --quiet its errors too.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "jpeg/FileIO.h"
#include "jpeg/Thumbnail.h"

namespace {

int Job(const std::string& Input, const std::string& Output, int32_t Size, int32_t Quality)
{
    try {
        TMemoryStream stream;
        std::string error;
        if (!LoadFileToStream(stream, Input, &error)) {
            std::fprintf(stderr, "%s: cannot read: %s\n", Input.c_str(), error.c_str());
            return 1;
        }
        if (!UpdateThumbnail(stream, Size, Quality)) {
            std::fprintf(stderr, "%s: the marker walk failed\n", Input.c_str());
            return 1;
        }
        if (!SaveStreamToFile(stream, Output, &error)) {
            std::fprintf(stderr, "%s: cannot write: %s\n", Output.c_str(), error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", Input.c_str(), e.what());
        return 1;
    }
    return 0;
}

struct TRun {
    double WallMs = 0;
    double CpuMs = 0;
    long RssKib = 0;
};

double Ms(const timeval& T)
{
    return double(T.tv_sec) * 1e3 + double(T.tv_usec) / 1e3;
}

bool RunOnce(char* const* Argv, bool Quiet, TRun& Out)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The numbers go to our standard output; the command's chatter does not.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            if (Quiet)
                dup2(null, STDERR_FILENO);
        }
        execvp(Argv[0], Argv);
        std::perror(Argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", Argv[0], status);
        return false;
    }
    Out.WallMs = std::chrono::duration<double, std::milli>(stop - start).count();
    Out.CpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    Out.RssKib = usage.ru_maxrss;
    return true;
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}

int Time(int Argc, char** Argv)
{
    // Argv: REPS [--quiet] [--fresh SOURCE COPY] -- COMMAND...
    if (Argc < 3)
        return 2;
    const int reps = std::max(1, std::atoi(Argv[0]));
    int i = 1;
    std::string source, copy;
    bool quiet = false;
    if (std::string(Argv[i]) == "--quiet") {
        quiet = true;
        ++i;
    }
    if (i < Argc && std::string(Argv[i]) == "--fresh" && i + 2 < Argc) {
        source = Argv[i + 1];
        copy = Argv[i + 2];
        i += 3;
    }
    if (i >= Argc || std::string(Argv[i]) != "--" || i + 1 >= Argc)
        return 2;
    char* const* command = Argv + i + 1;

    std::vector<double> wall, cpu;
    long rss = 0;
    for (int r = 0; r <= reps; ++r) {
        if (!source.empty())
            std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
        TRun run;
        if (!RunOnce(command, quiet, run))
            return 1;
        if (r == 0)
            continue; // the warm-up run fills the page cache
        wall.push_back(run.WallMs);
        cpu.push_back(run.CpuMs);
        rss = std::max(rss, run.RssKib);
    }
    std::printf("%.2f %.2f %.2f %.2f %ld\n", *std::min_element(wall.begin(), wall.end()), Median(wall),
                *std::min_element(cpu.begin(), cpu.end()), Median(cpu), rss);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: minipic-bench job INPUT OUTPUT [SIZE [QUALITY]]\n"
                         "       minipic-bench time REPS [--quiet] [--fresh SOURCE COPY] -- COMMAND [ARG...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "job") {
        const int32_t size = argc > 4 ? std::atoi(argv[4]) : 240;
        const int32_t quality = argc > 5 ? std::atoi(argv[5]) : 90;
        return Job(argv[2], argv[3], size, quality);
    }
    if (argc >= 3 && std::string(argv[1]) == "time") {
        const int rc = Time(argc - 2, argv + 2);
        return rc == 2 ? Usage() : rc;
    }
    return Usage();
}
