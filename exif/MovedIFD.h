#pragma once
// IFDs of a maker's own that the 0th IFD points to (Kodak's 0x8290): their
// offsets count from the TIFF header like the block's own, so the IFD and
// its values move as one piece and the offsets move with it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "exif/CarriedPiece.h"
#include "exif/IFDField.h"

inline constexpr uint16_t tagKodakIFD = 0x8290;

struct TMovedIFDLayout {
    // The offsets in the piece: where each stands and what it addresses,
    // both counted from the piece's first byte.
    struct TOffset {
        uint32_t Field, Target;
    };
    std::vector<TOffset> TiffOffsets;
    // Position and size of every number in the piece, none overlapping: what
    // a write in the other byte order turns round.
    std::vector<std::pair<uint32_t, uint8_t>> Numbers;
    // The directory and the values it addresses, packed, without what lies
    // between them.
    using TPiece = TCarriedPiece;
    std::vector<TPiece> Pieces;
    uint32_t Size = 0; // of the piece
};

// Reads the IFD at TIFF offset Offset, Available bytes of the block readable
// from IFD on; nothing when it is no IFD or its values do not all lie
// behind it in the block.
std::optional<TMovedIFDLayout> AnalyseMovedIFD(const uint8_t* IFD, uint64_t Available, uint32_t Offset,
                                               bool BigEndian);

// Such an IFD as loaded: written as its pointer entry (count 1) with the
// piece in the value area.
class TIFDField_MovedIFD : public TCustomIFDField {
public:
    std::vector<uint8_t> Values;
    const uint16_t FieldType; // LONG or IFD, as loaded
    const uint32_t LoadedOffset;
    const TMovedIFDLayout Layout;
    const bool BigEndian; // of the offsets inside

    TIFDField_MovedIFD(uint16_t Tag, uint16_t Type, const uint8_t* Data, uint32_t Offset, TMovedIFDLayout ALayout,
                       bool ABigEndian);

    uint16_t GetFieldType() const override { return FieldType; }
    uint32_t GetCount() const override { return 1; }
    const void* GetData() const override { return Values.data(); }
    uint32_t GetDataSize() const override { return static_cast<uint32_t>(Values.size()); }
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;
    // Appends the piece as it must read at TIFF offset NewOffset in a block
    // of the byte order BigEndianOut.
    void WriteMoved(TStream& Stream, uint32_t NewOffset, bool BigEndianOut) const;
};
