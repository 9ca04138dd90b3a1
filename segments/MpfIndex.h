#pragma once
// The Multi-Picture Format index (APP2 "MPF\0"): the images a camera stores
// behind the primary picture (large thumbnails, a second frame, a gain map),
// each an entry of 16 bytes whose offset counts from the MPF segment's TIFF
// header. Read from untrusted bytes; every range is checked before use.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Stream.h"

// Image types (the low 24 bits of an entry's attributes) that are large
// thumbnails of the primary picture: VGA and full-HD size.
inline constexpr uint32_t MpfLargeThumbnailVga = 0x010001;
inline constexpr uint32_t MpfLargeThumbnailFullHd = 0x010002;

struct TMpfEntry {
    uint32_t Attributes = 0;
    uint32_t Size = 0;
    uint32_t Offset = 0;    // from the TIFF header's first byte; 0 for the first image
    uint32_t EntryAt = 0;   // where its 16 bytes stand, counted from the payload's first byte
    uint32_t Type() const { return Attributes & 0xFFFFFF; }
    bool IsLargeThumbnail() const { return Type() == MpfLargeThumbnailVga || Type() == MpfLargeThumbnailFullHd; }
};

struct TMpfIndex {
    bool BigEndian = false;
    std::vector<TMpfEntry> Entries; // as the MP Entry value lists them
};

// The index of an APP2 payload; none when the payload is no MPF segment or
// its MP Index IFD or entries do not lie wholly inside it.
std::optional<TMpfIndex> ReadMpfIndex(const uint8_t* Payload, uint64_t Size);

// Where the TIFF header of an MPF payload starts, from the payload's first byte.
inline constexpr uint32_t MpfTiffHeaderAt = 4;

// Writes Entry's size and offset back into its 16 bytes of Payload, in the
// index's byte order.
void WriteMpfEntry(uint8_t* Payload, const TMpfIndex& Index, const TMpfEntry& Entry);

// The first MPF segment of the JPEG in Source (read from position 0, which
// is where Source is left): where its payload starts in Source and how long
// it is, and where the picture data begins (right after the first FF DA).
struct TMpfSegment {
    int64_t PayloadAt = 0;
    uint32_t PayloadSize = 0;
    int64_t ScanAt = 0;
};
std::optional<TMpfSegment> LocateMpfSegment(TStream& Source);

// Where the JPEG whose picture data starts at ScanAt of Data (right after a
// first FF DA) ends: one past its EOI marker. Later scans and the segments
// between them (a progressive picture's) are walked; none when the data end
// first.
std::optional<uint64_t> JpegEndAfterScan(const uint8_t* Data, uint64_t Size, uint64_t ScanAt);

// After a rewrite of the part in front of the picture data: the first entry
// gets the primary image's new length, and every other entry with an offset
// addresses the same bytes again. Old is the segment as it stood in the
// file before (whose picture data ended at OldEnd), New where it stands in
// Header, the rewritten front part, which ends with FF DA; the part behind it
// moved by TailShift.
void MendMpfAfterRewrite(TMemoryStream& Header, const TMpfSegment& Old, const TMpfSegment& New,
                         std::optional<uint64_t> OldEnd, int64_t TailShift);
