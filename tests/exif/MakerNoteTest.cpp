// Maker notes moved by the writer: each note is put into a block at one TIFF
// offset, loaded, written (which moves it), and read back from the written
// block the way a reader of that maker's notes reads it.

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "exif/ExifBlock.h"
#include "exif/MakerNote.h"
#include "exif/NoteBytes.h"

using exiftest::Bytes;
using exiftest::Parse;
using exiftest::Save;
using exiftest::TExifBlock;
using testutil::Concat;
using testutil::Text;
using notebytes::Long;
using notebytes::MakeNote;
using notebytes::TNoteEntry;
using notebytes::Word;

namespace {

constexpr uint32_t LoadedAt = 400; // TIFF offset of the note in the loaded block

// A block whose Exif IFD holds only Note, at TIFF offset LoadedAt; After
// stands right behind the note. IFD0 holds Make when one is given.
Bytes BlockWith(const Bytes& Note, bool BigEndian = false, const Bytes& After = Bytes(16, 0xEE),
                const std::string& Make = "")
{
    TExifBlock B(BigEndian);
    if (Make.empty()) {
        B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(26)}});
    } else {
        B.IFD({{tagMake, ftASCII, uint32_t(Make.size() + 1), B.L(56)}, {tagExifIFDPointer, ftLONG, 1, B.L(38)}});
    }
    B.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), B.L(LoadedAt)}});
    if (!Make.empty())
        B.Raw(Text(Make + '\0'));
    B.Raw(Bytes(LoadedAt - B.Here(), 0));
    B.Raw(Note).Raw(After);
    return B.Data();
}

// Reading a written block by hand, as an independent reader does.
struct TBlockView {
    const Bytes& Block;
    bool BigEndian() const { return Block[6] == 'M'; }
    uint16_t W(uint64_t Tiff, bool BE) const
    {
        const uint8_t* P = &Block.at(6 + Tiff + 1) - 1;
        return BE ? uint16_t(P[0] << 8 | P[1]) : uint16_t(P[1] << 8 | P[0]);
    }
    uint32_t L(uint64_t Tiff, bool BE) const
    {
        return BE ? uint32_t(W(Tiff, true)) << 16 | W(Tiff + 2, true) : uint32_t(W(Tiff + 2, false)) << 16 | W(Tiff, false);
    }
    // Count and value field of Tag in the IFD at Tiff.
    std::pair<uint32_t, uint32_t> Entry(uint32_t Tiff, uint16_t Tag) const
    {
        const bool Be = BigEndian();
        for (uint32_t I = 0; I < W(Tiff, Be); ++I) {
            const uint32_t At = Tiff + 2 + 12 * I;
            if (W(At, Be) == Tag)
                return {L(At + 4, Be), L(At + 8, Be)};
        }
        throw std::runtime_error("tag not found");
    }
    // TIFF offset and size of the maker note.
    std::pair<uint32_t, uint32_t> Note() const
    {
        const uint32_t Exif = Entry(L(4, BigEndian()), tagExifIFDPointer).second;
        const auto [Count, Offset] = Entry(Exif, tagMakerNote);
        return {Offset, Count};
    }
    Bytes Bytes_(uint64_t Tiff, uint64_t Size) const
    {
        return Bytes(Block.begin() + long(6 + Tiff), Block.begin() + long(6 + Tiff + Size));
    }
};

uint32_t TypeSize(uint16_t Type)
{
    return Type == ftSHORT ? 2 : Type == ftLONG ? 4 : Type == ftRATIONAL ? 8 : 1;
}

// Tag -> value bytes of the note's IFD at NoteOffset + Header, its offsets
// counted from TIFF offset Origin.
std::map<uint16_t, Bytes> NoteValues(const Bytes& Block, uint32_t NoteOffset, uint32_t Header, int64_t Origin,
                                     bool BigEndian)
{
    const TBlockView V{Block};
    std::map<uint16_t, Bytes> Out;
    const uint32_t Ifd = NoteOffset + Header;
    for (uint32_t I = 0; I < V.W(Ifd, BigEndian); ++I) {
        const uint32_t At = Ifd + 2 + 12 * I;
        const uint32_t Size = V.L(At + 4, BigEndian) * TypeSize(V.W(At + 2, BigEndian));
        Out[V.W(At, BigEndian)] = Size <= 4 ? V.Bytes_(At + 8, Size) : V.Bytes_(uint64_t(Origin + V.L(At + 8, BigEndian)), Size);
    }
    return Out;
}

std::map<uint16_t, Bytes> Expected(const std::vector<TNoteEntry>& Entries)
{
    std::map<uint16_t, Bytes> Out;
    for (const auto& E : Entries)
        Out[E.Tag] = E.Value;
    return Out;
}

// A few entries of the kinds makers use: out-of-line numbers and text, an
// inline number.
std::vector<TNoteEntry> SomeEntries(bool BigEndian)
{
    return {
        {0x0001, ftSHORT, 4, Concat({Word(1, BigEndian), Word(2, BigEndian), Word(3, BigEndian), Word(4, BigEndian)})},
        {0x0006, ftASCII, 13, Text("Camera model\0")},
        {0x0008, ftLONG, 1, Long(0x12345, BigEndian)},
        {0x000C, ftRATIONAL, 1, Concat({Long(5, BigEndian), Long(2, BigEndian)})},
    };
}

Bytes Moved(const Bytes& Block, bool BigEndianOut = false)
{
    TExifData E;
    Parse(E, Block);
    return Save(E, BigEndianOut);
}

} // namespace

TEST(MakerNote, MovedNotesReadBackWithTheirValues)
{
    struct TCase {
        const char* Name;
        Bytes Header;
        bool BigEndian;         // of the block and the note
        bool FromTiffHeader;    // the offsets count from the block's TIFF header
        int64_t InnerOrigin;    // otherwise: from this position in the note (a TIFF header there)
    };
    const Bytes Nikon3 = Concat({Text("Nikon\0\2\x10\0\0"), Text("II*\0"), Long(8, false)});
    const TCase Cases[] = {
        {"an IFD with TIFF-relative offsets", {}, false, true, 0},
        {"the same in a big-endian block", {}, true, true, 0},
        {"a maker header before an IFD with TIFF-relative offsets", Text("Panasonic\0\0\0"), false, true, 0},
        {"an IFD with note-relative offsets", Concat({Text("FUJIFILM"), Long(12, false)}), false, false, 0},
        {"a TIFF header of its own inside the note", Nikon3, false, false, 10},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Entries = SomeEntries(C.BigEndian);
        const int64_t Origin = C.FromTiffHeader ? int64_t{LoadedAt} : -C.InnerOrigin;
        const Bytes Note = MakeNote(C.Header, Entries, Origin, C.BigEndian);
        const Bytes Out = Moved(BlockWith(Note, C.BigEndian));

        const auto [At, Size] = TBlockView{Out}.Note();
        ASSERT_NE(At, LoadedAt) << "the writer moved the note";
        EXPECT_EQ(Size, Note.size());
        const uint32_t Header = uint32_t(C.Header.size());
        const int64_t ReadFrom = C.FromTiffHeader ? 0 : At + C.InnerOrigin;
        EXPECT_EQ(NoteValues(Out, At, Header, ReadFrom, C.BigEndian), Expected(Entries));
        if (!C.FromTiffHeader) {
            EXPECT_EQ(TBlockView{Out}.Bytes_(At, Size), Note) << "a self-contained note moves byte for byte";
        }

        // Loaded again from where it now stands and moved once more.
        const Bytes Again = Moved(Out, true);
        const auto [At2, Size2] = TBlockView{Again}.Note();
        EXPECT_EQ(NoteValues(Again, At2, Header, C.FromTiffHeader ? 0 : At2 + C.InnerOrigin, C.BigEndian),
                  Expected(Entries));
    }
}

TEST(MakerNote, WhatIsNotRecognisedMovesByteForByte)
{
    const std::vector<TNoteEntry> Entries = SomeEntries(false);
    struct TCase {
        const char* Name;
        Bytes Note;
    };
    const TCase Cases[] = {
        {"opaque bytes", Text("Rv0207;Sf6C84;Rg0F4C;Bg11BD;Gg00F5;\0\0\x80\x91\xFF\x07\x01\x02\x03")},
        {"a picture", Concat({{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}, Bytes(70, 9), {0xFF, 0xD9}})},
        {"an IFD without out-of-line values", MakeNote({}, {{0x0001, ftLONG, 1, Long(7, false)}}, 0, false)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Bytes Out = Moved(BlockWith(C.Note));
        const auto [At, Size] = TBlockView{Out}.Note();
        ASSERT_NE(At, LoadedAt);
        EXPECT_EQ(TBlockView{Out}.Bytes_(At, Size), C.Note);
    }
}

// A note that is an IFD but fits no reading is copied, nothing carried, and
// its offsets are taken to count from the TIFF header, as exiftool does with
// a note it cannot parse: those into the block move with the note, those
// before it as well (which ones move must not depend on where the note
// stands), those past the block's end (into the file behind it) as far as
// the end moves.
TEST(MakerNote, ANoteNoReadingFitsKeepsItsOffsetsWhereTheyPointed)
{
    const auto Entries = SomeEntries(false);
    struct TCase {
        const char* Name;
        int64_t Origin; // offsets are Origin plus the value's place in the note
        uint32_t Gap;   // bytes between the note and the block's end
    };
    const TCase Cases[] = {
        {"values 600 bytes behind the note (a maker we do not know)", LoadedAt + 600, 800},
        {"values past the block's end", 100000, 16},
        {"values before the note", 300, 16},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Bytes Note = MakeNote({}, Entries, C.Origin, false);
        const Bytes Block = BlockWith(Note, false, Bytes(C.Gap, 0xEE));
        const uint32_t OldEnd = uint32_t(Block.size() - 6);
        const Bytes Out = Moved(Block);
        const auto [At, Size] = TBlockView{Out}.Note();
        ASSERT_NE(At, LoadedAt);
        ASSERT_EQ(Size, Note.size()) << "nothing carried";
        const uint32_t NewEnd = uint32_t(Out.size() - 6);
        for (uint32_t I = 0; I < Entries.size(); ++I) {
            const uint32_t Field = 2 + 12 * I + 8;
            if (Entries[I].Value.size() <= 4) {
                EXPECT_EQ(TBlockView{Out}.Bytes_(At + Field, 4), Bytes(Note.begin() + Field, Note.begin() + Field + 4));
                continue;
            }
            const uint32_t Old = TBlockView{Block}.L(LoadedAt + Field, false);
            const uint32_t New = TBlockView{Out}.L(At + Field, false);
            if (Old >= OldEnd)
                EXPECT_EQ(int64_t{New} - NewEnd, int64_t{Old} - OldEnd);
            else
                EXPECT_EQ(int64_t{New} - At, int64_t{Old} - LoadedAt);
        }
        EXPECT_EQ(Moved(Out), Out) << "and so it stays";
    }
}

TEST(MakerNote, AFooterThatTellsWhereTheNoteWasWrittenMendsItsOffsets)
{
    // Canon's footer: "II*\0" and the TIFF offset the note was written at.
    // An editor moved this note 100 bytes forward without fixing anything.
    const uint32_t WrittenAt = LoadedAt + 100;
    const auto Entries = SomeEntries(false);
    const Bytes Body = MakeNote({}, Entries, WrittenAt, false);
    const Bytes Note = Concat({Body, Text("II*\0"), Long(WrittenAt, false)});
    const Bytes Out = Moved(BlockWith(Note, false, Bytes(16, 0xEE), "Canon"));

    const auto [At, Size] = TBlockView{Out}.Note();
    ASSERT_EQ(Size, Note.size());
    EXPECT_EQ(NoteValues(Out, At, 0, 0, false), Expected(Entries)) << "the offsets fit where the note stands now";
    EXPECT_EQ(TBlockView{Out}.L(At + Size - 4, false), At) << "and the footer says so";
}

// Bytes that look like a footer but lie inside a value are that value's:
// a Canon note counted short whose last value runs through "II*\0" and a
// number (where, read from, the values would fit as well), and an "OLYMP"
// note whose far LONG array ends so. The value comes through two saves
// unchanged, whether the bytes were carried or counted.
TEST(MakerNote, FooterBytesInsideAValueStayTheValues)
{
    // Canon, counted 12 bytes short.
    auto Entries = SomeEntries(false);
    Entries.push_back({0x00FE, ftUNDEFINED, 16, Concat({Bytes(8, 0x11), Text("II*\0"), Long(LoadedAt + 128, false)})});
    const Bytes Whole = MakeNote({}, Entries, LoadedAt, false);
    const Bytes Declared(Whole.begin(), Whole.end() - 12);
    const Bytes After = Concat({Bytes(Whole.end() - 12, Whole.end()), Bytes(16, 0xEE)});
    Bytes Out = BlockWith(Declared, false, After, "Canon");
    for (const int Save : {1, 2}) {
        SCOPED_TRACE("save " + std::to_string(Save));
        Out = Moved(Out);
        const auto [At, Size] = TBlockView{Out}.Note();
        EXPECT_EQ(Size, Whole.size()) << "the carried bytes are the note's own";
        EXPECT_EQ(NoteValues(Out, At, 0, 0, false), Expected(Entries));
    }

    // "OLYMP\0", big-endian, offsets from the TIFF header: IFD0 at 8, the
    // Exif IFD at 26, the note at 44 (26 bytes), its one LONG x 2 at 344.
    TExifBlock B(true);
    B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(26)}});
    B.IFD({{tagMakerNote, ftUNDEFINED, 26, B.L(44)}});
    B.Raw(Text("OLYMP\0")).Raw({1, 0}).U16(1).Entry({0x1033, ftLONG, 2, B.L(344)}).U32(0);
    B.Raw(Bytes(344 - B.Here(), 0)).Raw({0x4D, 0x4D, 0x00, 0x2A, 0x12, 0x34, 0x56, 0x78});
    Out = B.Data();
    for (const int Save : {1, 2, 3}) {
        SCOPED_TRACE("save " + std::to_string(Save));
        Out = Moved(Out, true);
        const auto [At, Size] = TBlockView{Out}.Note();
        EXPECT_EQ(NoteValues(Out, At, 8, 0, true), (std::map<uint16_t, Bytes>{{0x1033, Text("MM\0*\x12\x34\x56\x78")}}));
    }
}

TEST(MakerNote, BytesThatTheNoteReachesPastItsEndGoAlong)
{
    // Some cameras count their note short: here the last value runs 6 bytes
    // past the declared end, into bytes that follow the note in the block.
    const auto Entries = SomeEntries(false);
    const Bytes Whole = MakeNote(Text("FUJIFILM\x0C\0\0\0"), Entries, 0, false);
    const Bytes Declared(Whole.begin(), Whole.end() - 6);
    const Bytes After = Concat({Bytes(Whole.end() - 6, Whole.end()), Bytes(10, 0xEE)});
    const Bytes Out = Moved(BlockWith(Declared, false, After));

    const auto [At, Size] = TBlockView{Out}.Note();
    EXPECT_EQ(Size, Whole.size());
    EXPECT_EQ(NoteValues(Out, At, 12, At, false), Expected(Entries));
}

TEST(MakerNote, ADataOffsetThatAMakerKeepsInAnEntryMovesWithTheNote)
{
    // Casio's second format: tag 0x0004 holds the TIFF offset of the preview
    // picture, which is also the value of tag 0x2000.
    const Bytes Preview = Concat({{0xFF, 0xD8}, Bytes(20, 0x42), {0xFF, 0xD9}});
    const Bytes Header = Text("QVC\0\0\0");
    const std::vector<TNoteEntry> Probe = {
        {0x0003, ftLONG, 1, Long(uint32_t(Preview.size()), true)},
        {0x0004, ftLONG, 1, Long(0, true)},
        {0x2000, ftUNDEFINED, uint32_t(Preview.size()), Preview},
    };
    Bytes Note = MakeNote(Header, Probe, LoadedAt, true);
    // 0x0004 gets the offset that 0x2000 was given.
    std::copy_n(Note.begin() + long(Header.size() + 2 + 24 + 8), 4, Note.begin() + long(Header.size() + 2 + 12 + 8));
    const Bytes Out = Moved(BlockWith(Note, true));

    const TBlockView V{Out};
    const auto [At, Size] = V.Note();
    const uint32_t Start = V.L(At + uint32_t(Header.size()) + 2 + 12 + 8, true);
    EXPECT_EQ(V.Bytes_(Start, Preview.size()), Preview);
}

TEST(MakerNote, AKodakIFDMovesAsOnePieceInEitherByteOrder)
{
    // 0x8290 in the 0th IFD points to an IFD whose values count from the
    // TIFF header; loaded little-endian, written in both orders.
    const auto Entries = [](bool BigEndian) {
        return std::vector<TNoteEntry>{
            {0x0000, ftBYTE, 4, Bytes{1, 0, 0, 0}},
            {0x0003, ftRATIONAL, 1, Concat({Long(29, BigEndian), Long(8, BigEndian)})},
            {0x03E9, ftASCII, 13, Text("100_0001.DCR\0")},
            {0x03EB, ftSHORT, 1, Word(16, BigEndian)},
            {0x03F0, ftSHORT, 3, Concat({Word(1, BigEndian), Word(2, BigEndian), Word(3, BigEndian)})},
        };
    };
    TExifBlock B(false);
    B.IFD({{0x010F, ftASCII, 4, Text("Kdk\0")}, {tagKodakIFD, ftLONG, 1, B.L(LoadedAt)}});
    B.Raw(Bytes(LoadedAt - B.Here(), 0)).Raw(MakeNote({}, Entries(false), LoadedAt, false));

    for (const bool BigEndian : {false, true}) {
        SCOPED_TRACE(BigEndian ? "written MM" : "written II");
        TExifData E;
        ASSERT_TRUE(Parse(E, B.Data()));
        const Bytes Out = Save(E, BigEndian);
        const TBlockView V{Out};
        const auto [Count, At] = V.Entry(V.L(4, BigEndian), tagKodakIFD);
        EXPECT_EQ(Count, 1u);
        ASSERT_NE(At, LoadedAt) << "the writer moved the IFD";
        EXPECT_EQ(NoteValues(Out, At, 0, 0, BigEndian), Expected(Entries(BigEndian)));

        // Loaded where it now stands, it is one piece again.
        const Bytes Twice = Moved(Out, !BigEndian);
        const TBlockView W{Twice};
        const uint32_t At2 = W.Entry(W.L(4, !BigEndian), tagKodakIFD).second;
        EXPECT_EQ(NoteValues(Twice, At2, 0, 0, !BigEndian), Expected(Entries(!BigEndian)));
    }
}

// A KodakIFD whose values lie behind other structures of the block (an old
// Exif IFD, an IPTC record): the piece is the IFD and what it addresses,
// not everything up to its farthest value.
TEST(MakerNote, AKodakIFDTakesOnlyWhatItAddresses)
{
    const auto Entries = [](bool BigEndian) {
        return std::vector<TNoteEntry>{
            {0x0000, ftBYTE, 4, Bytes{1, 0, 0, 0}},
            {0x03E9, ftASCII, 13, Text("100_0001.DCR\0")},
            {0x03F0, ftSHORT, 3, Concat({Word(1, BigEndian), Word(2, BigEndian), Word(3, BigEndian)})},
        };
    };
    const Bytes Between(1000, 0x77);
    // The IFD at LoadedAt, 1000 bytes of something else, then its values.
    const Bytes Plain = MakeNote({}, Entries(true), LoadedAt + 1000, true);
    const uint32_t Directory = 2 + 3 * 12 + 4;
    TExifBlock B(true);
    B.IFD({{0x010F, ftASCII, 4, Text("Kdk\0")}, {tagKodakIFD, ftLONG, 1, B.L(LoadedAt)}});
    B.Raw(Bytes(LoadedAt - B.Here(), 0))
        .Raw(Bytes(Plain.begin(), Plain.begin() + Directory))
        .Raw(Between)
        .Raw(Bytes(Plain.begin() + Directory, Plain.end()));

    for (const bool BigEndian : {true, false}) {
        SCOPED_TRACE(BigEndian ? "written MM" : "written II");
        TExifData E;
        ASSERT_TRUE(Parse(E, B.Data()));
        const Bytes Out = Save(E, BigEndian);
        const Bytes Run(64, 0x77);
        EXPECT_EQ(std::search(Out.begin(), Out.end(), Run.begin(), Run.end()), Out.end())
            << "what lay between the IFD and its values stays behind";
        const TBlockView V{Out};
        const uint32_t At = V.Entry(V.L(4, BigEndian), tagKodakIFD).second;
        EXPECT_EQ(NoteValues(Out, At, 0, 0, BigEndian), Expected(Entries(BigEndian)));
        const Bytes Twice = Moved(Out, BigEndian);
        EXPECT_EQ(Moved(Twice, BigEndian), Twice) << "the piece is settled after one write";
    }
}

// A note that no reading fits where it was loaded must not find one by
// chance where the writer puts it: a note of a maker we do not know at 1074
// of a 1,098-byte block, its one BYTE x 8 at "600". Written at the front of
// our block, note + 600 falls on the GPS value; read as the note's own, those
// bytes would be carried along and the block grow on every save. Read from
// the TIFF header, its value lies 474 bytes in front of it, and the writer
// puts it where that offset can keep this distance.
TEST(MakerNote, AReadingDoesNotDependOnWhereTheWriterPutTheNote)
{
    TExifBlock B(false);
    B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(1056)}, {tagGPSIFDPointer, ftLONG, 1, B.L(38)}});
    B.IFD({{0x001B, ftUNDEFINED, 1000, B.L(56)}});
    Bytes Gps(1000);
    for (size_t I = 0; I < Gps.size(); ++I)
        Gps[I] = uint8_t(I * 7);
    B.Raw(Gps);
    B.IFD({{tagMakerNote, ftUNDEFINED, 18, B.L(1074)}});
    const Bytes Note = MakeNote({}, {{0x0001, ftBYTE, 8, Bytes(8, 0)}}, 0, false);
    Bytes Fixed = Note;
    std::copy_n(Long(600, false).begin(), 4, Fixed.begin() + 10);
    B.Raw(Bytes(Fixed.begin(), Fixed.begin() + 18));
    ASSERT_EQ(B.Data().size(), 1098u);

    const Bytes Once = Moved(B.Data());
    const auto [At, Size] = TBlockView{Once}.Note();
    EXPECT_EQ(Size, 18u) << "nothing carried";
    EXPECT_EQ(int64_t{TBlockView{Once}.L(At + 10, false)} - At, 600 - 1074) << "an offset before the note moves with it";
    const Bytes Twice = Moved(Once);
    EXPECT_EQ(Twice, Once) << "the second save is the first";
}

namespace {

const TIFDField_MakerNote* LoadedNote(const TExifData& E)
{
    for (int I = 0; I < E.ExifIFD.Count(); ++I)
        if (const auto* Note = dynamic_cast<const TIFDField_MakerNote*>(E.ExifIFD.GetField(I)))
            return Note;
    return nullptr;
}

// A thumbnail of Size bytes: 0x55 between the JPEG start and end markers.
Bytes ThumbnailBytes(uint32_t Size)
{
    Bytes Thumbnail(Size, 0x55);
    Thumbnail[0] = 0xFF, Thumbnail[1] = 0xD8, Thumbnail[Size - 2] = 0xFF, Thumbnail[Size - 1] = 0xD9;
    return Thumbnail;
}

// TIFF offset of the note in BlockBehindThumbnail.
constexpr uint32_t BehindThumbnail = 3092;

// A little-endian block whose IFD0 holds Make (five letters) and whose IFD1
// holds a thumbnail (3,000 bytes unless said otherwise) at 92; its Exif IFD
// holds only Note, right behind the thumbnail (at BehindThumbnail for the
// 3,000 bytes), and After stands behind the note. Written, the thumbnail
// goes behind the note.
Bytes BlockBehindThumbnail(const Bytes& Note, const std::string& Make, const Bytes& After,
                           uint32_t ThumbnailSize = 3000)
{
    const uint32_t NoteAt = 92 + ThumbnailSize;
    TExifBlock B(false);
    B.IFD({{tagMake, ftASCII, 6, B.L(68)}, {tagExifIFDPointer, ftLONG, 1, B.L(74)}}, 38);
    B.IFD({{tagJPEGInterchangeFormat, ftLONG, 1, B.L(92)},
           {tagJPEGInterchangeFormatLength, ftLONG, 1, B.L(ThumbnailSize)}});
    B.Raw(Text(Make)).Raw(Bytes{0});
    B.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), B.L(NoteAt)}});
    B.Raw(ThumbnailBytes(ThumbnailSize)).Raw(Note).Raw(After);
    EXPECT_EQ(B.Here(), NoteAt + Note.size() + After.size());
    return B.Data();
}

} // namespace

// The writer puts a note where it reads as it was loaded also where the
// block outgrows one APP1 segment. A note of a maker we do not know, its one
// UNDEFINED x 16 at "100", read from the note, behind a UserComment of
// 66,000 bytes: the writer puts the note in front of the comment, at 56,
// where 100 read from the TIFF header would lie in the note too, closer to
// its directory. The zero bytes that move it on go in all the same: a block
// that large is never written into a file (the update reports that there is
// no room), and the note must not read otherwise.
TEST(MakerNote, ANoteReadsAsLoadedInABlockPastOneSegment)
{
    constexpr uint32_t Comment = 66000, NoteAt = 56 + Comment, Count = 116;
    Bytes Note = Concat({Word(1, false), Word(0x0001, false), Word(ftUNDEFINED, false), Long(16, false),
                         Long(100, false), Long(0, false)});
    Note.resize(Count, 0x11);
    std::fill(Note.begin() + 100, Note.end(), 0x22);
    TExifBlock B(false);
    B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(26)}});
    B.IFD({{tagMakerNote, ftUNDEFINED, Count, B.L(NoteAt)}, {0x9286, ftUNDEFINED, Comment, B.L(56)}});
    B.Raw(Bytes(Comment, 0x33)).Raw(Note);
    ASSERT_EQ(B.Here(), NoteAt + Count);

    TExifData E;
    Parse(E, B.Data());
    ASSERT_NE(LoadedNote(E), nullptr);
    const TMakerNoteReading Reading = ReadingOf(LoadedNote(E)->Layout);
    EXPECT_EQ(Reading.Base, TMakerNoteReading::Note);
    const auto Values = MakerNoteValues(*LoadedNote(E));
    ASSERT_EQ(Values.size(), 1u);
    EXPECT_EQ(Values[0].second, Bytes(16, 0x22));
    const Bytes Once = Save(E, false);
    EXPECT_GT(Once.size(), 65533u) << "the block outgrew one segment";
    TExifData Again;
    Parse(Again, Once);
    ASSERT_NE(LoadedNote(Again), nullptr);
    EXPECT_EQ(ReadingOf(LoadedNote(Again)->Layout), Reading);
    EXPECT_EQ(MakerNoteValues(*LoadedNote(Again)), Values);
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A reading under which a value covers one of the note's offsets is no
// reading: the writer rewrites some offsets (those that count from the TIFF
// header, and those of values past the block's end), and the value would
// change on every save. A Canon note (little-endian, in a big-endian block)
// that an editor moved 62 bytes on without fixing it, and with no footer to
// say so: read from where it stands, its first value (SHORT x 46) starts 58
// bytes before the end of its own directory. No reading fits, so its
// offsets move with it as they are.
TEST(MakerNote, AReadingThatPutsAValueOnItsOwnOffsetsIsNone)
{
    auto Shorts = [](uint32_t N, uint16_t First) {
        Bytes Out;
        for (uint32_t I = 0; I < N; ++I)
            Out = Concat({Out, Word(uint16_t(First + I), false)});
        return Out;
    };
    const std::vector<TNoteEntry> Canon = {
        {0x0001, ftSHORT, 46, Shorts(46, 0x0100)},
        {0x0002, ftSHORT, 4, Shorts(4, 0x0200)},
        {0x0003, ftSHORT, 4, Shorts(4, 0x0300)},
        {0x0004, ftSHORT, 34, Shorts(34, 0x0400)},
        {0x0006, ftASCII, 25, Text("IMG:DIGITAL IXUS 40 JPEG\0")},
        {0x0007, ftASCII, 22, Text("Firmware Version 1.00\0")},
        {0x0008, ftLONG, 1, Long(1373730, false)},
        {0x0010, ftLONG, 1, Long(22282240, false)},
    };
    const Bytes Note = MakeNote({}, Canon, int64_t{LoadedAt} - 62, false);
    Bytes Out = BlockWith(Note, true, Bytes(16, 0xEE), "Canon");
    for (const int Save : {1, 2}) {
        SCOPED_TRACE("save " + std::to_string(Save));
        TExifData E;
        ASSERT_TRUE(Parse(E, Out));
        ASSERT_NE(LoadedNote(E), nullptr);
        EXPECT_TRUE(MakerNoteValues(*LoadedNote(E)).empty()) << "no reading fits the note";
        const Bytes Before = Out;
        Out = exiftest::Save(E, true);
        const auto [At, Size] = TBlockView{Out}.Note();
        EXPECT_EQ(Size, Note.size()) << "nothing carried";
        EXPECT_EQ(NoteValues(Out, At, 0, 62, false), Expected(Canon)) << "the offsets moved with the note";
        if (Save == 2) {
            EXPECT_EQ(Out, Before) << "the second save is the first";
        }
    }

    // Notes whose offsets count from the note move byte for byte then.
    // Two entries whose values lie 388 bytes behind the directory; read from
    // the TIFF header (the note at 400), the first value would lie on the
    // second entry's offset.
    Bytes Unknown = MakeNote({}, {{0x0001, ftUNDEFINED, 16, Bytes(16, 0x11)}, {0x0002, ftSHORT, 8, Shorts(8, 0x0700)}},
                             0, false);
    Unknown.insert(Unknown.begin() + 30, 384, 0x00);
    std::copy_n(Long(414, false).begin(), 4, Unknown.begin() + 10);
    std::copy_n(Long(430, false).begin(), 4, Unknown.begin() + 22);
    ASSERT_EQ(Unknown.size(), 446u);
    // Pentax: 0x0100 (BYTE x 65,043 at 6,400) lies past the block's end, so
    // its offset would follow the end; 0x0105 (BYTE x 200 at 17) covers it.
    Bytes Pentax = MakeNote(Text("PENTAX \0MM"),
                            {{0x0100, ftBYTE, 1, Bytes{1}}, {0x0105, ftBYTE, 1, Bytes{2}}}, 0, true);
    std::copy_n(Long(65043, true).begin(), 4, Pentax.begin() + 16);
    std::copy_n(Long(6400, true).begin(), 4, Pentax.begin() + 20);
    std::copy_n(Long(200, true).begin(), 4, Pentax.begin() + 28);
    std::copy_n(Long(17, true).begin(), 4, Pentax.begin() + 32);
    for (uint32_t I = 40; I < 240; ++I)
        Pentax.push_back(uint8_t(I));
    const struct {
        const char* Name;
        Bytes Note;
        bool BigEndian;
    } Cases[] = {{"a maker we do not know", Unknown, false}, {"Pentax", Pentax, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Bytes Once = Moved(BlockWith(C.Note, C.BigEndian));
        const auto [At, Size] = TBlockView{Once}.Note();
        ASSERT_NE(At, LoadedAt);
        EXPECT_EQ(TBlockView{Once}.Bytes_(At, Size), C.Note);
        EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
    }
}

// A far value of a maker we know that runs past the block's end (a Nikon
// note's 0x000C, RATIONAL x 5632 at 663 from its inner TIFF header, so from
// 673 of the note to 45,056 bytes on; and the same in an "OLYMP" note that
// counts from the TIFF header) is not in the block. Its offset must not come
// to address whatever the writer puts behind the note (here a long
// UserComment), or the next load would carry that as the note's own: it
// keeps its distance to the block's end, as a value wholly past it does.
TEST(MakerNote, AFarValuePastTheBlocksEndStaysPastIt)
{
    struct TCase {
        const char* Name;
        Bytes Header;
        bool BigEndian;      // the note's
        bool FromNote;       // its offsets count from its TIFF header at 10
    };
    const Bytes Nikon3 = Concat({Text("Nikon\0\2\0\0\0"), Text("MM\0*"), Long(8, true)});
    const TCase Cases[] = {
        {"Nikon, offsets from the note", Nikon3, true, true},
        {"Olympus, offsets from the TIFF header", Text("OLYMP\0\1\0"), false, false},
    };
    constexpr uint32_t NoteAt = 56 + 46000, ValueAt = 673, Count = 5632;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const bool Be = C.BigEndian;
        const int64_t Origin = C.FromNote ? -10 : int64_t{NoteAt};
        Bytes Note = MakeNote(C.Header,
                              {{0x0001, ftUNDEFINED, 4, Text("0210")},
                               {0x0004, ftASCII, 8, Text("FINE   \0")},
                               {0x000C, ftRATIONAL, 1, Concat({Long(1, Be), Long(2, Be)})}},
                              Origin, Be);
        const uint32_t Third = uint32_t(C.Header.size()) + 2 + 24;
        std::copy_n(Long(Count, Be).begin(), 4, Note.begin() + Third + 4);
        std::copy_n(Long(uint32_t(Origin + ValueAt), Be).begin(), 4, Note.begin() + Third + 8);

        // The UserComment in front of the note in the loaded block; the
        // writer puts it behind.
        TExifBlock B(false);
        B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(26)}});
        B.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), B.L(NoteAt)}, {0x9286, ftUNDEFINED, 46000, B.L(56)}});
        B.Raw(Bytes(46000, 0x55)).Raw(Note).Raw(Bytes(700, 0xEE));
        // Where the value stands against the block's end.
        const auto PastEnd = [&C, Be](const Bytes& Block) {
            const auto [At, Size] = TBlockView{Block}.Note();
            const int64_t From = C.FromNote ? int64_t{At} + 10 : 0;
            return From + TBlockView{Block}.L(At + C.Header.size() + 2 + 24 + 8, Be) - int64_t(Block.size() - 6);
        };
        ASSERT_EQ(PastEnd(B.Data()), int64_t{ValueAt} - int64_t(Note.size()) - 700);

        const Bytes Once = Moved(B.Data());
        const auto [At, Size] = TBlockView{Once}.Note();
        ASSERT_NE(At, NoteAt);
        EXPECT_EQ(Size, Note.size()) << "nothing carried";
        EXPECT_EQ(PastEnd(Once), PastEnd(B.Data()));
        const uint32_t Fine = C.FromNote ? uint32_t(At + 10 + TBlockView{Once}.L(At + Third - 4, Be))
                                         : TBlockView{Once}.L(At + Third - 4, Be);
        EXPECT_EQ(TBlockView{Once}.Bytes_(Fine, 8), Text("FINE   \0")) << "the value in the note still reads";
        EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
    }
}

// The same for a value that lies past the block's end but less than 256
// bytes past the note once the note has taken along what it reaches past its
// end: from the next load on it would count as the note's own and be
// carried as zeros. A Nikon note counted 200 bytes short (its 0x0010), its
// 0x00AE (UNDEFINED x 12) 48 bytes past the block's end.
TEST(MakerNote, AValuePastTheBlocksEndStaysPastItWhenTheNoteGrows)
{
    const Bytes Nikon3 = Concat({Text("Nikon\0\2\0\0\0"), Text("II*\0"), Long(8, false)});
    const Bytes Whole = MakeNote(Nikon3,
                                 {{0x0001, ftUNDEFINED, 4, Text("0210")},
                                  {0x0010, ftUNDEFINED, 200, Bytes(200, 0x10)},
                                  {0x00AE, ftUNDEFINED, 12, Bytes(12, 0xAE)}},
                                 -10, false);
    const uint32_t Count = 18 + 2 + 36 + 4, Field = 18 + 2 + 24 + 8, Past = 48;
    Bytes Note(Whole.begin(), Whole.begin() + Count);
    std::copy_n(Long(Count + 300 + Past - 10, false).begin(), 4, Note.begin() + Field);
    const Bytes After = Concat({Bytes(Whole.begin() + Count, Whole.begin() + Count + 200), Bytes(100, 0xEE)});
    const auto PastEnd = [](const Bytes& Block) {
        const auto [At, Size] = TBlockView{Block}.Note();
        return int64_t{At} + 10 + TBlockView{Block}.L(At + Field, false) - int64_t(Block.size() - 6);
    };
    Bytes Out = BlockWith(Note, false, After);
    ASSERT_EQ(PastEnd(Out), Past);
    for (const int Save : {1, 2}) {
        SCOPED_TRACE("save " + std::to_string(Save));
        const Bytes Before = Out;
        Out = Moved(Out);
        const auto [At, Size] = TBlockView{Out}.Note();
        EXPECT_EQ(Size, Count + 200) << "the bytes counted short are carried, nothing else";
        EXPECT_EQ(PastEnd(Out), Past);
        if (Save == 2) {
            EXPECT_EQ(Out, Before) << "the second save is the first";
        }
    }
}

namespace {

// A Nikon type-3 note of 36 bytes (inner TIFF header at 10, big-endian) whose
// preview IFD (0x0011) lies 300 bytes past its end.
constexpr uint32_t NikonCount = 36, NikonNested = NikonCount + 300;

Bytes NikonNoteWithFarIFD()
{
    const Bytes Nikon3 = Concat({Text("Nikon\0\2\0\0\0"), Text("MM\0*"), Long(8, true)});
    return MakeNote(Nikon3, {{0x0011, ftLONG, 1, Long(NikonNested - 10, true)}}, -10, true);
}

// The TIFF offset of that IFD in a written block whose note stands at At.
uint32_t NestedIFDAt(const TBlockView& View, uint32_t At)
{
    return At + 10 + View.L(At + 18 + 2 + 8, true);
}

// A nested IFD for that note, of two UNDEFINED x 16 entries, the first one's
// value starting 4 bytes before the second one's offset (Second, counted from
// the inner header), and Tail bytes behind the IFD.
Bytes NestedWithAValueOverAnOffset(uint32_t Second, uint32_t Tail)
{
    return Concat({Word(2, true), Word(0x0100, true), Word(ftUNDEFINED, true), Long(16, true),
                   Long(NikonNested + 18 - 10, true), Word(0x0101, true), Word(ftUNDEFINED, true), Long(16, true),
                   Long(Second, true), Long(0, true), Bytes(Tail, 0x44)});
}

} // namespace

// A nested IFD that a note reaches far past its end, one of whose values
// covers another's offset (numbers from a Nikon note whose preview IFD the
// fuzzer garbled): it goes along with the note, and once it is the note's
// own, no reading fits the note, which is then copied as it is. Were it left
// behind, the next load would read whatever the writer put at its place.
TEST(MakerNote, ANestedIFDWhoseValueCoversAnOffsetGoesAlongOnce)
{
    const Bytes Nested = NestedWithAValueOverAnOffset(NikonNested + 34 - 10, 20);
    const Bytes Once = Moved(BlockWith(NikonNoteWithFarIFD(), false, Concat({Bytes(300, 0xEE), Nested})));
    const auto [At, Size] = TBlockView{Once}.Note();
    EXPECT_EQ(Size, NikonCount + 50) << "the nested IFD and its values went along";
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// The same, but the second entry's value lies past the block's end (numbers
// from a Nikon note whose two nested IFDs the fuzzer made overlap): its
// offset is one that the writer moves with the block's end, and it lies in
// the first entry's value. Once carried, the note fits no reading, so it
// goes as such a note does: moving that offset would change the value.
TEST(MakerNote, AnOffsetPastTheBlocksEndInsideAValueStaysAsItIs)
{
    const Bytes Nested = NestedWithAValueOverAnOffset(60000, 4);
    const Bytes Value(Nested.begin() + 18, Nested.end());
    const Bytes Once = Moved(BlockWith(NikonNoteWithFarIFD(), false, Concat({Bytes(300, 0xEE), Nested})));
    const TBlockView View{Once};
    const auto [At, Size] = View.Note();
    ASSERT_EQ(Size, NikonCount + 34) << "the nested IFD and its values went along";
    EXPECT_EQ(View.Bytes_(At + 10 + View.L(NestedIFDAt(View, At) + 2 + 8, true), 16), Value);
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A nested IFD carried from far past the note's end whose preview (its
// 0x0201/0x0202 pair) covers the IFD itself, over the offset of a value past
// the block's end. The next load judges the carried note by its values and
// directories, not by where the maker's data lies, so neither does this one:
// the note keeps its reading, and that value keeps its distance to the
// block's end. Taken for a note no reading fits, it stayed as it was, and
// the writer, which puts the large comment behind the note, put our own
// bytes there.
TEST(MakerNote, ADataRangeOverANestedOffsetLeavesTheReadingAsItIs)
{
    const uint32_t Comment = 20000, NoteAt = 56 + Comment;
    const Bytes Nested = Concat({Word(3, true), Word(0x0101, true), Word(ftUNDEFINED, true), Long(16, true),
                                 Long(1000, true), Word(0x0201, true), Word(ftLONG, true), Long(1, true),
                                 Long(NikonNested - 10, true), Word(0x0202, true), Word(ftLONG, true), Long(1, true),
                                 Long(42, true), Long(0, true), Bytes(4, 0x44)});
    ASSERT_EQ(Nested.size(), 46u);
    TExifBlock B(false);
    B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(26)}});
    B.IFD({{tagMakerNote, ftUNDEFINED, NikonCount, B.L(NoteAt)}, {0x9286, ftUNDEFINED, Comment, B.L(56)}});
    ASSERT_EQ(B.Here(), 56u);
    B.Raw(Bytes(Comment, 0x55)).Raw(NikonNoteWithFarIFD()).Raw(Bytes(300, 0xEE)).Raw(Nested);
    ASSERT_GT(NoteAt + 10 + 1000, B.Here()) << "0x0101 lies past the block's end";
    const Bytes Once = Moved(B.Data());
    const TBlockView View{Once};
    const auto [At, Size] = View.Note();
    EXPECT_EQ(Size, NikonCount + 42) << "the nested IFD went along";
    EXPECT_GE(At + 10 + uint64_t{View.L(NestedIFDAt(View, At) + 2 + 8, true)}, Once.size() - 6)
        << "0x0101 still lies past the end";
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A note of a maker we do not know can fit both ways by chance. Loaded at 200,
// its one UNDEFINED x 8 at "100" reads from the note (counted from the TIFF
// header it would lie before the note). At the front of our block, where the
// writer would put it, 100 fits better counted from the TIFF header, 38 bytes
// into the note: the next load would read other bytes as its value, and the
// next save would move that offset. The writer moves the note on until it
// reads as it was loaded.
TEST(MakerNote, TheWriterPutsANoteWhereItReadsAsItWasLoaded)
{
    const Bytes Value = Text("NOTEDATA");
    Bytes Note = Concat({Word(1, false), Word(0x0001, false), Word(ftUNDEFINED, false), Long(8, false),
                         Long(100, false), Long(0, false)});
    Note.resize(100, 0);
    Note = Concat({Note, Value, Bytes(12, 0)});
    ASSERT_EQ(Note.size(), 120u);
    TExifBlock B(false);
    B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(26)}});
    B.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), B.L(200)}});
    B.Raw(Bytes(200 - B.Here(), 0)).Raw(Note);

    TExifData Loaded;
    Parse(Loaded, B.Data());
    ASSERT_NE(LoadedNote(Loaded), nullptr);
    const TMakerNoteReading Reading = ReadingOf(LoadedNote(Loaded)->Layout);
    ASSERT_EQ(Reading.Base, TMakerNoteReading::Note);

    for (const bool BigEndian : {false, true}) {
        SCOPED_TRACE(BigEndian ? "big-endian block" : "little-endian block");
        const Bytes Once = Moved(B.Data(), BigEndian);
        const auto [At, Size] = TBlockView{Once}.Note();
        EXPECT_EQ(TBlockView{Once}.Bytes_(At, Size), Note) << "moved byte for byte";
        TExifData Again;
        Parse(Again, Once);
        ASSERT_NE(LoadedNote(Again), nullptr);
        EXPECT_EQ(ReadingOf(LoadedNote(Again)->Layout), Reading);
        const auto Values = MakerNoteValues(*LoadedNote(Again));
        ASSERT_EQ(Values.size(), 1u);
        EXPECT_EQ(Values[0].second, Value);
        EXPECT_EQ(Moved(Once, BigEndian), Once) << "the second save is the first";
    }
}

// Which byte order a note is read in is the note's: the writer may write the
// block in the other order. A headerless Canon note (odd entries allowed)
// whose IFD reads both ways: little-endian, 2 entries, one SHORT x 4 at
// 6,200; big-endian, 512 entries (the 2 bytes "02 00"), one LONG x 2 at
// 6,208 among them. The order that gives the smaller count comes first,
// whatever the block's order, so both writes read the little-endian way.
TEST(MakerNote, ANoteReadsInTheSameByteOrderWhicheverOrderTheBlockHas)
{
    const Bytes LittleValue = Text("LEVALUE!"), BigValue = Text("BEVALUE!");
    Bytes Note = Concat({Word(2, false),
                         Word(0x0001, false), Word(ftSHORT, false), Long(4, false), Long(LoadedAt + 6200, false),
                         Word(0x0002, false), Word(ftSHORT, false), Long(1, false), Long(7, false), Long(0, false)});
    Note.resize(2 + 12 * 100, 0);
    Note = Concat({Note, Word(0x0010, true), Word(ftLONG, true), Long(2, true), Long(LoadedAt + 6208, true)});
    Note.resize(6200, 0);
    Note = Concat({Note, LittleValue, BigValue});

    for (const bool Loaded : {false, true}) {
        TExifData E;
        Parse(E, BlockWith(Note, Loaded, Bytes(16, 0xEE), "Canon"));
        ASSERT_NE(LoadedNote(E), nullptr);
        const TMakerNoteReading Reading = ReadingOf(LoadedNote(E)->Layout);
        EXPECT_FALSE(Reading.BigEndian) << "loaded from a " << (Loaded ? "big" : "little") << "-endian block";
        for (const bool Written : {false, true}) {
            SCOPED_TRACE(std::string("loaded ") + (Loaded ? "big" : "little") + "-endian, written " +
                         (Written ? "big" : "little") + "-endian");
            TExifData Again;
            Parse(Again, Save(E, Written));
            ASSERT_NE(LoadedNote(Again), nullptr);
            EXPECT_EQ(ReadingOf(LoadedNote(Again)->Layout), Reading);
            const auto Values = MakerNoteValues(*LoadedNote(Again));
            ASSERT_FALSE(Values.empty());
            EXPECT_EQ(Values[0].second, LittleValue);
        }
    }
}

// A Nikon note (its offsets count from the TIFF header inside it) whose
// value, ASCII x 8, lies 2,040 bytes into the note, past the block's end.
// Written into a larger block (the 3,000-byte thumbnail that stood in front
// of the note now stands behind it), that place would lie inside. It keeps
// its distance to the block's end, whether the note is read by that value
// (it has a maker's header, and the value tells the reading as one in the
// block would) or no reading fits it (its preview IFD points to 0xFFFF
// entries). Left as it is, the offset would find a reading on the next load
// in the one case and change the reading in the other, and our own bytes
// would be carried as its value.
TEST(MakerNote, AValuePastTheBlocksEndStaysPastItWithOrWithoutAReading)
{
    struct TCase {
        const char* Name;
        bool Preview;
    };
    for (const TCase& C : {TCase{"read by the value past the end", false}, TCase{"no reading fits", true}}) {
        SCOPED_TRACE(C.Name);
        const uint16_t Entries = C.Preview ? 2 : 1;
        Bytes Note = Concat({Text("Nikon"), Bytes{0, 2, 0x10, 0, 0}, Text("II*"), Bytes{0}, Long(8, false),
                             Word(Entries, false), Word(0x0004, false), Word(ftASCII, false), Long(8, false),
                             Long(2040 - 10, false)});
        if (C.Preview)
            Note = Concat({Note, Word(0x0011, false), Word(ftLONG, false), Long(1, false), Long(48 - 10, false)});
        Note = Concat({Note, Long(0, false)});
        Note.resize(52, 0);
        Note[48] = Note[49] = 0xFF;
        const int64_t PastEnd = 2040 - int64_t(Note.size() + 16); // of the value's start

        TExifData E;
        Parse(E, BlockBehindThumbnail(Note, "NIKON", Bytes(16, 0xEE)));
        ASSERT_NE(LoadedNote(E), nullptr);
        const TMakerNoteReading Reading = ReadingOf(LoadedNote(E)->Layout);
        if (C.Preview)
            ASSERT_EQ(Reading, TMakerNoteReading{});
        else
            ASSERT_EQ(Reading.Base, TMakerNoteReading::InnerHeader);
        ASSERT_EQ(E.Thumbnail.Size(), 3000);
        const Bytes Once = Save(E, false);
        const auto [At, Size] = TBlockView{Once}.Note();
        EXPECT_EQ(Size, Note.size()) << "nothing carried";
        const uint32_t NewEnd = uint32_t(Once.size() - 6);
        ASSERT_LT(At + 2040 + 8, NewEnd) << "the fixture's new block takes the old place in";
        EXPECT_EQ(int64_t{At} + 10 + TBlockView{Once}.L(At + 28, false) - NewEnd, PastEnd);
        TExifData Again;
        Parse(Again, Once);
        ASSERT_NE(LoadedNote(Again), nullptr);
        EXPECT_EQ(ReadingOf(LoadedNote(Again)->Layout), Reading);
        EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
    }
}

// A Nikon type-3 note of 64 bytes whose 0x0011 is stored as 16 bytes at rel
// 48 that start with a count of 23 entries: their directory would reach to
// rel 326, past the 256 bytes behind the note that the first pass sees, so
// it is no IFD, and 0x0011 is a value. The note carries 208 bytes to its
// ASCII value. Loaded again, the note is 272 bytes long and the directory
// would lie in the first pass's view: a sub-IFD stored as bytes is read as
// one only where its entries lie in those bytes, so it stays a value.
TEST(MakerNote, ASubIFDStoredAsBytesHoldsItsEntries)
{
    constexpr uint32_t Count = 64;
    Bytes Note = Concat({Text("Nikon\0\2\x10\0\0"), Text("II*\0"), Long(8, false), Word(2, false),
                         Word(0x0004, false), Word(ftASCII, false), Long(8, false), Long(Count + 200 - 10, false),
                         Word(0x0011, false), Word(ftUNDEFINED, false), Long(16, false), Long(48 - 10, false),
                         Long(0, false), Word(23, false)});
    Note.resize(Count, 0);
    Bytes After(300, 0xEE);
    const Bytes Quality = Text("NORMAL \0");
    std::copy(Quality.begin(), Quality.end(), After.begin() + 200);

    TExifData E;
    Parse(E, BlockWith(Note, false, After));
    ASSERT_NE(LoadedNote(E), nullptr);
    const auto Values = MakerNoteValues(*LoadedNote(E));
    ASSERT_EQ(Values.size(), 2u);
    EXPECT_EQ(Values[0].second, Quality);
    EXPECT_EQ(Values[1].first, 0x0011);
    const Bytes Once = Save(E, false);
    TExifData Again;
    Parse(Again, Once);
    ASSERT_NE(LoadedNote(Again), nullptr);
    EXPECT_EQ(LoadedNote(Again)->GetDataSize(), Count + 208) << "the value went along";
    EXPECT_EQ(MakerNoteValues(*LoadedNote(Again)), Values);
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A Nikon type-3 note of 64 bytes whose 0x0011 is stored as 300 bytes at rel
// 40, past the 256 bytes behind the note that the first pass sees; they
// hold a directory of one entry whose ASCII value lies at rel 400, past
// those bytes. The bytes go along with the note, and loaded again they lie
// in it: read as an IFD there, the value at rel 400 would go along too, so
// the first load reads them as one, and carries that value with them.
TEST(MakerNote, ASubIFDStoredAsBytesPastTheNotesEndIsReadAsOneThere)
{
    constexpr uint32_t Count = 64, Sub = 40, SubBytes = 300, Value = 400;
    Bytes Note = Concat({Text("Nikon\0\2\x10\0\0"), Text("II*\0"), Long(8, false), Word(1, false),
                         Word(0x0011, false), Word(ftUNDEFINED, false), Long(SubBytes, false), Long(Sub - 10, false),
                         Long(0, false), Bytes(4, 0), Word(1, false), Word(0x0004, false), Word(ftASCII, false),
                         Long(8, false), Long(Value - 10, false), Long(0, false)});
    ASSERT_EQ(Note.size(), Sub + 18);
    Note.resize(Count, 0);
    Bytes After(400, 0xEE);
    const Bytes Quality = Text("NORMAL \0");
    std::copy(Quality.begin(), Quality.end(), After.begin() + (Value - Count));

    TExifData E;
    Parse(E, BlockWith(Note, false, After));
    ASSERT_NE(LoadedNote(E), nullptr);
    EXPECT_EQ(LoadedNote(E)->GetDataSize(), Value + 8) << "the value in the bytes went along";
    const auto Values = MakerNoteValues(*LoadedNote(E));
    ASSERT_EQ(Values.size(), 1u);
    EXPECT_EQ(Values[0].second, Quality);
    const Bytes Once = Save(E, false);
    TExifData Again;
    Parse(Again, Once);
    ASSERT_NE(LoadedNote(Again), nullptr);
    EXPECT_EQ(LoadedNote(Again)->GetDataSize(), Value + 8) << "nothing more to carry";
    EXPECT_EQ(MakerNoteValues(*LoadedNote(Again)), Values);
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// The values of a note are read as its load read them: a nested IFD whose
// pointer to another lies past the block's end (the file's, not the note's)
// still holds the value behind it. A Nikon type-3 note with a preview IFD at
// rel 40: 0x0E10 points 1 MiB away, 0x0004 to ASCII x 8 at rel 72.
TEST(MakerNote, ANestedPointerPastTheBlocksEndLeavesTheValuesReadable)
{
    const Bytes Quality = Text("NORMAL \0");
    const Bytes Note = Concat({Text("Nikon\0\2\x10\0\0"), Text("II*\0"), Long(8, false), Word(1, false),
                               Word(0x0011, false), Word(ftLONG, false), Long(1, false), Long(40 - 10, false),
                               Long(0, false), Bytes(4, 0), Word(2, false), Word(0x0E10, false), Word(ftLONG, false),
                               Long(1, false), Long(0x100000, false), Word(0x0004, false), Word(ftASCII, false),
                               Long(8, false), Long(72 - 10, false), Long(0, false), Bytes(2, 0), Quality});
    ASSERT_EQ(Note.size(), 80u);
    TExifData E;
    Parse(E, BlockWith(Note));
    ASSERT_NE(LoadedNote(E), nullptr);
    const auto Values = MakerNoteValues(*LoadedNote(E));
    ASSERT_EQ(Values.size(), 1u);
    EXPECT_EQ(Values[0].first, 0x0004);
    EXPECT_EQ(Values[0].second, Quality);
}

// A Sony note whose count reads 1 little-endian, an entry of no known type,
// and 256 big-endian, of which one has a type: UNDEFINED x 20 at 100 bytes
// past the block's end. That value is what the big-endian reading goes by:
// read so, it keeps its distance to the block's end. Were the note taken for
// one no reading fits, it would be copied as read little-endian, with
// nothing to move; the writer doubles the 4,000 bytes that two entries share,
// so the value would then address our own bytes inside the next block (and
// where the note stands in front of them, the next load reads it big-endian
// and carries them as its value).
TEST(MakerNote, AReadingGoesByAValuePastTheBlocksEnd)
{
    constexpr uint32_t Count = 12 + 2 + 12 * 256 + 4, NoteAt = 68, Shared = 4000;
    constexpr uint32_t OldEnd = NoteAt + Count + Shared, Value = OldEnd + 100;
    Bytes Note = Concat({Text("SONY DSC "), Bytes(3, 0), Bytes{1, 0}, Bytes(12, 0), Word(0x0001, true),
                         Word(ftUNDEFINED, true), Long(20, true), Long(Value, true)});
    Note.resize(Count, 0);
    TExifBlock B(false);
    B.IFD({{tagExifIFDPointer, ftLONG, 1, B.L(26)}});
    B.IFD({{tagMakerNote, ftUNDEFINED, Count, B.L(NoteAt)},
           {0x9286, ftUNDEFINED, Shared, B.L(NoteAt + Count)},
           {0xA302, ftUNDEFINED, Shared, B.L(NoteAt + Count)}});
    ASSERT_EQ(B.Here(), NoteAt);
    B.Raw(Note).Raw(Bytes(Shared, 0x33));
    ASSERT_EQ(B.Here(), OldEnd);

    const Bytes Once = Moved(B.Data());
    const TBlockView View{Once};
    const auto [At, Size] = View.Note();
    EXPECT_EQ(Size, Count) << "nothing carried";
    const uint32_t NewEnd = uint32_t(Once.size() - 6);
    EXPECT_EQ(int64_t{View.L(At + 12 + 2 + 12 + 8, true)} - NewEnd, int64_t{Value} - OldEnd);
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A note with no header of its own whose directory reads both ways, and no
// way finds a value near it: a NIKON note of 3,078 bytes behind a
// 56,000-byte thumbnail. It starts 01 00: one entry little-endian
// (UNDEFINED x 100 at 1,000 bytes past the block's end), 256 big-endian, of
// which one (UNDEFINED x 20 at 10 bytes past the block's end, rel 62) has a
// type; the rest are zeros. No reading fits, and the little-endian value
// keeps its distance to the block's end. Written, the thumbnail and the IFD1
// entries that describe it stand behind the note, and the big-endian value,
// which nothing moved, lies near the thumbnail's end: far from the note, in
// bytes that are ours, and zeros in front of the note (as many as the
// segment has room for) cannot put it elsewhere. Taken for the note's, the
// thumbnail's bytes would go along on the next load.
TEST(MakerNote, AHeaderlessNoteWithNoValueNearItIsNoneOfTheMakers)
{
    constexpr uint32_t Count = 2 + 12 * 256 + 4, Thumbnail = 56000, OldEnd = 92 + Thumbnail + Count + 16;
    Bytes Note(Count, 0);
    const Bytes Little = Concat({Word(1, false), Word(0x0001, false), Word(ftUNDEFINED, false), Long(100, false),
                                 Long(OldEnd + 1000, false)});
    const Bytes Big =
        Concat({Word(0x0002, true), Word(ftUNDEFINED, true), Long(20, true), Long(OldEnd + 10, true)});
    std::copy(Little.begin(), Little.end(), Note.begin());
    std::copy(Big.begin(), Big.end(), Note.begin() + 2 + 12 * 5);

    TExifData E;
    Parse(E, BlockBehindThumbnail(Note, "NIKON", Bytes(16, 0xEE), Thumbnail));
    ASSERT_NE(LoadedNote(E), nullptr);
    ASSERT_EQ(ReadingOf(LoadedNote(E)->Layout), TMakerNoteReading{});
    const Bytes Once = Save(E, false);
    const auto [At, Size] = TBlockView{Once}.Note();
    EXPECT_EQ(Size, Count) << "nothing carried";
    ASSERT_LT(TBlockView{Once}.L(At + 2 + 12 * 5 + 8, true) + 20, Once.size() - 6)
        << "the big-endian value lies in the new block";
    TExifData Again;
    Parse(Again, Once);
    ASSERT_NE(LoadedNote(Again), nullptr);
    EXPECT_EQ(ReadingOf(LoadedNote(Again)->Layout), TMakerNoteReading{});
    EXPECT_EQ(LoadedNote(Again)->Layout.Carried, 0u);
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A Canon note whose footer says it was written 8 bytes on from where it
// stands (TIFF 3,092, behind a thumbnail), and which both readings fit
// alike: three entries (the directory ends at rel 38, its link at 42), a
// SHORT x 4 at TIFF 3,134 (rel 42 from where the note stands, rel 34 from
// the footer's place: 4 bytes off the directory's end either way), 8 bytes
// at TIFF 3,168, past the note's end (58 bytes) either way, and an inline
// SHORT. Under the tie nothing past the end goes along, and everything, the
// footer too, keeps its distance to the note, so that the next load sees
// the same tie and the second save is the first.
TEST(MakerNote, ANoteTwoReadingsFitAlikeKeepsItsOffsetsAndFooterAtTheirDistance)
{
    constexpr uint32_t NoteAt = BehindThumbnail;
    const Bytes Note = Concat({Word(3, false), Word(0x0001, false), Word(ftSHORT, false), Long(4, false),
                               Long(NoteAt + 42, false), Word(0x0002, false), Word(ftUNDEFINED, false),
                               Long(8, false), Long(NoteAt + 76, false), Word(0x0003, false), Word(ftSHORT, false),
                               Long(1, false), Long(7, false), Long(0, false),
                               Concat({Word(1, false), Word(2, false), Word(3, false), Word(4, false)}),
                               Text("II*\0"), Long(NoteAt + 8, false)});
    ASSERT_EQ(Note.size(), 58u);

    TExifData E;
    Parse(E, BlockBehindThumbnail(Note, "Canon", Bytes(40, 0xEE)));
    ASSERT_NE(LoadedNote(E), nullptr);
    ASSERT_TRUE(ReadingOf(LoadedNote(E)->Layout).Tied);
    const Bytes Once = Save(E, false);
    const TBlockView V{Once};
    const auto [At, Size] = V.Note();
    EXPECT_EQ(Size, Note.size()) << "nothing carried";
    const auto LoadedLong = [&Note](uint32_t Field) {
        return int64_t{Note[Field]} | int64_t{Note[Field + 1]} << 8 | int64_t{Note[Field + 2]} << 16 |
               int64_t{Note[Field + 3]} << 24;
    };
    for (const uint32_t Field : {10u, 22u, 54u})
        EXPECT_EQ(int64_t{V.L(At + Field, false)} - At, LoadedLong(Field) - NoteAt)
            << "the field at rel " << Field << " keeps its distance to the note";
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A directory that lies across an offset the writer rewrites is no more a
// reading than a value that does: the rewrite would change the directory.
// An Olympus note (offsets from itself) whose main IFD has a sub-IFD at rel
// 30 and an entry whose 16 bytes lie far past the block's end (offset field
// at rel 34, 0x00050007). The sub-IFD's count is that entry's count (16),
// and its first entry takes its type (7) and count (5) from the far offset,
// which the writer keeps at its distance to the block's end. No reading
// fits, and the note comes through two saves alike.
TEST(MakerNote, ADirectoryAcrossAnOffsetIsNoReading)
{
    Bytes Note = Concat({Text("OLYMPUS\0II\3\0"), Word(2, false), Word(0x2010, false), Word(ftLONG, false),
                         Long(1, false), Long(30, false), Word(0x0300, false), Word(ftUNDEFINED, false),
                         Long(16, false), Long(0x00050007, false), Long(0, false)});
    ASSERT_EQ(Note.size(), 42u);
    Note.resize(240, 0);
    TExifData E;
    Parse(E, BlockWith(Note));
    ASSERT_NE(LoadedNote(E), nullptr);
    EXPECT_EQ(ReadingOf(LoadedNote(E)->Layout), TMakerNoteReading{});
    const Bytes Once = Save(E, false);
    TExifData Again;
    Parse(Again, Once);
    ASSERT_NE(LoadedNote(Again), nullptr);
    EXPECT_EQ(MakerNoteValues(*LoadedNote(Again)), MakerNoteValues(*LoadedNote(E)))
        << "what the note's reading finds is the same after the save";
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// A count that reads the same in both byte orders does not leave the order
// to the block either. A headerless Canon note of 257 entries ("01 01"),
// all empty but one: UNDEFINED x 8 at TIFF 360, before the note, so that no
// reading fits. Read little-endian, that offset moves with the note; read
// big-endian, the entry is no entry. Loaded from a big-endian block and
// saved twice little-endian, it moves once, with the note. That the
// little-endian directory cannot read its value does not decide: that
// depends on the offset, which the save rewrites.
TEST(MakerNote, ACountThatReadsTheSameBothWaysIsReadLittleEndian)
{
    Bytes Note = Concat({Bytes{1, 1}, Word(0x0002, false), Word(ftUNDEFINED, false), Long(8, false), Long(360, false)});
    Note.resize(2 + 12 * 257 + 4, 0);
    TExifData E;
    Parse(E, BlockWith(Note, true, Bytes(16, 0xEE), "Canon"));
    ASSERT_NE(LoadedNote(E), nullptr);
    ASSERT_EQ(ReadingOf(LoadedNote(E)->Layout), TMakerNoteReading{});
    const Bytes Once = Save(E, false);
    const auto [At, Size] = TBlockView{Once}.Note();
    ASSERT_EQ(Size, Note.size());
    EXPECT_EQ(TBlockView{Once}.L(At + 10, false), 360 + At - LoadedAt) << "moved with the note";
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// The writer puts a note where every offset that moves with it can: one
// that would fall below 0 could not follow, and one that would fall to 0
// would address nothing on the next load, which would put the note
// elsewhere. A headerless Canon note that no reading fits, with one
// UNDEFINED x 8 in front of it: 100 bytes in front, farther than the
// writer's first place for the note lies from the block's start, and 2
// bytes farther than that place, so that the first gap (2 bytes) would
// bring it to 0. Two saves put the note at the same place, its offset as
// far in front of it.
TEST(MakerNote, ANoteGoesWhereItsOffsetsCanMoveWithIt)
{
    const auto NoteWith = [](uint32_t Value) {
        Bytes Note = Concat({Word(1, false), Word(0x0002, false), Word(ftUNDEFINED, false), Long(8, false),
                             Long(Value, false), Long(0, false)});
        Note.resize(40, 0);
        return BlockWith(Note, false, Bytes(16, 0xEE), "Canon");
    };
    const uint32_t FirstPlace = TBlockView{Moved(NoteWith(0))}.Note().first; // an offset of 0 stays
    ASSERT_LT(FirstPlace, 100u);
    for (const uint32_t Value : {LoadedAt - 100, LoadedAt - FirstPlace - 2}) {
        SCOPED_TRACE("value at " + std::to_string(Value));
        TExifData E;
        Parse(E, NoteWith(Value));
        ASSERT_NE(LoadedNote(E), nullptr);
        ASSERT_EQ(ReadingOf(LoadedNote(E)->Layout), TMakerNoteReading{});
        const Bytes Once = Save(E, false);
        const auto [At, Size] = TBlockView{Once}.Note();
        EXPECT_EQ(int64_t{TBlockView{Once}.L(At + 10, false)} - At, int64_t{Value} - LoadedAt);
        EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
    }
}

// Two ways of reading that count from the same place are one reading, not
// a tie. A note of a maker we do not know at TIFF offset 0, 40 bytes: the
// TIFF header and IFD0, whose ImageDescription (0x010E, ASCII x 32) lies at 60,
// past the note's end. Read from itself or from the TIFF header, the note is
// read alike; the value goes along with it, on the first save as on the
// second.
TEST(MakerNote, ANoteAtTheTiffHeaderTakesWhatItReachesAlong)
{
    const Bytes Description = Text("A note that stands at offset 0.\0");
    ASSERT_EQ(Description.size(), 32u);
    TExifBlock B(false);
    B.IFD({{0x010E, ftASCII, 32, B.L(60)}, {tagExifIFDPointer, ftLONG, 1, B.L(100)}});
    B.Raw(Bytes(60 - B.Here(), 0)).Raw(Description);
    B.Raw(Bytes(100 - B.Here(), 0));
    B.IFD({{tagMakerNote, ftUNDEFINED, 40, B.L(0)}});

    const Bytes Once = Moved(B.Data());
    const auto [At, Size] = TBlockView{Once}.Note();
    EXPECT_EQ(Size, 92u) << "the value carried behind the note";
    EXPECT_EQ(TBlockView{Once}.Bytes_(At + 60, 32), Description);
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}

// Whether a sub-IFD stored as a block of bytes is an IFD is the note's to
// say, not the block's. An Olympus note of 40 bytes whose 0x2010 (UNDEFINED
// x 20) lies at rel 30: a count of 30 entries there, which would run to rel
// 396, farther than any reading of the note alone sees, so the value is
// bytes. Read in the block (356 bytes of 0xEE behind the note), it would be
// an IFD, and those bytes would go along as its entries.
TEST(MakerNote, ASubIFDStoredAsBytesIsAnIFDOnlyAsTheNoteAloneReads)
{
    Bytes Note = Concat({Text("OLYMPUS\0II\3\0"), Word(1, false), Word(0x2010, false), Word(ftUNDEFINED, false),
                         Long(20, false), Long(30, false), Long(0, false), Word(30, false)});
    Note.resize(40, 0);
    const Bytes Out = Moved(BlockWith(Note, false, Bytes(356, 0xEE)));
    const auto [At, Size] = TBlockView{Out}.Note();
    EXPECT_EQ(Size, 50u) << "the value's last 10 bytes carried, no more";
    EXPECT_EQ(Moved(Out), Out) << "the second save is the first";
}

// A value that reaches past the block's end keeps its distance to that end,
// which can put its start in front of the note; it still addresses the file
// behind the block, wherever it starts. A Canon note of 3,123 bytes counted
// 12 bytes short, behind a 3,000-byte thumbnail and followed by 5,000 bytes
// that the writer drops. Its last value ends in "II*\0" and 600 (a footer
// once those bytes are carried and counted); its SHORT x 4,000 starts at rel
// 970 and reaches past the block's end. Written, the note stands at 2680
// with the thumbnail behind it, and the value starts 1,029 bytes in front of
// it. Were the reading from where the note stands to fail there, the
// footer's would fit and win: the next load would carry 2,080 bytes of the
// thumbnail as the note's, and the next save would put them in place of its
// values.
TEST(MakerNote, AValuePastTheBlocksEndMayStartInFrontOfTheNote)
{
    constexpr uint32_t NoteAt = 5604, Junk = 5000, Start = 970, Footer = 600;
    auto Entries = SomeEntries(false);
    Entries.push_back({0x00AA, ftSHORT, 4000, Long(NoteAt + Start, false)}); // stored as given
    Entries.push_back({0x00D0, ftUNDEFINED, 3000, Bytes(3000, 0x33)});
    Entries.push_back({0x00FE, ftUNDEFINED, 16, Concat({Bytes(8, 0x11), Text("II*\0"), Long(Footer, false)})});
    const Bytes Whole = MakeNote({}, Entries, NoteAt, false);
    const uint32_t Field = 2 + 12 * 4 + 8; // of 0x00AA
    const Bytes Declared(Whole.begin(), Whole.end() - 12);
    TExifBlock B(false);
    B.IFD({{0x010E, ftASCII, 2500, B.L(80)}, {tagMake, ftASCII, 6, B.L(2580)}, {tagExifIFDPointer, ftLONG, 1, B.L(2586)}},
          50);
    B.IFD({{tagJPEGInterchangeFormat, ftLONG, 1, B.L(2604)}, {tagJPEGInterchangeFormatLength, ftLONG, 1, B.L(3000)}});
    B.Raw(Bytes(2499, 'd')).Raw(Bytes{0}).Raw(Text("Canon\0"));
    B.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Declared.size()), B.L(NoteAt)}});
    B.Raw(ThumbnailBytes(3000)).Raw(Declared).Raw(Bytes(Whole.end() - 12, Whole.end())).Raw(Bytes(Junk, 0xEE));
    ASSERT_EQ(B.Here(), NoteAt + Whole.size() + Junk);
    const Bytes In = B.Data();

    // How far the value starts from the block's end.
    const auto FromEnd = [&Field](const Bytes& Block) {
        const auto [At, Size] = TBlockView{Block}.Note();
        return int64_t(Block.size() - 6) - TBlockView{Block}.L(At + Field, false);
    };
    const auto LastValue = [](const Bytes& Block) {
        const TBlockView V{Block};
        return V.Bytes_(V.Entry(V.Note().first, 0x00FE).second, 16);
    };
    const Bytes Once = Moved(In);
    const auto [At, Size] = TBlockView{Once}.Note();
    EXPECT_EQ(Size, Whole.size()) << "the bytes counted short are carried, nothing else";
    EXPECT_EQ(FromEnd(Once), FromEnd(In));
    ASSERT_LT(TBlockView{Once}.L(At + Field, false), At) << "the value starts in front of the note";
    EXPECT_EQ(LastValue(Once), Entries.back().Value);

    TExifData E;
    Parse(E, Once);
    ASSERT_NE(LoadedNote(E), nullptr);
    EXPECT_EQ(LoadedNote(E)->Layout.Base, At) << "read from where it stands, not from the footer";
    EXPECT_EQ(LoadedNote(E)->Layout.Carried, 0u);
    const Bytes Twice = Save(E, false);
    EXPECT_EQ(LastValue(Twice), Entries.back().Value);
    EXPECT_EQ(Twice, Once) << "the second save is the first";
}

// A sub-IFD stored as a block of bytes goes along with the note as a
// value does, so its bytes must lie where a value's may: an Olympus note of
// 48 bytes whose 0x2010 (UNDEFINED x 50,000,000) starts at rel 30, where an
// IFD of one entry reads. Taken for the sub-IFD, the 50 MB it claims would
// be carried as the note's (zeros past the block's end); it is a value that
// reaches past the block's end instead, and nothing goes along.
TEST(MakerNote, ASubIFDStoredAsBytesCarriesNoMoreThanAValue)
{
    const Bytes Note = Concat({Text("OLYMPUS\0II\3\0"), Word(1, false), Word(0x2010, false), Word(ftUNDEFINED, false),
                               Long(50000000, false), Long(30, false), Long(0, false), Word(1, false),
                               Word(0x0100, false), Word(ftSHORT, false), Long(1, false), Long(7, false),
                               Long(0, false)});
    ASSERT_EQ(Note.size(), 48u);
    const Bytes Out = Moved(BlockWith(Note));
    const auto [At, Size] = TBlockView{Out}.Note();
    EXPECT_EQ(Size, Note.size()) << "nothing carried";
    EXPECT_EQ(Moved(Out), Out) << "the second save is the first";
}

// A TIFF header inside a note counts only in front of the note's IFD: from
// the IFD on, the bytes may be offsets, which the writer rewrites. A Canon
// note whose first entry (UNDEFINED x 8) holds "MM\0*" as its offset (past
// the block's end, as a little-endian number), at rel 10: taken for an
// inner header, it made the note big-endian, where no reading fits; the
// save moved that offset with the block's end, and the next load, with no
// such bytes left, read the note little-endian, as Canon's.
TEST(MakerNote, ATiffHeaderMarkInAnOffsetIsNoInnerHeader)
{
    const std::vector<TNoteEntry> Entries = {{0x0001, ftUNDEFINED, 8, Text("MM\0*")},
                                             {0x0002, ftASCII, 13, Text("Camera model\0")}};
    const Bytes Note = MakeNote({}, Entries, LoadedAt, false);
    TExifData E;
    Parse(E, BlockWith(Note, false, Bytes(16, 0xEE), "Canon"));
    ASSERT_NE(LoadedNote(E), nullptr);
    const TMakerNoteReading Loaded = ReadingOf(LoadedNote(E)->Layout);
    EXPECT_EQ(Loaded.Base, TMakerNoteReading::TiffHeader);
    EXPECT_FALSE(Loaded.BigEndian);
    const Bytes Once = Save(E, false);
    TExifData Again;
    Parse(Again, Once);
    ASSERT_NE(LoadedNote(Again), nullptr);
    EXPECT_EQ(ReadingOf(LoadedNote(Again)->Layout), Loaded) << "read the same way after a save";
    const auto [At, Size] = TBlockView{Once}.Note();
    const TBlockView V{Once};
    EXPECT_EQ(V.Bytes_(V.Entry(At, 0x0002).second, 13), Text("Camera model\0"));
    EXPECT_EQ(Moved(Once), Once) << "the second save is the first";
}
