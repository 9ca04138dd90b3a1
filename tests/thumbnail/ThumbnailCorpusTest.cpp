// The thumbnail update on real photos: the scaled decode against a true area
// average, and the whole update on every sample photo.

#include <gtest/gtest.h>

#include <string>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "segments/JpegSegments.h"
#include "jpeg/Thumbnail.h"

using jpegtest::Bytes;

namespace {

// Target size and source rectangle both come from Width() and Height(), which give the full
// picture size even after a scaled decode. A full and a scaled bitmap are therefore drawn to the
// same thumbnail size and can be compared pixel by pixel.
void DrawInto(TJpegImage& Thumb, const TJpegImage& Picture, int32_t Size)
{
    const TPixelSize t = ThumbnailSize(Picture.Width(), Picture.Height(), Size);
    Thumb.SetWidth(t.Width);
    Thumb.SetHeight(t.Height);
    Thumb.Canvas().CopyRect({0, 0, t.Width, t.Height}, Picture.Canvas(), {0, 0, Picture.Width(), Picture.Height()});
}

// Selects by the name of the folder directly above the photo; photos in other folders are left
// out.
std::vector<std::filesystem::path> FullSizePhotos()
{
    std::vector<std::filesystem::path> out;
    for (const auto& p : testutil::CorpusPhotos()) {
        const auto folder = p.parent_path().filename();
        if (folder == "hdr" || folder == "mobile")
            out.push_back(p);
    }
    return out;
}

// Returns null both when the tag is absent and when it occurs more than once, so a caller that
// gets a field knows it is the only one.
const TCustomIFDField* OnlyField(const TIFDList& L, uint16_t Tag)
{
    const TCustomIFDField* found = nullptr;
    for (int i = 0; i < L.Count(); ++i)
        if (L.GetField(i)->Tag == Tag) {
            if (found)
                return nullptr;
            found = L.GetField(i);
        }
    return found;
}

// A dynamic_cast of null gives null, so one check covers a missing tag, a duplicate and a field of
// another type. The failure is recorded with ADD_FAILURE because an ASSERT cannot leave a function
// that returns a value; the 0 only lets the test go on.
uint32_t LongValue(const TIFDList& L, uint16_t Tag)
{
    const auto* f = dynamic_cast<const TIFDField_LONG*>(OnlyField(L, Tag));
    if (!f || f->Values.size() != 1) {
        ADD_FAILURE() << "no single LONG field " << Tag;
        return 0;
    }
    return f->Values[0];
}

} // namespace

TEST(ThumbnailCorpus, ScaledDecodeMatchesTheFullSizeAreaAverage)
{
    const auto photos = FullSizePhotos();
    REQUIRE_CORPUS(photos);
    ASSERT_GE(photos.size(), 6u);
    for (const auto& path : photos) {
        TMemoryStream s;
        testutil::Fill(s, testutil::ReadFile(path));
        TJpegImage full;
        full.LoadFromStream(s);
        for (const int32_t size : {240, 180, 120}) {
            SCOPED_TRACE(path.filename().string() + " at " + std::to_string(size));
            // The full decode and each earlier size have read from s, so it is rewound before
            // every load.
            s.SetPosition(0);
            TJpegImage scaled;
            LoadPictureForThumbnail(scaled, s, size);
            EXPECT_EQ(scaled.Width(), full.Width());
            // Had the loader fallen back to a full decode, both drawings would come from the same
            // pixels and the PSNR check below would prove nothing.
            EXPECT_LT(scaled.BitmapWidth(), full.BitmapWidth() / 2) << "the fast path was not taken";

            TJpegImage exact, fast;
            DrawInto(exact, full, size);
            DrawInto(fast, scaled, size);
            const double psnr = jpegtest::Psnr(exact, fast);
            EXPECT_GE(psnr, 40.0);
            RecordProperty(path.filename().string() + "@" + std::to_string(size), std::to_string(psnr));
        }
    }
}

// Each photo ends in one of three ways: an exception, a false result or an update. The first two
// are accepted only for photos known to be damaged, and the stream must then hold its original
// bytes.
TEST(ThumbnailCorpus, WholeUpdateOnEveryPhotoThatDecodes)
{
    const auto photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(photos);
    int updated = 0;
    for (const auto& path : photos) {
        SCOPED_TRACE(path.string());
        const Bytes original = testutil::ReadFile(path);
        const bool damaged = path.parent_path().filename() == "invalid" || path.filename() == "corrupted.jpg";
        TMemoryStream s;
        testutil::Fill(s, original);

        TJpegImage header;
        bool decodes = false;
        try {
            decodes = IsDecodableJpeg(s);
            s.SetPosition(0);
            // Only Width() and Height() of this image are used later, so the callback answers with
            // a 1 x 1 size.
            header.LoadFromStream(s, [](TPixelSize) { return TPixelSize{1, 1}; });
        } catch (const EJpegError& e) {
            ASSERT_TRUE(damaged) << e.what();
            // What the plain decode rejects, the update must reject with the same kind of error.
            EXPECT_THROW(UpdateThumbnail(s, 240, 90), EJpegError);
            EXPECT_EQ(testutil::StreamBytes(s), original);
            continue;
        }
        ASSERT_TRUE(decodes);

        bool result = false;
        try {
            result = UpdateThumbnail(s, 240, 90);
        } catch (const std::exception& e) {
            // A damaged Exif block may raise the stream's error; nothing changes.
            EXPECT_TRUE(damaged) << e.what();
            EXPECT_EQ(testutil::StreamBytes(s), original);
            continue;
        }
        EXPECT_EQ(s.GetPosition(), 0);
        if (!result) {
            EXPECT_TRUE(damaged);
            EXPECT_EQ(testutil::StreamBytes(s), original);
            continue;
        }
        ++updated;

        // SOI, the new Exif segment, no JFIF, and the picture data untouched.
        const Bytes out = testutil::StreamBytes(s);
        const auto before = jpegtest::Markers(original), after = jpegtest::Markers(out);
        ASSERT_FALSE(before.empty());
        ASSERT_FALSE(after.empty());
        // The marker list leaves out SOI, so its first entry is the segment at offset 2, right
        // behind the two SOI bytes.
        ASSERT_EQ(after[0].Code, 0xE1);
        EXPECT_EQ(after[0].Offset, 2u);
        EXPECT_EQ(jpegtest::FindMarker(after, 0xE0), nullptr);
        // The last marker in each list is taken as SOS. The distance from there to the end of the
        // file must be equal before the bytes are compared.
        const size_t sosBefore = before.back().Offset, sosAfter = after.back().Offset;
        ASSERT_EQ(out.size() - sosAfter, original.size() - sosBefore);
        EXPECT_TRUE(std::equal(original.begin() + long(sosBefore), original.end(), out.begin() + long(sosAfter)));

        TExifData e;
        ASSERT_TRUE(e.LoadFromStream(s));
        // The block must state the size of the whole picture, not that of the thumbnail.
        EXPECT_EQ(LongValue(e.ExifIFD, 0xA002), uint32_t(header.Width()));
        EXPECT_EQ(LongValue(e.ExifIFD, 0xA003), uint32_t(header.Height()));

        TJpegImage thumb;
        jpegtest::Decode(thumb, testutil::StreamBytes(e.Thumbnail));
        const TPixelSize want = ThumbnailSize(header.Width(), header.Height(), 240);
        ASSERT_EQ(thumb.Width(), want.Width);
        ASSERT_EQ(thumb.Height(), want.Height);

        // It shows this photo: close to what the drawing gives before encoding.
        s.SetPosition(0);
        // The original photo is loaded again, so the reference drawing does not depend on the
        // updated file.
        testutil::Fill(s, original);
        TJpegImage picture, drawn;
        LoadPictureForThumbnail(picture, s, 240);
        drawn.SetWidth(want.Width);
        drawn.SetHeight(want.Height);
        drawn.Canvas().CopyRect({0, 0, want.Width, want.Height}, picture.Canvas(),
                                {0, 0, picture.Width(), picture.Height()});
        // The limit is lower than the 40 used for the two unencoded drawings, because the
        // thumbnail has also been through lossy JPEG encoding.
        EXPECT_GT(jpegtest::Psnr(thumb, drawn), 25.0);
    }
    RecordProperty("updated", updated);
    RecordProperty("photos", int(photos.size()));
    // Without this check the test would pass even if every photo left the loop early.
    EXPECT_GT(updated, 0);
}
