#include "segments/JpegSegments.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "segments/MarkerReader.h"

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
    constexpr uint8_t upper[4] = {'E', 'X', 'I', 'F'};
    if (Size < 6)
        return false;
    for (int i = 0; i < 4; ++i)
        if ((Payload[i] & ~0x20) != upper[i])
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
        const bool continues = Code == APP1 && Open_ && !StartsAnotherBlock(Payload, Size);
        const bool starts = Code == APP1 && !continues && IsExifPayload(Payload, Size);
        if (!continues && !starts) {
            Open_ = false;
            return false;
        }
        Block_ += starts;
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
        const uint32_t n = std::min(Size, MaxSegmentPayload);
        const uint32_t length = n + 2;
        const uint8_t head[4] = {0xFF, Marker, uint8_t(length >> 8), uint8_t(length & 0xFF)};
        Dest.WriteBuffer(head, 4);
        Dest.WriteBuffer(Data, n);
        Data += n;
        Size -= n;
    }
}

} // namespace

bool ExtractJpegSegment(TStream& Dest, TStream& Source, uint8_t Marker)
{
    TMarkerReader reader(Source);
    if (!reader.ReadSOI())
        return false;
    for (;;) {
        if (!reader.Next())
            return false;
        const uint8_t code = reader.Code();
        if (code == Marker) {
            if (!reader.ReadLength())
                return false;
            reader.CopyPayload(Dest);
        } else if (IsStandalone(code)) {
            continue;
        } else if (code == SOS) {
            return true;
        } else {
            if (!reader.ReadLength())
                return false;
            reader.Skip();
        }
    }
}

bool ExtractExifSegments(TStream& Dest, TStream& Source)
{
    TMarkerReader reader(Source);
    if (!reader.ReadSOI())
        return false;
    TExifSegments exif;
    for (;;) {
        if (!reader.Next())
            return false;
        const uint8_t code = reader.Code();
        if (code == APP1) {
            if (!reader.ReadLength())
                return false;
            const std::vector<uint8_t> payload = reader.ReadPayload();
            const uint32_t size = uint32_t(payload.size());
            if (exif.Take(code, payload.data(), size) && exif.Block() == 1)
                Dest.WriteBuffer(payload.data(), size);
            continue;
        }
        exif.Take(code, nullptr, 0);
        if (IsStandalone(code)) {
            continue;
        } else if (code == SOS) {
            return true;
        } else {
            if (!reader.ReadLength())
                return false;
            reader.Skip();
        }
    }
}

namespace {

// The walk of the rewrite up to and including the SOS marker; Source then
// stands right after FF DA and the rest is the caller's to copy. With
// KeepOtherApp1 only the APP1 segments of Exif blocks go; the others follow
// the new segments, unchanged and in their order.
bool RewriteHeader(TMemoryStream& Dest, TStream& Source, const void* Data, uint32_t Size, uint8_t Marker,
                   bool KeepOtherApp1 = false)
{
    TMarkerReader reader(Source);
    if (!reader.ReadSOI())
        return false;
    WriteJpegMarker(Dest, SOI);
    TExifSegments exif;
    TMemoryStream kept, others;
    bool first = true;
    for (;;) {
        if (!reader.Next())
            return false;
        const uint8_t code = reader.Code();
        if (first) {
            // The new segments always stand right after SOI, whatever the input had there.
            WriteSegments(Dest, static_cast<const uint8_t*>(Data), Size, Marker);
            first = false;
        }
        if (KeepOtherApp1 && code == APP1) {
            if (!reader.ReadLength())
                return false;
            const std::vector<uint8_t> payload = reader.ReadPayload();
            if (!exif.Take(code, payload.data(), uint32_t(payload.size())))
                reader.WriteSegment(kept, payload);
            continue;
        }
        exif.Take(code, nullptr, 0);
        if (code == Marker || code == APP0) {
            if (!reader.ReadLength())
                return false;
            reader.Skip();
        } else if (IsStandalone(code)) {
            WriteJpegMarker(others, code);
        } else if (code == SOS) {
            // A kept segment right behind a full last piece would read as
            // one more piece of the Exif block; a one-byte piece ends it.
            if (kept.Size() > 0 && Size > 0 && Size % MaxSegmentPayload == 0) {
                const uint8_t end = 0;
                WriteSegments(Dest, &end, 1, Marker);
            }
            Dest.CopyFrom(kept);
            Dest.CopyFrom(others);
            WriteJpegMarker(Dest, SOS);
            return true;
        } else {
            if (!reader.ReadLength())
                return false;
            reader.CopySegment(others);
        }
    }
}

} // namespace

bool RewriteJpegSegments(TMemoryStream& Dest, TStream& Source, const void* Data, uint32_t Size, uint8_t Marker)
{
    if (!RewriteHeader(Dest, Source, Data, Size, Marker))
        return false;
    const int64_t rest = Source.GetSize() - Source.GetPosition();
    Dest.CopyFrom(Source, std::max<int64_t>(0, rest));
    return true;
}

namespace {

bool ReplaceHeader(TMemoryStream& Stream, const void* Data, uint32_t Size, uint8_t Marker, bool KeepOtherApp1)
{
    // Only the part before the picture data is built anew; the picture data
    // (nearly the whole file) is moved inside the stream's own buffer instead
    // of being copied into a second one.
    TMemoryStream header;
    Stream.SetPosition(0);
    if (!RewriteHeader(header, Stream, Data, Size, Marker, KeepOtherApp1))
        return false;
    const int64_t rest = Stream.GetPosition();
    const int64_t tail = Stream.Size() - rest;
    const int64_t newSize = header.Size() + tail;
    // Growing is the only step that can fail, and it keeps the content.
    if (newSize > Stream.Size())
        Stream.SetSize(newSize);
    std::memmove(Stream.Memory() + header.Size(), Stream.Memory() + rest, size_t(tail));
    std::memcpy(Stream.Memory(), header.Memory(), size_t(header.Size()));
    Stream.SetSize(newSize);
    Stream.Seek(0, TSeekOrigin::soEnd);
    return true;
}

} // namespace

bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, uint32_t Size, uint8_t Marker)
{
    return ReplaceHeader(Stream, Data, Size, Marker, false);
}

bool ReplaceExifSegments(TMemoryStream& Stream, const void* Data, uint32_t Size)
{
    return ReplaceHeader(Stream, Data, Size, APP1, true);
}

bool DeleteExif(TMemoryStream& Stream)
{
    const bool result = ReplaceJpegSegment(Stream, nullptr, 0, APP1);
    Stream.SetPosition(0);
    return result;
}
