#include "BackgroundBatch.h"

#include <algorithm>
#include <iterator>

#include "batch/WorkerPool.h"
#include "platform/ThreadPriority.h"

namespace {

// How often results are taken over: often enough for a live progress bar,
// seldom enough that thousands of small files cost the window nothing.
constexpr int PollMilliseconds = 50;
// The most results taken over in one event.
constexpr size_t MaxPortion = 200;

} // namespace

TBackgroundBatch::TBackgroundBatch(QObject* Parent) : QObject(Parent)
{
    Poll_.setInterval(PollMilliseconds);
    connect(&Poll_, &QTimer::timeout, this, &TBackgroundBatch::Deliver);
}

TBackgroundBatch::~TBackgroundBatch()
{
    Cancel_ = true;
    Join();
}

void TBackgroundBatch::Join()
{
    if (Thread_.joinable())
        Thread_.join();
}

bool TBackgroundBatch::Start(TCollect Collect, TJob Job, int Jobs)
{
    if (Running_)
        return false;
    Join();
    Cancel_ = false;
    {
        const std::lock_guard<std::mutex> Lock(Mutex_);
        ListReady_ = ListDelivered_ = Done_ = false;
        Items_.clear();
        Results_.clear();
    }
    Running_ = true;
    Clock_.invalidate();
    Thread_ = std::thread([this, Collect = std::move(Collect), Job = std::move(Job), Jobs]() {
        std::vector<TInputItem> Items = Cancel_ ? std::vector<TInputItem>() : Collect();
        {
            const std::lock_guard<std::mutex> Lock(Mutex_);
            Items_ = Items;
            ListReady_ = true;
        }
        RunFileJobs(
            Items.size(), Jobs, [&](size_t I) { return Job(Items[I]); },
            [&](size_t I, TFileResult Result) {
                const std::lock_guard<std::mutex> Lock(Mutex_);
                Results_.emplace_back(I, std::move(Result));
            },
            &Cancel_, [] {
                // The window's thread first: with every core busy here, it
                // would otherwise wait its turn for tens of milliseconds.
                LowerThreadPriority();
            });
        const std::lock_guard<std::mutex> Lock(Mutex_);
        Done_ = true;
    });
    Poll_.start();
    return true;
}

qint64 TBackgroundBatch::ElapsedSinceFirstFile() const
{
    return Clock_.isValid() ? Clock_.elapsed() : 0;
}

void TBackgroundBatch::Deliver()
{
    std::vector<TInputItem> Items;
    std::vector<std::pair<size_t, TFileResult>> Results;
    bool DeliverList = false;
    bool Done = false;
    bool More = false;
    {
        const std::lock_guard<std::mutex> Lock(Mutex_);
        if (ListReady_ && !ListDelivered_) {
            Items = Items_;
            ListDelivered_ = DeliverList = true;
        }
        // A portion at a time: after a long wait (the window was moved, say)
        // thousands may be waiting, and the user's input goes in between.
        const size_t Take = std::min(Results_.size(), MaxPortion);
        Results.assign(std::make_move_iterator(Results_.begin()), std::make_move_iterator(Results_.begin() + Take));
        Results_.erase(Results_.begin(), Results_.begin() + Take);
        More = !Results_.empty();
        Done = Done_ && !More;
    }
    if (More)
        QMetaObject::invokeMethod(this, &TBackgroundBatch::Deliver, Qt::QueuedConnection);
    if (DeliverList) {
        Clock_.start();
        if (OnFound)
            OnFound(Items);
    }
    for (auto& [Index, Result] : Results) {
        if (OnResult)
            OnResult(Index, Result);
    }
    if (!Results.empty() && OnDelivered)
        OnDelivered();
    if (!Done)
        return;
    Poll_.stop();
    Join();
    Running_ = false;
    if (OnFinished)
        OnFinished(Cancel_.load());
}
