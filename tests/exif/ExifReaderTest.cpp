// The reader: payload checks, the structures it follows, the thumbnail copy,
// and what it does with ranges that leave the block.

#include <gtest/gtest.h>

#include "exif/ExifBlock.h"
#include "segments/JpegSegments.h"

using exiftest::Bytes;
using exiftest::Contents;
using exiftest::Describe;
using exiftest::Parse;
using exiftest::SampleBlock;
using exiftest::Tags;
using exiftest::TContents;
using exiftest::TExifBlock;
using testutil::Concat;
using testutil::Segment;
using testutil::Text;

namespace {

using TList = std::vector<std::string>;

// The smallest block worth parsing: header and a 0th IFD with one SHORT,
// exactly 32 bytes.
Bytes MinimalBlock(bool BigEndian = false)
{
    TExifBlock b(BigEndian);
    b.IFD({{0x0112, ftSHORT, 1, b.W(3)}});
    return b.Data();
}

// A container that already holds something, to see whether a parse clears it.
void Preload(TExifData& E)
{
    E.IFD0.Add(exiftest::Long(0x0100, 1));
    E.GPSIFD.Add(exiftest::Long(0x0001, 1));
    E.Thumbnail.WriteBuffer("xyz", 3);
}

bool IsEmpty(TExifData& E)
{
    return E.IFD0.Count() == 0 && E.IFD1.Count() == 0 && E.ExifIFD.Count() == 0 && E.GPSIFD.Count() == 0 &&
           E.InteropIFD.Count() == 0 && E.Thumbnail.Size() == 0;
}

// A block whose 1st IFD at 26 holds the entries given, with data from 26 +
// 2 + 12n + 4 on.
Bytes WithIFD1(std::initializer_list<exiftest::TRawEntry> Entries, const Bytes& Data)
{
    TExifBlock b;
    b.IFD({{0x0112, ftSHORT, 1, b.W(1)}}, 26);
    b.IFD(Entries);
    b.Raw(Data);
    return b.Data();
}

} // namespace

TEST(ExifReader, ReadsEveryKeptTypeAndEveryIFDItFollows)
{
    TExifData e;
    EXPECT_TRUE(Parse(e, SampleBlock(false)));
    const TContents expected{{"2:Canon", "3:6", "5:72/1", "4:88", "4:180"},
                             {"3:6", "4:276", "4:4"},
                             {"7:30 32 32 31", "9:-5", "10:-1/3", "4:640", "4:162"},
                             {"1:02 03 00 00", "5:1/1 2/1 3/1"},
                             {"2:R98"},
                             {0xFF, 0xD8, 0xFF, 0xD9}};
    EXPECT_EQ(Contents(e), expected);
    EXPECT_EQ(e.Thumbnail.GetPosition(), 4) << "the copy leaves the thumbnail at its end";
}

TEST(ExifReader, ByteOrderMark)
{
    TExifData le, be;
    ASSERT_TRUE(Parse(le, SampleBlock(false)));
    ASSERT_TRUE(Parse(be, SampleBlock(true)));
    EXPECT_EQ(Contents(be), Contents(le)) << "MM gives the same values as II";

    // Anything but MM is little-endian.
    for (const Bytes& mark : {Bytes{'M', 'I'}, Bytes{'I', 'M'}, Bytes{0, 0}, Bytes{'m', 'm'}}) {
        Bytes block = SampleBlock(false);
        block[6] = mark[0];
        block[7] = mark[1];
        TExifData other;
        EXPECT_TRUE(Parse(other, block));
        EXPECT_EQ(Contents(other), Contents(le)) << "mark " << int(mark[0]) << " " << int(mark[1]);
    }
}

TEST(ExifReader, IdentifierAndMinimumSize)
{
    struct TCase {
        const char* Name;
        Bytes Block;
        bool Parsed;
    };
    const Bytes minimal = MinimalBlock();
    const auto withId = [&](const char (&id)[7]) {
        Bytes b = minimal;
        std::copy(id, id + 6, b.begin());
        return b;
    };
    const TCase cases[] = {
        {"Exif", minimal, true},
        {"EXIF in capitals", withId("EXIF\0\0"), true},
        {"exif in small letters", withId("exif\0\0"), true},
        {"mixed eXiF", withId("eXiF\0\0"), true},
        {"non-zero byte 4", withId("Exif\1\0"), false},
        {"non-zero byte 5", withId("Exif\0 "), false},
        {"other letters", withId("Exig\0\0"), false},
        {"ExiF", withId("ExiF\0\0"), true},
        {"E with bit 4 changed", withId("Uxif\0\0"), false},
        {"E with bit 7 set", withId("\xC5xif\0\0"), false},
        {"32 bytes are enough", minimal, true},
        {"31 bytes are rejected", Bytes(minimal.begin(), minimal.end() - 1), false},
        {"empty block", {}, false},
    };
    ASSERT_EQ(minimal.size(), 32u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExifData e;
        Preload(e);
        EXPECT_EQ(Parse(e, c.Block), c.Parsed);
        if (c.Parsed)
            EXPECT_EQ(Tags(e.IFD0), std::vector<uint16_t>{0x0112});
        else
            EXPECT_TRUE(IsEmpty(e)) << "a rejected block leaves the container empty";
    }
}

TEST(ExifReader, EntriesOfUnkeptTypesGiveNoField)
{
    for (const uint16_t type : {0, 13, 14, 0xFFFF}) {
        SCOPED_TRACE("type " + std::to_string(type));
        TExifBlock b;
        b.IFD({{0x0100, ftSHORT, 1, b.W(10)}, {0x0101, type, 1, b.W(20)}, {0x0102, ftSHORT, 1, b.W(30)}});
        TExifData e;
        EXPECT_TRUE(Parse(e, b.Data()));
        EXPECT_EQ(Tags(e.IFD0), (std::vector<uint16_t>{0x0100, 0x0102}));
        EXPECT_EQ(Describe(e.IFD0, 1), "3:30");
    }
}

TEST(ExifReader, SignedAndFloatingTypesSurviveARoundTripInTheLoadedOrder)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        TExifBlock b(bigEndian);
        // Values behind the IFD at 8: 2 + 5 * 12 + 4 bytes, so from 74 on.
        b.IFD({{0x0100, ftSBYTE, 2, {0xFE, 0x05}},
               {0x0101, ftSSHORT, 3, b.L(74)},
               {0x0102, ftFLOAT, 1, bigEndian ? Bytes{0xBF, 0x40, 0, 0} : Bytes{0, 0, 0x40, 0xBF}},
               {0x0103, ftDOUBLE, 1, b.L(80)},
               {0x882A, ftSSHORT, 1, b.W(uint16_t(-9))}}); // TimeZoneOffset
        b.Raw(Concat({b.W(uint16_t(-1)), b.W(2), b.W(uint16_t(-300))}));
        b.Raw(bigEndian ? Bytes{0xC0, 0x59, 0, 0, 0, 0, 0, 0} : Bytes{0, 0, 0, 0, 0, 0, 0x59, 0xC0});
        const TList expected{"6:-2 5", "8:-1 2 -300", "11:-0.75", "12:-100", "8:-9"};

        TExifData e;
        ASSERT_TRUE(Parse(e, b.Data()));
        EXPECT_EQ(e.LoadedBigEndian, bigEndian);
        EXPECT_EQ(Contents(e).IFD0, expected);

        const Bytes written = exiftest::Save(e, e.LoadedBigEndian);
        EXPECT_EQ(written[6], bigEndian ? 'M' : 'I');
        TExifData again;
        ASSERT_TRUE(Parse(again, written));
        EXPECT_EQ(again.LoadedBigEndian, bigEndian);
        TList kept = Contents(again).IFD0; // without the writer's own LONG pointers
        std::erase_if(kept, [](const std::string& d) { return d.starts_with("4:"); });
        EXPECT_EQ(kept, expected);
    }
}

TEST(ExifReader, PointersAreFollowedOnlyWhenStoredAsLong)
{
    // The IFD at 26 would give the Exif or Interop IFD one field if followed.
    for (const uint16_t type : {ftSHORT, ftSLONG, ftUNDEFINED}) {
        SCOPED_TRACE("type " + std::to_string(type));
        TExifBlock b;
        const Bytes field = type == ftSHORT ? b.W(26) : b.L(26);
        b.IFD({{0x8769, type, 1, field}});
        b.IFD({{0x9000, ftUNDEFINED, 4, Text("0220")}});
        TExifData e;
        EXPECT_TRUE(Parse(e, b.Data()));
        EXPECT_EQ(e.ExifIFD.Count(), 0);
        ASSERT_EQ(e.IFD0.Count(), 1);
        EXPECT_EQ(e.IFD0.GetField(0)->GetFieldType(), type) << "the pointer stays as a field of its own type";
    }
    TExifBlock b;
    b.IFD({{0x8769, ftLONG, 1, b.L(26)}});
    b.IFD({{0xA005, ftSHORT, 1, b.W(44)}});
    b.IFD({{0x0001, ftASCII, 4, Text("R98\0")}});
    TExifData e;
    EXPECT_TRUE(Parse(e, b.Data()));
    EXPECT_EQ(Tags(e.ExifIFD), std::vector<uint16_t>{0xA005});
    EXPECT_EQ(e.InteropIFD.Count(), 0);
}

// A LONG pointer with count 0 has no value: its value field is not an offset
// (a camera's empty GPSInfo entry held one that pointed at its Exif IFD).
TEST(ExifReader, PointerWithCountZeroIsNotFollowed)
{
    TExifBlock b;
    b.IFD({{0x8825, ftLONG, 0, b.L(26)}});
    b.IFD({{0x9000, ftUNDEFINED, 4, Text("0220")}});
    TExifData e;
    EXPECT_TRUE(Parse(e, b.Data()));
    EXPECT_EQ(e.GPSIFD.Count(), 0);
    EXPECT_EQ(Tags(e.IFD0), std::vector<uint16_t>{0x8825});
}

TEST(ExifReader, TagsThatOccurTwice)
{
    // IFD0 at 8 with three entries ends at 50; one Exif IFD candidate at 50,
    // another at 68.
    struct TCase {
        const char* Name;
        uint16_t SecondType;
        uint16_t ExifTag;
    };
    const TCase cases[] = {
        {"the later LONG decides", ftLONG, 0xA002},
        {"a later non-LONG does not count", ftSHORT, 0x9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExifBlock b;
        const Bytes second = c.SecondType == ftLONG ? b.L(68) : b.W(68);
        b.IFD({{0x8769, ftLONG, 1, b.L(50)}, {0x0112, ftSHORT, 1, b.W(1)}, {0x8769, c.SecondType, 1, second}});
        b.IFD({{0x9000, ftUNDEFINED, 4, Text("0220")}});
        b.IFD({{0xA002, ftLONG, 1, b.L(7)}});
        TExifData e;
        EXPECT_TRUE(Parse(e, b.Data()));
        EXPECT_EQ(Tags(e.IFD0), (std::vector<uint16_t>{0x8769, 0x0112, 0x8769})) << "both kept, in block order";
        EXPECT_EQ(Tags(e.ExifIFD), std::vector<uint16_t>{c.ExifTag});
    }
}

TEST(ExifReader, Thumbnail)
{
    TExifBlock o; // only for numbers in little-endian order
    struct TCase {
        const char* Name;
        Bytes Block;
        Bytes Thumbnail;
        int IFD1Fields;
    };
    const TCase cases[] = {
        {"offset and length", WithIFD1({{0x0201, ftLONG, 1, o.L(56)}, {0x0202, ftLONG, 1, o.L(3)}}, {1, 2, 3}), {1, 2, 3}, 2},
        {"no length entry", WithIFD1({{0x0103, ftSHORT, 1, o.W(6)}, {0x0201, ftLONG, 1, o.L(56)}}, {1, 2, 3}), {}, 2},
        {"length 0", WithIFD1({{0x0201, ftLONG, 1, o.L(56)}, {0x0202, ftLONG, 1, o.L(0)}}, {1, 2, 3}), {}, 2},
        {"length 0 at an offset outside the block",
         WithIFD1({{0x0201, ftLONG, 1, o.L(0xFFFFFFFF)}, {0x0202, ftLONG, 1, o.L(0)}}, {1, 2, 3}), {}, 2},
        {"offset stored as SHORT", WithIFD1({{0x0201, ftSHORT, 1, o.W(56)}, {0x0202, ftLONG, 1, o.L(3)}}, {1, 2, 3}),
         {}, 2},
        {"the later of two offsets", WithIFD1({{0x0201, ftLONG, 1, o.L(68)}, {0x0202, ftLONG, 1, o.L(2)},
                                              {0x0201, ftLONG, 1, o.L(69)}}, {0, 1, 2, 3}), {1, 2}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExifData e;
        EXPECT_TRUE(Parse(e, c.Block));
        EXPECT_EQ(testutil::StreamBytes(e.Thumbnail), c.Thumbnail);
        EXPECT_EQ(e.IFD1.Count(), c.IFD1Fields);
    }
}

// A damaged old thumbnail (one camera family overruns the block by one byte)
// must not cost the fields: it loads as no thumbnail.
TEST(ExifReader, ThumbnailPastTheBlockLoadsAsNoneAndKeepsEveryField)
{
    TExifBlock o;
    const struct {
        const char* Name;
        Bytes Block;
    } cases[] = {
        {"one byte past the end", WithIFD1({{0x0201, ftLONG, 1, o.L(56)}, {0x0202, ftLONG, 1, o.L(4)}}, {1, 2, 3})},
        {"offset far past the end",
         WithIFD1({{0x0201, ftLONG, 1, o.L(0xFFFFFFFF)}, {0x0202, ftLONG, 1, o.L(1)}}, {1, 2, 3})},
        {"length far past the end",
         WithIFD1({{0x0201, ftLONG, 1, o.L(56)}, {0x0202, ftLONG, 1, o.L(0xFFFFFFFF)}}, {1, 2, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExifData e;
        EXPECT_TRUE(Parse(e, c.Block));
        EXPECT_EQ(e.IFD0.Count(), 1);
        EXPECT_EQ(e.IFD1.Count(), 2);
        EXPECT_EQ(e.Thumbnail.Size(), 0);
    }
}

TEST(ExifReader, EmptyIFD0WithLinkStillGivesTheThumbnail)
{
    TExifBlock b;
    b.IFD({}, 14);
    b.IFD({{0x0201, ftLONG, 1, b.L(44)}, {0x0202, ftLONG, 1, b.L(2)}});
    b.Raw({0xAA, 0xBB}).Raw(Bytes(6, 0));
    TExifData e;
    EXPECT_FALSE(Parse(e, b.Data()));
    EXPECT_EQ(e.IFD0.Count(), 0);
    EXPECT_EQ(e.IFD1.Count(), 2);
    EXPECT_EQ(testutil::StreamBytes(e.Thumbnail), (Bytes{0xAA, 0xBB}));
}

// The reader never touches a byte outside the block; what lies outside
// simply is not there.
TEST(ExifReader, RangesOutsideTheBlock)
{
    struct TCase {
        const char* Name;
        Bytes Block;
        bool Result;
        TList IFD0;
        TList ExifIFD;
        TList IFD1;
    };
    const auto block = [](auto Build) {
        TExifBlock b;
        Build(b);
        return b.Data();
    };
    const TCase cases[] = {
        {"values behind the end, past 4 GiB, or one byte short are skipped",
         block([](TExifBlock& b) {
             // IFD0 at 8, 6 entries, ends at 86; one rational at 86, end 94.
             b.IFD({{0x010F, ftASCII, 10, b.L(0xFFFFFFF8)},
                    {0x0110, ftASCII, 0xFFFFFFFF, b.L(8)},
                    {0x0112, ftSHORT, 1, b.W(2)},
                    {0x011A, ftRATIONAL, 1, b.L(87)},
                    {0x011B, ftRATIONAL, 1, b.L(86)},
                    {0x0102, ftSHORT, 0x80000001, b.L(8)}});
             b.U32(300).U32(1);
         }),
         true, {"3:2", "5:300/1"}, {}, {}},
        {"an entry table that runs past the end keeps its whole entries",
         block([](TExifBlock& b) {
             b.U16(5);
             b.Entry({0x0100, ftSHORT, 1, b.W(1)}).Entry({0x0101, ftSHORT, 1, b.W(2)});
             b.Raw({0x02, 0x01, 0x03, 0x00, 0x01, 0x00});
         }),
         true, {"3:1", "3:2"}, {}, {}},
        {"a 0th IFD outside the block is no IFD",
         TExifBlock(false, 0xFFFFFFFF).Raw(Bytes(30, 0)).Data(), false, {}, {}, {}},
        {"a 0th IFD whose count has one byte inside is no IFD",
         TExifBlock(false, 25).Raw(Bytes(18, 1)).Data(), false, {}, {}, {}},
        {"an Exif IFD outside the block is no IFD",
         block([](TExifBlock& b) {
             b.IFD({{0x8769, ftLONG, 1, b.L(0xFFFFFFF0)}});
             b.Raw(Bytes(8, 0));
         }),
         true, {"4:4294967280"}, {}, {}},
        {"a link to the 1st IFD outside the block is no IFD",
         block([](TExifBlock& b) { b.IFD({{0x0112, ftSHORT, 1, b.W(1)}}, 0xFFFFFFFE); }), true, {"3:1"}, {}, {}},
        {"a 1st IFD whose entries run past the end keeps what is whole",
         block([](TExifBlock& b) {
             b.IFD({{0x0112, ftSHORT, 1, b.W(1)}}, 26);
             b.U16(0xFFFF).Entry({0x0103, ftSHORT, 1, b.W(6)});
         }),
         true, {"3:1"}, {}, {"3:6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExifData e;
        EXPECT_EQ(Parse(e, c.Block), c.Result);
        const TContents got = Contents(e);
        EXPECT_EQ(got.IFD0, c.IFD0);
        EXPECT_EQ(got.ExifIFD, c.ExifIFD);
        EXPECT_EQ(got.IFD1, c.IFD1);
    }
}

TEST(ExifReader, ALinkCutOffByTheEndOfTheBlockIsNotRead)
{
    // IFD1 at 8, IFD0 behind it at 26 with its link to 8 in the last 4
    // bytes. The stream is then shortened by 2 bytes: its memory still
    // holds the whole link, but the block no longer does.
    TExifBlock b(false, 26);
    b.IFD({{0x0103, ftSHORT, 1, b.W(6)}});
    b.IFD({{0x0112, ftSHORT, 1, b.W(1)}}, 8);
    TMemoryStream s;
    testutil::Fill(s, b.Data());
    TExifData whole;
    EXPECT_TRUE(whole.ParseExifBlock(s));
    EXPECT_EQ(whole.IFD1.Count(), 1);

    s.SetSize(s.Size() - 2);
    TExifData cut;
    EXPECT_TRUE(cut.ParseExifBlock(s));
    EXPECT_EQ(cut.IFD0.Count(), 1);
    EXPECT_EQ(cut.IFD1.Count(), 0);
}

// ------------------------------------------------------------------------
// LoadFromStream: the same through the JPEG segment layer.

namespace {

const Bytes SOI{0xFF, 0xD8};
const Bytes Scan = Concat({Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
const Bytes Xmp = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));

bool Load(TExifData& E, const Bytes& File)
{
    TMemoryStream s;
    testutil::Fill(s, File);
    return E.LoadFromStream(s);
}

} // namespace

TEST(ExifLoad, FromAJpegStream)
{
    const Bytes block = SampleBlock(true);
    const Bytes app1 = Segment(0xE1, block);
    // A payload too long for one segment, as the writer's caller stores it:
    // full segments of MaxSegmentPayload bytes, then the rest.
    Bytes longBlock = SampleBlock(false);
    longBlock.resize(MaxSegmentPayload + 1000, 0x5A);
    const Bytes full(longBlock.begin(), longBlock.begin() + MaxSegmentPayload);
    const Bytes rest(longBlock.begin() + MaxSegmentPayload, longBlock.end());
    const Bytes head(block.begin(), block.begin() + 100), tail(block.begin() + 100, block.end());

    struct TCase {
        const char* Name;
        Bytes File;
        bool Result;
        Bytes Block; // what the load must read as the Exif block; empty for none
    };
    const TCase cases[] = {
        {"one Exif segment", Concat({SOI, app1, Scan}), true, block},
        {"an XMP segment after the Exif one changes nothing", Concat({SOI, app1, Xmp, Scan}), true, block},
        {"an XMP segment before the Exif one does not hide it", Concat({SOI, Xmp, app1, Scan}), true, block},
        {"a payload split over full segments is joined",
         Concat({SOI, Segment(0xE1, full), Segment(0xE1, rest), Scan}), true, longBlock},
        {"XMP behind a full Exif segment is no part of the block",
         Concat({SOI, Segment(0xE1, full), Xmp, Scan}), true, full},
        {"an APP1 segment behind a short Exif segment is other content",
         Concat({SOI, Segment(0xE1, head), Segment(0xE1, tail), Scan}), true, head},
        {"only the first Exif block counts", Concat({SOI, app1, Segment(0xE1, MinimalBlock()), Scan}), true, block},
        {"XMP alone is no Exif block", Concat({SOI, Xmp, Scan}), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExifData expected;
        Parse(expected, c.Block);
        TExifData e;
        Preload(e);
        EXPECT_EQ(Load(e, c.File), c.Result);
        EXPECT_EQ(Contents(e), Contents(expected));
    }
}

TEST(ExifLoad, NoApp1ClearsButAnUnfinishedScanLeavesTheContainerAlone)
{
    TExifData e;
    Preload(e);
    EXPECT_FALSE(Load(e, Concat({SOI, Segment(0xE0, Text("JFIF\0")), Scan})));
    EXPECT_TRUE(IsEmpty(e)) << "no APP1: an empty block is parsed";

    // The stream ends inside the segments, before SOS.
    const Bytes unfinished = Concat({SOI, Segment(0xE1, SampleBlock(false))});
    Preload(e);
    EXPECT_FALSE(Load(e, unfinished));
    EXPECT_EQ(Tags(e.IFD0), std::vector<uint16_t>{0x0100});
    EXPECT_EQ(e.Thumbnail.Size(), 3);
    Preload(e);
    EXPECT_FALSE(Load(e, Text("not a JPEG at all")));
    EXPECT_EQ(e.IFD0.Count(), 2);
}

// Many entries that share one large value must not make the reader copy it
// for each of them: what the fields hold stays within a small multiple of the
// block's own size, and the first entries are kept whole.
TEST(ExifReader, SharedValuesCopyNoMoreThanABudget)
{
    constexpr uint32_t valueSize = 64 * 1024;
    constexpr uint16_t entries = 2000;
    TExifBlock b;
    const uint32_t valueAt = 8 + 2 + 12 * entries + 4;
    b.U16(entries);
    for (uint16_t i = 0; i < entries; ++i)
        b.Entry({uint16_t(0x1000 + i), ftUNDEFINED, valueSize, b.L(valueAt)});
    b.U32(0);
    ASSERT_EQ(b.Here(), valueAt);
    b.Raw(Bytes(valueSize, 0x5A));

    TExifData e;
    EXPECT_TRUE(Parse(e, b.Data()));
    uint64_t held = 0;
    for (int i = 0; i < e.IFD0.Count(); ++i)
        held += e.IFD0.GetField(i)->GetDataSize();
    EXPECT_GE(e.IFD0.Count(), 2) << "the first entries are read";
    EXPECT_LT(e.IFD0.Count(), entries);
    EXPECT_LE(held, 2 * b.Data().size() + 64 * 1024);
    EXPECT_EQ(e.IFD0.GetField(0)->GetDataSize(), valueSize);
}
