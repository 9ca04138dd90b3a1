// Maker notes moved by the writer: each note is put into a block at one TIFF
// offset, loaded, written (which moves it), and read back from the written
// block the way a reader of that maker's notes reads it.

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
// stands right behind the note.
Bytes BlockWith(const Bytes& Note, bool BigEndian = false, const Bytes& After = Bytes(16, 0xEE))
{
    TExifBlock b(BigEndian);
    b.IFD({{tagExifIFDPointer, ftLONG, 1, b.L(26)}});
    b.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), b.L(LoadedAt)}});
    b.Raw(Bytes(LoadedAt - b.Here(), 0));
    b.Raw(Note).Raw(After);
    return b.Data();
}

// Reading a written block by hand, as an independent reader does.
struct TBlockView {
    const Bytes& Block;
    bool BigEndian() const { return Block[6] == 'M'; }
    uint16_t W(uint64_t Tiff, bool BE) const
    {
        const uint8_t* p = &Block.at(6 + Tiff + 1) - 1;
        return BE ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t L(uint64_t Tiff, bool BE) const
    {
        return BE ? uint32_t(W(Tiff, true)) << 16 | W(Tiff + 2, true) : uint32_t(W(Tiff + 2, false)) << 16 | W(Tiff, false);
    }
    // Count and value field of Tag in the IFD at Tiff.
    std::pair<uint32_t, uint32_t> Entry(uint32_t Tiff, uint16_t Tag) const
    {
        const bool be = BigEndian();
        for (uint32_t i = 0; i < W(Tiff, be); ++i) {
            const uint32_t at = Tiff + 2 + 12 * i;
            if (W(at, be) == Tag)
                return {L(at + 4, be), L(at + 8, be)};
        }
        throw std::runtime_error("tag not found");
    }
    // TIFF offset and size of the maker note.
    std::pair<uint32_t, uint32_t> Note() const
    {
        const uint32_t exif = Entry(L(4, BigEndian()), tagExifIFDPointer).second;
        const auto [count, offset] = Entry(exif, tagMakerNote);
        return {offset, count};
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
    const TBlockView v{Block};
    std::map<uint16_t, Bytes> out;
    const uint32_t ifd = NoteOffset + Header;
    for (uint32_t i = 0; i < v.W(ifd, BigEndian); ++i) {
        const uint32_t at = ifd + 2 + 12 * i;
        const uint32_t size = v.L(at + 4, BigEndian) * TypeSize(v.W(at + 2, BigEndian));
        out[v.W(at, BigEndian)] = size <= 4 ? v.Bytes_(at + 8, size) : v.Bytes_(uint64_t(Origin + v.L(at + 8, BigEndian)), size);
    }
    return out;
}

std::map<uint16_t, Bytes> Expected(const std::vector<TNoteEntry>& Entries)
{
    std::map<uint16_t, Bytes> out;
    for (const auto& e : Entries)
        out[e.Tag] = e.Value;
    return out;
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
    TExifData e;
    Parse(e, Block);
    return Save(e, BigEndianOut);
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
    const Bytes nikon3 = Concat({Text("Nikon\0\2\x10\0\0"), Text("II*\0"), Long(8, false)});
    const TCase cases[] = {
        {"an IFD with TIFF-relative offsets", {}, false, true, 0},
        {"the same in a big-endian block", {}, true, true, 0},
        {"a maker header before an IFD with TIFF-relative offsets", Text("Panasonic\0\0\0"), false, true, 0},
        {"an IFD with note-relative offsets", Concat({Text("FUJIFILM"), Long(12, false)}), false, false, 0},
        {"a TIFF header of its own inside the note", nikon3, false, false, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto entries = SomeEntries(c.BigEndian);
        const int64_t origin = c.FromTiffHeader ? int64_t{LoadedAt} : -c.InnerOrigin;
        const Bytes note = MakeNote(c.Header, entries, origin, c.BigEndian);
        const Bytes out = Moved(BlockWith(note, c.BigEndian));

        const auto [at, size] = TBlockView{out}.Note();
        ASSERT_NE(at, LoadedAt) << "the writer moved the note";
        EXPECT_EQ(size, note.size());
        const uint32_t header = uint32_t(c.Header.size());
        const int64_t readFrom = c.FromTiffHeader ? 0 : at + c.InnerOrigin;
        EXPECT_EQ(NoteValues(out, at, header, readFrom, c.BigEndian), Expected(entries));
        if (!c.FromTiffHeader) {
            EXPECT_EQ(TBlockView{out}.Bytes_(at, size), note) << "a self-contained note moves byte for byte";
        }

        // Loaded again from where it now stands and moved once more.
        const Bytes again = Moved(out, true);
        const auto [at2, size2] = TBlockView{again}.Note();
        EXPECT_EQ(NoteValues(again, at2, header, c.FromTiffHeader ? 0 : at2 + c.InnerOrigin, c.BigEndian),
                  Expected(entries));
    }
}

TEST(MakerNote, WhatIsNotRecognisedMovesByteForByte)
{
    const std::vector<TNoteEntry> entries = SomeEntries(false);
    struct TCase {
        const char* Name;
        Bytes Note;
    };
    const TCase cases[] = {
        {"opaque bytes", Text("Rv0207;Sf6C84;Rg0F4C;Bg11BD;Gg00F5;\0\0\x80\x91\xFF\x07\x01\x02\x03")},
        {"a picture", Concat({{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}, Bytes(70, 9), {0xFF, 0xD9}})},
        // Its offsets fit neither the block nor the note: left alone.
        {"an IFD whose offsets point nowhere", MakeNote({}, entries, 100000, false)},
        {"an IFD without out-of-line values", MakeNote({}, {{0x0001, ftLONG, 1, Long(7, false)}}, 0, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes out = Moved(BlockWith(c.Note));
        const auto [at, size] = TBlockView{out}.Note();
        ASSERT_NE(at, LoadedAt);
        EXPECT_EQ(TBlockView{out}.Bytes_(at, size), c.Note);
    }
}

TEST(MakerNote, AFooterThatTellsWhereTheNoteWasWrittenMendsItsOffsets)
{
    // Canon's footer: "II*\0" and the TIFF offset the note was written at.
    // An editor moved this note 100 bytes forward without fixing anything.
    const uint32_t writtenAt = LoadedAt + 100;
    const auto entries = SomeEntries(false);
    const Bytes body = MakeNote({}, entries, writtenAt, false);
    const Bytes note = Concat({body, Text("II*\0"), Long(writtenAt, false)});
    const Bytes out = Moved(BlockWith(note));

    const auto [at, size] = TBlockView{out}.Note();
    ASSERT_EQ(size, note.size());
    EXPECT_EQ(NoteValues(out, at, 0, 0, false), Expected(entries)) << "the offsets fit where the note stands now";
    EXPECT_EQ(TBlockView{out}.L(at + size - 4, false), at) << "and the footer says so";
}

TEST(MakerNote, BytesThatTheNoteReachesPastItsEndGoAlong)
{
    // Some cameras count their note short: here the last value runs 6 bytes
    // past the declared end, into bytes that follow the note in the block.
    const auto entries = SomeEntries(false);
    const Bytes whole = MakeNote(Text("FUJIFILM\x0C\0\0\0"), entries, 0, false);
    const Bytes declared(whole.begin(), whole.end() - 6);
    const Bytes after = Concat({Bytes(whole.end() - 6, whole.end()), Bytes(10, 0xEE)});
    const Bytes out = Moved(BlockWith(declared, false, after));

    const auto [at, size] = TBlockView{out}.Note();
    EXPECT_EQ(size, whole.size());
    EXPECT_EQ(NoteValues(out, at, 12, at, false), Expected(entries));
}

TEST(MakerNote, ADataOffsetThatAMakerKeepsInAnEntryMovesWithTheNote)
{
    // Casio's second format: tag 0x0004 holds the TIFF offset of the preview
    // picture, which is also the value of tag 0x2000.
    const Bytes preview = Concat({{0xFF, 0xD8}, Bytes(20, 0x42), {0xFF, 0xD9}});
    const Bytes header = Text("QVC\0\0\0");
    const std::vector<TNoteEntry> probe = {
        {0x0003, ftLONG, 1, Long(uint32_t(preview.size()), true)},
        {0x0004, ftLONG, 1, Long(0, true)},
        {0x2000, ftUNDEFINED, uint32_t(preview.size()), preview},
    };
    Bytes note = MakeNote(header, probe, LoadedAt, true);
    // 0x0004 gets the offset that 0x2000 was given.
    std::copy_n(note.begin() + long(header.size() + 2 + 24 + 8), 4, note.begin() + long(header.size() + 2 + 12 + 8));
    const Bytes out = Moved(BlockWith(note, true));

    const TBlockView v{out};
    const auto [at, size] = v.Note();
    const uint32_t start = v.L(at + uint32_t(header.size()) + 2 + 12 + 8, true);
    EXPECT_EQ(v.Bytes_(start, preview.size()), preview);
}

TEST(MakerNote, AKodakIFDMovesAsOnePieceInEitherByteOrder)
{
    // 0x8290 in the 0th IFD points to an IFD whose values count from the
    // TIFF header; loaded little-endian, written in both orders.
    const auto entries = [](bool BigEndian) {
        return std::vector<TNoteEntry>{
            {0x0000, ftBYTE, 4, Bytes{1, 0, 0, 0}},
            {0x0003, ftRATIONAL, 1, Concat({Long(29, BigEndian), Long(8, BigEndian)})},
            {0x03E9, ftASCII, 13, Text("100_0001.DCR\0")},
            {0x03EB, ftSHORT, 1, Word(16, BigEndian)},
            {0x03F0, ftSHORT, 3, Concat({Word(1, BigEndian), Word(2, BigEndian), Word(3, BigEndian)})},
        };
    };
    TExifBlock b(false);
    b.IFD({{0x010F, ftASCII, 4, Text("Kdk\0")}, {tagKodakIFD, ftLONG, 1, b.L(LoadedAt)}});
    b.Raw(Bytes(LoadedAt - b.Here(), 0)).Raw(MakeNote({}, entries(false), LoadedAt, false));

    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "written MM" : "written II");
        TExifData e;
        ASSERT_TRUE(Parse(e, b.Data()));
        const Bytes out = Save(e, bigEndian);
        const TBlockView v{out};
        const auto [count, at] = v.Entry(v.L(4, bigEndian), tagKodakIFD);
        EXPECT_EQ(count, 1u);
        ASSERT_NE(at, LoadedAt) << "the writer moved the IFD";
        EXPECT_EQ(NoteValues(out, at, 0, 0, bigEndian), Expected(entries(bigEndian)));

        // Loaded where it now stands, it is one piece again.
        const Bytes twice = Moved(out, !bigEndian);
        const TBlockView w{twice};
        const uint32_t at2 = w.Entry(w.L(4, !bigEndian), tagKodakIFD).second;
        EXPECT_EQ(NoteValues(twice, at2, 0, 0, !bigEndian), Expected(entries(!bigEndian)));
    }
}
