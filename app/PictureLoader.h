#pragma once
// Makes the pictures of a photo that the check did not keep (one whose
// thumbnail is fine), on a thread of its own, when a window shows its row.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <QObject>

#include "batch/ProcessFile.h"

class TPictureLoader : public QObject {
    Q_OBJECT
public:
    // Called on the window's thread with what Request asked for.
    std::function<void(const std::string& FileName, TAuditPictures& Pictures)> OnLoaded;

    explicit TPictureLoader(QObject* Parent = nullptr);
    ~TPictureLoader() override;

    // The newest requests count: once more than MaxQueued wait, the oldest
    // is dropped (its row has been scrolled past; it asks again when shown).
    static constexpr size_t MaxQueued = 256;
    void Request(const std::string& FileName);
    // Requests not yet begun are dropped (another folder, say).
    void Forget();

private:
    void Work();

    std::mutex Mutex_;
    std::condition_variable Wake_;
    std::deque<std::string> Queue_;
    bool Stop_ = false;
    std::thread Thread_;
};
