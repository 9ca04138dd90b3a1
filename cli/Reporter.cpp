/*
 * Turns finished file results into text lines, JSON lines, error messages, a progress bar and a
 * closing summary. Complete may be called in any order: it counts the result, parks it in Pending_
 * under its index and prints the run of results that is now ready, so the output follows the input
 * order. Results go to standard output; errors, bar and summary go to standard error. Complete and
 * Finish take Mutex_, and the private print and bar methods rely on the caller holding it.
 */
#include "cli/Reporter.h"

#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/AuditText.h"
#include "platform/CommandLine.h"

namespace {

// --only-stale: the audit called the thumbnail ok, so nothing was written.
bool LeftAsItIs(const TFileResult& Result)
{
    // Audit is set only when the file was judged, so it must be tested before its class is read.
    return Result.Ok && Result.Audit && Result.Audit->Class == TAuditClass::Ok;
}

std::string BlockList(const std::vector<TBlockBytes>& Blocks)
{
    // Joins the blocks as "Exif 1200 bytes, XMP 300 bytes"; an empty list reads "nothing", so that
    // "removed " and "kept " still make a phrase.
    std::string Text;
    for (const TBlockBytes& B : Blocks)
        Text += (Text.empty() ? "" : ", ") + B.Kind + " " + std::to_string(B.Bytes) + " bytes";
    return Text.empty() ? "nothing" : Text;
}

// What a removal took out and left in; empty when the run removed nothing.
std::string RemovalText(const TFileResult& Result, const TBatchOptions& Options)
{
    if (!Options.Strip && !Options.NoLocation)
        return {};
    const TRemovalReport& R = Result.Removal;
    std::string Text = "removed " + BlockList(R.Removed);
    // Only a full removal lists what stayed. With --no-location alone the text ends after the
    // removed blocks, apart from the gain map note.
    if (Options.Strip) {
        Text += "; kept " + BlockList(R.Kept);
        for (const std::string& V : R.KeptValues)
            Text += ", " + V;
    }
    if (R.GainMapRemoved)
        Text += "; the HDR gain map behind the picture went with the rest (the photo shows as an ordinary picture)";
    return Text;
}

nlohmann::ordered_json BlockJson(const std::vector<TBlockBytes>& Blocks)
{
    // Made an array explicitly, so that an empty list is written as [] and not as null.
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    for (const TBlockBytes& B : Blocks)
        List.push_back({{"kind", B.Kind}, {"bytes", B.Bytes}});
    return List;
}

std::string UprightText(const TFileResult& Result)
{
    const TUprightOutcome& U = Result.Upright;
    if (!U.Turned)
        return "upright already; ";
    // One cut side is enough to mention the trim, and both numbers are then given: a cut of 8
    // columns and no rows reads "trimmed by 8 x 0 pixels". The closing "; " joins this text to the
    // result that follows.
    std::string Text = "turned upright (Orientation " + std::to_string(U.Orientation) + ")";
    if (U.CutWidth || U.CutHeight)
        Text += ", trimmed by " + std::to_string(U.CutWidth) + " x " + std::to_string(U.CutHeight) + " pixels";
    return Text + "; ";
}

std::string ResultText(const TFileResult& Result, const TBatchOptions& Options)
{
    // A removal makes no thumbnail, so the sizes below would describe nothing.
    if (Options.Strip)
        return RemovalText(Result, Options);
    const auto& T = Result.Thumbnail;
    std::string Text = "thumbnail " + std::to_string(T.Width) + " x " + std::to_string(T.Height) + ", " +
                       std::to_string(T.Bytes) + " bytes";
    if (Result.Used.Lowered)
        Text += ", quality " + std::to_string(Result.Used.Quality) + " (lowered so that the Exif block fits in one APP1 segment)";
    if (Result.Audit)
        Text += std::string(", was ") + AuditClassName(Result.Audit->Class) + " (" + Result.Audit->Reason + ")";
    // Strip is false at this point, so RemovalText names only what was removed.
    if (Options.NoLocation)
        Text += "; " + RemovalText(Result, Options);
    // One part for each further picture in the update's list: either made anew, or still showing
    // the old picture with the reason.
    for (const TPictureRefresh& P : Result.Used.Pictures)
        Text += "; " + (P.Rebuilt ? std::string(PictureKindText(P.Kind)) + " made anew"
                                  : StillShowsTheOldPicture(P.Kind) + " (" + P.Reason + ")");
    return Text;
}

std::string ThumbnailText(const TFileResult& Result, const TBatchOptions& Options)
{
    return (Options.Upright ? UprightText(Result) : std::string()) + ResultText(Result, Options);
}

} // namespace

std::string ResultJson(const TFileResult& Result, const TBatchOptions& Options)
{
    const bool DryRun = Options.DryRun;
    // The ordered type keeps the keys in the sequence of these assignments. "output", "thumbnail"
    // and "error" are present for each file and null when they do not apply; "audit", "removed",
    // "kept" and "upright" appear only when the run produced them.
    nlohmann::ordered_json J;
    J["input"] = Result.Input;
    J["output"] = Result.Output.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Result.Output);
    // The unchanged case is tested first because such a result is Ok too and would otherwise be
    // reported as "ok".
    J["status"] = LeftAsItIs(Result) ? "unchanged" : Result.Ok ? "ok" : "failed";
    J["dry_run"] = DryRun;
    if (Result.Ok && Result.Thumbnail.Present)
        J["thumbnail"] = {{"width", Result.Thumbnail.Width},
                          {"height", Result.Thumbnail.Height},
                          {"bytes", Result.Thumbnail.Bytes},
                          {"quality", Result.Used.Quality},
                          {"lowered", Result.Used.Lowered}};
    else
        J["thumbnail"] = nullptr;
    if (Result.Audit)
        J["audit"] = AuditClassName(Result.Audit->Class);
    if (Result.Ok && (Options.Strip || Options.NoLocation)) {
        J["removed"] = BlockJson(Result.Removal.Removed);
        if (Options.Strip) {
            J["kept"] = BlockJson(Result.Removal.Kept);
            J["kept_values"] = Result.Removal.KeptValues;
        }
        if (Result.Removal.GainMapRemoved)
            J["gain_map_removed"] = true;
    }
    if (Result.Ok && Options.Upright)
        J["upright"] = {{"orientation", Result.Upright.Orientation},
                        {"turned", Result.Upright.Turned},
                        {"cut_width", Result.Upright.CutWidth},
                        {"cut_height", Result.Upright.CutHeight}};
    // The other pictures that did not show the picture, and what became of each.
    auto Pictures = nlohmann::ordered_json::array();
    // Quality and reason exclude each other: a rebuilt picture has a quality and a null reason,
    // one left alone has the reverse.
    for (const TPictureRefresh& P : Result.Used.Pictures)
        Pictures.push_back({{"kind", PictureKindName(P.Kind)},
                            {"where", P.Where},
                            {"rebuilt", P.Rebuilt},
                            {"quality", P.Rebuilt ? nlohmann::ordered_json(P.Quality) : nullptr},
                            {"reason", P.Rebuilt ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(P.Reason)}});
    J["pictures"] = Pictures;
    J["error"] = Result.Ok ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Result.Error);
    // Names on POSIX are bytes, not always UTF-8: such bytes become U+FFFD
    // rather than ending the run.
    return J.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Total must be the number of results to come, since Pending_ gets one empty slot for each index.
// The bar is drawn only for more than one file and only on a terminal, so redirected errors hold
// no carriage returns.
TReporter::TReporter(const TBatchOptions& Options, size_t Total)
    : Options_(Options), Total_(Total), ShowBar_(Total > 1 && StandardErrorIsTerminal()), Pending_(Total)
{
    DrawBar();
}

void TReporter::Complete(size_t Index, TFileResult Result)
{
    const std::lock_guard<std::mutex> Lock(Mutex_);
    // The counters follow completion, not printing, so the bar moves on even while an earlier file
    // holds back the output.
    ++Done_;
    if (!Result.Ok)
        ++Failed_;
    else if (Result.Audit)
        ++Classes_[static_cast<size_t>(Result.Audit->Class)];
    Pending_[Index] = std::move(Result);
    ClearBar();
    // Prints from the first index not yet printed up to the first gap. If 2 and 1 finish before 0,
    // nothing is printed until 0 arrives, and then 0, 1 and 2 come out together. The reset frees
    // each result once printed.
    while (NextToPrint_ < Total_ && Pending_[NextToPrint_]) {
        Print(*Pending_[NextToPrint_]);
        Pending_[NextToPrint_].reset();
        ++NextToPrint_;
    }
    DrawBar();
}

void TReporter::Print(const TFileResult& Result)
{
    // With --json every audited file gets its object, also a failed one. The plain audit needs -v
    // to mention a thumbnail that is ok, and reads Audit untested, so an Ok result must carry it
    // in this mode.
    if (Options_.Audit && Options_.Json) {
        std::cout << AuditJson(Result) << '\n' << std::flush;
    } else if (Options_.Audit) {
        if (Result.Ok && (Options_.Verbose || Result.Audit->Class != TAuditClass::Ok))
            std::cout << AuditLine(Result) << '\n' << std::flush;
    } else if (Options_.Json) {
        std::cout << ResultJson(Result, Options_) << '\n' << std::flush;
    } else if (LeftAsItIs(Result) && Options_.Verbose) {
        std::cout << Result.Input << ": left as it is: thumbnail ok (" << Result.Audit->Reason << ")\n" << std::flush;
    } else if (Result.Ok && (Options_.Verbose || Result.Used.Lowered)) {
        // A thumbnail smaller or lower than asked is said even without -v.
        std::cout << Result.Input << " -> " << Result.Output << (Options_.DryRun ? " (dry run): " : ": ")
                  << ThumbnailText(Result, Options_) << '\n'
                  << std::flush;
    }
    // Outside the chain above, so a failure reaches standard error in every mode, beside its JSON
    // object if there is one.
    if (!Result.Ok)
        std::cerr << "minipic: " << Result.Input << ": " << Result.Error << '\n' << std::flush;
}

void TReporter::DrawBar()
{
    // Stops once all files are done, so the last Complete leaves no bar; it also keeps a Total_ of
    // 0 from the division below.
    if (!ShowBar_ || Done_ >= Total_)
        return;
    constexpr size_t Cells = 30;
    // Multiplied before dividing, as Done_ / Total_ alone would be 0 until the end: 7 of 20 files
    // give 210 / 20 = 10 filled cells and 20 dots.
    const size_t Filled = Done_ * Cells / Total_;
    std::string Bar = "[";
    Bar.append(Filled, '#').append(Cells - Filled, '.').append("] ");
    Bar.append(std::to_string(Done_)).append("/").append(std::to_string(Total_));
    if (Failed_ > 0)
        Bar.append(", ").append(std::to_string(Failed_)).append(" failed");
    std::cerr << '\r' << Bar << std::flush;
    // Remembered so that ClearBar can blank exactly this many columns.
    BarWidth_ = Bar.size();
}

void TReporter::ClearBar()
{
    if (BarWidth_ == 0)
        return;
    // Overwrites the bar with spaces and returns to the line's start, or a shorter result line
    // would leave the bar's tail visible behind it.
    std::cerr << '\r' << std::string(BarWidth_, ' ') << '\r' << std::flush;
    BarWidth_ = 0;
}

void TReporter::Finish()
{
    const std::lock_guard<std::mutex> Lock(Mutex_);
    ClearBar();
    if (Options_.Verbose && Options_.Audit) {
        std::cerr << "minipic: " << Done_ << (Done_ == 1 ? " file: " : " files: ");
        // Classes_ is indexed by the enum's value, while this list fixes the order in the summary;
        // a new class has to be added here to be shown.
        for (const TAuditClass C : {TAuditClass::Ok, TAuditClass::Stale, TAuditClass::Missing, TAuditClass::Mismatch,
                                  TAuditClass::Damaged})
            std::cerr << Classes_[static_cast<size_t>(C)] << ' ' << AuditClassName(C) << ", ";
        std::cerr << Failed_ << " failed\n";
    } else if (Options_.Verbose) {
        // Outside --audit a file judged ok is one that --only-stale left alone. With 10 done, 1
        // failed and 4 unchanged, 10 - 1 - 4 = 5 were written.
        const size_t Unchanged = Classes_[static_cast<size_t>(TAuditClass::Ok)];
        const size_t Succeeded = Done_ - Failed_ - Unchanged;
        std::cerr << "minipic: " << Done_ << (Done_ == 1 ? " file, " : " files, ") << Succeeded
                  << (Options_.DryRun ? " would be written, " : " written, ");
        if (Options_.OnlyStale)
            std::cerr << Unchanged << " left as they are, ";
        std::cerr << Failed_ << " failed\n";
    }
}
