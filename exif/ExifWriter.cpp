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

TLayout LayOut(TExifData& E)
{
    TLayout l;
    TIFDList* lists[IFDCount] = {&E.IFD0, &E.IFD1, &E.ExifIFD, &E.GPSIFD, &E.InteropIFD};
    uint32_t next = HeaderSize;
    for (int k = 0; k < IFDCount; ++k) {
        TIFDLayout& d = l.IFD[k];
        d.List = lists[k];
        // Every IFD is written, empty or not; an Interoperability IFD only
        // when it holds fields, since nothing points to it otherwise.
        d.Written = k != idxInterop || d.List->Count() > 0;
        if (!d.Written)
            continue;
        d.Entries = std::min<uint32_t>(static_cast<uint32_t>(d.List->Count()), MaxEntries);
        for (uint32_t i = 0; i < d.Entries; ++i) {
            const TCustomIFDField* f = d.List->GetField(static_cast<int>(i));
            if (!IsPointer(k, f->Tag) && f->GetDataSize() > 4)
                d.DataSize += f->GetDataSize();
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
            else
                f.WriteData(values, bigEndian);
            valueOffset += f.GetDataSize();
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

void TExifData::SaveToStream(TStream& Dest, bool BigEndian)
{
    // Placeholders for everything that points into the new layout; their
    // values come from the layout when they are written.
    IFD0.AddOrReplace(Placeholder(tagExifIFDPointer));
    IFD0.AddOrReplace(Placeholder(tagGPSIFDPointer));
    if (Thumbnail.Size() > 0) {
        IFD1.AddOrReplace(Placeholder(tagJPEGInterchangeFormat));
        IFD1.AddOrReplace(Placeholder(tagJPEGInterchangeFormatLength));
    }
    ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(tagExifVersion, ExifVersion, 4));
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
