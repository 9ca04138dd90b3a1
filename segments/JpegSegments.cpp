#include "segments/JpegSegments.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t SOI = 0xD8;
constexpr uint8_t SOS = 0xDA;
constexpr uint8_t TEM = 0x01;
constexpr uint8_t RST0 = 0xD0;
constexpr uint8_t RST7 = 0xD7;
constexpr uint8_t APP0 = 0xE0;
constexpr uint8_t APP1 = 0xE1;

bool ReadByte(TStream& Source, uint8_t& Byte)
{
    return Source.Read(&Byte, 1) == 1;
}

bool ReadSOI(TStream& Source)
{
    uint8_t b[2];
    return Source.Read(b, 2) == 2 && b[0] == 0xFF && b[1] == SOI;
}

// Reads the next marker. Fill bytes (any run of 0xFF before the code) are
// read over; so are stray bytes where a marker must begin, which some cameras
// leave behind a segment: like libjpeg, skip to the next 0xFF, and take FF 00
// there for more stray bytes, not for a marker. Neither is ever written back.
bool ReadMarker(TStream& Source, uint8_t& Code)
{
    uint8_t b = 0;
    for (;;) {
        do {
            if (!ReadByte(Source, b))
                return false;
        } while (b != 0xFF);
        do {
            if (!ReadByte(Source, b))
                return false;
        } while (b == 0xFF);
        if (b != 0x00) {
            Code = b;
            return true;
        }
    }
}

bool ReadLength(TStream& Source, uint8_t Raw[2], uint32_t& Length)
{
    if (Source.Read(Raw, 2) != 2)
        return false;
    Length = (uint32_t(Raw[0]) << 8) | Raw[1];
    return Length >= 2;
}

bool IsStandalone(uint8_t Code)
{
    return Code == TEM || (Code >= RST0 && Code <= RST7);
}

void WriteMarker(TStream& Dest, uint8_t Code)
{
    const uint8_t m[2] = {0xFF, Code};
    Dest.WriteBuffer(m, 2);
}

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

// The payload of the segment whose length field was just read.
std::vector<uint8_t> ReadPayload(TStream& Source, uint32_t Length)
{
    std::vector<uint8_t> payload(Length - 2);
    Source.ReadBuffer(payload.data(), int64_t(payload.size()));
    return payload;
}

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
    if (!ReadSOI(Source))
        return false;
    for (;;) {
        uint8_t code = 0;
        if (!ReadMarker(Source, code))
            return false;
        uint8_t raw[2];
        uint32_t length = 0;
        if (code == Marker) {
            if (!ReadLength(Source, raw, length))
                return false;
            Dest.CopyFrom(Source, length - 2);
        } else if (IsStandalone(code)) {
            continue;
        } else if (code == SOS) {
            return true;
        } else {
            if (!ReadLength(Source, raw, length))
                return false;
            Source.Seek(length - 2, TSeekOrigin::soCurrent);
        }
    }
}

bool ExtractExifSegments(TStream& Dest, TStream& Source)
{
    if (!ReadSOI(Source))
        return false;
    TExifSegments exif;
    for (;;) {
        uint8_t code = 0;
        if (!ReadMarker(Source, code))
            return false;
        uint8_t raw[2];
        uint32_t length = 0;
        if (code == APP1) {
            if (!ReadLength(Source, raw, length))
                return false;
            const std::vector<uint8_t> payload = ReadPayload(Source, length);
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
            if (!ReadLength(Source, raw, length))
                return false;
            Source.Seek(length - 2, TSeekOrigin::soCurrent);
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
    if (!ReadSOI(Source))
        return false;
    WriteMarker(Dest, SOI);
    TExifSegments exif;
    TMemoryStream kept, others;
    bool first = true;
    for (;;) {
        uint8_t code = 0;
        if (!ReadMarker(Source, code))
            return false;
        if (first) {
            // The new segments always stand right after SOI, whatever the input had there.
            WriteSegments(Dest, static_cast<const uint8_t*>(Data), Size, Marker);
            first = false;
        }
        uint8_t raw[2];
        uint32_t length = 0;
        if (KeepOtherApp1 && code == APP1) {
            if (!ReadLength(Source, raw, length))
                return false;
            const std::vector<uint8_t> payload = ReadPayload(Source, length);
            if (!exif.Take(code, payload.data(), uint32_t(payload.size()))) {
                WriteMarker(kept, code);
                kept.WriteBuffer(raw, 2);
                kept.WriteBuffer(payload.data(), int64_t(payload.size()));
            }
            continue;
        }
        exif.Take(code, nullptr, 0);
        if (code == Marker || code == APP0) {
            if (!ReadLength(Source, raw, length))
                return false;
            Source.Seek(length - 2, TSeekOrigin::soCurrent);
        } else if (IsStandalone(code)) {
            WriteMarker(others, code);
        } else if (code == SOS) {
            // A kept segment right behind a full last piece would read as
            // one more piece of the Exif block; a one-byte piece ends it.
            if (kept.Size() > 0 && Size > 0 && Size % MaxSegmentPayload == 0) {
                const uint8_t end = 0;
                WriteSegments(Dest, &end, 1, Marker);
            }
            Dest.CopyFrom(kept);
            Dest.CopyFrom(others);
            WriteMarker(Dest, SOS);
            return true;
        } else {
            WriteMarker(others, code);
            if (Source.Read(raw, 2) != 2)
                return false;
            others.WriteBuffer(raw, 2);
            length = (uint32_t(raw[0]) << 8) | raw[1];
            if (length < 2)
                return false;
            others.CopyFrom(Source, length - 2);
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
