#pragma once
// Does the Exif thumbnail of a JPEG still show its picture? An editor that
// crops or retouches a photo and leaves the old thumbnail in place leaks what
// was cut away; the audit finds such files by comparing the embedded
// thumbnail with the picture reduced the way the thumbnail update reduces it.

#include <string>

#include "platform/JpegImage.h"
#include "platform/Stream.h"

class TExifData;

enum class TAuditClass {
    Ok,       // the thumbnail shows the picture
    Stale,    // same shape, other content: an edit, another photo, an unexplained turn
    Missing,  // no thumbnail, or one that does not decode
    Mismatch, // the thumbnail's shape is not the picture's (usually a crop)
    Damaged,  // the picture's data end early or are corrupt: whatever thumbnail there is may be its only whole view
};

// "ok", "stale", "missing", "mismatch", "damaged".
const char* AuditClassName(TAuditClass Class);

// "the picture data end early", "the picture data are corrupt"; "" for None.
const char* DamageReason(TJpegDamage Damage);

// The lowest structural similarity (see StructuralSimilarity) at which a
// thumbnail counts as showing its picture.
inline constexpr double MinThumbnailSimilarity = 0.70;

// The largest colour difference (CIE76, over the cell means of an 8 x 8
// grid in L*a*b*) below which a thumbnail counts as showing its picture's
// colours and lightness.
inline constexpr double MaxColourDifference = 16.0;

// Whether a thumbnail (or the part of it between bars) of size Thumb has the
// shape of a picture shown as Shown: the aspect ratios within 3 % of each
// other, or the short side within one pixel, all that a small thumbnail can
// show of a shape.
bool SameThumbnailShape(TPixelSize Thumb, TPixelSize Shown);

// Embedded pictures larger than this are compared at this long side: the
// verdict needs no more detail, and a camera-sized preview would cost seconds.
inline constexpr int32_t MaxCompareSide = 512;

// How an embedded picture holds its photo's picture.
enum class TPictureFit {
    Same,      // all of it, in the picture's shape
    Bars,      // between dark bars on two opposite sides
    OneBar,    // beside a dark bar on one side
    CentreCut, // a DCF-sized thumbnail filled with the middle of the picture
    Frame,     // inside dark lines on all four sides
};

// What made a thumbnail that is alike in structure stale.
enum class TColourChange {
    None,
    Colours,  // "the thumbnail has other colours" (a greyscale or sepia conversion, a colour grade)
    Brighter, // "the thumbnail is brighter": the picture was darkened
    Darker,   // "the thumbnail is darker": the picture was brightened
};

// One embedded picture (the Exif thumbnail, a preview, any small copy)
// judged against its photo's picture.
struct TPictureVerdict {
    TAuditClass Class = TAuditClass::Mismatch; // Ok, Stale or Mismatch
    bool Compared = false;  // whether Similarity holds a figure (not for a Mismatch)
    double Similarity = 0;  // the best figure over the ways it may be stored
    bool ColourCompared = false;
    double ColourDifference = 0; // see MaxColourDifference; lightness only for a picture decoded from inks
    TColourChange Change = TColourChange::None; // set when the colours alone make it Stale
    int Orientation = 1;    // the way that figure came from: 1 as stored, else as the Orientation tag shows it
    TPictureFit Fit = TPictureFit::Same;
    TRect Area;             // where the picture lies in it, in its own pixels (all of it unless bars)
    bool TurnedFits = false; // a Mismatch that has the picture's shape turned a quarter (between bars or not)
    std::string Reason;     // what decided, in words, e.g. "similarity 0.31 < 0.70"
};

// Decodes an embedded picture from Stream's position as the audit compares
// it: at the smallest scale that still gives its size up to MaxCompareSide.
// Throws EJpegError when it does not decode; an empty stream gives an empty
// picture.
void LoadEmbeddedPicture(TJpegImage& Embedded, TStream& Stream);

// The long side for which the photo's picture must be decoded (see
// LoadPictureForThumbnail) to judge Embedded.
int32_t PictureSideFor(const TJpegImage& Embedded);

// Judges Embedded (decoded with LoadEmbeddedPicture, not empty) against
// Picture, the photo's picture decoded with LoadPictureForThumbnail for at
// least PictureSideFor(Embedded). Orientation is the photo's Orientation tag
// (see ShownOrientation): an embedded picture may be stored as the picture's
// pixels are or as the tag shows them, and may carry dark bars where its
// shape is wider or taller than the picture's. One alike in structure whose
// colours or lightness are not the picture's (see MaxColourDifference) is
// Stale, with a reason that says which.
TPictureVerdict JudgeEmbeddedPicture(const TJpegImage& Picture, int Orientation, const TJpegImage& Embedded);

// The Orientation tag of IFD0 (1 when there is none).
int ShownOrientation(const TExifData& Exif);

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
    TJpegDamage Damage = TJpegDamage::None; // the picture's, as its decode found it
    TPixelSize Picture;        // the stored picture's pixels
    TPixelSize Thumbnail;      // the embedded thumbnail's; 0 x 0 when none decodes
    bool Compared = false;     // whether Similarity and ColourDifference hold figures
    double Similarity = 0;     // the best figure over the ways the thumbnail may be stored
    double ColourDifference = 0; // see MaxColourDifference
    TColourChange Change = TColourChange::None;
    bool TurnedFits = false;   // see TPictureVerdict
    std::string Reason;        // what decided, in words, e.g. "similarity 0.31 < 0.70"
};

// Reads the Exif block and the picture of the JPEG in Stream (from position
// 0) and classifies its thumbnail. A picture whose data are not whole is
// Damaged, whatever its thumbnail (whose size is still reported): a
// comparison with its grey remains says nothing. A thumbnail may be stored as the picture's
// pixels are or as the Orientation tag shows them, and it may carry dark bars
// where its shape is wider or taller than the picture's. Throws EJpegError
// when the picture itself cannot be decoded (or holds no pixels). The
// position of Stream is 0 on return. Decoded, when given, keeps the picture
// as the audit decoded it (at a reduced scale), so that a caller who shows it
// need not decode it again. BareSide is the thumbnail size the picture is
// decoded for when there is no thumbnail to judge (1: the smallest scale, a
// decode test), for a caller that compares other pictures with the decode.
TThumbnailAudit AuditThumbnail(TMemoryStream& Stream, TJpegImage* Decoded = nullptr, int32_t BareSide = 1);
