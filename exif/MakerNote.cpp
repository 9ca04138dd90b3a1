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

// Where a maker's offsets count from.
enum class TOffsetBase {
    Unknown,     // found out by trying each
    TiffHeader,  // the block's TIFF header: the offsets move with the note
    Note,        // the note's first byte
    InnerHeader, // a TIFF header inside the note
};

// The layouts we know, one row per maker's format, recognised by the bytes
// the note starts with. A note that matches no row is read every way (see
// the top of this file).
struct TNoteFormat {
    const char* Signature;
    uint32_t SignatureLength;
    uint32_t IFDStart;   // of the note's IFD in the note
    TOffsetBase Base;
    uint16_t SubIFDs[7]; // LONG entries that point to IFDs of the maker's own
    // A LONG pair, in the note's IFD or a nested one, that addresses data of
    // the note's own (a preview picture); 0 for none.
    uint16_t DataStart, DataLength;
};

constexpr TNoteFormat NoteFormats[] = {
    // Nikon's third format: a TIFF header at 10, the preview IFD and the NikonScan IFD.
    {"Nikon\0\2", 7, 18, TOffsetBase::InnerHeader, {0x0011, 0x0E10}, 0x0201, 0x0202},
    // Olympus and Epson before 2004 count from the block's TIFF header; the
    // E-1 generation stores its sub-IFDs as blocks of bytes; the preview's
    // TIFF offset and length.
    {"OLYMP\0", 6, 8, TOffsetBase::TiffHeader, {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000}, 0x0088,
     0x0089},
    {"EPSON\0", 6, 8, TOffsetBase::TiffHeader, {}, 0x0088, 0x0089},
    // Later Olympus count from the note; their sub-IFDs may be stored as LONG.
    {"OLYMPUS\0", 8, 12, TOffsetBase::Note, {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000}, 0, 0},
    // Casio's second format: the preview's TIFF offset and length.
    {"QVC\0", 4, 6, TOffsetBase::TiffHeader, {}, 0x0004, 0x0003},
    // Pentax "AOC": the preview's TIFF offset and length.
    {"AOC\0", 4, 6, TOffsetBase::TiffHeader, {}, 0x0004, 0x0003},
    {"PENTAX \0", 8, 10, TOffsetBase::Note, {}, 0, 0},
    // Sony: 0xB028 points to an IFD of Minolta's (the DSLR-A100).
    {"SONY DSC \0\0\0", 12, 12, TOffsetBase::TiffHeader, {0xB028}, 0, 0},
    {"SONY CAM \0\0\0", 12, 12, TOffsetBase::TiffHeader, {0xB028}, 0, 0},
};

// A note with no header of its own (Minolta, Sony's later ones) whose
// offsets count from the TIFF header may address its preview so.
constexpr uint16_t UnknownDataStart = 0x0088, UnknownDataLength = 0x0089;

const TNoteFormat* FormatOf(const uint8_t* Note, uint32_t Size)
{
    for (const auto& f : NoteFormats)
        if (Size >= f.SignatureLength && std::memcmp(Note, f.Signature, f.SignatureLength) == 0)
            return &f;
    return nullptr;
}

bool IsSubIFDTag(const TNoteFormat* Format, uint16_t Tag)
{
    return Format && Tag != 0 && std::find(std::begin(Format->SubIFDs), std::end(Format->SubIFDs), Tag) !=
                                     std::end(Format->SubIFDs);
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
    std::vector<std::pair<uint32_t, uint32_t>> PastEnd; // nested directories past the note's end, to empty
    uint32_t Entries = 0;       // read so far, against MaxReadEntries
    std::vector<std::pair<uint32_t, uint8_t>> Numbers; // position and size of every number, when asked for
    std::vector<std::pair<uint64_t, uint64_t>> Items;  // [from, to) of every value, nested IFD and data
};

// Reads a note's IFDs one way. Limit is how far past the note's first byte
// values may lie: a first pass sees the note and zeros behind it (so that
// what it decides depends on the note alone), a second the block itself, to
// find out how far the note's own structures really reach.
class TNoteReader {
public:
    // AllowFar: values and nested IFDs beyond what the first pass sees are
    // taken as they are, to be read in the block (for a maker we know, always).
    TNoteReader(const uint8_t* Note, uint32_t Size, uint64_t Available, bool BigEndian, const TNoteFormat* Format,
                bool InBlock, bool AllowFar = false)
        : Note_(Note), Size_(Size), Available_(Available), Order_(BigEndian), Format_(Format), InBlock_(InBlock),
          AllowFar_(AllowFar || Format)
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
        Number(R, Pos, 2);
        if (Inside(Pos, 6 + 12 * uint64_t{count}))
            Number(R, Pos + 2 + 12 * count, 4);
        // The main directory sets the mark that values are measured against;
        // a nested one counts as a value, with its link.
        if (Depth == 0)
            R.DirectoryEnd = Pos + 2 + 12 * count;
        else
            Note(R, Pos, std::min<uint64_t>(6 + 12 * uint64_t{count}, Available_ - Pos));
        std::optional<std::pair<uint32_t, int64_t>> dataStart; // field, position
        std::optional<uint32_t> dataLength;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = Pos + 2 + 12 * i;
            const uint16_t tag = Order_.GetWord(Note_ + at);
            const uint16_t type = Order_.GetWord(Note_ + at + 2);
            const uint64_t bytes = uint64_t{Order_.GetLong(Note_ + at + 4)} * TypeSize(type);
            const uint32_t field = at + 8;
            const int64_t p = int64_t{Order_.GetLong(Note_ + field)} - R.Base;
            if (TypeSize(type) == 0) {
                // A maker we know may have an odd entry; we only need to skip it.
                if (Format_)
                    continue;
                return false;
            }
            Number(R, at, 2);
            Number(R, at + 2, 2);
            Number(R, at + 4, 4);
            // RATIONALs are pairs of LONGs; every other type is one number per element.
            const uint32_t unit = type == 5 || type == 10 ? 4 : TypeSize(type);
            if (bytes > 4)
                Number(R, field, 4);
            else
                for (uint32_t k = 0; k + unit <= bytes; k += unit)
                    Number(R, field + k, uint8_t(unit));
            // A sub-IFD stored as a block of bytes (Olympus's E-1 generation:
            // its count two short, its values behind it) counts its offsets
            // as the note does; what is no IFD stays a block of bytes.
            if ((type == ftUNDEFINED || type == ftASCII) && bytes > 4 && IsSubIFDTag(Format_, tag) && p >= 0 &&
                uint64_t(p) < Size_ && Depth + 1 < MaxDepth) {
                TReading nested = R;
                if (ReadIFD(uint32_t(p), nested, Depth + 1)) {
                    R = std::move(nested);
                    Note(R, uint64_t(p), bytes);
                    R.OffsetFields.push_back(field);
                    continue;
                }
            }
            const bool subIFD = (type == ftIFD || (type == ftLONG && IsSubIFDTag(Format_, tag))) && bytes == 4;
            if (Far(p)) {
                R.OffsetFields.push_back(field);
                continue;
            }
            if (subIFD) {
                if (Depth + 1 >= MaxDepth || p < 0 || uint64_t(p) >= Limit())
                    return false;
                if (uint64_t(p) >= Size_) {
                    // Past the note's end the block may hold anything: what
                    // is no IFD there goes along as an empty one (count and
                    // link zero), as the first pass saw it.
                    TReading nested = R;
                    if (InBlock_ && ReadIFD(uint32_t(p), nested, Depth + 1)) {
                        R = std::move(nested);
                    } else {
                        R.PastEnd.emplace_back(uint32_t(p), uint32_t(p) + 6);
                        Note(R, uint64_t(p), 6);
                    }
                } else if (!ReadIFD(uint32_t(p), R, Depth + 1)) {
                    return false;
                }
                R.OffsetFields.push_back(field);
            } else if (bytes > 4) {
                if (p < 0 || !Inside(uint64_t(p), bytes) || uint64_t(p) + bytes > Limit())
                    return false;
                Note(R, uint64_t(p), bytes);
                R.OffsetFields.push_back(field);
                for (uint64_t k = 0; Numbers_ && unit > 1 && k + unit <= bytes; k += unit)
                    Number(R, uint32_t(p + int64_t(k)), uint8_t(unit));
            } else if (DataStart(R) != 0 && tag == DataStart(R) && type == ftLONG && bytes == 4) {
                dataStart.emplace(field, p);
            } else if (DataLength(R) != 0 && tag == DataLength(R) && (type == ftLONG || type == ftSHORT) &&
                       bytes <= 4) {
                dataLength = type == ftLONG ? Order_.GetLong(Note_ + field) : Order_.GetWord(Note_ + field);
            }
        }
        // Data of the maker's own, such as a preview picture: where it is is
        // the maker's business; it only has to stay where the note says.
        if (dataStart && dataStart->second >= 0) {
            const auto [field, p] = *dataStart;
            const uint64_t length = dataLength.value_or(0);
            if (InBlock_ && length > 0 && Inside(uint64_t(p), length)) {
                R.Reach = std::max(R.Reach, uint64_t(p) + length);
                R.Items.emplace_back(uint64_t(p), uint64_t(p) + length);
                R.OffsetFields.push_back(field);
            } else if (!InBlock_ && R.FromTiffHeader && p < int64_t{Size_}) {
                R.OffsetFields.push_back(field);
            }
        }
        return true;
    }

    // Asks for the position of every number read, for converting the byte order.
    void RecordNumbers() { Numbers_ = true; }

private:
    bool Inside(uint64_t Pos, uint64_t Length) const { return Pos <= Available_ && Length <= Available_ - Pos; }

    void Number(TReading& R, uint32_t Pos, uint8_t Size) const
    {
        if (Numbers_ && Size > 1)
            R.Numbers.emplace_back(Pos, Size);
    }
    // The tags of a preview's place and length; 0 for none.
    uint16_t DataStart(const TReading& R) const
    {
        return Format_ ? Format_->DataStart : R.FromTiffHeader ? UnknownDataStart : 0;
    }
    uint16_t DataLength(const TReading& R) const
    {
        return Format_ ? Format_->DataLength : R.FromTiffHeader ? UnknownDataLength : 0;
    }

    uint64_t Limit() const { return InBlock_ ? Available_ : uint64_t{Size_} + MaxCarried; }

    // A value or nested IFD beyond what the first pass sees: the pass in the
    // block reads it.
    bool Far(int64_t Pos) const { return !InBlock_ && AllowFar_ && Pos >= 0 && uint64_t(Pos) >= Limit(); }

    static void Note(TReading& R, uint64_t Pos, uint64_t Length)
    {
        if (R.FirstValue < 0 || int64_t(Pos) < R.FirstValue)
            R.FirstValue = int64_t(Pos);
        R.Reach = std::max(R.Reach, Pos + Length);
        R.Items.emplace_back(Pos, Pos + Length);
    }

    const uint8_t* Note_;
    uint32_t Size_;
    uint64_t Available_;
    TByteOrder Order_;
    const TNoteFormat* Format_;
    bool InBlock_;
    bool AllowFar_;
    bool Numbers_ = false;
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

// The readings worth trying for a note that starts its IFD at Start.
std::vector<TReading> Readings(const TNoteFormat* Format, std::optional<uint32_t> Footer,
                               std::optional<uint32_t> Inner, uint32_t Offset)
{
    const TOffsetBase base = Format ? Format->Base : TOffsetBase::Unknown;
    std::vector<TReading> out;
    const auto fromTiff = [&](int64_t Base) {
        TReading& r = out.emplace_back();
        r.Base = Base;
        r.FromTiffHeader = true;
    };
    if (base == TOffsetBase::Unknown || base == TOffsetBase::TiffHeader) {
        fromTiff(Offset);
        if (Footer && *Footer != Offset)
            fromTiff(*Footer);
    }
    // The ways that leave the note as it is come last, so that they win a tie.
    if (base == TOffsetBase::Unknown || base == TOffsetBase::Note)
        out.emplace_back();
    if (Inner && (base == TOffsetBase::Unknown || base == TOffsetBase::InnerHeader))
        out.emplace_back().Base = -int64_t{*Inner};
    return out;
}

// Decides what goes along with the note and where: what lies within
// MaxCarried of its end (or of what is carried already) right behind it with
// the bytes in between, what lies farther as pieces without the bytes in
// between. Records the offsets to mend; returns where a position of the
// block (counted from the note) stands in the carried note.
auto Place(TMakerNoteLayout& Layout, const TReading& R, const uint8_t* Note, uint32_t Count, uint64_t Available,
           bool BigEndian)
{
    std::vector<std::pair<uint64_t, uint64_t>> items = R.Items;
    std::sort(items.begin(), items.end());
    uint64_t nearEnd = Count;
    std::vector<TMakerNoteLayout::TPiece> pieces;
    for (const auto& [from, to] : items) {
        uint64_t& end = pieces.empty() ? nearEnd : pieces.back().To;
        if (from <= end + MaxCarried)
            end = std::max(end, to);
        else
            pieces.push_back({from, to, 0});
    }
    uint64_t size = nearEnd;
    for (auto& piece : pieces) {
        size += (size ^ piece.From) & 1; // offsets keep their parity
        piece.At = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
        size += piece.To - piece.From;
    }
    if (size > UINT32_MAX) { // no Exif block is that large
        pieces.clear();
        size = nearEnd;
    }
    Layout.Near = uint32_t(nearEnd - Count);
    Layout.Carried = uint32_t(size - Count);
    Layout.Pieces = pieces;

    const auto where = [nearEnd, pieces](uint64_t Pos) -> std::optional<uint64_t> {
        if (Pos < nearEnd)
            return Pos;
        for (const auto& p : pieces)
            if (Pos >= p.From && Pos < p.To)
                return p.At + (Pos - p.From);
        return std::nullopt;
    };
    const TByteOrder order(BigEndian);
    for (const uint32_t field : R.OffsetFields) {
        if (uint64_t{field} + 4 > Available)
            continue;
        const int64_t target = int64_t{order.GetLong(Note + field)} - R.Base;
        for (const auto& p : pieces)
            if (target >= int64_t(p.From) && target < int64_t(p.To))
                if (const auto at = where(field))
                    Layout.Relocations.emplace_back(uint32_t(*at), int64_t{p.At} - int64_t(p.From));
    }
    return where;
}

} // namespace

std::vector<uint8_t> CarriedMakerNote(const uint8_t* Note, uint32_t Count, uint64_t Available,
                                      const TMakerNoteLayout& Layout)
{
    // Zeros for what lies past the block's end, nested IFDs there that are
    // none as empty ones.
    std::vector<uint8_t> bytes(uint64_t{Count} + Layout.Carried, 0);
    const uint64_t near = uint64_t{Count} + Layout.Near;
    std::copy_n(Note, std::min(near, Available), bytes.begin());
    for (const auto& p : Layout.Pieces)
        if (p.To <= Available && p.At + (p.To - p.From) <= bytes.size())
            std::copy(Note + p.From, Note + p.To, bytes.begin() + p.At);
    for (const auto& [from, to] : Layout.Empty)
        std::fill(bytes.begin() + from, bytes.begin() + to, 0);
    const TByteOrder order(Layout.NoteBigEndian);
    for (const auto& [field, delta] : Layout.Relocations)
        if (uint64_t{field} + 4 <= bytes.size())
            order.PutLong(bytes.data() + field, uint32_t(int64_t{order.GetLong(bytes.data() + field)} + delta));
    return bytes;
}

TMakerNoteLayout AnalyseMakerNote(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                                  bool BlockBigEndian)
{
    TMakerNoteLayout layout;
    // The first pass sees the note and zeros behind it.
    std::vector<uint8_t> padded(uint64_t{Count} + MaxCarried, 0);
    std::copy_n(Note, Count, padded.begin());
    const uint8_t* note = padded.data();
    const uint64_t available = padded.size();
    const TNoteFormat* format = FormatOf(note, Count);

    const auto inner = InnerTiffHeader(note, Count);
    std::vector<bool> orders = {BlockBigEndian, !BlockBigEndian};
    if (inner)
        orders = {note[*inner] == 'M'};

    // A note of a maker we do not know is read every way with its values
    // within MaxCarried of its end first; only when no way fits so, with
    // values anywhere in the block (a PrintIM block far behind it).
    const uint32_t firstStart = format ? format->IFDStart : 0, lastStart = format ? format->IFDStart : MaxHeader;
    for (const bool allowFar : {false, true}) {
        if (allowFar && format)
            break;
        for (uint32_t start = firstStart; start <= lastStart && start + 2 <= Count; start += 2) {
            for (const bool bigEndian : orders) {
                const auto footer = Footer(note, Count, bigEndian);
                const TNoteReader reader(note, Count, available, bigEndian, format, false, allowFar);
                std::optional<TReading> best;
                for (TReading& r : Readings(format, footer, inner, Offset)) {
                    if (!reader.ReadIFD(start, r) || r.OffsetFields.empty())
                        continue;
                    if (!best || Distance(r) <= Distance(*best))
                        best = r;
                }
                if (!best)
                    continue;

                // The second pass reads the chosen way in the block itself: nested
                // IFDs and data that lie past the note's declared end go along.
                TReading inBlock;
                inBlock.Base = best->Base;
                inBlock.FromTiffHeader = best->FromTiffHeader;
                const TNoteReader blockReader(Note, Count, std::max<uint64_t>(Available, Count), bigEndian, format,
                                              true);
                const bool fitsInBlock = blockReader.ReadIFD(start, inBlock);
                if (allowFar && !fitsInBlock)
                    continue; // what it addresses far away must be there
                TReading& result = fitsInBlock ? inBlock : *best;

                // Two pointers to one nested IFD must not shift it twice.
                std::sort(result.OffsetFields.begin(), result.OffsetFields.end());
                result.OffsetFields.erase(std::unique(result.OffsetFields.begin(), result.OffsetFields.end()),
                                          result.OffsetFields.end());
                if (&result != &*best)
                    result.Items.insert(result.Items.end(), best->Items.begin(), best->Items.end());
                layout.NoteBigEndian = bigEndian;
                const auto where = Place(layout, result, Note, Count, Available, bigEndian);
                if (result.FromTiffHeader) {
                    for (const uint32_t field : result.OffsetFields)
                        if (const auto at = where(field))
                            layout.TiffOffsets.push_back(uint32_t(*at));
                    if (footer)
                        layout.TiffOffsets.push_back(Count - 4);
                    std::sort(layout.TiffOffsets.begin(), layout.TiffOffsets.end());
                    layout.BigEndian = bigEndian;
                    layout.Base = uint32_t(result.Base);
                }
                for (const auto& [from, to] : result.PastEnd) {
                    const auto at = where(from);
                    if (at && from >= Count && *at + (to - from) <= uint64_t{Count} + layout.Carried)
                        layout.Empty.emplace_back(uint32_t(*at), uint32_t(*at + (to - from)));
                }
                return layout;
            }
        }
    }
    return layout;
}

TIFDField_MakerNote::TIFDField_MakerNote(uint16_t Tag, const void* Data, uint32_t Count, uint32_t Offset,
                                         TMakerNoteLayout ALayout)
    : TIFDField_UNDEFINED(Tag, Data, Count + ALayout.Carried), LoadedOffset(Offset), Layout(std::move(ALayout))
{
}

namespace {

// Shifts the 32-bit offsets at Fields of Bytes by the distance from Base to NewOffset.
void ShiftOffsets(std::vector<uint8_t>& Bytes, const std::vector<uint32_t>& Fields, bool BigEndian, uint32_t Base,
                  uint32_t NewOffset)
{
    const TByteOrder order(BigEndian);
    for (const uint32_t field : Fields) {
        if (uint64_t{field} + 4 > Bytes.size())
            continue;
        // The value lies Position bytes into the piece, wherever the piece stands.
        const int64_t position = int64_t{order.GetLong(Bytes.data() + field)} - int64_t{Base};
        const int64_t moved = position + int64_t{NewOffset};
        if (position >= 0 && moved <= int64_t{UINT32_MAX})
            order.PutLong(Bytes.data() + field, uint32_t(moved));
    }
}

} // namespace

void TIFDField_MakerNote::WriteMoved(TStream& Stream, uint32_t NewOffset) const
{
    std::vector<uint8_t> bytes = Values;
    ShiftOffsets(bytes, Layout.TiffOffsets, Layout.BigEndian, Layout.Base, NewOffset);
    if (!bytes.empty())
        Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

std::optional<TMovedIFDLayout> AnalyseMovedIFD(const uint8_t* IFD, uint64_t Available, uint32_t Offset,
                                               bool BigEndian)
{
    if (Available < 2)
        return std::nullopt;
    const uint32_t size = uint32_t(std::min<uint64_t>(Available, UINT32_MAX));
    TNoteReader reader(IFD, size, size, BigEndian, nullptr, true);
    reader.RecordNumbers();
    TReading r;
    r.Base = Offset;
    r.FromTiffHeader = true;
    if (!reader.ReadIFD(0, r) || !r.PastEnd.empty())
        return std::nullopt;
    const uint64_t end = std::max<uint64_t>(r.Reach, uint64_t{r.DirectoryEnd} + 4);
    if (end > Available)
        return std::nullopt;
    std::sort(r.OffsetFields.begin(), r.OffsetFields.end());
    r.OffsetFields.erase(std::unique(r.OffsetFields.begin(), r.OffsetFields.end()), r.OffsetFields.end());
    // Numbers that overlap one another could not be turned into the other
    // byte order consistently: such a piece is no IFD we move.
    auto& numbers = r.Numbers;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i - 1].first + numbers[i - 1].second > numbers[i].first)
            return std::nullopt;
    return TMovedIFDLayout{std::move(r.OffsetFields), std::move(numbers), uint32_t(end)};
}

TIFDField_MovedIFD::TIFDField_MovedIFD(uint16_t Tag, uint16_t Type, const uint8_t* Data, uint32_t Offset,
                                       TMovedIFDLayout ALayout, bool ABigEndian)
    : TCustomIFDField(Tag), Values(Data, Data + ALayout.Size), FieldType(Type), LoadedOffset(Offset),
      Layout(std::move(ALayout)), BigEndian(ABigEndian)
{
}

bool TIFDField_MovedIFD::GetInlineValue(uint8_t Value[4], bool) const
{
    std::memset(Value, 0, 4);
    return false;
}

bool TIFDField_MovedIFD::WriteData(TStream& Stream, bool) const
{
    Stream.WriteBuffer(Values.data(), int64_t(Values.size()));
    return true;
}

void TIFDField_MovedIFD::WriteMoved(TStream& Stream, uint32_t NewOffset, bool BigEndianOut) const
{
    std::vector<uint8_t> bytes = Values;
    ShiftOffsets(bytes, Layout.TiffOffsets, BigEndian, LoadedOffset, NewOffset);
    if (BigEndianOut != BigEndian)
        for (const auto& [pos, size] : Layout.Numbers)
            if (uint64_t{pos} + size <= bytes.size())
                std::reverse(bytes.begin() + pos, bytes.begin() + pos + size);
    Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}
