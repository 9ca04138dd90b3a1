// A maker's IFD that moves as one piece (see MovedIFD.h): the directory and
// what it addresses, packed, its offsets moved with it.

#include "exif/MovedIFD.h"

#include <algorithm>
#include <cstring>

#include "exif/NoteReader.h"

using namespace makernote;

std::optional<TMovedIFDLayout> AnalyseMovedIFD(const uint8_t* IFD, uint64_t Available, uint32_t Offset,
                                               bool BigEndian)
{
    if (Available < 2)
        return std::nullopt;
    const uint32_t Size = uint32_t(std::min<uint64_t>(Available, UINT32_MAX));
    TNoteReader Reader(IFD, Size, Size, BigEndian, nullptr, true);
    Reader.RecordNumbers();
    TReading R;
    R.Base = Offset;
    R.FromTiffHeader = true;
    if (!Reader.ReadIFD(0, R) || !R.PastEnd.empty())
        return std::nullopt;
    if (uint64_t{R.DirectoryEnd} + 4 > Available)
        return std::nullopt;
    R.SortOffsetFields();
    // Numbers that overlap one another could not be turned into the other
    // byte order consistently: such a piece is no IFD we move.
    auto& Numbers = R.Numbers;
    std::sort(Numbers.begin(), Numbers.end());
    Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
    for (size_t I = 1; I < Numbers.size(); ++I)
        if (Numbers[I - 1].first + Numbers[I - 1].second > Numbers[I].first)
            return std::nullopt;

    // The piece is the directory and what it addresses, packed behind it:
    // whatever else lies between them in the block (another IFD, an IPTC
    // record) stays behind.
    if (std::any_of(R.Items.begin(), R.Items.end(), [Available](const auto& Item) { return Item.second > Available; }))
        return std::nullopt;
    const TPacking Packing = Pack(uint64_t{R.DirectoryEnd} + 4, R.Items, 0);
    if (Packing.Size > UINT32_MAX)
        return std::nullopt;
    TMovedIFDLayout Layout;
    Layout.Pieces = Packing.Pieces;
    Layout.Size = uint32_t(Packing.Size);
    const TByteOrder Order(BigEndian);
    for (const uint32_t Field : R.OffsetFields) {
        const auto At = Packing.Where(Field);
        const auto To = Packing.Where(int64_t{Order.GetLong(IFD + Field)} - int64_t{Offset});
        if (At && To)
            Layout.TiffOffsets.push_back(TMovedIFDLayout::TOffset{uint32_t(*At), uint32_t(*To)});
    }
    for (const auto& [Pos, Bytes] : Numbers)
        if (const auto At = Packing.Where(Pos))
            Layout.Numbers.emplace_back(uint32_t(*At), Bytes);
    return Layout;
}

TIFDField_MovedIFD::TIFDField_MovedIFD(uint16_t Tag, uint16_t Type, const uint8_t* Data, uint32_t Offset,
                                       TMovedIFDLayout ALayout, bool ABigEndian)
    : TCustomIFDField(Tag), Values(ALayout.Size, 0), FieldType(Type), LoadedOffset(Offset),
      Layout(std::move(ALayout)), BigEndian(ABigEndian)
{
    for (const auto& P : Layout.Pieces)
        std::copy(Data + P.From, Data + P.To, Values.begin() + P.At);
    // Its offsets address the packed piece as it stood where it was loaded.
    const TByteOrder Order(BigEndian);
    for (const auto& [Field, Target] : Layout.TiffOffsets)
        Order.PutLong(Values.data() + Field, LoadedOffset + Target);
}

bool TIFDField_MovedIFD::GetInlineValue(uint8_t Value[4], bool) const
{
    std::memset(Value, 0, 4);
    return false;
}

bool TIFDField_MovedIFD::WriteData(TStream& Stream, bool) const
{
    Stream.WriteBuffer(Values.data(), int64_t(Values.size()));
    return true;
}

void TIFDField_MovedIFD::WriteMoved(TStream& Stream, uint32_t NewOffset, bool BigEndianOut) const
{
    std::vector<uint8_t> Bytes = Values;
    const TByteOrder Order(BigEndian);
    for (const auto& [Field, Target] : Layout.TiffOffsets)
        Order.PutLong(Bytes.data() + Field, uint32_t(std::min<uint64_t>(uint64_t{NewOffset} + Target, UINT32_MAX)));
    if (BigEndianOut != BigEndian)
        for (const auto& [Pos, Size] : Layout.Numbers)
            if (uint64_t{Pos} + Size <= Bytes.size())
                std::reverse(Bytes.begin() + Pos, Bytes.begin() + Pos + Size);
    Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}
