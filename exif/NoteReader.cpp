// Walking a maker note's IFDs one way (see NoteReader.h).

#include "exif/NoteReader.h"

#include <algorithm>
#include <cstring>

namespace makernote {

bool TReading::HasReadIFDAt(uint32_t Pos) const
{
    return std::any_of(Directories.begin(), Directories.end(),
                       [Pos](const auto& Directory) { return Directory.first == Pos; });
}

void TReading::SortOffsetFields()
{
    std::sort(OffsetFields.begin(), OffsetFields.end());
    OffsetFields.erase(std::unique(OffsetFields.begin(), OffsetFields.end()), OffsetFields.end());
}

bool TNoteReader::ReadIFD(uint32_t Pos, TReading& R, int Depth) const
{
    if (!Inside(Pos, 2))
        return false;
    if (R.HasReadIFDAt(Pos))
        return true;
    const uint32_t Count = Order_.GetWord(Note_ + Pos);
    R.Entries += Count;
    if ((Depth == 0 && Count == 0) || Count > MaxEntries || R.Entries > MaxReadEntries ||
        !Inside(Pos, 2 + 12 * uint64_t{Count}))
        return false;
    ReadDirectory(Pos, Count, R, Depth);
    TDataPairsFound Found;
    for (uint32_t I = 0; I < Count; ++I)
        if (!ReadEntry(EntryAt(Pos + 2 + 12 * I, R), R, Depth, Found))
            return false;
    ReadData(R, Found);
    return true;
}

// The directory itself: its numbers, and the mark values are measured
// against (the main directory's end); a nested one counts as a value, with
// its link.
void TNoteReader::ReadDirectory(uint32_t Pos, uint32_t Count, TReading& R, int Depth) const
{
    R.Directories.emplace_back(Pos, Count);
    Number(R, Pos, 2);
    if (Inside(Pos, 6 + 12 * uint64_t{Count}))
        Number(R, Pos + 2 + 12 * Count, 4);
    if (Depth == 0)
        R.DirectoryEnd = Pos + 2 + 12 * Count;
    else
        Note(R, Pos, std::min<uint64_t>(6 + 12 * uint64_t{Count}, Available_ - Pos));
}

TNoteReader::TEntry TNoteReader::EntryAt(uint32_t At, const TReading& R) const
{
    TEntry E;
    E.Tag = Order_.GetWord(Note_ + At);
    E.Type = Order_.GetWord(Note_ + At + 2);
    E.Bytes = uint64_t{Order_.GetLong(Note_ + At + 4)} * TypeSize(E.Type);
    E.Field = At + 8;
    E.P = int64_t{Order_.GetLong(Note_ + E.Field)} - R.Base;
    // RATIONALs are pairs of LONGs; every other type is one number per element.
    E.Unit = E.Type == ftRATIONAL || E.Type == ftSRATIONAL ? 4 : TypeSize(E.Type);
    return E;
}

// One entry: false when the reading does not fit.
bool TNoteReader::ReadEntry(const TEntry& E, TReading& R, int Depth, TDataPairsFound& Found) const
{
    // A maker we know may have an odd entry; we only need to skip it.
    if (TypeSize(E.Type) == 0)
        return Format_ != nullptr;
    const uint32_t At = E.Field - 8;
    Number(R, At, 2);
    Number(R, At + 2, 2);
    Number(R, At + 4, 4);
    if (E.Bytes > 4)
        Number(R, E.Field, 4);
    else
        for (uint32_t K = 0; K + E.Unit <= E.Bytes; K += E.Unit)
            Number(R, E.Field + K, uint8_t(E.Unit));
    if (ReadByteSubIFD(E, R, Depth))
        return true;
    const bool SubIFD = (E.Type == ftIFD || (E.Type == ftLONG && Format_ && Format_->IsSubIFD(E.Tag))) && E.Bytes == 4;
    if (!SubIFD && E.Bytes <= 4) {
        FindDataTag(E, R, Found);
        return true;
    }
    const uint64_t Length = SubIFD ? 2 : E.Bytes;
    if (Outside(R, E.P, Length)) {
        if (Values_ && !SubIFD)
            R.Values.push_back({E.Tag, E.P, E.Bytes});
        R.OutsideFields.push_back(E.Field);
        return true;
    }
    if (Far(E.P, Length)) {
        R.OffsetFields.push_back(E.Field);
        ++R.FarFields;
        return true;
    }
    return SubIFD ? ReadSubIFD(E, R, Depth) : ReadValue(E, R);
}

// A sub-IFD stored as a block of bytes (Olympus's E-1 generation: its count
// two short, its values behind it) counts its offsets as the note does; what
// is no IFD stays a block of bytes. Its entries lie in its bytes (only the
// link may lie behind them): whether a directory that reached past them
// fitted would depend on how much of the block the note has taken along.
// Whether the bytes are an IFD is judged by the bytes themselves: the first
// pass judges those that lie in the note, the pass in the block those that
// reach past its end (they go along, and the next load finds them in the
// note). Some makers put a header of their own in front of it (Ricoh's
// "[Ricoh Camera Info]"): the IFD starts behind it.
bool TNoteReader::ReadByteSubIFD(const TEntry& E, TReading& R, int Depth) const
{
    if (!Format_ || !Format_->IsSubIFD(E.Tag) || (E.Type != ftUNDEFINED && E.Type != ftASCII) || E.P < 0)
        return false;
    const uint64_t P = uint64_t(E.P);
    const uint32_t Header = Format_->SubIFDHeaderLength;
    const bool InNote = P + E.Bytes <= Size_;
    const bool Seen = InNote || (InBlock_ && P + E.Bytes <= Limit());
    if (E.Bytes <= 4 + Header || !Seen || !SubIFDHeaderAt(P) ||
        12 * uint64_t{Order_.GetWord(Note_ + P + Header)} > E.Bytes - Header || Depth + 1 >= MaxDepth ||
        (ByteIFDs_ && InNote && !ByteIFDs_->HasReadIFDAt(uint32_t(P + Header))))
        return false;
    TReading Nested = R;
    if (!ReadIFD(uint32_t(P + Header), Nested, Depth + 1))
        return false;
    R = std::move(Nested);
    Note(R, P, E.Bytes);
    R.OffsetFields.push_back(E.Field);
    return true;
}

bool TNoteReader::ReadSubIFD(const TEntry& E, TReading& R, int Depth) const
{
    if (Depth + 1 >= MaxDepth || E.P < 0 || uint64_t(E.P) >= Limit())
        return false;
    const uint32_t P = uint32_t(E.P);
    if (P >= Size_) {
        // Past the note's end the block may hold anything: what is no IFD
        // there goes along as an empty one (count and link zero), as the
        // first pass saw it.
        TReading Nested = R;
        if (InBlock_ && ReadIFD(P, Nested, Depth + 1)) {
            R = std::move(Nested);
        } else {
            R.PastEnd.emplace_back(P, P + 6);
            Note(R, P, 6);
        }
    } else if (!ReadIFD(P, R, Depth + 1)) {
        return false;
    }
    R.OffsetFields.push_back(E.Field);
    return true;
}

// An out-of-line value: it must lie in what the reader sees, unless the
// values are only being recorded.
bool TNoteReader::ReadValue(const TEntry& E, TReading& R) const
{
    if (Values_)
        R.Values.push_back({E.Tag, E.P, E.Bytes});
    if (E.P < 0 || !Inside(uint64_t(E.P), E.Bytes) || uint64_t(E.P) + E.Bytes > Limit())
        return Values_;
    const uint64_t P = uint64_t(E.P);
    Note(R, P, E.Bytes);
    R.Data.emplace_back(P, P + E.Bytes);
    R.OffsetFields.push_back(E.Field);
    for (uint64_t K = 0; Numbers_ && E.Unit > 1 && K + E.Unit <= E.Bytes; K += E.Unit)
        Number(R, uint32_t(E.P + int64_t(K)), uint8_t(E.Unit));
    return true;
}

// An inline entry may be one of the pairs that address data of the maker's
// own: its start (a LONG) or its length (a LONG or SHORT).
void TNoteReader::FindDataTag(const TEntry& E, const TReading& R, TDataPairsFound& Found) const
{
    for (size_t K = 0; K < TNoteFormat::DataPairs; ++K) {
        const TNoteFormat::TDataPair Pair = DataPair(R, K);
        if (Pair.Start != 0 && E.Tag == Pair.Start && E.Type == ftLONG && E.Bytes == 4) {
            Found[K].Start.emplace(E.Field, E.P);
            Found[K].Tag = E.Tag;
        } else if (Pair.Length != 0 && E.Tag == Pair.Length && (E.Type == ftLONG || E.Type == ftSHORT))
            Found[K].Length = E.Type == ftLONG ? Order_.GetLong(Note_ + E.Field) : Order_.GetWord(Note_ + E.Field);
    }
}

// Data of the maker's own, such as a preview picture: where it is is the
// maker's business; it only has to stay where the note says.
void TNoteReader::ReadData(TReading& R, const TDataPairsFound& Found) const
{
    for (const TDataFound& F : Found) {
        if (!F.Start || F.Start->second < 0)
            continue;
        const auto [Field, P] = *F.Start;
        const uint64_t Length = F.Length.value_or(0);
        if (Values_)
            R.DataPairs.push_back({F.Tag, P, Length});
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
}

// Whether the maker's header of a sub-IFD stored as bytes (if it has one)
// stands at Pos, which lies in what the reader sees.
bool TNoteReader::SubIFDHeaderAt(uint64_t Pos) const
{
    const std::string_view Header = Format_ ? Format_->SubIFDHeader : std::string_view();
    return Header.empty() || (Inside(Pos, Header.size()) && std::memcmp(Note_ + Pos, Header.data(), Header.size()) == 0);
}

// The tags of a preview's place and length, the K-th pair; 0 for none.
TNoteFormat::TDataPair TNoteReader::DataPair(const TReading& R, size_t K) const
{
    if (Format_)
        return Format_->Data[K];
    if (R.FromTiffHeader && K == 0)
        return UnknownData;
    return {};
}

// A value or nested IFD that reaches beyond what the first pass sees (one
// that only starts within it as well): the pass in the block reads it.
bool TNoteReader::Far(int64_t Pos, uint64_t Length) const
{
    return !InBlock_ && AllowFar_ && Pos >= 0 && uint64_t(Pos) + Length > Limit();
}

// What does not lie in the block: a value that a reading from the TIFF
// header finds wholly past the block's end (Minolta's preview after the
// picture data), and for a maker we know, whose far values are taken as they
// are, whichever way it counts, one that reaches past the block's end,
// wherever it starts. Both passes judge it alike, and so does the next load:
// the writer keeps its distance to the block's end, which may put its start
// in front of the note. Were such an offset left as it is, it would address
// our own data where the writer puts the note, and the next load would carry
// that.
bool TNoteReader::Outside(const TReading& R, int64_t Pos, uint64_t Length) const
{
    if (R.FromTiffHeader && Pos >= 0 && uint64_t(Pos) >= BlockRest_)
        return true;
    const int64_t End = Pos + int64_t(Length); // Length < 2^35, Pos within 2^32 of 0
    return AllowFar_ && End > 0 && uint64_t(End) > BlockRest_;
}

void TNoteReader::Note(TReading& R, uint64_t Pos, uint64_t Length)
{
    if (R.FirstValue < 0 || int64_t(Pos) < R.FirstValue)
        R.FirstValue = int64_t(Pos);
    R.Reach = std::max(R.Reach, Pos + Length);
    R.Items.emplace_back(Pos, Pos + Length);
}

} // namespace makernote
