/*
 * Finds, reads and corrects the index of further pictures stored behind a JPEG's primary image.
 * LocateMpfSegment finds the segment in a stream, ReadMpfIndex parses its payload into entries
 * that remember where they stood, and WriteMpfEntry puts changed numbers back at those places.
 * MendMpfAfterRewrite combines these after the front part has changed its length; the old end of
 * the primary image that it takes is the value JpegEndAfterScan computes.
 */
#include "segments/MpfIndex.h"

#include <cstring>

#include "segments/ByteRange.h"
#include "segments/MarkerReader.h"

namespace {

using JpegMarker::APP2;
using JpegMarker::EOI;
constexpr uint16_t tagMpEntry = 0xB002;
constexpr uint16_t typeUndefined = 7;
constexpr uint32_t EntryBytes = 16;
constexpr uint32_t MaxEntries = 256; // no camera stores more than a handful

// Bytes may be at most 4. The bytes 01 02 give 0x0102 in big-endian order and 0x0201 in
// little-endian order.
uint32_t Get(const uint8_t* P, int Bytes, bool BigEndian)
{
    uint32_t V = 0;
    for (int I = 0; I < Bytes; ++I)
        V |= uint32_t(P[BigEndian ? I : Bytes - 1 - I]) << (8 * (Bytes - 1 - I));
    return V;
}

void Put32(uint8_t* P, uint32_t V, bool BigEndian)
{
    for (int I = 0; I < 4; ++I)
        P[BigEndian ? I : 3 - I] = uint8_t(V >> (8 * (3 - I)));
}

} // namespace

std::optional<TMpfIndex> ReadMpfIndex(const uint8_t* Payload, uint64_t Size)
{
    // The 8 bytes are the TIFF header: byte order, the number 42 and the offset of the IFD. The
    // size is tested first so that the comparisons stay inside the payload.
    if (Size < MpfTiffHeaderAt + 8 || std::memcmp(Payload, "MPF\0", 4) != 0)
        return std::nullopt;
    const uint8_t* Tiff = Payload + MpfTiffHeaderAt;
    const uint64_t TiffSize = Size - MpfTiffHeaderAt;
    TMpfIndex Index;
    if (std::memcmp(Tiff, "MM\0*", 4) == 0)
        Index.BigEndian = true;
    else if (std::memcmp(Tiff, "II*\0", 4) != 0)
        return std::nullopt;
    const bool BE = Index.BigEndian;
    const uint32_t IFD = Get(Tiff + 4, 4, BE);
    if (!Inside(IFD, 2, TiffSize))
        return std::nullopt;
    const uint32_t Count = Get(Tiff + IFD, 2, BE);
    // Count is multiplied in 64 bits; the test covers the whole table at once, so the loop can
    // read its 12-byte entries without further tests.
    if (!Inside(uint64_t(IFD) + 2, uint64_t(Count) * 12, TiffSize))
        return std::nullopt;
    for (uint32_t I = 0; I < Count; ++I) {
        const uint8_t* E = Tiff + IFD + 2 + 12 * I;
        if (Get(E, 2, BE) != tagMpEntry)
            continue;
        const uint32_t Bytes = Get(E + 4, 4, BE);
        const uint32_t At = Get(E + 8, 4, BE);
        // A TIFF value of up to 4 bytes stands in the entry itself instead of at an offset. As the
        // size is already a multiple of 16 here, that test turns away the empty list.
        if (Get(E + 2, 2, BE) != typeUndefined || Bytes % EntryBytes != 0 || Bytes / EntryBytes > MaxEntries ||
            Bytes <= 4 || !Inside(At, Bytes, TiffSize))
            return std::nullopt;
        for (uint32_t N = 0; N < Bytes / EntryBytes; ++N) {
            const uint8_t* M = Tiff + At + EntryBytes * N;
            TMpfEntry Entry;
            Entry.Attributes = Get(M, 4, BE);
            Entry.Size = Get(M + 4, 4, BE);
            Entry.Offset = Get(M + 8, 4, BE);
            // Counted from the payload, not from the TIFF header, because WriteMpfEntry gets the
            // payload: with At = 50 the second entry stands at 4 + 50 + 16 = 70.
            Entry.EntryAt = MpfTiffHeaderAt + At + EntryBytes * N;
            Index.Entries.push_back(Entry);
        }
        return Index;
    }
    return std::nullopt;
}

// Only size and offset are stored; the attributes in front of them and the last four bytes of the
// entry stay as they are. Entry must come from an index read from this same payload layout.
void WriteMpfEntry(uint8_t* Payload, const TMpfIndex& Index, const TMpfEntry& Entry)
{
    Put32(Payload + Entry.EntryAt + 4, Entry.Size, Index.BigEndian);
    Put32(Payload + Entry.EntryAt + 8, Entry.Offset, Index.BigEndian);
}

std::optional<TMpfSegment> LocateMpfSegment(TStream& Source)
{
    Source.SetPosition(0);
    TMarkerReader Reader(Source);
    std::optional<TMpfSegment> Found;
    if (!Reader.ReadSOI())
        return std::nullopt;
    while (Reader.Next()) {
        const uint8_t Code = Reader.Code();
        if (JpegMarker::IsStandalone(Code))
            continue;
        // The segment is reported only once SOS is reached, since ScanAt is known only then. A
        // stream that ends earlier gives none, even if an MPF segment was seen.
        if (Code == JpegMarker::SOS) {
            if (Found)
                Found->ScanAt = Source.GetPosition();
            Source.SetPosition(0);
            return Found;
        }
        if (!Reader.ReadLength())
            break;
        const int64_t At = Source.GetPosition();
        if (Code == APP2 && !Found && Reader.PayloadSize() >= 4) {
            char Head[4] = {};
            if (Source.Read(Head, 4) == 4 && std::memcmp(Head, "MPF\0", 4) == 0)
                Found = TMpfSegment{At, Reader.PayloadSize(), 0};
            // Back to the payload's start, because Skip moves by the full payload size from the
            // current position.
            Source.SetPosition(At);
        }
        Reader.Skip();
    }
    Source.SetPosition(0);
    return std::nullopt;
}

std::optional<uint64_t> JpegEndAfterScan(const uint8_t* Data, uint64_t Size, uint64_t ScanAt)
{
    // Right after FF DA: the scan header's length, then entropy-coded data,
    // in which FF is followed by 00 (a stuffed byte) or a restart marker;
    // any other marker ends the scan.
    uint64_t P = ScanAt;
    bool InSegment = true; // the bytes at P start a segment's length field
    while (P < Size) {
        if (InSegment) {
            if (!Inside(P, 2, Size))
                return std::nullopt;
            // The length counts its own two bytes, so adding it at the field's start lands right
            // behind the segment: 00 0C at 100 leads to 112. A length that leads past Size ends
            // the loop without a result.
            P += (uint64_t(Data[P]) << 8) | Data[P + 1];
            InSegment = false;
            continue;
        }
        const void* Hit = std::memchr(Data + P, 0xFF, size_t(Size - P));
        if (!Hit)
            return std::nullopt;
        // P now stands behind the FF; further FF bytes are fill in front of the code.
        P = uint64_t(static_cast<const uint8_t*>(Hit) - Data) + 1;
        while (P < Size && Data[P] == 0xFF)
            ++P;
        if (P >= Size)
            return std::nullopt;
        const uint8_t Code = Data[P++];
        if (Code == 0x00 || JpegMarker::IsStandalone(Code))
            continue;
        if (Code == EOI)
            return P;
        InSegment = true; // a table or the next scan's header
    }
    return std::nullopt;
}

void MendMpfAfterRewrite(TMemoryStream& Header, const TMpfSegment& Old, const TMpfSegment& New,
                         std::optional<uint64_t> OldEnd, int64_t TailShift)
{
    uint8_t* Payload = Header.Memory() + New.PayloadAt;
    auto Index = ReadMpfIndex(Payload, New.PayloadSize);
    if (!Index)
        return;
    // An image behind the primary one moved with the tail; the TIFF header
    // it counts from moved with the segment.
    const int64_t Shift = TailShift - (New.PayloadAt - Old.PayloadAt);
    for (size_t I = 0; I < Index->Entries.size(); ++I) {
        TMpfEntry& Entry = Index->Entries[I];
        if (I == 0) {
            // Without a known end, or with a first entry that does not describe the image at the
            // file's start, the stored size is left alone.
            if (!OldEnd || Entry.Offset != 0)
                continue;
            const int64_t End = int64_t(*OldEnd) + TailShift;
            if (End <= 0 || End > int64_t(UINT32_MAX))
                continue;
            Entry.Size = uint32_t(End);
        } else {
            const int64_t Moved = int64_t(Entry.Offset) + Shift;
            // An offset of 0 addresses no image behind the primary one and must stay 0. A result
            // that does not fit the 32-bit field is not written either.
            if (Entry.Offset == 0 || Moved <= 0 || Moved > int64_t(UINT32_MAX))
                continue;
            Entry.Offset = uint32_t(Moved);
        }
        WriteMpfEntry(Payload, *Index, Entry);
    }
}
