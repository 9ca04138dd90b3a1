#pragma once
// Runs the files of a batch on several threads at once and hands each
// result over as soon as its file is finished.

#include <atomic>
#include <cstddef>
#include <functional>

#include "batch/ProcessFile.h"

// The job for file Index; it must not throw (ProcessFile and AuditFile do not).
using TFileJob = std::function<TFileResult(size_t Index)>;
// Called on the worker thread that finished file Index, in any order and
// possibly on several threads at once.
using TFileDone = std::function<void(size_t Index, TFileResult Result)>;

// Called first on each thread of the pool, the calling one included (a
// window lowers their priority with it).
using TThreadStart = std::function<void()>;

// Runs Job for the files 0 .. Count-1 on Jobs threads (the calling one among
// them) and returns once all have ended. Each thread takes the next file
// from a shared counter. Once Cancel is set no further file is started; the
// files already started are finished and reported. Returns how many files
// were started (and so reported).
size_t RunFileJobs(size_t Count, int Jobs, const TFileJob& Job, const TFileDone& Done,
                   const std::atomic<bool>* Cancel = nullptr, const TThreadStart& ThreadStart = {});

// The number of cores, at least 1 and at most 64: the default number of jobs.
int DefaultJobCount();
