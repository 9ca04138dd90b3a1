#pragma once
// Maker notes written by hand: a maker's header, an IFD and its values, in
// either byte order, with offsets counted from wherever the maker counts them.

#include <cstdint>
#include <vector>

#include "common/TestUtil.h"

namespace notebytes {

using testutil::Bytes;
using testutil::Concat;

struct TNoteEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    Bytes Value; // as stored, in the note's byte order
};

inline Bytes Word(uint16_t V, bool BigEndian)
{
    return BigEndian ? Bytes{uint8_t(V >> 8), uint8_t(V)} : Bytes{uint8_t(V), uint8_t(V >> 8)};
}
inline Bytes Long(uint32_t V, bool BigEndian)
{
    return BigEndian ? Bytes{uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)}
                     : Bytes{uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
}

// Header, an IFD of Entries, and their values right behind it; an offset
// stored in the IFD is Origin plus the value's position in the note.
inline Bytes MakeNote(const Bytes& Header, const std::vector<TNoteEntry>& Entries, int64_t Origin, bool BigEndian,
                      const Bytes& Trailer = {})
{
    Bytes dir = Word(uint16_t(Entries.size()), BigEndian), values;
    const size_t valuesAt = Header.size() + 2 + 12 * Entries.size() + 4;
    for (const auto& e : Entries) {
        dir = Concat({dir, Word(e.Tag, BigEndian), Word(e.Type, BigEndian), Long(e.Count, BigEndian)});
        if (e.Value.size() <= 4) {
            Bytes field = e.Value;
            field.resize(4);
            dir = Concat({dir, field});
        } else {
            dir = Concat({dir, Long(uint32_t(Origin + int64_t(valuesAt + values.size())), BigEndian)});
            values = Concat({values, e.Value});
        }
    }
    return Concat({Header, dir, Long(0, BigEndian), values, Trailer});
}

} // namespace notebytes
