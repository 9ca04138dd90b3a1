#pragma once
// One file of a batch, from the extension test to the saved result.

#include <optional>
#include <string>

#include "cli/BatchOptions.h"
#include "cli/FileCollector.h"
#include "cli/OutputClaim.h"
#include "cli/ThumbnailInfo.h"
#include "jpeg/Thumbnail.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/FileIO.h"
#include "platform/Stream.h"

struct TFileResult {
    std::string Input;
    std::string Output;   // empty when the file failed before an output name was found
    bool Ok = false;
    std::string Error;    // the reason, when not Ok
    TThumbnailInfo Thumbnail;
    TThumbnailUsed Used;  // the long side and quality the update chose
    std::optional<TThumbnailAudit> Audit; // the input's thumbnail judged (--audit, --only-stale)
};

// The steps every mode starts with: the path's own error, the extension
// test, the load into Stream and the empty-file test. False with Result's
// Error set when one fails; never throws for a file's fault. Times, when
// given, receives the input's times as they were before it was read.
bool LoadInput(const TInputItem& Item, TMemoryStream& Stream, TFileResult& Result, TFileTimes* Times = nullptr);

// Runs the window's steps on one file: extension test, load, decode test,
// new thumbnail (or Exif removal), then the output name and the safe save.
// Never throws; every failure becomes the result's Error. The input is
// changed only with --in-place, and then only by the safe save. With
// --only-stale a file whose thumbnail the audit calls ok comes back Ok with
// no Output: nothing was written.
TFileResult ProcessFile(const TInputItem& Item, const TBatchOptions& Options, TOutputClaimer& Claimer);
