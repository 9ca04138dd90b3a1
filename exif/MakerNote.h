#pragma once
// Maker notes (tag 0x927C in the Exif IFD). Most makers write their note as an
// IFD, some behind a header of their own. Some count the note's value offsets
// from the TIFF header of the block the note stands in, others from the note
// (or from a TIFF header inside it). The writer moves the note, so offsets of
// the first kind must move with it; the second kind moves as it is. A note we
// cannot recognise as an IFD is written back byte for byte. The rule in full,
// and which function carries out each part of it: MAKERNOTES.md beside this
// file.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/CarriedPiece.h"
#include "exif/IFDField.h"
#include "exif/MovedIFD.h"

inline constexpr uint16_t tagMakerNote = 0x927C;

// What the reader learnt of a note's layout.
struct TMakerNoteLayout {
    // Positions in the note of 32-bit offsets that count from the TIFF header;
    // empty for a note whose offsets count from itself or one not recognised.
    std::vector<uint32_t> TiffOffsets;
    bool BigEndian = false; // the byte order of those offsets
    // The TIFF offset the note's offsets take it to stand at: where it was
    // loaded from, or where its footer says it was written.
    uint32_t Base = 0;
    // Bytes past the note's declared end that belong to it: values that some
    // cameras count short, nested IFDs and a preview picture that their
    // notes address past their end. They go along with it.
    uint32_t Carried = 0;
    // Nested IFDs past the declared end where the block holds no IFD,
    // [from, to) in the note: count and link, carried as zeros (an empty IFD).
    std::vector<std::pair<uint32_t, uint32_t>> Empty;
    // What the note addresses farther than MaxCarried past its end (a preview,
    // a nested IFD with its values) is carried as pieces behind the bytes
    // right after it, without what lies in between: [From, To) of the block,
    // counted from the note's first byte, goes to At of the carried note.
    uint32_t Near = 0; // of Carried, the bytes right behind the note
    using TPiece = TCarriedPiece;
    std::vector<TPiece> Pieces;
    // Offsets (positions in the carried note) that address a piece, and what
    // to add to them so that they address it where it is carried.
    std::vector<std::pair<uint32_t, int64_t>> Relocations;
    bool NoteBigEndian = false; // the byte order of the note's own IFD
    // Where in the carried note a footer (Canon's "II*\0" and the TIFF
    // offset the note was written at) keeps that offset, for a note whose
    // offsets count from the TIFF header: the writer puts the note's new
    // place there. A note counted short carries its footer behind its end.
    std::optional<uint32_t> FooterAt;
    // Offsets (positions in the carried note) of values wholly past the
    // block's end, which stood at TIFF offset BlockEnd, and for a maker we
    // know, of values that reach past it: they address the file behind
    // the block (a preview after the picture data), which moves with the
    // picture data. They count from the TIFF header, or from the note (less
    // Origin) when OutsideFromNote.
    std::vector<uint32_t> OutsideOffsets;
    bool OutsideFromNote = false;
    uint32_t BlockEnd = 0;
    // The reading taken, for reading the note's values again: where its IFD
    // starts, the TIFF offset its offsets count from when they count from
    // the TIFF header (else from the note's first byte, less Origin), and
    // the row of the maker's layout (-1 for none). Format is -2 for a note
    // no reading fits.
    uint32_t Start = 0;
    int64_t Origin = 0;
    int Format = -2;
    bool Tied = false;
};

// How far past its declared end a note may reach with values of its own
// entries (its nested IFDs and data may reach to the block's end).
inline constexpr uint32_t MaxCarried = 256;

// Looks at the note of Count bytes that stood at TIFF offset Offset of a
// block; Available bytes of the block are readable from Note on (at least
// Count). Which way the note is read depends on the note alone, so that a
// note that we wrote reads the same way when it is loaded again; how far it
// reaches past its end is then read in the block.
// Make is IFD0's: notes with no header of their own are known by it.
TMakerNoteLayout AnalyseMakerNote(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                                  std::string_view Make = {});

// How a note is read: the row of its maker's layout (-1 for none, -2 for a
// note that no reading fits), where its IFD starts, its byte order, and
// where its offsets count from. The writer puts a note where it reads the
// way it was read when it was loaded.
struct TMakerNoteReading {
    enum TBase { None, TiffHeader, Note, InnerHeader };
    int Format = -2;
    uint32_t Start = 0;
    bool BigEndian = false;
    TBase Base = None;
    bool Tied = false; // another reading fits as well: nothing past the note's end goes along
    bool operator==(const TMakerNoteReading&) const = default;
};

// The reading a loaded note was given.
TMakerNoteReading ReadingOf(const TMakerNoteLayout& Layout);

// The reading AnalyseMakerNote gives the note of Count bytes at TIFF offset
// Offset with Available bytes of the block from its first byte on; only the
// note's own Count bytes are read.
TMakerNoteReading MakerNoteReading(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                                   std::string_view Make = {});

// The note as it is carried: its Count bytes, Layout.Carried bytes behind
// them (the pieces in their places, its offsets to them mended), zeros for
// what lies past the block's end; Available as for AnalyseMakerNote.
std::vector<uint8_t> CarriedMakerNote(const uint8_t* Note, uint32_t Count, uint64_t Available,
                                      const TMakerNoteLayout& Layout);

// A maker note as loaded: its bytes (with what it carries past its end), the
// TIFF offset it stood at, and the offsets inside it that must move with it.
class TIFDField_MakerNote : public TIFDField_UNDEFINED {
public:
    const uint32_t LoadedOffset;
    const TMakerNoteLayout Layout;

    // Data points to the note's first byte and holds Count + Layout.Carried bytes.
    TIFDField_MakerNote(uint16_t Tag, const void* Data, uint32_t Count, uint32_t Offset, TMakerNoteLayout ALayout);

    // Appends the note as it must read at TIFF offset NewOffset: the offsets
    // that count from the TIFF header shifted by the distance it moved (from
    // Layout.Base, so a note that an editor moved before is mended), those
    // past the block's end so that they address what they did in the file
    // behind the block, which moves by OutsideShift against the TIFF header.
    void WriteMoved(TStream& Stream, uint32_t NewOffset, int64_t OutsideShift) const;

    // Whether every offset that moves with the note can at NewOffset: one
    // that would fall to 0 or below cannot be written.
    bool CanMoveTo(uint32_t NewOffset) const;
};

// The out-of-line values of a note's entries (its nested IFDs' too) as its
// reading finds them in the note as carried: tag and bytes, in the order
// read; a value that does not lie in the carried note comes with no bytes,
// and what lay past the block's end at the load is not read into. Empty
// for a note that no reading fits.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> MakerNoteValues(const TIFDField_MakerNote& Note);

// The pictures a note addresses: the start/length pairs of its maker's row
// (a preview) and a value that is a preview itself (Casio's 0x2000), as its
// reading finds them in the note as carried. At is where the picture starts,
// counted from the note's first byte; Outside when it lay past the block's
// end at the load (in the file behind the block: its bytes are not in the
// note), and then TiffOffset is where it starts counted from the block's TIFF
// header. Empty for a note that no reading fits.
struct TNotePicture {
    uint16_t Tag = 0; // the start tag of the pair, or the value's tag
    int64_t At = 0;
    uint64_t Length = 0;
    bool Outside = false;
    int64_t TiffOffset = 0;
};
std::vector<TNotePicture> MakerNotePictures(const TIFDField_MakerNote& Note);
