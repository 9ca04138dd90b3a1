// The writer: byte-exact layouts, the preparation steps it applies to the
// container, and round trips through the reader.

#include <gtest/gtest.h>

#include "exif/ExifBlock.h"

using exiftest::Ascii;
using exiftest::Bytes;
using exiftest::Contents;
using exiftest::Describe;
using exiftest::Long;
using exiftest::Parse;
using exiftest::SampleBlock;
using exiftest::Save;
using exiftest::Tags;
using testutil::Concat;

namespace {

// The empty container, little-endian: 74 bytes.
const Bytes EmptyLE = Concat({
    {0x45, 0x78, 0x69, 0x66, 0x00, 0x00},                                     // 0 identifier
    {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00},                         // 6 II, 42, IFD0 at 8
    {0x02, 0x00},                                                             // 14 IFD0: 2 entries
    {0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00}, // 16 Exif IFD at 44
    {0x25, 0x88, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00}, // 28 GPS IFD at 62
    {0x26, 0x00, 0x00, 0x00},                                                 // 40 link: IFD1 at 38
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},                                     // 44 IFD1: empty
    {0x01, 0x00},                                                             // 50 Exif IFD: 1 entry
    {0x00, 0x90, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x30, 0x32, 0x33, 0x30}, // 52 0x9000 "0230"
    {0x00, 0x00, 0x00, 0x00},                                                 // 64 link 0
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},                                     // 68 GPS IFD: empty
});

const Bytes EmptyBE = Concat({
    {0x45, 0x78, 0x69, 0x66, 0x00, 0x00},
    {0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08},
    {0x00, 0x02},
    {0x87, 0x69, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C},
    {0x88, 0x25, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3E},
    {0x00, 0x00, 0x00, 0x26},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x01},
    {0x90, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x30, 0x32, 0x33, 0x30},
    {0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
});

// Only a thumbnail of 3 bytes: IFDs at 8, 38, 68, 86, thumbnail at 92.
const Bytes ThumbnailOnlyLE = Concat({
    {0x45, 0x78, 0x69, 0x66, 0x00, 0x00},
    {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00},
    {0x02, 0x00},                                                             // 14 IFD0
    {0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00}, // Exif IFD at 68
    {0x25, 0x88, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x56, 0x00, 0x00, 0x00}, // GPS IFD at 86
    {0x26, 0x00, 0x00, 0x00},                                                 // IFD1 at 38
    {0x02, 0x00},                                                             // 44 IFD1
    {0x01, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x5C, 0x00, 0x00, 0x00}, // thumbnail at 92
    {0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}, // 3 bytes long
    {0x00, 0x00, 0x00, 0x00},
    {0x01, 0x00},                                                             // 74 Exif IFD
    {0x00, 0x90, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x30, 0x32, 0x33, 0x30},
    {0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},                                     // 92 GPS IFD
    {0xAA, 0xBB, 0xCC},                                                       // 98 thumbnail
});

Bytes Slice(const Bytes& B, size_t Offset, size_t Size)
{
    if (Offset + Size > B.size())
        return {};
    return Bytes(B.begin() + Offset, B.begin() + Offset + Size);
}

uint32_t LongAt(const Bytes& B, size_t Offset)
{
    return B[Offset] | B[Offset + 1] << 8 | B[Offset + 2] << 16 | uint32_t(B[Offset + 3]) << 24;
}

} // namespace

TEST(ExifWriter, ByteExactLayouts)
{
    struct TCase {
        const char* Name;
        void (*Fill)(TExifData&);
        bool BigEndian;
        const Bytes& Expected;
    };
    const TCase cases[] = {
        {"empty container, II", [](TExifData&) {}, false, EmptyLE},
        {"empty container, MM", [](TExifData&) {}, true, EmptyBE},
        {"only a thumbnail", [](TExifData& e) { e.Thumbnail.WriteBuffer("\xAA\xBB\xCC", 3); }, false, ThumbnailOnlyLE},
        {"two loaded 0x8769 fields become one pointer",
         [](TExifData& e) {
             e.IFD0.Add(Long(0x8769, 999));
             const uint16_t five = 5;
             e.IFD0.Add(std::make_unique<TIFDField_SHORT>(0x8769, &five, 1, false));
         },
         false, EmptyLE},
        {"a loaded Exif version is replaced by 0230",
         [](TExifData& e) { e.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x9000, "0220", 4)); }, false,
         EmptyLE},
        {"a stale Interop pointer without Interop fields is dropped",
         [](TExifData& e) { e.ExifIFD.Add(Long(0xA005, 1234)); }, false, EmptyLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExifData e;
        c.Fill(e);
        EXPECT_EQ(Save(e, c.BigEndian), c.Expected);
    }
}

TEST(ExifWriter, OutOfLineValuesFollowEachOtherWithoutPadding)
{
    // IFD0 with 0x010E (5 bytes), 0x010F (4 bytes, inline), 0x0110 SHORT x3
    // (6 bytes) and the two pointers: 5 entries, values from TIFF 74 on.
    TExifData e;
    e.IFD0.Add(Ascii(0x0110, std::string("abc\0", 4)));
    e.IFD0.Add(Ascii(0x010E, std::string("abcd\0", 5)));
    const uint16_t shorts[3] = {1, 2, 3};
    e.IFD0.Add(std::make_unique<TIFDField_SHORT>(0x0111, shorts, 3, false));
    const Bytes out = Save(e);

    ASSERT_EQ(Slice(out, 14, 2), (Bytes{5, 0}));
    EXPECT_EQ(Slice(out, 16, 12), (Bytes{0x0E, 0x01, 2, 0, 5, 0, 0, 0, 74, 0, 0, 0})) << "4 letters: out of line";
    EXPECT_EQ(Slice(out, 28, 12), (Bytes{0x10, 0x01, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0})) << "3 letters: inline";
    EXPECT_EQ(Slice(out, 40, 12), (Bytes{0x11, 0x01, 3, 0, 3, 0, 0, 0, 79, 0, 0, 0})) << "odd offset 74 + 5";
    EXPECT_EQ(LongAt(out, 6 + 70), 85u) << "link: IFD1 right behind the value area";
    EXPECT_EQ(Slice(out, 6 + 74, 11), (Bytes{'a', 'b', 'c', 'd', 0, 1, 0, 2, 0, 3, 0}));
}

TEST(ExifWriter, PreparesTheContainerAndIsRepeatable)
{
    TExifData e;
    ASSERT_TRUE(Parse(e, SampleBlock(false)));
    e.IFD0.Add(Long(0x0100, 640)); // behind the pointers until sorted
    const Bytes first = Save(e);

    EXPECT_EQ(Tags(e.IFD0), (std::vector<uint16_t>{0x0100, 0x010F, 0x0112, 0x011A, 0x8769, 0x8825}));
    EXPECT_EQ(Describe(e.IFD0, 4), "4:0") << "placeholders stay in the container with 0";
    EXPECT_EQ(Describe(e.IFD0, 5), "4:0");
    EXPECT_EQ(Describe(e.IFD1, 1), "4:0");
    EXPECT_EQ(Describe(e.IFD1, 2), "4:0");
    EXPECT_EQ(Describe(e.ExifIFD, 0), "7:30 32 33 30");
    EXPECT_EQ(Describe(e.ExifIFD, 4), "4:0");
    EXPECT_EQ(e.Thumbnail.GetPosition(), e.Thumbnail.Size());

    EXPECT_EQ(Save(e), first) << "saving again gives the same bytes";
    TExifData reread;
    ASSERT_TRUE(Parse(reread, first));
    EXPECT_EQ(Save(reread), first) << "and so does saving what was read back";
}

TEST(ExifWriter, EmptyThumbnailAddsNothingToIFD1)
{
    TExifData e;
    e.IFD1.Add(Long(0x0103, 6));
    Save(e);
    EXPECT_EQ(Tags(e.IFD1), std::vector<uint16_t>{0x0103});
}

TEST(ExifWriter, RoundTripKeepsEveryValueInBothOrders)
{
    TExifData fromLE, fromBE;
    ASSERT_TRUE(Parse(fromLE, SampleBlock(false)));
    ASSERT_TRUE(Parse(fromBE, SampleBlock(true)));
    const Bytes le = Save(fromLE);
    EXPECT_EQ(Save(fromBE), le) << "a big-endian block written little-endian";

    TExifData again, againBE;
    ASSERT_TRUE(Parse(again, le));
    ASSERT_TRUE(Parse(againBE, Save(fromLE, true)));
    EXPECT_EQ(Contents(againBE), Contents(again));

    // The values of the sample come back; only the pointers and the version
    // are the writer's own.
    const auto c = Contents(again);
    EXPECT_EQ(c.IFD0, (std::vector<std::string>{"2:Canon", "3:6", "5:72/1", "4:130", "4:204"}));
    EXPECT_EQ(c.IFD1, (std::vector<std::string>{"3:6", "4:276", "4:4"}));
    EXPECT_EQ(c.ExifIFD, (std::vector<std::string>{"7:30 32 33 30", "9:-5", "10:-1/3", "4:640", "4:258"}));
    EXPECT_EQ(c.GPSIFD, (std::vector<std::string>{"1:02 03 00 00", "5:1/1 2/1 3/1"}));
    EXPECT_EQ(c.InteropIFD, (std::vector<std::string>{"2:R98"}));
    EXPECT_EQ(c.Thumbnail, (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(le.size(), 6u + 276 + 4);
}

TEST(ExifWriter, InteropIFDGoesBehindTheGPSIFD)
{
    TExifData e;
    ASSERT_TRUE(Parse(e, SampleBlock(false)));
    const Bytes out = Save(e);
    // Layout of the sample as written: IFD0 8 (5 entries + 6 + 8 bytes of
    // values = 80), IFD1 88 (3 entries, 42), Exif 130 (5 entries, + 8 = 74),
    // GPS 204 (2 entries + 24 = 54), Interop 258 (18), thumbnail 276.
    // The reread above shows the pointer values; here they are placed.
    EXPECT_EQ(LongAt(out, 6 + 4), 8u);
    EXPECT_EQ(Slice(out, 6 + 258, 2), (Bytes{1, 0}));
    EXPECT_EQ(Slice(out, 6 + 258 + 2, 12), (Bytes{1, 0, 2, 0, 4, 0, 0, 0, 'R', '9', '8', 0}));
    EXPECT_EQ(Slice(out, 6 + 276, 4), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
}

TEST(ExifWriter, WritesAtTheDestinationsPosition)
{
    TExifData e;
    TMemoryStream dest;
    dest.WriteBuffer("abc", 3);
    e.SaveToStream(dest, false);
    EXPECT_EQ(dest.GetPosition(), 3 + 74);
    const Bytes all = testutil::StreamBytes(dest);
    EXPECT_EQ(Bytes(all.begin() + 3, all.end()), EmptyLE);
}

TEST(ExifWriter, AtMost65535FieldsPerIFDAndEqualTagsKeepTheirOrder)
{
    TExifData e;
    // One field for every tag, highest first: after sorting the last one,
    // 0xFFFF, is the one that does not fit.
    for (int tag = 0xFFFF; tag >= 0; --tag)
        e.IFD0.Add(Long(uint16_t(tag), uint32_t(tag)));
    e.GPSIFD.Add(Ascii(0x0001, std::string("N\0", 2)));
    e.GPSIFD.Add(Ascii(0x0001, std::string("S\0", 2)));
    const Bytes out = Save(e);
    EXPECT_EQ(Slice(out, 14, 2), (Bytes{0xFF, 0xFF}));

    TExifData back;
    ASSERT_TRUE(Parse(back, out));
    ASSERT_EQ(back.IFD0.Count(), 65535);
    EXPECT_EQ(back.IFD0.GetField(65534)->Tag, 0xFFFE);
    EXPECT_EQ(Describe(back.IFD0, 0x1234), "4:4660");
    EXPECT_EQ(Contents(back).GPSIFD, (std::vector<std::string>{"2:N", "2:S"})) << "stable sort";
    EXPECT_EQ(back.ExifIFD.Count(), 1) << "pointers still right behind a full IFD";
}
