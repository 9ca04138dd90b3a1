// Choosing how a maker note is read (see MAKERNOTES.md): the candidate
// readings, what makes one fit, and what breaks a tie.

#include "exif/NoteChoice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace makernote {

namespace {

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

// The readings worth trying for a note that stands at TIFF offset Offset:
// from the TIFF header (the note standing there, or where its footer says),
// from the note, from a TIFF header inside it, as far as its row allows.
std::vector<TReading> Readings(const TNoteFormat* Format, std::optional<uint32_t> Footer,
                               std::optional<uint32_t> Inner, uint32_t Offset)
{
    const TOffsetBase FormatBase = Format ? Format->Base : TOffsetBase::None;
    const auto Allowed = [FormatBase](TOffsetBase Base) {
        return FormatBase == TOffsetBase::None || FormatBase == Base;
    };
    std::vector<TReading> Out;
    const auto FromTiff = [&](int64_t Base) {
        TReading& R = Out.emplace_back();
        R.Base = Base;
        R.FromTiffHeader = true;
    };
    if (Allowed(TOffsetBase::TiffHeader)) {
        FromTiff(Offset);
        if (Footer && *Footer != Offset)
            FromTiff(*Footer);
    }
    // The ways that leave the note as it is come last, so that they win a tie.
    if (Allowed(TOffsetBase::Note))
        Out.emplace_back();
    if (Inner && Allowed(TOffsetBase::InnerHeader))
        Out.emplace_back().Base = -int64_t{*Inner};
    return Out;
}

// Whether a reading that the walk accepted has something to go by and keeps
// its offsets clear of its values. A note with no header of its own is
// known only by IFD0's Make and a count that could be one: a reading that
// finds none of its values near it is no sign that the bytes are the
// maker's IFD, and what lies far from the note is ours once the writer has
// put it in a block of its own. For a maker's note with a header, values
// past the block's end count too: under a reading the writer keeps their
// distance to the end. A note that no reading fits may be copied in its
// other byte order, with them left as they are, and a larger block would
// take them in.
bool Fits(const TReading& R, const TNoteFormat* Format)
{
    const bool Headerless = Format && !Format->HasHeader();
    const bool Header = Format && Format->HasHeader();
    const size_t Values =
        R.OffsetFields.size() - (Headerless ? R.FarFields : 0) + (Header ? R.OutsideFields.size() : 0);
    return Values > 0 && !CoversAnOffset(R);
}

// Bytes that a value covers are that value's, whatever they look like: under
// the footer's own reading, or under the reading from where the note stands
// (which comes first) when that one keeps every value inside the note (as
// one that we wrote does; a note that an editor moved reaches past its end
// that way). False when R is the footer's reading and the footer is no
// footer under it.
bool FooterHolds(TNoteChoice& C, const TReading& R, uint32_t Count, uint32_t Offset)
{
    if (!C.NoteFooter || !R.FromTiffHeader)
        return true;
    if (R.Base == int64_t{Offset} && R.Reach <= Count && !FooterClear(R, Count - 8))
        C.FooterCovered = true;
    return !(R.Base == int64_t{*C.NoteFooter} && *C.NoteFooter != Offset &&
             (C.FooterCovered || !FooterClear(R, Count - 8)));
}

// The best reading of the IFD at Start in one byte order: of those that fit,
// the one whose first value lies closest to the end of the directory (makers
// put their values right behind it). The ways that leave the note as it is
// come last and win a tie. Two ways that count from the same place (a note
// at TIFF offset 0) are one reading, not a tie.
std::optional<TNoteChoice> ChooseAt(const uint8_t* Padded, uint32_t Count, uint64_t PaddedSize, uint64_t Available,
                                uint32_t Offset, const TNoteFormat* Format, uint32_t Start, bool BigEndian,
                                std::optional<uint32_t> Inner)
{
    TNoteChoice C;
    C.Format = Format;
    C.Start = Start;
    C.BigEndian = BigEndian;
    C.NoteFooter = Format && Format->Footer ? Footer(Padded, Count, BigEndian) : std::nullopt;
    const TNoteReader Reader(Padded, Count, PaddedSize, BigEndian, Format, false, false, Available);
    std::optional<TReading> Best;
    for (TReading& R : Readings(Format, C.NoteFooter, Inner, Offset)) {
        if (!Reader.ReadIFD(Start, R) || !Fits(R, Format) || !FooterHolds(C, R, Count, Offset))
            continue;
        if (!Best || Distance(R) <= Distance(*Best)) {
            C.Tied = Best && Distance(R) == Distance(*Best) && R.Base != Best->Base;
            Best = R;
        }
    }
    if (!Best)
        return std::nullopt;
    C.Best = std::move(*Best);
    return C;
}

} // namespace

std::optional<TNoteChoice> Choose(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                              std::string_view Make)
{
    // The first pass sees the note and zeros behind it.
    std::vector<uint8_t> Padded(uint64_t{Count} + MaxCarried, 0);
    std::copy_n(Note, Count, Padded.begin());
    const TNoteFormat* Format = FormatOf(Padded.data(), Count, Make);

    // A note of a maker we do not know is read every way with its values
    // within MaxCarried of its end: what it addresses farther away could be
    // anything, and would be something else again where the writer puts it.
    const uint32_t FirstStart = Format ? Format->IFDStart : 0, LastStart = Format ? Format->IFDStart : MaxHeader;
    for (uint32_t Start = FirstStart; Start <= LastStart && Start + 2 <= Count; Start += 2) {
        const auto Inner = InnerTiffHeader(Padded.data(), Count, Start);
        for (const bool BigEndian : ByteOrders(Padded.data(), Start, Inner))
            if (auto C = ChooseAt(Padded.data(), Count, Padded.size(), Available, Offset, Format, Start, BigEndian,
                                  Inner))
                return C;
    }
    return std::nullopt;
}

// The likelier order gives the smaller entry count (the other one makes a
// real count large). The note decides, not the block: the writer may write
// the block in the other order, and the note must read the same way there.
// A count that reads the same both ways tries little-endian first. A TIFF
// header inside the note names its order.
std::vector<bool> ByteOrders(const uint8_t* Note, uint32_t Start, std::optional<uint32_t> Inner)
{
    if (Inner)
        return {Note[*Inner] == 'M'};
    const uint16_t Little = TByteOrder(false).GetWord(Note + Start), Big = TByteOrder(true).GetWord(Note + Start);
    return Little <= Big ? std::vector<bool>{false, true} : std::vector<bool>{true, false};
}

// The bytes from Start on may be offsets, which the writer rewrites, and the
// next load would read the note otherwise: the header is looked for in front
// of the IFD only.
std::optional<uint32_t> InnerTiffHeader(const uint8_t* Note, uint32_t Size, uint32_t Start)
{
    for (uint32_t B = 0; B + 8 <= std::min({Size, MaxHeader, Start}); ++B)
        if (std::memcmp(Note + B, "II*\0", 4) == 0 || std::memcmp(Note + B, "MM\0*", 4) == 0)
            return B;
    return std::nullopt;
}

// No maker writes so; such a reading is not the note's (a note that an
// editor moved without fixing it, read from where it now stands, finds its
// values on its own directory). It could not be kept either: the writer
// rewrites offsets that count from the TIFF header, and those of values past
// the block's end, and the value or the directory would change with them.
// Any offset counts, not only those that move, so that the judgement is the
// note's own, the same wherever it stands.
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

bool FooterClear(const TReading& R, uint64_t At)
{
    if (At < uint64_t{R.DirectoryEnd} + 4)
        return false;
    for (const auto& [From, To] : R.Items)
        if (From < At + 8 && At < To)
            return false;
    return true;
}

namespace {

// A reading whose offsets count from the TIFF header, or else from Origin
// (0: the note's first byte; below 0: a TIFF header inside it); Tied when
// another fits as well.
TMakerNoteReading Reading(int Format, uint32_t Start, bool BigEndian, bool FromTiffHeader, int64_t Origin,
                          bool Tied)
{
    const TOffsetBase Base = FromTiffHeader ? TOffsetBase::TiffHeader
                             : Origin == 0  ? TOffsetBase::Note
                                            : TOffsetBase::InnerHeader;
    return {Format, Start, BigEndian, Base, Tied};
}

} // namespace

} // namespace makernote

using namespace makernote;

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
    const std::optional<TNoteChoice> C = Choose(Note, Count, Available, Offset, Make);
    if (!C)
        return {};
    return Reading(IndexOf(C->Format), C->Start, C->BigEndian, C->Best.FromTiffHeader, C->Best.Base, C->Tied);
}

namespace {

// The note as carried read again its loaded way, recording its values and
// data pairs; false for a note that no reading fits.
bool ReadAgain(const TIFDField_MakerNote& Note, TReading& R)
{
    const TMakerNoteLayout& L = Note.Layout;
    if (L.Format < -1 || (L.Format >= 0 && !FormatAt(L.Format)))
        return false;
    const auto& Bytes = Note.Values;
    const uint32_t Size = uint32_t(Bytes.size());
    // What lay past the block's end when the note was loaded is judged as
    // the load judged it: the file's, not the note's.
    const uint64_t BlockRest = L.BlockEnd > Note.LoadedOffset ? L.BlockEnd - Note.LoadedOffset : 0;
    TNoteReader Reader(Bytes.data(), Size, Size, L.NoteBigEndian, FormatAt(L.Format), true, false, BlockRest);
    Reader.RecordValues();
    R.FromTiffHeader = L.Origin > 0; // the note's own origin is 0 or before it
    R.Base = R.FromTiffHeader ? int64_t{L.Base} : L.Origin;
    Reader.ReadIFD(L.Start, R);
    return true;
}

} // namespace

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> MakerNoteValues(const TIFDField_MakerNote& Note)
{
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Out;
    TReading R;
    if (!ReadAgain(Note, R))
        return Out;
    const auto& Bytes = Note.Values;
    const uint64_t Size = Bytes.size();
    for (const auto& V : R.Values) {
        auto& [Tag, Value] = Out.emplace_back(V.Tag, std::vector<uint8_t>());
        if (V.At >= 0 && uint64_t(V.At) <= Size && V.Size <= Size - uint64_t(V.At))
            Value.assign(Bytes.begin() + V.At, Bytes.begin() + int64_t(V.At + int64_t(V.Size)));
    }
    return Out;
}

std::vector<TNotePicture> MakerNotePictures(const TIFDField_MakerNote& Note)
{
    std::vector<TNotePicture> Out;
    TReading R;
    if (!ReadAgain(Note, R))
        return Out;
    const TNoteFormat* Format = FormatAt(Note.Layout.Format);
    const uint64_t Size = Note.Values.size();
    const uint64_t BlockRest =
        Note.Layout.BlockEnd > Note.LoadedOffset ? Note.Layout.BlockEnd - Note.LoadedOffset : 0;
    auto Add = [&](uint16_t Tag, int64_t At, uint64_t Length) {
        if (Length == 0 || At < 0)
            return;
        for (const TNotePicture& P : Out)
            if (P.At == At && P.Length == Length)
                return; // a pair and a value that hold the same picture
        const bool Inside = uint64_t(At) <= Size && Length <= Size - uint64_t(At);
        const bool Outside = !Inside && uint64_t(At) >= BlockRest;
        if (!Inside && !Outside)
            return;
        const int64_t TiffOffset = (R.FromTiffHeader ? int64_t{Note.Layout.Base} : int64_t{Note.LoadedOffset}) + At;
        Out.push_back({Tag, At, Length, Outside, TiffOffset});
    };
    for (const auto& D : R.DataPairs)
        Add(D.Tag, D.At, D.Size);
    if (Format && Format->PreviewValue != 0)
        for (const auto& V : R.Values)
            if (V.Tag == Format->PreviewValue)
                Add(V.Tag, V.At, V.Size);
    return Out;
}
