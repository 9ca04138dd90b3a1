// minipic-bench: the piece of scripts/bench.sh that a shell does badly.
//
//   minipic-bench run [--fresh SOURCE COPY] [--clear DIR] -- COMMAND [ARG...]
//       runs COMMAND once and prints "wall_ms cpu_ms peak_rss_kib status"
//       from wait4's accounting (children of COMMAND included). With --fresh,
//       SOURCE is copied to COPY first, for commands that edit a file in
//       place; with --clear, the files in DIR are removed first. Neither is
//       timed. The command's output and errors go to /dev/null; a command that
//       fails still gives its figures, with its exit status (or 128 + signal).
//
//   minipic-bench copy SOURCE DEST
//       a durable copy, the least a safe save of the same bytes must do: reads
//       SOURCE, writes DEST.tmp, flushes it to the disk, renames it to DEST and
//       flushes the folder. The reference of the removals.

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
    const auto Start = std::chrono::steady_clock::now();
    const pid_t Pid = fork();
    if (Pid < 0)
        return false;
    if (Pid == 0) {
        // The figures go to our standard output; the command's chatter does not.
        const int Null = open("/dev/null", O_WRONLY);
        if (Null >= 0) {
            dup2(Null, STDOUT_FILENO);
            dup2(Null, STDERR_FILENO);
        }
        execvp(Argv[0], Argv);
        _exit(127);
    }
    int Status = 0;
    rusage Usage{};
    if (wait4(Pid, &Status, 0, &Usage) != Pid)
        return false;
    const auto Stop = std::chrono::steady_clock::now();
    Out.WallMs = std::chrono::duration<double, std::milli>(Stop - Start).count();
    Out.CpuMs = Ms(Usage.ru_utime) + Ms(Usage.ru_stime);
    Out.RssKib = Usage.ru_maxrss;
    Out.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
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
    int I = 0;
    for (; I < Argc && std::string(Argv[I]) != "--"; ++I) {
        const std::string Option = Argv[I];
        std::error_code Error;
        if (Option == "--fresh" && I + 2 < Argc) {
            fs::copy_file(Argv[I + 1], Argv[I + 2], fs::copy_options::overwrite_existing, Error);
            I += 2;
        } else if (Option == "--clear" && I + 1 < Argc) {
            for (const auto& Entry : fs::directory_iterator(Argv[I + 1], Error))
                fs::remove(Entry.path(), Error);
            ++I;
        } else {
            return Usage();
        }
        if (Error) {
            std::fprintf(stderr, "minipic-bench: %s: %s\n", Option.c_str(), Error.message().c_str());
            return 1;
        }
    }
    if (I + 1 >= Argc)
        return Usage();
    TRun Run;
    if (!RunOnce(Argv + I + 1, Run)) {
        std::perror("minipic-bench");
        return 1;
    }
    std::printf("%.3f %.3f %ld %d\n", Run.WallMs, Run.CpuMs, Run.RssKib, Run.Status);
    return 0;
}

} // namespace

int DurableCopy(const char* Source, const char* Dest)
{
    std::error_code Error;
    const std::string Temp = std::string(Dest) + ".tmp";
    const int In = open(Source, O_RDONLY);
    const int Out = open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (In < 0 || Out < 0)
        return 1;
    char Buffer[1 << 16];
    ssize_t N;
    while ((N = read(In, Buffer, sizeof Buffer)) > 0)
        if (write(Out, Buffer, size_t(N)) != N)
            return 1;
    if (N < 0 || fsync(Out) != 0 || close(Out) != 0 || rename(Temp.c_str(), Dest) != 0)
        return 1;
    close(In);
    const int Folder = open(std::filesystem::path(Dest).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    return Folder >= 0 && fsync(Folder) == 0 && close(Folder) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "run")
        return Run(argc - 2, argv + 2);
    if (argc == 4 && std::string(argv[1]) == "copy")
        return DurableCopy(argv[2], argv[3]);
    return Usage();
}
