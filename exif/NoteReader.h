#pragma once
// Reading a maker note's IFDs one way: with its offsets counted from a given
// place, in a given byte order, over the note alone or over the block it
// stands in. What the walk finds (TReading) is what the choice of a reading
// judges and what the placing carries and rewrites.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "exif/NoteFormat.h"

namespace makernote {

// One reading of the note: what its offsets point at when they count from
// position -Base of the note (Base is the TIFF offset the note is taken to
// stand at when they count from the block's TIFF header, 0 when from the
// note, minus the position of an inner TIFF header when from that).
struct TReading {
    int64_t Base = 0;
    bool FromTiffHeader = false;
    uint32_t DirectoryEnd = 0;
    int64_t FirstValue = -1; // lowest position of an out-of-line value or nested IFD
    uint64_t Reach = 0;      // end of the farthest of them
    std::vector<uint32_t> OffsetFields;
    uint32_t FarFields = 0; // of OffsetFields, those that the first pass leaves to the second
    // Offsets (from the TIFF header) of values that lie wholly past the
    // block's end: they address the file behind the block.
    std::vector<uint32_t> OutsideFields;
    std::vector<std::pair<uint32_t, uint32_t>> Directories; // position and entry count of each IFD read; each once
    std::vector<std::pair<uint32_t, uint32_t>> PastEnd; // nested directories past the note's end, to empty
    uint32_t Entries = 0;       // read so far, against MaxReadEntries
    std::vector<std::pair<uint32_t, uint8_t>> Numbers; // position and size of every number, when asked for
    std::vector<std::pair<uint64_t, uint64_t>> Items;  // [from, to) of every value, nested IFD and data
    // [from, to) of every value, without the IFDs and the maker's data: the
    // first pass, which judges the note alone, sees no data
    std::vector<std::pair<uint64_t, uint64_t>> Data;
    struct TValue {
        uint16_t Tag;
        int64_t At;
        uint64_t Size;
    };
    std::vector<TValue> Values; // every out-of-line value, when asked for
    // Every start/length pair of the maker's data found (a preview), when
    // values are asked for: the start tag, where the data starts (counted
    // from the note's first byte) and its length.
    std::vector<TValue> DataPairs;

    // Whether an IFD was read at Pos.
    bool HasReadIFDAt(uint32_t Pos) const;
    // OffsetFields sorted, each once: two pointers to one nested IFD must
    // not shift it twice.
    void SortOffsetFields();
};

// Reads a note's IFDs one way. Limit is how far past the note's first byte
// values may lie: a first pass sees the note and zeros behind it (so that
// what it decides depends on the note alone), a second the block itself, to
// find out how far the note's own structures really reach.
class TNoteReader {
public:
    // InBlock: the reader sees the block, not the note alone.
    // AllowFar: values and nested IFDs beyond what the first pass sees are
    // taken as they are, to be read in the block (for a maker we know, always).
    // BlockRest: the bytes of the block from the note's first byte on; a
    // value that a reading from the TIFF header finds wholly beyond them
    // addresses the file, not the block.
    TNoteReader(const uint8_t* Note, uint32_t Size, uint64_t Available, bool BigEndian, const TNoteFormat* Format,
                bool InBlock, bool AllowFar = false, uint64_t BlockRest = UINT64_MAX)
        : Note_(Note), Size_(Size), Available_(Available), Order_(BigEndian), Format_(Format), InBlock_(InBlock),
          AllowFar_(AllowFar || Format), BlockRest_(BlockRest)
    {
    }

    // The IFD at Pos read with offsets counted from -R.Base; false when it
    // does not fit that way.
    bool ReadIFD(uint32_t Pos, TReading& R, int Depth = 0) const;

    // Asks for the position of every number read, for converting the byte order.
    void RecordNumbers() { Numbers_ = true; }
    // Asks for the place of every out-of-line value, and reads on past
    // values that do not lie in the note.
    void RecordValues() { Values_ = true; }
    // Reads a sub-IFD stored as a block of bytes as an IFD only where First
    // read one: the first pass, which sees the note alone. The block around
    // the note must not make an IFD of it.
    void ByteIFDsAsIn(const TReading& First) { ByteIFDs_ = &First; }

private:
    // One directory entry as read: P is where its value lies, counted from
    // the note's first byte.
    struct TEntry {
        uint16_t Tag, Type;
        uint64_t Bytes;
        uint32_t Field; // position of its value or offset
        int64_t P;
        uint32_t Unit; // bytes per number
    };
    // Per pair of data tags of a directory: the start's field and position,
    // and the length.
    struct TDataFound {
        std::optional<std::pair<uint32_t, int64_t>> Start;
        std::optional<uint32_t> Length;
        uint16_t Tag = 0;
    };
    using TDataPairsFound = TDataFound[TNoteFormat::DataPairs];

    void ReadDirectory(uint32_t Pos, uint32_t Count, TReading& R, int Depth) const;
    TEntry EntryAt(uint32_t At, const TReading& R) const;
    bool ReadEntry(const TEntry& E, TReading& R, int Depth, TDataPairsFound& Found) const;
    bool ReadByteSubIFD(const TEntry& E, TReading& R, int Depth) const;
    bool ReadSubIFD(const TEntry& E, TReading& R, int Depth) const;
    bool ReadValue(const TEntry& E, TReading& R) const;
    void FindDataTag(const TEntry& E, const TReading& R, TDataPairsFound& Found) const;
    void ReadData(TReading& R, const TDataPairsFound& Found) const;

    bool Inside(uint64_t Pos, uint64_t Length) const { return Pos <= Available_ && Length <= Available_ - Pos; }
    bool SubIFDHeaderAt(uint64_t Pos) const;
    void Number(TReading& R, uint32_t Pos, uint8_t Size) const
    {
        if (Numbers_ && Size > 1)
            R.Numbers.emplace_back(Pos, Size);
    }
    TNoteFormat::TDataPair DataPair(const TReading& R, size_t K) const;
    uint64_t Limit() const { return InBlock_ ? Available_ : uint64_t{Size_} + MaxCarried; }
    bool Far(int64_t Pos, uint64_t Length) const;
    bool Outside(const TReading& R, int64_t Pos, uint64_t Length) const;
    static void Note(TReading& R, uint64_t Pos, uint64_t Length);

    const uint8_t* Note_;
    uint32_t Size_;
    uint64_t Available_;
    TByteOrder Order_;
    const TNoteFormat* Format_;
    bool InBlock_;
    bool AllowFar_;
    uint64_t BlockRest_;
    bool Numbers_ = false;
    bool Values_ = false;
    const TReading* ByteIFDs_ = nullptr;
};

} // namespace makernote
