#pragma once
// One file of a batch, from the extension test to the saved result.

#include <string>

#include "cli/BatchOptions.h"
#include "cli/FileCollector.h"
#include "cli/OutputClaim.h"
#include "cli/ThumbnailInfo.h"

struct TFileResult {
    std::string Input;
    std::string Output;   // empty when the file failed before an output name was found
    bool Ok = false;
    std::string Error;    // the reason, when not Ok
    TThumbnailInfo Thumbnail;
};

// Runs the window's steps on one file: extension test, load, decode test,
// new thumbnail (or Exif removal), then the output name and the safe save.
// Never throws; every failure becomes the result's Error. The input is
// changed only with --in-place, and then only by the safe save.
TFileResult ProcessFile(const TInputItem& Item, const TBatchOptions& Options, TOutputClaimer& Claimer);
