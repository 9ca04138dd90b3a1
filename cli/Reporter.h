#pragma once
// Everything the batch prints: failure lines, -v lines, JSON objects and the
// progress bar. Results arrive from several jobs in any order and are printed
// in the order of the input list.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/ProcessFile.h"

class TReporter {
public:
    TReporter(const TBatchOptions& Options, size_t Total);

    // Thread-safe. Prints Result and every later one that became printable.
    void Complete(size_t Index, TFileResult Result);
    // Clears the progress bar and, with -v, prints the summary.
    void Finish();

    size_t Failed() const { return Failed_; }

private:
    void Print(const TFileResult& Result);
    void DrawBar();
    void ClearBar();

    const TBatchOptions& Options_;
    const size_t Total_;
    const bool ShowBar_;
    std::mutex Mutex_;
    std::vector<std::optional<TFileResult>> Pending_;
    size_t NextToPrint_ = 0;
    size_t Done_ = 0;
    size_t Failed_ = 0;
    size_t Classes_[5] = {}; // judged files by TAuditClass
    size_t BarWidth_ = 0; // characters of the bar now on the terminal
};

// The JSON object of one result, as one line.
std::string ResultJson(const TFileResult& Result, const TBatchOptions& Options);
