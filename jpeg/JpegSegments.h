#pragma once
// The JPEG marker stream from SOI to SOS: collecting, replacing and removing
// application segments. Picture data (SOS onward) is copied, never decoded.

#include <cstdint>

#include "platform/Stream.h"

// The largest payload of one segment that we write: the 16-bit length field
// counts its own two bytes.
inline constexpr uint32_t MaxSegmentPayload = 65533;

// Appends to Dest the payload of every segment with code Marker before SOS, in
// file order. True when SOS was reached; Source then stands right after FF DA.
bool ExtractJpegSegment(TStream& Dest, TStream& Source, uint8_t Marker);

// Writes the JPEG of Source (from its position) to the empty Dest without any
// APP0 segment and without any segment with code Marker; the Size bytes at
// Data stand as new Marker segments right after SOI.
bool RewriteJpegSegments(TMemoryStream& Dest, TStream& Source, const void* Data, uint32_t Size, uint8_t Marker);

// RewriteJpegSegments in place. On false or an exception Stream keeps its content.
bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, uint32_t Size, uint8_t Marker);

// Removes every APP0 and APP1 segment; the position of Stream is 0 afterwards.
bool DeleteExif(TMemoryStream& Stream);
