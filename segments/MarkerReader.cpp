#include "segments/MarkerReader.h"

namespace {

bool ReadByte(TStream& Source, uint8_t& Byte)
{
    return Source.Read(&Byte, 1) == 1;
}

} // namespace

bool TMarkerReader::ReadSOI()
{
    uint8_t b[2];
    return Source_.Read(b, 2) == 2 && b[0] == 0xFF && b[1] == JpegMarker::SOI;
}

bool TMarkerReader::Next()
{
    uint8_t b = 0;
    for (;;) {
        do {
            if (!ReadByte(Source_, b))
                return false;
        } while (b != 0xFF);
        do {
            if (!ReadByte(Source_, b))
                return false;
        } while (b == 0xFF);
        if (b != 0x00) {
            Code_ = b;
            return true;
        }
    }
}

bool TMarkerReader::ReadLength()
{
    if (Source_.Read(Raw_, 2) != 2)
        return false;
    Length_ = (uint32_t(Raw_[0]) << 8) | Raw_[1];
    return Length_ >= 2;
}

void TMarkerReader::Skip()
{
    Source_.Seek(PayloadSize(), TSeekOrigin::soCurrent);
}

std::vector<uint8_t> TMarkerReader::ReadPayload()
{
    std::vector<uint8_t> payload(PayloadSize());
    Source_.ReadBuffer(payload.data(), int64_t(payload.size()));
    return payload;
}

void TMarkerReader::CopyPayload(TStream& Dest)
{
    Dest.CopyFrom(Source_, PayloadSize());
}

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
    const uint8_t m[2] = {0xFF, Code};
    Dest.WriteBuffer(m, 2);
}
