#pragma once
// Photoshop's image resources, as an APP13 segment holds them behind
// "Photoshop 3.0\0": each a signature ("8BIM"), a 16-bit ID, a Pascal name
// padded to an even length, a 32-bit size and its data padded to an even
// length. Resource 0x0404 is the IPTC record (datasets 1C record number
// size data), 0x0425 the MD5 digest of that record, which readers check.
// Read from untrusted bytes: every range is checked before use.

#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <vector>

#include "platform/Stream.h"

inline constexpr std::string_view PhotoshopIdentifier{"Photoshop 3.0\0", 14};

bool IsPhotoshopPayload(const uint8_t* Payload, uint64_t Size);

enum class TIptcEdit {
    Unchanged,  // nothing to remove
    Changed,    // datasets removed; the digest, where there is one, written anew
    Unreadable, // the resources or the record do not parse: Payload is left as it was
};

// Removes from the IPTC record of an APP13 payload every dataset for which
// Remove(record, dataset) says so; the other datasets and resources keep
// their bytes and order. RemovedBytes, when given, gets the bytes the
// payload lost.
TIptcEdit RemoveIptcDatasets(std::vector<uint8_t>& Payload, const std::function<bool(uint8_t, uint8_t)>& Remove,
                             uint64_t* RemovedBytes = nullptr);

// The thumbnail resources and the walk over a run of segments. A run of
// such segments holds one sequence of blocks, split wherever a segment was
// full; a few writers sign their blocks "MeSa", "PHUT", "AgHg" or "DCSR".
inline constexpr uint16_t resThumbnail = 0x040C;    // a JFIF thumbnail behind a 28-byte header
inline constexpr uint16_t resThumbnailOld = 0x0409; // the same, its pixels stored in BGR order (Photoshop 4)
inline constexpr uint32_t PhotoshopThumbnailHeader = 28;

struct TImageResource {
    uint16_t Id = 0;
    uint64_t At = 0;       // the block's first byte in the joined resource data
    uint64_t DataAt = 0;   // its data's first byte
    uint32_t DataSize = 0; // without the padding byte
    uint64_t End = 0;      // one past the block, padding included
};

// The blocks of Data, in their order; none when a block does not lie wholly
// inside Data (a last padding byte may be missing). Bytes behind the last
// block that start no block are no error: some writers pad with zeros.
std::optional<std::vector<TImageResource>> ReadImageResources(const uint8_t* Data, uint64_t Size);

// The Photoshop resource data of the JPEG in Source (from position 0, where
// Source is left): the payloads of its first run of consecutive Photoshop
// APP13 segments without their identifier, joined. Empty when it has none,
// the walk does not reach SOS or a segment runs past the file's end.
std::vector<uint8_t> ExtractPhotoshopResources(TStream& Source);

// The thumbnail resource's data: the 28-byte header (format 1, JPEG; the
// width and height; the row bytes, (Width x 24 + 31) / 32 x 4; the total
// size, row bytes x height; the JPEG's length; 24 bits per pixel, 1 plane)
// and the JPEG.
std::vector<uint8_t> PhotoshopThumbnailData(int32_t Width, int32_t Height, const std::vector<uint8_t>& Jpeg);

// Data with the data of the block Resource replaced by NewData (its size
// field and padding made to fit); every other byte as it was.
std::vector<uint8_t> WithResourceData(const std::vector<uint8_t>& Data, const TImageResource& Resource,
                                      const std::vector<uint8_t>& NewData);

// Stores Resources as the file's Photoshop resource data: as APP13
// segments, each starting "Photoshop 3.0\0", where the first run of
// Photoshop segments stood; those segments go, every other one stays as and
// where it was. False (Stream unchanged) when the file has no such run or
// the walk fails; on true Stream's position is 0.
bool ReplacePhotoshopResources(TMemoryStream& Stream, const std::vector<uint8_t>& Resources);
