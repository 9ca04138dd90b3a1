// A thread lowered for background work runs below the others, and only that
// thread: the one that started it keeps its priority.

#include <gtest/gtest.h>

#include <thread>

#include "platform/ThreadPriority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A number that grows with the calling thread's priority.
int ThisThreadPriority()
{
#ifdef _WIN32
    return GetThreadPriority(GetCurrentThread());
#else
    return -getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
}

} // namespace

TEST(ThreadPriority, LowersTheCallingThreadOnly)
{
    const int Before = ThisThreadPriority();
    int Started = 0, Lowered = 0;
    bool Done = false;
    std::thread Worker([&] {
        Started = ThisThreadPriority();
        Done = LowerThreadPriority();
        Lowered = ThisThreadPriority();
    });
    Worker.join();
    ASSERT_TRUE(Done);
    EXPECT_EQ(Started, Before);
    EXPECT_LT(Lowered, Started);
    EXPECT_EQ(ThisThreadPriority(), Before);
}
