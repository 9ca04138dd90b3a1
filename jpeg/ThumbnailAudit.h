#pragma once
// Does the Exif thumbnail of a JPEG still show its picture? An editor that
// crops or retouches a photo and leaves the old thumbnail in place leaks what
// was cut away; the audit finds such files by comparing the embedded
// thumbnail with the picture reduced the way the thumbnail update reduces it.

#include <string>

#include "platform/JpegImage.h"
#include "platform/Stream.h"

enum class TAuditClass {
    Ok,       // the thumbnail shows the picture
    Stale,    // same shape, other content: an edit, another photo, an unexplained turn
    Missing,  // no thumbnail, or one that does not decode
    Mismatch, // the thumbnail's shape is not the picture's (usually a crop)
};

// "ok", "stale", "missing", "mismatch".
const char* AuditClassName(TAuditClass Class);

// The lowest structural similarity (see StructuralSimilarity) at which a
// thumbnail counts as showing its picture.
inline constexpr double MinThumbnailSimilarity = 0.70;

// Whether a thumbnail (or the part of it between bars) of size Thumb has the
// shape of a picture shown as Shown: the aspect ratios within 3 % of each
// other, or the short side within one pixel, all that a small thumbnail can
// show of a shape.
bool SameThumbnailShape(TPixelSize Thumb, TPixelSize Shown);

// Why a Missing thumbnail could not be compared.
enum class TThumbnailAbsence {
    None,        // there is one, and it decodes
    NoThumbnail, // the photo has none
    PastBlock,   // it runs past the Exif block
    Unreadable,  // the Exif block or the thumbnail does not read (see Reason)
};

struct TThumbnailAudit {
    TAuditClass Class = TAuditClass::Missing;
    TThumbnailAbsence Absence = TThumbnailAbsence::None;
    TPixelSize Picture;        // the stored picture's pixels
    TPixelSize Thumbnail;      // the embedded thumbnail's; 0 x 0 when none decodes
    bool Compared = false;     // whether Similarity holds a figure
    double Similarity = 0;     // the best figure over the ways the thumbnail may be stored
    std::string Reason;        // what decided, in words, e.g. "similarity 0.31 < 0.70"
};

// Reads the Exif block and the picture of the JPEG in Stream (from position
// 0) and classifies its thumbnail. A thumbnail may be stored as the picture's
// pixels are or as the Orientation tag shows them, and it may carry dark bars
// where its shape is wider or taller than the picture's. Throws EJpegError
// when the picture itself cannot be decoded (or holds no pixels). The
// position of Stream is 0 on return. Decoded, when given, keeps the picture
// as the audit decoded it (at a reduced scale), so that a caller who shows it
// need not decode it again.
TThumbnailAudit AuditThumbnail(TMemoryStream& Stream, TJpegImage* Decoded = nullptr);
