// The JPEG picture: decoding in every colour space and coding mode we meet,
// reduced-scale decoding, decoder errors, the resource bound, the box filter
// and encoding errors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "platform/FileHandle.h"
#include "platform/JpegImage.h"
#include "platform/FileIO.h"

using jpegtest::Bytes;

namespace {

// Ink amounts (0 = none) of the blocks of the colour test picture.
struct TInk {
    int C, M, Y, K;
};
const TInk Palette[8] = {{0, 0, 0, 0},       {255, 0, 0, 0},   {0, 255, 0, 0},    {0, 0, 255, 0},
                         {0, 0, 0, 255},     {0, 0, 0, 128},   {64, 128, 192, 32}, {200, 40, 90, 100}};
constexpr int Block = 16, Cols = 4, Rows = 2;

int InkToRgb(int Ink, int K) { return ((255 - Ink) * (255 - K) + 127) / 255; }

TInk InkAt(int x, int y) { return Palette[(y / Block) * Cols + x / Block]; }

int ExpectedRgb(int x, int y, int c)
{
    const TInk i = InkAt(x, y);
    return InkToRgb(c == 0 ? i.C : c == 1 ? i.M : i.Y, i.K);
}

enum class TSamples { Rgb, InvertedCmyk, PlainCmyk };

struct TColourCase {
    const char* Name;
    jpegtest::TRawOptions Options;
    TSamples Samples;
    bool Gray;
};

Bytes ColourPicture(const TColourCase& C)
{
    const int W = Block * Cols, H = Block * Rows, N = C.Options.Components;
    Bytes s(size_t(W) * H * N);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &s[(size_t(y) * W + x) * N];
            const TInk i = InkAt(x, y);
            if (C.Samples == TSamples::Rgb) {
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(ExpectedRgb(x, y, c));
            } else {
                const int ink[4] = {i.C, i.M, i.Y, i.K};
                for (int c = 0; c < 4; ++c)
                    p[c] = uint8_t(C.Samples == TSamples::InvertedCmyk ? 255 - ink[c] : ink[c]);
            }
        }
    return jpegtest::EncodeRaw(s, W, H, C.Options);
}

Bytes PatchFrameSize(Bytes F, int W, int H)
{
    const auto m = jpegtest::Markers(F);
    for (const auto& k : m)
        if (k.Code == 0xC0 || k.Code == 0xC2) {
            F[k.Offset + 5] = uint8_t(H >> 8);
            F[k.Offset + 6] = uint8_t(H);
            F[k.Offset + 7] = uint8_t(W >> 8);
            F[k.Offset + 8] = uint8_t(W);
            return F;
        }
    ADD_FAILURE() << "no frame header";
    return F;
}

} // namespace

TEST(JpegImageDecode, ColourSpacesAndCodingModes)
{
    using O = jpegtest::TRawOptions;
    const TColourCase cases[] = {
        {"baseline YCbCr", O{}, TSamples::Rgb, false},
        {"progressive", O{.Progressive = true}, TSamples::Rgb, false},
        {"restart markers every row", O{.RestartRows = 1}, TSamples::Rgb, false},
        {"stored as RGB", O{.FileSpace = JCS_RGB}, TSamples::Rgb, false},
        {"grayscale", O{.FileSpace = JCS_GRAYSCALE}, TSamples::Rgb, true},
        {"Adobe CMYK, inverted", O{.InSpace = JCS_CMYK, .Components = 4, .FileSpace = JCS_CMYK}, TSamples::InvertedCmyk,
         false},
        {"Adobe YCCK, inverted", O{.InSpace = JCS_CMYK, .Components = 4, .FileSpace = JCS_YCCK}, TSamples::InvertedCmyk,
         false},
        {"CMYK without Adobe marker",
         O{.InSpace = JCS_CMYK, .Components = 4, .FileSpace = JCS_CMYK, .AdobeMarker = false}, TSamples::PlainCmyk,
         false},
        {"progressive YCCK", O{.InSpace = JCS_CMYK, .Components = 4, .FileSpace = JCS_YCCK, .Progressive = true},
         TSamples::InvertedCmyk, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegImage p;
        jpegtest::Decode(p, ColourPicture(c));
        ASSERT_EQ(p.Width(), Block * Cols);
        ASSERT_EQ(p.Height(), Block * Rows);
        ASSERT_EQ(p.BitmapWidth(), p.Width());
        // The middle of each block, away from chroma bleeding at the edges.
        for (int by = 0; by < Rows; ++by)
            for (int bx = 0; bx < Cols; ++bx) {
                const int x = bx * Block + Block / 2, y = by * Block + Block / 2;
                const uint8_t* px = p.ScanLine(y) + x * 3;
                const int r = ExpectedRgb(x, y, 0), g = ExpectedRgb(x, y, 1), b = ExpectedRgb(x, y, 2);
                const int luma = int(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
                const int want[3] = {c.Gray ? luma : r, c.Gray ? luma : g, c.Gray ? luma : b};
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(px[ch], want[ch], 8) << "block " << bx << "," << by << " channel " << ch;
            }
    }
}

TEST(JpegImageDecode, OwnEncodingRoundTrips)
{
    TJpegImage a;
    jpegtest::Paint(a, 300, 200, jpegtest::Scene);
    TJpegImage b;
    jpegtest::Decode(b, jpegtest::Encode(a, 95));
    EXPECT_EQ(b.Width(), 300);
    EXPECT_EQ(b.Height(), 200);
    EXPECT_GT(jpegtest::Psnr(a, b), 35.0);
}

TEST(JpegImageDecode, ReducedScalePicksTheSmallestScaleThatIsLargeEnough)
{
    const Bytes file = jpegtest::MakeJpeg(801, 601, jpegtest::Scene, 80);
    struct TCase {
        const char* Name;
        bool Request;
        TPixelSize Want;
        int32_t BitmapW, BitmapH;
        int Num;
    };
    // libjpeg's scaled sizes round up: 801 * 1/8 gives 101.
    const TCase cases[] = {
        {"no request: full size", false, {}, 801, 601, 8},
        {"nothing needed: 1/8", true, {0, 0}, 101, 76, 1},
        {"exactly 1/8", true, {101, 76}, 101, 76, 1},
        {"one more column: 2/8", true, {102, 1}, 201, 151, 2},
        {"height decides: 3/8", true, {1, 152}, 301, 226, 3},
        {"7/8", true, {701, 1}, 701, 526, 7},
        {"full size asked", true, {801, 601}, 801, 601, 8},
        {"more than the picture: full size", true, {5000, 5000}, 801, 601, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s;
        testutil::Fill(s, file);
        TJpegImage p;
        TPixelSize asked{-1, -1};
        if (c.Request)
            p.LoadFromStream(s, [&](TPixelSize Full) {
                asked = Full;
                return c.Want;
            });
        else
            p.LoadFromStream(s);
        if (c.Request) {
            EXPECT_EQ(asked.Width, 801);
            EXPECT_EQ(asked.Height, 601);
        }
        EXPECT_EQ(p.Width(), 801);
        EXPECT_EQ(p.Height(), 601);
        EXPECT_EQ(p.BitmapWidth(), c.BitmapW);
        EXPECT_EQ(p.BitmapHeight(), c.BitmapH);
        EXPECT_EQ(p.ScaleNum() * 8, c.Num * p.ScaleDenom());
    }
}

TEST(JpegImageDecode, WarningsAreIgnored)
{
    const Bytes file = jpegtest::MakeJpeg(256, 256, jpegtest::Noise, 90);
    TJpegImage whole;
    jpegtest::Decode(whole, file);

    // A scan cut short decodes as far as it goes.
    TJpegImage cut;
    ASSERT_NO_THROW(jpegtest::Decode(cut, Bytes(file.begin(), file.begin() + long(file.size() * 6 / 10))));
    ASSERT_EQ(cut.Width(), 256);
    ASSERT_EQ(cut.Height(), 256);
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(0, std::memcmp(cut.ScanLine(y), whole.ScanLine(y), 256 * 3)) << "row " << y;

    // Stray bytes before a marker: libjpeg skips them with a warning.
    const auto m = jpegtest::Markers(file);
    const auto* sof = jpegtest::FindMarker(m, 0xC0);
    ASSERT_NE(sof, nullptr);
    Bytes junk = file;
    junk.insert(junk.begin() + long(sof->Offset), {0x00, 0x42});
    TJpegImage skipped;
    ASSERT_NO_THROW(jpegtest::Decode(skipped, junk));
    EXPECT_EQ(jpegtest::Psnr(skipped, whole), 99.0);
}

TEST(JpegImageDecode, FatalErrorsCarryTheDecoderMessageAndKeepThePicture)
{
    const Bytes good = jpegtest::MakeJpeg(32, 24, jpegtest::Scene);
    const auto m = jpegtest::Markers(good);
    const auto* sof = jpegtest::FindMarker(m, 0xC0);
    const auto* dqt = jpegtest::FindMarker(m, 0xDB);
    ASSERT_TRUE(sof && dqt);

    Bytes lossless = good;
    lossless[sof->Offset + 1] = 0xC3;
    Bytes badTable = good;
    badTable[dqt->Offset + 4] = 0x09;

    struct TCase {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    const TCase cases[] = {
        {"not a JPEG", testutil::Text("hello, world"), "Not a JPEG file: starts with 0x68 0x65"},
        {"no frame before EOI", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "JPEG datastream contains no image"},
        {"lossless process", lossless, "Unsupported JPEG process: SOF type 0xc3"},
        {"quantisation table 9", badTable, "Bogus DQT index 9"},
        {"zero width", PatchFrameSize(good, 0, 24), "Empty JPEG image (DNL not supported)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegImage p;
        jpegtest::Decode(p, good);
        TMemoryStream s;
        testutil::Fill(s, c.File);
        try {
            p.LoadFromStream(s);
            ADD_FAILURE() << "no error";
        } catch (const EJpegError& e) {
            EXPECT_EQ(e.what(), c.Message);
        }
        EXPECT_EQ(p.Width(), 32);
        EXPECT_EQ(p.Height(), 24);
        EXPECT_EQ(testutil::StreamBytes(s), c.File);
    }
}

TEST(JpegImageDecode, NoBytesGiveAnEmptyPicture)
{
    TJpegImage p;
    jpegtest::Decode(p, jpegtest::MakeJpeg(8, 8, jpegtest::Scene));
    TMemoryStream s;
    ASSERT_NO_THROW(p.LoadFromStream(s));
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(p.Width(), 0);

    // The picture starts at the position: none is left there.
    testutil::Fill(s, jpegtest::MakeJpeg(8, 8, jpegtest::Scene));
    s.Seek(0, TSeekOrigin::soEnd);
    jpegtest::Decode(p, jpegtest::MakeJpeg(8, 8, jpegtest::Scene));
    p.LoadFromStream(s);
    EXPECT_TRUE(p.Empty());
}

TEST(JpegImageDecode, StartsAtThePositionAndStopsAfterTheImage)
{
    const Bytes file = jpegtest::MakeJpeg(40, 30, jpegtest::Scene);
    const Bytes prefix = testutil::Text("prefix bytes");
    const Bytes trailer = testutil::Text("trailing bytes");
    TMemoryStream s;
    testutil::Fill(s, testutil::Concat({prefix, file, trailer}));
    s.SetPosition(int64_t(prefix.size()));
    TJpegImage p;
    p.LoadFromStream(s);
    EXPECT_EQ(p.Width(), 40);
    EXPECT_EQ(s.GetPosition(), int64_t(prefix.size() + file.size()));
}

TEST(JpegImageDecode, ReadsFromAFileStreamInPieces)
{
    // Larger than the source buffer, so that it is refilled many times.
    const Bytes file = jpegtest::MakeJpeg(400, 300, jpegtest::Noise, 95);
    ASSERT_GT(file.size(), 100000u);
    testutil::TTempDir dir;
    testutil::WriteFile(dir / "noise.jpg", file);
    TFileHandle h = LongPathFileOpen(testutil::Utf8(dir / "noise.jpg"), 0);
    ASSERT_NE(h, InvalidFileHandle);
    THandleStream fs(h);
    TJpegImage fromFile;
    fromFile.LoadFromStream(fs);
    FileClose(h);

    TJpegImage fromMemory;
    jpegtest::Decode(fromMemory, file);
    EXPECT_EQ(fromFile.Width(), 400);
    EXPECT_EQ(jpegtest::Psnr(fromFile, fromMemory), 99.0);
}

TEST(JpegImageDecode, HostileFrameSizesAreRefusedBeforeDecoding)
{
    const Bytes good = jpegtest::MakeJpeg(16, 16, jpegtest::Scene);
    struct TCase {
        int W, H;
    };
    for (const TCase c : {TCase{65500, 65500}, TCase{16385, 16384}, TCase{65500, 4099}}) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
        ASSERT_GT(uint64_t(c.W) * uint64_t(c.H), MaxJpegPixels);
        TMemoryStream s;
        testutil::Fill(s, PatchFrameSize(good, c.W, c.H));
        TJpegImage p;
        try {
            p.LoadFromStream(s);
            ADD_FAILURE() << "decoded";
        } catch (const EJpegError& e) {
            EXPECT_EQ(std::string(e.what()), "JPEG image too large: " + std::to_string(c.W) + " x " +
                                                 std::to_string(c.H) + " pixels (at most 268435456 pixels are supported)");
        }
        EXPECT_THROW(IsDecodableJpeg(s), EJpegError);
    }
}

TEST(IsDecodableJpeg, AnswersAndRaises)
{
    const Bytes good = jpegtest::MakeJpeg(120, 80, jpegtest::Scene);
    TMemoryStream s;
    testutil::Fill(s, good);
    s.Seek(0, TSeekOrigin::soEnd); // the test starts from the first byte
    EXPECT_TRUE(IsDecodableJpeg(s));

    testutil::Fill(s, Bytes(good.begin(), good.begin() + long(good.size() / 2)));
    EXPECT_TRUE(IsDecodableJpeg(s)) << "a truncated scan is only a warning";

    TMemoryStream empty;
    EXPECT_FALSE(IsDecodableJpeg(empty));

    testutil::Fill(s, testutil::Text("GIF89a...."));
    EXPECT_THROW(IsDecodableJpeg(s), EJpegError);
}

// The header test reads up to the scan: it refuses what a decode refuses
// there, with the same message, and leaves the scan and what follows unread.
TEST(IsJpegFrameReadable, RefusesWhatTheDecodeRefusesUpToTheScan)
{
    const Bytes good = jpegtest::MakeJpeg(120, 80, jpegtest::Scene);
    const size_t sos = jpegtest::FindMarker(jpegtest::Markers(good), 0xDA)->Offset;
    struct TCase {
        const char* Name;
        Bytes File;
        bool Readable;     // the header test's answer when it does not throw
        bool Decodable;    // the same for the whole decode
    };
    const TCase cases[] = {
        {"a sound picture", good, true, true},
        {"no bytes", {}, false, false},
        {"not a JPEG", testutil::Text("GIF89a...."), false, false},
        {"cut before the scan", Bytes(good.begin(), good.begin() + std::ptrdiff_t(sos)), false, false},
        {"a frame too large", PatchFrameSize(good, 65500, 65500), false, false},
        {"a frame of no width", PatchFrameSize(good, 0, 80), false, false},
        {"a bad table after the scan", testutil::WithBadTableAfterScan(good), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.File.empty() && c.Readable);
        TMemoryStream s;
        testutil::Fill(s, c.File);
        s.Seek(0, TSeekOrigin::soEnd); // both tests start from the first byte
        std::string headerError, decodeError;
        bool readable = false, decodable = false;
        try {
            readable = IsJpegFrameReadable(s);
            EXPECT_EQ(s.GetPosition(), 0);
        } catch (const EJpegError& e) {
            headerError = e.what();
        }
        try {
            decodable = IsDecodableJpeg(s);
        } catch (const EJpegError& e) {
            decodeError = e.what();
        }
        EXPECT_EQ(readable, c.Readable) << headerError;
        EXPECT_EQ(decodable, c.Decodable) << decodeError;
        if (!c.Readable && !c.File.empty()) {
            EXPECT_FALSE(headerError.empty());
            EXPECT_EQ(headerError, decodeError);
        }
        if (c.Readable && !c.Decodable) {
            EXPECT_EQ(decodeError, "Bogus Huffman table definition");
        }
        EXPECT_EQ(testutil::StreamBytes(s), c.File);
    }
}

TEST(JpegImageSize, SettingWidthAndHeightOfAnEmptyPicture)
{
    TJpegImage p;
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(p.CompressionQuality(), 75);
    EXPECT_FALSE(p.ProgressiveEncoding());
    p.SetWidth(5);
    EXPECT_EQ(p.Width(), 5);
    EXPECT_EQ(p.Height(), 0);
    EXPECT_TRUE(p.Empty());
    p.SetHeight(3);
    EXPECT_EQ(p.Width(), 5);
    EXPECT_EQ(p.Height(), 3);
    EXPECT_EQ(p.BitmapWidth(), 5);
    EXPECT_EQ(p.BitmapHeight(), 3);
    EXPECT_FALSE(p.Empty());
    EXPECT_THROW(p.SetWidth(65501), EJpegError);
    EXPECT_THROW(p.SetHeight(1 << 20), EJpegError);
    EXPECT_EQ(p.Width(), 5) << "a refused size leaves the picture as it was";
}

TEST(JpegImageEncode, EmptyPictureAndFailingStreamRaise)
{
    TJpegImage empty;
    TMemoryStream s;
    EXPECT_THROW(empty.SaveToStream(s), EJpegError);

    // A stream that takes nothing: its own error comes through.
    struct TFull : TMemoryStream {
        int64_t Write(const void*, int64_t) override { return 0; }
    } full;
    TJpegImage p;
    jpegtest::Paint(p, 200, 200, jpegtest::Noise);
    EXPECT_THROW(p.SaveToStream(full), EWriteError);
}

TEST(JpegImageEncode, ProgressiveWhenAsked)
{
    TJpegImage p;
    jpegtest::Paint(p, 64, 64, jpegtest::Scene);
    p.SetProgressiveEncoding(true);
    const Bytes f = jpegtest::Encode(p);
    const auto m = jpegtest::Markers(f);
    EXPECT_NE(jpegtest::FindMarker(m, 0xC2), nullptr);
    TJpegImage back;
    jpegtest::Decode(back, f);
    EXPECT_GT(jpegtest::Psnr(p, back), 30.0);
}

// ---- the box filter ----------------------------------------------------------

namespace {

struct TBoxCase {
    const char* Name;
    int32_t SrcW, SrcH;
    TRect Src;
    int32_t DstW, DstH;
    TRect Dst;
};

// The mean of the source over each destination pixel's footprint, computed
// directly: in units of 1/n source pixel every boundary is an integer.
double DirectMean(const TJpegImage& S, const TBoxCase& C, int32_t X, int32_t Y, int Ch)
{
    const int64_t nx = C.Dst.Right - C.Dst.Left, ny = C.Dst.Bottom - C.Dst.Top;
    const int64_t sw = C.Src.Right - C.Src.Left, sh = C.Src.Bottom - C.Src.Top;
    const int64_t kx = X - C.Dst.Left, ky = Y - C.Dst.Top;
    const int64_t x0 = C.Src.Left * nx + kx * sw, x1 = x0 + sw;
    const int64_t y0 = C.Src.Top * ny + ky * sh, y1 = y0 + sh;
    double sum = 0;
    for (int64_t j = y0 / ny; j * ny < y1; ++j) {
        const int64_t oy = std::min(y1, (j + 1) * ny) - std::max(y0, j * ny);
        for (int64_t i = x0 / nx; i * nx < x1; ++i) {
            const int64_t ox = std::min(x1, (i + 1) * nx) - std::max(x0, i * nx);
            sum += double(ox * oy) * S.ScanLine(int32_t(j))[i * 3 + Ch];
        }
    }
    return sum / double(sw * sh);
}

} // namespace

TEST(JpegImageCanvas, BoxFilterGivesEachPixelTheMeanItCovers)
{
    const TBoxCase cases[] = {
        {"shrink by an odd ratio", 37, 23, {0, 0, 37, 23}, 10, 7, {0, 0, 10, 7}},
        {"shrink by five", 40, 30, {0, 0, 40, 30}, 8, 6, {0, 0, 8, 6}},
        {"enlarge", 7, 5, {0, 0, 7, 5}, 20, 13, {0, 0, 20, 13}},
        {"shrink across, enlarge down", 30, 10, {0, 0, 30, 10}, 12, 25, {0, 0, 12, 25}},
        {"same size", 16, 9, {0, 0, 16, 9}, 16, 9, {0, 0, 16, 9}},
        {"part onto part", 37, 23, {5, 3, 30, 20}, 12, 10, {2, 1, 9, 7}},
        {"one pixel high", 200, 1, {0, 0, 200, 1}, 120, 1, {0, 0, 120, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJpegImage src, dst;
        jpegtest::Paint(src, c.SrcW, c.SrcH, jpegtest::Noise);
        jpegtest::Paint(dst, c.DstW, c.DstH, [](int, int, int) { return 7; });
        dst.Canvas().CopyRect(c.Dst, src.Canvas(), c.Src);
        const bool same = c.Dst.Right - c.Dst.Left == c.Src.Right - c.Src.Left &&
                          c.Dst.Bottom - c.Dst.Top == c.Src.Bottom - c.Src.Top;
        for (int32_t y = 0; y < c.DstH; ++y)
            for (int32_t x = 0; x < c.DstW; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int got = dst.ScanLine(y)[x * 3 + ch];
                    const bool inside = x >= c.Dst.Left && x < c.Dst.Right && y >= c.Dst.Top && y < c.Dst.Bottom;
                    if (!inside) {
                        ASSERT_EQ(got, 7) << "outside the destination at " << x << "," << y;
                    } else if (same) {
                        ASSERT_EQ(got, src.ScanLine(y - c.Dst.Top + c.Src.Top)[(x - c.Dst.Left + c.Src.Left) * 3 + ch]);
                    } else {
                        ASSERT_LE(std::abs(got - DirectMean(src, c, x, y, ch)), 0.5 + 1e-6)
                            << "at " << x << "," << y << " channel " << ch;
                    }
                }
    }
}

TEST(JpegImageCanvas, ReducedScaleSourceKeepsPictureCoordinates)
{
    // A picture whose left half is dark and right half light: drawn from a
    // 1/8-scale decode onto two pixels, each takes its own half.
    const Bytes file = jpegtest::MakeJpeg(256, 64, [](int x, int, int) { return x < 128 ? 30 : 220; }, 95);
    TMemoryStream s;
    testutil::Fill(s, file);
    TJpegImage src;
    src.LoadFromStream(s, [](TPixelSize) { return TPixelSize{1, 1}; });
    ASSERT_EQ(src.BitmapWidth(), 32);
    TJpegImage dst;
    dst.SetWidth(2);
    dst.SetHeight(1);
    dst.Canvas().CopyRect({0, 0, 2, 1}, src.Canvas(), {0, 0, 256, 64});
    EXPECT_NEAR(dst.ScanLine(0)[0], 30, 3);
    EXPECT_NEAR(dst.ScanLine(0)[3], 220, 3);
}
