#include "PictureLoader.h"

#include <QMetaObject>

#include "batch/Audit.h"
#include "platform/ThreadPriority.h"

TPictureLoader::TPictureLoader(QObject* Parent)
    : QObject(Parent), Thread_([this] {
          // Decoding whole photos is background work: the window comes first.
          LowerThreadPriority();
          Work();
      })
{
}

TPictureLoader::~TPictureLoader()
{
    {
        const std::lock_guard<std::mutex> Lock(Mutex_);
        Stop_ = true;
        Queue_.clear();
    }
    Wake_.notify_one();
    Thread_.join();
}

void TPictureLoader::Request(const std::string& FileName)
{
    {
        const std::lock_guard<std::mutex> Lock(Mutex_);
        Queue_.push_back(FileName);
        if (Queue_.size() > MaxQueued)
            Queue_.pop_front();
    }
    Wake_.notify_one();
}

void TPictureLoader::Forget()
{
    const std::lock_guard<std::mutex> Lock(Mutex_);
    Queue_.clear();
}

void TPictureLoader::Work()
{
    for (;;) {
        std::string FileName;
        {
            std::unique_lock<std::mutex> Lock(Mutex_);
            Wake_.wait(Lock, [this] { return Stop_ || !Queue_.empty(); });
            if (Stop_)
                return;
            // The newest request first: the rows the user has just scrolled to.
            FileName = std::move(Queue_.back());
            Queue_.pop_back();
        }
        TFileResult Result = AuditFile({FileName, {}}, TAuditPicturesFor::All);
        TAuditPictures Pictures = std::move(Result.Pictures);
        Pictures.Made = true; // also when the file no longer reads: nothing more to wait for
        // Handed over on the window's thread; dropped if this object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, FileName = std::move(FileName), Pictures = std::move(Pictures)]() mutable {
                if (OnLoaded)
                    OnLoaded(FileName, Pictures);
            },
            Qt::QueuedConnection);
    }
}
