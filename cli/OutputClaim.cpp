#include "cli/OutputClaim.h"

#include "platform/FileIO.h"
#include "jpeg/OutputName.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

enum class TExclusive { Created, Exists, Failed };

// Creates Name only when nothing of that name exists: the system makes the
// test and the creation one step, so two programs cannot both win.
TExclusive CreateExclusive(const std::string& Name, std::string& Error)
{
#ifdef _WIN32
    const std::wstring wide = SystemFileName(Name);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return TExclusive::Created;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
        return TExclusive::Exists;
    if (code == ERROR_ACCESS_DENIED) {
        // A folder of that name answers "access denied", not "exists".
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return TExclusive::Exists;
    }
    Error = "system error " + std::to_string(code);
    return TExclusive::Failed;
#else
    const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return TExclusive::Created;
    }
    if (errno == EEXIST)
        return TExclusive::Exists;
    Error = std::strerror(errno);
    return TExclusive::Failed;
#endif
}

void RemoveName(const std::string& Name)
{
#ifdef _WIN32
    DeleteFileW(SystemFileName(Name).c_str());
#else
    ::unlink(Name.c_str());
#endif
}

} // namespace

TOutputClaimer::TCreate TOutputClaimer::Reserve(const std::string& Name, std::string& Error)
{
    if (Reserved_.count(Name) != 0)
        return TCreate::Taken;
    if (!DryRun_) {
        switch (CreateExclusive(Name, Error)) {
        case TExclusive::Created: break;
        case TExclusive::Exists: return TCreate::Taken;
        case TExclusive::Failed: return TCreate::Failed;
        }
    }
    Reserved_.insert(Name);
    return TCreate::Created;
}

bool TOutputClaimer::ClaimNumbered(const std::string& Base, std::string& Name, std::string& Error)
{
    const std::lock_guard<std::mutex> lock(Mutex_);
    bool failed = false;
    const std::string claimed = FirstFreeOutputName(Base, [&](const std::string& candidate) {
        if (FileExistsUtf8(candidate))
            return TNameProbe::Taken;
        std::string reason;
        switch (Reserve(candidate, reason)) {
        case TCreate::Created: return TNameProbe::Free;
        case TCreate::Taken: return TNameProbe::Taken;
        case TCreate::Failed: break;
        }
        Error = "cannot be written: " + candidate + ": " + reason;
        failed = true;
        return TNameProbe::Stop;
    });
    if (!claimed.empty()) {
        Name = claimed;
        return true;
    }
    if (!failed)
        Error = "no free output name: " + NumberedOutputName(Base, 1) + " to " +
                NumberedOutputName(Base, MaxOutputNumber) + " all exist";
    return false;
}

bool TOutputClaimer::ClaimExact(const std::string& Name, std::string& Error)
{
    const std::lock_guard<std::mutex> lock(Mutex_);
    std::string reason;
    if (FileExistsUtf8(Name)) {
        Error = "cannot be written: " + Name + " already exists";
        return false;
    }
    switch (Reserve(Name, reason)) {
    case TCreate::Created: return true;
    case TCreate::Taken: Error = "cannot be written: " + Name + " already exists"; return false;
    case TCreate::Failed: Error = "cannot be written: " + Name + ": " + reason; return false;
    }
    return false;
}

void TOutputClaimer::Release(const std::string& Name)
{
    if (!DryRun_)
        RemoveName(Name);
}
