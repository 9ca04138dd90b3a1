// The reader: payload checks, the structures it follows, the thumbnail copy,
// and what it does with ranges that leave the block.

#include <gtest/gtest.h>

#include <algorithm>

#include "exif/ExifBlock.h"
#include "exif/MakerNote.h"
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
    TExifBlock B(BigEndian);
    B.IFD({{0x0112, ftSHORT, 1, B.W(3)}});
    return B.Data();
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
    TExifBlock B;
    B.IFD({{0x0112, ftSHORT, 1, B.W(1)}}, 26);
    B.IFD(Entries);
    B.Raw(Data);
    return B.Data();
}

} // namespace

TEST(ExifReader, ReadsEveryKeptTypeAndEveryIFDItFollows)
{
    TExifData E;
    EXPECT_TRUE(Parse(E, SampleBlock(false)));
    const TContents Expected{{"2:Canon", "3:6", "5:72/1", "4:88", "4:180"},
                             {"3:6", "4:276", "4:4"},
                             {"7:30 32 32 31", "9:-5", "10:-1/3", "4:640", "4:162"},
                             {"1:02 03 00 00", "5:1/1 2/1 3/1"},
                             {"2:R98"},
                             {0xFF, 0xD8, 0xFF, 0xD9}};
    EXPECT_EQ(Contents(E), Expected);
    EXPECT_EQ(E.Thumbnail.GetPosition(), 4) << "the copy leaves the thumbnail at its end";
}

TEST(ExifReader, ByteOrderMark)
{
    TExifData Le, Be;
    ASSERT_TRUE(Parse(Le, SampleBlock(false)));
    ASSERT_TRUE(Parse(Be, SampleBlock(true)));
    EXPECT_EQ(Contents(Be), Contents(Le)) << "MM gives the same values as II";

    // Anything but MM is little-endian.
    for (const Bytes& Mark : {Bytes{'M', 'I'}, Bytes{'I', 'M'}, Bytes{0, 0}, Bytes{'m', 'm'}}) {
        Bytes Block = SampleBlock(false);
        Block[6] = Mark[0];
        Block[7] = Mark[1];
        TExifData Other;
        EXPECT_TRUE(Parse(Other, Block));
        EXPECT_EQ(Contents(Other), Contents(Le)) << "mark " << int(Mark[0]) << " " << int(Mark[1]);
    }
}

TEST(ExifReader, IdentifierAndMinimumSize)
{
    struct TCase {
        const char* Name;
        Bytes Block;
        bool Parsed;
    };
    const Bytes Minimal = MinimalBlock();
    const auto WithId = [&](const char (&Id)[7]) {
        Bytes B = Minimal;
        std::copy(Id, Id + 6, B.begin());
        return B;
    };
    const TCase Cases[] = {
        {"Exif", Minimal, true},
        {"EXIF in capitals", WithId("EXIF\0\0"), true},
        {"exif in small letters", WithId("exif\0\0"), true},
        {"mixed eXiF", WithId("eXiF\0\0"), true},
        {"non-zero byte 4", WithId("Exif\1\0"), false},
        {"non-zero byte 5", WithId("Exif\0 "), false},
        {"other letters", WithId("Exig\0\0"), false},
        {"ExiF", WithId("ExiF\0\0"), true},
        {"E with bit 4 changed", WithId("Uxif\0\0"), false},
        {"E with bit 7 set", WithId("\xC5xif\0\0"), false},
        {"32 bytes are enough", Minimal, true},
        {"31 bytes are rejected", Bytes(Minimal.begin(), Minimal.end() - 1), false},
        {"empty block", {}, false},
    };
    ASSERT_EQ(Minimal.size(), 32u);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData E;
        Preload(E);
        EXPECT_EQ(Parse(E, C.Block), C.Parsed);
        if (C.Parsed)
            EXPECT_EQ(Tags(E.IFD0), std::vector<uint16_t>{0x0112});
        else
            EXPECT_TRUE(IsEmpty(E)) << "a rejected block leaves the container empty";
    }
}

TEST(ExifReader, EntriesOfUnkeptTypesGiveNoField)
{
    for (const uint16_t Type : {0, 13, 14, 0xFFFF}) {
        SCOPED_TRACE("type " + std::to_string(Type));
        TExifBlock B;
        B.IFD({{0x0100, ftSHORT, 1, B.W(10)}, {0x0101, Type, 1, B.W(20)}, {0x0102, ftSHORT, 1, B.W(30)}});
        TExifData E;
        EXPECT_TRUE(Parse(E, B.Data()));
        EXPECT_EQ(Tags(E.IFD0), (std::vector<uint16_t>{0x0100, 0x0102}));
        EXPECT_EQ(Describe(E.IFD0, 1), "3:30");
    }
}

TEST(ExifReader, SignedAndFloatingTypesSurviveARoundTripInTheLoadedOrder)
{
    for (const bool BigEndian : {false, true}) {
        SCOPED_TRACE(BigEndian ? "MM" : "II");
        TExifBlock B(BigEndian);
        // Values behind the IFD at 8: 2 + 5 * 12 + 4 bytes, so from 74 on.
        B.IFD({{0x0100, ftSBYTE, 2, {0xFE, 0x05}},
               {0x0101, ftSSHORT, 3, B.L(74)},
               {0x0102, ftFLOAT, 1, BigEndian ? Bytes{0xBF, 0x40, 0, 0} : Bytes{0, 0, 0x40, 0xBF}},
               {0x0103, ftDOUBLE, 1, B.L(80)},
               {0x882A, ftSSHORT, 1, B.W(uint16_t(-9))}}); // TimeZoneOffset
        B.Raw(Concat({B.W(uint16_t(-1)), B.W(2), B.W(uint16_t(-300))}));
        B.Raw(BigEndian ? Bytes{0xC0, 0x59, 0, 0, 0, 0, 0, 0} : Bytes{0, 0, 0, 0, 0, 0, 0x59, 0xC0});
        const TList Expected{"6:-2 5", "8:-1 2 -300", "11:-0.75", "12:-100", "8:-9"};

        TExifData E;
        ASSERT_TRUE(Parse(E, B.Data()));
        EXPECT_EQ(E.LoadedBigEndian, BigEndian);
        EXPECT_EQ(Contents(E).IFD0, Expected);

        const Bytes Written = exiftest::Save(E, E.LoadedBigEndian);
        EXPECT_EQ(Written[6], BigEndian ? 'M' : 'I');
        TExifData Again;
        ASSERT_TRUE(Parse(Again, Written));
        EXPECT_EQ(Again.LoadedBigEndian, BigEndian);
        TList Kept = Contents(Again).IFD0; // without the writer's own LONG pointers
        std::erase_if(Kept, [](const std::string& D) { return D.starts_with("4:"); });
        EXPECT_EQ(Kept, Expected);
    }
}

TEST(ExifReader, PointersAreFollowedWhenTheyHoldOneOffset)
{
    // The IFD at 38 gives the Exif IFD one field when followed; Make keeps
    // IFD0 from being empty where the pointer's type is not kept.
    const struct {
        uint16_t Type;
        uint32_t Count;
        bool Followed;
        bool Kept; // the pointer stays a field of its own type
    } Cases[] = {
        {ftLONG, 1, true, true},     {ftSLONG, 1, true, true},      {13 /* IFD */, 1, true, false},
        {ftSHORT, 1, false, true},   {ftUNDEFINED, 4, false, true}, {ftSLONG, 2, false, true},
        {13 /* IFD */, 2, false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE("type " + std::to_string(C.Type) + " x " + std::to_string(C.Count));
        TExifBlock B;
        const Bytes Field = C.Type == ftSHORT ? B.W(38) : B.L(38);
        B.IFD({{0x010F, ftASCII, 2, Text(std::string("X\0", 2))}, {0x8769, C.Type, C.Count, Field}});
        B.IFD({{0x9000, ftUNDEFINED, 4, Text("0220")}});
        TExifData E;
        EXPECT_TRUE(Parse(E, B.Data()));
        EXPECT_EQ(E.ExifIFD.Count(), C.Followed ? 1 : 0);
        EXPECT_EQ(Tags(E.IFD0), C.Kept ? (std::vector<uint16_t>{0x010F, 0x8769}) : std::vector<uint16_t>{0x010F});
        if (C.Kept) {
            EXPECT_EQ(E.IFD0.GetField(1)->GetFieldType(), C.Type);
        }
    }
    // The Interop pointer likewise: as SLONG it is followed, as SHORT not.
    for (const uint16_t Type : {ftSLONG, ftSHORT}) {
        TExifBlock B;
        B.IFD({{0x8769, ftLONG, 1, B.L(26)}});
        B.IFD({{0xA005, Type, 1, Type == ftSHORT ? B.W(44) : B.L(44)}});
        B.IFD({{0x0001, ftASCII, 4, Text("R98\0")}});
        TExifData E;
        EXPECT_TRUE(Parse(E, B.Data()));
        EXPECT_EQ(Tags(E.ExifIFD), std::vector<uint16_t>{0xA005});
        EXPECT_EQ(E.InteropIFD.Count(), Type == ftSLONG ? 1 : 0) << "type " << Type;
    }
}

// A geotagger wrote the GPS pointer as SLONG: the GPS IFD is read, and the
// block is written with the pointer as LONG and every GPS field.
TEST(ExifReader, AGpsPointerStoredAsSlongKeepsTheLocation)
{
    TExifData E;
    ASSERT_TRUE(Parse(E, exiftest::CanonGpsPointerAsSlong(640, 480)));
    EXPECT_EQ(Tags(E.GPSIFD), (std::vector<uint16_t>{0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
                                                    0x0012, 0x001B, 0x001D}));
    EXPECT_EQ(Describe(E.GPSIFD, 10), "2:2008:07:12" + std::string(9, '\0')) << "the date stamp of count 20";
    const auto Gps = exiftest::Contents(E).GPSIFD;

    TExifData Back;
    ASSERT_TRUE(Parse(Back, exiftest::Save(E)));
    EXPECT_EQ(exiftest::Contents(Back).GPSIFD, Gps);
    const std::vector<uint16_t> IFD0 = Tags(Back.IFD0);
    const auto Pointer = std::find(IFD0.begin(), IFD0.end(), uint16_t{0x8825});
    ASSERT_NE(Pointer, IFD0.end());
    EXPECT_EQ(Back.IFD0.GetField(int(Pointer - IFD0.begin()))->GetFieldType(), ftLONG);
}

// A LONG pointer with count 0 has no value: its value field is not an offset
// (a camera's empty GPSInfo entry held one that pointed at its Exif IFD).
TEST(ExifReader, PointerWithCountZeroIsNotFollowed)
{
    TExifBlock B;
    B.IFD({{0x8825, ftLONG, 0, B.L(26)}});
    B.IFD({{0x9000, ftUNDEFINED, 4, Text("0220")}});
    TExifData E;
    EXPECT_TRUE(Parse(E, B.Data()));
    EXPECT_EQ(E.GPSIFD.Count(), 0);
    EXPECT_EQ(Tags(E.IFD0), std::vector<uint16_t>{0x8825});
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
    const TCase Cases[] = {
        {"the later LONG decides", ftLONG, 0xA002},
        {"a later non-LONG does not count", ftSHORT, 0x9000},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifBlock B;
        const Bytes Second = C.SecondType == ftLONG ? B.L(68) : B.W(68);
        B.IFD({{0x8769, ftLONG, 1, B.L(50)}, {0x0112, ftSHORT, 1, B.W(1)}, {0x8769, C.SecondType, 1, Second}});
        B.IFD({{0x9000, ftUNDEFINED, 4, Text("0220")}});
        B.IFD({{0xA002, ftLONG, 1, B.L(7)}});
        TExifData E;
        EXPECT_TRUE(Parse(E, B.Data()));
        EXPECT_EQ(Tags(E.IFD0), (std::vector<uint16_t>{0x8769, 0x0112, 0x8769})) << "both kept, in block order";
        EXPECT_EQ(Tags(E.ExifIFD), std::vector<uint16_t>{C.ExifTag});
    }
}

TEST(ExifReader, Thumbnail)
{
    TExifBlock O; // only for numbers in little-endian order
    struct TCase {
        const char* Name;
        Bytes Block;
        Bytes Thumbnail;
        int IFD1Fields;
    };
    const TCase Cases[] = {
        {"offset and length", WithIFD1({{0x0201, ftLONG, 1, O.L(56)}, {0x0202, ftLONG, 1, O.L(3)}}, {1, 2, 3}), {1, 2, 3}, 2},
        {"no length entry", WithIFD1({{0x0103, ftSHORT, 1, O.W(6)}, {0x0201, ftLONG, 1, O.L(56)}}, {1, 2, 3}), {}, 2},
        {"length 0", WithIFD1({{0x0201, ftLONG, 1, O.L(56)}, {0x0202, ftLONG, 1, O.L(0)}}, {1, 2, 3}), {}, 2},
        {"length 0 at an offset outside the block",
         WithIFD1({{0x0201, ftLONG, 1, O.L(0xFFFFFFFF)}, {0x0202, ftLONG, 1, O.L(0)}}, {1, 2, 3}), {}, 2},
        {"offset stored as SHORT", WithIFD1({{0x0201, ftSHORT, 1, O.W(56)}, {0x0202, ftLONG, 1, O.L(3)}}, {1, 2, 3}),
         {}, 2},
        {"the later of two offsets", WithIFD1({{0x0201, ftLONG, 1, O.L(68)}, {0x0202, ftLONG, 1, O.L(2)},
                                              {0x0201, ftLONG, 1, O.L(69)}}, {0, 1, 2, 3}), {1, 2}, 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData E;
        EXPECT_TRUE(Parse(E, C.Block));
        EXPECT_EQ(testutil::StreamBytes(E.Thumbnail), C.Thumbnail);
        EXPECT_EQ(E.IFD1.Count(), C.IFD1Fields);
        EXPECT_FALSE(E.ThumbnailOutsideBlock);
    }
}

// A damaged old thumbnail (one camera family overruns the block by one byte)
// must not cost the fields: it loads as no thumbnail.
TEST(ExifReader, ThumbnailPastTheBlockLoadsAsNoneAndKeepsEveryField)
{
    TExifBlock O;
    const struct {
        const char* Name;
        Bytes Block;
    } Cases[] = {
        {"one byte past the end", WithIFD1({{0x0201, ftLONG, 1, O.L(56)}, {0x0202, ftLONG, 1, O.L(4)}}, {1, 2, 3})},
        {"offset far past the end",
         WithIFD1({{0x0201, ftLONG, 1, O.L(0xFFFFFFFF)}, {0x0202, ftLONG, 1, O.L(1)}}, {1, 2, 3})},
        {"length far past the end",
         WithIFD1({{0x0201, ftLONG, 1, O.L(56)}, {0x0202, ftLONG, 1, O.L(0xFFFFFFFF)}}, {1, 2, 3})},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData E;
        EXPECT_TRUE(Parse(E, C.Block));
        EXPECT_EQ(E.IFD0.Count(), 1);
        EXPECT_EQ(E.IFD1.Count(), 2);
        EXPECT_EQ(E.Thumbnail.Size(), 0);
        EXPECT_TRUE(E.ThumbnailOutsideBlock) << "told from a block without a thumbnail";
    }
}

TEST(ExifReader, EmptyIFD0WithLinkStillGivesTheThumbnail)
{
    TExifBlock B;
    B.IFD({}, 14);
    B.IFD({{0x0201, ftLONG, 1, B.L(44)}, {0x0202, ftLONG, 1, B.L(2)}});
    B.Raw({0xAA, 0xBB}).Raw(Bytes(6, 0));
    TExifData E;
    EXPECT_FALSE(Parse(E, B.Data()));
    EXPECT_EQ(E.IFD0.Count(), 0);
    EXPECT_EQ(E.IFD1.Count(), 2);
    EXPECT_EQ(testutil::StreamBytes(E.Thumbnail), (Bytes{0xAA, 0xBB}));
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
    const auto Block = [](auto Build) {
        TExifBlock B;
        Build(B);
        return B.Data();
    };
    const TCase Cases[] = {
        {"values behind the end, past 4 GiB, or one byte short are skipped",
         Block([](TExifBlock& B) {
             // IFD0 at 8, 6 entries, ends at 86; one rational at 86, end 94.
             B.IFD({{0x010F, ftASCII, 10, B.L(0xFFFFFFF8)},
                    {0x0110, ftASCII, 0xFFFFFFFF, B.L(8)},
                    {0x0112, ftSHORT, 1, B.W(2)},
                    {0x011A, ftRATIONAL, 1, B.L(87)},
                    {0x011B, ftRATIONAL, 1, B.L(86)},
                    {0x0102, ftSHORT, 0x80000001, B.L(8)}});
             B.U32(300).U32(1);
         }),
         true, {"3:2", "5:300/1"}, {}, {}},
        {"an entry table that runs past the end keeps its whole entries",
         Block([](TExifBlock& B) {
             B.U16(5);
             B.Entry({0x0100, ftSHORT, 1, B.W(1)}).Entry({0x0101, ftSHORT, 1, B.W(2)});
             B.Raw({0x02, 0x01, 0x03, 0x00, 0x01, 0x00});
         }),
         true, {"3:1", "3:2"}, {}, {}},
        {"a 0th IFD outside the block is no IFD",
         TExifBlock(false, 0xFFFFFFFF).Raw(Bytes(30, 0)).Data(), false, {}, {}, {}},
        {"a 0th IFD whose count has one byte inside is no IFD",
         TExifBlock(false, 25).Raw(Bytes(18, 1)).Data(), false, {}, {}, {}},
        {"an Exif IFD outside the block is no IFD",
         Block([](TExifBlock& B) {
             B.IFD({{0x8769, ftLONG, 1, B.L(0xFFFFFFF0)}});
             B.Raw(Bytes(8, 0));
         }),
         true, {"4:4294967280"}, {}, {}},
        {"a link to the 1st IFD outside the block is no IFD",
         Block([](TExifBlock& B) { B.IFD({{0x0112, ftSHORT, 1, B.W(1)}}, 0xFFFFFFFE); }), true, {"3:1"}, {}, {}},
        {"a 1st IFD whose entries run past the end keeps what is whole",
         Block([](TExifBlock& B) {
             B.IFD({{0x0112, ftSHORT, 1, B.W(1)}}, 26);
             B.U16(0xFFFF).Entry({0x0103, ftSHORT, 1, B.W(6)});
         }),
         true, {"3:1"}, {}, {"3:6"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData E;
        EXPECT_EQ(Parse(E, C.Block), C.Result);
        const TContents Got = Contents(E);
        EXPECT_EQ(Got.IFD0, C.IFD0);
        EXPECT_EQ(Got.ExifIFD, C.ExifIFD);
        EXPECT_EQ(Got.IFD1, C.IFD1);
    }
}

TEST(ExifReader, ALinkCutOffByTheEndOfTheBlockIsNotRead)
{
    // IFD1 at 8, IFD0 behind it at 26 with its link to 8 in the last 4
    // bytes. The stream is then shortened by 2 bytes: its memory still
    // holds the whole link, but the block no longer does.
    TExifBlock B(false, 26);
    B.IFD({{0x0103, ftSHORT, 1, B.W(6)}});
    B.IFD({{0x0112, ftSHORT, 1, B.W(1)}}, 8);
    TMemoryStream S;
    testutil::Fill(S, B.Data());
    TExifData Whole;
    EXPECT_TRUE(Whole.ParseExifBlock(S));
    EXPECT_EQ(Whole.IFD1.Count(), 1);

    S.SetSize(S.Size() - 2);
    TExifData Cut;
    EXPECT_TRUE(Cut.ParseExifBlock(S));
    EXPECT_EQ(Cut.IFD0.Count(), 1);
    EXPECT_EQ(Cut.IFD1.Count(), 0);
}

// ------------------------------------------------------------------------
// LoadFromStream: the same through the JPEG segment layer.

namespace {

const Bytes SOI{0xFF, 0xD8};
const Bytes Scan = Concat({Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
const Bytes Xmp = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));

bool Load(TExifData& E, const Bytes& File)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    return E.LoadFromStream(S);
}

} // namespace

TEST(ExifLoad, FromAJpegStream)
{
    const Bytes Block = SampleBlock(true);
    const Bytes App1 = Segment(0xE1, Block);
    // A payload too long for one segment, as the writer's caller stores it:
    // full segments of MaxSegmentPayload bytes, then the rest.
    Bytes LongBlock = SampleBlock(false);
    LongBlock.resize(MaxSegmentPayload + 1000, 0x5A);
    const Bytes Full(LongBlock.begin(), LongBlock.begin() + MaxSegmentPayload);
    const Bytes Rest(LongBlock.begin() + MaxSegmentPayload, LongBlock.end());
    const Bytes Head(Block.begin(), Block.begin() + 100), Tail(Block.begin() + 100, Block.end());

    struct TCase {
        const char* Name;
        Bytes File;
        bool Result;
        Bytes Block; // what the load must read as the Exif block; empty for none
    };
    const TCase Cases[] = {
        {"one Exif segment", Concat({SOI, App1, Scan}), true, Block},
        {"an XMP segment after the Exif one changes nothing", Concat({SOI, App1, Xmp, Scan}), true, Block},
        {"an XMP segment before the Exif one does not hide it", Concat({SOI, Xmp, App1, Scan}), true, Block},
        {"a payload split over full segments is joined",
         Concat({SOI, Segment(0xE1, Full), Segment(0xE1, Rest), Scan}), true, LongBlock},
        {"XMP behind a full Exif segment is no part of the block",
         Concat({SOI, Segment(0xE1, Full), Xmp, Scan}), true, Full},
        {"an APP1 segment behind a short Exif segment is other content",
         Concat({SOI, Segment(0xE1, Head), Segment(0xE1, Tail), Scan}), true, Head},
        {"only the first Exif block counts", Concat({SOI, App1, Segment(0xE1, MinimalBlock()), Scan}), true, Block},
        {"XMP alone is no Exif block", Concat({SOI, Xmp, Scan}), false, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Expected;
        Parse(Expected, C.Block);
        TExifData E;
        Preload(E);
        EXPECT_EQ(Load(E, C.File), C.Result);
        EXPECT_EQ(Contents(E), Contents(Expected));
    }
}

TEST(ExifLoad, NoApp1ClearsButAnUnfinishedScanLeavesTheContainerAlone)
{
    TExifData E;
    Preload(E);
    EXPECT_FALSE(Load(E, Concat({SOI, Segment(0xE0, Text("JFIF\0")), Scan})));
    EXPECT_TRUE(IsEmpty(E)) << "no APP1: an empty block is parsed";

    // The stream ends inside the segments, before SOS.
    const Bytes Unfinished = Concat({SOI, Segment(0xE1, SampleBlock(false))});
    Preload(E);
    EXPECT_FALSE(Load(E, Unfinished));
    EXPECT_EQ(Tags(E.IFD0), std::vector<uint16_t>{0x0100});
    EXPECT_EQ(E.Thumbnail.Size(), 3);
    Preload(E);
    EXPECT_FALSE(Load(E, Text("not a JPEG at all")));
    EXPECT_EQ(E.IFD0.Count(), 2);
}

// Many entries that share one large value must not make the reader copy it
// for each of them: what the fields hold stays within a small multiple of the
// block's own size, and the first entries are kept whole.
TEST(ExifReader, SharedValuesCopyNoMoreThanABudget)
{
    constexpr uint32_t ValueSize = 64 * 1024;
    constexpr uint16_t Entries = 2000;
    TExifBlock B;
    const uint32_t ValueAt = 8 + 2 + 12 * Entries + 4;
    B.U16(Entries);
    for (uint16_t I = 0; I < Entries; ++I)
        B.Entry({uint16_t(0x1000 + I), ftUNDEFINED, ValueSize, B.L(ValueAt)});
    B.U32(0);
    ASSERT_EQ(B.Here(), ValueAt);
    B.Raw(Bytes(ValueSize, 0x5A));

    TExifData E;
    EXPECT_TRUE(Parse(E, B.Data()));
    uint64_t Held = 0;
    for (int I = 0; I < E.IFD0.Count(); ++I)
        Held += E.IFD0.GetField(I)->GetDataSize();
    EXPECT_GE(E.IFD0.Count(), 2) << "the first entries are read";
    EXPECT_LT(E.IFD0.Count(), Entries);
    EXPECT_LE(Held, 2 * B.Data().size() + 64 * 1024);
    EXPECT_EQ(E.IFD0.GetField(0)->GetDataSize(), ValueSize);
}

// A pointer to an IFD already read is not followed: its entries would come
// out a second time as those of another IFD (a Kodak back's Interop pointer
// holds the offset of IFD0). Layout: IFD0 at 8, Exif IFD at 50, GPS IFD at
// 80, Interop IFD at 98, IFD1 at 116; the pointer under test holds Target.
TEST(ExifReader, APointerBackToAnIFDAlreadyReadIsNotFollowed)
{
    enum TWhich { Exif, Gps, Interop, Ifd1 };
    struct TCase {
        const char* Name;
        TWhich Pointer;
        uint32_t Target;
    };
    const TCase Cases[] = {
        {"Interop pointer to IFD0", Interop, 8},
        {"Interop pointer to the Exif IFD that holds it", Interop, 50},
        {"Interop pointer to the GPS IFD", Interop, 80},
        {"Interop pointer to IFD1", Interop, 116},
        {"GPS pointer to IFD0", Gps, 8},
        {"GPS pointer to the Exif IFD", Gps, 50},
        {"GPS pointer to IFD1", Gps, 116},
        {"Exif pointer to IFD0", Exif, 8},
        {"Exif pointer to IFD1", Exif, 116},
        {"IFD1 link to IFD0", Ifd1, 8},
    };
    for (const bool BigEndian : {false, true})
        for (const auto& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + (BigEndian ? " MM" : " II"));
            TExifBlock B(BigEndian);
            const auto To = [&](TWhich W, uint32_t Normal) { return B.L(C.Pointer == W ? C.Target : Normal); };
            B.IFD({{0x010F, ftASCII, 4, Text("Kdk\0")},
                   {tagExifIFDPointer, ftLONG, 1, To(Exif, 50)},
                   {tagGPSIFDPointer, ftLONG, 1, To(Gps, 80)}},
                  C.Pointer == Ifd1 ? C.Target : 116);
            B.IFD({{tagExifVersion, ftUNDEFINED, 4, Text("0221")}, {tagInteropIFDPointer, ftLONG, 1, To(Interop, 98)}});
            B.IFD({{0x0000, ftBYTE, 4, {2, 3, 0, 0}}});
            B.IFD({{0x0001, ftASCII, 4, Text("R98\0")}});
            ASSERT_EQ(B.Here(), 116u);
            B.IFD({{0x0103, ftSHORT, 1, B.W(6)}});

            TExifData E;
            ASSERT_TRUE(Parse(E, B.Data()));
            const TIFDList* Skipped[] = {&E.ExifIFD, &E.GPSIFD, &E.InteropIFD, &E.IFD1};
            EXPECT_EQ(Skipped[C.Pointer]->Count(), 0);
            EXPECT_EQ(E.IFD0.Count(), 3);
            if (C.Pointer != Ifd1) {
                EXPECT_EQ(Tags(E.IFD1), std::vector<uint16_t>{0x0103});
            }
            if (C.Pointer != Exif) {
                EXPECT_EQ(Tags(E.ExifIFD), (std::vector<uint16_t>{tagExifVersion, tagInteropIFDPointer}));
            }

            // Written and read again: no IFD comes out twice, and a dropped
            // Interop IFD leaves no pointer behind.
            TExifData Again;
            ASSERT_TRUE(Parse(Again, exiftest::Save(E, BigEndian)));
            EXPECT_EQ(Contents(Again).IFD0.size(), 3u - (C.Pointer == Gps));
            if (C.Pointer == Interop) {
                EXPECT_EQ(Again.InteropIFD.Count(), 0);
                EXPECT_EQ(Tags(Again.ExifIFD), std::vector<uint16_t>{tagExifVersion});
            }
        }
}

// 0x8290 (Kodak's IFD) in IFD0 whose target holds no IFD: kept as a number it
// would point at whatever the writer puts there (here our own IFD0), to be
// read as an IFD next time. It is dropped; so is one pointing at IFD0 itself.
TEST(ExifReader, AKodakIFDPointerWithoutAReadableIFDIsDropped)
{
    for (const uint32_t Target : {8u, 16u}) {
        SCOPED_TRACE("0x8290 -> " + std::to_string(Target));
        // The smallest case: IFD0 at 16, no IFD at 8 (a count of 0xFFFF).
        TExifBlock B(false, 16);
        B.Raw({0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
        B.IFD({{tagKodakIFD, ftLONG, 1, B.L(Target)}});
        ASSERT_EQ(B.Data().size(), 40u);
        TExifData E;
        EXPECT_FALSE(Parse(E, B.Data())) << "IFD0 keeps no field";
        EXPECT_EQ(E.IFD0.Count(), 0);

        // With a field beside it, through load, save, load, save.
        TExifBlock C(false, 16);
        C.Raw({0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
        C.IFD({{0x0112, ftSHORT, 1, C.W(1)}, {tagKodakIFD, ftLONG, 1, C.L(Target)}});
        TExifData First;
        ASSERT_TRUE(Parse(First, C.Data()));
        const Bytes Once = exiftest::Save(First);
        TExifData Second;
        ASSERT_TRUE(Parse(Second, Once));
        EXPECT_EQ(Tags(Second.IFD0), (std::vector<uint16_t>{0x0112, tagExifIFDPointer}));
        EXPECT_EQ(exiftest::Save(Second), Once);
    }
}
