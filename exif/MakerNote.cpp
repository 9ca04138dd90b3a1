// A loaded maker note written where the writer puts it: the offsets that
// move with it rewritten (see MAKERNOTES.md).

#include <algorithm>

#include "exif/MakerNote.h"

namespace {

// Offsets from the TIFF header cannot address 0 (nothing) or before it; those
// into the file behind the block can address its first byte.
constexpr int64_t LowestMoved = 1, LowestOutside = 0;

// Value moved by Shift; none when that cannot be written: below Lowest, or
// past the range of an offset. A load leaves such an offset where it is.
std::optional<uint32_t> Added(uint32_t Value, int64_t Shift, int64_t Lowest)
{
    const int64_t Moved = int64_t{Value} + Shift;
    if (Moved < Lowest || Moved > int64_t{UINT32_MAX})
        return std::nullopt;
    return uint32_t(Moved);
}

// Adds Shift to the 32-bit offsets at Fields of Bytes; one that cannot take
// it stays as it was.
void AddToOffsets(std::vector<uint8_t>& Bytes, const std::vector<uint32_t>& Fields, bool BigEndian, int64_t Shift,
                  int64_t Lowest)
{
    const TByteOrder Order(BigEndian);
    for (const uint32_t Field : Fields) {
        if (uint64_t{Field} + 4 > Bytes.size())
            continue;
        if (const auto Moved = Added(Order.GetLong(Bytes.data() + Field), Shift, Lowest))
            Order.PutLong(Bytes.data() + Field, *Moved);
    }
}

} // namespace

TIFDField_MakerNote::TIFDField_MakerNote(uint16_t Tag, const void* Data, uint32_t Count, uint32_t Offset,
                                         TMakerNoteLayout ALayout)
    : TIFDField_UNDEFINED(Tag, Data, Count + ALayout.Carried), LoadedOffset(Offset), Layout(std::move(ALayout))
{
}

// An offset that counts from the TIFF header points as many bytes from the
// note (in front of it for a note that no reading fits) wherever the note
// stands: it moves by the distance from Layout.Base to the new place.
bool TIFDField_MakerNote::CanMoveTo(uint32_t NewOffset) const
{
    const TByteOrder Order(Layout.BigEndian);
    const int64_t Shift = int64_t{NewOffset} - int64_t{Layout.Base};
    return std::all_of(Layout.TiffOffsets.begin(), Layout.TiffOffsets.end(), [&](uint32_t Field) {
        return uint64_t{Field} + 4 > Values.size() ||
               Added(Order.GetLong(Values.data() + Field), Shift, LowestMoved).has_value();
    });
}

void TIFDField_MakerNote::WriteMoved(TStream& Stream, uint32_t NewOffset, int64_t OutsideShift) const
{
    std::vector<uint8_t> Bytes = Values;
    AddToOffsets(Bytes, Layout.TiffOffsets, Layout.BigEndian, int64_t{NewOffset} - int64_t{Layout.Base},
                 LowestMoved);
    // What lies past the block's end (behind the picture data) moves with
    // the file's tail; an offset that counts from the note, less the
    // distance the note moved.
    if (Layout.OutsideFromNote)
        AddToOffsets(Bytes, Layout.OutsideOffsets, Layout.NoteBigEndian,
                     OutsideShift - (int64_t{NewOffset} - int64_t{LoadedOffset}), LowestOutside);
    else
        AddToOffsets(Bytes, Layout.OutsideOffsets, Layout.BigEndian, OutsideShift, LowestOutside);
    // The footer tells where the note stands: where its offsets now count from.
    if (Layout.FooterAt && uint64_t{*Layout.FooterAt} + 4 <= Bytes.size())
        TByteOrder(Layout.BigEndian).PutLong(Bytes.data() + *Layout.FooterAt, NewOffset);
    if (!Bytes.empty())
        Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}
