// The thumbnail update on pictures made in the test: the dimension rule, the
// thumbnail file itself, the Exif block it lands in, and the failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "segments/JpegSegments.h"
#include "jpeg/Thumbnail.h"

using jpegtest::Bytes;

namespace {

// These tag numbers serve both for planting wrong values in the test blocks and for checking what
// the update writes.
constexpr uint16_t PixelXDimension = 0xA002, PixelYDimension = 0xA003;

// Collects every match rather than the first, so a caller can check by size that a tag stands
// exactly once or is missing. The pointers are borrowed from L and die with it, so the list must
// outlive the result.
std::vector<const TCustomIFDField*> Fields(const TIFDList& L, uint16_t Tag)
{
    std::vector<const TCustomIFDField*> out;
    for (int i = 0; i < L.Count(); ++i)
        if (L.GetField(i)->Tag == Tag)
            out.push_back(L.GetField(i));
    return out;
}

// The single LONG field with Tag and its value; a failure otherwise.
void ExpectLong(const TIFDList& L, uint16_t Tag, uint32_t Value)
{
    // The size is asserted before f[0] is touched, since an absent tag gives an empty vector. A
    // failed ASSERT leaves only this helper; the calling test runs on.
    const auto f = Fields(L, Tag);
    ASSERT_EQ(f.size(), 1u) << "tag " << Tag;
    // The stored type is checked apart from the value: a SHORT holding the right number still
    // fails here.
    ASSERT_EQ(f[0]->GetFieldType(), ftLONG) << "tag " << Tag;
    const auto* l = dynamic_cast<const TIFDField_LONG*>(f[0]);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->Values.size(), 1u);
    EXPECT_EQ(l->Values[0], Value) << "tag " << Tag;
}

std::unique_ptr<TExifData> ReadExif(TMemoryStream& S)
{
    // Returns a value, so it can only use EXPECT: after a failed load the caller still gets an
    // object, just without the expected fields. The stream is rewound before reading and again
    // afterwards, so that it can be read once more.
    auto e = std::make_unique<TExifData>();
    S.SetPosition(0);
    EXPECT_TRUE(e->LoadFromStream(S));
    S.SetPosition(0);
    return e;
}

Bytes ThumbnailBytes(TExifData& E)
{
    return testutil::StreamBytes(E.Thumbnail);
}

// The JPEG file Jpeg with an Exif block that Fill puts together.
template <class F>
Bytes WithExif(const Bytes& Jpeg, F Fill)
{
    TExifData e;
    Fill(e);
    TMemoryStream payload, file;
    // The false asks for little-endian output. OldThumbnailPastTheBlockIsReplaced depends on that,
    // because it searches the file for an entry spelled in that byte order.
    e.SaveToStream(payload, false);
    testutil::Fill(file, Jpeg);
    // 0xE1 is APP1, the segment type that carries Exif. The payload and the JPEG are separate
    // streams, and only the JPEG stream is changed and returned.
    EXPECT_TRUE(ReplaceJpegSegment(file, payload.Memory(), uint32_t(payload.Size()), 0xE1));
    return testutil::StreamBytes(file);
}

void AddAscii(TIFDList& L, uint16_t Tag, const std::string& Text)
{
    // The count includes the closing NUL, as TIFF demands for ASCII fields: "Maker" is stored with
    // a count of 6.
    L.Add(std::make_unique<TIFDField_ASCII>(Tag, Text.c_str(), uint32_t(Text.size() + 1)));
}

} // namespace

TEST(UpdateThumbnail, ThumbnailDimensions)
{
    // W and H are the picture, Size is the setting asked for, TW and TH the thumbnail expected.
    // The longer side becomes Size and the shorter is Size * short / long, rounded down: 400 x 300
    // at 2 gives 2 * 300 / 400 = 1.5, so 1.
    struct TCase {
        int32_t W, H, Size, TW, TH;
    };
    const TCase cases[] = {
        {4000, 3000, 240, 240, 180},  // landscape
        {4000, 3000, 120, 120, 90},
        {3000, 4000, 120, 90, 120},   // portrait: height first
        {4000, 2667, 120, 120, 80},   // 120 * 2667 div 4000 = 80.01
        {1000, 1000, 180, 180, 180},  // square
        {100, 50, 120, 120, 60},      // enlarged
        {240, 160, 240, 240, 160},    // the picture's own size
        {200, 1, 120, 120, 1},        // a short side of 0 becomes 1
        {1, 300, 120, 1, 120},
        {400, 300, 0, 120, 90},       // Size 1 or less means 120
        {400, 300, 1, 120, 90},
        {400, 300, -5, 120, 90},
        {300, 400, INT32_MIN, 90, 120},
        {400, 300, 2, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " at " + std::to_string(c.Size));
        TMemoryStream s;
        testutil::Fill(s, jpegtest::StripedJpeg(c.W, c.H));
        ASSERT_TRUE(UpdateThumbnail(s, c.Size, 90));
        // The update must hand the stream back rewound, so that a caller can read or save it
        // straight away.
        EXPECT_EQ(s.GetPosition(), 0);
        auto e = ReadExif(s);
        // The Exif dimensions describe the main picture, so they are compared with W and H and not
        // with the thumbnail's TW and TH.
        ExpectLong(e->ExifIFD, PixelXDimension, uint32_t(c.W));
        ExpectLong(e->ExifIFD, PixelYDimension, uint32_t(c.H));
        TJpegImage thumb;
        jpegtest::Decode(thumb, ThumbnailBytes(*e));
        EXPECT_EQ(thumb.Width(), c.TW);
        EXPECT_EQ(thumb.Height(), c.TH);
    }
}

TEST(UpdateThumbnail, PictureAsLargeAsTheThumbnailIsCopiedPixelForPixel)
{
    // One-pixel stripes survive only a copy that does not resample.
    TJpegImage source;
    // A checkerboard of 230 and 20. Averaging neighbours would turn it into a flat 125, about 105
    // levels off everywhere, so even slight resampling is plain to see.
    jpegtest::Paint(source, 240, 160, [](int x, int y, int) { return (x + y) % 2 ? 230 : 20; });
    TMemoryStream s;
    testutil::Fill(s, jpegtest::Encode(source, 100));
    TJpegImage decoded;
    // The reference is the decoded file, not the painted source, so that the loss of the first
    // encoding is not charged to the thumbnail.
    jpegtest::Decode(decoded, testutil::StreamBytes(s));

    ASSERT_TRUE(UpdateThumbnail(s, 240, 100));
    auto e = ReadExif(s);
    TJpegImage thumb;
    jpegtest::Decode(thumb, ThumbnailBytes(*e));
    ASSERT_EQ(thumb.Width(), 240);
    // 30 dB allows a root-mean-square error of about 8 levels, enough for one more encoding at
    // quality 100. A picture averaged to flat grey would reach only about 8 dB.
    EXPECT_GT(jpegtest::Psnr(thumb, decoded), 30.0);
}

TEST(UpdateThumbnail, ThumbnailIsBaselineJfifWithAnnexKTables)
{
    // ITU T.81 tables K.1 and K.2, in natural order.
    const int lum[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // Table K.2 is 99 everywhere outside its top left 4 x 4 corner, so only that corner is spelled
    // out.
    int chr[64];
    const int chrTop[4][4] = {{17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};
    for (int i = 0; i < 64; ++i)
        chr[i] = (i / 8 < 4 && i % 8 < 4) ? chrTop[i / 8][i % 8] : 99;
    // Where the k-th value of a DQT segment stands in natural order.
    const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

    const Bytes picture = jpegtest::MakeJpeg(640, 480, jpegtest::Scene);
    // Only the low byte of the quality counts: 326 is 70.
    const std::pair<int, int> qualities[] = {{90, 90}, {70, 70}, {45, 45}, {256 + 70, 70}};
    for (const auto& [given, quality] : qualities) {
        SCOPED_TRACE("quality " + std::to_string(given));
        TMemoryStream s;
        testutil::Fill(s, picture);
        ASSERT_TRUE(UpdateThumbnail(s, 240, given));
        auto e = ReadExif(s);
        const Bytes t = ThumbnailBytes(*e);
        // Guards the two index expressions below, which would wrap around on an empty thumbnail.
        // The file has to end in the EOI marker, FF D9.
        ASSERT_GE(t.size(), 4u);
        EXPECT_EQ(t[t.size() - 2], 0xFF);
        EXPECT_EQ(t[t.size() - 1], 0xD9);
        const auto m = jpegtest::Markers(t);
        ASSERT_FALSE(m.empty());

        // SOI, then JFIF 1.01, aspect ratio only, 1 x 1, no JFIF thumbnail.
        ASSERT_EQ(m[0].Code, 0xE0);
        EXPECT_EQ(m[0].Payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

        // Baseline, 8 bits, 240 x 180, YCbCr 4:2:0 with tables 0, 1, 1.
        const auto* sof = jpegtest::FindMarker(m, 0xC0);
        ASSERT_NE(sof, nullptr);
        // Height comes before width, each as two big-endian bytes. Each component then has an id,
        // its sampling factors and its quantisation table: 0x22 for Y against 0x11 for Cb and Cr
        // halves the chroma both ways.
        EXPECT_EQ(sof->Payload, (Bytes{8, 0, 180, 0, 240, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
        // None of the other frame types tried here may occur, be it extended, progressive,
        // lossless or arithmetic-coded, nor a restart interval (0xDD).
        for (const uint8_t other : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA, 0xDD})
            EXPECT_EQ(jpegtest::FindMarker(m, other), nullptr) << "marker " << int(other);

        // Quantisation: Annex K scaled as libjpeg's quality setting does.
        const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
        // Keyed by table id, so it makes no difference whether the encoder puts both tables in one
        // DQT segment or in two. Each table takes 65 bytes: one for precision and id, then 64
        // values in zigzag order.
        std::map<int, std::vector<int>> tables;
        for (const auto& k : m)
            if (k.Code == 0xDB)
                for (size_t i = 0; i + 65 <= k.Payload.size(); i += 65) {
                    EXPECT_EQ(k.Payload[i] >> 4, 0) << "8-bit table";
                    tables[k.Payload[i] & 15].assign(k.Payload.begin() + long(i) + 1, k.Payload.begin() + long(i) + 65);
                }
        ASSERT_EQ(tables.size(), 2u);
        for (int id = 0; id < 2; ++id)
            for (int k = 0; k < 64; ++k) {
                // The table in the file is in zigzag order, the reference in natural order, hence
                // the lookup. The first luminance value at quality 90 is (16 * 20 + 50) / 100 = 3,
                // and at 45 it is (16 * 111 + 50) / 100 = 18.
                const int base = (id == 0 ? lum : chr)[zigzag[k]];
                const int want = std::clamp((base * scale + 50) / 100, 1, 255);
                EXPECT_EQ(tables[id][size_t(k)], want) << "table " << id << " position " << k;
            }

        // The typical Huffman tables: their code-length counts of K.3 to K.6.
        const std::map<int, Bytes> bits = {
            {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
            {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
            {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}},
            {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
        };
        // A DHT segment may hold several tables of differing length. Each has a class and id byte,
        // 16 counts, and as many symbols as the counts add up to. Table 0x00 has 12 symbols, so
        // the next one would start 17 + 12 = 29 bytes further on.
        std::map<int, Bytes> seen;
        for (const auto& k : m)
            if (k.Code == 0xC4)
                for (size_t i = 0; i + 17 <= k.Payload.size();) {
                    const Bytes b(k.Payload.begin() + long(i) + 1, k.Payload.begin() + long(i) + 17);
                    seen[k.Payload[i]] = b;
                    size_t n = 0;
                    for (uint8_t v : b)
                        n += v;
                    i += 17 + n;
                }
        // Comparing whole maps also rules out a missing or an additional table, which looking up
        // the four ids would not.
        EXPECT_EQ(seen, bits);

        const auto* sos = jpegtest::FindMarker(m, 0xDA);
        ASSERT_NE(sos, nullptr);
        // Y uses DC and AC tables 0, Cb and Cr use tables 1. The closing 0, 63, 0 means one scan
        // with all coefficients at full precision, as baseline requires.
        EXPECT_EQ(sos->Payload, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    }
}

TEST(UpdateThumbnail, FileWithoutExifGetsABlockRightAfterSoi)
{
    const Bytes original = jpegtest::MakeJpeg(320, 200, jpegtest::Scene);
    // A precondition of the test: without a JFIF segment in the input, the later check that it is
    // dropped would prove nothing.
    ASSERT_EQ(jpegtest::Markers(original)[0].Code, 0xE0) << "our encoder writes JFIF";
    TMemoryStream s;
    testutil::Fill(s, original);
    ASSERT_TRUE(UpdateThumbnail(s, 180, 70));
    const Bytes result = testutil::StreamBytes(s);
    const auto m = jpegtest::Markers(result);
    ASSERT_FALSE(m.empty());
    // Offset counts from the start of the file to the marker itself, so 2 is directly behind the
    // two SOI bytes.
    EXPECT_EQ(m[0].Offset, 2u);
    ASSERT_EQ(m[0].Code, 0xE1);
    EXPECT_EQ(Bytes(m[0].Payload.begin(), m[0].Payload.begin() + 6), (Bytes{'E', 'x', 'i', 'f', 0, 0}));
    EXPECT_EQ(jpegtest::FindMarker(m, 0xE0), nullptr) << "the JFIF segment is dropped";

    auto e = ReadExif(s);
    ExpectLong(e->ExifIFD, PixelXDimension, 320);
    ExpectLong(e->ExifIFD, PixelYDimension, 200);
    EXPECT_EQ(Fields(e->ExifIFD, tagExifVersion).size(), 1u);
    EXPECT_EQ(Fields(e->IFD0, tagExifIFDPointer).size(), 1u);
    // What every Exif block needs, and nothing more.
    std::vector<uint16_t> ifd0, exif;
    for (int i = 0; i < e->IFD0.Count(); ++i)
        ifd0.push_back(e->IFD0.GetField(i)->Tag);
    for (int i = 0; i < e->ExifIFD.Count(); ++i)
        exif.push_back(e->ExifIFD.GetField(i)->Tag);
    // Comparing vectors checks the order as well as the set: the tags must come back ascending
    // within each list.
    EXPECT_EQ(ifd0, (std::vector<uint16_t>{0x011A, 0x011B, 0x0128, 0x0213, tagExifIFDPointer}));
    EXPECT_EQ(exif, (std::vector<uint16_t>{tagExifVersion, 0x9101, 0xA000, 0xA001, PixelXDimension, PixelYDimension}));
    TJpegImage thumb;
    jpegtest::Decode(thumb, ThumbnailBytes(*e));
    EXPECT_EQ(thumb.Width(), 180);
    // 180 * 200 / 320 is 112.5, rounded down.
    EXPECT_EQ(thumb.Height(), 112);
    // The picture data after the old segments is there unchanged.
    const Bytes tail(original.end() - long(original.size() - jpegtest::FindMarker(jpegtest::Markers(original), 0xDA)->Offset),
                     original.end());
    // The tail runs from the start-of-scan marker to the end. It is lined up from the back because
    // the segments in front of it have changed in length.
    EXPECT_EQ(Bytes(result.end() - long(tail.size()), result.end()), tail);
}

TEST(UpdateThumbnail, ShortPixelDimensionsBecomeLongAndOldThumbnailGoes)
{
    const Bytes file = WithExif(jpegtest::MakeJpeg(300, 200, jpegtest::Scene), [](TExifData& e) {
        AddAscii(e.IFD0, 0x010F, "Maker");
        // Deliberately wrong as well as SHORT, so that a result of LONG 300 and 200 shows that
        // both type and value were replaced.
        const uint16_t w = 77, h = 55;
        e.ExifIFD.Add(std::make_unique<TIFDField_SHORT>(PixelXDimension, &w, 1, false));
        e.ExifIFD.Add(std::make_unique<TIFDField_SHORT>(PixelYDimension, &h, 1, false));
        const Bytes old = testutil::Text("not really a thumbnail");
        // Plain text cannot be decoded as a JPEG, so the successful decode at the end proves that
        // these bytes are gone.
        e.Thumbnail.WriteBuffer(old.data(), int64_t(old.size()));
    });
    TMemoryStream s;
    testutil::Fill(s, file);
    ASSERT_TRUE(UpdateThumbnail(s, 120, 90));
    auto e = ReadExif(s);
    ExpectLong(e->ExifIFD, PixelXDimension, 300);
    ExpectLong(e->ExifIFD, PixelYDimension, 200);
    ASSERT_EQ(Fields(e->IFD0, 0x010F).size(), 1u);
    EXPECT_EQ(dynamic_cast<const TIFDField_ASCII*>(Fields(e->IFD0, 0x010F)[0])->Text, "Maker");
    // 0x0213 is among the tags that FileWithoutExifGetsABlockRightAfterSoi expects in a newly made
    // block. An existing block without it must stay without it.
    EXPECT_TRUE(Fields(e->IFD0, 0x0213).empty()) << "a loaded block gets no tags of ours";
    TJpegImage thumb;
    jpegtest::Decode(thumb, ThumbnailBytes(*e));
    EXPECT_EQ(thumb.Width(), 120);
    EXPECT_EQ(thumb.Height(), 80);
}

// Stills of some camcorders name an old thumbnail that runs one byte past the
// block; it is what the update throws away, so the update goes on.
TEST(UpdateThumbnail, OldThumbnailPastTheBlockIsReplaced)
{
    Bytes file = WithExif(jpegtest::MakeJpeg(300, 200, jpegtest::Scene), [](TExifData& e) {
        AddAscii(e.IFD0, 0x010F, "Maker");
        const Bytes old = testutil::Text("old thumbnail");
        e.Thumbnail.WriteBuffer(old.data(), int64_t(old.size()));
    });
    // The IFD entry for the thumbnail's length in little-endian order: tag 0x0202, type 4 (LONG),
    // count 1. The value follows, so at[8] is its low byte, which goes from 13, the length of "old
    // thumbnail", to 14.
    const Bytes lengthEntry = {0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    const auto at = std::search(file.begin(), file.end(), lengthEntry.begin(), lengthEntry.end());
    ASSERT_NE(at, file.end());
    ++at[8]; // one byte more than the block holds
    TMemoryStream s;
    testutil::Fill(s, file);
    ASSERT_TRUE(UpdateThumbnail(s, 120, 90));
    auto e = ReadExif(s);
    ASSERT_EQ(Fields(e->IFD0, 0x010F).size(), 1u);
    TJpegImage thumb;
    jpegtest::Decode(thumb, ThumbnailBytes(*e));
    EXPECT_EQ(thumb.Width(), 120);
    EXPECT_EQ(thumb.Height(), 80);
}

// Other readers take only the first APP1 segment of an Exif block: with a
// large maker note the thumbnail steps down in quality, then in size, until
// the block fits in one; with no room at all nothing changes.
TEST(UpdateThumbnail, ExifBlockAlwaysFitsInOneSegment)
{
    const Bytes picture = jpegtest::MakeJpeg(480, 360, jpegtest::Noise);
    struct TCase {
        const char* Name;
        size_t Note;      // bytes of maker note
        int32_t Size, Quality;
        bool Ok;
        bool SmallerQuality, SmallerSize; // than asked
    };
    const TCase cases[] = {
        {"room enough", 1000, 240, 90, true, false, false},
        {"quality steps down", 40000, 240, 95, true, true, false},
        {"size steps down too", 63000, 240, 90, true, true, true},
        {"no room for any thumbnail", 65500, 240, 90, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes note(c.Note);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is 1. A note that came back shifted would therefore not compare equal.
        for (size_t i = 0; i < note.size(); ++i)
            note[i] = uint8_t(i * 7 + i / 251);
        const Bytes file = WithExif(picture, [&](TExifData& e) {
            e.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x927C, note.data(), uint32_t(note.size())));
        });
        TMemoryStream s;
        testutil::Fill(s, file);
        TThumbnailUsed used;
        ASSERT_EQ(UpdateThumbnail(s, c.Size, c.Quality, &used), c.Ok);
        // Lowered covers a step down in either quality or size. When nothing fits it stays false,
        // and only NoRoom is set.
        EXPECT_EQ(used.Lowered, c.SmallerQuality || c.SmallerSize);
        EXPECT_EQ(used.NoRoom, !c.Ok);
        if (!c.Ok) {
            EXPECT_EQ(testutil::StreamBytes(s), file) << "nothing written";
            continue;
        }
        const auto m = jpegtest::Markers(testutil::StreamBytes(s));
        ASSERT_GE(m.size(), 2u);
        EXPECT_EQ(m[0].Code, 0xE1);
        // A segment's 16-bit length counts its own two bytes, so 65535 - 2 = 65533 is the most a
        // payload can have. The block has to stay below even that.
        EXPECT_LT(m[0].Payload.size(), 65533u);
        EXPECT_NE(m[1].Code, 0xE1) << "one APP1 segment";
        EXPECT_EQ(used.Size < c.Size, c.SmallerSize) << used.Size;
        // Quality is judged only when the size was kept. Once the size has stepped down, the test
        // leaves open which quality was settled on.
        EXPECT_EQ(used.Size == c.Size && used.Quality < c.Quality, c.SmallerQuality && !c.SmallerSize)
            << used.Quality;

        auto e = ReadExif(s);
        // The maker note must survive byte for byte, however far the thumbnail had to shrink to
        // make room for it.
        EXPECT_EQ(dynamic_cast<const TIFDField_BYTE*>(Fields(e->ExifIFD, 0x927C)[0])->Values, note);
        TJpegImage thumb;
        jpegtest::Decode(thumb, ThumbnailBytes(*e));
        // Ties the report to the file: the size in used must be the longer side of the thumbnail
        // actually stored.
        EXPECT_EQ(std::max(thumb.Width(), thumb.Height()), used.Size);
    }
}

// One decode serves every encoding: the picture decoded once gives, at each
// setting, exactly the file that the whole update gives.
TEST(UpdateThumbnail, OneDecodedPictureServesEverySetting)
{
    const Bytes file = WithExif(jpegtest::MakeJpeg(300, 200, jpegtest::Scene),
                                [](TExifData& e) { AddAscii(e.IFD0, 0x010F, "Maker"); });
    TMemoryStream source;
    testutil::Fill(source, file);
    source.Seek(0, TSeekOrigin::soEnd); // the decode starts from the first byte
    TJpegImage picture;
    ASSERT_TRUE(DecodePictureForThumbnail(source, 160, picture));
    EXPECT_EQ(source.GetPosition(), 0);
    EXPECT_EQ(testutil::StreamBytes(source), file);
    // The size passed in does not shrink the result here: 300 x 200 comes back whole, so the same
    // picture can also serve the setting of 120 below.
    EXPECT_EQ(picture.Width(), 300);
    EXPECT_EQ(picture.Height(), 200);

    struct TSetting {
        int32_t Size, Quality;
    };
    Bytes previous;
    // Each step changes one thing, first the quality and then the size. The comparison with
    // previous therefore shows that neither setting is ignored.
    for (const TSetting t : {TSetting{160, 90}, TSetting{160, 45}, TSetting{120, 90}}) {
        SCOPED_TRACE(std::to_string(t.Size) + " at " + std::to_string(t.Quality));
        TMemoryStream once, whole;
        testutil::Fill(once, file);
        testutil::Fill(whole, file);
        ASSERT_TRUE(UpdateThumbnail(once, picture, t.Size, t.Quality));
        ASSERT_TRUE(UpdateThumbnail(whole, t.Size, t.Quality));
        const Bytes result = testutil::StreamBytes(once);
        EXPECT_EQ(result, testutil::StreamBytes(whole));
        EXPECT_NE(result, previous) << "the setting made no difference";
        previous = result;
    }

    TMemoryStream empty;
    TJpegImage none;
    // Nothing to decode is reported by false, not by an exception, and a picture that was never
    // filled is turned down in the same way.
    EXPECT_FALSE(DecodePictureForThumbnail(empty, 160, none));
    EXPECT_FALSE(UpdateThumbnail(empty, none, 160, 90));
}

TEST(UpdateThumbnail, DecoderErrorsPassAndLeaveTheStreamAsItWas)
{
    const Bytes good = WithExif(jpegtest::MakeJpeg(64, 48, jpegtest::Scene),
                                [](TExifData& e) { AddAscii(e.IFD0, 0x010F, "Maker"); });
    Bytes badTable = good;
    // Marker and length take two bytes each, so Offset + 4 is the first table's precision and id
    // byte. 0x09 means 8-bit values and id 9, while JPEG allows only ids 0 to 3.
    badTable[jpegtest::FindMarker(jpegtest::Markers(good), 0xDB)->Offset + 4] = 0x09;
    struct TCase {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    const TCase cases[] = {
        {"not a JPEG", testutil::Text("just some text"), "Not a JPEG file: starts with 0x6a 0x75"},
        {"bad quantisation table", badTable, "Bogus DQT index 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s;
        testutil::Fill(s, c.File);
        try {
            UpdateThumbnail(s, 240, 90);
            // Reached only if the update returns normally. An exception of another type is not
            // caught here, and GoogleTest reports it as a failure.
            ADD_FAILURE() << "no error";
        } catch (const EJpegError& e) {
            EXPECT_EQ(e.what(), c.Message);
        }
        EXPECT_EQ(testutil::StreamBytes(s), c.File);
    }
}

// A real camera file has two stray bytes behind its APP1 segment; the update
// reads over them as the decoder does and drops them.
TEST(UpdateThumbnail, StrayBytesBetweenSegmentsAreDropped)
{
    const Bytes good = jpegtest::MakeJpeg(64, 48, jpegtest::Scene);
    Bytes stray = good;
    // The two zero bytes go directly in front of the frame header's marker, where a reader expects
    // the next FF.
    stray.insert(stray.begin() + long(jpegtest::FindMarker(jpegtest::Markers(good), 0xC0)->Offset), {0x00, 0x00});
    TMemoryStream a, b;
    testutil::Fill(a, good);
    testutil::Fill(b, stray);
    ASSERT_TRUE(UpdateThumbnail(a, 120, 90));
    ASSERT_TRUE(UpdateThumbnail(b, 120, 90));
    // The update of the undamaged file is the reference, so the stray bytes may leave no trace
    // anywhere in the result.
    EXPECT_EQ(testutil::StreamBytes(b), testutil::StreamBytes(a));
}

TEST(UpdateThumbnail, EmptyStreamGivesFalse)
{
    TMemoryStream empty;
    EXPECT_FALSE(UpdateThumbnail(empty, 240, 90));
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.GetPosition(), 0);
}
