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

// Gives Thumb the thumbnail dimensions and draws the whole of Picture into it. The source
// rectangle uses Width() and Height(), not the bitmap size, so a picture decoded at reduced scale
// is addressed with the same coordinates as the full one.
void DrawInto(TJpegImage& Thumb, const TJpegImage& Picture, int32_t Size)
{
    const TPixelSize T = ThumbnailSize(Picture.Width(), Picture.Height(), Size);
    Thumb.SetWidth(T.Width);
    Thumb.SetHeight(T.Height);
    Thumb.Canvas().CopyRect({0, 0, T.Width, T.Height}, Picture.Canvas(), {0, 0, Picture.Width(), Picture.Height()});
}

// Looks at the name of the immediate parent folder, so a photo in a subfolder of "hdr" or "mobile"
// is not picked up.
std::vector<std::filesystem::path> FullSizePhotos()
{
    std::vector<std::filesystem::path> Out;
    for (const auto& P : testutil::CorpusPhotos()) {
        const auto Folder = P.parent_path().filename();
        if (Folder == "hdr" || Folder == "mobile")
            Out.push_back(P);
    }
    return Out;
}

// Returns nullptr both when Tag is absent and when it occurs twice, so a duplicate counts as a
// failure too. The pointer is borrowed from L.
const TCustomIFDField* OnlyField(const TIFDList& L, uint16_t Tag)
{
    const TCustomIFDField* Found = nullptr;
    for (int I = 0; I < L.Count(); ++I)
        if (L.GetField(I)->Tag == Tag) {
            if (Found)
                return nullptr;
            Found = L.GetField(I);
        }
    return Found;
}

// A dynamic_cast of nullptr gives nullptr, so a missing, duplicated or differently typed field
// ends in the same failure. ADD_FAILURE is used because gtest's ASSERT macros need a void
// function; the caller goes on with 0.
uint32_t LongValue(const TIFDList& L, uint16_t Tag)
{
    const auto* F = dynamic_cast<const TIFDField_LONG*>(OnlyField(L, Tag));
    if (!F || F->Values.size() != 1) {
        ADD_FAILURE() << "no single LONG field " << Tag;
        return 0;
    }
    return F->Values[0];
}

} // namespace

TEST(ThumbnailCorpus, ScaledDecodeMatchesTheFullSizeAreaAverage)
{
    const auto Photos = FullSizePhotos();
    REQUIRE_CORPUS(Photos);
    ASSERT_GE(Photos.size(), 6u);
    for (const auto& Path : Photos) {
        TMemoryStream S;
        testutil::Fill(S, testutil::ReadFile(Path));
        TJpegImage Full;
        Full.LoadFromStream(S);
        for (const int32_t Size : {240, 180, 120}) {
            SCOPED_TRACE(Path.filename().string() + " at " + std::to_string(Size));
            // Full is decoded once per photo, but each size decodes again from the first byte,
            // wherever the last decode left the position.
            S.SetPosition(0);
            TJpegImage Scaled;
            LoadPictureForThumbnail(Scaled, S, Size);
            // Width() must report the picture's own width although the bitmap is smaller: for a
            // width of 4000 the bitmap has to stay under 2000.
            EXPECT_EQ(Scaled.Width(), Full.Width());
            EXPECT_LT(Scaled.BitmapWidth(), Full.BitmapWidth() / 2) << "the fast path was not taken";

            // Both thumbnails go through the same drawing, so what differs between them comes from
            // the scaled decode. With a peak of 255, 40 dB is a mean squared error of about 6.5.
            TJpegImage Exact, Fast;
            DrawInto(Exact, Full, Size);
            DrawInto(Fast, Scaled, Size);
            const double Psnr = jpegtest::Psnr(Exact, Fast);
            EXPECT_GE(Psnr, 40.0);
            RecordProperty(Path.filename().string() + "@" + std::to_string(Size), std::to_string(Psnr));
        }
    }
}

TEST(ThumbnailCorpus, WholeUpdateOnEveryPhotoThatDecodes)
{
    const auto Photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(Photos);
    int Updated = 0;
    for (const auto& Path : Photos) {
        SCOPED_TRACE(Path.string());
        const Bytes Original = testutil::ReadFile(Path);
        // Just these photos may fail or return false below; for them the bytes must stay as they
        // were.
        const bool Damaged = Path.parent_path().filename() == "invalid" || Path.filename() == "corrupted.jpg";
        TMemoryStream S;
        testutil::Fill(S, Original);

        TJpegImage Header;
        bool Decodes = false;
        try {
            // The callback answers 1 x 1 whatever it is given. Header later supplies Width() and
            // Height() for the expected tags and thumbnail size, so these must still be the
            // picture's own.
            Decodes = IsDecodableJpeg(S);
            S.SetPosition(0);
            Header.LoadFromStream(S, [](TPixelSize) { return TPixelSize{1, 1}; });
        } catch (const EJpegError& E) {
            ASSERT_TRUE(Damaged) << E.what();
            // S is not rewound after the failed decode; the update has to raise the decoder's
            // error type from wherever the position stands.
            EXPECT_THROW(UpdateThumbnail(S, 240, 90), EJpegError);
            EXPECT_EQ(testutil::StreamBytes(S), Original);
            continue;
        }
        ASSERT_TRUE(Decodes);

        bool Result = false;
        try {
            Result = UpdateThumbnail(S, 240, 90);
        } catch (const std::exception& E) {
            // A damaged Exif block may raise the stream's error; nothing changes.
            EXPECT_TRUE(Damaged) << E.what();
            EXPECT_EQ(testutil::StreamBytes(S), Original);
            continue;
        }
        EXPECT_EQ(S.GetPosition(), 0);
        // False is a third outcome beside success and an exception, and is held to the same rule:
        // damaged photos only, with nothing written.
        if (!Result) {
            EXPECT_TRUE(Damaged);
            EXPECT_EQ(testutil::StreamBytes(S), Original);
            continue;
        }
        ++Updated;

        // SOI, the new Exif segment, no JFIF, and the picture data untouched.
        const Bytes Out = testutil::StreamBytes(S);
        // The last marker listed is taken as the start of scan, and everything from there to the
        // end of the file must be carried over byte for byte.
        const auto Before = jpegtest::Markers(Original), After = jpegtest::Markers(Out);
        ASSERT_FALSE(Before.empty());
        ASSERT_FALSE(After.empty());
        ASSERT_EQ(After[0].Code, 0xE1);
        EXPECT_EQ(After[0].Offset, 2u);
        EXPECT_EQ(jpegtest::FindMarker(After, 0xE0), nullptr);
        const size_t SosBefore = Before.back().Offset, SosAfter = After.back().Offset;
        // Comparing the lengths first matters: std::equal with three iterators reads as many bytes
        // from Out as Original supplies, without a bound of its own.
        ASSERT_EQ(Out.size() - SosAfter, Original.size() - SosBefore);
        EXPECT_TRUE(std::equal(Original.begin() + long(SosBefore), Original.end(), Out.begin() + long(SosAfter)));

        TExifData E;
        ASSERT_TRUE(E.LoadFromStream(S));
        EXPECT_EQ(LongValue(E.ExifIFD, 0xA002), uint32_t(Header.Width()));
        EXPECT_EQ(LongValue(E.ExifIFD, 0xA003), uint32_t(Header.Height()));

        TJpegImage Thumb;
        jpegtest::Decode(Thumb, testutil::StreamBytes(E.Thumbnail));
        const TPixelSize Want = ThumbnailSize(Header.Width(), Header.Height(), 240);
        ASSERT_EQ(Thumb.Width(), Want.Width);
        ASSERT_EQ(Thumb.Height(), Want.Height);

        // It shows this photo: close to what the drawing gives before encoding.
        S.SetPosition(0);
        // S holds the updated file by now, so the original goes back in and the reference is drawn
        // from the photo itself.
        testutil::Fill(S, Original);
        TJpegImage Picture, Drawn;
        LoadPictureForThumbnail(Picture, S, 240);
        Drawn.SetWidth(Want.Width);
        Drawn.SetHeight(Want.Height);
        Drawn.Canvas().CopyRect({0, 0, Want.Width, Want.Height}, Picture.Canvas(),
                                {0, 0, Picture.Width(), Picture.Height()});
        // The limit is lower than the 40 dB above because Thumb has been through lossy JPEG
        // encoding and Drawn has not.
        EXPECT_GT(jpegtest::Psnr(Thumb, Drawn), 25.0);
    }
    RecordProperty("updated", Updated);
    RecordProperty("photos", int(Photos.size()));
    // Damaged photos leave the loop through continue, so without this check a run that updated
    // nothing would pass.
    EXPECT_GT(Updated, 0);
}
