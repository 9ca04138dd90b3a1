#pragma once
// What a processed file holds as its Exif thumbnail, read back from the
// result the way any reader would find it.

#include <cstdint>

#include "platform/Stream.h"

struct TThumbnailInfo {
    bool Present = false; // the Exif block holds thumbnail bytes
    int64_t Bytes = 0;
    int Width = 0;        // from the thumbnail's frame header; 0 when none found
    int Height = 0;
};

// Reads the Exif block of the JPEG in Stream; the position is 0 afterwards.
TThumbnailInfo ReadThumbnailInfo(TMemoryStream& Stream);

// Width and height from the first SOFn frame header of the JPEG in Source,
// from its position; false when the markers end before one.
bool ReadJpegFrameSize(TStream& Source, int& Width, int& Height);
