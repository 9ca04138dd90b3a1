// The container and its reader: an APP1 payload turned into field lists.

#include "exif/ExifData.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "exif/MakerNote.h"
#include "segments/JpegSegments.h"

namespace {

// TIFF offsets count from the byte-order mark, 6 bytes into the payload.
constexpr uint64_t TiffBase = 6;
constexpr uint64_t EntrySize = 12;
constexpr int64_t MinimumBlockSize = 32;

// One raw 12-byte entry.
struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t ValueField; // the value field read as one number
    uint64_t ValuePos;   // payload offset of the value field itself
};

// How a kept type stands in a block; InlineLimit is the largest count that
// still fits in the value field.
struct TTypeInfo {
    uint32_t ElementSize;
    uint32_t InlineLimit;
};

std::optional<TTypeInfo> KeptType(uint16_t Type)
{
    switch (Type) {
    case ftBYTE:
    case ftASCII:
    case ftSBYTE:
    case ftUNDEFINED: return TTypeInfo{1, 4};
    case ftSHORT:
    case ftSSHORT: return TTypeInfo{2, 2};
    case ftLONG:
    case ftSLONG:
    case ftFLOAT: return TTypeInfo{4, 1};
    case ftRATIONAL:
    case ftSRATIONAL:
    case ftDOUBLE: return TTypeInfo{8, 0}; // always at an offset
    default: return std::nullopt;
    }
}

std::unique_ptr<TCustomIFDField> NewField(const TEntry& E, const void* Data, bool BigEndian)
{
    switch (E.Type) {
    case ftBYTE: return std::make_unique<TIFDField_BYTE>(E.Tag, Data, E.Count);
    case ftASCII: return std::make_unique<TIFDField_ASCII>(E.Tag, Data, E.Count);
    case ftSHORT: return std::make_unique<TIFDField_SHORT>(E.Tag, Data, E.Count, BigEndian);
    case ftLONG: return std::make_unique<TIFDField_LONG>(E.Tag, Data, E.Count, BigEndian);
    case ftRATIONAL: return std::make_unique<TIFDField_Rational>(E.Tag, Data, E.Count, BigEndian);
    case ftUNDEFINED: return std::make_unique<TIFDField_UNDEFINED>(E.Tag, Data, E.Count);
    case ftSLONG: return std::make_unique<TIFDField_SLONG>(E.Tag, Data, E.Count, BigEndian);
    case ftSRATIONAL: return std::make_unique<TIFDField_SRational>(E.Tag, Data, E.Count, BigEndian);
    case ftSBYTE: return std::make_unique<TIFDField_SBYTE>(E.Tag, Data, E.Count, BigEndian);
    case ftSSHORT: return std::make_unique<TIFDField_SSHORT>(E.Tag, Data, E.Count, BigEndian);
    case ftFLOAT: return std::make_unique<TIFDField_FLOAT>(E.Tag, Data, E.Count, BigEndian);
    case ftDOUBLE: return std::make_unique<TIFDField_DOUBLE>(E.Tag, Data, E.Count, BigEndian);
    default: return nullptr;
    }
}

enum class TIFDRole { Other, Main, Exif };
constexpr uint16_t ftIFD = 13; // an offset to an IFD

// What the fields of one block may copy beyond twice its size.
constexpr uint64_t MinimumCopyBudget = 64 * 1024;

// Reads a payload in place. Nothing here touches a byte that Contains has
// not vouched for; offsets from the block are 32-bit, ranges 64-bit.
class TBlockReader {
public:
    TBlockReader(const uint8_t* Data, uint64_t Size, bool BigEndian)
        : Data_(Data), Size_(Size), Order_(BigEndian), Budget_(2 * Size + MinimumCopyBudget)
    {
    }

    bool Contains(uint64_t Offset, uint64_t Length) const
    {
        return Offset <= Size_ && Length <= Size_ - Offset;
    }

    uint32_t Long(uint64_t Offset) const { return Order_.GetLong(Data_ + Offset); }

    // Adds a field to List for every entry of the IFD at TiffOffset that is of
    // a kept type and whose values lie inside the block, and hands every
    // entry that lies inside the block to OnEntry. An IFD whose count lies
    // outside the block is no IFD; one whose table runs past the end keeps
    // the entries before that point. The result is the next-IFD link, 0 when
    // it is not inside the block.
    // Role: the 0th IFD may point to a maker's own IFD, the Exif IFD holds
    // the maker note; both get their layout read.
    template <class F>
    uint32_t ReadIFD(uint32_t TiffOffset, TIFDList& List, F&& OnEntry, TIFDRole Role = TIFDRole::Other) const
    {
        const uint64_t pos = TiffBase + TiffOffset;
        if (!Contains(pos, 2))
            return 0;
        const uint64_t count = Order_.GetWord(Data_ + pos);
        const uint64_t first = pos + 2;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = first + i * EntrySize;
            if (!Contains(at, EntrySize))
                return 0;
            const TEntry entry = DecodeEntry(at);
            List.Add(MakeField(entry, Role));
            OnEntry(entry);
        }
        const uint64_t link = first + count * EntrySize;
        return Contains(link, 4) ? Long(link) : 0;
    }

private:
    TEntry DecodeEntry(uint64_t At) const
    {
        const uint8_t* p = Data_ + At;
        return TEntry{Order_.GetWord(p), Order_.GetWord(p + 2), Order_.GetLong(p + 4), Order_.GetLong(p + 8), At + 8};
    }

    // Null for a type we do not keep or for values outside the block.
    std::unique_ptr<TCustomIFDField> MakeField(const TEntry& E, TIFDRole Role) const
    {
        if (Role == TIFDRole::Main && E.Tag == tagKodakIFD && (E.Type == ftLONG || E.Type == ftIFD) && E.Count == 1)
            if (auto moved = MovedIFD(E))
                return moved;
        const auto type = KeptType(E.Type);
        if (!type)
            return nullptr;
        const uint64_t bytes = uint64_t{E.Count} * type->ElementSize;
        uint64_t at = E.ValuePos;
        if (E.Count > type->InlineLimit) {
            at = TiffBase + E.ValueField;
            if (!Contains(at, bytes))
                return nullptr;
        }
        // Entries may share one value; a hostile block could make every one of
        // 65535 entries copy the same megabytes. The fields of a real block
        // copy about its size in all, so a reading stops at twice that.
        if (bytes > Budget_)
            return nullptr;
        Budget_ -= bytes;
        if (Role == TIFDRole::Exif && E.Tag == tagMakerNote && E.Type == ftUNDEFINED && at != E.ValuePos)
            return MakerNote(E);
        return NewField(E, bytes == 0 ? nullptr : Data_ + at, Order_.IsBigEndian());
    }

    // The note's offsets may point into the block around it; its layout is
    // read while the block is at hand.
    std::unique_ptr<TCustomIFDField> MakerNote(const TEntry& E) const
    {
        const uint64_t at = TiffBase + E.ValueField; // the caller checked the note's own bytes
        TMakerNoteLayout layout = AnalyseMakerNote(Data_ + at, E.Count, Size_ - at, E.ValueField, Order_.IsBigEndian());
        const std::vector<uint8_t> bytes = CarriedMakerNote(Data_ + at, E.Count, Size_ - at, layout);
        return std::make_unique<TIFDField_MakerNote>(E.Tag, bytes.data(), E.Count, E.ValueField, std::move(layout));
    }

    // The IFD and its values go along as one piece; null (the entry is then
    // kept as a plain number, or dropped as an IFD) when they do not all
    // lie behind it in the block.
    std::unique_ptr<TCustomIFDField> MovedIFD(const TEntry& E) const
    {
        const uint64_t at = TiffBase + E.ValueField;
        if (!Contains(at, 2))
            return nullptr;
        auto layout = AnalyseMovedIFD(Data_ + at, Size_ - at, E.ValueField, Order_.IsBigEndian());
        if (!layout || layout->Size > Budget_)
            return nullptr;
        Budget_ -= layout->Size;
        return std::make_unique<TIFDField_MovedIFD>(E.Tag, E.Type, Data_ + at, E.ValueField, std::move(*layout),
                                                    Order_.IsBigEndian());
    }

    const uint8_t* Data_;
    uint64_t Size_;
    TByteOrder Order_;
    mutable uint64_t Budget_; // value bytes the fields may still copy
};

// A pointer is followed only when its entry is a LONG with a value (a count
// of 0 leaves the value field undefined: one camera's empty GPSInfo then
// pointed at its Exif IFD); of several, the last decides.
void NotePointer(const TEntry& E, uint16_t Tag, std::optional<uint32_t>& Target)
{
    if (E.Tag == Tag && E.Type == ftLONG && E.Count > 0)
        Target = E.ValueField;
}

bool IsExifIdentifier(const uint8_t* P)
{
    constexpr uint8_t upper[4] = {'E', 'X', 'I', 'F'};
    for (int i = 0; i < 4; ++i)
        if ((P[i] & ~0x20) != upper[i])
            return false;
    return P[4] == 0 && P[5] == 0;
}

} // namespace

void TExifData::Clear()
{
    IFD0.Clear();
    IFD1.Clear();
    ExifIFD.Clear();
    GPSIFD.Clear();
    InteropIFD.Clear();
    Thumbnail.Clear();
    LoadedBigEndian = false;
}

bool TExifData::LoadFromStream(TStream& Source)
{
    // Only the segments of the Exif block: an XMP segment in front of it
    // would otherwise become the head of the joined payload.
    TMemoryStream block;
    if (!ExtractExifSegments(block, Source))
        return false;
    return ParseExifBlock(block);
}

bool TExifData::ParseExifBlock(TMemoryStream& Block)
{
    Clear();
    if (Block.Size() < MinimumBlockSize)
        return false;
    const uint8_t* data = Block.Memory();
    if (!IsExifIdentifier(data))
        return false;

    const bool bigEndian = data[6] == 0x4D && data[7] == 0x4D;
    LoadedBigEndian = bigEndian;
    const TBlockReader reader(data, static_cast<uint64_t>(Block.Size()), bigEndian);

    std::optional<uint32_t> exifIFD, gpsIFD, interopIFD, thumbOffset, thumbLength;
    const uint32_t ifd1 = reader.ReadIFD(
        reader.Long(10), IFD0,
        [&](const TEntry& e) {
            NotePointer(e, tagExifIFDPointer, exifIFD);
            NotePointer(e, tagGPSIFDPointer, gpsIFD);
        },
        TIFDRole::Main);
    if (ifd1 != 0) {
        reader.ReadIFD(ifd1, IFD1, [&](const TEntry& e) {
            NotePointer(e, tagJPEGInterchangeFormat, thumbOffset);
            NotePointer(e, tagJPEGInterchangeFormatLength, thumbLength);
        });
    }
    if (exifIFD)
        reader.ReadIFD(
            *exifIFD, ExifIFD, [&](const TEntry& e) { NotePointer(e, tagInteropIFDPointer, interopIFD); },
            TIFDRole::Exif);
    if (gpsIFD)
        reader.ReadIFD(*gpsIFD, GPSIFD, [](const TEntry&) {});
    if (interopIFD)
        reader.ReadIFD(*interopIFD, InteropIFD, [](const TEntry&) {});

    // A thumbnail that does not lie wholly inside the block is damaged (some
    // cameras overrun the block by a byte); a cut JPEG is of no use to
    // anyone, and the update replaces it anyway, so it loads as none.
    if (thumbOffset && thumbLength && *thumbLength > 0 && reader.Contains(TiffBase + *thumbOffset, *thumbLength)) {
        Block.SetPosition(static_cast<int64_t>(TiffBase + *thumbOffset));
        Thumbnail.CopyFrom(Block, *thumbLength);
    }
    return IFD0.Count() > 0;
}
