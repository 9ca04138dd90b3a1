#include "segments/JpegSegments.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "segments/MarkerReader.h"
#include "segments/MpfIndex.h"

namespace {

using JpegMarker::APP0;
using JpegMarker::APP1;
using JpegMarker::IsStandalone;
using JpegMarker::SOI;
using JpegMarker::SOS;

} // namespace

bool IsExifPayload(const uint8_t* Payload, uint64_t Size)
{
    // Any mix of capital and small letters, as the reader takes it.
    constexpr uint8_t Upper[4] = {'E', 'X', 'I', 'F'};
    if (Size < 6)
        return false;
    for (int I = 0; I < 4; ++I)
        if ((Payload[I] & ~0x20) != Upper[I])
            return false;
    return Payload[4] == 0 && Payload[5] == 0;
}

namespace {

// The APP1 segments that carry an Exif block: one whose payload starts with
// the identifier, and the segments that a payload too long for one segment
// was split into, each following directly on a full one. XMP, extended XMP
// and any other APP1 content are no part of it, wherever they stand.
class TExifSegments {
public:
    // Called for every marker in file order, with the payload of an APP1
    // segment; true when that segment belongs to an Exif block. Block()
    // then numbers the block from 1.
    bool Take(uint8_t Code, const uint8_t* Payload, uint32_t Size)
    {
        const bool Continues = Code == APP1 && Open_ && !StartsAnotherBlock(Payload, Size);
        const bool Starts = Code == APP1 && !Continues && IsExifPayload(Payload, Size);
        if (!Continues && !Starts) {
            Open_ = false;
            return false;
        }
        Block_ += Starts;
        Open_ = Size == MaxSegmentPayload;
        return true;
    }
    int Block() const { return Block_; }

private:
    static bool StartsWith(const uint8_t* Payload, uint32_t Size, const char* Text, uint32_t Length)
    {
        return Size >= Length && std::memcmp(Payload, Text, Length) == 0;
    }
    // A piece of our own split payload is arbitrary bytes; these heads mean
    // that a new structure begins instead.
    static bool StartsAnotherBlock(const uint8_t* Payload, uint32_t Size)
    {
        return IsExifPayload(Payload, Size) || StartsWith(Payload, Size, "http://ns.adobe.com/", 20);
    }

    bool Open_ = false; // the last segment was a full piece of an Exif block
    int Block_ = 0;
};

void WriteSegments(TStream& Dest, const uint8_t* Data, uint32_t Size, uint8_t Marker)
{
    while (Size > 0) {
        const uint32_t N = std::min(Size, MaxSegmentPayload);
        const uint32_t Length = N + 2;
        const uint8_t Head[4] = {0xFF, Marker, uint8_t(Length >> 8), uint8_t(Length & 0xFF)};
        Dest.WriteBuffer(Head, 4);
        Dest.WriteBuffer(Data, N);
        Data += N;
        Size -= N;
    }
}

// Writes a segment the rewrite keeps, unless Choose drops it; a payload that
// Choose changed gets its new length.
void KeepSegment(TStream& Dest, const TMarkerReader& Reader, std::vector<uint8_t> Payload, const TSegmentChooser* Choose)
{
    if (!Choose) {
        Reader.WriteSegment(Dest, Payload);
        return;
    }
    const size_t Before = Payload.size();
    if (!(*Choose)(Reader.Code(), Payload))
        return;
    if (Payload.size() == Before) {
        Reader.WriteSegment(Dest, Payload);
        return;
    }
    const uint32_t Length = uint32_t(std::min<size_t>(Payload.size(), MaxSegmentPayload)) + 2;
    const uint8_t Head[4] = {0xFF, Reader.Code(), uint8_t(Length >> 8), uint8_t(Length & 0xFF)};
    Dest.WriteBuffer(Head, 4);
    Dest.WriteBuffer(Payload.data(), Length - 2);
}

} // namespace

bool ExtractJpegSegment(TStream& Dest, TStream& Source, uint8_t Marker)
{
    TMarkerReader Reader(Source);
    if (!Reader.ReadSOI())
        return false;
    for (;;) {
        if (!Reader.Next())
            return false;
        const uint8_t Code = Reader.Code();
        if (Code == Marker) {
            if (!Reader.ReadLength())
                return false;
            Reader.CopyPayload(Dest);
        } else if (IsStandalone(Code)) {
            continue;
        } else if (Code == SOS) {
            return true;
        } else {
            if (!Reader.ReadLength())
                return false;
            Reader.Skip();
        }
    }
}

namespace {

// The walk of ExtractExifSegments; Dest may be null. TiffAt gets the
// position of the block's TIFF header in Source.
bool WalkExifSegments(TStream* Dest, TStream& Source, std::optional<int64_t>* TiffAt = nullptr)
{
    TMarkerReader Reader(Source);
    if (!Reader.ReadSOI())
        return false;
    TExifSegments Exif;
    for (;;) {
        if (!Reader.Next())
            return false;
        const uint8_t Code = Reader.Code();
        if (Code == APP1) {
            if (!Reader.ReadLength())
                return false;
            const int64_t At = Source.GetPosition();
            const std::vector<uint8_t> Payload = Reader.ReadPayload();
            const uint32_t Size = uint32_t(Payload.size());
            if (Exif.Take(Code, Payload.data(), Size) && Exif.Block() == 1) {
                if (Dest)
                    Dest->WriteBuffer(Payload.data(), Size);
                if (TiffAt && !*TiffAt)
                    *TiffAt = At + 6; // behind the identifier
            }
            continue;
        }
        Exif.Take(Code, nullptr, 0);
        if (IsStandalone(Code)) {
            continue;
        } else if (Code == SOS) {
            return true;
        } else {
            if (!Reader.ReadLength())
                return false;
            Reader.Skip();
        }
    }
}

} // namespace

bool ExtractExifSegments(TStream& Dest, TStream& Source)
{
    return WalkExifSegments(&Dest, Source);
}

std::optional<int64_t> LocateExifTiffHeader(TStream& Source)
{
    std::optional<int64_t> Tiff;
    if (!WalkExifSegments(nullptr, Source, &Tiff))
        return std::nullopt;
    return Tiff;
}

namespace {

// The walk of the rewrite up to and including the SOS marker; Source then
// stands right after FF DA and the rest is the caller's to copy. With
// KeepOtherApp1 only the APP1 segments of Exif blocks go; the others follow
// the new segments, unchanged and in their order.
bool RewriteHeader(TMemoryStream& Dest, TStream& Source, const void* Data, uint32_t Size, uint8_t Marker,
                   bool KeepOtherApp1 = false, const TSegmentChooser* Choose = nullptr)
{
    TMarkerReader Reader(Source);
    if (!Reader.ReadSOI())
        return false;
    WriteJpegMarker(Dest, SOI);
    TExifSegments Exif;
    TMemoryStream Kept, Others;
    bool First = true;
    for (;;) {
        if (!Reader.Next())
            return false;
        const uint8_t Code = Reader.Code();
        if (First) {
            // The new segments always stand right after SOI, whatever the input had there.
            WriteSegments(Dest, static_cast<const uint8_t*>(Data), Size, Marker);
            First = false;
        }
        if (KeepOtherApp1 && Code == APP1) {
            if (!Reader.ReadLength())
                return false;
            std::vector<uint8_t> Payload = Reader.ReadPayload();
            if (!Exif.Take(Code, Payload.data(), uint32_t(Payload.size())))
                KeepSegment(Kept, Reader, std::move(Payload), Choose);
            continue;
        }
        Exif.Take(Code, nullptr, 0);
        // Marker 0 (no segment has that code) replaces nothing and keeps APP0 too.
        if (Code == Marker || (Code == APP0 && Marker != 0)) {
            if (!Reader.ReadLength())
                return false;
            Reader.Skip();
        } else if (IsStandalone(Code)) {
            WriteJpegMarker(Others, Code);
        } else if (Code == SOS) {
            // A kept segment right behind a full last piece would read as
            // one more piece of the Exif block; a one-byte piece ends it.
            if (Kept.Size() > 0 && Size > 0 && Size % MaxSegmentPayload == 0) {
                const uint8_t End = 0;
                WriteSegments(Dest, &End, 1, Marker);
            }
            Dest.CopyFrom(Kept);
            Dest.CopyFrom(Others);
            WriteJpegMarker(Dest, SOS);
            return true;
        } else {
            if (!Reader.ReadLength())
                return false;
            if (Choose)
                KeepSegment(Others, Reader, Reader.ReadPayload(), Choose);
            else
                Reader.CopySegment(Others);
        }
    }
}

} // namespace

bool RewriteJpegSegments(TMemoryStream& Dest, TStream& Source, const void* Data, uint32_t Size, uint8_t Marker)
{
    if (!RewriteHeader(Dest, Source, Data, Size, Marker))
        return false;
    const int64_t Rest = Source.GetSize() - Source.GetPosition();
    Dest.CopyFrom(Source, std::max<int64_t>(0, Rest));
    return true;
}

namespace {

bool ReplaceFrontPart(TMemoryStream& Stream, const std::function<bool(TMemoryStream&, TStream&)>& Rewrite,
                      bool CutTrailer = false, uint64_t* TrailerBytes = nullptr)
{
    // Only the part before the picture data is built anew; the picture data
    // (nearly the whole file) is moved inside the stream's own buffer instead
    // of being copied into a second one.
    TMemoryStream Header;
    // The MPF index counts the primary image's length and where the images
    // behind it start: both move with what is rewritten here.
    const auto OldMpf = LocateMpfSegment(Stream);
    Stream.SetPosition(0);
    if (!Rewrite(Header, Stream))
        return false;
    const int64_t Rest = Stream.GetPosition();
    // A walk through the whole picture data: only when something needs its end.
    const auto End = CutTrailer || TrailerBytes || OldMpf
                         ? JpegEndAfterScan(Stream.Memory(), uint64_t(Stream.Size()), uint64_t(Rest))
                         : std::nullopt;
    // Without an EOI to end the picture at, nothing counts as behind it.
    const int64_t Tail = (CutTrailer && End ? int64_t(*End) : Stream.Size()) - Rest;
    if (TrailerBytes)
        *TrailerBytes = End ? uint64_t(Stream.Size()) - *End : 0;
    if (OldMpf) {
        if (const auto NewMpf = LocateMpfSegment(Header))
            MendMpfAfterRewrite(Header, *OldMpf, *NewMpf, End, Header.Size() - Rest);
    }
    const int64_t NewSize = Header.Size() + Tail;
    // Growing is the only step that can fail, and it keeps the content.
    if (NewSize > Stream.Size())
        Stream.SetSize(NewSize);
    std::memmove(Stream.Memory() + Header.Size(), Stream.Memory() + Rest, size_t(Tail));
    std::memcpy(Stream.Memory(), Header.Memory(), size_t(Header.Size()));
    Stream.SetSize(NewSize);
    Stream.Seek(0, TSeekOrigin::soEnd);
    return true;
}

bool ReplaceHeader(TMemoryStream& Stream, const void* Data, uint32_t Size, uint8_t Marker, bool KeepOtherApp1,
                   const TSegmentChooser* Choose = nullptr, bool CutTrailer = false, uint64_t* TrailerBytes = nullptr)
{
    return ReplaceFrontPart(
        Stream,
        [&](TMemoryStream& Header, TStream& Source) {
            return RewriteHeader(Header, Source, Data, Size, Marker, KeepOtherApp1, Choose);
        },
        CutTrailer, TrailerBytes);
}

} // namespace

bool ReplaceFront(TMemoryStream& Stream, const std::function<bool(TMemoryStream&, TStream&)>& Rewrite)
{
    return ReplaceFrontPart(Stream, Rewrite);
}

bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, uint32_t Size, uint8_t Marker)
{
    return ReplaceHeader(Stream, Data, Size, Marker, false);
}

bool ReplaceExifSegments(TMemoryStream& Stream, const void* Data, uint32_t Size)
{
    return ReplaceHeader(Stream, Data, Size, APP1, true);
}

bool FilterJpegSegments(TMemoryStream& Stream, const void* Data, uint32_t Size, bool KeepOtherApp1,
                        const TSegmentChooser& Choose, bool CutTrailer, uint64_t* TrailerBytes)
{
    const bool Result = ReplaceHeader(Stream, Data, Size, APP1, KeepOtherApp1, &Choose, CutTrailer, TrailerBytes);
    Stream.SetPosition(0);
    return Result;
}

std::optional<TPictureAfterExif> LocatePictureData(TStream& Source)
{
    const int64_t Origin = Source.GetPosition();
    std::optional<int64_t> Tiff;
    if (!WalkExifSegments(nullptr, Source, &Tiff) || !Tiff)
        return std::nullopt;
    const int64_t Picture = Source.GetPosition();
    // The rewrite without a block of its own: what it keeps in front of the picture data.
    Source.SetPosition(Origin);
    TMemoryStream Kept;
    if (!RewriteHeader(Kept, Source, nullptr, 0, APP1, true))
        return std::nullopt;
    return TPictureAfterExif{Picture - *Tiff, Kept.Size() - 2};
}

bool EditJpegSegments(TMemoryStream& Stream, const TSegmentChooser& Choose)
{
    const bool Result = ReplaceHeader(Stream, nullptr, 0, 0, false, &Choose);
    Stream.SetPosition(0);
    return Result;
}

bool DeleteExif(TMemoryStream& Stream)
{
    const bool Result = ReplaceJpegSegment(Stream, nullptr, 0, APP1);
    Stream.SetPosition(0);
    return Result;
}
