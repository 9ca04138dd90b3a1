#pragma once
// The audit of every picture a photo carries besides its Exif thumbnail
// (which AuditThumbnail judges): each by the Exif thumbnail's rule, against
// the photo's picture decoded once.

#include <string>
#include <vector>

#include "jpeg/PhotoPictures.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/JpegImage.h"

// The long side at which the other pictures are judged: a camera's preview
// tells no more about its content than its thumbnail does, and decoding it
// at the smallest scale that still gives this keeps the audit's cost.
inline constexpr int32_t OtherPictureSide = 160;

struct TPictureAudit {
    TPictureKind Kind = TPictureKind::Photoshop;
    std::string Where;
    TPixelSize Size;             // its pixels; 0 x 0 when it does not decode
    TAuditClass Class = TAuditClass::Missing; // Missing when it does not decode
    bool Compared = false;
    double Similarity = 0;
    std::string Reason;
    TPictureFit Fit = TPictureFit::Same;
    TRect Area;                  // where it shows the picture, in its own pixels
    bool Lies() const { return Class == TAuditClass::Stale || Class == TAuditClass::Mismatch; }
};

// Judges each picture of Pictures but the Exif thumbnail against Picture,
// the photo's picture decoded by LoadPictureForThumbnail for a long side of
// at least OtherPictureSide (see PictureDecodedFor); Orientation is the
// photo's Orientation tag. Reduced, when given, is Picture already reduced
// to at least OtherPictureSide on its long side (a thumbnail just drawn from
// it): the comparisons start from it instead of from the whole decode.
std::vector<TPictureAudit> JudgeOtherPictures(const std::vector<TPhotoPicture>& Pictures, const TJpegImage& Picture,
                                              int Orientation, const TJpegImage* Reduced = nullptr);

// Whether Picture holds the detail LoadPictureForThumbnail gives it for a
// long side of Side (OtherPictureSide: enough to judge the other pictures).
bool PictureDecodedFor(const TJpegImage& Picture, int32_t Side = OtherPictureSide);


// Red and blue swapped: Photoshop 4 stored its thumbnail's pixels as BGR.
void SwapRedBlue(TJpegImage& Image);

// Picture's JPEG decoded at the smallest scale that still gives Side on its
// long side (all of it when smaller), its colours in RGB order. Throws what
// the decode throws.
void DecodePhotoPicture(const TPhotoPicture& Picture, int32_t Side, TJpegImage& Image);

// The photo's class: the worst of its Exif thumbnail's (Exif) and its other
// pictures'. A lying picture outweighs a missing Exif thumbnail.
TAuditClass PhotoClass(TAuditClass Exif, const std::vector<TPictureAudit>& Others);

// The audit of the photo in Stream beyond its Exif thumbnail: lists its
// pictures and judges the others against Decoded, the picture as
// AuditThumbnail decoded it, which is decoded again (larger) only when it
// is too small for them; against a damaged picture none is compared (each
// is Damaged). Stream's position is 0 on return. Throws what the
// picture's decode throws.
std::vector<TPictureAudit> AuditOtherPictures(TMemoryStream& Stream, TJpegImage& Decoded);

// "the Photoshop thumbnail shows another picture" (stale), "... does not
// have the picture's shape" (mismatch), "... does not decode" (missing),
// "... shows the picture" (ok).
std::string PictureFinding(const TPictureAudit& Audit);

// The whole photo: AuditThumbnail, then AuditOtherPictures on its decode;
// the result's Class is the photo's (see PhotoClass), the rest the Exif
// thumbnail's. Others gets every picture's finding: the Exif thumbnail's
// first (where the photo has one), then the other pictures'. Throws what
// AuditThumbnail throws; Decoded as there.
TThumbnailAudit AuditPhoto(TMemoryStream& Stream, std::vector<TPictureAudit>& Others, TJpegImage* Decoded = nullptr);
