#pragma once
// Packing what a structure addresses into the bytes that travel with it: the
// ranges of the block it covers, merged where they lie close together, one
// behind the other without what lies between them. Maker notes and the
// maker IFDs that move as one piece share it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// [From, To) of the block (counted from the structure's first byte) goes to
// At of the packed bytes.
struct TCarriedPiece {
    uint64_t From, To;
    uint32_t At;
};

struct TPacking {
    // The first piece is [0, its end) at 0: the structure itself with what
    // joins it.
    std::vector<TCarriedPiece> Pieces;
    uint64_t Size = 0; // of the packed bytes; may exceed 32 bits, which no block holds

    // Where a position of the block stands in the packed bytes; none when no
    // piece holds it.
    std::optional<uint64_t> Where(uint64_t Pos) const
    {
        for (const auto& P : Pieces)
            if (Pos >= P.From && Pos < P.To)
                return P.At + (Pos - P.From);
        return std::nullopt;
    }
};

// Packs [0, End) and the ranges Items: a range that starts at most Gap bytes
// past the end of the piece before it joins that piece with the bytes in
// between; one farther away starts a piece of its own, at a position of the
// same parity as in the block (offsets keep their parity).
inline TPacking Pack(uint64_t End, std::vector<std::pair<uint64_t, uint64_t>> Items, uint64_t Gap)
{
    std::sort(Items.begin(), Items.end());
    TPacking Out;
    Out.Pieces.push_back({0, End, 0});
    for (const auto& [From, To] : Items) {
        uint64_t& Last = Out.Pieces.back().To;
        if (From <= Last + Gap)
            Last = std::max(Last, To);
        else
            Out.Pieces.push_back({From, To, 0});
    }
    uint64_t Size = 0;
    for (auto& Piece : Out.Pieces) {
        Size += (Size ^ Piece.From) & 1;
        Piece.At = uint32_t(std::min<uint64_t>(Size, UINT32_MAX));
        Size += Piece.To - Piece.From;
    }
    Out.Size = Size;
    return Out;
}
