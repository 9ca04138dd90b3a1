/*
 * Steps through the front of a JPEG marker by marker. After Next has found a code that carries a
 * length, ReadLength must run, and then one of Skip, ReadPayload, CopyPayload or CopySegment must
 * consume the payload before Next is called again. Raw_ keeps the two length bytes as read, so
 * that a segment can be written back unchanged.
 */
#include "segments/MarkerReader.h"

namespace {

bool ReadByte(TStream& Source, uint8_t& Byte)
{
    return Source.Read(&Byte, 1) == 1;
}

} // namespace

bool TMarkerReader::ReadSOI()
{
    uint8_t B[2];
    return Source_.Read(B, 2) == 2 && B[0] == 0xFF && B[1] == JpegMarker::SOI;
}

bool TMarkerReader::Next()
{
    uint8_t B = 0;
    for (;;) {
        do {
            if (!ReadByte(Source_, B))
                return false;
        } while (B != 0xFF);
        do {
            if (!ReadByte(Source_, B))
                return false;
        } while (B == 0xFF);
        // The bytes 12 FF 00 FF FF E1 yield E1: 12 is stray, FF 00 restarts the search, and the
        // second FF is fill.
        if (B != 0x00) {
            Code_ = B;
            return true;
        }
    }
}

bool TMarkerReader::ReadLength()
{
    if (Source_.Read(Raw_, 2) != 2)
        return false;
    Length_ = (uint32_t(Raw_[0]) << 8) | Raw_[1];
    // A smaller value would make PayloadSize wrap around to nearly 4 GB.
    return Length_ >= 2;
}

void TMarkerReader::Skip()
{
    Source_.Seek(PayloadSize(), TSeekOrigin::soCurrent);
}

std::vector<uint8_t> TMarkerReader::ReadPayload()
{
    std::vector<uint8_t> Payload(PayloadSize());
    Source_.ReadBuffer(Payload.data(), int64_t(Payload.size()));
    return Payload;
}

void TMarkerReader::CopyPayload(TStream& Dest)
{
    Dest.CopyFrom(Source_, PayloadSize());
}

// The length written is the one read, so Payload must still have its original size.
void TMarkerReader::WriteSegment(TStream& Dest, const std::vector<uint8_t>& Payload) const
{
    WriteJpegMarker(Dest, Code_);
    Dest.WriteBuffer(Raw_, 2);
    Dest.WriteBuffer(Payload.data(), int64_t(Payload.size()));
}

void TMarkerReader::CopySegment(TStream& Dest)
{
    WriteJpegMarker(Dest, Code_);
    Dest.WriteBuffer(Raw_, 2);
    CopyPayload(Dest);
}

void WriteJpegMarker(TStream& Dest, uint8_t Code)
{
    const uint8_t M[2] = {0xFF, Code};
    Dest.WriteBuffer(M, 2);
}
