// The writer: a container turned into a fresh APP1 payload. The whole layout
// is computed first (LayOut), then the bytes go out front to back in one pass
// (WriteIFD), so every offset is known before the structure it points to.

#include "exif/ExifData.h"
#include "exif/MakerNote.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint8_t Identifier[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint32_t HeaderSize = 8;     // byte-order mark, 42, offset of the 0th IFD
constexpr uint32_t MaxEntries = 65535; // the entry count is a 16-bit number
constexpr uint8_t ExifVersion[4] = {'0', '2', '3', '0'};

// Thumbnail tags of IFD1.
enum : uint16_t {
    tagImageWidth = 0x0100,
    tagImageLength = 0x0101,
    tagBitsPerSample = 0x0102,
    tagCompression = 0x0103,
    tagPhotometricInterpretation = 0x0106,
    tagStripOffsets = 0x0111,
    tagSamplesPerPixel = 0x0115,
    tagRowsPerStrip = 0x0116,
    tagStripByteCounts = 0x0117,
    tagXResolution = 0x011A,
    tagYResolution = 0x011B,
    tagPlanarConfiguration = 0x011C,
    tagResolutionUnit = 0x0128,
};
constexpr uint16_t CompressionJpeg = 6;
constexpr uint16_t ResolutionUnitInch = 2;

// The IFDs in the order they are written.
enum TIFDIndex { idxIFD0, idxIFD1, idxExif, idxGPS, idxInterop, IFDCount };

// Where one IFD goes. Offsets and sizes are TIFF offsets and byte counts.
struct TIFDLayout {
    TIFDList* List = nullptr;
    bool Written = false;
    uint32_t Entries = 0;  // the first Entries fields of List are written
    uint32_t Offset = 0;   // of the entry count
    uint32_t DataSize = 0; // value area behind the link
    uint32_t Size() const { return 2 + 12 * Entries + 4 + DataSize; }
    uint32_t DataOffset() const { return Offset + 2 + 12 * Entries + 4; }
    // Zero bytes in front of the value of a field (its index): a maker note
    // goes where it reads as it was read (see PlaceMakerNotes).
    std::vector<std::pair<uint32_t, uint32_t>> Gaps;
    uint32_t GapBefore(uint32_t Field) const
    {
        for (const auto& [I, Size] : Gaps)
            if (I == Field)
                return Size;
        return 0;
    }
};

struct TLayout {
    std::array<TIFDLayout, IFDCount> IFD;
    uint32_t ThumbnailOffset = 0;
    uint32_t ThumbnailSize = 0;
    std::optional<TExifData::TPictureData> PictureData;
};

// The entries whose value is a position or a size in the block being written:
// written as LONG with count 1 and a value from the layout, recognised by tag
// in their own IFD only.
std::optional<uint32_t> PointerValue(const TLayout& L, int IFD, uint16_t Tag)
{
    switch (IFD) {
    case idxIFD0:
        if (Tag == tagExifIFDPointer)
            return L.IFD[idxExif].Offset;
        if (Tag == tagGPSIFDPointer)
            return L.IFD[idxGPS].Offset;
        break;
    case idxIFD1:
        if (Tag == tagJPEGInterchangeFormat)
            return L.ThumbnailOffset;
        if (Tag == tagJPEGInterchangeFormatLength)
            return L.ThumbnailSize;
        break;
    case idxExif:
        if (Tag == tagInteropIFDPointer)
            return L.IFD[idxInterop].Offset;
        break;
    default: break;
    }
    return std::nullopt;
}

bool IsPointer(int IFD, uint16_t Tag)
{
    const TLayout None{};
    return PointerValue(None, IFD, Tag).has_value();
}

// Entries that readers take for positions in the block (of an IFD or of
// data), and the sizes that go with those positions: SubIFDs, the strips,
// tiles and free space of a TIFF image, a JPEG stream and its tables,
// GlobalParametersIFD, KodakIFD, the Exif and GPS pointers, LeafSubIFD, the
// Interoperability pointer, Samsung's raw pointers, an HD Photo's image and
// alpha planes, ProfileIFD and Kodak's KDC_IFD. The GPS IFD numbers its own
// tags and holds none of them.
constexpr uint16_t OffsetTags[] = {0x0111, 0x0117, 0x0120, 0x0121, 0x0144, 0x0145, 0x014A, 0x0190,
                                   0x0201, 0x0202, 0x0207, 0x0208, 0x0209, 0x8290, 0x8769, 0x8825,
                                   0x888A, 0xA005, 0xA010, 0xBCC0, 0xBCC1, 0xBCC2, 0xBCC3, 0xC6F5, 0xFE00};

// The block is laid out afresh, so an offset that the writer does not aim
// itself would address whatever now stands where its target stood (a
// camera that gives IFD1 Exif and GPS pointers of its own, copies of
// IFD0's, left them pointing into our IFDs). Such entries go: IFD1 describes
// the thumbnail only, and nothing else needs them. A maker's IFD that the
// reader took along as one piece moves with its pointer and stays.
void RemoveForeignOffsets(TIFDList& List, int IFD)
{
    for (int I = List.Count() - 1; I >= 0; --I) {
        const TCustomIFDField* F = List.GetField(I);
        if (std::find(std::begin(OffsetTags), std::end(OffsetTags), F->Tag) != std::end(OffsetTags) &&
            !IsPointer(IFD, F->Tag) && !dynamic_cast<const TIFDField_MovedIFD*>(F))
            List.Delete(I);
    }
}

std::unique_ptr<TIFDField_LONG> Placeholder(uint16_t Tag)
{
    const uint32_t Zero = 0;
    return std::make_unique<TIFDField_LONG>(Tag, &Zero, 1, false);
}

void RemoveTag(TIFDList& List, uint16_t Tag)
{
    for (int I = List.Count() - 1; I >= 0; --I)
        if (List.GetField(I)->Tag == Tag)
            List.Delete(I);
}

bool HasTag(const TIFDList& List, uint16_t Tag)
{
    for (int I = 0; I < List.Count(); ++I)
        if (List.GetField(I)->Tag == Tag)
            return true;
    return false;
}

void PutShort(TIFDList& List, uint16_t Tag, uint16_t Value)
{
    List.AddOrReplace(std::make_unique<TIFDField_SHORT>(Tag, &Value, 1, false));
}

void PutRationalIfAbsent(TIFDList& List, uint16_t Tag, uint32_t Numerator, uint32_t Denominator)
{
    if (HasTag(List, Tag))
        return;
    const uint8_t Raw[8] = {uint8_t(Numerator), uint8_t(Numerator >> 8), uint8_t(Numerator >> 16),
                            uint8_t(Numerator >> 24), uint8_t(Denominator), uint8_t(Denominator >> 8),
                            uint8_t(Denominator >> 16), uint8_t(Denominator >> 24)};
    List.Add(std::make_unique<TIFDField_Rational>(Tag, Raw, 1, false));
}

// The thumbnail is written as a JPEG (0x0201/0x0202), so IFD1 must describe
// a JPEG: what described an old uncompressed one would make readers take
// the new bytes for pixels, and old dimensions no longer match.
void DescribeJpegThumbnail(TIFDList& IFD1)
{
    for (uint16_t Tag : {tagImageWidth, tagImageLength, tagBitsPerSample, tagPhotometricInterpretation,
                         tagStripOffsets, tagSamplesPerPixel, tagRowsPerStrip, tagStripByteCounts,
                         tagPlanarConfiguration})
        RemoveTag(IFD1, Tag);
    PutShort(IFD1, tagCompression, CompressionJpeg);
    PutRationalIfAbsent(IFD1, tagXResolution, 72, 1);
    PutRationalIfAbsent(IFD1, tagYResolution, 72, 1);
    if (!HasTag(IFD1, tagResolutionUnit))
        PutShort(IFD1, tagResolutionUnit, ResolutionUnitInch);
}

// Tags that exist only from a later Exif version on, with that version.
struct TVersionedTag {
    uint16_t Tag;
    const char* Version;
};
constexpr TVersionedTag VersionedTags[] = {
    {0x9010, "0231"}, {0x9011, "0231"}, {0x9012, "0231"}, // OffsetTime, -Original, -Digitized
    {0xA460, "0232"}, {0xA461, "0232"}, {0xA462, "0232"}, // CompositeImage and its counts
};

// The version to declare: a well-formed one above ours is kept, and so is
// the one that the tags held need, since tags of the newer versions are only
// valid under it; anything else becomes ours.
std::array<uint8_t, 4> VersionToWrite(const TIFDList& Exif)
{
    std::array<uint8_t, 4> Version;
    std::copy_n(ExifVersion, 4, Version.begin());
    for (const auto& [Tag, Needed] : VersionedTags)
        if (HasTag(Exif, Tag) && std::lexicographical_compare(Version.begin(), Version.end(), Needed, Needed + 4))
            std::copy_n(Needed, 4, Version.begin());
    for (int I = 0; I < Exif.Count(); ++I) {
        const auto* F = dynamic_cast<const TIFDField_BYTE*>(Exif.GetField(I));
        if (!F || F->Tag != tagExifVersion || F->Values.size() != 4)
            continue;
        if (!std::all_of(F->Values.begin(), F->Values.end(), [](uint8_t C) { return C >= '0' && C <= '9'; }))
            continue;
        if (std::lexicographical_compare(Version.begin(), Version.end(), F->Values.begin(), F->Values.end()))
            std::copy_n(F->Values.begin(), 4, Version.begin());
    }
    return Version;
}

// TIFF wants every value to start on a word boundary: an odd value is
// followed by one zero byte.
uint32_t Padded(uint32_t Size)
{
    return Size + (Size & 1);
}

TLayout LayOut(TExifData& E)
{
    TLayout L;
    TIFDList* Lists[IFDCount] = {&E.IFD0, &E.IFD1, &E.ExifIFD, &E.GPSIFD, &E.InteropIFD};
    uint32_t Next = HeaderSize;
    for (int K = 0; K < IFDCount; ++K) {
        TIFDLayout& D = L.IFD[K];
        D.List = Lists[K];
        // IFD0, IFD1 and the Exif IFD are always written; the GPS and
        // Interoperability IFDs only when they hold fields: an empty GPS IFD
        // says the photo has a location, and readers miss its required tags.
        D.Written = (K != idxInterop && K != idxGPS) || D.List->Count() > 0;
        if (!D.Written)
            continue;
        D.Entries = std::min<uint32_t>(static_cast<uint32_t>(D.List->Count()), MaxEntries);
        for (uint32_t I = 0; I < D.Entries; ++I) {
            const TCustomIFDField* F = D.List->GetField(static_cast<int>(I));
            if (!IsPointer(K, F->Tag) && F->GetDataSize() > 4)
                D.DataSize += Padded(F->GetDataSize());
        }
        D.Offset = Next;
        Next += D.Size();
    }
    L.ThumbnailOffset = Next;
    L.ThumbnailSize = static_cast<uint32_t>(E.Thumbnail.Size());
    L.PictureData = E.PictureData;
    return L;
}

// How far the file behind the block moves against the TIFF header when the
// new block ends at NewEnd.
int64_t OutsideShift(const TLayout& L, const TIFDField_MakerNote& Note, int64_t NewEnd)
{
    if (L.PictureData)
        return NewEnd + L.PictureData->Gap - L.PictureData->Before;
    return NewEnd - Note.Layout.BlockEnd;
}

// The block ends behind the thumbnail.
int64_t OutsideShift(const TLayout& L, const TIFDField_MakerNote& Note)
{
    return OutsideShift(L, Note, int64_t{L.ThumbnailOffset} + L.ThumbnailSize);
}

// Whether a note of a maker we do not know reads from the TIFF header or
// from itself can depend on where it stands: its offsets may fit either way
// by chance. Read again where the writer would put it, it must read as it
// was read when loaded, or its values would change on the next load (and
// its offsets on the next save). Nor may an offset that moves with it fall
// to 0 or below there. Where either fails, a few zero bytes in front of it move
// it until both hold; the first place tried (none added) is the one every
// note of a real camera keeps. They are added even where the block then
// outgrows one APP1 segment: the update then makes room with a smaller
// thumbnail or reports that there is none, rather than write a note that
// the next load reads otherwise.
void PlaceMakerNotes(TLayout& L, const TExifData& E)
{
    TIFDLayout& D = L.IFD[idxExif];
    if (!D.Written)
        return;
    const std::string_view Make = MakeOf(E.IFD0);
    uint32_t ValueOffset = D.DataOffset();
    const uint32_t End = L.ThumbnailOffset + L.ThumbnailSize;
    uint32_t Added = 0;
    for (uint32_t I = 0; I < D.Entries; ++I) {
        const TCustomIFDField* F = D.List->GetField(static_cast<int>(I));
        if (IsPointer(idxExif, F->Tag) || F->GetDataSize() <= 4)
            continue;
        if (const auto* Note = dynamic_cast<const TIFDField_MakerNote*>(F)) {
            const TMakerNoteReading Loaded = ReadingOf(Note->Layout);
            // The bytes from the note to the block's end do not change with the gap.
            const uint64_t Available = uint64_t{End} + Added - ValueOffset;
            for (uint32_t Gap = 0; Gap <= 0x20000; Gap = Gap == 0 ? 2 : Gap * 2) {
                const uint64_t NewEnd = uint64_t{End} + Added + Gap;
                if (!Note->CanMoveTo(ValueOffset + Gap))
                    continue;
                TMemoryStream Moved;
                Note->WriteMoved(Moved, ValueOffset + Gap, OutsideShift(L, *Note, int64_t(NewEnd)));
                const auto* Bytes = static_cast<const uint8_t*>(Moved.Memory());
                if (MakerNoteReading(Bytes, uint32_t(Moved.Size()), Available, ValueOffset + Gap, Make) == Loaded) {
                    if (Gap > 0)
                        D.Gaps.emplace_back(I, Gap);
                    ValueOffset += Gap;
                    Added += Gap;
                    break;
                }
            }
        }
        ValueOffset += Padded(F->GetDataSize());
    }
    if (Added == 0)
        return;
    D.DataSize += Added;
    for (int K = idxExif + 1; K < IFDCount; ++K)
        if (L.IFD[K].Written)
            L.IFD[K].Offset += Added;
    L.ThumbnailOffset += Added;
}

// One IFD with its value area, built in memory and appended to Dest.
void WriteIFD(TStream& Dest, const TLayout& L, int K, TByteOrder Order)
{
    const TIFDLayout& D = L.IFD[K];
    const bool BigEndian = Order.IsBigEndian();
    std::vector<uint8_t> Dir(2 + 12 * size_t{D.Entries} + 4);
    TMemoryStream Values;

    Order.PutWord(Dir.data(), static_cast<uint16_t>(D.Entries));
    uint32_t ValueOffset = D.DataOffset();
    for (uint32_t I = 0; I < D.Entries; ++I) {
        const TCustomIFDField& F = *D.List->GetField(static_cast<int>(I));
        uint8_t* E = Dir.data() + 2 + 12 * size_t{I};
        Order.PutWord(E, F.Tag);
        if (const auto Pointer = PointerValue(L, K, F.Tag)) {
            Order.PutWord(E + 2, ftLONG);
            Order.PutLong(E + 4, 1);
            Order.PutLong(E + 8, *Pointer);
            continue;
        }
        Order.PutWord(E + 2, F.GetFieldType());
        Order.PutLong(E + 4, F.GetCount());
        if (!F.GetInlineValue(E + 8, BigEndian)) {
            if (const uint32_t Gap = D.GapBefore(I); Gap > 0) {
                const std::vector<uint8_t> Zeros(Gap, 0);
                Values.WriteBuffer(Zeros.data(), Gap);
                ValueOffset += Gap;
            }
            Order.PutLong(E + 8, ValueOffset);
            // A maker note's own offsets may have to follow it to its new place.
            if (const auto* Note = dynamic_cast<const TIFDField_MakerNote*>(&F); Note && K == idxExif)
                Note->WriteMoved(Values, ValueOffset, OutsideShift(L, *Note));
            else if (const auto* Ifd = dynamic_cast<const TIFDField_MovedIFD*>(&F))
                Ifd->WriteMoved(Values, ValueOffset, BigEndian); // a maker's IFD: its offsets move too
            else
                F.WriteData(Values, BigEndian);
            ValueOffset += Padded(F.GetDataSize());
            if (F.GetDataSize() & 1) {
                const uint8_t Pad = 0;
                Values.WriteBuffer(&Pad, 1);
            }
        }
    }
    const uint32_t Link = K == idxIFD0 ? L.IFD[idxIFD1].Offset : 0;
    Order.PutLong(Dir.data() + Dir.size() - 4, Link);

    // Every offset already written relies on the value area being exactly
    // as large as the layout said.
    if (Values.Size() != D.DataSize)
        throw std::logic_error("Exif writer: value area differs from its layout");
    Dest.WriteBuffer(Dir.data(), static_cast<int64_t>(Dir.size()));
    Dest.CopyFrom(Values);
}

} // namespace

void TExifData::AddRequiredMinimum()
{
    constexpr uint16_t TagYCbCrPositioning = 0x0213;
    constexpr uint16_t TagComponentsConfiguration = 0x9101;
    constexpr uint16_t TagFlashpixVersion = 0xA000;
    constexpr uint16_t TagColorSpace = 0xA001;
    constexpr uint8_t ComponentsYCbCr[4] = {1, 2, 3, 0};
    constexpr uint8_t Flashpix10[4] = {'0', '1', '0', '0'};

    if (IFD0.Count() == 0) {
        PutRationalIfAbsent(IFD0, tagXResolution, 72, 1);
        PutRationalIfAbsent(IFD0, tagYResolution, 72, 1);
        PutShort(IFD0, tagResolutionUnit, ResolutionUnitInch);
        PutShort(IFD0, TagYCbCrPositioning, 1); // centred, as libjpeg samples
    }
    if (ExifIFD.Count() == 0) {
        ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(TagComponentsConfiguration, ComponentsYCbCr, 4));
        ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(TagFlashpixVersion, Flashpix10, 4));
        PutShort(ExifIFD, TagColorSpace, 1); // sRGB
    }
}

void TExifData::SaveToStream(TStream& Dest, bool BigEndian)
{
    // First, since what is left decides which IFDs are written (an Interop
    // IFD that held only such an entry is none).
    RemoveForeignOffsets(IFD0, idxIFD0);
    RemoveForeignOffsets(IFD1, idxIFD1);
    RemoveForeignOffsets(ExifIFD, idxExif);
    RemoveForeignOffsets(InteropIFD, idxInterop);

    // Placeholders for everything that points into the new layout; their
    // values come from the layout when they are written.
    IFD0.AddOrReplace(Placeholder(tagExifIFDPointer));
    if (GPSIFD.Count() > 0)
        IFD0.AddOrReplace(Placeholder(tagGPSIFDPointer));
    else
        RemoveTag(IFD0, tagGPSIFDPointer);
    if (Thumbnail.Size() > 0) {
        IFD1.AddOrReplace(Placeholder(tagJPEGInterchangeFormat));
        IFD1.AddOrReplace(Placeholder(tagJPEGInterchangeFormatLength));
        DescribeJpegThumbnail(IFD1);
    }
    const std::array<uint8_t, 4> Version = VersionToWrite(ExifIFD);
    ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(tagExifVersion, Version.data(), 4));
    // A loaded 0xA005 points into the old block: it is either re-aimed at the
    // Interoperability IFD we write, or dropped.
    if (InteropIFD.Count() > 0)
        ExifIFD.AddOrReplace(Placeholder(tagInteropIFDPointer));
    else
        RemoveTag(ExifIFD, tagInteropIFDPointer);

    for (TIFDList* List : {&IFD0, &IFD1, &ExifIFD, &GPSIFD, &InteropIFD})
        List->Sort(CompareFieldTags);

    TLayout Layout = LayOut(*this);
    PlaceMakerNotes(Layout, *this);
    const TByteOrder Order(BigEndian);

    uint8_t Header[HeaderSize];
    Header[0] = Header[1] = BigEndian ? 0x4D : 0x49;
    Order.PutWord(Header + 2, 42);
    Order.PutLong(Header + 4, Layout.IFD[idxIFD0].Offset);
    Dest.WriteBuffer(Identifier, sizeof Identifier);
    Dest.WriteBuffer(Header, sizeof Header);

    for (int K = 0; K < IFDCount; ++K)
        if (Layout.IFD[K].Written)
            WriteIFD(Dest, Layout, K, Order);

    Dest.CopyFrom(Thumbnail);
}
