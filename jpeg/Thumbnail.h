#pragma once
#include <cstdint>

#include "platform/JpegImage.h"
#include "platform/Stream.h"

// Gives the JPEG in Stream a new Exif thumbnail with long side Size (1 or less
// means 120) at JPEG quality Quality, and records the picture's pixel
// dimensions. Decoder errors pass as exceptions; the stream keeps its content
// unless the result is true. The position of Stream is 0 on return.
bool UpdateThumbnail(TMemoryStream& Stream, int32_t Size, int32_t Quality);

// The thumbnail of a W x H picture (both positive) whose long side gets Size
// pixels, computed in signed 32-bit arithmetic; a short side that comes out
// below one pixel gets one.
TPixelSize ThumbnailSize(int32_t W, int32_t H, int32_t Size);

// Decodes the JPEG at Stream's position as UpdateThumbnail does: at the
// smallest DCT scale whose bitmap still is three times the thumbnail with
// long side Size in both directions.
void LoadPictureForThumbnail(TJpegImage& Picture, TStream& Stream, int32_t Size);
