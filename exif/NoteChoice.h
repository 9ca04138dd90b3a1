#pragma once
// Choosing how a maker note is read: its row, where its IFD starts, its byte
// order and where its offsets count from, decided from the note's own bytes
// (and from where it stands, for offsets that count from the TIFF header).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "exif/NoteReader.h"

namespace makernote {

struct TNoteChoice {
    const TNoteFormat* Format = nullptr;
    uint32_t Start = 0;
    bool BigEndian = false;
    std::optional<uint32_t> NoteFooter; // the TIFF offset a footer names
    TReading Best;                      // the first pass's reading
    bool Tied = false;                  // another reading fits as well
    // The footer's bytes are a value's under the reading from where the
    // note stands: they are no footer.
    bool FooterCovered = false;
};

// The reading of the note of Count bytes at TIFF offset Offset, with
// Available bytes of the block from its first byte on; none when no reading
// fits. Only the note's own Count bytes are read.
std::optional<TNoteChoice> Choose(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                              std::string_view Make);

// The byte orders to read a note's IFD at Start in, the likelier first.
std::vector<bool> ByteOrders(const uint8_t* Note, uint32_t Start, std::optional<uint32_t> Inner);

// Where a TIFF header ("II*\0" or "MM\0*") stands inside the note's own
// header, in front of the IFD at Start.
std::optional<uint32_t> InnerTiffHeader(const uint8_t* Note, uint32_t Size, uint32_t Start);

// Whether a value of a reading, or a directory anywhere but at an entry's
// value, covers one of its offsets.
bool CoversAnOffset(const TReading& R);

// Whether the 8 bytes at At lie behind the note's directory and clear of
// everything the reading covers: only there can they be a footer.
bool FooterClear(const TReading& R, uint64_t At);

} // namespace makernote
