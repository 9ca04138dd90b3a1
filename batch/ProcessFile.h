#pragma once
// One file of a batch, from the extension test to the saved result.

#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/FileCollector.h"
#include "batch/OutputClaim.h"
#include "batch/ThumbnailInfo.h"
#include "jpeg/Thumbnail.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/FileIO.h"
#include "platform/Stream.h"

// What a window shows of an audited file beside its verdict: both kept as
// JPEG bytes, pixels as stored, so that a list of thousands stays small.
struct TAuditPictures {
    bool Made = false;              // whether the rest was filled in
    std::vector<uint8_t> Picture;   // the picture, small (see AuditFile)
    std::vector<uint8_t> Thumbnail; // the embedded thumbnail as stored; empty when none
    int Orientation = 1;            // 1 to 8, as IFD0 gives it
};

struct TFileResult {
    std::string Input;
    std::string Output;   // empty when the file failed before an output name was found
    bool Ok = false;
    std::string Error;    // the reason, when not Ok
    std::string Cause;    // the same without the step and the name where they come first: "permission denied"
    TThumbnailInfo Thumbnail;
    TThumbnailUsed Used;  // the long side and quality the update chose
    std::optional<TThumbnailAudit> Audit; // the input's thumbnail judged (--audit, --only-stale)
    TAuditPictures Pictures; // only when asked for (AuditFile)
};

// The steps every mode starts with: the path's own error, the extension
// test, the load into Stream and the empty-file test. False with Result's
// Error set when one fails; never throws for a file's fault. Times, when
// given, receives the input's times as they were before it was read.
bool LoadInput(const TInputItem& Item, TMemoryStream& Stream, TFileResult& Result, TFileTimes* Times = nullptr);

// Runs the window's steps on one file: extension test, load, decode test,
// new thumbnail (or Exif removal), then the output name and the safe save.
// Never throws; every failure becomes the result's Error. The input is
// changed only in place (--in-place), and then only by the safe save. With
// --only-stale a file whose thumbnail the audit calls ok comes back Ok with
// no Output: nothing was written. A new thumbnail is refused for a picture
// whose data are damaged (see TJpegDamage): the file fails, untouched.
TFileResult ProcessFile(const TInputItem& Item, const TBatchOptions& Options, TOutputClaimer& Claimer);
