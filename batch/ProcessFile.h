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
#include "jpeg/PictureAudit.h"
#include "jpeg/Removal.h"
#include "jpeg/Thumbnail.h"
#include "jpeg/ThumbnailAudit.h"
#include "jpeg/Upright.h"
#include "platform/FileIO.h"
#include "platform/Stream.h"

// One of the photo's other pictures that does not show it, as a window
// shows it: small, pixels as stored (see AuditFile).
struct TLyingPicture {
    TPictureKind Kind = TPictureKind::Photoshop;
    std::string Where;
    std::vector<uint8_t> Jpeg;
};

// What a window shows of an audited file beside its verdict: all kept as
// JPEG bytes, pixels as stored, so that a list of thousands stays small.
struct TAuditPictures {
    bool Made = false;              // whether the rest was filled in
    std::vector<uint8_t> Picture;   // the picture, small (see AuditFile)
    std::vector<uint8_t> Thumbnail; // the embedded thumbnail as stored; empty when none
    std::vector<TLyingPicture> Lying; // the other pictures that lie, in the audit's order
    int Orientation = 1;            // 1 to 8, as IFD0 gives it
};

// Which step failed a file, so that a front end can say so in its own words
// and language; Error is minipic's English line.
enum class TFailStep {
    None,           // not failed
    Folder,         // a folder of the batch cannot be read
    Path,           // the path given cannot be opened (no such file, ...)
    NotJpegName,    // not .jpg or .jpeg
    Open,           // the file cannot be opened or read (FileError says why)
    Empty,          // the file is empty
    NotJpeg,        // its bytes do not start as a JPEG file does
    Undecodable,    // a JPEG file whose picture does not decode
    Damaged,        // a picture that decodes damaged: no thumbnail is made of it
    NoRoom,         // the Exif data leave no room for a thumbnail
    UpdateFailed,   // the markers could not be walked, or the result holds no thumbnail
    NoOutputName,   // every numbered name is taken, or the exact one exists
    Write,          // the result cannot be written (FileError says why)
    Other,          // what escaped the steps (memory, mostly)
};

struct TFileResult {
    std::string Input;
    std::string Output;   // empty when the file failed before an output name was found
    bool Ok = false;
    std::string Error;    // the reason, when not Ok
    std::string Cause;    // the same without the step and the name where they come first: "permission denied"
    TFailStep Failed = TFailStep::None;
    TFileError FileError; // the system's error, for Open and Write
    TThumbnailInfo Thumbnail;
    TThumbnailUsed Used;  // the long side and quality the update chose
    std::optional<TThumbnailAudit> Audit; // the input's thumbnail judged (--audit, --only-stale); Class is the photo's
    std::vector<TPictureAudit> OtherPictures; // the input's other pictures judged, with Audit
    TAuditPictures Pictures; // only when asked for (AuditFile)
    TRemovalReport Removal;  // --strip, --strip-all, --no-location: what went and what stayed
    TUprightOutcome Upright; // --upright: whether and how the picture was turned
};

// The steps every mode starts with: the path's own error, the extension
// test, the load into Stream and the empty-file test. False with Result's
// Error set when one fails; never throws for a file's fault. Times, when
// given, receives the input's times as they were before it was read.
bool LoadInput(const TInputItem& Item, TMemoryStream& Stream, TFileResult& Result, TFileTimes* Times = nullptr);

// How a picture of Stream that does not decode failed: not a JPEG file at all
// (no start-of-image marker), or a JPEG file whose picture does not decode.
TFailStep DecodeFailure(TMemoryStream& Stream);

// Runs the window's steps on one file: extension test, load, decode test,
// new thumbnail (or Exif removal), then the output name and the safe save.
// Never throws; every failure becomes the result's Error. The input is
// changed only in place (--in-place), and then only by the safe save. With
// --only-stale a file whose thumbnail the audit calls ok comes back Ok with
// no Output: nothing was written. A new thumbnail is refused for a picture
// whose data are damaged (see TJpegDamage): the file fails, untouched.
TFileResult ProcessFile(const TInputItem& Item, const TBatchOptions& Options, TOutputClaimer& Claimer);
