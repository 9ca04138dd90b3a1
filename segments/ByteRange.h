#pragma once
// The one test in front of every offset and length read from a file, and
// the big-endian numbers of the segment formats (Photoshop, FlashPix).

#include <cstdint>

// Whether Count bytes from At lie within Size bytes (no overflow).
inline bool Inside(uint64_t At, uint64_t Count, uint64_t Size)
{
    return At <= Size && Count <= Size - At;
}

// The unsigned big-endian number of Bytes (at most 4) bytes at P.
inline uint32_t ReadBigEndian(const uint8_t* P, int Bytes)
{
    uint32_t V = 0;
    for (int I = 0; I < Bytes; ++I)
        V = V << 8 | P[I];
    return V;
}
