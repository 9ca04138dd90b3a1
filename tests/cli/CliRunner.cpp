#include "CliRunner.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<char*> Argv(const std::vector<std::string>& Args, std::vector<std::string>& Storage)
{
    Storage.clear();
    Storage.push_back(MINIPIC_CLI_PATH);
    Storage.insert(Storage.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (auto& s : Storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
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
    int status = 0;
    while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads both pipes to their ends together, so that neither can fill up and
// block the child.
void Drain(int OutFd, int ErrFd, std::string& Out, std::string& Err)
{
    pollfd fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
    std::string* sinks[2] = {&Out, &Err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

TCliRun RunCli(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir)
{
    std::vector<std::string> storage;
    auto argv = Argv(Args, storage);
    int out[2];
    int err[2];
    TCliRun run;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ExecInChild(WorkDir, argv);
    }
    ::close(out[1]);
    ::close(err[1]);
    Drain(out[0], err[0], run.Out, run.Err);
    run.Status = pid > 0 ? WaitStatus(pid) : -1;
    return run;
}

TCliRun RunCliOnTerminal(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir)
{
    std::vector<std::string> storage;
    auto argv = Argv(Args, storage);
    TCliRun run;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
        ExecInChild(WorkDir, argv);
    if (pid < 0)
        return run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            run.Out.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break; // EIO once the child has closed its side
    }
    ::close(master);
    run.Status = WaitStatus(pid);
    return run;
}
