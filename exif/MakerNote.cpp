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
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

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
    // LONG pairs, in the note's IFD or a nested one, that address data of
    // the note's own (a preview picture): start and length; 0 for none.
    struct TDataPair {
        uint16_t Start = 0, Length = 0;
    };
    static constexpr size_t DataPairs = 3;
    TDataPair Data[DataPairs];
    // For a note with no header of its own: the start of IFD0's Make that
    // tells whose it is.
    const char* Make = nullptr;
    // The note may end with a footer: "II*\0" or "MM\0*" and the TIFF
    // offset it was written at (Canon's; editors that move the note without
    // fixing it leave the footer as it was).
    bool Footer = false;
    // A sub-IFD stored as bytes may start behind a header of the maker's: its
    // text, and the header's length (the IFD starts there).
    const char* SubIFDHeader = nullptr;
    uint32_t SubIFDHeaderLength = 0;
};

constexpr TNoteFormat NoteFormats[] = {
    // Nikon's third format: a TIFF header at 10, the preview IFD and the NikonScan IFD.
    {"Nikon\0\2", 7, 18, TOffsetBase::InnerHeader, {0x0011, 0x0E10}, {{0x0201, 0x0202}}},
    // Olympus and Epson before 2004 count from the block's TIFF header; the
    // E-1 generation stores its sub-IFDs as blocks of bytes; the preview's
    // TIFF offset and length (in the note's IFD, at either pair of tags,
    // or in the camera settings' sub-IFD).
    {"OLYMP\0", 6, 8, TOffsetBase::TiffHeader, {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000},
     {{0x0088, 0x0089}, {0x1036, 0x1037}, {0x0101, 0x0102}}},
    {"EPSON\0", 6, 8, TOffsetBase::TiffHeader, {}, {{0x0088, 0x0089}, {0x1036, 0x1037}}},
    // Later Olympus count from the note; their sub-IFDs may be stored as LONG.
    {"OLYMPUS\0", 8, 12, TOffsetBase::Note, {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000},
     {{0x0101, 0x0102}}},
    // Casio's second format: the preview's TIFF offset and length.
    {"QVC\0", 4, 6, TOffsetBase::TiffHeader, {}, {{0x0004, 0x0003}}},
    // Pentax "AOC": the preview's TIFF offset and length.
    {"AOC\0", 4, 6, TOffsetBase::TiffHeader, {}, {{0x0004, 0x0003}}},
    {"PENTAX \0", 8, 10, TOffsetBase::Note, {}, {}},
    // Sony: 0xB028 points to an IFD of Minolta's (the DSLR-A100).
    {"SONY DSC \0\0\0", 12, 12, TOffsetBase::TiffHeader, {0xB028}, {}},
    {"SONY CAM \0\0\0", 12, 12, TOffsetBase::TiffHeader, {0xB028}, {}},
    // Sigma and Foveon: a 10-byte header, the preview's TIFF offset and
    // length (0x001C and 0x001D from the SD1 on, where 0x001C was the
    // preview's size as SHORTs).
    {"SIGMA\0\0\0\0", 9, 10, TOffsetBase::TiffHeader, {}, {{0x001A, 0x001B}, {0x001C, 0x001D}}},
    {"FOVEON\0\0", 8, 10, TOffsetBase::TiffHeader, {}, {{0x001A, 0x001B}, {0x001C, 0x001D}}},
    // Ricoh: an 8-byte header; 0x2001 is a directory stored as bytes behind
    // a header of its own, its offsets counted from the TIFF header too.
    {"Ricoh", 5, 8, TOffsetBase::TiffHeader, {0x2001}, {}, nullptr, false, "[Ricoh Camera Info]", 20},
    // Notes with no header, known by the maker's name. Nikon's Coolpix
    // 5000/885/995 generation: the third format's IFD alone, its offsets
    // counted from the block's TIFF header.
    {"", 0, 0, TOffsetBase::TiffHeader, {0x0011, 0x0E10}, {{0x0201, 0x0202}}, "NIKON"},
    {"", 0, 0, TOffsetBase::TiffHeader, {}, {}, "CANON", true},
    // Minolta: the preview's TIFF offset and length.
    {"", 0, 0, TOffsetBase::TiffHeader, {}, {{0x0088, 0x0089}}, "MINOLTA"},
    {"", 0, 0, TOffsetBase::TiffHeader, {}, {{0x0088, 0x0089}}, "KONICA MINOLTA"},
};

// A note with no header of its own (Minolta, Sony's later ones) whose
// offsets count from the TIFF header may address its preview so.
constexpr uint16_t UnknownDataStart = 0x0088, UnknownDataLength = 0x0089;

bool StartsWithNoCase(std::string_view Text, std::string_view Start)
{
    return Text.size() >= Start.size() && std::equal(Start.begin(), Start.end(), Text.begin(), [](char A, char B) {
               return std::toupper(static_cast<unsigned char>(A)) == std::toupper(static_cast<unsigned char>(B));
           });
}

const TNoteFormat* FormatOf(const uint8_t* Note, uint32_t Size, std::string_view Make)
{
    for (const auto& F : NoteFormats)
        if (F.SignatureLength > 0 && Size >= F.SignatureLength && std::memcmp(Note, F.Signature, F.SignatureLength) == 0)
            return &F;
    // A maker's note with no header starts with its IFD's entry count; one
    // that starts otherwise (a header we have no row for) is read every way.
    if (Size < 2 || (TByteOrder(false).GetWord(Note) > MaxEntries && TByteOrder(true).GetWord(Note) > MaxEntries))
        return nullptr;
    for (const auto& F : NoteFormats)
        if (F.Make && StartsWithNoCase(Make, F.Make))
            return &F;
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
    uint32_t FarFields = 0; // of OffsetFields, those that the first pass leaves to the second
    // Offsets (from the TIFF header) of values that lie wholly past the
    // block's end: they address the file behind the block.
    std::vector<uint32_t> OutsideFields;
    std::vector<std::pair<uint32_t, uint32_t>> Directories; // position and entry count of each IFD read; each once
    std::vector<std::pair<uint32_t, uint32_t>> PastEnd; // nested directories past the note's end, to empty
    uint32_t Entries = 0;       // read so far, against MaxReadEntries
    std::vector<std::pair<uint32_t, uint8_t>> Numbers; // position and size of every number, when asked for
    std::vector<std::pair<uint64_t, uint64_t>> Items;  // [from, to) of every value, nested IFD and data
    // [from, to) of every value, without the IFDs and the maker's data: the
    // first pass, which judges the note alone, sees no data
    std::vector<std::pair<uint64_t, uint64_t>> Data;
    struct TValue {
        uint16_t Tag;
        int64_t At;
        uint64_t Size;
    };
    std::vector<TValue> Values; // every out-of-line value, when asked for
};

// Reads a note's IFDs one way. Limit is how far past the note's first byte
// values may lie: a first pass sees the note and zeros behind it (so that
// what it decides depends on the note alone), a second the block itself, to
// find out how far the note's own structures really reach.
class TNoteReader {
public:
    // AllowFar: values and nested IFDs beyond what the first pass sees are
    // taken as they are, to be read in the block (for a maker we know, always).
    // BlockRest: the bytes of the block from the note's first byte on; a
    // value that a reading from the TIFF header finds wholly beyond them
    // addresses the file, not the block.
    TNoteReader(const uint8_t* Note, uint32_t Size, uint64_t Available, bool BigEndian, const TNoteFormat* Format,
                bool InBlock, bool AllowFar = false, uint64_t BlockRest = UINT64_MAX)
        : Note_(Note), Size_(Size), Available_(Available), Order_(BigEndian), Format_(Format), InBlock_(InBlock),
          AllowFar_(AllowFar || Format), BlockRest_(BlockRest)
    {
    }

    // The IFD at Pos read with offsets counted from -R.Base; false when it
    // does not fit that way.
    bool ReadIFD(uint32_t Pos, TReading& R, int Depth = 0) const
    {
        if (!Inside(Pos, 2))
            return false;
        if (HasReadIFDAt(R, Pos))
            return true;
        const uint32_t Count = Order_.GetWord(Note_ + Pos);
        R.Entries += Count;
        if ((Depth == 0 && Count == 0) || Count > MaxEntries || R.Entries > MaxReadEntries ||
            !Inside(Pos, 2 + 12 * uint64_t{Count}))
            return false;
        R.Directories.emplace_back(Pos, Count);
        Number(R, Pos, 2);
        if (Inside(Pos, 6 + 12 * uint64_t{Count}))
            Number(R, Pos + 2 + 12 * Count, 4);
        // The main directory sets the mark that values are measured against;
        // a nested one counts as a value, with its link.
        if (Depth == 0)
            R.DirectoryEnd = Pos + 2 + 12 * Count;
        else
            Note(R, Pos, std::min<uint64_t>(6 + 12 * uint64_t{Count}, Available_ - Pos));
        // Per pair of data tags: the start's field and position, the length.
        std::optional<std::pair<uint32_t, int64_t>> FoundDataStart[TNoteFormat::DataPairs];
        std::optional<uint32_t> FoundDataLength[TNoteFormat::DataPairs];
        for (uint32_t I = 0; I < Count; ++I) {
            const uint32_t At = Pos + 2 + 12 * I;
            const uint16_t Tag = Order_.GetWord(Note_ + At);
            const uint16_t Type = Order_.GetWord(Note_ + At + 2);
            const uint64_t Bytes = uint64_t{Order_.GetLong(Note_ + At + 4)} * TypeSize(Type);
            const uint32_t Field = At + 8;
            const int64_t P = int64_t{Order_.GetLong(Note_ + Field)} - R.Base;
            if (TypeSize(Type) == 0) {
                // A maker we know may have an odd entry; we only need to skip it.
                if (Format_)
                    continue;
                return false;
            }
            Number(R, At, 2);
            Number(R, At + 2, 2);
            Number(R, At + 4, 4);
            // RATIONALs are pairs of LONGs; every other type is one number per element.
            const uint32_t Unit = Type == 5 || Type == 10 ? 4 : TypeSize(Type);
            if (Bytes > 4)
                Number(R, Field, 4);
            else
                for (uint32_t K = 0; K + Unit <= Bytes; K += Unit)
                    Number(R, Field + K, uint8_t(Unit));
            // A sub-IFD stored as a block of bytes (Olympus's E-1 generation:
            // its count two short, its values behind it) counts its offsets
            // as the note does; what is no IFD stays a block of bytes. Its
            // entries lie in its bytes (only the link may lie behind them):
            // whether a directory that reached past them fitted would
            // depend on how much of the block the note has taken along.
            // Whether the bytes are an IFD is judged by the bytes themselves:
            // the first pass judges those that lie in the note, the pass in
            // the block those that reach past its end (they go along, and
            // the next load finds them in the note).
            // Some makers put a header of their own in front of it (Ricoh's
            // "[Ricoh Camera Info]"): the IFD starts behind it.
            const bool InNote = P >= 0 && uint64_t(P) + Bytes <= Size_;
            const bool Seen = InNote || (InBlock_ && P >= 0 && uint64_t(P) + Bytes <= Limit());
            const uint32_t Header = Format_ ? Format_->SubIFDHeaderLength : 0;
            if ((Type == ftUNDEFINED || Type == ftASCII) && Bytes > 4 + Header && IsSubIFDTag(Format_, Tag) &&
                Seen && SubIFDHeaderAt(uint64_t(P)) &&
                12 * uint64_t{Order_.GetWord(Note_ + P + Header)} <= Bytes - Header && Depth + 1 < MaxDepth &&
                (!ByteIFDs_ || !InNote || HasReadIFDAt(*ByteIFDs_, uint32_t(P + Header)))) {
                TReading Nested = R;
                if (ReadIFD(uint32_t(P + Header), Nested, Depth + 1)) {
                    R = std::move(Nested);
                    Note(R, uint64_t(P), Bytes);
                    R.OffsetFields.push_back(Field);
                    continue;
                }
            }
            const bool SubIFD = (Type == ftIFD || (Type == ftLONG && IsSubIFDTag(Format_, Tag))) && Bytes == 4;
            if ((SubIFD || Bytes > 4) && Outside(R, P, SubIFD ? 2 : Bytes)) {
                if (Values_ && !SubIFD)
                    R.Values.push_back({Tag, P, Bytes});
                R.OutsideFields.push_back(Field);
                continue;
            }
            if ((SubIFD || Bytes > 4) && Far(P, SubIFD ? 2 : Bytes)) {
                R.OffsetFields.push_back(Field);
                ++R.FarFields;
                continue;
            }
            if (SubIFD) {
                if (Depth + 1 >= MaxDepth || P < 0 || uint64_t(P) >= Limit())
                    return false;
                if (uint64_t(P) >= Size_) {
                    // Past the note's end the block may hold anything: what
                    // is no IFD there goes along as an empty one (count and
                    // link zero), as the first pass saw it.
                    TReading Nested = R;
                    if (InBlock_ && ReadIFD(uint32_t(P), Nested, Depth + 1)) {
                        R = std::move(Nested);
                    } else {
                        R.PastEnd.emplace_back(uint32_t(P), uint32_t(P) + 6);
                        Note(R, uint64_t(P), 6);
                    }
                } else if (!ReadIFD(uint32_t(P), R, Depth + 1)) {
                    return false;
                }
                R.OffsetFields.push_back(Field);
            } else if (Bytes > 4) {
                if (Values_)
                    R.Values.push_back({Tag, P, Bytes});
                if (P < 0 || !Inside(uint64_t(P), Bytes) || uint64_t(P) + Bytes > Limit()) {
                    if (Values_)
                        continue;
                    return false;
                }
                Note(R, uint64_t(P), Bytes);
                R.Data.emplace_back(uint64_t(P), uint64_t(P) + Bytes);
                R.OffsetFields.push_back(Field);
                for (uint64_t K = 0; Numbers_ && Unit > 1 && K + Unit <= Bytes; K += Unit)
                    Number(R, uint32_t(P + int64_t(K)), uint8_t(Unit));
            } else if (Bytes <= 4) {
                for (size_t K = 0; K < std::size(FoundDataStart); ++K) {
                    const TNoteFormat::TDataPair Pair = DataPair(R, K);
                    if (Pair.Start != 0 && Tag == Pair.Start && Type == ftLONG && Bytes == 4)
                        FoundDataStart[K].emplace(Field, P);
                    else if (Pair.Length != 0 && Tag == Pair.Length && (Type == ftLONG || Type == ftSHORT))
                        FoundDataLength[K] =
                            Type == ftLONG ? Order_.GetLong(Note_ + Field) : Order_.GetWord(Note_ + Field);
                }
            }
        }
        // Data of the maker's own, such as a preview picture: where it is is
        // the maker's business; it only has to stay where the note says.
        for (size_t K = 0; K < std::size(FoundDataStart); ++K) {
            if (!FoundDataStart[K] || FoundDataStart[K]->second < 0)
                continue;
            const auto [Field, P] = *FoundDataStart[K];
            const uint64_t Length = FoundDataLength[K].value_or(0);
            if (Outside(R, P, Length)) {
                R.OutsideFields.push_back(Field);
            } else if (InBlock_ && Length > 0 && Inside(uint64_t(P), Length)) {
                R.Reach = std::max(R.Reach, uint64_t(P) + Length);
                R.Items.emplace_back(uint64_t(P), uint64_t(P) + Length);
                R.OffsetFields.push_back(Field);
            } else if (!InBlock_ && R.FromTiffHeader && P < int64_t{Size_}) {
                R.OffsetFields.push_back(Field);
            }
        }
        return true;
    }

    // Asks for the position of every number read, for converting the byte order.
    void RecordNumbers() { Numbers_ = true; }
    // Asks for the place of every out-of-line value, and reads on past
    // values that do not lie in the note.
    void RecordValues() { Values_ = true; }
    // Reads a sub-IFD stored as a block of bytes as an IFD only where First
    // read one: the first pass, which sees the note alone. The block around
    // the note must not make an IFD of it.
    void ByteIFDsAsIn(const TReading& First) { ByteIFDs_ = &First; }

private:
    bool Inside(uint64_t Pos, uint64_t Length) const { return Pos <= Available_ && Length <= Available_ - Pos; }

    // Whether R read an IFD at Pos.
    static bool HasReadIFDAt(const TReading& R, uint32_t Pos)
    {
        return std::any_of(R.Directories.begin(), R.Directories.end(),
                           [Pos](const auto& Directory) { return Directory.first == Pos; });
    }

    // Whether the maker's header of a sub-IFD stored as bytes (if it has
    // one) stands at Pos, which lies in what the reader sees.
    bool SubIFDHeaderAt(uint64_t Pos) const
    {
        if (!Format_ || !Format_->SubIFDHeader)
            return true;
        const size_t Length = std::strlen(Format_->SubIFDHeader);
        return Inside(Pos, Length) && std::memcmp(Note_ + Pos, Format_->SubIFDHeader, Length) == 0;
    }

    void Number(TReading& R, uint32_t Pos, uint8_t Size) const
    {
        if (Numbers_ && Size > 1)
            R.Numbers.emplace_back(Pos, Size);
    }
    // The tags of a preview's place and length, the K-th pair; 0 for none.
    TNoteFormat::TDataPair DataPair(const TReading& R, size_t K) const
    {
        if (Format_)
            return Format_->Data[K];
        if (R.FromTiffHeader && K == 0)
            return {UnknownDataStart, UnknownDataLength};
        return {};
    }

    uint64_t Limit() const { return InBlock_ ? Available_ : uint64_t{Size_} + MaxCarried; }

    // A value or nested IFD that reaches beyond what the first pass sees
    // (one that only starts within it as well): the pass in the block reads it.
    bool Far(int64_t Pos, uint64_t Length) const
    {
        return !InBlock_ && AllowFar_ && Pos >= 0 && uint64_t(Pos) + Length > Limit();
    }

    // What does not lie in the block: a value that a reading from the TIFF
    // header finds wholly past the block's end (Minolta's preview after the
    // picture data), and for a maker we know, whose far values are taken as
    // they are, whichever way it counts, one that reaches past the block's
    // end, wherever it starts. Both passes judge it alike, and so does the
    // next load: the writer keeps its distance to the block's end, which may
    // put its start in front of the note. Were such an offset left as it
    // is, it would address our own data where the writer puts the note, and
    // the next load would carry that.
    bool Outside(const TReading& R, int64_t Pos, uint64_t Length) const
    {
        if (R.FromTiffHeader && Pos >= 0 && uint64_t(Pos) >= BlockRest_)
            return true;
        const int64_t End = Pos + int64_t(Length); // Length < 2^35, Pos within 2^32 of 0
        return AllowFar_ && End > 0 && uint64_t(End) > BlockRest_;
    }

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
    uint64_t BlockRest_;
    bool Numbers_ = false;
    bool Values_ = false;
    const TReading* ByteIFDs_ = nullptr;
};

// A TIFF header ("II*\0" or "MM\0*") inside the note's own header, in
// front of the IFD at Start: the bytes from Start on may be offsets, which
// the writer rewrites, and the next load would read the note otherwise.
std::optional<uint32_t> InnerTiffHeader(const uint8_t* Note, uint32_t Size, uint32_t Start)
{
    for (uint32_t B = 0; B + 8 <= std::min({Size, MaxHeader, Start}); ++B)
        if (std::memcmp(Note + B, "II*\0", 4) == 0 || std::memcmp(Note + B, "MM\0*", 4) == 0)
            return B;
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

// Whether a value of a reading, or a directory anywhere but at an entry's
// value, covers one of its offsets. No maker writes so; such a reading is
// not the note's (a note that an editor moved without fixing it, read from
// where it now stands, finds its values on its own directory). It could
// not be kept either: the writer rewrites offsets that count from the TIFF
// header, and those of values past the block's end, and the value or the
// directory would change with them. Any offset counts, not only those that
// move, so that the judgement is the note's own, the same wherever it stands.
bool CoversAnOffset(const TReading& R)
{
    std::vector<uint32_t> Fields = R.OffsetFields;
    Fields.insert(Fields.end(), R.OutsideFields.begin(), R.OutsideFields.end());
    std::sort(Fields.begin(), Fields.end());
    // The first field whose 4 bytes end past From.
    const auto FirstPast = [&Fields](uint64_t From) {
        return std::upper_bound(Fields.begin(), Fields.end(), From,
                                [](uint64_t Pos, uint32_t Field) { return Pos < uint64_t{Field} + 4; });
    };
    for (const auto& [From, To] : R.Data) {
        const auto F = FirstPast(From);
        if (F != Fields.end() && *F < To)
            return true;
    }
    for (const auto& [Pos, Count] : R.Directories) {
        const uint64_t Entries = uint64_t{Pos} + 2, End = Entries + 12 * uint64_t{Count} + 4; // with the link
        for (auto F = FirstPast(Pos); F != Fields.end() && *F < End; ++F)
            if (*F < Entries || *F + 4 > End - 4 || (*F - Entries) % 12 != 8)
                return true;
    }
    return false;
}

int64_t Distance(const TReading& R)
{
    return std::abs(R.FirstValue - int64_t{R.DirectoryEnd});
}

// The readings worth trying for a note that starts its IFD at Start.
std::vector<TReading> Readings(const TNoteFormat* Format, std::optional<uint32_t> Footer,
                               std::optional<uint32_t> Inner, uint32_t Offset)
{
    const TOffsetBase FormatBase = Format ? Format->Base : TOffsetBase::Unknown;
    std::vector<TReading> Out;
    const auto FromTiff = [&](int64_t Base) {
        TReading& R = Out.emplace_back();
        R.Base = Base;
        R.FromTiffHeader = true;
    };
    if (FormatBase == TOffsetBase::Unknown || FormatBase == TOffsetBase::TiffHeader) {
        FromTiff(Offset);
        if (Footer && *Footer != Offset)
            FromTiff(*Footer);
    }
    // The ways that leave the note as it is come last, so that they win a tie.
    if (FormatBase == TOffsetBase::Unknown || FormatBase == TOffsetBase::Note)
        Out.emplace_back();
    if (Inner && (FormatBase == TOffsetBase::Unknown || FormatBase == TOffsetBase::InnerHeader))
        Out.emplace_back().Base = -int64_t{*Inner};
    return Out;
}

// Decides what goes along with the note and where: what lies within
// MaxCarried of its end (or of what is carried already) right behind it with
// the bytes in between, what lies farther as pieces without the bytes in
// between. Records the offsets to mend; returns where a position of the
// block (counted from the note) stands in the carried note.
auto Place(TMakerNoteLayout& Layout, const TReading& R, const uint8_t* Note, uint32_t Count, uint64_t Available,
           bool BigEndian)
{
    std::vector<std::pair<uint64_t, uint64_t>> Items = R.Items;
    std::sort(Items.begin(), Items.end());
    uint64_t NearEnd = Count;
    std::vector<TMakerNoteLayout::TPiece> Pieces;
    for (const auto& [From, To] : Items) {
        uint64_t& End = Pieces.empty() ? NearEnd : Pieces.back().To;
        if (From <= End + MaxCarried)
            End = std::max(End, To);
        else
            Pieces.push_back({From, To, 0});
    }
    uint64_t Size = NearEnd;
    for (auto& Piece : Pieces) {
        Size += (Size ^ Piece.From) & 1; // offsets keep their parity
        Piece.At = uint32_t(std::min<uint64_t>(Size, UINT32_MAX));
        Size += Piece.To - Piece.From;
    }
    if (Size > UINT32_MAX) { // no Exif block is that large
        Pieces.clear();
        Size = NearEnd;
    }
    Layout.Near = uint32_t(NearEnd - Count);
    Layout.Carried = uint32_t(Size - Count);
    Layout.Pieces = Pieces;

    const auto Where = [NearEnd, Pieces](uint64_t Pos) -> std::optional<uint64_t> {
        if (Pos < NearEnd)
            return Pos;
        for (const auto& P : Pieces)
            if (Pos >= P.From && Pos < P.To)
                return P.At + (Pos - P.From);
        return std::nullopt;
    };
    const TByteOrder Order(BigEndian);
    for (const uint32_t Field : R.OffsetFields) {
        if (uint64_t{Field} + 4 > Available)
            continue;
        const int64_t Target = int64_t{Order.GetLong(Note + Field)} - R.Base;
        for (const auto& P : Pieces)
            if (Target >= int64_t(P.From) && Target < int64_t(P.To))
                if (const auto At = Where(Field))
                    Layout.Relocations.emplace_back(uint32_t(*At), int64_t{P.At} - int64_t(P.From));
    }
    return Where;
}

} // namespace

std::vector<uint8_t> CarriedMakerNote(const uint8_t* Note, uint32_t Count, uint64_t Available,
                                      const TMakerNoteLayout& Layout)
{
    // Zeros for what lies past the block's end, nested IFDs there that are
    // none as empty ones.
    std::vector<uint8_t> Bytes(uint64_t{Count} + Layout.Carried, 0);
    const uint64_t Near = uint64_t{Count} + Layout.Near;
    std::copy_n(Note, std::min(Near, Available), Bytes.begin());
    for (const auto& P : Layout.Pieces)
        if (P.To <= Available && P.At + (P.To - P.From) <= Bytes.size())
            std::copy(Note + P.From, Note + P.To, Bytes.begin() + P.At);
    for (const auto& [From, To] : Layout.Empty)
        std::fill(Bytes.begin() + From, Bytes.begin() + To, 0);
    const TByteOrder Order(Layout.NoteBigEndian);
    for (const auto& [Field, Delta] : Layout.Relocations)
        if (uint64_t{Field} + 4 <= Bytes.size())
            Order.PutLong(Bytes.data() + Field, uint32_t(int64_t{Order.GetLong(Bytes.data() + Field)} + Delta));
    return Bytes;
}

namespace {

// Whether the 8 bytes at At lie behind the note's directory and clear of
// everything the reading covers: only there can they be a footer.
bool FooterClear(const TReading& R, uint64_t At)
{
    if (At < uint64_t{R.DirectoryEnd} + 4)
        return false;
    for (const auto& [From, To] : R.Items)
        if (From < At + 8 && At < To)
            return false;
    return true;
}

// The byte orders to read a note's IFD at Start in, the likelier first: the
// one that gives the smaller entry count (the other one makes a real
// count large). The note decides, not the block: the writer may write the
// block in the other order, and the note must read the same way there. A
// count that reads the same both ways tries little-endian first. A TIFF
// header inside the note (Inner) names its order.
std::vector<bool> ByteOrders(const uint8_t* Note, uint32_t Start, std::optional<uint32_t> Inner)
{
    if (Inner)
        return {Note[*Inner] == 'M'};
    const uint16_t Little = TByteOrder(false).GetWord(Note + Start), Big = TByteOrder(true).GetWord(Note + Start);
    return Little <= Big ? std::vector<bool>{false, true} : std::vector<bool>{true, false};
}

// A note of a maker we know whose offsets count from itself (or from a TIFF
// header inside it) and that no reading fits is copied as it is, except that
// what it addresses past the block's end keeps its distance to the end, as
// under a reading: were it left as it is, a larger block written around the
// note would take it in, and the next load would find a reading.
void UnrecognisedFromNote(TMakerNoteLayout& Layout, const uint8_t* Note, uint32_t Count, const TNoteFormat& Format,
                          uint64_t Available)
{
    const uint32_t Start = Format.IFDStart;
    if (uint64_t{Start} + 2 > Count)
        return;
    std::optional<uint32_t> Inner;
    if (Format.Base == TOffsetBase::InnerHeader) {
        Inner = InnerTiffHeader(Note, Count, Start);
        if (!Inner)
            return;
    }
    const int64_t Base = Inner ? -int64_t{*Inner} : 0;
    for (const bool BigEndian : ByteOrders(Note, Start, Inner)) {
        const TByteOrder Order(BigEndian);
        const uint32_t Entries = Order.GetWord(Note + Start);
        if (Entries == 0 || Entries > MaxEntries || Start + 2 + 12 * uint64_t{Entries} > Count)
            continue;
        std::vector<uint32_t> Outside;
        std::vector<std::pair<uint64_t, uint64_t>> Values; // [from, to) in the note
        for (uint32_t I = 0; I < Entries; ++I) {
            const uint8_t* E = Note + Start + 2 + 12 * I;
            const uint16_t Tag = Order.GetWord(E), Type = Order.GetWord(E + 2);
            const uint64_t Bytes = uint64_t{Order.GetLong(E + 4)} * TypeSize(Type);
            const bool SubIFD = (Type == ftIFD || (Type == ftLONG && IsSubIFDTag(&Format, Tag))) && Bytes == 4;
            if (TypeSize(Type) == 0 || (!SubIFD && Bytes <= 4))
                continue;
            const int64_t P = int64_t{Order.GetLong(E + 8)} - Base;
            if (P >= 0 && uint64_t(P) + (SubIFD ? 2 : Bytes) > Available)
                Outside.push_back(Start + 2 + 12 * I + 8);
            else if (P >= 0 && !SubIFD && uint64_t(P) + Bytes <= Count)
                Values.emplace_back(uint64_t(P), uint64_t(P) + Bytes);
        }
        // An offset that a value covers stays as it is: rewritten, it would
        // change that value.
        for (const auto& Value : Values)
            if (std::any_of(Outside.begin(), Outside.end(), [&Value](uint32_t Field) {
                    return Field + 4 > Value.first && Field < Value.second;
                }))
                Outside.clear();
        Layout.OutsideOffsets = std::move(Outside);
        Layout.OutsideFromNote = true;
        Layout.NoteBigEndian = BigEndian;
        return;
    }
}

// A note that no reading fits, but whose IFD reads at its start: like
// exiftool with a note it cannot parse, we take its offsets to count from
// the TIFF header and move those that address the block with it (all of
// them, wherever they point: which ones moved must not depend on where the
// note stands, or a note that we wrote would be read otherwise); those past
// the block's end follow the end. An offset of 0 addresses nothing and
// stays. Nothing is carried. Its byte order is decided by what the writer
// does not rewrite (the entry count, whether the directory fits in the
// note, the entries' types): whether its values can be read depends on the
// offsets, which the writer rewrites, and the next load could take the
// other order. The same holds for one whose offsets count from itself.
void Unrecognised(TMakerNoteLayout& Layout, const uint8_t* Note, uint32_t Count, const TNoteFormat* Format,
                  uint32_t Offset, uint64_t Available)
{
    if (Format && Format->Base != TOffsetBase::TiffHeader) {
        UnrecognisedFromNote(Layout, Note, Count, *Format, Available);
        return;
    }
    const uint32_t Start = Format ? Format->IFDStart : 0;
    if (uint64_t{Start} + 2 > Count)
        return;
    for (const bool BigEndian : ByteOrders(Note, Start, std::nullopt)) {
        const TByteOrder Order(BigEndian);
        const uint32_t Entries = Order.GetWord(Note + Start);
        if (Entries == 0 || Entries > MaxEntries || Start + 2 + 12 * uint64_t{Entries} > Count)
            continue;
        std::vector<uint32_t> Moving, Outside;
        bool Fits = true;
        for (uint32_t I = 0; I < Entries && Fits; ++I) {
            const uint8_t* E = Note + Start + 2 + 12 * I;
            const uint32_t Size = TypeSize(Order.GetWord(E + 2));
            if (Size == 0) {
                Fits = Format != nullptr; // a maker we know may have an odd entry
                continue;
            }
            if (uint64_t{Order.GetLong(E + 4)} * Size <= 4)
                continue;
            const uint32_t Field = Start + 2 + 12 * I + 8;
            const uint32_t Value = Order.GetLong(Note + Field);
            if (Value >= Layout.BlockEnd)
                Outside.push_back(Field);
            else if (Value != 0)
                Moving.push_back(Field);
        }
        if (!Fits)
            continue;
        Layout.TiffOffsets = std::move(Moving);
        Layout.OutsideOffsets = std::move(Outside);
        Layout.BigEndian = Layout.NoteBigEndian = BigEndian;
        Layout.Base = Offset;
        return;
    }
}

// A note whose reading in the block covers one of its offsets with a value
// or a directory (what lies past its end is no structure of the maker's):
// left behind, what it addresses there would be what the writer puts in its
// place, so it goes along as read; but once it has, the next load finds no
// reading of the note, and rewriting the offsets as the reading has them
// would change the values they overlap. So it is written as that load will
// read it: as a note that no reading fits, whose bytes are what it carries.
TMakerNoteLayout CarriedUnrecognised(const TMakerNoteLayout& Read, const uint8_t* Note, uint32_t Count,
                                     uint64_t Available, const TNoteFormat* Format, uint32_t Offset)
{
    const std::vector<uint8_t> Bytes = CarriedMakerNote(Note, Count, Available, Read);
    TMakerNoteLayout Layout;
    Layout.BlockEnd = Read.BlockEnd;
    Layout.Carried = Read.Carried;
    Layout.Near = Read.Near;
    Layout.Pieces = Read.Pieces;
    Layout.Relocations = Read.Relocations;
    Layout.Empty = Read.Empty;
    Unrecognised(Layout, Bytes.data(), uint32_t(Bytes.size()), Format, Offset,
                 std::max<uint64_t>(Available, Bytes.size()));
    return Layout;
}

} // namespace

namespace {

// The way a note is read, decided from the note alone (and from where it
// stands, for offsets that count from the TIFF header).
struct TChoice {
    const TNoteFormat* Format = nullptr;
    uint32_t Start = 0;
    bool BigEndian = false;
    std::optional<uint32_t> NoteFooter;
    TReading Best;
    bool Tied = false;
    bool FooterCovered = false;
};

std::optional<TChoice> Choose(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                              std::string_view Make)
{
    // The first pass sees the note and zeros behind it.
    std::vector<uint8_t> Padded(uint64_t{Count} + MaxCarried, 0);
    std::copy_n(Note, Count, Padded.begin());
    const uint8_t* PaddedNote = Padded.data();
    const uint64_t PaddedSize = Padded.size();
    const TNoteFormat* Format = FormatOf(PaddedNote, Count, Make);

    // A note of a maker we do not know is read every way with its values
    // within MaxCarried of its end: what it addresses farther away could be
    // anything, and would be something else again where the writer puts it.
    const uint32_t FirstStart = Format ? Format->IFDStart : 0, LastStart = Format ? Format->IFDStart : MaxHeader;
    for (uint32_t Start = FirstStart; Start <= LastStart && Start + 2 <= Count; Start += 2) {
        const auto Inner = InnerTiffHeader(PaddedNote, Count, Start);
        for (const bool BigEndian : ByteOrders(PaddedNote, Start, Inner)) {
            TChoice C;
            C.Format = Format;
            C.Start = Start;
            C.BigEndian = BigEndian;
            C.NoteFooter = Format && Format->Footer ? Footer(PaddedNote, Count, BigEndian) : std::optional<uint32_t>();
            const auto& NoteFooter = C.NoteFooter;
            const TNoteReader Reader(PaddedNote, Count, PaddedSize, BigEndian, Format, false, false, Available);
            std::optional<TReading> Best;
            // Bytes that a value covers are that value's, whatever they look
            // like: under the footer's own reading, or under the reading from
            // where the note stands (which comes first) when that one keeps
            // every value inside the note (as one that we wrote does; a note
            // that an editor moved reaches past its end that way).
            for (TReading& R : Readings(Format, NoteFooter, Inner, Offset)) {
                if (!Reader.ReadIFD(Start, R))
                    continue;
                // A reading needs a value to go by. A note with no header of
                // its own is known only by IFD0's Make and a count that could
                // be one: a reading that finds none of its values near it is
                // no sign that the bytes are the maker's IFD, and what lies
                // far from the note is ours once the writer has put it in a
                // block of its own. For a maker's note with a header, values
                // past the block's end count too: under a reading the writer
                // keeps their distance to the end. A note that no reading
                // fits may be copied in its other byte order, with them left
                // as they are, and a larger block would take them in.
                const bool Headerless = Format && Format->SignatureLength == 0;
                const bool Header = Format && Format->SignatureLength > 0;
                const size_t Values =
                    R.OffsetFields.size() - (Headerless ? R.FarFields : 0) + (Header ? R.OutsideFields.size() : 0);
                if (Values == 0 || CoversAnOffset(R))
                    continue;
                if (NoteFooter && R.FromTiffHeader && R.Base == int64_t{Offset} && R.Reach <= Count &&
                    !FooterClear(R, Count - 8))
                    C.FooterCovered = true;
                if (NoteFooter && R.FromTiffHeader && R.Base == int64_t{*NoteFooter} && *NoteFooter != Offset &&
                    (C.FooterCovered || !FooterClear(R, Count - 8)))
                    continue;
                // The ways that leave the note as it is come last and win a
                // tie. Two ways that count from the same place (a note at
                // TIFF offset 0) are one reading, not a tie.
                if (!Best || Distance(R) <= Distance(*Best)) {
                    C.Tied = Best && Distance(R) == Distance(*Best) && R.Base != Best->Base;
                    Best = R;
                }
            }
            if (!Best)
                continue;
            C.Best = std::move(*Best);
            return C;
        }
    }
    return std::nullopt;
}

} // namespace

TMakerNoteLayout AnalyseMakerNote(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                                  std::string_view Make)
{
    TMakerNoteLayout Layout;
    Layout.BlockEnd = uint32_t(std::min<uint64_t>(uint64_t{Offset} + Available, UINT32_MAX));
    std::optional<TChoice> C = Choose(Note, Count, Available, Offset, Make);
    if (!C) {
        Unrecognised(Layout, Note, Count, FormatOf(Note, Count, Make), Offset, Available);
        return Layout;
    }
    const TNoteFormat* Format = C->Format;
    const uint32_t Start = C->Start;
    const bool BigEndian = C->BigEndian;
    const auto& NoteFooter = C->NoteFooter;
    TReading* Best = &C->Best;

    // The second pass reads the chosen way in the block itself: nested
    // IFDs and data that lie past the note's declared end go along.
    TReading InBlock;
    InBlock.Base = Best->Base;
    InBlock.FromTiffHeader = Best->FromTiffHeader;
    TNoteReader BlockReader(Note, Count, std::max<uint64_t>(Available, Count), BigEndian, Format, true, false,
                            Available);
    BlockReader.ByteIFDsAsIn(*Best);
    TReading& Result = BlockReader.ReadIFD(Start, InBlock) ? InBlock : *Best;

    // Two pointers to one nested IFD must not shift it twice.
    std::sort(Result.OffsetFields.begin(), Result.OffsetFields.end());
    Result.OffsetFields.erase(std::unique(Result.OffsetFields.begin(), Result.OffsetFields.end()),
                              Result.OffsetFields.end());
    if (&Result != Best)
        Result.Items.insert(Result.Items.end(), Best->Items.begin(), Best->Items.end());
    if (C->Tied) {
        // Two readings fit equally well: nothing past the note's end
        // is surely its own, so nothing goes along.
        std::erase_if(Result.Items, [Count](const auto& Item) { return Item.second > Count; });
        Result.PastEnd.clear();
    }
    Layout.NoteBigEndian = BigEndian;
    Layout.Start = Start;
    Layout.Tied = C->Tied;
    Layout.Origin = Result.Base;
    Layout.Format = Format ? int(Format - NoteFormats) : -1;
    const auto Where = Place(Layout, Result, Note, Count, Available, BigEndian);
    for (const uint32_t Field : Result.OutsideFields)
        if (const auto At = Where(Field))
            Layout.OutsideOffsets.push_back(uint32_t(*At));
    Layout.OutsideFromNote = !Result.FromTiffHeader;
    if (Result.FromTiffHeader) {
        for (const uint32_t Field : Result.OffsetFields)
            if (const auto At = Where(Field))
                Layout.TiffOffsets.push_back(uint32_t(*At));
        // A footer is looked for only at the note's declared end,
        // clear of its values: bytes that the note carries past its
        // end are those of a value, whatever they look like, so
        // they read the same once the save has made them its own.
        const bool FooterFree = NoteFooter && !C->FooterCovered && FooterClear(Result, Count - 8);
        if (C->Tied) {
            // Under a tie everything keeps its distance to the note, the
            // footer too, so that the note reads with the same tie wherever
            // it is put, and nothing past its end goes along then either.
            if (FooterFree)
                Layout.TiffOffsets.push_back(Count - 4);
            Layout.Base = Offset;
        } else {
            if (FooterFree)
                Layout.FooterAt = Count - 4;
            Layout.Base = uint32_t(Result.Base);
        }
        std::sort(Layout.TiffOffsets.begin(), Layout.TiffOffsets.end());
        Layout.BigEndian = BigEndian;
    }
    for (const auto& [From, To] : Result.PastEnd) {
        const auto At = Where(From);
        if (At && From >= Count && *At + (To - From) <= uint64_t{Count} + Layout.Carried)
            Layout.Empty.emplace_back(uint32_t(*At), uint32_t(*At + (To - From)));
    }
    if (&Result == &InBlock && Layout.Carried > 0 && CoversAnOffset(InBlock))
        return CarriedUnrecognised(Layout, Note, Count, Available, Format, Offset);
    return Layout;
}

namespace {

// A reading whose offsets count from the TIFF header, or else from Origin
// (0: the note's first byte; below 0: a TIFF header inside it); Tied when
// another fits as well.
TMakerNoteReading Reading(int Format, uint32_t Start, bool BigEndian, bool FromTiffHeader, int64_t Origin,
                          bool Tied)
{
    const TMakerNoteReading::TBase Base = FromTiffHeader ? TMakerNoteReading::TiffHeader
                                          : Origin == 0  ? TMakerNoteReading::Note
                                                         : TMakerNoteReading::InnerHeader;
    return {Format, Start, BigEndian, Base, Tied};
}

} // namespace

TMakerNoteReading ReadingOf(const TMakerNoteLayout& Layout)
{
    if (Layout.Format == -2)
        return {};
    return Reading(Layout.Format, Layout.Start, Layout.NoteBigEndian, !Layout.OutsideFromNote, Layout.Origin,
                   Layout.Tied);
}

TMakerNoteReading MakerNoteReading(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                                   std::string_view Make)
{
    const std::optional<TChoice> C = Choose(Note, Count, Available, Offset, Make);
    if (!C)
        return {};
    return Reading(C->Format ? int(C->Format - NoteFormats) : -1, C->Start, C->BigEndian, C->Best.FromTiffHeader,
                   C->Best.Base, C->Tied);
}

TIFDField_MakerNote::TIFDField_MakerNote(uint16_t Tag, const void* Data, uint32_t Count, uint32_t Offset,
                                         TMakerNoteLayout ALayout)
    : TIFDField_UNDEFINED(Tag, Data, Count + ALayout.Carried), LoadedOffset(Offset), Layout(std::move(ALayout))
{
}

namespace {

// Where an offset that counts from the TIFF header points once its note,
// read as standing at Base, stands at NewOffset: the value lies as many
// bytes from the note (in front of it for a note that no reading fits),
// wherever the note stands. None when that cannot be written: below 0, or
// 0, which addresses nothing (a load leaves such an offset where it is).
std::optional<uint32_t> Shifted(uint32_t Value, uint32_t Base, uint32_t NewOffset)
{
    const int64_t Moved = int64_t{Value} - int64_t{Base} + int64_t{NewOffset};
    if (Moved <= 0 || Moved > int64_t{UINT32_MAX})
        return std::nullopt;
    return uint32_t(Moved);
}

// Shifts the 32-bit offsets at Fields of Bytes by the distance from Base to NewOffset.
void ShiftOffsets(std::vector<uint8_t>& Bytes, const std::vector<uint32_t>& Fields, bool BigEndian, uint32_t Base,
                  uint32_t NewOffset)
{
    const TByteOrder Order(BigEndian);
    for (const uint32_t Field : Fields) {
        if (uint64_t{Field} + 4 > Bytes.size())
            continue;
        if (const auto Moved = Shifted(Order.GetLong(Bytes.data() + Field), Base, NewOffset))
            Order.PutLong(Bytes.data() + Field, *Moved);
    }
}

// Adds Shift to the 32-bit offsets at Fields of Bytes; one that would leave
// the range of an offset stays as it was.
void AddToOffsets(std::vector<uint8_t>& Bytes, const std::vector<uint32_t>& Fields, bool BigEndian, int64_t Shift)
{
    const TByteOrder Order(BigEndian);
    for (const uint32_t Field : Fields) {
        if (uint64_t{Field} + 4 > Bytes.size())
            continue;
        const int64_t Moved = int64_t{Order.GetLong(Bytes.data() + Field)} + Shift;
        if (Moved >= 0 && Moved <= int64_t{UINT32_MAX})
            Order.PutLong(Bytes.data() + Field, uint32_t(Moved));
    }
}

} // namespace

bool TIFDField_MakerNote::CanMoveTo(uint32_t NewOffset) const
{
    const TByteOrder Order(Layout.BigEndian);
    return std::all_of(Layout.TiffOffsets.begin(), Layout.TiffOffsets.end(), [&](uint32_t Field) {
        return uint64_t{Field} + 4 > Values.size() ||
               Shifted(Order.GetLong(Values.data() + Field), Layout.Base, NewOffset).has_value();
    });
}

void TIFDField_MakerNote::WriteMoved(TStream& Stream, uint32_t NewOffset, int64_t OutsideShift) const
{
    std::vector<uint8_t> Bytes = Values;
    ShiftOffsets(Bytes, Layout.TiffOffsets, Layout.BigEndian, Layout.Base, NewOffset);
    // What lies past the block's end (behind the picture data) moves with
    // the file's tail; an offset that counts from the note, less the
    // distance the note moved.
    if (Layout.OutsideFromNote)
        AddToOffsets(Bytes, Layout.OutsideOffsets, Layout.NoteBigEndian,
                     OutsideShift - (int64_t{NewOffset} - int64_t{LoadedOffset}));
    else
        AddToOffsets(Bytes, Layout.OutsideOffsets, Layout.BigEndian, OutsideShift);
    // The footer tells where the note stands: where its offsets now count from.
    if (Layout.FooterAt && uint64_t{*Layout.FooterAt} + 4 <= Bytes.size())
        TByteOrder(Layout.BigEndian).PutLong(Bytes.data() + *Layout.FooterAt, NewOffset);
    if (!Bytes.empty())
        Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

std::optional<TMovedIFDLayout> AnalyseMovedIFD(const uint8_t* IFD, uint64_t Available, uint32_t Offset,
                                               bool BigEndian)
{
    if (Available < 2)
        return std::nullopt;
    const uint32_t Size = uint32_t(std::min<uint64_t>(Available, UINT32_MAX));
    TNoteReader Reader(IFD, Size, Size, BigEndian, nullptr, true);
    Reader.RecordNumbers();
    TReading R;
    R.Base = Offset;
    R.FromTiffHeader = true;
    if (!Reader.ReadIFD(0, R) || !R.PastEnd.empty())
        return std::nullopt;
    if (uint64_t{R.DirectoryEnd} + 4 > Available)
        return std::nullopt;
    std::sort(R.OffsetFields.begin(), R.OffsetFields.end());
    R.OffsetFields.erase(std::unique(R.OffsetFields.begin(), R.OffsetFields.end()), R.OffsetFields.end());
    // Numbers that overlap one another could not be turned into the other
    // byte order consistently: such a piece is no IFD we move.
    auto& Numbers = R.Numbers;
    std::sort(Numbers.begin(), Numbers.end());
    Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
    for (size_t I = 1; I < Numbers.size(); ++I)
        if (Numbers[I - 1].first + Numbers[I - 1].second > Numbers[I].first)
            return std::nullopt;

    // The piece is the directory and what it addresses, packed behind it:
    // whatever else lies between them in the block (another IFD, an IPTC
    // record) stays behind.
    std::vector<std::pair<uint64_t, uint64_t>> Items = R.Items;
    Items.emplace_back(0, uint64_t{R.DirectoryEnd} + 4);
    std::sort(Items.begin(), Items.end());
    TMovedIFDLayout Layout;
    uint64_t Packed = 0;
    for (const auto& [From, To] : Items) {
        if (To > Available)
            return std::nullopt;
        if (!Layout.Pieces.empty() && From <= Layout.Pieces.back().To) {
            auto& Last = Layout.Pieces.back();
            Packed += std::max(Last.To, To) - Last.To;
            Last.To = std::max(Last.To, To);
            continue;
        }
        Packed += (Packed ^ From) & 1; // offsets keep their parity
        Layout.Pieces.push_back({From, To, uint32_t(Packed)});
        Packed += To - From;
    }
    if (Packed > UINT32_MAX)
        return std::nullopt;
    Layout.Size = uint32_t(Packed);
    const auto Where = [&Layout](uint64_t Pos) -> std::optional<uint32_t> {
        for (const auto& P : Layout.Pieces)
            if (Pos >= P.From && Pos < P.To)
                return uint32_t(P.At + (Pos - P.From));
        return std::nullopt;
    };
    const TByteOrder Order(BigEndian);
    for (const uint32_t Field : R.OffsetFields) {
        const auto At = Where(Field);
        const auto To = Where(int64_t{Order.GetLong(IFD + Field)} - int64_t{Offset});
        if (At && To)
            Layout.TiffOffsets.push_back(TMovedIFDLayout::TOffset{*At, *To});
    }
    for (const auto& [Pos, Bytes] : Numbers)
        if (const auto At = Where(Pos))
            Layout.Numbers.emplace_back(*At, Bytes);
    return Layout;
}

TIFDField_MovedIFD::TIFDField_MovedIFD(uint16_t Tag, uint16_t Type, const uint8_t* Data, uint32_t Offset,
                                       TMovedIFDLayout ALayout, bool ABigEndian)
    : TCustomIFDField(Tag), Values(ALayout.Size, 0), FieldType(Type), LoadedOffset(Offset),
      Layout(std::move(ALayout)), BigEndian(ABigEndian)
{
    for (const auto& P : Layout.Pieces)
        std::copy(Data + P.From, Data + P.To, Values.begin() + P.At);
    // Its offsets address the packed piece as it stood where it was loaded.
    const TByteOrder Order(BigEndian);
    for (const auto& [Field, Target] : Layout.TiffOffsets)
        Order.PutLong(Values.data() + Field, LoadedOffset + Target);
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
    std::vector<uint8_t> Bytes = Values;
    const TByteOrder Order(BigEndian);
    for (const auto& [Field, Target] : Layout.TiffOffsets)
        Order.PutLong(Bytes.data() + Field, uint32_t(std::min<uint64_t>(uint64_t{NewOffset} + Target, UINT32_MAX)));
    if (BigEndianOut != BigEndian)
        for (const auto& [Pos, Size] : Layout.Numbers)
            if (uint64_t{Pos} + Size <= Bytes.size())
                std::reverse(Bytes.begin() + Pos, Bytes.begin() + Pos + Size);
    Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> MakerNoteValues(const TIFDField_MakerNote& Note)
{
    const TMakerNoteLayout& L = Note.Layout;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Out;
    if (L.Format < -1 || L.Format >= int(std::size(NoteFormats)))
        return Out;
    const TNoteFormat* Format = L.Format >= 0 ? &NoteFormats[L.Format] : nullptr;
    const auto& Bytes = Note.Values;
    const uint32_t Size = uint32_t(Bytes.size());
    // What lay past the block's end when the note was loaded is judged as
    // the load judged it: the file's, not the note's.
    const uint64_t BlockRest = L.BlockEnd > Note.LoadedOffset ? L.BlockEnd - Note.LoadedOffset : 0;
    TNoteReader Reader(Bytes.data(), Size, Size, L.NoteBigEndian, Format, true, false, BlockRest);
    Reader.RecordValues();
    TReading R;
    R.FromTiffHeader = L.Origin > 0; // the note's own origin is 0 or before it
    R.Base = R.FromTiffHeader ? int64_t{L.Base} : L.Origin;
    Reader.ReadIFD(L.Start, R);
    for (const auto& V : R.Values) {
        auto& [Tag, Value] = Out.emplace_back(V.Tag, std::vector<uint8_t>());
        if (V.At >= 0 && uint64_t(V.At) <= Size && V.Size <= Size - uint64_t(V.At))
            Value.assign(Bytes.begin() + V.At, Bytes.begin() + int64_t(V.At + int64_t(V.Size)));
    }
    return Out;
}
