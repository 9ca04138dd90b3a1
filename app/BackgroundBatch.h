#pragma once
// A batch run of the engine on a thread of its own, for a window: the list
// of files is made there too, the files run on all cores, and the results
// come back to the window's thread in small portions, so that its event loop
// never waits for a file.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "batch/FileCollector.h"
#include "batch/ProcessFile.h"

class TBackgroundBatch : public QObject {
    Q_OBJECT
public:
    using TCollect = std::function<std::vector<TInputItem>()>;
    using TJob = std::function<TFileResult(const TInputItem& Item)>;

    // Called on the window's thread: the list once it is made, each result
    // (in the order the files finished), and the end of the run.
    std::function<void(const std::vector<TInputItem>& Items)> OnFound;
    std::function<void(size_t Index, TFileResult& Result)> OnResult;
    // After each portion of results, so that a window redraws once for many files.
    std::function<void()> OnDelivered;
    std::function<void(bool Cancelled)> OnFinished;

    explicit TBackgroundBatch(QObject* Parent = nullptr);
    // Cancels a run still going and waits for the files in progress.
    ~TBackgroundBatch() override;

    // Starts a run: Collect on the background thread, then Job for every
    // item on Jobs threads. False when a run is still going.
    bool Start(TCollect Collect, TJob Job, int Jobs);
    // No further file is started; those in progress end and are reported.
    void Cancel() { Cancel_ = true; }
    bool Running() const { return Running_; }
    // Milliseconds since the first file was started, for the time left.
    qint64 ElapsedSinceFirstFile() const;

private:
    void Deliver();
    void Join();

    std::thread Thread_;
    std::atomic<bool> Cancel_{false};
    bool Running_ = false;
    QTimer Poll_;
    QElapsedTimer Clock_;

    std::mutex Mutex_; // guards what follows
    bool ListReady_ = false;
    bool ListDelivered_ = false;
    std::vector<TInputItem> Items_;
    std::deque<std::pair<size_t, TFileResult>> Results_; // taken from the front
    bool Done_ = false;
};
