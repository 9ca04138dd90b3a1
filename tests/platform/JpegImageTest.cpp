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
    // Each amount runs from 0 to 255, so 255 - Ink is the light that is left. InkToRgb and the
    // inverted CMYK samples both rely on that range.
    int C, M, Y, K;
};
// Read row by row: the first four entries fill the top row of blocks and the last four the bottom
// row, so the entry count must stay Cols * Rows. The mixed inks at the end catch swapped channels,
// which pure inks alone could miss.
const TInk Palette[8] = {{0, 0, 0, 0},       {255, 0, 0, 0},   {0, 255, 0, 0},    {0, 0, 255, 0},
                         {0, 0, 0, 255},     {0, 0, 0, 128},   {64, 128, 192, 32}, {200, 40, 90, 100}};
constexpr int Block = 16, Cols = 4, Rows = 2;

// The 127 rounds the division to the nearest value. For cyan 64 under black 32: 191 * 223 = 42593,
// plus 127 is 42720, and dividing by 255 gives 167.
int InkToRgb(int Ink, int K) { return ((255 - Ink) * (255 - K) + 127) / 255; }

// No bounds check: X must be below 64 and Y below 32. Pixel (40, 20) lies in block row 1, column
// 2, so it takes entry 1 * 4 + 2 = 6.
TInk InkAt(int X, int Y) { return Palette[(Y / Block) * Cols + X / Block]; }

int ExpectedRgb(int X, int Y, int Channel)
{
    const TInk I = InkAt(X, Y);
    return InkToRgb(Channel == 0 ? I.C : Channel == 1 ? I.M : I.Y, I.K);
}

// How ColourPicture writes its samples, which has to agree with the InSpace and Components of the
// case. The file's own colour space is chosen apart from this, by FileSpace.
enum class TSamples { Rgb, InvertedCmyk, PlainCmyk };

struct TColourCase {
    const char* Name;
    jpegtest::TRawOptions Options;
    TSamples Samples;
    // Set when the file keeps only brightness. The samples handed to the encoder are still RGB, so
    // the test has to expect luma in all three channels.
    bool Gray;
};

// Builds the samples uncompressed and hands them to EncodeRaw. The RGB and CMYK branches describe
// the same visible picture, so one set of expected RGB values serves both.
Bytes ColourPicture(const TColourCase& C)
{
    const int W = Block * Cols, H = Block * Rows, N = C.Options.Components;
    // W and H are int, so the cast comes first to make the whole product size_t. N is 4 for the
    // CMYK cases and also sets the pixel stride used below.
    Bytes S(size_t(W) * H * N);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            uint8_t* P = &S[(size_t(Y) * W + X) * N];
            const TInk I = InkAt(X, Y);
            if (C.Samples == TSamples::Rgb) {
                for (int Channel = 0; Channel < 3; ++Channel)
                    P[Channel] = uint8_t(ExpectedRgb(X, Y, Channel));
            } else {
                const int Ink[4] = {I.C, I.M, I.Y, I.K};
                // Inverted files store 255 for no ink and 0 for full ink: cyan 255 is written as
                // 0, and cyan 64 as 191. Plain files store the ink amount itself.
                for (int Channel = 0; Channel < 4; ++Channel)
                    P[Channel] = uint8_t(C.Samples == TSamples::InvertedCmyk ? 255 - Ink[Channel] : Ink[Channel]);
            }
        }
    return jpegtest::EncodeRaw(S, W, H, C.Options);
}

// Overwrites the size in the first baseline (C0) or progressive (C2) frame header and leaves the
// scan data alone, so the header no longer matches the picture. F is taken by value, so the
// caller's file stays as it was.
Bytes PatchFrameSize(Bytes F, int W, int H)
{
    const auto M = jpegtest::Markers(F);
    for (const auto& K : M)
        if (K.Code == 0xC0 || K.Code == 0xC2) {
            // Offset is that of the marker's 0xFF. After the two marker bytes come two of length
            // and one of precision, so height starts at +5 and width at +7, both high byte first.
            // A width of 65500 becomes 0xFF 0xDC.
            F[K.Offset + 5] = uint8_t(H >> 8);
            F[K.Offset + 6] = uint8_t(H);
            F[K.Offset + 7] = uint8_t(W >> 8);
            F[K.Offset + 8] = uint8_t(W);
            return F;
        }
    ADD_FAILURE() << "no frame header";
    return F;
}

} // namespace

TEST(JpegImageDecode, ColourSpacesAndCodingModes)
{
    using O = jpegtest::TRawOptions;
    const TColourCase Cases[] = {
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
    // Here and in the other tables of this file, Channel is the whole test case; the colour
    // channel is Ch.
    for (const auto& Channel : Cases) {
        SCOPED_TRACE(Channel.Name);
        TJpegImage P;
        jpegtest::Decode(P, ColourPicture(Channel));
        ASSERT_EQ(P.Width(), Block * Cols);
        ASSERT_EQ(P.Height(), Block * Rows);
        // Without a size request the bitmap must be at full scale, otherwise the ScanLine
        // positions below would not be picture positions.
        ASSERT_EQ(P.BitmapWidth(), P.Width());
        // The middle of each block, away from chroma bleeding at the edges.
        for (int By = 0; By < Rows; ++By)
            for (int Bx = 0; Bx < Cols; ++Bx) {
                const int X = Bx * Block + Block / 2, Y = By * Block + Block / 2;
                const uint8_t* Px = P.ScanLine(Y) + X * 3;
                const int R = ExpectedRgb(X, Y, 0), G = ExpectedRgb(X, Y, 1), B = ExpectedRgb(X, Y, 2);
                // The usual JPEG luma weights, with 0.5 added to round. The magenta block (255, 0,
                // 255) gives 76.245 + 29.07 + 0.5 = 105.815, so 105 is expected in every channel.
                const int Luma = int(0.299 * R + 0.587 * G + 0.114 * B + 0.5);
                const int Want[3] = {Channel.Gray ? Luma : R, Channel.Gray ? Luma : G, Channel.Gray ? Luma : B};
                // The coding is lossy and CMYK goes through a further conversion, so a few levels
                // of difference are allowed. A wrong inversion or channel order misses by far more
                // on the pure inks.
                for (int Ch = 0; Ch < 3; ++Ch)
                    EXPECT_NEAR(Px[Ch], Want[Ch], 8) << "block " << Bx << "," << By << " channel " << Ch;
            }
    }
}

TEST(JpegImageDecode, OwnEncodingRoundTrips)
{
    TJpegImage A;
    jpegtest::Paint(A, 300, 200, jpegtest::Scene);
    TJpegImage B;
    jpegtest::Decode(B, jpegtest::Encode(A, 95));
    EXPECT_EQ(B.Width(), 300);
    EXPECT_EQ(B.Height(), 200);
    EXPECT_GT(jpegtest::Psnr(A, B), 35.0);
}

TEST(JpegImageDecode, ReducedScalePicksTheSmallestScaleThatIsLargeEnough)
{
    // Neither side is a multiple of 8, so rounding up and rounding down give different sizes at
    // each reduced scale.
    const Bytes File = jpegtest::MakeJpeg(801, 601, jpegtest::Scene, 80);
    struct TCase {
        const char* Name;
        bool Request;
        TPixelSize Want;
        int32_t BitmapW, BitmapH;
        // The scale in eighths. The expected bitmap size follows from it: at 3/8, 801 gives 300.4
        // and so 301, and 601 gives 225.4 and so 226.
        int Num;
    };
    // libjpeg's scaled sizes round up: 801 * 1/8 gives 101.
    const TCase Cases[] = {
        {"no request: full size", false, {}, 801, 601, 8},
        {"nothing needed: 1/8", true, {0, 0}, 101, 76, 1},
        {"exactly 1/8", true, {101, 76}, 101, 76, 1},
        {"one more column: 2/8", true, {102, 1}, 201, 151, 2},
        {"height decides: 3/8", true, {1, 152}, 301, 226, 3},
        {"7/8", true, {701, 1}, 701, 526, 7},
        {"full size asked", true, {801, 601}, 801, 601, 8},
        {"more than the picture: full size", true, {5000, 5000}, 801, 601, 8},
    };
    for (const auto& Channel : Cases) {
        SCOPED_TRACE(Channel.Name);
        TMemoryStream S;
        testutil::Fill(S, File);
        TJpegImage P;
        // A size no picture can have, so the checks below fail if the callback is not called.
        TPixelSize Asked{-1, -1};
        if (Channel.Request)
            P.LoadFromStream(S, [&](TPixelSize Full) {
                // The callback gets the full picture size and answers with the size it needs, not
                // with a scale.
                Asked = Full;
                return Channel.Want;
            });
        else
            P.LoadFromStream(S);
        if (Channel.Request) {
            EXPECT_EQ(Asked.Width, 801);
            EXPECT_EQ(Asked.Height, 601);
        }
        // Width and Height stay those of the picture at any scale; only BitmapWidth and
        // BitmapHeight shrink with the decode.
        EXPECT_EQ(P.Width(), 801);
        EXPECT_EQ(P.Height(), 601);
        EXPECT_EQ(P.BitmapWidth(), Channel.BitmapW);
        EXPECT_EQ(P.BitmapHeight(), Channel.BitmapH);
        // Multiplied crosswise so that a reduced fraction passes too: 1/4 matches 2/8 because 1 *
        // 8 = 2 * 4.
        EXPECT_EQ(P.ScaleNum() * 8, Channel.Num * P.ScaleDenom());
    }
}

TEST(JpegImageDecode, WarningsDoNotStopTheDecode)
{
    const Bytes File = jpegtest::MakeJpeg(256, 256, jpegtest::Noise, 90);
    TJpegImage Whole;
    jpegtest::Decode(Whole, File);

    // A scan cut short decodes as far as it goes.
    TJpegImage Cut;
    ASSERT_NO_THROW(jpegtest::Decode(Cut, Bytes(File.begin(), File.begin() + long(File.size() * 6 / 10))));
    ASSERT_EQ(Cut.Width(), 256);
    ASSERT_EQ(Cut.Height(), 256);
    // A baseline scan is stored from top to bottom, so rows well above the cut have all their data
    // and must match the whole decode byte for byte.
    for (int Y = 0; Y < 16; ++Y)
        EXPECT_EQ(0, std::memcmp(Cut.ScanLine(Y), Whole.ScanLine(Y), 256 * 3)) << "row " << Y;

    // Stray bytes before a marker: libjpeg skips them with a warning.
    const auto M = jpegtest::Markers(File);
    const auto* Sof = jpegtest::FindMarker(M, 0xC0);
    ASSERT_NE(Sof, nullptr);
    Bytes Junk = File;
    // The bytes go in just before the 0xFF of the frame header, between two segments. Inside a
    // segment they would be read as its contents.
    Junk.insert(Junk.begin() + long(Sof->Offset), {0x00, 0x42});
    TJpegImage Skipped;
    ASSERT_NO_THROW(jpegtest::Decode(Skipped, Junk));
    EXPECT_EQ(jpegtest::Psnr(Skipped, Whole), 99.0);
}

TEST(JpegImageDecode, DamageIsToldAtEveryScale)
{
    const auto Noise = [](bool Progressive, int RestartRows) {
        Bytes S(size_t(128) * 96 * 3);
        // Turns a byte index back into pixel and channel: index 388 is channel 1 of pixel 129,
        // which is column 1 of row 1. Noise leaves plenty of scan data to cut into.
        for (size_t I = 0; I < S.size(); ++I)
            S[I] = uint8_t(jpegtest::Noise(int32_t(I / 3 % 128), int32_t(I / 3 / 128), int(I % 3)));
        jpegtest::TRawOptions O;
        O.Progressive = Progressive;
        O.RestartRows = RestartRows;
        return jpegtest::EncodeRaw(S, 128, 96, O);
    };
    const Bytes Baseline = Noise(false, 0);
    const Bytes Progressive = Noise(true, 0);
    // Where each scan starts: entropy-coded data stuff every 0xFF with a 0,
    // so FF DA is a marker wherever it stands.
    const auto Scans = [](const Bytes& F) {
        std::vector<size_t> At;
        for (size_t I = 0; I + 1 < F.size(); ++I)
            if (F[I] == 0xFF && F[I + 1] == 0xDA)
                At.push_back(I);
        return At;
    };
    const auto Head = [](const Bytes& F, size_t N) { return Bytes(F.begin(), F.begin() + long(N)); };
    const auto Size = [](const Bytes& F) { return F.size(); };
    const size_t ScanAt = Scans(Baseline).front();
    // Cutting before the last scan must leave earlier, complete scans, so that the decoder has a
    // full if coarser picture and the damage shows only in the missing scan.
    ASSERT_GT(Scans(Progressive).size(), 2u);
    const size_t LastScan = Scans(Progressive).back();
    Bytes Marker = Baseline; // a marker in the middle of the entropy-coded data
    // The midpoint between the scan header and the end of the file falls in the entropy-coded
    // data. 0xFF followed by a nonzero byte ends that data for the decoder, and 0xD3 is a restart
    // marker, which this file does not use.
    Marker[(ScanAt + Size(Baseline)) / 2] = 0xFF;
    Marker[(ScanAt + Size(Baseline)) / 2 + 1] = 0xD3;
    const struct {
        const char* Name;
        Bytes File;
        TJpegDamage Expected;
    } Cases[] = {
        {"whole", Baseline, TJpegDamage::None},
        {"whole with restart markers", Noise(false, 1), TJpegDamage::None},
        {"without its end marker", Head(Baseline, Size(Baseline) - 2), TJpegDamage::None},
        {"scan data cut at half", Head(Baseline, (ScanAt + Size(Baseline)) / 2), TJpegDamage::EndsEarly},
        {"scan data cut in its last bytes", Head(Baseline, Size(Baseline) - 40), TJpegDamage::EndsEarly},
        {"progressive, whole", Progressive, TJpegDamage::None},
        {"progressive, without its end marker", Head(Progressive, Size(Progressive) - 2), TJpegDamage::None},
        {"progressive, cut before its last scan", Head(Progressive, LastScan), TJpegDamage::EndsEarly},
        {"progressive, cut at half", Head(Progressive, Size(Progressive) / 2), TJpegDamage::EndsEarly},
        {"a marker inside the scan data", Marker, TJpegDamage::Corrupt},
    };
    // Indexed by the value of TJpegDamage, so the order must follow the enum. Comparing words
    // makes a failure readable.
    const char* Names[] = {"none", "ends early", "corrupt"};
    for (const auto& C : Cases) {
        // A request of 128 x 96 keeps full scale, and 16 x 12 is exactly 1/8 of it. Damage has to
        // be found even when the decoder produces few pixels.
        for (const int32_t Side : {128, 16}) { // full scale, and 1/8
            TMemoryStream S;
            testutil::Fill(S, C.File);
            TJpegImage P;
            ASSERT_NO_THROW(P.LoadFromStream(S, [Side](TPixelSize) { return TPixelSize{Side, Side * 3 / 4}; }))
                << C.Name;
            EXPECT_EQ(P.BitmapWidth(), Side) << C.Name;
            EXPECT_STREQ(Names[int(P.Damage())], Names[int(C.Expected)]) << C.Name << " at " << Side;
        }
    }
    // A picture drawn by the program has no decode behind it.
    TJpegImage Drawn;
    // Starts from a damaged decode on purpose: setting a size must clear the recorded damage,
    // which a fresh picture could not show.
    jpegtest::Decode(Drawn, Head(Baseline, Size(Baseline) / 2));
    Drawn.SetWidth(8);
    EXPECT_EQ(Drawn.Damage(), TJpegDamage::None);
}

TEST(JpegImageDecode, FatalErrorsCarryTheDecoderMessageAndKeepThePicture)
{
    const Bytes Good = jpegtest::MakeJpeg(32, 24, jpegtest::Scene);
    const auto M = jpegtest::Markers(Good);
    const auto* Sof = jpegtest::FindMarker(M, 0xC0);
    const auto* Dqt = jpegtest::FindMarker(M, 0xDB);
    ASSERT_TRUE(Sof && Dqt);

    Bytes Lossless = Good;
    // Changes only the code byte of the frame marker; the header behind it stays well formed, so
    // the process type is what gets refused.
    Lossless[Sof->Offset + 1] = 0xC3;
    Bytes BadTable = Good;
    // After the marker and the two length bytes comes a byte with the precision in its high half
    // and the table number in its low half. 0x09 therefore means table 9, while JPEG has only 0 to
    // 3.
    BadTable[Dqt->Offset + 4] = 0x09;

    struct TCase {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    const TCase Cases[] = {
        {"not a JPEG", testutil::Text("hello, world"), "Not a JPEG file: starts with 0x68 0x65"},
        {"no frame before EOI", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "JPEG datastream contains no image"},
        {"lossless process", Lossless, "Unsupported JPEG process: SOF type 0xc3"},
        {"quantisation table 9", BadTable, "Bogus DQT index 9"},
        {"zero width", PatchFrameSize(Good, 0, 24), "Empty JPEG image (DNL not supported)"},
    };
    for (const auto& Channel : Cases) {
        SCOPED_TRACE(Channel.Name);
        TJpegImage P;
        // Gives the picture something to lose: a failed load must leave this 32 x 24 picture in
        // place.
        jpegtest::Decode(P, Good);
        TMemoryStream S;
        testutil::Fill(S, Channel.File);
        try {
            P.LoadFromStream(S);
            ADD_FAILURE() << "no error";
        } catch (const EJpegError& E) {
            // The whole text is compared, so a change in the wording of the decoder's messages
            // fails here. The two bytes 0x68 0x65 in the first case are the "he" of "hello".
            EXPECT_EQ(E.what(), Channel.Message);
        }
        EXPECT_EQ(P.Width(), 32);
        EXPECT_EQ(P.Height(), 24);
        EXPECT_EQ(testutil::StreamBytes(S), Channel.File);
    }
}

TEST(JpegImageDecode, NoBytesGiveAnEmptyPicture)
{
    TJpegImage P;
    jpegtest::Decode(P, jpegtest::MakeJpeg(8, 8, jpegtest::Scene));
    TMemoryStream S;
    // No data is not an error and, unlike a failed load, it replaces the old picture with an empty
    // one.
    ASSERT_NO_THROW(P.LoadFromStream(S));
    EXPECT_TRUE(P.Empty());
    EXPECT_EQ(P.Width(), 0);

    // The picture starts at the position: none is left there.
    testutil::Fill(S, jpegtest::MakeJpeg(8, 8, jpegtest::Scene));
    S.Seek(0, TSeekOrigin::soEnd);
    // Loads a picture again, since P is already empty here and the last check would otherwise
    // prove nothing.
    jpegtest::Decode(P, jpegtest::MakeJpeg(8, 8, jpegtest::Scene));
    P.LoadFromStream(S);
    EXPECT_TRUE(P.Empty());
}

TEST(JpegImageDecode, StartsAtThePositionAndStopsAfterTheImage)
{
    const Bytes File = jpegtest::MakeJpeg(40, 30, jpegtest::Scene);
    const Bytes Prefix = testutil::Text("prefix bytes");
    const Bytes Trailer = testutil::Text("trailing bytes");
    TMemoryStream S;
    testutil::Fill(S, testutil::Concat({Prefix, File, Trailer}));
    S.SetPosition(int64_t(Prefix.size()));
    TJpegImage P;
    P.LoadFromStream(S);
    EXPECT_EQ(P.Width(), 40);
    // The decoder reads through a buffer and may take in bytes beyond the image. The position must
    // still end right behind the image, so that a caller can read on from there.
    EXPECT_EQ(S.GetPosition(), int64_t(Prefix.size() + File.size()));
}

TEST(JpegImageDecode, ReadsFromAFileStreamInPieces)
{
    // Larger than the source buffer, so that it is refilled many times.
    const Bytes File = jpegtest::MakeJpeg(400, 300, jpegtest::Noise, 95);
    ASSERT_GT(File.size(), 100000u);
    testutil::TTempDir Dir;
    testutil::WriteFile(Dir / "noise.jpg", File);
    TFileHandle H = LongPathFileOpen(testutil::Utf8(Dir / "noise.jpg"), 0);
    ASSERT_NE(H, InvalidFileHandle);
    THandleStream Fs(H);
    TJpegImage FromFile;
    FromFile.LoadFromStream(Fs);
    // The test closes the handle itself, after the last read. Fs is still in scope but must not be
    // used from here on.
    FileClose(H);

    TJpegImage FromMemory;
    jpegtest::Decode(FromMemory, File);
    EXPECT_EQ(FromFile.Width(), 400);
    EXPECT_EQ(jpegtest::Psnr(FromFile, FromMemory), 99.0);
}

TEST(JpegImageDecode, HostileFrameSizesAreRefusedBeforeDecoding)
{
    const Bytes Good = jpegtest::MakeJpeg(16, 16, jpegtest::Scene);
    struct TCase {
        int W, H;
    };
    // The last two sit just over the limit of 268435456: 16385 * 16384 is 16384 too many, and 4099
    // is the first height that fails at width 65500, since 65500 * 4098 is 268419000.
    for (const TCase Channel : {TCase{65500, 65500}, TCase{16385, 16384}, TCase{65500, 4099}}) {
        SCOPED_TRACE(std::to_string(Channel.W) + " x " + std::to_string(Channel.H));
        // 65500 * 65500 does not fit in a signed 32-bit int, so both sides are widened before
        // multiplying.
        ASSERT_GT(uint64_t(Channel.W) * uint64_t(Channel.H), MaxJpegPixels);
        TMemoryStream S;
        testutil::Fill(S, PatchFrameSize(Good, Channel.W, Channel.H));
        TJpegImage P;
        try {
            P.LoadFromStream(S);
            ADD_FAILURE() << "decoded";
        } catch (const EJpegError& E) {
            EXPECT_EQ(std::string(E.what()), "JPEG image too large: " + std::to_string(Channel.W) + " x " +
                                                 std::to_string(Channel.H) + " pixels (at most 268435456 pixels are supported)");
        }
        // The failed load has already read from S. That does not matter, because this test starts
        // from the first byte.
        EXPECT_THROW(IsDecodableJpeg(S), EJpegError);
    }
}

TEST(IsDecodableJpeg, AnswersAndRaises)
{
    const Bytes Good = jpegtest::MakeJpeg(120, 80, jpegtest::Scene);
    TMemoryStream S;
    testutil::Fill(S, Good);
    S.Seek(0, TSeekOrigin::soEnd); // the test starts from the first byte
    EXPECT_TRUE(IsDecodableJpeg(S));

    testutil::Fill(S, Bytes(Good.begin(), Good.begin() + long(Good.size() / 2)));
    EXPECT_TRUE(IsDecodableJpeg(S)) << "a truncated scan is only a warning";

    TMemoryStream Empty;
    // An empty stream is answered with false, while bytes that are not a JPEG raise an error.
    EXPECT_FALSE(IsDecodableJpeg(Empty));

    testutil::Fill(S, testutil::Text("GIF89a...."));
    EXPECT_THROW(IsDecodableJpeg(S), EJpegError);
}

// The header test reads up to the scan: it refuses what a decode refuses
// there, with the same message, and leaves the scan and what follows unread.
TEST(IsJpegFrameReadable, RefusesWhatTheDecodeRefusesUpToTheScan)
{
    const Bytes Good = jpegtest::MakeJpeg(120, 80, jpegtest::Scene);
    // The offset is copied out in the same expression because the marker list is a temporary. A
    // pointer from FindMarker should not be kept beyond it.
    const size_t Sos = jpegtest::FindMarker(jpegtest::Markers(Good), 0xDA)->Offset;
    struct TCase {
        const char* Name;
        Bytes File;
        bool Readable;     // the header test's answer when it does not throw
        bool Decodable;    // the same for the whole decode
    };
    const TCase Cases[] = {
        {"a sound picture", Good, true, true},
        {"no bytes", {}, false, false},
        {"not a JPEG", testutil::Text("GIF89a...."), false, false},
        {"cut before the scan", Bytes(Good.begin(), Good.begin() + std::ptrdiff_t(Sos)), false, false},
        {"a frame too large", PatchFrameSize(Good, 65500, 65500), false, false},
        {"a frame of no width", PatchFrameSize(Good, 0, 80), false, false},
        {"a bad table after the scan", testutil::WithBadTableAfterScan(Good), true, false},
    };
    for (const auto& Channel : Cases) {
        SCOPED_TRACE(Channel.Name);
        // Guards the table: an empty file must not be listed as readable.
        ASSERT_FALSE(Channel.File.empty() && Channel.Readable);
        TMemoryStream S;
        testutil::Fill(S, Channel.File);
        S.Seek(0, TSeekOrigin::soEnd); // both tests start from the first byte
        std::string HeaderError, DecodeError;
        bool Readable = false, Decodable = false;
        // Each call has its own try block, so an error from the header test does not keep the full
        // decode from running.
        try {
            Readable = IsJpegFrameReadable(S);
            // When it returns without an error, the header test leaves the stream at its start,
            // even though it was called with the position at the end.
            EXPECT_EQ(S.GetPosition(), 0);
        } catch (const EJpegError& E) {
            HeaderError = E.what();
        }
        try {
            Decodable = IsDecodableJpeg(S);
        } catch (const EJpegError& E) {
            DecodeError = E.what();
        }
        // A throw leaves the flag false, so this check does not tell a refusal by error from a
        // plain false. The next block does, by asking for a message whenever there were bytes to
        // refuse.
        EXPECT_EQ(Readable, Channel.Readable) << HeaderError;
        EXPECT_EQ(Decodable, Channel.Decodable) << DecodeError;
        if (!Channel.Readable && !Channel.File.empty()) {
            EXPECT_FALSE(HeaderError.empty());
            // Both tests must fail for the same reason, not merely both fail.
            EXPECT_EQ(HeaderError, DecodeError);
        }
        if (Channel.Readable && !Channel.Decodable) {
            EXPECT_EQ(DecodeError, "Bogus Huffman table definition");
        }
        EXPECT_EQ(testutil::StreamBytes(S), Channel.File);
    }
}

TEST(JpegImageSize, SettingWidthAndHeightOfAnEmptyPicture)
{
    TJpegImage P;
    EXPECT_TRUE(P.Empty());
    EXPECT_EQ(P.CompressionQuality(), 75);
    EXPECT_FALSE(P.ProgressiveEncoding());
    // With one side still 0 there are no pixels, so the picture counts as empty until the height
    // is set as well.
    P.SetWidth(5);
    EXPECT_EQ(P.Width(), 5);
    EXPECT_EQ(P.Height(), 0);
    EXPECT_TRUE(P.Empty());
    P.SetHeight(3);
    EXPECT_EQ(P.Width(), 5);
    EXPECT_EQ(P.Height(), 3);
    EXPECT_EQ(P.BitmapWidth(), 5);
    EXPECT_EQ(P.BitmapHeight(), 3);
    EXPECT_FALSE(P.Empty());
    // One more than 65500, the largest side libjpeg handles. The size is refused at once, not only
    // when the picture is encoded.
    EXPECT_THROW(P.SetWidth(65501), EJpegError);
    EXPECT_THROW(P.SetHeight(1 << 20), EJpegError);
    EXPECT_EQ(P.Width(), 5) << "a refused size leaves the picture as it was";
}

TEST(JpegImageEncode, EmptyPictureAndFailingStreamRaise)
{
    TJpegImage Empty;
    TMemoryStream S;
    EXPECT_THROW(Empty.SaveToStream(S), EJpegError);

    // A stream that takes nothing: its own error comes through.
    struct TFull : TMemoryStream {
        // Reports that none of the bytes were written, as a full disk would. The error expected is
        // EWriteError and not EJpegError, so the encoder must let the stream's exception pass
        // unchanged.
        int64_t Write(const void*, int64_t) override { return 0; }
    } Full;
    TJpegImage P;
    jpegtest::Paint(P, 200, 200, jpegtest::Noise);
    EXPECT_THROW(P.SaveToStream(Full), EWriteError);
}

TEST(JpegImageEncode, ProgressiveWhenAsked)
{
    TJpegImage P;
    jpegtest::Paint(P, 64, 64, jpegtest::Scene);
    P.SetProgressiveEncoding(true);
    const Bytes F = jpegtest::Encode(P);
    const auto M = jpegtest::Markers(F);
    // 0xC2 is the progressive frame header; a baseline file would have 0xC0 instead.
    EXPECT_NE(jpegtest::FindMarker(M, 0xC2), nullptr);
    TJpegImage Back;
    jpegtest::Decode(Back, F);
    EXPECT_GT(jpegtest::Psnr(P, Back), 30.0);
}

// ---- the box filter ----------------------------------------------------------

namespace {

// One CopyRect call: the sizes of both pictures and the rectangle used in each. Right and Bottom
// are exclusive, so a rectangle of the whole picture ends at its width and height.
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
    // These are the n of the unit: a source pixel is Nx units wide and Ny high, and a destination
    // pixel covers Sw by Sh units.
    const int64_t Nx = C.Dst.Right - C.Dst.Left, Ny = C.Dst.Bottom - C.Dst.Top;
    const int64_t Sw = C.Src.Right - C.Src.Left, Sh = C.Src.Bottom - C.Src.Top;
    const int64_t Kx = X - C.Dst.Left, Ky = Y - C.Dst.Top;
    // For "part onto part", Nx is 7 and Sw is 25. Destination column 3 has Kx = 1, so it covers
    // units 5 * 7 + 25 = 60 up to 85, or source columns 8.57 to 12.14.
    const int64_t X0 = C.Src.Left * Nx + Kx * Sw, X1 = X0 + Sw;
    const int64_t Y0 = C.Src.Top * Ny + Ky * Sh, Y1 = Y0 + Sh;
    double Sum = 0;
    for (int64_t J = Y0 / Ny; J * Ny < Y1; ++J) {
        const int64_t Oy = std::min(Y1, (J + 1) * Ny) - std::max(Y0, J * Ny);
        // Visits each source column that shares some width with the footprint. For units 60 to 85
        // these are columns 8 to 12, with overlaps of 3, 7, 7, 7 and 1. They add up to 25, which
        // is Sw.
        for (int64_t I = X0 / Nx; I * Nx < X1; ++I) {
            const int64_t Ox = std::min(X1, (I + 1) * Nx) - std::max(X0, I * Nx);
            Sum += double(Ox * Oy) * S.ScanLine(int32_t(J))[I * 3 + Ch];
        }
    }
    // The overlap areas of a footprint sum to Sw * Sh, so this division gives the weighted mean,
    // for enlarging as well as shrinking.
    return Sum / double(Sw * Sh);
}

} // namespace

TEST(JpegImageCanvas, BoxFilterGivesEachPixelTheMeanItCovers)
{
    const TBoxCase Cases[] = {
        {"shrink by an odd ratio", 37, 23, {0, 0, 37, 23}, 10, 7, {0, 0, 10, 7}},
        {"shrink by five", 40, 30, {0, 0, 40, 30}, 8, 6, {0, 0, 8, 6}},
        {"enlarge", 7, 5, {0, 0, 7, 5}, 20, 13, {0, 0, 20, 13}},
        {"shrink across, enlarge down", 30, 10, {0, 0, 30, 10}, 12, 25, {0, 0, 12, 25}},
        {"same size", 16, 9, {0, 0, 16, 9}, 16, 9, {0, 0, 16, 9}},
        {"part onto part", 37, 23, {5, 3, 30, 20}, 12, 10, {2, 1, 9, 7}},
        {"one pixel high", 200, 1, {0, 0, 200, 1}, 120, 1, {0, 0, 120, 1}},
    };
    for (const auto& Channel : Cases) {
        SCOPED_TRACE(Channel.Name);
        TJpegImage Src, Dst;
        jpegtest::Paint(Src, Channel.SrcW, Channel.SrcH, jpegtest::Noise);
        // A flat value that shows whether CopyRect writes outside its destination rectangle.
        jpegtest::Paint(Dst, Channel.DstW, Channel.DstH, [](int, int, int) { return 7; });
        Dst.Canvas().CopyRect(Channel.Dst, Src.Canvas(), Channel.Src);
        // With equal sizes no averaging is needed, so the copy must be exact. The rectangles may
        // still lie at different places, which is why the check below shifts both coordinates.
        const bool Same = Channel.Dst.Right - Channel.Dst.Left == Channel.Src.Right - Channel.Src.Left &&
                          Channel.Dst.Bottom - Channel.Dst.Top == Channel.Src.Bottom - Channel.Src.Top;
        for (int32_t Y = 0; Y < Channel.DstH; ++Y)
            for (int32_t X = 0; X < Channel.DstW; ++X)
                for (int Ch = 0; Ch < 3; ++Ch) {
                    const int Got = Dst.ScanLine(Y)[X * 3 + Ch];
                    const bool Inside = X >= Channel.Dst.Left && X < Channel.Dst.Right && Y >= Channel.Dst.Top && Y < Channel.Dst.Bottom;
                    if (!Inside) {
                        ASSERT_EQ(Got, 7) << "outside the destination at " << X << "," << Y;
                    } else if (Same) {
                        ASSERT_EQ(Got, Src.ScanLine(Y - Channel.Dst.Top + Channel.Src.Top)[(X - Channel.Dst.Left + Channel.Src.Left) * 3 + Ch]);
                    } else {
                        // A correctly rounded mean is at most half a level away from the exact
                        // one; the small extra term absorbs floating-point error in DirectMean.
                        ASSERT_LE(std::abs(Got - DirectMean(Src, Channel, X, Y, Ch)), 0.5 + 1e-6)
                            << "at " << X << "," << Y << " channel " << Ch;
                    }
                }
    }
}

TEST(JpegImageCanvas, ReducedScaleSourceKeepsPictureCoordinates)
{
    // A picture whose left half is dark and right half light: drawn from a
    // 1/8-scale decode onto two pixels, each takes its own half.
    const Bytes File = jpegtest::MakeJpeg(256, 64, [](int X, int, int) { return X < 128 ? 30 : 220; }, 95);
    TMemoryStream S;
    testutil::Fill(S, File);
    TJpegImage Src;
    Src.LoadFromStream(S, [](TPixelSize) { return TPixelSize{1, 1}; });
    ASSERT_EQ(Src.BitmapWidth(), 32);
    TJpegImage Dst;
    Dst.SetWidth(2);
    Dst.SetHeight(1);
    // The source rectangle is given in full picture coordinates although the bitmap is only 32
    // columns wide. Each destination pixel covers 128 picture columns, which are 16 bitmap
    // columns.
    Dst.Canvas().CopyRect({0, 0, 2, 1}, Src.Canvas(), {0, 0, 256, 64});
    EXPECT_NEAR(Dst.ScanLine(0)[0], 30, 3);
    // Index 3 is the first channel of the second pixel. If the rectangle were taken as bitmap
    // coordinates, the two pixels would not each get their own half.
    EXPECT_NEAR(Dst.ScanLine(0)[3], 220, 3);
}
