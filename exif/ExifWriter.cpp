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
};

struct TLayout {
    std::array<TIFDLayout, IFDCount> IFD;
    uint32_t ThumbnailOffset = 0;
    uint32_t ThumbnailSize = 0;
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
    const TLayout none{};
    return PointerValue(none, IFD, Tag).has_value();
}

std::unique_ptr<TIFDField_LONG> Placeholder(uint16_t Tag)
{
    const uint32_t zero = 0;
    return std::make_unique<TIFDField_LONG>(Tag, &zero, 1, false);
}

void RemoveTag(TIFDList& List, uint16_t Tag)
{
    for (int i = List.Count() - 1; i >= 0; --i)
        if (List.GetField(i)->Tag == Tag)
            List.Delete(i);
}

bool HasTag(const TIFDList& List, uint16_t Tag)
{
    for (int i = 0; i < List.Count(); ++i)
        if (List.GetField(i)->Tag == Tag)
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
    const uint8_t raw[8] = {uint8_t(Numerator), uint8_t(Numerator >> 8), uint8_t(Numerator >> 16),
                            uint8_t(Numerator >> 24), uint8_t(Denominator), uint8_t(Denominator >> 8),
                            uint8_t(Denominator >> 16), uint8_t(Denominator >> 24)};
    List.Add(std::make_unique<TIFDField_Rational>(Tag, raw, 1, false));
}

// The thumbnail is written as a JPEG (0x0201/0x0202), so IFD1 must describe
// a JPEG: what described an old uncompressed one would make readers take
// the new bytes for pixels, and old dimensions no longer match.
void DescribeJpegThumbnail(TIFDList& IFD1)
{
    for (uint16_t tag : {tagImageWidth, tagImageLength, tagBitsPerSample, tagPhotometricInterpretation,
                         tagStripOffsets, tagSamplesPerPixel, tagRowsPerStrip, tagStripByteCounts,
                         tagPlanarConfiguration})
        RemoveTag(IFD1, tag);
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
    std::array<uint8_t, 4> version;
    std::copy_n(ExifVersion, 4, version.begin());
    for (const auto& [tag, needed] : VersionedTags)
        if (HasTag(Exif, tag) && std::lexicographical_compare(version.begin(), version.end(), needed, needed + 4))
            std::copy_n(needed, 4, version.begin());
    for (int i = 0; i < Exif.Count(); ++i) {
        const auto* f = dynamic_cast<const TIFDField_BYTE*>(Exif.GetField(i));
        if (!f || f->Tag != tagExifVersion || f->Values.size() != 4)
            continue;
        if (!std::all_of(f->Values.begin(), f->Values.end(), [](uint8_t c) { return c >= '0' && c <= '9'; }))
            continue;
        if (std::lexicographical_compare(version.begin(), version.end(), f->Values.begin(), f->Values.end()))
            std::copy_n(f->Values.begin(), 4, version.begin());
    }
    return version;
}

// TIFF wants every value to start on a word boundary: an odd value is
// followed by one zero byte.
uint32_t Padded(uint32_t Size)
{
    return Size + (Size & 1);
}

TLayout LayOut(TExifData& E)
{
    TLayout l;
    TIFDList* lists[IFDCount] = {&E.IFD0, &E.IFD1, &E.ExifIFD, &E.GPSIFD, &E.InteropIFD};
    uint32_t next = HeaderSize;
    for (int k = 0; k < IFDCount; ++k) {
        TIFDLayout& d = l.IFD[k];
        d.List = lists[k];
        // IFD0, IFD1 and the Exif IFD are always written; the GPS and
        // Interoperability IFDs only when they hold fields: an empty GPS IFD
        // says the photo has a location, and readers miss its required tags.
        d.Written = (k != idxInterop && k != idxGPS) || d.List->Count() > 0;
        if (!d.Written)
            continue;
        d.Entries = std::min<uint32_t>(static_cast<uint32_t>(d.List->Count()), MaxEntries);
        for (uint32_t i = 0; i < d.Entries; ++i) {
            const TCustomIFDField* f = d.List->GetField(static_cast<int>(i));
            if (!IsPointer(k, f->Tag) && f->GetDataSize() > 4)
                d.DataSize += Padded(f->GetDataSize());
        }
        d.Offset = next;
        next += d.Size();
    }
    l.ThumbnailOffset = next;
    l.ThumbnailSize = static_cast<uint32_t>(E.Thumbnail.Size());
    return l;
}

// One IFD with its value area, built in memory and appended to Dest.
void WriteIFD(TStream& Dest, const TLayout& L, int K, TByteOrder Order)
{
    const TIFDLayout& d = L.IFD[K];
    const bool bigEndian = Order.IsBigEndian();
    std::vector<uint8_t> dir(2 + 12 * size_t{d.Entries} + 4);
    TMemoryStream values;

    Order.PutWord(dir.data(), static_cast<uint16_t>(d.Entries));
    uint32_t valueOffset = d.DataOffset();
    for (uint32_t i = 0; i < d.Entries; ++i) {
        const TCustomIFDField& f = *d.List->GetField(static_cast<int>(i));
        uint8_t* e = dir.data() + 2 + 12 * size_t{i};
        Order.PutWord(e, f.Tag);
        if (const auto pointer = PointerValue(L, K, f.Tag)) {
            Order.PutWord(e + 2, ftLONG);
            Order.PutLong(e + 4, 1);
            Order.PutLong(e + 8, *pointer);
            continue;
        }
        Order.PutWord(e + 2, f.GetFieldType());
        Order.PutLong(e + 4, f.GetCount());
        if (!f.GetInlineValue(e + 8, bigEndian)) {
            Order.PutLong(e + 8, valueOffset);
            // A maker note's own offsets may have to follow it to its new place.
            if (const auto* note = dynamic_cast<const TIFDField_MakerNote*>(&f); note && K == idxExif)
                note->WriteMoved(values, valueOffset);
            else if (const auto* ifd = dynamic_cast<const TIFDField_MovedIFD*>(&f))
                ifd->WriteMoved(values, valueOffset, bigEndian); // a maker's IFD: its offsets move too
            else
                f.WriteData(values, bigEndian);
            valueOffset += Padded(f.GetDataSize());
            if (f.GetDataSize() & 1) {
                const uint8_t pad = 0;
                values.WriteBuffer(&pad, 1);
            }
        }
    }
    const uint32_t link = K == idxIFD0 ? L.IFD[idxIFD1].Offset : 0;
    Order.PutLong(dir.data() + dir.size() - 4, link);

    // Every offset already written relies on the value area being exactly
    // as large as the layout said.
    if (values.Size() != d.DataSize)
        throw std::logic_error("Exif writer: value area differs from its layout");
    Dest.WriteBuffer(dir.data(), static_cast<int64_t>(dir.size()));
    Dest.CopyFrom(values);
}

} // namespace

void TExifData::AddRequiredMinimum()
{
    constexpr uint16_t tagYCbCrPositioning = 0x0213;
    constexpr uint16_t tagComponentsConfiguration = 0x9101;
    constexpr uint16_t tagFlashpixVersion = 0xA000;
    constexpr uint16_t tagColorSpace = 0xA001;
    constexpr uint8_t componentsYCbCr[4] = {1, 2, 3, 0};
    constexpr uint8_t flashpix10[4] = {'0', '1', '0', '0'};

    if (IFD0.Count() == 0) {
        PutRationalIfAbsent(IFD0, tagXResolution, 72, 1);
        PutRationalIfAbsent(IFD0, tagYResolution, 72, 1);
        PutShort(IFD0, tagResolutionUnit, ResolutionUnitInch);
        PutShort(IFD0, tagYCbCrPositioning, 1); // centred, as libjpeg samples
    }
    if (ExifIFD.Count() == 0) {
        ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(tagComponentsConfiguration, componentsYCbCr, 4));
        ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(tagFlashpixVersion, flashpix10, 4));
        PutShort(ExifIFD, tagColorSpace, 1); // sRGB
    }
}

void TExifData::SaveToStream(TStream& Dest, bool BigEndian)
{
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
    const std::array<uint8_t, 4> version = VersionToWrite(ExifIFD);
    ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(tagExifVersion, version.data(), 4));
    // A loaded 0xA005 points into the old block: it is either re-aimed at the
    // Interoperability IFD we write, or dropped.
    if (InteropIFD.Count() > 0)
        ExifIFD.AddOrReplace(Placeholder(tagInteropIFDPointer));
    else
        RemoveTag(ExifIFD, tagInteropIFDPointer);

    for (TIFDList* list : {&IFD0, &IFD1, &ExifIFD, &GPSIFD, &InteropIFD})
        list->Sort(CompareFieldTags);

    const TLayout layout = LayOut(*this);
    const TByteOrder order(BigEndian);

    uint8_t header[HeaderSize];
    header[0] = header[1] = BigEndian ? 0x4D : 0x49;
    order.PutWord(header + 2, 42);
    order.PutLong(header + 4, layout.IFD[idxIFD0].Offset);
    Dest.WriteBuffer(Identifier, sizeof Identifier);
    Dest.WriteBuffer(header, sizeof header);

    for (int k = 0; k < IFDCount; ++k)
        if (layout.IFD[k].Written)
            WriteIFD(Dest, layout, k, order);

    Dest.CopyFrom(Thumbnail);
}
