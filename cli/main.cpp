// minipic: new Exif thumbnails (or no Exif block at all) for many JPEG files,
// with the desktop program's rules for names and the same core routines.

#include <iostream>
#include <string>
#include <vector>

#include "batch/Audit.h"
#include "batch/FileCollector.h"
#include "batch/OutputClaim.h"
#include "batch/ProcessFile.h"
#include "batch/WorkerPool.h"
#include "cli/CommandLineOptions.h"
#include "cli/Reporter.h"
#include "platform/CommandLine.h"

namespace {

int RunBatch(const TBatchOptions& Options)
{
    const std::vector<TInputItem> Items = CollectInputs(Options.Paths, Options.Recursive);
    if (Items.empty()) {
        std::cerr << "minipic: no JPEG files found\n";
        return 0;
    }
    if (Options.Output == TOutputMode::ExactFile && Items.size() != 1) {
        std::cerr << "minipic: --output needs exactly one input file; the arguments name " << Items.size() << "\n";
        return ExitUsage;
    }

    TOutputClaimer Claimer(Options.DryRun);
    TReporter Reporter(Options, Items.size());
    // Nothing is shared between the jobs but the claimer and the reporter,
    // which lock for themselves.
    RunFileJobs(
        Items.size(), Options.Jobs,
        [&](size_t I) { return Options.Audit ? AuditFile(Items[I]) : ProcessFile(Items[I], Options, Claimer); },
        [&](size_t I, TFileResult Result) { Reporter.Complete(I, std::move(Result)); });
    Reporter.Finish();
    return Reporter.Failed() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const TUnicodeConsole Console;
    const std::vector<std::string> Args = ExpandWildcards(Utf8CommandLine(argc, argv));
    std::vector<const char*> ArgPointers;
    for (const auto& A : Args)
        ArgPointers.push_back(A.c_str());

    int ExitCode = 0;
    const auto Options = ParseCommandLine(static_cast<int>(ArgPointers.size()), ArgPointers.data(), ExitCode);
    if (!Options)
        return ExitCode;
    try {
        return RunBatch(*Options);
    } catch (const std::exception& E) {
        // Failures of single files never come here; this is the batch itself
        // (threads that cannot be started, memory).
        std::cerr << "minipic: " << E.what() << '\n';
        return 1;
    }
}
