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
    Bytes Dir = Word(uint16_t(Entries.size()), BigEndian), Values;
    const size_t ValuesAt = Header.size() + 2 + 12 * Entries.size() + 4;
    for (const auto& E : Entries) {
        Dir = Concat({Dir, Word(E.Tag, BigEndian), Word(E.Type, BigEndian), Long(E.Count, BigEndian)});
        if (E.Value.size() <= 4) {
            Bytes Field = E.Value;
            Field.resize(4);
            Dir = Concat({Dir, Field});
        } else {
            Dir = Concat({Dir, Long(uint32_t(Origin + int64_t(ValuesAt + Values.size())), BigEndian)});
            Values = Concat({Values, E.Value});
        }
    }
    return Concat({Header, Dir, Long(0, BigEndian), Values, Trailer});
}

} // namespace notebytes
