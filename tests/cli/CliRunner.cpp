/*
 * Starts the built minipic in a child process and hands back what it printed and how it ended.
 * Both entry points prepare the argument array before they fork, then the child changes folder and
 * replaces itself with the tool. One connects the child to two pipes that are read together, the
 * other to a pseudo-terminal, where both streams arrive in Out and Err stays empty. The output is
 * read to its end before the child is waited for, since a child blocked on a full pipe would never
 * exit.
 */
#include "CliRunner.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The returned pointers lead into Storage, so the caller keeps it alive and unchanged until exec.
// They are taken once Storage is complete, because growth could move the strings.
std::vector<char*> Argv(const std::vector<std::string>& Args, std::vector<std::string>& Storage)
{
    Storage.clear();
    Storage.push_back(MINIPIC_CLI_PATH);
    Storage.insert(Storage.end(), Args.begin(), Args.end());
    std::vector<char*> ArgPointers;
    for (auto& S : Storage)
        ArgPointers.push_back(S.data());
    ArgPointers.push_back(nullptr);
    return ArgPointers;
}

[[noreturn]] void ExecInChild(const std::filesystem::path& WorkDir, std::vector<char*>& Argv)
{
    if (::chdir(WorkDir.c_str()) != 0)
        ::_exit(126);
    ::execv(MINIPIC_CLI_PATH, Argv.data());
    ::_exit(127);
}

int WaitStatus(pid_t Pid)
{
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Reads both pipes to their ends together, so that neither can fill up and
// block the child.
void Drain(int OutFd, int ErrFd, std::string& Out, std::string& Err)
{
    pollfd Fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
    std::string* Sinks[2] = {&Out, &Err};
    int Open = 2;
    char Buffer[4096];
    while (Open > 0) {
        if (::poll(Fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int I = 0; I < 2; ++I) {
            // A hang-up shows in revents too, and the read then returns 0, which closes this end.
            if (Fds[I].fd < 0 || Fds[I].revents == 0)
                continue;
            const ssize_t N = ::read(Fds[I].fd, Buffer, sizeof Buffer);
            if (N > 0) {
                Sinks[I]->append(Buffer, size_t(N));
            } else if (N == 0 || errno != EINTR) {
                ::close(Fds[I].fd);
                // poll skips negative descriptors.
                Fds[I].fd = -1;
                --Open;
            }
        }
    }
}

} // namespace

TCliRun RunCli(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir)
{
    std::vector<std::string> Storage;
    auto ArgPointers = Argv(Args, Storage);
    int Out[2];
    int Err[2];
    TCliRun Run;
    if (::pipe2(Out, O_CLOEXEC) != 0 || ::pipe2(Err, O_CLOEXEC) != 0)
        return Run;
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::dup2(Out[1], 1);
        ::dup2(Err[1], 2);
        const int DevNull = ::open("/dev/null", O_RDONLY);
        ::dup2(DevNull, 0);
        ExecInChild(WorkDir, ArgPointers);
    }
    ::close(Out[1]);
    ::close(Err[1]);
    // The parent's write ends must be closed by now, or the reads would never meet the end.
    Drain(Out[0], Err[0], Run.Out, Run.Err);
    Run.Status = Pid > 0 ? WaitStatus(Pid) : -1;
    return Run;
}

TCliRun RunCliOnTerminal(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir)
{
    std::vector<std::string> Storage;
    auto ArgPointers = Argv(Args, Storage);
    TCliRun Run;
    int Master = -1;
    const pid_t Pid = ::forkpty(&Master, nullptr, nullptr, nullptr);
    if (Pid == 0)
        ExecInChild(WorkDir, ArgPointers);
    if (Pid < 0)
        return Run;
    char Buffer[4096];
    for (;;) {
        const ssize_t N = ::read(Master, Buffer, sizeof Buffer);
        if (N > 0)
            Run.Out.append(Buffer, size_t(N));
        else if (N == 0 || errno != EINTR)
            break; // EIO once the child has closed its side
    }
    ::close(Master);
    Run.Status = WaitStatus(Pid);
    return Run;
}
