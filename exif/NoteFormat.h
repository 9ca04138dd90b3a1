#pragma once
// The maker-note formats we know, one row each, and the limits every reading
// of a note keeps to. The rows stand in NoteFormat.cpp: a new maker is one
// row there.

#include <cstdint>
#include <string_view>

#include "exif/MakerNote.h"

namespace makernote {

inline constexpr uint32_t MaxHeader = 32;                 // a maker's header in front of the IFD
inline constexpr uint32_t MaxEntries = 1024;              // more is no maker's IFD
inline constexpr int MaxDepth = 4;                        // nested IFDs inside a note
inline constexpr uint32_t MaxReadEntries = 4 * MaxEntries; // per reading, nested IFDs included

// Bytes per element of a TIFF type; 0 for a type TIFF does not define.
uint32_t TypeSize(uint16_t Type);

// Where a maker's offsets count from: the block's TIFF header (they move
// with the note), the note's first byte, or a TIFF header inside the note;
// None for a format that does not say, which is read every way.
using TOffsetBase = TMakerNoteReading::TBase;

struct TNoteFormat {
    // The bytes the note starts with; empty for a note with no header of its
    // own, which is known by IFD0's Make instead.
    std::string_view Signature;
    uint32_t IFDStart;   // of the note's IFD in the note
    TOffsetBase Base;
    uint16_t SubIFDs[7]; // LONG entries that point to IFDs of the maker's own
    // LONG pairs, in the note's IFD or a nested one, that address data of
    // the note's own (a preview picture): start and length; 0 for none.
    struct TDataPair {
        uint16_t Start = 0, Length = 0;
    };
    static constexpr size_t DataPairs = 3;
    TDataPair Data[DataPairs];
    // For a note with no header of its own: the start of IFD0's Make that
    // tells whose it is.
    std::string_view Make = {};
    // The note may end with a footer: "II*\0" or "MM\0*" and the TIFF
    // offset it was written at (Canon's; editors that move the note without
    // fixing it leave the footer as it was).
    bool Footer = false;
    // A sub-IFD stored as bytes may start behind a header of the maker's:
    // its text, and the header's length (the IFD starts there).
    std::string_view SubIFDHeader = {};
    uint32_t SubIFDHeaderLength = 0;
    // An entry whose value is a preview picture itself (Casio's 0x2000); 0 for none.
    uint16_t PreviewValue = 0;

    bool HasHeader() const { return !Signature.empty(); }
    bool IsSubIFD(uint16_t Tag) const;
};

// A note with no header of its own that matches no row, read from the TIFF
// header, may address its preview by these tags (Minolta's, Sony's later).
inline constexpr TNoteFormat::TDataPair UnknownData{0x0088, 0x0089};

// The row of the note of Size bytes: by its first bytes, else (for a note
// that starts as an IFD would) by IFD0's Make; none when no row matches.
const TNoteFormat* FormatOf(const uint8_t* Note, uint32_t Size, std::string_view Make);

// The index of a row (-1 for none), which a loaded note keeps
// (TMakerNoteReading::Format), and the row of an index (none for -1 or
// an index out of range).
int IndexOf(const TNoteFormat* Format);
const TNoteFormat* FormatAt(int Index);

} // namespace makernote
