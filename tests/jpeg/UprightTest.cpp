// Turning the picture upright without re-encoding: the pixels come out as
// the Orientation tag showed them, the tag says 1, everything around the
// picture stays, and a picture whose edge blocks cannot be turned is refused
// unless a trim is asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "exif/ExifBlock.h"
#include "jpeg/Similarity.h"
#include "jpeg/ThumbnailAudit.h"
#include "jpeg/Upright.h"

namespace {

using testutil::Bytes;
using testutil::Concat;
using testutil::Segment;

// A picture with Orientation Value in IFD0 (none for 0), a comment and a
// trailer. 4:2:0, so its blocks are 16 x 16.
Bytes Photo(int32_t W, int32_t H, int Orientation, const Bytes& Trailer)
{
    const Bytes P = jpegtest::MakeJpeg(W, H, [](int32_t X, int32_t Y, int C) { return (X * 7 + Y * 3 + C * 50 + X * Y) & 0xFF; });
    exiftest::TExifBlock B;
    if (Orientation)
        B.IFD({{0x0112, 3, 1, B.W(uint16_t(Orientation))}});
    else
        B.IFD({{0x010F, 2, 4, testutil::Text("Cam")}});
    return Concat({Bytes(P.begin(), P.begin() + 2), Segment(0xE1, B.Data()), Segment(0xFE, testutil::Text("kept")),
                   Bytes(P.begin() + 2, P.end()), Trailer});
}

TLumaPlane LumaOf(const TJpegImage& P)
{
    TLumaPlane L(P.BitmapWidth(), P.BitmapHeight());
    for (int32_t Y = 0; Y < L.Height; ++Y)
        for (int32_t X = 0; X < L.Width; ++X) {
            const uint8_t* Px = P.ScanLine(Y) + 3 * X;
            L.At(X, Y) = 0.299f * Px[0] + 0.587f * Px[1] + 0.114f * Px[2];
        }
    return L;
}

// The pixels as a viewer shows them: turned by the tag.
TLumaPlane Shown(const Bytes& File)
{
    TJpegImage P;
    jpegtest::Decode(P, File);
    TMemoryStream S;
    testutil::Fill(S, File);
    TExifData Exif;
    Exif.LoadFromStream(S);
    return Orient(LumaOf(P), ShownOrientation(Exif));
}

int OrientationOf(const Bytes& File)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    TExifData Exif;
    Exif.LoadFromStream(S);
    return ShownOrientation(Exif);
}

const Bytes Trailer = testutil::Text("motion video follows");

TEST(Upright, EveryOrientationComesOutAsItWasShownWithTheTagAtOne)
{
    for (int Orientation = 1; Orientation <= 8; ++Orientation) {
        SCOPED_TRACE("Orientation " + std::to_string(Orientation));
        const Bytes In = Photo(48, 32, Orientation, Trailer);
        TMemoryStream S;
        testutil::Fill(S, In);
        TUprightOutcome Outcome;
        std::string Error;
        ASSERT_TRUE(TurnUpright(S, false, Outcome, Error)) << Error;
        const Bytes Out = testutil::StreamBytes(S);
        EXPECT_EQ(Outcome.Turned, Orientation != 1);
        EXPECT_EQ(Outcome.Orientation, Orientation);
        if (Orientation == 1) {
            EXPECT_EQ(Out, In);
            continue;
        }
        EXPECT_EQ(OrientationOf(Out), 1);
        const TLumaPlane Before = Shown(In);
        const TLumaPlane After = Shown(Out);
        ASSERT_EQ(After.Width, Before.Width);
        ASSERT_EQ(After.Height, Before.Height);
        // The same DCT blocks, moved: the decoded pixels agree but for the
        // rounding of the inverse DCT and the upsampling of the chroma.
        float Worst = 0;
        for (size_t I = 0; I < Before.Samples.size(); ++I)
            Worst = std::max(Worst, std::abs(Before.Samples[I] - After.Samples[I]));
        EXPECT_LE(Worst, 2.0f);
        // The comment and the trailer stay where they were.
        const Bytes Comment = Segment(0xFE, testutil::Text("kept"));
        EXPECT_NE(std::search(Out.begin(), Out.end(), Comment.begin(), Comment.end()), Out.end());
        EXPECT_TRUE(std::equal(Trailer.begin(), Trailer.end(), Out.end() - long(Trailer.size())));
    }
}

TEST(Upright, EdgeBlocksThatCannotBeTurnedAreRefusedOrTrimmed)
{
    struct TCase {
        int Orientation;
        int32_t W, H;
        const char* Said; // what the refusal says a trim would cut
        int CutW, CutH;
    };
    // 50 x 35: 2 pixels of the width and 3 of the height stand outside whole 16 x 16 blocks.
    const TCase Cases[] = {
        {2, 50, 35, "would cut 2 pixels of its width", 2, 0},
        {3, 50, 35, "would cut 2 pixels of its width and 3 pixels of its height", 2, 3},
        {6, 50, 35, "would cut 3 pixels of its height", 0, 3},
        {8, 50, 35, "would cut 2 pixels of its width", 2, 0},
        {5, 50, 35, nullptr, 0, 0}, // a transpose moves no edge
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE("Orientation " + std::to_string(C.Orientation));
        const Bytes In = Photo(C.W, C.H, C.Orientation, {});
        TMemoryStream S;
        testutil::Fill(S, In);
        TUprightOutcome Outcome;
        std::string Error;
        if (C.Said) {
            EXPECT_FALSE(TurnUpright(S, false, Outcome, Error));
            EXPECT_NE(Error.find(C.Said), std::string::npos) << Error;
            EXPECT_EQ(testutil::StreamBytes(S), In);
        }
        ASSERT_TRUE(TurnUpright(S, true, Outcome, Error)) << Error;
        EXPECT_EQ(Outcome.CutWidth, C.CutW);
        EXPECT_EQ(Outcome.CutHeight, C.CutH);
        TJpegImage P;
        jpegtest::Decode(P, testutil::StreamBytes(S));
        const bool Quarter = C.Orientation >= 5;
        EXPECT_EQ(P.Width(), (Quarter ? C.H - C.CutH : C.W - C.CutW));
        EXPECT_EQ(P.Height(), (Quarter ? C.W - C.CutW : C.H - C.CutH));
    }
}

} // namespace
