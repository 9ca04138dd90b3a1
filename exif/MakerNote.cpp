// Recognising a maker note's IFD and where its offsets count from.
//
// We look for an IFD at the note's start or behind a header of up to
// MaxHeader bytes, in the block's byte order or the other one, and read its
// offsets several ways: from the TIFF header of the block; from the place a
// footer says the note stood when it was written (Canon ends its note with
// "II*\0" and that TIFF offset, and editors that move the note without
// fixing it leave the footer as it was); from the note's first byte; and from
// a TIFF header inside the note when there is one. A way fits when every
// value lies in the note or at most MaxCarried bytes past it; of the ways
// that fit, the one whose first value lies closest to the end of the
// directory is taken (makers put their values right behind it). Only a note
// whose offsets count from a TIFF header outside it needs changing when it
// moves.

#include "exif/MakerNote.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t MaxHeader = 32;   // a maker's header in front of the IFD
constexpr uint32_t MaxEntries = 1024; // more is no maker's IFD
constexpr int MaxDepth = 4;          // nested IFDs inside a note
constexpr uint32_t MaxReadEntries = 4 * MaxEntries; // per reading, nested IFDs included
constexpr uint16_t ftIFD = 13;

uint32_t TypeSize(uint16_t Type)
{
    switch (Type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                   // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;         // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

bool StartsWith(const uint8_t* Note, uint32_t Size, const char* Text, uint32_t Length)
{
    return Size >= Length && std::memcmp(Note, Text, Length) == 0;
}

// LONG entries that a maker uses for the TIFF offset of data of its own.
bool IsDataPointer(const uint8_t* Note, uint32_t Size, uint16_t Tag)
{
    // Casio's second note format: the start of the preview picture.
    if (StartsWith(Note, Size, "QVC\0", 4))
        return Tag == 0x0004;
    return false;
}

// LONG entries that a maker uses to point at an IFD of its own.
bool IsSubIFDPointer(const uint8_t* Note, uint32_t Size, uint16_t Tag)
{
    // Nikon's third note format: the preview IFD and the NikonScan IFD.
    if (StartsWith(Note, Size, "Nikon\0\2", 7))
        return Tag == 0x0011 || Tag == 0x0E10;
    return false;
}

// One reading of the note: what its offsets point at when they count from
// position -Base of the note (Base is the TIFF offset the note is taken to
// stand at when they count from the block's TIFF header, 0 when from the
// note, minus the position of an inner TIFF header when from that).
struct TReading {
    int64_t Base = 0;
    bool FromTiffHeader = false;
    uint32_t DirectoryEnd = 0;
    int64_t FirstValue = -1; // lowest position of an out-of-line value or nested IFD
    uint64_t Reach = 0;      // end of the farthest of them
    std::vector<uint32_t> OffsetFields;
    std::vector<uint32_t> IFDs; // read so far; each is read once
    std::vector<std::pair<uint32_t, uint32_t>> PastEnd; // nested directories past the note's end
    uint32_t Entries = 0;       // read so far, against MaxReadEntries
};

class TNoteReader {
public:
    TNoteReader(const uint8_t* Note, uint32_t Size, uint64_t Available, bool BigEndian)
        : Note_(Note), Size_(Size), Available_(Available), Order_(BigEndian)
    {
    }

    // The IFD at Pos read with offsets counted from -R.Base; false when it
    // does not fit that way.
    bool ReadIFD(uint32_t Pos, TReading& R, int Depth = 0) const
    {
        if (!Inside(Pos, 2))
            return false;
        if (std::find(R.IFDs.begin(), R.IFDs.end(), Pos) != R.IFDs.end())
            return true;
        R.IFDs.push_back(Pos);
        const uint32_t count = Order_.GetWord(Note_ + Pos);
        R.Entries += count;
        if ((Depth == 0 && count == 0) || count > MaxEntries || R.Entries > MaxReadEntries ||
            !Inside(Pos, 2 + 12 * uint64_t{count}))
            return false;
        // The main directory sets the mark that values are measured against;
        // a nested one counts as a value.
        if (Depth == 0) {
            R.DirectoryEnd = Pos + 2 + 12 * count;
        } else {
            Note(R, Pos, 2 + 12 * uint64_t{count});
            if (Pos + 2 + 12 * count > Size_)
                R.PastEnd.emplace_back(std::max(Pos, Size_), Pos + 2 + 12 * count);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = Pos + 2 + 12 * i;
            const uint16_t tag = Order_.GetWord(Note_ + at);
            const uint16_t type = Order_.GetWord(Note_ + at + 2);
            const uint64_t bytes = uint64_t{Order_.GetLong(Note_ + at + 4)} * TypeSize(type);
            const uint32_t field = at + 8;
            if (TypeSize(type) == 0)
                return false;
            const bool subIFD = (type == ftIFD || (type == ftLONG && IsSubIFDPointer(Note_, Size_, tag))) && bytes == 4;
            if (subIFD) {
                const int64_t p = int64_t{Order_.GetLong(Note_ + field)} - R.Base;
                if (Depth + 1 >= MaxDepth || p < 0 || p >= int64_t{Size_} + MaxCarried ||
                    !ReadIFD(uint32_t(p), R, Depth + 1))
                    return false;
                R.OffsetFields.push_back(field);
            } else if (bytes > 4) {
                const int64_t p = int64_t{Order_.GetLong(Note_ + field)} - R.Base;
                if (p < 0 || !Inside(uint64_t(p), bytes) || uint64_t(p) + bytes > uint64_t{Size_} + MaxCarried)
                    return false;
                Note(R, uint64_t(p), bytes);
                R.OffsetFields.push_back(field);
            } else if (type == ftLONG && bytes == 4 && R.FromTiffHeader && IsDataPointer(Note_, Size_, tag)) {
                // Where the data is is the maker's business; it only has to move with the note.
                const int64_t p = int64_t{Order_.GetLong(Note_ + field)} - R.Base;
                if (p >= 0 && p < int64_t{Size_})
                    R.OffsetFields.push_back(field);
            }
        }
        return true;
    }

private:
    bool Inside(uint64_t Pos, uint64_t Length) const { return Pos <= Available_ && Length <= Available_ - Pos; }

    static void Note(TReading& R, uint64_t Pos, uint64_t Length)
    {
        if (R.FirstValue < 0 || int64_t(Pos) < R.FirstValue)
            R.FirstValue = int64_t(Pos);
        R.Reach = std::max(R.Reach, Pos + Length);
    }

    const uint8_t* Note_;
    uint32_t Size_;
    uint64_t Available_;
    TByteOrder Order_;
};

// A TIFF header ("II*\0" or "MM\0*") inside the note's own header.
std::optional<uint32_t> InnerTiffHeader(const uint8_t* Note, uint32_t Size)
{
    for (uint32_t b = 0; b + 8 <= std::min(Size, MaxHeader); ++b)
        if (std::memcmp(Note + b, "II*\0", 4) == 0 || std::memcmp(Note + b, "MM\0*", 4) == 0)
            return b;
    return std::nullopt;
}

// The footer: a TIFF header mark in the IFD's byte order and the TIFF offset
// the note was written at.
std::optional<uint32_t> Footer(const uint8_t* Note, uint32_t Size, bool BigEndian)
{
    if (Size < 8 || std::memcmp(Note + Size - 8, BigEndian ? "MM\0*" : "II*\0", 4) != 0)
        return std::nullopt;
    return TByteOrder(BigEndian).GetLong(Note + Size - 4);
}

int64_t Distance(const TReading& R)
{
    return std::abs(R.FirstValue - int64_t{R.DirectoryEnd});
}

} // namespace

TMakerNoteLayout AnalyseMakerNote(const uint8_t* Note, uint32_t Count, uint32_t Offset, bool BlockBigEndian)
{
    TMakerNoteLayout layout;
    const uint8_t* note = Note;
    const uint64_t available = uint64_t{Count} + MaxCarried;

    const auto inner = InnerTiffHeader(note, Count);
    std::vector<bool> orders = {BlockBigEndian, !BlockBigEndian};
    if (inner)
        orders = {note[*inner] == 'M'};

    for (uint32_t start = 0; start <= MaxHeader && start + 2 <= Count; start += 2) {
        for (const bool bigEndian : orders) {
            const auto footer = Footer(note, Count, bigEndian);
            // The ways to read it, the ones that leave the note as it is last,
            // so that they win a tie.
            std::vector<TReading> readings(2);
            readings[0].Base = Offset;
            readings[0].FromTiffHeader = readings[1].FromTiffHeader = true;
            if (footer && *footer != Offset)
                readings[1].Base = *footer;
            else
                readings.pop_back();
            readings.emplace_back();
            if (inner)
                readings.emplace_back().Base = -int64_t{*inner};

            const TNoteReader reader(note, Count, available, bigEndian);
            std::optional<TReading> best;
            for (TReading& r : readings) {
                if (!reader.ReadIFD(start, r) || r.OffsetFields.empty())
                    continue;
                if (!best || Distance(r) <= Distance(*best))
                    best = r;
            }
            if (!best)
                continue;
            if (best->FromTiffHeader) {
                if (footer)
                    best->OffsetFields.push_back(Count - 4);
                // Two pointers to one nested IFD must not shift it twice.
                std::sort(best->OffsetFields.begin(), best->OffsetFields.end());
                best->OffsetFields.erase(std::unique(best->OffsetFields.begin(), best->OffsetFields.end()),
                                         best->OffsetFields.end());
                layout.TiffOffsets = best->OffsetFields;
                layout.BigEndian = bigEndian;
                layout.Base = uint32_t(best->Base);
            }
            if (best->Reach > Count) {
                layout.Carried = uint32_t(std::min<uint64_t>(best->Reach - Count, MaxCarried));
                layout.Empty = best->PastEnd;
            }
            return layout;
        }
    }
    return layout;
}

TIFDField_MakerNote::TIFDField_MakerNote(uint16_t Tag, const void* Data, uint32_t Count, uint32_t Offset,
                                         TMakerNoteLayout ALayout)
    : TIFDField_UNDEFINED(Tag, Data, Count + ALayout.Carried), LoadedOffset(Offset), Layout(std::move(ALayout))
{
}

void TIFDField_MakerNote::WriteMoved(TStream& Stream, uint32_t NewOffset) const
{
    std::vector<uint8_t> bytes = Values;
    const TByteOrder order(Layout.BigEndian);
    for (const uint32_t field : Layout.TiffOffsets) {
        if (uint64_t{field} + 4 > bytes.size())
            continue;
        // The value lies Position bytes into the note, wherever the note stands.
        const int64_t position = int64_t{order.GetLong(bytes.data() + field)} - int64_t{Layout.Base};
        const int64_t moved = position + int64_t{NewOffset};
        if (position >= 0 && moved <= int64_t{UINT32_MAX})
            order.PutLong(bytes.data() + field, uint32_t(moved));
    }
    if (!bytes.empty())
        Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}
