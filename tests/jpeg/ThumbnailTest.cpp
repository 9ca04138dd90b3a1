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

constexpr uint16_t PixelXDimension = 0xA002, PixelYDimension = 0xA003;

// Collects matches in list order, so callers can check for none, one or several. The pointers
// belong to L and must not outlive it.
std::vector<const TCustomIFDField*> Fields(const TIFDList& L, uint16_t Tag)
{
    std::vector<const TCustomIFDField*> Out;
    for (int I = 0; I < L.Count(); ++I)
        if (L.GetField(I)->Tag == Tag)
            Out.push_back(L.GetField(I));
    return Out;
}

// The single LONG field with Tag and its value; a failure otherwise.
void ExpectLong(const TIFDList& L, uint16_t Tag, uint32_t Value)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // check.
    const auto F = Fields(L, Tag);
    ASSERT_EQ(F.size(), 1u) << "tag " << Tag;
    ASSERT_EQ(F[0]->GetFieldType(), ftLONG) << "tag " << Tag;
    const auto* Long = dynamic_cast<const TIFDField_LONG*>(F[0]);
    ASSERT_NE(Long, nullptr);
    ASSERT_EQ(Long->Values.size(), 1u);
    EXPECT_EQ(Long->Values[0], Value) << "tag " << Tag;
}

// Rewinds before loading and again afterwards, so S can be read again by the caller. The result is
// not null even when loading fails, as EXPECT_TRUE records the failure and goes on.
std::unique_ptr<TExifData> ReadExif(TMemoryStream& S)
{
    auto E = std::make_unique<TExifData>();
    S.SetPosition(0);
    EXPECT_TRUE(E->LoadFromStream(S));
    S.SetPosition(0);
    return E;
}

Bytes ThumbnailBytes(TExifData& E)
{
    return testutil::StreamBytes(E.Thumbnail);
}

// The JPEG file Jpeg with an Exif block that Fill puts together.
template <class F>
Bytes WithExif(const Bytes& Jpeg, F Fill)
{
    TExifData E;
    Fill(E);
    TMemoryStream Payload, File;
    E.SaveToStream(Payload, false);
    testutil::Fill(File, Jpeg);
    // The block is built separately in Payload and then put in as the APP1 segment (0xE1). EXPECT
    // rather than ASSERT, because this function returns a value.
    EXPECT_TRUE(ReplaceJpegSegment(File, Payload.Memory(), uint32_t(Payload.Size()), 0xE1));
    return testutil::StreamBytes(File);
}

// The count includes the terminating zero, as Exif ASCII fields require: "Maker" is stored with a
// count of 6.
void AddAscii(TIFDList& L, uint16_t Tag, const std::string& Text)
{
    L.Add(std::make_unique<TIFDField_ASCII>(Tag, Text.c_str(), uint32_t(Text.size() + 1)));
}

} // namespace

// Runs the update on a picture of each shape and checks both the size tags and the decoded
// thumbnail, so the dimension rule is tested through the written file.
TEST(UpdateThumbnail, ThumbnailDimensions)
{
    struct TCase {
        int32_t W, H, Size, TW, TH;
    };
    // The longer side becomes Size and the shorter one Size * short / long, rounded down. 400 x
    // 300 at 2 gives 2 * 300 / 400 = 1.5, so 2 x 1; 200 x 1 at 120 gives 0, which is raised to 1.
    const TCase Cases[] = {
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
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.W) + " x " + std::to_string(C.H) + " at " + std::to_string(C.Size));
        TMemoryStream S;
        testutil::Fill(S, jpegtest::StripedJpeg(C.W, C.H));
        ASSERT_TRUE(UpdateThumbnail(S, C.Size, 90));
        EXPECT_EQ(S.GetPosition(), 0);
        auto E = ReadExif(S);
        // The tags describe the main picture, not the thumbnail: 4000 and 3000 for the first case,
        // whose thumbnail is 240 x 180.
        ExpectLong(E->ExifIFD, PixelXDimension, uint32_t(C.W));
        ExpectLong(E->ExifIFD, PixelYDimension, uint32_t(C.H));
        TJpegImage Thumb;
        jpegtest::Decode(Thumb, ThumbnailBytes(*E));
        EXPECT_EQ(Thumb.Width(), C.TW);
        EXPECT_EQ(Thumb.Height(), C.TH);
    }
}

TEST(UpdateThumbnail, PictureAsLargeAsTheThumbnailIsCopiedPixelForPixel)
{
    // One-pixel stripes survive only a copy that does not resample.
    TJpegImage Source;
    // Neighbouring pixels alternate between 230 and 20, so averaging them gives 125 and wipes out
    // the pattern.
    jpegtest::Paint(Source, 240, 160, [](int X, int Y, int) { return (X + Y) % 2 ? 230 : 20; });
    TMemoryStream S;
    testutil::Fill(S, jpegtest::Encode(Source, 100));
    TJpegImage Decoded;
    // The reference is the decoded file, not Source, so the loss of the first encoding does not
    // count against the thumbnail.
    jpegtest::Decode(Decoded, testutil::StreamBytes(S));

    ASSERT_TRUE(UpdateThumbnail(S, 240, 100));
    auto E = ReadExif(S);
    TJpegImage Thumb;
    jpegtest::Decode(Thumb, ThumbnailBytes(*E));
    ASSERT_EQ(Thumb.Width(), 240);
    // A thumbnail blurred to a flat 125 would be about 105 levels off at every pixel, close to 8
    // dB, far below this limit.
    EXPECT_GT(jpegtest::Psnr(Thumb, Decoded), 30.0);
}

TEST(UpdateThumbnail, ThumbnailIsBaselineJfifWithAnnexKTables)
{
    // ITU T.81 tables K.1 and K.2, in natural order.
    const int Lum[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    int Chr[64];
    // The chrominance table differs from 99 only within its top left 4 x 4 corner, so the rest is
    // filled in by the loop.
    const int ChrTop[4][4] = {{17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};
    for (int I = 0; I < 64; ++I)
        Chr[I] = (I / 8 < 4 && I % 8 < 4) ? ChrTop[I / 8][I % 8] : 99;
    // Where the k-th value of a DQT segment stands in natural order.
    const int Zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

    const Bytes Picture = jpegtest::MakeJpeg(640, 480, jpegtest::Scene);
    // Only the low byte of the quality counts: 326 is 70.
    const std::pair<int, int> Qualities[] = {{90, 90}, {70, 70}, {45, 45}, {256 + 70, 70}};
    for (const auto& [Given, Quality] : Qualities) {
        SCOPED_TRACE("quality " + std::to_string(Given));
        TMemoryStream S;
        testutil::Fill(S, Picture);
        ASSERT_TRUE(UpdateThumbnail(S, 240, Given));
        auto E = ReadExif(S);
        const Bytes T = ThumbnailBytes(*E);
        ASSERT_GE(T.size(), 4u);
        // The thumbnail must be a complete JPEG file by itself, closed by the end marker FF D9
        // with no padding behind it.
        EXPECT_EQ(T[T.size() - 2], 0xFF);
        EXPECT_EQ(T[T.size() - 1], 0xD9);
        const auto M = jpegtest::Markers(T);
        ASSERT_FALSE(M.empty());

        // SOI, then JFIF 1.01, aspect ratio only, 1 x 1, no JFIF thumbnail.
        ASSERT_EQ(M[0].Code, 0xE0);
        EXPECT_EQ(M[0].Payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

        // Baseline, 8 bits, 240 x 180, YCbCr 4:2:0 with tables 0, 1, 1.
        const auto* Sof = jpegtest::FindMarker(M, 0xC0);
        ASSERT_NE(Sof, nullptr);
        // The frame header puts height before width, high byte first, so 0, 180 precedes 0, 240.
        // Each component then takes three bytes: id, sampling factors and quantisation table. 0x22
        // for luminance against 0x11 for the others makes 4:2:0.
        EXPECT_EQ(Sof->Payload, (Bytes{8, 0, 180, 0, 240, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
        // C1, C2 and C3 are extended, progressive and lossless frames, C9 and CA use arithmetic
        // coding, and DD sets a restart interval. A plain baseline file has none of them.
        for (const uint8_t Other : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA, 0xDD})
            EXPECT_EQ(jpegtest::FindMarker(M, Other), nullptr) << "marker " << int(Other);

        // Quantisation: Annex K scaled as libjpeg's quality setting does.
        const int Scale = Quality < 50 ? 5000 / Quality : 200 - 2 * Quality;
        // One DQT segment may hold several tables, so the loop steps through the payload 65 bytes
        // at a time: a byte with precision in the high half and table id in the low half, then 64
        // values. Two tables in one segment or in two give the same map.
        std::map<int, std::vector<int>> Tables;
        for (const auto& K : M)
            if (K.Code == 0xDB)
                for (size_t I = 0; I + 65 <= K.Payload.size(); I += 65) {
                    EXPECT_EQ(K.Payload[I] >> 4, 0) << "8-bit table";
                    Tables[K.Payload[I] & 15].assign(K.Payload.begin() + long(I) + 1, K.Payload.begin() + long(I) + 65);
                }
        ASSERT_EQ(Tables.size(), 2u);
        for (int Id = 0; Id < 2; ++Id)
            for (int K = 0; K < 64; ++K) {
                // K counts in file order while Lum and Chr are in natural order. Position 2 maps
                // to index 8, the start of the second row: 12 for luminance, 18 for chrominance.
                const int Base = (Id == 0 ? Lum : Chr)[Zigzag[K]];
                // The first luminance value is 16. At quality 90 the scale is 20 and (320 + 50) /
                // 100 gives 3; at 45 the scale is 5000 / 45 = 111 and (1776 + 50) / 100 gives 18.
                const int Want = std::clamp((Base * Scale + 50) / 100, 1, 255);
                EXPECT_EQ(Tables[Id][size_t(K)], Want) << "table " << Id << " position " << K;
            }

        // The typical Huffman tables: their code-length counts of K.3 to K.6.
        const std::map<int, Bytes> Bits = {
            {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
            {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
            {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}},
            {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
        };
        // A DHT segment may also hold several tables, but their length varies: one byte of class
        // and id, 16 counts, then as many symbols as the counts add up to. Table 0x00 has 12
        // symbols, so the next one starts 29 bytes further on.
        std::map<int, Bytes> Seen;
        for (const auto& K : M)
            if (K.Code == 0xC4)
                for (size_t I = 0; I + 17 <= K.Payload.size();) {
                    const Bytes B(K.Payload.begin() + long(I) + 1, K.Payload.begin() + long(I) + 17);
                    Seen[K.Payload[I]] = B;
                    size_t N = 0;
                    for (uint8_t V : B)
                        N += V;
                    I += 17 + N;
                }
        // Comparing whole maps also catches a missing or additional table. The counts are compared
        // here, not the symbols behind them.
        EXPECT_EQ(Seen, Bits);

        const auto* Sos = jpegtest::FindMarker(M, 0xDA);
        ASSERT_NE(Sos, nullptr);
        // All three components share one scan. Luminance uses Huffman tables 0 and the others
        // tables 1; the closing 0, 63, 0 covers all coefficients in one pass, as baseline
        // requires.
        EXPECT_EQ(Sos->Payload, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    }
}

TEST(UpdateThumbnail, FileWithoutExifGetsABlockRightAfterSoi)
{
    const Bytes Original = jpegtest::MakeJpeg(320, 200, jpegtest::Scene);
    // The input has to begin with a JFIF segment, or the check below that it is gone would prove
    // nothing.
    ASSERT_EQ(jpegtest::Markers(Original)[0].Code, 0xE0) << "our encoder writes JFIF";
    TMemoryStream S;
    testutil::Fill(S, Original);
    ASSERT_TRUE(UpdateThumbnail(S, 180, 70));
    const Bytes Result = testutil::StreamBytes(S);
    const auto M = jpegtest::Markers(Result);
    ASSERT_FALSE(M.empty());
    EXPECT_EQ(M[0].Offset, 2u);
    ASSERT_EQ(M[0].Code, 0xE1);
    EXPECT_EQ(Bytes(M[0].Payload.begin(), M[0].Payload.begin() + 6), (Bytes{'E', 'x', 'i', 'f', 0, 0}));
    EXPECT_EQ(jpegtest::FindMarker(M, 0xE0), nullptr) << "the JFIF segment is dropped";

    auto E = ReadExif(S);
    ExpectLong(E->ExifIFD, PixelXDimension, 320);
    ExpectLong(E->ExifIFD, PixelYDimension, 200);
    EXPECT_EQ(Fields(E->ExifIFD, tagExifVersion).size(), 1u);
    EXPECT_EQ(Fields(E->IFD0, tagExifIFDPointer).size(), 1u);
    // What every Exif block needs, and nothing more.
    std::vector<uint16_t> Ifd0, Exif;
    for (int I = 0; I < E->IFD0.Count(); ++I)
        Ifd0.push_back(E->IFD0.GetField(I)->Tag);
    for (int I = 0; I < E->ExifIFD.Count(); ++I)
        Exif.push_back(E->ExifIFD.GetField(I)->Tag);
    // Comparing whole vectors fixes the order of the tags as well as their presence, so a new
    // default tag has to be added here at its place.
    EXPECT_EQ(Ifd0, (std::vector<uint16_t>{0x011A, 0x011B, 0x0128, 0x0213, tagExifIFDPointer}));
    EXPECT_EQ(Exif, (std::vector<uint16_t>{tagExifVersion, 0x9101, 0xA000, 0xA001, PixelXDimension, PixelYDimension}));
    TJpegImage Thumb;
    jpegtest::Decode(Thumb, ThumbnailBytes(*E));
    EXPECT_EQ(Thumb.Width(), 180);
    // 180 * 200 / 320 is 112.5, rounded down.
    EXPECT_EQ(Thumb.Height(), 112);
    // The picture data after the old segments is there unchanged.
    const Bytes Tail(Original.end() - long(Original.size() - jpegtest::FindMarker(jpegtest::Markers(Original), 0xDA)->Offset),
                     Original.end());
    // The files are compared from their ends, because the segments in front of the scan have
    // changed length.
    EXPECT_EQ(Bytes(Result.end() - long(Tail.size()), Result.end()), Tail);
}

TEST(UpdateThumbnail, ShortPixelDimensionsBecomeLongAndOldThumbnailGoes)
{
    const Bytes File = WithExif(jpegtest::MakeJpeg(300, 200, jpegtest::Scene), [](TExifData& E) {
        AddAscii(E.IFD0, 0x010F, "Maker");
        // 77 and 55 differ from the real 300 x 200, so values left over from the old block would
        // show. ExpectLong also rejects a SHORT kept beside the new LONG.
        const uint16_t W = 77, H = 55;
        E.ExifIFD.Add(std::make_unique<TIFDField_SHORT>(PixelXDimension, &W, 1, false));
        E.ExifIFD.Add(std::make_unique<TIFDField_SHORT>(PixelYDimension, &H, 1, false));
        const Bytes Old = testutil::Text("not really a thumbnail");
        // The old thumbnail is plain text that no decoder accepts, so decoding the result below
        // shows that it has been replaced.
        E.Thumbnail.WriteBuffer(Old.data(), int64_t(Old.size()));
    });
    TMemoryStream S;
    testutil::Fill(S, File);
    ASSERT_TRUE(UpdateThumbnail(S, 120, 90));
    auto E = ReadExif(S);
    ExpectLong(E->ExifIFD, PixelXDimension, 300);
    ExpectLong(E->ExifIFD, PixelYDimension, 200);
    ASSERT_EQ(Fields(E->IFD0, 0x010F).size(), 1u);
    EXPECT_EQ(dynamic_cast<const TIFDField_ASCII*>(Fields(E->IFD0, 0x010F)[0])->Text, "Maker");
    EXPECT_TRUE(Fields(E->IFD0, 0x0213).empty()) << "a loaded block gets no tags of ours";
    TJpegImage Thumb;
    jpegtest::Decode(Thumb, ThumbnailBytes(*E));
    EXPECT_EQ(Thumb.Width(), 120);
    EXPECT_EQ(Thumb.Height(), 80);
}

// Stills of some camcorders name an old thumbnail that runs one byte past the
// block; it is what the update throws away, so the update goes on.
TEST(UpdateThumbnail, OldThumbnailPastTheBlockIsReplaced)
{
    Bytes File = WithExif(jpegtest::MakeJpeg(300, 200, jpegtest::Scene), [](TExifData& E) {
        AddAscii(E.IFD0, 0x010F, "Maker");
        const Bytes Old = testutil::Text("old thumbnail");
        E.Thumbnail.WriteBuffer(Old.data(), int64_t(Old.size()));
    });
    // The start of the IFD entry for the thumbnail length in little-endian order: tag 0x0202, type
    // 4 (LONG), count 1. The value itself follows these eight bytes.
    const Bytes LengthEntry = {0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    const auto At = std::search(File.begin(), File.end(), LengthEntry.begin(), LengthEntry.end());
    // Must stop the test here, since At is dereferenced next.
    ASSERT_NE(At, File.end());
    // At[8] is the low byte of the length, so the 13 bytes of "old thumbnail" are now declared as
    // 14.
    ++At[8]; // one byte more than the block holds
    TMemoryStream S;
    testutil::Fill(S, File);
    ASSERT_TRUE(UpdateThumbnail(S, 120, 90));
    auto E = ReadExif(S);
    ASSERT_EQ(Fields(E->IFD0, 0x010F).size(), 1u);
    TJpegImage Thumb;
    jpegtest::Decode(Thumb, ThumbnailBytes(*E));
    EXPECT_EQ(Thumb.Width(), 120);
    EXPECT_EQ(Thumb.Height(), 80);
}

// Other readers take only the first APP1 segment of an Exif block: with a
// large maker note the thumbnail steps down in quality, then in size, until
// the block fits in one; with no room at all nothing changes.
TEST(UpdateThumbnail, ExifBlockAlwaysFitsInOneSegment)
{
    const Bytes Picture = jpegtest::MakeJpeg(480, 360, jpegtest::Noise);
    struct TCase {
        const char* Name;
        size_t Note;      // bytes of maker note
        int32_t Size, Quality;
        bool Ok;
        bool SmallerQuality, SmallerSize; // than asked
    };
    // A segment length is 16 bits and counts its own two bytes, which leaves 65533 for the
    // payload. Notes of 40000, 63000 and 65500 bytes therefore leave at most 25533, 2533 and 33
    // bytes for the other fields and the thumbnail. The outcomes depend on how well Picture
    // compresses, so changing it can move a case.
    const TCase Cases[] = {
        {"room enough", 1000, 240, 90, true, false, false},
        {"quality steps down", 40000, 240, 95, true, true, false},
        {"size steps down too", 63000, 240, 90, true, true, true},
        {"no room for any thumbnail", 65500, 240, 90, false, false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Bytes Note(C.Note);
        // I * 7 alone would repeat every 256 bytes; adding I / 251 breaks that period, so a
        // displaced part of the note shows up in the comparison below.
        for (size_t I = 0; I < Note.size(); ++I)
            Note[I] = uint8_t(I * 7 + I / 251);
        const Bytes File = WithExif(Picture, [&](TExifData& E) {
            E.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x927C, Note.data(), uint32_t(Note.size())));
        });
        TMemoryStream S;
        testutil::Fill(S, File);
        TThumbnailUsed Used;
        ASSERT_EQ(UpdateThumbnail(S, C.Size, C.Quality, &Used), C.Ok);
        // Lowered and NoRoom exclude each other in these cases: when nothing fits, NoRoom is set
        // and Lowered stays false.
        EXPECT_EQ(Used.Lowered, C.SmallerQuality || C.SmallerSize);
        EXPECT_EQ(Used.NoRoom, !C.Ok);
        if (!C.Ok) {
            EXPECT_EQ(testutil::StreamBytes(S), File) << "nothing written";
            continue;
        }
        const auto M = jpegtest::Markers(testutil::StreamBytes(S));
        ASSERT_GE(M.size(), 2u);
        EXPECT_EQ(M[0].Code, 0xE1);
        EXPECT_LT(M[0].Payload.size(), 65533u);
        EXPECT_NE(M[1].Code, 0xE1) << "one APP1 segment";
        EXPECT_EQ(Used.Size < C.Size, C.SmallerSize) << Used.Size;
        // Quality is compared with the request only while the size is the one asked for. Once the
        // size has gone down, the quality used with it is left open.
        EXPECT_EQ(Used.Size == C.Size && Used.Quality < C.Quality, C.SmallerQuality && !C.SmallerSize)
            << Used.Quality;

        auto E = ReadExif(S);
        // The note was added as TIFDField_UNDEFINED but is read through TIFDField_BYTE, so this
        // cast relies on the loaded field being of that class or derived from it. All bytes must
        // survive, however little room they leave.
        EXPECT_EQ(dynamic_cast<const TIFDField_BYTE*>(Fields(E->ExifIFD, 0x927C)[0])->Values, Note);
        TJpegImage Thumb;
        jpegtest::Decode(Thumb, ThumbnailBytes(*E));
        // Used has to describe the thumbnail really written: its longer side is the reported size,
        // even after stepping down.
        EXPECT_EQ(std::max(Thumb.Width(), Thumb.Height()), Used.Size);
    }
}

// One decode serves every encoding: the picture decoded once gives, at each
// setting, exactly the file that the whole update gives.
TEST(UpdateThumbnail, OneDecodedPictureServesEverySetting)
{
    const Bytes File = WithExif(jpegtest::MakeJpeg(300, 200, jpegtest::Scene),
                                [](TExifData& E) { AddAscii(E.IFD0, 0x010F, "Maker"); });
    TMemoryStream Source;
    testutil::Fill(Source, File);
    Source.Seek(0, TSeekOrigin::soEnd); // the decode starts from the first byte
    TJpegImage Picture;
    // 160 is the largest size used below, so the one decode has enough detail for each setting.
    ASSERT_TRUE(DecodePictureForThumbnail(Source, 160, Picture));
    EXPECT_EQ(Source.GetPosition(), 0);
    EXPECT_EQ(testutil::StreamBytes(Source), File);
    // The decoded picture must still report the full 300 x 200, as the pixel dimension tags of the
    // later updates describe the whole picture.
    EXPECT_EQ(Picture.Width(), 300);
    EXPECT_EQ(Picture.Height(), 200);

    struct TSetting {
        int32_t Size, Quality;
    };
    Bytes Previous;
    // Neighbouring settings differ in quality or size, so each result must differ from the one
    // before. The first is compared with an empty Previous.
    for (const TSetting T : {TSetting{160, 90}, TSetting{160, 45}, TSetting{120, 90}}) {
        SCOPED_TRACE(std::to_string(T.Size) + " at " + std::to_string(T.Quality));
        TMemoryStream Once, Whole;
        testutil::Fill(Once, File);
        testutil::Fill(Whole, File);
        // Picture is used again in each round, so a call that altered it would make a later result
        // differ from Whole.
        ASSERT_TRUE(UpdateThumbnail(Once, Picture, T.Size, T.Quality));
        ASSERT_TRUE(UpdateThumbnail(Whole, T.Size, T.Quality));
        const Bytes Result = testutil::StreamBytes(Once);
        EXPECT_EQ(Result, testutil::StreamBytes(Whole));
        EXPECT_NE(Result, Previous) << "the setting made no difference";
        Previous = Result;
    }

    TMemoryStream Empty;
    TJpegImage None;
    // An empty stream is answered with false instead of an exception, by the decode and by the
    // update that takes a picture.
    EXPECT_FALSE(DecodePictureForThumbnail(Empty, 160, None));
    EXPECT_FALSE(UpdateThumbnail(Empty, None, 160, 90));
}

TEST(UpdateThumbnail, DecoderErrorsPassAndLeaveTheStreamAsItWas)
{
    const Bytes Good = WithExif(jpegtest::MakeJpeg(64, 48, jpegtest::Scene),
                                [](TExifData& E) { AddAscii(E.IFD0, 0x010F, "Maker"); });
    Bytes BadTable = Good;
    // Offset points at the FF of the marker, so +4 skips FF DB and the two length bytes and lands
    // on the precision and id byte. 0x09 means 8-bit values for table 9, while JPEG has tables 0
    // to 3. The pointer from FindMarker refers to a temporary list and is good only within this
    // statement.
    BadTable[jpegtest::FindMarker(jpegtest::Markers(Good), 0xDB)->Offset + 4] = 0x09;
    struct TCase {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    const TCase Cases[] = {
        {"not a JPEG", testutil::Text("just some text"), "Not a JPEG file: starts with 0x6a 0x75"},
        {"bad quantisation table", BadTable, "Bogus DQT index 9"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S;
        testutil::Fill(S, C.File);
        try {
            UpdateThumbnail(S, 240, 90);
            // Reached only when the update returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const EJpegError& E) {
            // The text is compared exactly, so rewording a decoder message means changing it here
            // too. Message being a std::string makes this a comparison of contents, not of
            // pointers.
            EXPECT_EQ(E.what(), C.Message);
        }
        // Checked after both kinds of failure: one at the very first bytes, the other inside a
        // file whose Exif block could be read.
        EXPECT_EQ(testutil::StreamBytes(S), C.File);
    }
}

// A real camera file has two stray bytes behind its APP1 segment; the update
// reads over them as the decoder does and drops them.
TEST(UpdateThumbnail, StrayBytesBetweenSegmentsAreDropped)
{
    const Bytes Good = jpegtest::MakeJpeg(64, 48, jpegtest::Scene);
    Bytes Stray = Good;
    // The two zero bytes go directly in front of the frame header, where a marker is expected, so
    // reading has to move on to the next FF.
    Stray.insert(Stray.begin() + long(jpegtest::FindMarker(jpegtest::Markers(Good), 0xC0)->Offset), {0x00, 0x00});
    TMemoryStream A, B;
    testutil::Fill(A, Good);
    testutil::Fill(B, Stray);
    ASSERT_TRUE(UpdateThumbnail(A, 120, 90));
    ASSERT_TRUE(UpdateThumbnail(B, 120, 90));
    // Equal output from both files shows that the stray bytes are gone and that nothing else was
    // affected by them.
    EXPECT_EQ(testutil::StreamBytes(B), testutil::StreamBytes(A));
}

// Empty input is told apart from input that is not a JPEG: it gives false, while the text file
// above raises EJpegError. The stream must stay empty and at position 0.
TEST(UpdateThumbnail, EmptyStreamGivesFalse)
{
    TMemoryStream Empty;
    EXPECT_FALSE(UpdateThumbnail(Empty, 240, 90));
    EXPECT_EQ(Empty.Size(), 0);
    EXPECT_EQ(Empty.GetPosition(), 0);
}
