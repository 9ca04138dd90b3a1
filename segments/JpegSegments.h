#pragma once
// The JPEG marker stream from SOI to SOS: collecting, replacing and removing
// application segments. Picture data (SOS onward) is copied, never decoded.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// Rebuilds the part of the JPEG in Stream in front of its picture data:
// Rewrite gets an empty header stream and Stream at position 0, writes the
// new front part up to and including FF DA and leaves Stream right after the
// FF DA it read. The rest of Stream follows the new part; an MPF index is
// mended to the new lengths. On false or an exception Stream keeps its
// content; on true its position stands at its end.
bool ReplaceFront(TMemoryStream& Stream, const std::function<bool(TMemoryStream&, TStream&)>& Rewrite);

// RewriteJpegSegments in place. On false or an exception Stream keeps its content.
bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, uint32_t Size, uint8_t Marker);

// True when an APP1 payload starts with the Exif identifier ("Exif" in any
// letter case, then two zero bytes).
bool IsExifPayload(const uint8_t* Payload, uint64_t Size);

// The Exif block of the JPEG in Source, from its position: the payload of the
// first APP1 segment that starts with the Exif identifier, joined with the
// APP1 segments that directly follow it as long as each one before was full
// (MaxSegmentPayload bytes: how a long payload is stored). XMP and other APP1
// content is passed over wherever it stands. True when SOS was reached;
// Source then stands right after FF DA. An APP1 payload that runs past the
// end of Source raises EReadError.
bool ExtractExifSegments(TStream& Dest, TStream& Source);

// Where the TIFF header of the Exif block (see ExtractExifSegments) of the
// JPEG in Source (from its position) stands in Source; none without a block
// or when the walk does not reach SOS. The block's first segment holds the
// bytes from there on.
std::optional<int64_t> LocateExifTiffHeader(TStream& Source);

// Stores the Size bytes at Data as the file's Exif block: as APP1 segments
// right after SOI, followed by every APP1 segment of the input that carries
// no Exif block (XMP, extended XMP, ...), unchanged and in their order, then
// the other segments without APP0. A payload that fills its last segment gets
// one zero byte more in front of kept segments, so that they are not read as
// a piece of it. On false or an exception Stream keeps its
// content; on true its position stands at its end.
bool ReplaceExifSegments(TMemoryStream& Stream, const void* Data, uint32_t Size);

// Where the picture data of the JPEG in Source (from its position) stands
// against its Exif block: Before, counted from the block's TIFF header; Gap,
// the bytes that ReplaceExifSegments puts between the new block's end and
// it. Empty without an Exif block, or when the walk does not reach SOS.
struct TPictureAfterExif {
    int64_t Before = 0;
    int64_t Gap = 0;
};
std::optional<TPictureAfterExif> LocatePictureData(TStream& Source);

// Says what becomes of one segment in front of the picture data: false drops
// it; a payload it changes (to at most MaxSegmentPayload bytes) is written
// with its new length.
using TSegmentChooser = std::function<bool(uint8_t Code, std::vector<uint8_t>& Payload)>;

// ReplaceJpegSegment (KeepOtherApp1 false) or ReplaceExifSegments (true) for
// APP1, with a say of Choose over every segment that these keep, and with
// CutTrailer nothing behind the picture's EOI. TrailerBytes, when given,
// gets how many bytes stood behind the EOI. On false or an exception Stream
// keeps its content; its position is 0 afterwards.
bool FilterJpegSegments(TMemoryStream& Stream, const void* Data, uint32_t Size, bool KeepOtherApp1,
                        const TSegmentChooser& Choose, bool CutTrailer, uint64_t* TrailerBytes = nullptr);

// Every segment in front of the picture data stays where it is (APP0 and
// APP1 too), unless Choose drops or changes it. Same contract otherwise.
bool EditJpegSegments(TMemoryStream& Stream, const TSegmentChooser& Choose);

// Removes every APP0 and APP1 segment; the position of Stream is 0 afterwards.
bool DeleteExif(TMemoryStream& Stream);
