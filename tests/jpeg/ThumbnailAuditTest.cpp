// The thumbnail audit: the similarity measure on small planes, and whole
// JPEG files made in the test whose embedded thumbnail shows the picture,
// shows it with bars or turned, or shows something else.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "common/AuditFixtures.h"
#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "jpeg/Similarity.h"
#include "jpeg/Thumbnail.h"
#include "jpeg/ThumbnailAudit.h"

using auditfixture::WithThumbnail;
using testutil::Bytes;

namespace {

using TPixel = std::function<int(int32_t X, int32_t Y, int C)>;

TLumaPlane Plane(int32_t W, int32_t H, const std::function<float(int32_t, int32_t)>& Value)
{
    TLumaPlane P(W, H);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X)
            P.At(X, Y) = Value(X, Y);
    return P;
}

// A landscape of W x H picture pixels, drawn at any thumbnail size: the
// thumbnail's pixel (x, y) of a Tw-wide thumbnail shows the picture's pixel
// (x * W / Tw, ...), point-sampled, which no camera's filter matches exactly.
TPixel View(int32_t W, int32_t Tw, int32_t Left = 0, int32_t Top = 0)
{
    return [=](int32_t X, int32_t Y, int C) { return jpegtest::Scene(Left + X * W / Tw, Top + Y * W / Tw, C); };
}

TThumbnailAudit Audit(const Bytes& File)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    return AuditThumbnail(S);
}

} // namespace

TEST(Similarity, EqualPlanesScoreOneAndInvertedOnesBelowZero)
{
    const TLumaPlane A = Plane(40, 30, [](int32_t X, int32_t Y) { return float(jpegtest::Scene(X * 4, Y * 4, 1)); });
    const TLumaPlane Inverted = Plane(40, 30, [&](int32_t X, int32_t Y) { return 255 - A.At(X, Y); });
    EXPECT_NEAR(StructuralSimilarity(A, A, 4), 1.0, 1e-9);
    EXPECT_LT(StructuralSimilarity(A, Inverted, 1), 0.0);
    // Different sizes cannot be compared.
    EXPECT_EQ(StructuralSimilarity(A, Plane(30, 40, [](int32_t, int32_t) { return 0.f; })), 0.0);
}

TEST(Similarity, OneChangedRegionIsNotOutvotedByFlatOnes)
{
    // A flat sky over most of the picture; only the bottom right corner
    // differs, as a retouch or a crop would make it.
    const TLumaPlane Sky = Plane(32, 24, [](int32_t, int32_t) { return 180.f; });
    const TLumaPlane Changed = Plane(32, 24, [](int32_t X, int32_t Y) {
        return X >= 24 && Y >= 18 ? float(((X + Y) % 2) * 200) : 180.f;
    });
    EXPECT_GT(StructuralSimilarity(Sky, Changed, 1), 0.8) << "a plain mean hides the change";
    EXPECT_LT(StructuralSimilarity(Sky, Changed, 4), 0.5);
}

TEST(Similarity, NoiseInFlatAreasDoesNotDecide)
{
    // Snow in both, each with a faint texture of its own (about 4 levels):
    // their structure is noise, and only the brightness counts there.
    const auto Snow = [](uint32_t Seed) {
        return Plane(32, 21, [Seed](int32_t X, int32_t Y) {
            return float(236 + 6 * auditfixture::ValueNoise(X / 32.0, Y / 21.0, 32, Seed));
        });
    };
    const TLumaPlane A = Snow(1), B = Snow(2);
    EXPECT_GT(StructuralSimilarity(A, B, 4), 0.95);
    // A small dark object in one of them is structure against none.
    TLumaPlane Leaf = B;
    for (int32_t Y = 8; Y < 10; ++Y)
        for (int32_t X = 20; X < 22; ++X)
            Leaf.At(X, Y) = 90;
    EXPECT_LT(StructuralSimilarity(A, Leaf, 4), 0.7);
    // Brightness still counts where both are flat: snow against dark ground.
    EXPECT_LT(StructuralSimilarity(A, Plane(32, 21, [](int32_t, int32_t) { return 40.f; }), 4), 0.5);
}

TEST(Similarity, OrientShowsTheStoredPixelsAsTheTagSays)
{
    // Stored:  0 1 2
    //          3 4 5
    const TLumaPlane P = Plane(3, 2, [](int32_t X, int32_t Y) { return float(Y * 3 + X); });
    const struct {
        int Orientation;
        int32_t Width;
        std::vector<float> Shown; // row by row
    } Cases[] = {
        {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}},
        {4, 3, {3, 4, 5, 0, 1, 2}}, {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}},
        {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}}, {0, 3, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& C : Cases) {
        const TLumaPlane Shown = Orient(P, C.Orientation);
        EXPECT_EQ(Shown.Width, C.Width) << "orientation " << C.Orientation;
        EXPECT_EQ(Shown.Samples, C.Shown) << "orientation " << C.Orientation;
    }
}

TEST(Similarity, ShrinkAveragesAreas)
{
    const TLumaPlane P = Plane(4, 2, [](int32_t X, int32_t) { return X < 2 ? 10.f : 30.f; });
    const TLumaPlane S = Shrink(P, 2);
    ASSERT_EQ(S.Width, 2);
    ASSERT_EQ(S.Height, 1);
    EXPECT_EQ(S.Samples, (std::vector<float>{10, 30}));
    EXPECT_EQ(Shrink(P, 8).Samples, P.Samples) << "a small plane stays as it is";
}

TEST(AuditThumbnail, Classes)
{
    // Pictures: 4:3, 16:9, 3:2, and 4:3 stored turned (portrait pixels).
    const Bytes Photo = jpegtest::MakeJpeg(320, 240, View(320, 320));
    const Bytes Wide = jpegtest::MakeJpeg(320, 180, View(320, 320, 0, 30));
    const Bytes Wider = jpegtest::MakeJpeg(360, 240, View(360, 360));
    const int32_t Bar = 15; // (120 - 90) / 2
    const TPixel Letterbox = [&](int32_t X, int32_t Y, int C) {
        return Y < Bar || Y >= 120 - Bar ? 0 : View(320, 160, 0, 30)(X, Y - Bar, C);
    };
    // The 4:3 picture as a camera stores it when Orientation 8 turns it
    // into place: 240 x 320 pixels.
    const TPixel Upright = [](int32_t X, int32_t Y, int C) { return jpegtest::Scene(Y, 239 - X, C); };
    const Bytes Portrait = jpegtest::MakeJpeg(240, 320, Upright);
    const auto PortraitThumb = [&](int32_t X, int32_t Y, int C) { return Upright(X * 2, Y * 2, C); };

    struct TCase {
        std::string Name;
        Bytes File;
        TAuditClass Expected;
        std::string Reason = ""; // what the reason starts with, when it matters
    };
    std::vector<TCase> Cases = {
        {"honest, low quality", WithThumbnail(Photo, jpegtest::MakeJpeg(160, 120, View(320, 160), 40)), TAuditClass::Ok},
        {"honest, brighter",
         WithThumbnail(Photo, jpegtest::MakeJpeg(160, 120, [](int32_t X, int32_t Y, int C) {
                           return std::min(255, View(320, 160)(X, Y, C) + 12);
                       })),
         TAuditClass::Ok},
        {"honest, 16:9 with black bars", WithThumbnail(Wide, jpegtest::MakeJpeg(160, 120, Letterbox)), TAuditClass::Ok},
        {"honest, the middle of a 3:2 picture in 160 x 120",
         WithThumbnail(Wider, jpegtest::MakeJpeg(160, 120, View(320, 160, 20, 0))), TAuditClass::Ok},
        {"honest, a thumbnail larger than the comparison needs",
         WithThumbnail(jpegtest::MakeJpeg(960, 720, View(960, 960)), jpegtest::MakeJpeg(800, 600, View(960, 800))),
         TAuditClass::Ok},
        {"stored as the picture, Orientation 8",
         WithThumbnail(Portrait, jpegtest::MakeJpeg(120, 160, PortraitThumb), 8), TAuditClass::Ok},
        {"stored as shown, Orientation 8",
         WithThumbnail(Portrait, jpegtest::MakeJpeg(160, 120, View(320, 160)), 8), TAuditClass::Ok},
        {"turned, no Orientation to explain it",
         WithThumbnail(Photo, jpegtest::MakeJpeg(160, 120, [](int32_t X, int32_t Y, int C) {
                           return View(320, 160)(159 - X, 119 - Y, C);
                       })),
         TAuditClass::Stale},
        {"mirrored", WithThumbnail(Photo, jpegtest::MakeJpeg(160, 120, [](int32_t X, int32_t Y, int C) {
                                       return View(320, 160)(159 - X, Y, C);
                                   })),
         TAuditClass::Stale},
        {"the picture is a quarter of the thumbnail's view",
         WithThumbnail(Photo, jpegtest::MakeJpeg(160, 120, View(640, 160))),
         TAuditClass::Stale},
        {"another picture", WithThumbnail(Photo, jpegtest::MakeJpeg(160, 120, jpegtest::Noise)), TAuditClass::Stale},
        {"16:9 picture, 4:3 thumbnail without bars",
         WithThumbnail(Wide, jpegtest::MakeJpeg(100, 75, View(320, 100))), TAuditClass::Mismatch},
        {"16:9 picture, dark but textured edges are no bars",
         WithThumbnail(Wide, jpegtest::MakeJpeg(160, 120, [&](int32_t X, int32_t Y, int C) {
                           return Y < Bar || Y >= 120 - Bar ? ((X + Y) % 2) * 40 : Letterbox(X, Y, C);
                       })),
         TAuditClass::Mismatch},
        {"no Exif block", Photo, TAuditClass::Missing},
        {"Exif without thumbnail", WithThumbnail(Photo, {}), TAuditClass::Missing, "no thumbnail"},
        {"thumbnail bytes that are no JPEG", WithThumbnail(Photo, testutil::Text("\xFF\xD8\xFF\xC0 broken")),
         TAuditClass::Missing},
        {"thumbnail cut short",
         WithThumbnail(Photo, [] {
             Bytes T = jpegtest::MakeJpeg(160, 120, View(320, 160));
             T.resize(40);
             return T;
         }()),
         TAuditClass::Missing},
        // A broken copy: the thumbnail may be the only whole view left.
        {"picture data cut at half",
         auditfixture::CutAtHalfScan(WithThumbnail(Photo, jpegtest::MakeJpeg(160, 120, View(320, 160)))),
         TAuditClass::Damaged, "the picture data end early"},
        {"picture data cut at half, no thumbnail", auditfixture::CutAtHalfScan(WithThumbnail(Photo, {})),
         TAuditClass::Damaged, "the picture data end early"},
    };
    // Real cameras' sizes, bars and flaws.
    for (auto& P : auditfixture::CameraPhotos())
        Cases.push_back({P.Name, std::move(P.File), P.Class, P.Reason});
    for (const auto& C : Cases) {
        const TThumbnailAudit A = Audit(C.File);
        EXPECT_EQ(AuditClassName(A.Class), std::string(AuditClassName(C.Expected)))
            << C.Name << ": " << A.Reason << " (similarity " << A.Similarity << ")";
        EXPECT_EQ(A.Reason.rfind(C.Reason, 0), 0u) << C.Name << ": " << A.Reason;
    }
}

TEST(AuditThumbnail, ReportsSizesAndTheFigure)
{
    const Bytes File = WithThumbnail(jpegtest::MakeJpeg(320, 240, View(320, 320)),
                                     jpegtest::MakeJpeg(160, 120, View(320, 160)));
    const TThumbnailAudit A = Audit(File);
    EXPECT_EQ(A.Picture.Width, 320);
    EXPECT_EQ(A.Picture.Height, 240);
    EXPECT_EQ(A.Thumbnail.Width, 160);
    EXPECT_EQ(A.Thumbnail.Height, 120);
    EXPECT_TRUE(A.Compared);
    EXPECT_GE(A.Similarity, MinThumbnailSimilarity);
    EXPECT_LE(A.Similarity, 1.0);
    EXPECT_NE(A.Reason.find("similarity"), std::string::npos) << A.Reason;

    const TThumbnailAudit None = Audit(jpegtest::MakeJpeg(64, 48, View(64, 64)));
    EXPECT_FALSE(None.Compared);
    EXPECT_EQ(None.Thumbnail.Width, 0);
    EXPECT_EQ(None.Picture.Width, 64);
    EXPECT_EQ(None.Reason, "no thumbnail");
}

TEST(AuditThumbnail, APictureThatDoesNotDecodeThrows)
{
    // An Exif block with a good thumbnail in front of no picture at all.
    Bytes File = WithThumbnail(jpegtest::MakeJpeg(64, 48, View(64, 64)), jpegtest::MakeJpeg(32, 24, View(64, 32)));
    TMemoryStream S;
    testutil::Fill(S, Bytes(File.begin(), File.begin() + std::min<size_t>(File.size(), 40)));
    EXPECT_THROW(AuditThumbnail(S), std::exception);
}


TEST(JudgeEmbeddedPicture, TellsTheWayAndWhereThePictureLiesInItsOwnPixels)
{
    // A 16:9 picture in a 4:3 preview larger than the comparison needs, with
    // bars of 96 rows above and below: the area comes back in the preview's
    // pixels, not in those of the smaller plane it was compared at.
    const Bytes Wide = jpegtest::MakeJpeg(640, 360, View(640, 640, 0, 60));
    const Bytes Preview = jpegtest::MakeJpeg(1024, 768, [](int32_t X, int32_t Y, int C) {
        return Y < 96 || Y >= 672 ? 0 : View(640, 1024, 0, 60)(X, Y - 96, C);
    });
    TMemoryStream PreviewStream;
    testutil::Fill(PreviewStream, Preview);
    TJpegImage Embedded;
    LoadEmbeddedPicture(Embedded, PreviewStream);
    ASSERT_EQ(Embedded.Width(), 1024);
    EXPECT_LE(Embedded.BitmapWidth(), MaxCompareSide) << "decoded no larger than it is compared";
    TMemoryStream PictureStream;
    testutil::Fill(PictureStream, Wide);
    TJpegImage Picture;
    LoadPictureForThumbnail(Picture, PictureStream, PictureSideFor(Embedded));

    const TPictureVerdict V = JudgeEmbeddedPicture(Picture, 1, Embedded);
    EXPECT_EQ(AuditClassName(V.Class), std::string("ok")) << V.Reason;
    EXPECT_EQ(V.Fit, TPictureFit::Bars);
    EXPECT_EQ(V.Orientation, 1);
    EXPECT_EQ(V.Area.Left, 0);
    EXPECT_EQ(V.Area.Right, 1024);
    EXPECT_NEAR(V.Area.Top, 96, 2);
    EXPECT_NEAR(V.Area.Bottom, 672, 2);

    // The same preview against a picture of the preview's own shape: no bars
    // explain it.
    TMemoryStream OtherStream;
    testutil::Fill(OtherStream, jpegtest::MakeJpeg(640, 320, View(640, 640)));
    TJpegImage Other;
    LoadPictureForThumbnail(Other, OtherStream, PictureSideFor(Embedded));
    const TPictureVerdict M = JudgeEmbeddedPicture(Other, 1, Embedded);
    EXPECT_EQ(AuditClassName(M.Class), std::string("mismatch")) << M.Reason;
    EXPECT_FALSE(M.Compared);
}

namespace {

using auditfixture::TRgb;
using auditfixture::TScene;

TScene Grey(const TScene& Scene)
{
    return [=](double U, double V) {
        const TRgb C = Scene(U, V);
        const int Y = static_cast<int>(std::lround(0.299 * C[0] + 0.587 * C[1] + 0.114 * C[2]));
        return TRgb{Y, Y, Y};
    };
}

// Scene exposed Stops brighter (darker when negative): linear light times 2^Stops.
TScene Exposed(const TScene& Scene, double Stops)
{
    const auto Channel = [Stops](int V) {
        const double C = V / 255.0;
        const double Linear = (C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4)) * std::pow(2.0, Stops);
        const double S = Linear <= 0.0031308 ? Linear * 12.92 : 1.055 * std::pow(std::min(Linear, 1.0), 1 / 2.4) - 0.055;
        return std::clamp(static_cast<int>(std::lround(S * 255)), 0, 255);
    };
    return [=](double U, double V) {
        const TRgb C = Scene(U, V);
        return TRgb{Channel(C[0]), Channel(C[1]), Channel(C[2])};
    };
}

// Scene as an Adobe CMYK (or YCCK) file stores it: inverted inks, no black.
Bytes InkPicture(int32_t W, int32_t H, const TScene& Scene, J_COLOR_SPACE FileSpace)
{
    Bytes Samples(size_t(W) * H * 4);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
            const TRgb C = Scene((X + 0.5) / W, (Y + 0.5) / H);
            uint8_t* P = &Samples[(size_t(Y) * W + X) * 4];
            for (size_t I = 0; I < 3; ++I)
                P[I] = static_cast<uint8_t>(C[I]);
            P[3] = 255;
        }
    jpegtest::TRawOptions O;
    O.InSpace = JCS_CMYK;
    O.Components = 4;
    O.FileSpace = FileSpace;
    O.Quality = 90;
    return jpegtest::EncodeRaw(Samples, W, H, O);
}

} // namespace

TEST(AuditThumbnail, ColourAndLightness)
{
    using auditfixture::Landscape;
    const auto Thumb = [](const TScene& Scene) { return auditfixture::Thumbnail({}, Scene); };
    const Bytes Colourful = auditfixture::Picture(320, 240, Landscape);
    const struct {
        const char* Name;
        Bytes File;
        TAuditClass Expected;
        const char* Reason;
    } Cases[] = {
        {"honest, colourful", WithThumbnail(Colourful, Thumb(Landscape)), TAuditClass::Ok, "similarity "},
        {"honest, re-encoded at quality 50",
         WithThumbnail(auditfixture::Picture(320, 240, Landscape, 50), Thumb(Landscape)), TAuditClass::Ok,
         "similarity "},
        {"colour picture, greyscale thumbnail", WithThumbnail(Colourful, Thumb(Grey(Landscape))), TAuditClass::Stale,
         "the thumbnail has other colours (colour difference "},
        {"greyscale picture, colour thumbnail",
         WithThumbnail(auditfixture::Picture(320, 240, Grey(Landscape)), Thumb(Landscape)), TAuditClass::Stale,
         "the thumbnail has other colours (colour difference "},
        {"thumbnail 1.5 EV darker", WithThumbnail(Colourful, Thumb(Exposed(Landscape, -1.5))), TAuditClass::Stale,
         "the thumbnail is darker (colour difference "},
        {"picture 1.5 EV darker",
         WithThumbnail(auditfixture::Picture(320, 240, Exposed(Landscape, -1.5)), Thumb(Landscape)),
         TAuditClass::Stale, "the thumbnail is brighter (colour difference "},
        {"CMYK picture, honest thumbnail", WithThumbnail(InkPicture(320, 240, Landscape, JCS_CMYK), Thumb(Landscape)),
         TAuditClass::Ok, "similarity "},
        {"YCCK picture, honest thumbnail", WithThumbnail(InkPicture(320, 240, Landscape, JCS_YCCK), Thumb(Landscape)),
         TAuditClass::Ok, "similarity "},
        // Converted without its profile, an ink picture's colours are not to
        // be trusted: its lightness alone is compared.
        {"CMYK picture, greyscale thumbnail",
         WithThumbnail(InkPicture(320, 240, Landscape, JCS_CMYK), Thumb(Grey(Landscape))), TAuditClass::Ok,
         "similarity "},
        {"CMYK picture, thumbnail 1.5 EV darker",
         WithThumbnail(InkPicture(320, 240, Landscape, JCS_CMYK), Thumb(Exposed(Landscape, -1.5))),
         TAuditClass::Stale, "the thumbnail is darker (colour difference "},
    };
    for (const auto& C : Cases) {
        const TThumbnailAudit A = Audit(C.File);
        EXPECT_EQ(AuditClassName(A.Class), std::string(AuditClassName(C.Expected)))
            << C.Name << ": " << A.Reason << " (colour difference " << A.ColourDifference << ")";
        EXPECT_EQ(A.Reason.rfind(C.Reason, 0), 0u) << C.Name << ": " << A.Reason;
    }
}

TEST(AuditThumbnail, FramesAndTightThumbnails)
{
    using auditfixture::Landscape;
    using auditfixture::Picture;
    using auditfixture::TThumbnailView;
    // Finer than the landscape: a thumbnail 5 % tighter than its picture
    // fails the similarity unless the middle of the picture is tried.
    const TScene Fine = [](double U, double V) {
        TRgb C = Landscape(U, V);
        const double N = 50 * auditfixture::ValueNoise(U, V, 24, 3) + 30 * auditfixture::ValueNoise(U, V, 48, 5);
        for (int& X : C)
            X = std::clamp(static_cast<int>(X + N), 0, 255);
        return C;
    };
    const TScene Other = [](double U, double V) { return Landscape(1 - U, 1 - V); };
    // A W x H thumbnail of Scene inside a black frame of the given widths.
    const auto Framed = [](int32_t W, int32_t H, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                           const TScene& Scene) {
        return jpegtest::MakeJpeg(W, H, [=](int32_t X, int32_t Y, int C) {
            if (X < Left || Y < Top || X >= W - Right || Y >= H - Bottom)
                return 0;
            return Scene((X - Left + 0.5) / (W - Left - Right), (Y - Top + 0.5) / (H - Top - Bottom))[size_t(C)];
        });
    };
    // The middle of the frame without Cut of each side's length.
    const auto Tight = [](double Cut) {
        TThumbnailView V;
        V.Left = V.Top = Cut / 2;
        V.Right = V.Bottom = 1 - Cut / 2;
        return V;
    };
    const Bytes Wide = Picture(1500, 1000, Landscape);
    const Bytes FinePicture = Picture(1200, 900, Fine);
    const struct {
        const char* Name;
        Bytes File;
        TAuditClass Expected;
        const char* Has; // in the reason
    } Cases[] = {
        // A DSLR's 160 x 120 thumbnail of a 3:2 picture inside a frame (154 x 103 inside).
        {"3:2 picture framed in 160 x 120", WithThumbnail(Wide, Framed(160, 120, 3, 8, 3, 9, Landscape)),
         TAuditClass::Ok, ", a dark frame"},
        {"4:3 picture framed in 160 x 120", WithThumbnail(Picture(1200, 900, Landscape), Framed(160, 120, 4, 4, 4, 4, Landscape)),
         TAuditClass::Ok, "similarity "},
        {"a frame around another picture", WithThumbnail(Wide, Framed(160, 120, 3, 8, 3, 9, Other)),
         TAuditClass::Stale, "similarity "},
        {"a frame around a part of another shape", WithThumbnail(Wide, Framed(160, 120, 3, 3, 3, 3, Landscape)),
         TAuditClass::Mismatch, "thumbnail 160 x 120"},
        {"thumbnail 2.5 % tighter, alike as it is",
         WithThumbnail(FinePicture, auditfixture::Thumbnail(Tight(0.025), Fine)), TAuditClass::Ok, "similarity "},
        {"thumbnail 5 % tighter", WithThumbnail(FinePicture, auditfixture::Thumbnail(Tight(0.05), Fine)),
         TAuditClass::Ok, " % tighter"},
        {"thumbnail 10 % tighter", WithThumbnail(FinePicture, auditfixture::Thumbnail(Tight(0.10), Fine)),
         TAuditClass::Stale, "similarity "},
        // An editor's crop of the middle: the old thumbnail shows more than
        // the picture, which no zoom into the picture explains.
        {"picture cut to its middle 90 %",
         WithThumbnail(Picture(1080, 810, [&](double U, double V) { return Fine(0.05 + 0.9 * U, 0.05 + 0.9 * V); }),
                       auditfixture::Thumbnail({}, Fine)),
         TAuditClass::Stale, "similarity "},
        {"picture cut to its middle 95 %",
         WithThumbnail(Picture(1140, 855, [&](double U, double V) { return Fine(0.025 + 0.95 * U, 0.025 + 0.95 * V); }),
                       auditfixture::Thumbnail({}, Fine)),
         TAuditClass::Stale, "similarity "},
    };
    for (const auto& C : Cases) {
        const TThumbnailAudit A = Audit(C.File);
        EXPECT_EQ(AuditClassName(A.Class), std::string(AuditClassName(C.Expected))) << C.Name << ": " << A.Reason;
        EXPECT_NE(A.Reason.find(C.Has), std::string::npos) << C.Name << ": " << A.Reason;
    }
}
