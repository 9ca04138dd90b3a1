// minipic-bench: the piece of scripts/bench.sh that a shell does badly.
//
//   minipic-bench run [--fresh SOURCE COPY] [--clear DIR] -- COMMAND [ARG...]
//       runs COMMAND once and prints "wall_ms cpu_ms peak_rss_kib status"
//       from wait4's accounting (children of COMMAND included). With --fresh,
//       SOURCE is copied to COPY first, for commands that edit a file in
//       place; with --clear, the files in DIR are removed first. Neither is
//       timed. The command's output and errors go to /dev/null; a command that
//       fails still gives its figures, with its exit status (or 128 + signal).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct TRun {
    double WallMs = 0;
    double CpuMs = 0;
    long RssKib = 0;
    int Status = 0;
};

double Ms(const timeval& T)
{
    return double(T.tv_sec) * 1e3 + double(T.tv_usec) / 1e3;
}

bool RunOnce(char* const* Argv, TRun& Out)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The figures go to our standard output; the command's chatter does not.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(Argv[0], Argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    const auto stop = std::chrono::steady_clock::now();
    Out.WallMs = std::chrono::duration<double, std::milli>(stop - start).count();
    Out.CpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    Out.RssKib = usage.ru_maxrss;
    Out.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: minipic-bench run [--fresh SOURCE COPY] [--clear DIR] -- COMMAND [ARG...]\n");
    return 2;
}

int Run(int Argc, char** Argv)
{
    namespace fs = std::filesystem;
    int i = 0;
    for (; i < Argc && std::string(Argv[i]) != "--"; ++i) {
        const std::string option = Argv[i];
        std::error_code error;
        if (option == "--fresh" && i + 2 < Argc) {
            fs::copy_file(Argv[i + 1], Argv[i + 2], fs::copy_options::overwrite_existing, error);
            i += 2;
        } else if (option == "--clear" && i + 1 < Argc) {
            for (const auto& entry : fs::directory_iterator(Argv[i + 1], error))
                fs::remove(entry.path(), error);
            ++i;
        } else {
            return Usage();
        }
        if (error) {
            std::fprintf(stderr, "minipic-bench: %s: %s\n", option.c_str(), error.message().c_str());
            return 1;
        }
    }
    if (i + 1 >= Argc)
        return Usage();
    TRun run;
    if (!RunOnce(Argv + i + 1, run)) {
        std::perror("minipic-bench");
        return 1;
    }
    std::printf("%.3f %.3f %ld %d\n", run.WallMs, run.CpuMs, run.RssKib, run.Status);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "run")
        return Run(argc - 2, argv + 2);
    return Usage();
}
