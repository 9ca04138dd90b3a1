#pragma once
// The update of the pictures a photo carries besides its Exif thumbnail:
// each one that the audit's rule finds lying is made anew from the picture,
// every honest one is left byte for byte.

#include <vector>

#include "jpeg/PhotoPictures.h"
#include "platform/JpegImage.h"
#include "platform/Stream.h"

// The highest JPEG quality a picture made anew in place gets.
inline constexpr int32_t MaxInPlaceQuality = 95;
// The quality of a Photoshop or XMP thumbnail made anew.
inline constexpr int32_t ResourceQuality = 90;

// Judges the other pictures of the JPEG in Stream against Picture (its
// picture, decoded by LoadPictureForThumbnail for some long side; decoded
// again from Stream where that is too small) and makes each lying one anew
// at its own pixel size, in its frame of bars where it had one, as a
// baseline JPEG. One addressed by offsets and lengths (a maker note's
// preview, an MPF large thumbnail) keeps its place and byte length: the
// highest quality up to MaxInPlaceQuality whose JPEG fits, zero bytes after
// it. A Photoshop thumbnail gets the picture's shape and is written anew
// with its resources, every other one as it was. Answers one entry for each
// lying picture, rebuilt or not (and why). From a damaged Picture (see
// TJpegDamage) nothing is made: what the photo carries may be its only whole
// view. Never throws for a picture: one
// whose making fails is named with the reason, and Stream stays whole.
// Stream's position is 0 on return.
// Thumbnail, when given, is the Exif thumbnail just made from Picture (as a
// JPEG): the pictures are judged against it, which spares a reduction of
// the whole decode.
std::vector<TPictureRefresh> RefreshOtherPictures(TMemoryStream& Stream, const TJpegImage& Picture,
                                                  TMemoryStream* Thumbnail = nullptr);
