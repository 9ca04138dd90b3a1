#pragma once
// Reading the JPEG marker stream one marker at a time. Every walk over
// markers (collecting, replacing and removing segments) goes through this
// reader, so the rules for fill bytes, stray bytes and stand-alone markers
// live in one place.

#include <cstdint>
#include <vector>

#include "platform/Stream.h"

namespace JpegMarker {
inline constexpr uint8_t SOI = 0xD8;
inline constexpr uint8_t SOS = 0xDA;
inline constexpr uint8_t TEM = 0x01;
inline constexpr uint8_t RST0 = 0xD0;
inline constexpr uint8_t RST7 = 0xD7;
inline constexpr uint8_t EOI = 0xD9;
inline constexpr uint8_t APP0 = 0xE0;
inline constexpr uint8_t APP1 = 0xE1;
inline constexpr uint8_t APP2 = 0xE2;
inline constexpr uint8_t APP13 = 0xED;
inline constexpr uint8_t APP14 = 0xEE;
inline constexpr uint8_t APP15 = 0xEF;
inline constexpr uint8_t COM = 0xFE;

// The application segments APP0-APP15.
constexpr bool IsApp(uint8_t Code)
{
    return Code >= APP0 && Code <= APP15;
}

// Markers without a length field or payload.
constexpr bool IsStandalone(uint8_t Code)
{
    return Code == TEM || (Code >= RST0 && Code <= RST7);
}
} // namespace JpegMarker

class TMarkerReader {
public:
    explicit TMarkerReader(TStream& Source) : Source_(Source) {}

    // True when the next two bytes are FF D8.
    bool ReadSOI();

    // Reads the next marker; false when the data ends first. Fill bytes (any
    // run of 0xFF before the code) are read over; so are stray bytes where a
    // marker must begin, which some cameras leave behind a segment: like
    // libjpeg, skip to the next 0xFF, and take FF 00 there for more stray
    // bytes, not for a marker. Neither is ever written back.
    bool Next();
    uint8_t Code() const { return Code_; }

    // Reads the length field of the current marker's segment; false when the
    // data ends first or the field is below 2 (it counts its own two bytes).
    bool ReadLength();
    uint32_t PayloadSize() const { return Length_ - 2; }

    // After ReadLength, each of these consumes the payload. Skip seeks over
    // it whatever is left; ReadPayload and CopyPayload raise EReadError when
    // the data ends first.
    void Skip();
    std::vector<uint8_t> ReadPayload();
    void CopyPayload(TStream& Dest);

    // The current segment as read: marker, length field and Payload.
    void WriteSegment(TStream& Dest, const std::vector<uint8_t>& Payload) const;
    // Marker, length field, and the payload copied from the source.
    void CopySegment(TStream& Dest);

private:
    TStream& Source_;
    uint8_t Code_ = 0;
    uint8_t Raw_[2] = {0, 0};
    uint32_t Length_ = 2;
};

// Writes FF Code.
void WriteJpegMarker(TStream& Dest, uint8_t Code);
