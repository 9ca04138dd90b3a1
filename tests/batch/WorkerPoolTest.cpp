// The worker pool: every file runs once and is reported once, a cancel
// starts no further file but reports those already started, and each
// thread is set up before its first file.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "batch/WorkerPool.h"

namespace {

struct TRun {
    std::mutex Mutex;
    std::vector<int> Reported; // times each file was reported
    std::atomic<int> Jobs{0};  // times a job ran
};

TFileJob CountingJob(TRun& Run)
{
    return [&Run](size_t Index) {
        ++Run.Jobs;
        TFileResult Result;
        Result.Input = std::to_string(Index);
        Result.Ok = true;
        return Result;
    };
}

} // namespace

TEST(RunFileJobs, EachFileOnceOnAnyNumberOfThreads)
{
    for (const int Jobs : {1, 3, 64}) {
        TRun Run;
        Run.Reported.assign(50, 0);
        const size_t Started = RunFileJobs(50, Jobs, CountingJob(Run), [&](size_t Index, TFileResult Result) {
            const std::lock_guard<std::mutex> Lock(Run.Mutex);
            EXPECT_EQ(Result.Input, std::to_string(Index));
            ++Run.Reported[Index];
        });
        EXPECT_EQ(Started, 50u) << Jobs << " jobs";
        EXPECT_EQ(Run.Jobs, 50) << Jobs << " jobs";
        EXPECT_EQ(Run.Reported, std::vector<int>(50, 1)) << Jobs << " jobs";
    }
}

TEST(RunFileJobs, CancelStartsNoFurtherFile)
{
    // One thread: the cancel given while the third file is reported leaves
    // exactly three done.
    TRun Run;
    std::atomic<bool> Cancel{false};
    size_t Reported = 0;
    const size_t Started = RunFileJobs(
        20, 1, CountingJob(Run),
        [&](size_t, TFileResult) {
            if (++Reported == 3)
                Cancel = true;
        },
        &Cancel);
    EXPECT_EQ(Started, 3u);
    EXPECT_EQ(Reported, 3u);
    EXPECT_EQ(Run.Jobs, 3);

    // Several threads: the files in progress end and are reported, and no
    // thread takes another one.
    TRun Many;
    std::atomic<bool> Stop{false};
    std::atomic<size_t> Told{0};
    const size_t ManyStarted = RunFileJobs(
        1000, 4, CountingJob(Many),
        [&](size_t, TFileResult) {
            ++Told;
            Stop = true;
        },
        &Stop);
    EXPECT_EQ(ManyStarted, Told.load());
    EXPECT_EQ(size_t(Many.Jobs), Told.load());
    EXPECT_LE(ManyStarted, 4u) << "at most one file per thread was under way when the cancel came";
}

TEST(RunFileJobs, CancelledBeforeTheStartRunsNothing)
{
    TRun Run;
    const std::atomic<bool> Cancel{true};
    EXPECT_EQ(RunFileJobs(10, 2, CountingJob(Run), [](size_t, TFileResult) {}, &Cancel), 0u);
    EXPECT_EQ(Run.Jobs, 0);
}

// Each thread of the pool is set up (a window lowers its priority there)
// once, before it runs a file: the files then all run on threads so set up.
TEST(RunFileJobs, EveryThreadIsSetUpBeforeItsFiles)
{
    for (const int Jobs : {1, 3}) {
        std::mutex Mutex;
        std::vector<std::thread::id> SetUp;
        std::atomic<int> OnOtherThreads{0};
        RunFileJobs(
            20, Jobs,
            [&](size_t) {
                const std::lock_guard<std::mutex> Lock(Mutex);
                if (std::find(SetUp.begin(), SetUp.end(), std::this_thread::get_id()) == SetUp.end())
                    ++OnOtherThreads;
                return TFileResult{};
            },
            [](size_t, TFileResult) {}, nullptr,
            [&] {
                const std::lock_guard<std::mutex> Lock(Mutex);
                SetUp.push_back(std::this_thread::get_id());
            });
        EXPECT_EQ(OnOtherThreads, 0) << Jobs << " jobs";
        EXPECT_EQ(SetUp.size(), size_t(Jobs)) << Jobs << " jobs";
        std::sort(SetUp.begin(), SetUp.end());
        EXPECT_EQ(std::adjacent_find(SetUp.begin(), SetUp.end()), SetUp.end()) << "a thread set up twice";
    }
}
