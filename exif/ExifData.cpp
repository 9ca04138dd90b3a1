// The container and its reader: an APP1 payload turned into field lists.

#include "exif/ExifData.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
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

    // IFD0's Make, by which maker notes without a header of their own are known.
    std::string Make;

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
        const uint64_t Pos = TiffBase + TiffOffset;
        if (!Contains(Pos, 2))
            return 0;
        Reading_ = TiffOffset;
        const uint64_t Count = Order_.GetWord(Data_ + Pos);
        const uint64_t First = Pos + 2;
        for (uint64_t I = 0; I < Count; ++I) {
            const uint64_t At = First + I * EntrySize;
            if (!Contains(At, EntrySize))
                return 0;
            const TEntry Entry = DecodeEntry(At);
            List.Add(MakeField(Entry, Role));
            OnEntry(Entry);
        }
        const uint64_t Link = First + Count * EntrySize;
        return Contains(Link, 4) ? Long(Link) : 0;
    }

private:
    TEntry DecodeEntry(uint64_t At) const
    {
        const uint8_t* P = Data_ + At;
        return TEntry{Order_.GetWord(P), Order_.GetWord(P + 2), Order_.GetLong(P + 4), Order_.GetLong(P + 8), At + 8};
    }

    // Null for a type we do not keep or for values outside the block.
    std::unique_ptr<TCustomIFDField> MakeField(const TEntry& E, TIFDRole Role) const
    {
        // A number that pointed at no readable IFD would point at whatever the
        // writer puts there (our own IFD0, say) and be read as one next time:
        // it goes. So does one that points back at the IFD being read.
        if (Role == TIFDRole::Main && E.Tag == tagKodakIFD && (E.Type == ftLONG || E.Type == ftIFD) && E.Count == 1)
            return E.ValueField == Reading_ ? nullptr : MovedIFD(E);
        const auto Type = KeptType(E.Type);
        if (!Type)
            return nullptr;
        const uint64_t Bytes = uint64_t{E.Count} * Type->ElementSize;
        uint64_t At = E.ValuePos;
        if (E.Count > Type->InlineLimit) {
            At = TiffBase + E.ValueField;
            if (!Contains(At, Bytes))
                return nullptr;
        }
        // Entries may share one value; a hostile block could make every one of
        // 65535 entries copy the same megabytes. The fields of a real block
        // copy about its size in all, so a reading stops at twice that.
        if (Bytes > Budget_)
            return nullptr;
        Budget_ -= Bytes;
        if (Role == TIFDRole::Exif && E.Tag == tagMakerNote && E.Type == ftUNDEFINED && At != E.ValuePos)
            return MakerNote(E);
        return NewField(E, Bytes == 0 ? nullptr : Data_ + At, Order_.IsBigEndian());
    }

    // The note's offsets may point into the block around it; its layout is
    // read while the block is at hand.
    std::unique_ptr<TCustomIFDField> MakerNote(const TEntry& E) const
    {
        const uint64_t At = TiffBase + E.ValueField; // the caller checked the note's own bytes
        TMakerNoteLayout Layout =
            AnalyseMakerNote(Data_ + At, E.Count, Size_ - At, E.ValueField, Make);
        const std::vector<uint8_t> Bytes = CarriedMakerNote(Data_ + At, E.Count, Size_ - At, Layout);
        return std::make_unique<TIFDField_MakerNote>(E.Tag, Bytes.data(), E.Count, E.ValueField, std::move(Layout));
    }

    // The IFD and its values go along as one piece; null (the entry is then
    // dropped) when they do not all lie behind it in the block.
    std::unique_ptr<TCustomIFDField> MovedIFD(const TEntry& E) const
    {
        const uint64_t At = TiffBase + E.ValueField;
        if (!Contains(At, 2))
            return nullptr;
        auto Layout = AnalyseMovedIFD(Data_ + At, Size_ - At, E.ValueField, Order_.IsBigEndian());
        if (!Layout || Layout->Size > Budget_)
            return nullptr;
        Budget_ -= Layout->Size;
        return std::make_unique<TIFDField_MovedIFD>(E.Tag, E.Type, Data_ + At, E.ValueField, std::move(*Layout),
                                                    Order_.IsBigEndian());
    }

    const uint8_t* Data_;
    uint64_t Size_;
    TByteOrder Order_;
    mutable uint64_t Budget_; // value bytes the fields may still copy
    mutable uint32_t Reading_ = 0; // TIFF offset of the IFD being read
};

// A pointer is followed only when its entry is a LONG with a value (a count
// of 0 leaves the value field undefined: one camera's empty GPSInfo then
// pointed at its Exif IFD); of several, the last decides.
void NotePointer(const TEntry& E, uint16_t Tag, std::optional<uint32_t>& Target)
{
    if (E.Tag == Tag && E.Type == ftLONG && E.Count > 0)
        Target = E.ValueField;
}

// The pointers to the Exif, GPS and Interoperability IFDs are offsets
// whatever integer type a program gave them: geotagging tools write the GPS
// pointer as SLONG, newer TIFF writers as IFD. Followed as one value; the
// writer puts them back as LONG.
void NoteIFDPointer(const TEntry& E, uint16_t Tag, std::optional<uint32_t>& Target)
{
    if (E.Tag == Tag && E.Count == 1 && (E.Type == ftSLONG || E.Type == ftIFD))
        Target = E.ValueField;
    else
        NotePointer(E, Tag, Target);
}

bool IsExifIdentifier(const uint8_t* P)
{
    constexpr uint8_t Upper[4] = {'E', 'X', 'I', 'F'};
    for (int I = 0; I < 4; ++I)
        if ((P[I] & ~0x20) != Upper[I])
            return false;
    return P[4] == 0 && P[5] == 0;
}

} // namespace

std::string_view MakeOf(const TIFDList& IFD0)
{
    std::string_view Make;
    for (int I = 0; I < IFD0.Count(); ++I)
        if (const auto* F = dynamic_cast<const TIFDField_ASCII*>(IFD0.GetField(I)); F && F->Tag == tagMake)
            Make = F->Text;
    return Make;
}

void TExifData::Clear()
{
    IFD0.Clear();
    IFD1.Clear();
    ExifIFD.Clear();
    GPSIFD.Clear();
    InteropIFD.Clear();
    Thumbnail.Clear();
    LoadedBigEndian = false;
    ThumbnailOutsideBlock = false;
    PictureData.reset();
}

bool TExifData::LoadFromStream(TStream& Source)
{
    // Only the segments of the Exif block: an XMP segment in front of it
    // would otherwise become the head of the joined payload.
    TMemoryStream Block;
    if (!ExtractExifSegments(Block, Source))
        return false;
    return ParseExifBlock(Block);
}

bool TExifData::ParseExifBlock(TMemoryStream& Block)
{
    Clear();
    if (Block.Size() < MinimumBlockSize)
        return false;
    const uint8_t* Data = Block.Memory();
    if (!IsExifIdentifier(Data))
        return false;

    const bool BigEndian = Data[6] == 0x4D && Data[7] == 0x4D;
    LoadedBigEndian = BigEndian;
    TBlockReader Reader(Data, static_cast<uint64_t>(Block.Size()), BigEndian);

    std::optional<uint32_t> ExifIFDOffset, GPSIFDOffset, InteropIFDOffset, ThumbOffset, ThumbLength;
    // A pointer back to an IFD already read (an Interop pointer that holds
    // the offset of IFD0, say) is not followed: its entries would be read
    // and written a second time as those of another IFD.
    std::vector<uint32_t> Read = {Reader.Long(10)};
    const auto Unread = [&Read](const std::optional<uint32_t>& Offset) {
        if (!Offset || std::find(Read.begin(), Read.end(), *Offset) != Read.end())
            return false;
        Read.push_back(*Offset);
        return true;
    };
    const uint32_t Ifd1 = Reader.ReadIFD(
        Reader.Long(10), IFD0,
        [&](const TEntry& E) {
            NoteIFDPointer(E, tagExifIFDPointer, ExifIFDOffset);
            NoteIFDPointer(E, tagGPSIFDPointer, GPSIFDOffset);
        },
        TIFDRole::Main);
    Reader.Make = MakeOf(IFD0);
    if (Ifd1 != 0 && Unread(Ifd1)) {
        Reader.ReadIFD(Ifd1, IFD1, [&](const TEntry& E) {
            NotePointer(E, tagJPEGInterchangeFormat, ThumbOffset);
            NotePointer(E, tagJPEGInterchangeFormatLength, ThumbLength);
        });
    }
    if (Unread(ExifIFDOffset))
        Reader.ReadIFD(
            *ExifIFDOffset, ExifIFD, [&](const TEntry& E) { NoteIFDPointer(E, tagInteropIFDPointer, InteropIFDOffset); },
            TIFDRole::Exif);
    if (Unread(GPSIFDOffset))
        Reader.ReadIFD(*GPSIFDOffset, GPSIFD, [](const TEntry&) {});
    if (Unread(InteropIFDOffset))
        Reader.ReadIFD(*InteropIFDOffset, InteropIFD, [](const TEntry&) {});

    // A thumbnail that does not lie wholly inside the block is damaged (some
    // cameras overrun the block by a byte); a cut JPEG is of no use to
    // anyone, and the update replaces it anyway, so it loads as none.
    if (ThumbOffset && ThumbLength && *ThumbLength > 0) {
        ThumbnailOutsideBlock = !Reader.Contains(TiffBase + *ThumbOffset, *ThumbLength);
        if (!ThumbnailOutsideBlock) {
            Block.SetPosition(static_cast<int64_t>(TiffBase + *ThumbOffset));
            Thumbnail.CopyFrom(Block, *ThumbLength);
        }
    }
    return IFD0.Count() > 0;
}
