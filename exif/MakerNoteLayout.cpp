// From the chosen reading of a maker note to what travels with it and which
// of its offsets the writer rewrites (see MAKERNOTES.md).

#include <algorithm>

#include "exif/MakerNote.h"
#include "exif/NoteChoice.h"

namespace makernote {

namespace {

// Decides what goes along with the note and where: what lies within
// MaxCarried of its end (or of what is carried already) right behind it with
// the bytes in between, what lies farther as pieces without the bytes in
// between. Records the offsets to mend; returns where a position of the
// block (counted from the note) stands in the carried note.
TPacking Place(TMakerNoteLayout& Layout, const TReading& R, const uint8_t* Note, uint32_t Count, uint64_t Available,
               bool BigEndian)
{
    TPacking Packing = Pack(Count, R.Items, MaxCarried);
    if (Packing.Size > UINT32_MAX) { // no Exif block is that large
        Packing.Pieces.resize(1);
        Packing.Size = Packing.Pieces[0].To;
    }
    Layout.Near = uint32_t(Packing.Pieces[0].To - Count);
    Layout.Carried = uint32_t(Packing.Size - Count);
    Layout.Pieces.assign(Packing.Pieces.begin() + 1, Packing.Pieces.end());

    const TByteOrder Order(BigEndian);
    for (const uint32_t Field : R.OffsetFields) {
        if (uint64_t{Field} + 4 > Available)
            continue;
        const int64_t Target = int64_t{Order.GetLong(Note + Field)} - R.Base;
        for (const auto& P : Layout.Pieces)
            if (Target >= int64_t(P.From) && Target < int64_t(P.To))
                if (const auto At = Packing.Where(Field))
                    Layout.Relocations.emplace_back(uint32_t(*At), int64_t{P.At} - int64_t(P.From));
    }
    return Packing;
}

// The IFD at the start of a note that no reading fits, in the first byte
// order in which its directory fits in the note: its entries of a type TIFF
// defines, with their value fields. An entry of another type makes a note
// of no maker we know read in the other order (one we know may have an odd
// entry).
struct TStartEntry {
    uint16_t Tag, Type;
    uint64_t Bytes;
    uint32_t Field, Value;
};
struct TStartIFD {
    bool BigEndian;
    std::vector<TStartEntry> Entries;
};

std::optional<TStartIFD> StartIFD(const uint8_t* Note, uint32_t Count, uint32_t Start, const TNoteFormat* Format,
                                  std::optional<uint32_t> Inner)
{
    if (uint64_t{Start} + 2 > Count)
        return std::nullopt;
    for (const bool BigEndian : ByteOrders(Note, Start, Inner)) {
        const TByteOrder Order(BigEndian);
        const uint32_t Entries = Order.GetWord(Note + Start);
        if (Entries == 0 || Entries > MaxEntries || Start + 2 + 12 * uint64_t{Entries} > Count)
            continue;
        TStartIFD IFD{BigEndian, {}};
        bool Fits = true;
        for (uint32_t I = 0; I < Entries && Fits; ++I) {
            const uint32_t At = Start + 2 + 12 * I;
            const uint16_t Type = Order.GetWord(Note + At + 2);
            if (TypeSize(Type) == 0)
                Fits = Format != nullptr;
            else
                IFD.Entries.push_back({Order.GetWord(Note + At), Type,
                                       uint64_t{Order.GetLong(Note + At + 4)} * TypeSize(Type), At + 8,
                                       Order.GetLong(Note + At + 8)});
        }
        if (Fits)
            return IFD;
    }
    return std::nullopt;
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
    std::optional<uint32_t> Inner;
    if (Format.Base == TOffsetBase::InnerHeader) {
        Inner = InnerTiffHeader(Note, Count, Start);
        if (!Inner)
            return;
    }
    const auto IFD = StartIFD(Note, Count, Start, &Format, Inner);
    if (!IFD)
        return;
    const int64_t Base = Inner ? -int64_t{*Inner} : 0;
    std::vector<uint32_t> Outside;
    std::vector<std::pair<uint64_t, uint64_t>> Values; // [from, to) in the note
    for (const TStartEntry& E : IFD->Entries) {
        const bool SubIFD = (E.Type == ftIFD || (E.Type == ftLONG && Format.IsSubIFD(E.Tag))) && E.Bytes == 4;
        if (!SubIFD && E.Bytes <= 4)
            continue;
        const int64_t P = int64_t{E.Value} - Base;
        if (P >= 0 && uint64_t(P) + (SubIFD ? 2 : E.Bytes) > Available)
            Outside.push_back(E.Field);
        else if (P >= 0 && !SubIFD && uint64_t(P) + E.Bytes <= Count)
            Values.emplace_back(uint64_t(P), uint64_t(P) + E.Bytes);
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
    Layout.NoteBigEndian = IFD->BigEndian;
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
    const auto IFD = StartIFD(Note, Count, Format ? Format->IFDStart : 0, Format, std::nullopt);
    if (!IFD)
        return;
    std::vector<uint32_t> Moving, Outside;
    for (const TStartEntry& E : IFD->Entries) {
        if (E.Bytes <= 4)
            continue;
        if (E.Value >= Layout.BlockEnd)
            Outside.push_back(E.Field);
        else if (E.Value != 0)
            Moving.push_back(E.Field);
    }
    Layout.TiffOffsets = std::move(Moving);
    Layout.OutsideOffsets = std::move(Outside);
    Layout.BigEndian = Layout.NoteBigEndian = IFD->BigEndian;
    Layout.Base = Offset;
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

// The second pass reads the chosen way in the block itself: nested IFDs and
// data that lie past the note's declared end go along. What the first pass
// read goes along too. None when the block does not read that way.
std::optional<TReading> ReadInBlock(const TNoteChoice& C, const uint8_t* Note, uint32_t Count, uint64_t Available)
{
    TReading InBlock;
    InBlock.Base = C.Best.Base;
    InBlock.FromTiffHeader = C.Best.FromTiffHeader;
    TNoteReader Reader(Note, Count, std::max<uint64_t>(Available, Count), C.BigEndian, C.Format, true, false,
                       Available);
    Reader.ByteIFDsAsIn(C.Best);
    if (!Reader.ReadIFD(C.Start, InBlock))
        return std::nullopt;
    InBlock.Items.insert(InBlock.Items.end(), C.Best.Items.begin(), C.Best.Items.end());
    return InBlock;
}

// The offsets of a note read from the TIFF header move with it. A footer is
// looked for only at the note's declared end, clear of its values: bytes
// that the note carries past its end are those of a value, whatever they
// look like, so they read the same once the save has made them its own.
void MoveWithNote(TMakerNoteLayout& Layout, const TReading& R, const TNoteChoice& C, const TPacking& Packing,
                  uint32_t Count, uint32_t Offset)
{
    for (const uint32_t Field : R.OffsetFields)
        if (const auto At = Packing.Where(Field))
            Layout.TiffOffsets.push_back(uint32_t(*At));
    const bool FooterFree = C.NoteFooter && !C.FooterCovered && FooterClear(R, Count - 8);
    if (C.Tied) {
        // Under a tie everything keeps its distance to the note, the footer
        // too, so that the note reads with the same tie wherever it is put,
        // and nothing past its end goes along then either.
        if (FooterFree)
            Layout.TiffOffsets.push_back(Count - 4);
        Layout.Base = Offset;
    } else {
        if (FooterFree)
            Layout.FooterAt = Count - 4;
        Layout.Base = uint32_t(R.Base);
    }
    std::sort(Layout.TiffOffsets.begin(), Layout.TiffOffsets.end());
    Layout.BigEndian = C.BigEndian;
}

} // namespace

} // namespace makernote

using namespace makernote;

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

TMakerNoteLayout AnalyseMakerNote(const uint8_t* Note, uint32_t Count, uint64_t Available, uint32_t Offset,
                                  std::string_view Make)
{
    TMakerNoteLayout Layout;
    Layout.BlockEnd = uint32_t(std::min<uint64_t>(uint64_t{Offset} + Available, UINT32_MAX));
    std::optional<TNoteChoice> C = Choose(Note, Count, Available, Offset, Make);
    if (!C) {
        Unrecognised(Layout, Note, Count, FormatOf(Note, Count, Make), Offset, Available);
        return Layout;
    }
    std::optional<TReading> InBlock = ReadInBlock(*C, Note, Count, Available);
    TReading& R = InBlock ? *InBlock : C->Best;
    R.SortOffsetFields();
    if (C->Tied) {
        // Two readings fit equally well: nothing past the note's end is
        // surely its own, so nothing goes along.
        std::erase_if(R.Items, [Count](const auto& Item) { return Item.second > Count; });
        R.PastEnd.clear();
    }
    Layout.NoteBigEndian = C->BigEndian;
    Layout.Start = C->Start;
    Layout.Tied = C->Tied;
    Layout.Origin = R.Base;
    Layout.Format = IndexOf(C->Format);
    const TPacking Packing = Place(Layout, R, Note, Count, Available, C->BigEndian);
    for (const uint32_t Field : R.OutsideFields)
        if (const auto At = Packing.Where(Field))
            Layout.OutsideOffsets.push_back(uint32_t(*At));
    Layout.OutsideFromNote = !R.FromTiffHeader;
    if (R.FromTiffHeader)
        MoveWithNote(Layout, R, *C, Packing, Count, Offset);
    for (const auto& [From, To] : R.PastEnd) {
        const auto At = Packing.Where(From);
        if (At && From >= Count && *At + (To - From) <= uint64_t{Count} + Layout.Carried)
            Layout.Empty.emplace_back(uint32_t(*At), uint32_t(*At + (To - From)));
    }
    if (InBlock && Layout.Carried > 0 && CoversAnOffset(*InBlock))
        return CarriedUnrecognised(Layout, Note, Count, Available, C->Format, Offset);
    return Layout;
}
