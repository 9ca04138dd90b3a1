#include "platform/ThreadPriority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifndef _WIN32
// Ten steps of nice: the scheduler then weighs a waking window thread about
// nine times a worker's, while the workers still share all idle time.
constexpr int NiceSteps = 10;
#endif

} // namespace

bool LowerThreadPriority()
{
#ifdef _WIN32
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
#elif defined(__linux__)
    // On Linux a nice value belongs to the thread named by its id, not to
    // the whole process.
    const id_t Thread = static_cast<id_t>(gettid());
    errno = 0;
    const int Now = getpriority(PRIO_PROCESS, Thread);
    if (Now == -1 && errno != 0)
        return false;
    return setpriority(PRIO_PROCESS, Thread, Now + NiceSteps) == 0;
#else
    return false;
#endif
}
