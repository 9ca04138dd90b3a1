#include "jpeg/JpegSegments.h"

#include <algorithm>
#include <cstring>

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

// Reads the next marker, skipping fill bytes (any run of 0xFF before the code).
bool ReadMarker(TStream& Source, uint8_t& Code)
{
    uint8_t b = 0;
    if (!ReadByte(Source, b) || b != 0xFF)
        return false;
    while (b == 0xFF) {
        if (!ReadByte(Source, b))
            return false;
    }
    Code = b;
    return true;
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

namespace {

// The walk of the rewrite up to and including the SOS marker; Source then
// stands right after FF DA and the rest is the caller's to copy.
bool RewriteHeader(TMemoryStream& Dest, TStream& Source, const void* Data, uint32_t Size, uint8_t Marker)
{
    if (!ReadSOI(Source))
        return false;
    WriteMarker(Dest, SOI);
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
        if (code == Marker || code == APP0) {
            if (!ReadLength(Source, raw, length))
                return false;
            Source.Seek(length - 2, TSeekOrigin::soCurrent);
        } else if (IsStandalone(code)) {
            WriteMarker(Dest, code);
        } else if (code == SOS) {
            WriteMarker(Dest, SOS);
            return true;
        } else {
            WriteMarker(Dest, code);
            if (Source.Read(raw, 2) != 2)
                return false;
            Dest.WriteBuffer(raw, 2);
            length = (uint32_t(raw[0]) << 8) | raw[1];
            if (length < 2)
                return false;
            Dest.CopyFrom(Source, length - 2);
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

bool ReplaceJpegSegment(TMemoryStream& Stream, const void* Data, uint32_t Size, uint8_t Marker)
{
    // Only the part before the picture data is built anew; the picture data
    // (nearly the whole file) is moved inside the stream's own buffer instead
    // of being copied into a second one.
    TMemoryStream header;
    Stream.SetPosition(0);
    if (!RewriteHeader(header, Stream, Data, Size, Marker))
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

bool DeleteExif(TMemoryStream& Stream)
{
    const bool result = ReplaceJpegSegment(Stream, nullptr, 0, APP1);
    Stream.SetPosition(0);
    return result;
}
