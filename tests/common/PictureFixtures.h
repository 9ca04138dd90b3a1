#pragma once
// Photos that carry more than one picture, built in the test: a primary
// JPEG with an MPF index and the images stored behind it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TestUtil.h"

namespace picturetest {

using testutil::Bytes;

inline void Put32BE(Bytes& B, size_t At, uint32_t V)
{
    for (int I = 0; I < 4; ++I)
        B[At + I] = uint8_t(V >> (8 * (3 - I)));
}

struct TMpfImage {
    uint32_t Attributes;
    Bytes Jpeg;
};

// Where the MPF segment's TIFF header stands in a file that MpfFile made,
// and where its entries start (counted from that header).
constexpr size_t MpfEntriesAt = 50;

// Primary (a JPEG starting with SOI) with an APP2 MPF segment (big-endian,
// version, number of images, MP entries) right after SOI and the segments
// of Front, followed by the
// images of Behind in their order. The first entry has type 0x030000
// (baseline primary) and the primary's length.
inline Bytes MpfFile(const Bytes& Primary, const std::vector<TMpfImage>& Behind, const Bytes& Front = {},
                     size_t* TiffAtOut = nullptr)
{
    const uint32_t N = uint32_t(Behind.size() + 1);
    Bytes Tiff{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 3};
    auto Entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
        const uint8_t E[12] = {uint8_t(Tag >> 8), uint8_t(Tag), uint8_t(Type >> 8), uint8_t(Type),
                               uint8_t(Count >> 24), uint8_t(Count >> 16), uint8_t(Count >> 8), uint8_t(Count),
                               uint8_t(Value >> 24), uint8_t(Value >> 16), uint8_t(Value >> 8), uint8_t(Value)};
        Tiff.insert(Tiff.end(), E, E + 12);
    };
    Entry(0xB000, 7, 4, 0x30313030); // "0100"
    Entry(0xB001, 4, 1, N);
    Entry(0xB002, 7, 16 * N, uint32_t(MpfEntriesAt));
    Tiff.insert(Tiff.end(), 4, 0); // no next IFD
    Tiff.resize(MpfEntriesAt + 16 * N, 0);
    Bytes Payload = testutil::Concat({Bytes{'M', 'P', 'F', 0}, Tiff});
    const Bytes App2 = testutil::Segment(0xE2, Payload);
    const size_t TiffAt = 2 + Front.size() + 4 + 4; // SOI, Front, marker and length, "MPF\0"
    Bytes File = testutil::Concat({Bytes(Primary.begin(), Primary.begin() + 2), Front, App2,
                                   Bytes(Primary.begin() + 2, Primary.end())});
    const size_t PrimaryLength = File.size();
    auto Write = [&](uint32_t I, uint32_t Attributes, uint32_t Size, uint32_t Offset) {
        const size_t At = TiffAt + MpfEntriesAt + 16 * I;
        Put32BE(File, At, Attributes);
        Put32BE(File, At + 4, Size);
        Put32BE(File, At + 8, Offset);
    };
    Write(0, 0x20030000, uint32_t(PrimaryLength), 0);
    for (uint32_t I = 0; I < Behind.size(); ++I) {
        Write(I + 1, Behind[I].Attributes, uint32_t(Behind[I].Jpeg.size()), uint32_t(File.size() - TiffAt));
        File.insert(File.end(), Behind[I].Jpeg.begin(), Behind[I].Jpeg.end());
    }
    if (TiffAtOut)
        *TiffAtOut = TiffAt;
    return File;
}

inline uint32_t Get32BE(const Bytes& B, size_t At)
{
    return uint32_t(B[At]) << 24 | uint32_t(B[At + 1]) << 16 | uint32_t(B[At + 2]) << 8 | B[At + 3];
}

// File with an APP13 segment right after SOI that holds Photoshop's
// thumbnail resource (0x040C): the 28-byte header for a Width x Height
// JPEG, then Jpeg.
inline Bytes WithPhotoshopThumbnail(const Bytes& File, const Bytes& Jpeg, uint32_t Width, uint32_t Height)
{
    const uint32_t RowBytes = (Width * 24 + 31) / 32 * 4;
    Bytes Header(28, 0);
    Put32BE(Header, 0, 1); // JFIF
    Put32BE(Header, 4, Width);
    Put32BE(Header, 8, Height);
    Put32BE(Header, 12, RowBytes);
    Put32BE(Header, 16, RowBytes * Height);
    Put32BE(Header, 20, uint32_t(Jpeg.size()));
    Header[25] = 24; // bits per pixel
    Header[27] = 1;  // planes
    const uint32_t Size = uint32_t(Header.size() + Jpeg.size());
    Bytes Resource{'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, 0};
    Put32BE(Resource, 8, Size);
    Bytes Payload = testutil::Concat({Bytes{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0}, Resource,
                                      Header, Jpeg});
    if (Size % 2)
        Payload.push_back(0);
    return testutil::Concat({Bytes(File.begin(), File.begin() + 2), testutil::Segment(0xED, Payload),
                             Bytes(File.begin() + 2, File.end())});
}

// A shell word.
inline std::string Quoted(const std::filesystem::path& P)
{
    std::string Out = "'";
    for (const char C : P.string())
        Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Out + "'";
}

} // namespace picturetest
