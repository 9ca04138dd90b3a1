#pragma once
#include <cstdint>

#include "platform/Stream.h"

// Gives the JPEG in Stream a new Exif thumbnail with long side Size (1 or less
// means 120) at JPEG quality Quality, and records the picture's pixel
// dimensions. Decoder errors pass as exceptions; the stream keeps its content
// unless the result is true. The position of Stream is 0 on return.
bool UpdateThumbnail(TMemoryStream& Stream, int32_t Size, int32_t Quality);
