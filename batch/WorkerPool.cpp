/*
 * Spreads the files over threads that draw indexes from one atomic counter, so a slow file holds
 * up only its own thread.
 */
#include "batch/WorkerPool.h"

#include <algorithm>
#include <thread>
#include <vector>

size_t RunFileJobs(size_t Count, int Jobs, const TFileJob& Job, const TFileDone& Done, const std::atomic<bool>* Cancel,
                   const TThreadStart& ThreadStart)
{
    std::atomic<size_t> Next{0};
    std::atomic<size_t> Started{0};
    auto Work = [&]() {
        if (ThreadStart)
            ThreadStart();
        while (!(Cancel && Cancel->load())) {
            // Each index is drawn once; with Count 3 and two threads, the draws 3 and 4 end the
            // loops.
            const size_t I = Next++;
            if (I >= Count)
                break;
            ++Started;
            Done(I, Job(I));
        }
    };
    const size_t Threads = std::min(Count, static_cast<size_t>(std::max(Jobs, 1)));
    std::vector<std::thread> Pool;
    // Starts at 1 because the calling thread works too.
    for (size_t T = 1; T < Threads; ++T)
        Pool.emplace_back(Work);
    Work();
    for (auto& T : Pool)
        T.join();
    return Started.load();
}

int DefaultJobCount()
{
    const unsigned Cores = std::thread::hardware_concurrency();
    return Cores == 0 ? 1 : static_cast<int>(std::min(Cores, 64u));
}
