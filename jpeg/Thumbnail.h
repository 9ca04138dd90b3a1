#pragma once
#include <cstdint>
#include <vector>

#include "jpeg/PhotoPictures.h"

#include "platform/JpegImage.h"
#include "platform/Stream.h"

// What the update made. The Exif block must fit in one APP1 segment: when the
// asked long side and quality do not fit, the quality steps down (90, 70,
// 45, then lower), then the long side (180, 120, then lower).
struct TThumbnailUsed {
    int32_t Size = 0;     // long side of the thumbnail written
    int32_t Quality = 0;  // its JPEG quality
    bool Lowered = false; // smaller or lower than asked
    bool NoRoom = false;  // the metadata alone leave no room for a thumbnail: nothing was changed
    // The photo's other pictures that did not show its picture (see
    // RefreshOtherPictures): each made anew, or named with why it was not.
    std::vector<TPictureRefresh> Pictures;
};

// Gives the JPEG in Stream a new Exif thumbnail with long side Size (1 or less
// means 120) at JPEG quality Quality (or less, see above), and records the
// picture's pixel dimensions. The picture is decoded once. Decoder errors
// pass as exceptions; the stream keeps its content unless the result is
// true. The photo's other pictures that lie are made anew from the same
// picture (see RefreshOtherPictures). The position of Stream is 0 on return.
// Used, when given, tells what was made.
bool UpdateThumbnail(TMemoryStream& Stream, int32_t Size, int32_t Quality, TThumbnailUsed* Used = nullptr);

// The same in two steps, for a caller whose decode is also its decode test.
// DecodePictureForThumbnail decodes the JPEG in Stream from position 0 as the
// update needs it for long side Size (see LoadPictureForThumbnail); false
// when Stream holds no picture, decoder errors pass as EJpegError. The
// update then draws and encodes every thumbnail it tries from that Picture,
// which must have been decoded for the same Size or a larger one.
bool DecodePictureForThumbnail(TStream& Stream, int32_t Size, TJpegImage& Picture);
bool UpdateThumbnail(TMemoryStream& Stream, const TJpegImage& Picture, int32_t Size, int32_t Quality,
                     TThumbnailUsed* Used = nullptr);

// The thumbnail of a W x H picture (both positive) whose long side gets Size
// pixels, computed in signed 32-bit arithmetic; a short side that comes out
// below one pixel gets one.
TPixelSize ThumbnailSize(int32_t W, int32_t H, int32_t Size);

// Decodes the JPEG at Stream's position as UpdateThumbnail does: at the
// smallest DCT scale whose bitmap still is three times the thumbnail with
// long side Size in both directions.
void LoadPictureForThumbnail(TJpegImage& Picture, TStream& Stream, int32_t Size);
