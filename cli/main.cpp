// minipic: new Exif thumbnails (or no Exif block at all) for many JPEG files,
// with the desktop program's rules for names and the same core routines.

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Audit.h"
#include "cli/BatchOptions.h"
#include "cli/FileCollector.h"
#include "cli/OutputClaim.h"
#include "cli/ProcessFile.h"
#include "cli/Reporter.h"
#include "platform/CommandLine.h"

namespace {

int RunBatch(const TBatchOptions& Options)
{
    const std::vector<TInputItem> items = CollectInputs(Options.Paths, Options.Recursive);
    if (items.empty()) {
        std::cerr << "minipic: no JPEG files found\n";
        return 0;
    }
    if (Options.Output == TOutputMode::ExactFile && items.size() != 1) {
        std::cerr << "minipic: --output needs exactly one input file; the arguments name " << items.size() << "\n";
        return ExitUsage;
    }

    TOutputClaimer claimer(Options.DryRun);
    TReporter reporter(Options, items.size());
    // Jobs take the next file from a shared counter; nothing else is shared
    // but the claimer and the reporter, which lock for themselves.
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < items.size(); i = next++)
            reporter.Complete(i, Options.Audit ? AuditFile(items[i]) : ProcessFile(items[i], Options, claimer));
    };
    const size_t jobs = std::min(items.size(), static_cast<size_t>(Options.Jobs));
    std::vector<std::thread> threads;
    for (size_t t = 1; t < jobs; ++t)
        threads.emplace_back(work);
    work();
    for (auto& t : threads)
        t.join();
    reporter.Finish();
    return reporter.Failed() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = Utf8CommandLine(argc, argv);
    std::vector<const char*> argPointers;
    for (const auto& a : args)
        argPointers.push_back(a.c_str());

    int exitCode = 0;
    const auto options = ParseCommandLine(static_cast<int>(argPointers.size()), argPointers.data(), exitCode);
    if (!options)
        return exitCode;
    try {
        return RunBatch(*options);
    } catch (const std::exception& e) {
        // Failures of single files never come here; this is the batch itself
        // (threads that cannot be started, memory).
        std::cerr << "minipic: " << e.what() << '\n';
        return 1;
    }
}
