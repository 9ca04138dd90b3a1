#pragma once
// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer then keeps the input), and stream helpers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Stream.h"

#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace fuzz {

using Bytes = std::vector<uint8_t>;

inline void Fill(TMemoryStream& S, const uint8_t* Data, size_t Size)
{
    S.Clear();
    if (Size > 0)
        S.WriteBuffer(Data, static_cast<int64_t>(Size));
    S.SetPosition(0);
}

inline Bytes Content(const TMemoryStream& S)
{
    return Bytes(S.Memory(), S.Memory() + S.Size());
}

} // namespace fuzz
