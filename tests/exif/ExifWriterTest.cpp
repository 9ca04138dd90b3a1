// The writer: byte-exact layouts, the preparation steps it applies to the
// container, and round trips through the reader.

#include <gtest/gtest.h>

#include <algorithm>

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

// The empty container, little-endian: 56 bytes. The GPS IFD and its pointer
// are written only when the GPS list holds fields.
const Bytes EmptyLE = Concat({
    {0x45, 0x78, 0x69, 0x66, 0x00, 0x00},                                     // 0 identifier
    {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00},                         // 6 II, 42, IFD0 at 8
    {0x01, 0x00},                                                             // 14 IFD0: 1 entry
    {0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}, // 16 Exif IFD at 32
    {0x1A, 0x00, 0x00, 0x00},                                                 // 28 link: IFD1 at 26
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},                                     // 32 IFD1: empty
    {0x01, 0x00},                                                             // 38 Exif IFD: 1 entry
    {0x00, 0x90, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x30, 0x32, 0x33, 0x30}, // 40 0x9000 "0230"
    {0x00, 0x00, 0x00, 0x00},                                                 // 52 link 0
});

const Bytes EmptyBE = Concat({
    {0x45, 0x78, 0x69, 0x66, 0x00, 0x00},
    {0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08},
    {0x00, 0x01},
    {0x87, 0x69, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20},
    {0x00, 0x00, 0x00, 0x1A},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x01},
    {0x90, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x30, 0x32, 0x33, 0x30},
    {0x00, 0x00, 0x00, 0x00},
});

// Only a thumbnail of 3 bytes: IFD1 describes a JPEG thumbnail (Compression
// 6, 72 dpi) besides its place and length. IFDs at 8, 26 and 120, thumbnail
// at 138.
const Bytes ThumbnailOnlyLE = Concat({
    {0x45, 0x78, 0x69, 0x66, 0x00, 0x00},
    {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00},
    {0x01, 0x00},                                                             // 14 IFD0
    {0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00}, // Exif IFD at 120
    {0x1A, 0x00, 0x00, 0x00},                                                 // IFD1 at 26
    {0x06, 0x00},                                                             // 32 IFD1
    {0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}, // Compression: JPEG
    {0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00}, // XResolution at 104
    {0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00}, // YResolution at 112
    {0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, // ResolutionUnit: inch
    {0x01, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x8A, 0x00, 0x00, 0x00}, // thumbnail at 138
    {0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}, // 3 bytes long
    {0x00, 0x00, 0x00, 0x00},
    {0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},                         // 110 72/1
    {0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},                         // 118 72/1
    {0x01, 0x00},                                                             // 126 Exif IFD
    {0x00, 0x90, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x30, 0x32, 0x33, 0x30},
    {0x00, 0x00, 0x00, 0x00},
    {0xAA, 0xBB, 0xCC},                                                       // 144 thumbnail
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
    const TCase Cases[] = {
        {"empty container, II", [](TExifData&) {}, false, EmptyLE},
        {"empty container, MM", [](TExifData&) {}, true, EmptyBE},
        {"only a thumbnail", [](TExifData& E) { E.Thumbnail.WriteBuffer("\xAA\xBB\xCC", 3); }, false, ThumbnailOnlyLE},
        {"two loaded 0x8769 fields become one pointer",
         [](TExifData& E) {
             E.IFD0.Add(Long(0x8769, 999));
             const uint16_t Five = 5;
             E.IFD0.Add(std::make_unique<TIFDField_SHORT>(0x8769, &Five, 1, false));
         },
         false, EmptyLE},
        {"a loaded Exif version is replaced by 0230",
         [](TExifData& E) { E.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x9000, "0220", 4)); }, false,
         EmptyLE},
        {"a stale Interop pointer without Interop fields is dropped",
         [](TExifData& E) { E.ExifIFD.Add(Long(0xA005, 1234)); }, false, EmptyLE},
        {"a GPS pointer without GPS fields is dropped", [](TExifData& E) { E.IFD0.Add(Long(0x8825, 1234)); }, false,
         EmptyLE},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData E;
        C.Fill(E);
        EXPECT_EQ(Save(E, C.BigEndian), C.Expected);
    }
}

TEST(ExifWriter, OutOfLineValuesStartOnEvenOffsets)
{
    // IFD0 with 0x010E (5 bytes), 0x0110 (4 bytes, inline), 0x0118 SHORT x3
    // (6 bytes) and the Exif pointer: 4 entries, values from TIFF 62 on.
    TExifData E;
    E.IFD0.Add(Ascii(0x0110, std::string("abc\0", 4)));
    E.IFD0.Add(Ascii(0x010E, std::string("abcd\0", 5)));
    const uint16_t Shorts[3] = {1, 2, 3};
    E.IFD0.Add(std::make_unique<TIFDField_SHORT>(0x0118, Shorts, 3, false));
    const Bytes Out = Save(E);

    ASSERT_EQ(Slice(Out, 14, 2), (Bytes{4, 0}));
    EXPECT_EQ(Slice(Out, 16, 12), (Bytes{0x0E, 0x01, 2, 0, 5, 0, 0, 0, 62, 0, 0, 0})) << "4 letters: out of line";
    EXPECT_EQ(Slice(Out, 28, 12), (Bytes{0x10, 0x01, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0})) << "3 letters: inline";
    EXPECT_EQ(Slice(Out, 40, 12), (Bytes{0x18, 0x01, 3, 0, 3, 0, 0, 0, 68, 0, 0, 0})) << "62 + 5, padded to 68";
    EXPECT_EQ(LongAt(Out, 6 + 58), 74u) << "link: IFD1 right behind the padded value area";
    EXPECT_EQ(Slice(Out, 6 + 62, 12), (Bytes{'a', 'b', 'c', 'd', 0, 0, 1, 0, 2, 0, 3, 0}));
}

// Tags of newer Exif versions are only valid under them: a higher version is
// kept, anything else becomes 0230.
TEST(ExifWriter, ExifVersionIsRaisedTo0230ButNeverLowered)
{
    struct TCase {
        std::vector<std::string> Loaded;
        const char* Written; // as the field renders it
    };
    const TCase Cases[] = {
        {{}, "30 32 33 30"},
        {{"0220"}, "30 32 33 30"},
        {{"0230"}, "30 32 33 30"},
        {{"0231"}, "30 32 33 31"},
        {{"0300"}, "30 33 30 30"},
        {{"02x1"}, "30 32 33 30"},
        {{"02321"}, "30 32 33 30"},
        {{"0221", "0232"}, "30 32 33 32"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Loaded));
        TExifData E;
        for (const auto& V : C.Loaded)
            E.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x9000, V.data(), uint32_t(V.size())));
        TExifData Back;
        ASSERT_TRUE(Parse(Back, Save(E)));
        ASSERT_EQ(Back.ExifIFD.Count(), 1);
        EXPECT_EQ(Describe(Back.ExifIFD, 0), std::string("7:") + C.Written);
    }

    // Without a version, or with a lower one, tags of a later version raise
    // it to theirs (a phone wrote OffsetTime without any version).
    const struct {
        uint16_t Tag;
        const char* Loaded;
        const char* Written;
    } Tagged[] = {
        {0x9011, nullptr, "30 32 33 31"},
        {0x9010, "0221", "30 32 33 31"},
        {0xA460, "0231", "30 32 33 32"},
        {0x9010, "0300", "30 33 30 30"},
    };
    for (const auto& C : Tagged) {
        SCOPED_TRACE(C.Tag);
        TExifData E;
        E.ExifIFD.Add(Ascii(C.Tag, std::string("+03:00\0", 7)));
        if (C.Loaded)
            E.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x9000, C.Loaded, 4));
        TExifData Back;
        ASSERT_TRUE(Parse(Back, Save(E)));
        EXPECT_EQ(Describe(Back.ExifIFD, 0), std::string("7:") + C.Written);
    }
}

// The thumbnail is written as a JPEG; an IFD1 that described an old
// uncompressed one (strips, pixel counts, samples) would make readers take
// the JPEG bytes for pixels.
TEST(ExifWriter, IFD1DescribesTheJpegThumbnail)
{
    TExifData E;
    const uint16_t Shorts[] = {80, 60, 8, 1, 2, 3, 1, 60, 1};
    for (auto [Tag, Value] : {std::pair{0x0100, 0}, {0x0101, 1}, {0x0102, 2}, {0x0103, 3}, {0x0106, 4},
                              {0x0115, 5}, {0x011C, 6}, {0x0116, 7}, {0x0128, 8}})
        E.IFD1.Add(std::make_unique<TIFDField_SHORT>(uint16_t(Tag), &Shorts[Value], 1, false));
    E.IFD1.Add(Long(0x0111, 1000));
    E.IFD1.Add(Long(0x0117, 14400));
    const uint32_t Dpi300[2] = {300, 1};
    E.IFD1.Add(std::make_unique<TIFDField_Rational>(0x011A, Dpi300, 1, false));
    E.Thumbnail.WriteBuffer("\xFF\xD8\xFF\xD9", 4);
    TExifData Back;
    ASSERT_TRUE(Parse(Back, Save(E)));
    ASSERT_EQ(Tags(Back.IFD1), (std::vector<uint16_t>{0x0103, 0x011A, 0x011B, 0x0128, 0x0201, 0x0202}));
    EXPECT_EQ(Describe(Back.IFD1, 0), "3:6") << "JPEG";
    EXPECT_EQ(Describe(Back.IFD1, 1), "5:300/1") << "kept";
    EXPECT_EQ(Describe(Back.IFD1, 2), "5:72/1") << "added";
    EXPECT_EQ(Describe(Back.IFD1, 3), "3:1") << "kept";
    EXPECT_EQ(Describe(Back.IFD1, 5), "4:4");
    EXPECT_EQ(testutil::StreamBytes(Back.Thumbnail), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
}

// A block made from nothing gets the tags every Exif block needs, and a
// container that has them keeps its own.
TEST(ExifWriter, RequiredMinimum)
{
    TExifData E;
    E.AddRequiredMinimum();
    TExifData Back;
    ASSERT_TRUE(Parse(Back, Save(E)));
    ASSERT_EQ(Tags(Back.IFD0), (std::vector<uint16_t>{0x011A, 0x011B, 0x0128, 0x0213, 0x8769}));
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(Describe(Back.IFD0, I), (std::vector<std::string>{"5:72/1", "5:72/1", "3:2", "3:1"}[size_t(I)]));
    EXPECT_EQ(Contents(Back).ExifIFD,
              (std::vector<std::string>{"7:30 32 33 30", "7:01 02 03 00", "7:30 31 30 30", "3:1"}));
    EXPECT_EQ(Tags(Back.ExifIFD), (std::vector<uint16_t>{0x9000, 0x9101, 0xA000, 0xA001}));

    // Only what is made from nothing: a loaded IFD0 stays as it was, an Exif
    // IFD that the photo lacked gets its minimum.
    TExifData Held;
    const uint32_t Dpi300[2] = {300, 1};
    Held.IFD0.Add(std::make_unique<TIFDField_Rational>(0x011A, Dpi300, 1, false));
    Held.AddRequiredMinimum();
    EXPECT_EQ(Tags(Held.IFD0), std::vector<uint16_t>{0x011A});
    EXPECT_EQ(Tags(Held.ExifIFD), (std::vector<uint16_t>{0x9101, 0xA000, 0xA001}));
    const uint16_t AdobeRgb = 2;
    TExifData ExifHeld;
    ExifHeld.ExifIFD.Add(std::make_unique<TIFDField_SHORT>(0xA001, &AdobeRgb, 1, false));
    ExifHeld.AddRequiredMinimum();
    EXPECT_EQ(Tags(ExifHeld.ExifIFD), std::vector<uint16_t>{0xA001});
    EXPECT_EQ(Tags(ExifHeld.IFD0), (std::vector<uint16_t>{0x011A, 0x011B, 0x0128, 0x0213}));
}

TEST(ExifWriter, PreparesTheContainerAndIsRepeatable)
{
    TExifData E;
    ASSERT_TRUE(Parse(E, SampleBlock(false)));
    E.IFD0.Add(Long(0x0100, 640)); // behind the pointers until sorted
    const Bytes First = Save(E);

    EXPECT_EQ(Tags(E.IFD0), (std::vector<uint16_t>{0x0100, 0x010F, 0x0112, 0x011A, 0x8769, 0x8825}));
    EXPECT_EQ(Describe(E.IFD0, 4), "4:0") << "placeholders stay in the container with 0";
    EXPECT_EQ(Describe(E.IFD0, 5), "4:0");
    EXPECT_EQ(Tags(E.IFD1), (std::vector<uint16_t>{0x0103, 0x011A, 0x011B, 0x0128, 0x0201, 0x0202}));
    EXPECT_EQ(Describe(E.IFD1, 4), "4:0");
    EXPECT_EQ(Describe(E.IFD1, 5), "4:0");
    EXPECT_EQ(Describe(E.ExifIFD, 0), "7:30 32 33 30");
    EXPECT_EQ(Describe(E.ExifIFD, 4), "4:0");
    EXPECT_EQ(E.Thumbnail.GetPosition(), E.Thumbnail.Size());

    EXPECT_EQ(Save(E), First) << "saving again gives the same bytes";
    TExifData Reread;
    ASSERT_TRUE(Parse(Reread, First));
    EXPECT_EQ(Save(Reread), First) << "and so does saving what was read back";
}

TEST(ExifWriter, EmptyThumbnailAddsNothingToIFD1)
{
    TExifData E;
    E.IFD1.Add(Long(0x0103, 6));
    Save(E);
    EXPECT_EQ(Tags(E.IFD1), std::vector<uint16_t>{0x0103});
}

TEST(ExifWriter, RoundTripKeepsEveryValueInBothOrders)
{
    TExifData FromLE, FromBE;
    ASSERT_TRUE(Parse(FromLE, SampleBlock(false)));
    ASSERT_TRUE(Parse(FromBE, SampleBlock(true)));
    const Bytes Le = Save(FromLE);
    EXPECT_EQ(Save(FromBE), Le) << "a big-endian block written little-endian";

    TExifData Again, AgainBE;
    ASSERT_TRUE(Parse(Again, Le));
    ASSERT_TRUE(Parse(AgainBE, Save(FromLE, true)));
    EXPECT_EQ(Contents(AgainBE), Contents(Again));

    // The values of the sample come back; only the pointers and the version
    // are the writer's own.
    const auto C = Contents(Again);
    EXPECT_EQ(C.IFD0, (std::vector<std::string>{"2:Canon", "3:6", "5:72/1", "4:182", "4:256"}));
    EXPECT_EQ(C.IFD1, (std::vector<std::string>{"3:6", "5:72/1", "5:72/1", "3:2", "4:328", "4:4"}));
    EXPECT_EQ(C.ExifIFD, (std::vector<std::string>{"7:30 32 33 30", "9:-5", "10:-1/3", "4:640", "4:310"}));
    EXPECT_EQ(C.GPSIFD, (std::vector<std::string>{"1:02 03 00 00", "5:1/1 2/1 3/1"}));
    EXPECT_EQ(C.InteropIFD, (std::vector<std::string>{"2:R98"}));
    EXPECT_EQ(C.Thumbnail, (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(Le.size(), 6u + 328 + 4);
}

TEST(ExifWriter, InteropIFDGoesBehindTheGPSIFD)
{
    TExifData E;
    ASSERT_TRUE(Parse(E, SampleBlock(false)));
    const Bytes Out = Save(E);
    // Layout of the sample as written: IFD0 8 (5 entries + 6 + 8 bytes of
    // values = 80), IFD1 88 (6 entries + 16 = 94), Exif 182 (5 entries, + 8
    // = 74), GPS 256 (2 entries + 24 = 54), Interop 310 (18), thumbnail 328.
    // The reread above shows the pointer values; here they are placed.
    EXPECT_EQ(LongAt(Out, 6 + 4), 8u);
    EXPECT_EQ(Slice(Out, 6 + 310, 2), (Bytes{1, 0}));
    EXPECT_EQ(Slice(Out, 6 + 310 + 2, 12), (Bytes{1, 0, 2, 0, 4, 0, 0, 0, 'R', '9', '8', 0}));
    EXPECT_EQ(Slice(Out, 6 + 328, 4), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
}

TEST(ExifWriter, WritesAtTheDestinationsPosition)
{
    TExifData E;
    TMemoryStream Dest;
    Dest.WriteBuffer("abc", 3);
    E.SaveToStream(Dest, false);
    EXPECT_EQ(Dest.GetPosition(), 3 + 56);
    const Bytes All = testutil::StreamBytes(Dest);
    EXPECT_EQ(Bytes(All.begin() + 3, All.end()), EmptyLE);
}

TEST(ExifWriter, AtMost65535FieldsPerIFDAndEqualTagsKeepTheirOrder)
{
    TExifData E;
    // One field for every tag, highest first, and 100 more of tag 1 (the
    // writer leaves out the offsets it does not aim itself): after sorting,
    // the highest tags are the ones that do not fit.
    for (int Tag = 0xFFFF; Tag >= 0; --Tag)
        E.IFD0.Add(Long(uint16_t(Tag), uint32_t(Tag)));
    for (int I = 0; I < 100; ++I)
        E.IFD0.Add(Long(0x0001, 1));
    E.GPSIFD.Add(Ascii(0x0001, std::string("N\0", 2)));
    E.GPSIFD.Add(Ascii(0x0001, std::string("S\0", 2)));
    const Bytes Out = Save(E);
    EXPECT_EQ(Slice(Out, 14, 2), (Bytes{0xFF, 0xFF}));

    TExifData Back;
    ASSERT_TRUE(Parse(Back, Out));
    ASSERT_EQ(Back.IFD0.Count(), 65535);
    EXPECT_LT(Back.IFD0.GetField(65534)->Tag, 0xFFFF);
    const std::vector<uint16_t> Read = Tags(Back.IFD0);
    const auto At = std::find(Read.begin(), Read.end(), uint16_t{0x1234});
    ASSERT_NE(At, Read.end());
    EXPECT_EQ(Describe(Back.IFD0, int(At - Read.begin())), "4:4660");
    EXPECT_EQ(Contents(Back).GPSIFD, (std::vector<std::string>{"2:N", "2:S"})) << "stable sort";
    EXPECT_EQ(Back.ExifIFD.Count(), 1) << "pointers still right behind a full IFD";
}

// The layout is new: an entry that readers follow as an offset and that the
// writer does not aim itself would address our own bytes. The Olympus
// camera's IFD1 with Exif and GPS pointers of its own; its IFD0, Exif and
// GPS IFDs read back as they were.
TEST(ExifWriter, IFD1KeepsNoPointersOfItsOwn)
{
    TExifData E;
    ASSERT_TRUE(Parse(E, exiftest::OlympusIFD1WithSubIFDs(640, 480)));
    ASSERT_EQ(Tags(E.IFD1).size(), 12u);
    const auto Before = Contents(E);
    TExifData Back;
    ASSERT_TRUE(Parse(Back, Save(E)));
    const auto After = Contents(Back);
    const std::vector<uint16_t> IFD1 = Tags(Back.IFD1);
    EXPECT_EQ(std::count(IFD1.begin(), IFD1.end(), uint16_t{0x8769}), 0);
    EXPECT_EQ(std::count(IFD1.begin(), IFD1.end(), uint16_t{0x8825}), 0);
    EXPECT_EQ(IFD1.size(), 10u) << "the rest of IFD1 stays";
    // Of the pointers only their values change; of the Exif IFD the version.
    const auto WithoutPointers = [](std::vector<std::string> L) {
        L.resize(L.size() - 2);
        return L;
    };
    EXPECT_EQ(WithoutPointers(After.IFD0), WithoutPointers(Before.IFD0));
    EXPECT_EQ(After.GPSIFD, Before.GPSIFD);
    ASSERT_EQ(After.ExifIFD.size(), Before.ExifIFD.size());
    for (size_t I = 0; I < Before.ExifIFD.size(); ++I) {
        if (I != 4) { // 0x9000
            EXPECT_EQ(After.ExifIFD[I], Before.ExifIFD[I]) << I;
        }
    }
}

// The whole class: wherever such an entry stands, outside the place where
// the writer aims it, it is left out.
TEST(ExifWriter, OffsetsTheWriterDoesNotAimAreLeftOut)
{
    const struct {
        const char* Name;
        TIFDList TExifData::*List;
        uint16_t Tag;
    } Cases[] = {
        {"IFD1's Exif pointer", &TExifData::IFD1, 0x8769},
        {"IFD1's GPS pointer", &TExifData::IFD1, 0x8825},
        {"IFD1's Interop pointer", &TExifData::IFD1, 0xA005},
        {"IFD1's SubIFDs", &TExifData::IFD1, 0x014A},
        {"IFD0's Interop pointer", &TExifData::IFD0, 0xA005},
        {"IFD0's JPEG offset", &TExifData::IFD0, 0x0201},
        {"IFD0's JPEG length", &TExifData::IFD0, 0x0202},
        {"IFD0's strip offsets", &TExifData::IFD0, 0x0111},
        {"the Exif IFD's Exif pointer", &TExifData::ExifIFD, 0x8769},
        {"the Exif IFD's GPS pointer", &TExifData::ExifIFD, 0x8825},
        {"the Interop IFD's Exif pointer", &TExifData::InteropIFD, 0x8769},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData E;
        E.IFD0.Add(Ascii(0x010F, std::string("Make\0", 5)));
        E.InteropIFD.Add(Ascii(0x0001, std::string("R98\0", 4)));
        E.GPSIFD.Add(Ascii(0x0001, std::string("N\0", 2)));
        (E.*C.List).Add(Long(C.Tag, 1234));
        TExifData Back;
        ASSERT_TRUE(Parse(Back, Save(E)));
        const std::vector<uint16_t> Read = Tags(Back.*C.List);
        EXPECT_EQ(std::count(Read.begin(), Read.end(), C.Tag), 0);
        EXPECT_EQ(Contents(Back).InteropIFD, std::vector<std::string>{"2:R98"}) << "the pointers the writer aims hold";
        EXPECT_EQ(Contents(Back).GPSIFD, std::vector<std::string>{"2:N"});
    }
}

// What is left decides the layout: an Interop IFD that held only such an
// entry is none, and nothing points to it (a pointer to nothing was once
// read as an IFD at the TIFF header).
TEST(ExifWriter, AnInteropIFDThatHeldOnlyAnOffsetIsNone)
{
    TExifData E;
    E.InteropIFD.Add(Long(0x0201, 1234));
    TExifData Back;
    ASSERT_TRUE(Parse(Back, Save(E)));
    EXPECT_EQ(Tags(Back.ExifIFD), std::vector<uint16_t>{0x9000});
    EXPECT_EQ(Back.InteropIFD.Count(), 0);
}
