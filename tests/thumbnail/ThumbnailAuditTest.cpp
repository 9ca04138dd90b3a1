// The thumbnail audit: the similarity measure on small planes, and whole
// JPEG files made in the test whose embedded thumbnail shows the picture,
// shows it with bars or turned, or shows something else.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "segments/JpegSegments.h"
#include "jpeg/Similarity.h"
#include "jpeg/ThumbnailAudit.h"

using testutil::Bytes;

namespace {

using TPixel = std::function<int(int32_t x, int32_t y, int c)>;

// Value is called once for each sample, row by row, with x as the column and y as the row.
TLumaPlane Plane(int32_t W, int32_t H, const std::function<float(int32_t, int32_t)>& Value)
{
    TLumaPlane p(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            p.At(x, y) = Value(x, y);
    return p;
}

// A landscape of W x H picture pixels, drawn at any thumbnail size: the
// thumbnail's pixel (x, y) of a Tw-wide thumbnail shows the picture's pixel
// (x * W / Tw, ...), point-sampled, which no camera's filter matches exactly.
TPixel View(int32_t W, int32_t Tw, int32_t Left = 0, int32_t Top = 0)
{
    // The lambda captures by value, so it stays valid after View returns. Both axes use the scale
    // W / Tw: with W = 320 and Tw = 160, pixel (10, 20) shows Scene (20, 40). W is the width of
    // the view, which may be wider than the picture, and Left and Top shift it in picture pixels.
    return [=](int32_t x, int32_t y, int c) { return jpegtest::Scene(Left + x * W / Tw, Top + y * W / Tw, c); };
}

// Builds an Exif block and puts it into Jpeg in place of any it has. Orientation 0 writes no
// Orientation tag, and an empty Thumb writes no thumbnail.
Bytes WithThumbnail(const Bytes& Jpeg, const Bytes& Thumb, int Orientation = 0)
{
    TExifData e;
    const std::string make = "Test";
    // An Exif ASCII count includes the closing NUL, so "Test" is stored with 5 bytes.
    e.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, make.c_str(), uint32_t(make.size() + 1)));
    if (Orientation != 0) {
        const uint16_t v = static_cast<uint16_t>(Orientation);
        e.IFD0.Add(std::make_unique<TIFDField_SHORT>(0x0112, &v, 1, false));
    }
    if (!Thumb.empty())
        e.Thumbnail.WriteBuffer(Thumb.data(), int64_t(Thumb.size()));
    TMemoryStream payload, file;
    e.SaveToStream(payload, false);
    testutil::Fill(file, Jpeg);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(ReplaceExifSegments(file, payload.Memory(), uint32_t(payload.Size())));
    return testutil::StreamBytes(file);
}

TThumbnailAudit Audit(const Bytes& File)
{
    TMemoryStream s;
    testutil::Fill(s, File);
    return AuditThumbnail(s);
}

} // namespace

TEST(Similarity, EqualPlanesScoreOneAndInvertedOnesBelowZero)
{
    const TLumaPlane a = Plane(40, 30, [](int32_t x, int32_t y) { return float(jpegtest::Scene(x * 4, y * 4, 1)); });
    const TLumaPlane inverted = Plane(40, 30, [&](int32_t x, int32_t y) { return 255 - a.At(x, y); });
    EXPECT_NEAR(StructuralSimilarity(a, a, 4), 1.0, 1e-9);
    // Inverting turns every rise in brightness into a fall, so the planes vary against each other
    // and the score drops below zero, not just near it.
    EXPECT_LT(StructuralSimilarity(a, inverted, 1), 0.0);
    // Different sizes cannot be compared.
    EXPECT_EQ(StructuralSimilarity(a, Plane(30, 40, [](int32_t, int32_t) { return 0.f; })), 0.0);
}

TEST(Similarity, OneChangedRegionIsNotOutvotedByFlatOnes)
{
    // A flat sky over most of the picture; only the bottom right corner
    // differs, as a retouch or a crop would make it.
    const TLumaPlane sky = Plane(32, 24, [](int32_t, int32_t) { return 180.f; });
    // The changed corner is 8 x 6 = 48 of 768 samples, one sixteenth of the plane. Averaged over
    // everything it hardly counts, so the score stays above 0.8 with 1 as the last argument, while
    // 4 must bring it below 0.5.
    const TLumaPlane changed = Plane(32, 24, [](int32_t x, int32_t y) {
        return x >= 24 && y >= 18 ? float(((x + y) % 2) * 200) : 180.f;
    });
    EXPECT_GT(StructuralSimilarity(sky, changed, 1), 0.8) << "a plain mean hides the change";
    EXPECT_LT(StructuralSimilarity(sky, changed, 4), 0.5);
}

TEST(Similarity, OrientShowsTheStoredPixelsAsTheTagSays)
{
    // Stored:  0 1 2
    //          3 4 5
    const TLumaPlane p = Plane(3, 2, [](int32_t x, int32_t y) { return float(y * 3 + x); });
    // Orientations 5 to 8 swap the sides, so the 3 x 2 plane is shown 2 wide. With 6, a quarter
    // turn clockwise, the stored left column 0, 3 becomes the top row 3, 0. The value 0 is no
    // valid orientation and leaves the plane as stored.
    const struct {
        int Orientation;
        int32_t Width;
        std::vector<float> Shown; // row by row
    } cases[] = {
        {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}},
        {4, 3, {3, 4, 5, 0, 1, 2}}, {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}},
        {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}}, {0, 3, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const TLumaPlane shown = Orient(p, c.Orientation);
        EXPECT_EQ(shown.Width, c.Width) << "orientation " << c.Orientation;
        EXPECT_EQ(shown.Samples, c.Shown) << "orientation " << c.Orientation;
    }
}

TEST(Similarity, ShrinkAveragesAreas)
{
    const TLumaPlane p = Plane(4, 2, [](int32_t x, int32_t) { return x < 2 ? 10.f : 30.f; });
    // The 4 x 2 plane becomes 2 x 1, and each result is the mean of a 2 x 2 block: four tens on
    // the left, four thirties on the right.
    const TLumaPlane s = Shrink(p, 2);
    ASSERT_EQ(s.Width, 2);
    ASSERT_EQ(s.Height, 1);
    EXPECT_EQ(s.Samples, (std::vector<float>{10, 30}));
    EXPECT_EQ(Shrink(p, 8).Samples, p.Samples) << "a small plane stays as it is";
}

// Each case pairs a picture with a thumbnail and names the class the audit must give. Shapes that
// bars, a centred crop or Orientation can explain are Ok, the same shape with other content is
// Stale, a shape left unexplained is Mismatch, and a thumbnail that is absent or unreadable is
// Missing.
TEST(AuditThumbnail, Classes)
{
    // Pictures: 4:3, 16:9, 3:2, and 4:3 stored turned (portrait pixels).
    const Bytes photo = jpegtest::MakeJpeg(320, 240, View(320, 320));
    // The 180 rows are Scene rows 30 to 209, the middle of the 240 that the 4:3 picture shows. The
    // letterboxed thumbnail uses the same Top of 30.
    const Bytes wide = jpegtest::MakeJpeg(320, 180, View(320, 320, 0, 30));
    // At 360 x 240, a 4:3 view of full height is 320 wide and leaves 40 columns over, so the
    // thumbnail of the middle starts at column 20.
    const Bytes wider = jpegtest::MakeJpeg(360, 240, View(360, 360));
    const int32_t bar = 15; // (120 - 90) / 2
    // Rows 0 to 14 and 105 to 119 are black. Row 15 is the first picture row, so bar is taken off
    // y before the view is asked.
    const TPixel letterbox = [&](int32_t x, int32_t y, int c) {
        return y < bar || y >= 120 - bar ? 0 : View(320, 160, 0, 30)(x, y - bar, c);
    };
    // The 4:3 picture as a camera stores it when Orientation 8 turns it
    // into place: 240 x 320 pixels.
    const TPixel upright = [](int32_t x, int32_t y, int c) { return jpegtest::Scene(y, 239 - x, c); };
    // Orientation 8 shows stored pixel (239 - Y, X) at (X, Y). Put into upright, that gives Scene
    // (X, Y), the same landscape as photo.
    const Bytes portrait = jpegtest::MakeJpeg(240, 320, upright);
    // Half the size of the stored portrait, with its pixels turned the same way, so it needs the
    // same Orientation to be shown upright.
    const auto portraitThumb = [&](int32_t x, int32_t y, int c) { return upright(x * 2, y * 2, c); };

    const struct {
        const char* Name;
        Bytes File;
        TAuditClass Expected;
    } cases[] = {
        {"honest, low quality", WithThumbnail(photo, jpegtest::MakeJpeg(160, 120, View(320, 160), 40)), TAuditClass::Ok},
        {"honest, brighter",
         WithThumbnail(photo, jpegtest::MakeJpeg(160, 120, [](int32_t x, int32_t y, int c) {
                           // A constant 12 is added and capped at 255 so that samples stay in
                           // range. Such a shift in brightness must not make a thumbnail count as
                           // stale.
                           return std::min(255, View(320, 160)(x, y, c) + 12);
                       })),
         TAuditClass::Ok},
        {"honest, 16:9 with black bars", WithThumbnail(wide, jpegtest::MakeJpeg(160, 120, letterbox)), TAuditClass::Ok},
        {"honest, the middle of a 3:2 picture in 160 x 120",
         WithThumbnail(wider, jpegtest::MakeJpeg(160, 120, View(320, 160, 20, 0))), TAuditClass::Ok},
        {"honest, a thumbnail larger than the comparison needs",
         WithThumbnail(jpegtest::MakeJpeg(960, 720, View(960, 960)), jpegtest::MakeJpeg(800, 600, View(960, 800))),
         TAuditClass::Ok},
        {"stored as the picture, Orientation 8",
         WithThumbnail(portrait, jpegtest::MakeJpeg(120, 160, portraitThumb), 8), TAuditClass::Ok},
        {"stored as shown, Orientation 8",
         WithThumbnail(portrait, jpegtest::MakeJpeg(160, 120, View(320, 160)), 8), TAuditClass::Ok},
        {"turned, no Orientation to explain it",
         WithThumbnail(photo, jpegtest::MakeJpeg(160, 120, [](int32_t x, int32_t y, int c) {
                           // Mirroring both axes is a half turn. The shape stays 4:3, so only the
                           // content can give it away.
                           return View(320, 160)(159 - x, 119 - y, c);
                       })),
         TAuditClass::Stale},
        {"mirrored", WithThumbnail(photo, jpegtest::MakeJpeg(160, 120, [](int32_t x, int32_t y, int c) {
                                       // Only x is reversed, which makes a mirror image and not a
                                       // turn.
                                       return View(320, 160)(159 - x, y, c);
                                   })),
         TAuditClass::Stale},
        {"the picture is a quarter of the thumbnail's view",
         WithThumbnail(photo, jpegtest::MakeJpeg(160, 120, View(640, 160))),
         TAuditClass::Stale},
        {"another picture", WithThumbnail(photo, jpegtest::MakeJpeg(160, 120, jpegtest::Noise)), TAuditClass::Stale},
        {"16:9 picture, 4:3 thumbnail without bars",
         WithThumbnail(wide, jpegtest::MakeJpeg(100, 75, View(320, 100))), TAuditClass::Mismatch},
        {"16:9 picture, dark but textured edges are no bars",
         WithThumbnail(wide, jpegtest::MakeJpeg(160, 120, [&](int32_t x, int32_t y, int c) {
                           // The edge rows alternate between 0 and 40. They are dark, but not even
                           // enough to pass as bars, so the 4:3 thumbnail does not fit the 16:9
                           // picture.
                           return y < bar || y >= 120 - bar ? ((x + y) % 2) * 40 : letterbox(x, y, c);
                       })),
         TAuditClass::Mismatch},
        {"no Exif block", photo, TAuditClass::Missing},
        {"Exif without thumbnail", WithThumbnail(photo, {}), TAuditClass::Missing},
        {"thumbnail bytes that are no JPEG", WithThumbnail(photo, testutil::Text("\xFF\xD8\xFF\xC0 broken")),
         TAuditClass::Missing},
        {"thumbnail cut short",
         WithThumbnail(photo, [] {
             // Forty bytes still begin like a JPEG but hold no picture. The audit must report this
             // as Missing and not throw.
             Bytes t = jpegtest::MakeJpeg(160, 120, View(320, 160));
             t.resize(40);
             return t;
         }()),
         TAuditClass::Missing},
    };
    for (const auto& c : cases) {
        const TThumbnailAudit a = Audit(c.File);
        // Comparing the names makes a failure print the classes as words.
        EXPECT_EQ(AuditClassName(a.Class), std::string(AuditClassName(c.Expected)))
            << c.Name << ": " << a.Reason << " (similarity " << a.Similarity << ")";
    }
}

TEST(AuditThumbnail, ReportsSizesAndTheFigure)
{
    const Bytes file = WithThumbnail(jpegtest::MakeJpeg(320, 240, View(320, 320)),
                                     jpegtest::MakeJpeg(160, 120, View(320, 160)));
    const TThumbnailAudit a = Audit(file);
    EXPECT_EQ(a.Picture.Width, 320);
    EXPECT_EQ(a.Picture.Height, 240);
    EXPECT_EQ(a.Thumbnail.Width, 160);
    EXPECT_EQ(a.Thumbnail.Height, 120);
    EXPECT_TRUE(a.Compared);
    EXPECT_GE(a.Similarity, MinThumbnailSimilarity);
    EXPECT_LE(a.Similarity, 1.0);
    EXPECT_NE(a.Reason.find("similarity"), std::string::npos) << a.Reason;

    // Without a thumbnail there is nothing to compare, but the picture's own size is still
    // reported.
    const TThumbnailAudit none = Audit(jpegtest::MakeJpeg(64, 48, View(64, 64)));
    EXPECT_FALSE(none.Compared);
    EXPECT_EQ(none.Thumbnail.Width, 0);
    EXPECT_EQ(none.Picture.Width, 64);
    EXPECT_EQ(none.Reason, "no thumbnail");
}

// A thumbnail that does not decode gives a class, but a picture that does not decode leaves
// nothing to judge against, so the audit throws.
TEST(AuditThumbnail, APictureThatDoesNotDecodeThrows)
{
    // An Exif block with a good thumbnail in front of no picture at all.
    Bytes file = WithThumbnail(jpegtest::MakeJpeg(64, 48, View(64, 64)), jpegtest::MakeJpeg(32, 24, View(64, 32)));
    TMemoryStream s;
    // Only the first 40 bytes are loaded, which ends the file inside the Exif block, before any
    // picture data. The min keeps the end iterator in range should the file be shorter.
    testutil::Fill(s, Bytes(file.begin(), file.begin() + std::min<size_t>(file.size(), 40)));
    EXPECT_THROW(AuditThumbnail(s), std::exception);
}
