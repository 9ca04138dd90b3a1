// The list of a photo's pictures and their audit, on files built here: MPF's
// large thumbnails listed (and no other image of the index), and a preview
// of another picture called stale even beside an honest Exif thumbnail.

#include <gtest/gtest.h>

#include "pictures/PictureTestSupport.h"

using namespace picturetest;

TEST(PhotoPictures, MpfListsItsLargeThumbnailsOnly)
{
    const Bytes Large = View(640, 480);
    const Bytes Other = View(64, 48);
    const Bytes File = picturetest::MpfFile(Photo(1024, 768), {{0x00010001, Large}, {0x00000000, Other},
                                                               {0x00010002, Large}});
    const auto Pictures = List(File);
    ASSERT_EQ(Pictures.size(), 3u); // the Exif thumbnail, then MPF images 2 and 4
    EXPECT_EQ(Pictures[0].Kind, TPictureKind::ExifThumbnail);
    for (size_t I : {1u, 2u}) {
        EXPECT_EQ(Pictures[I].Kind, TPictureKind::Mpf);
        EXPECT_EQ(Pictures[I].Rebuild, TPictureRebuild::InPlace);
        EXPECT_EQ(Pictures[I].Jpeg, Large);
        EXPECT_EQ(Bytes(File.begin() + Pictures[I].FileAt, File.begin() + Pictures[I].FileAt + int64_t(Large.size())),
                  Large);
    }
    EXPECT_EQ(Pictures[1].Where, "MPF image 2");
    EXPECT_EQ(Pictures[2].Where, "MPF image 4");
}

TEST(PictureAudit, AnotherPicturesPreviewIsStaleAndOutweighsAnHonestThumbnail)
{
    // Same shape, other content: only the similarity tells.
    const Bytes File = picturetest::MpfFile(Photo(1024, 768),
                                            {{0x00010001, auditfixture::Thumbnail({640, 480}, auditfixture::Snow(3))}});
    TAuditClass Class = TAuditClass::Ok;
    const auto Pictures = Audit(File, Class);
    EXPECT_EQ(Class, TAuditClass::Stale);
    ASSERT_EQ(Pictures.size(), 2u);
    EXPECT_EQ(Pictures[0].Kind, TPictureKind::ExifThumbnail);
    EXPECT_EQ(Pictures[0].Class, TAuditClass::Ok);
    EXPECT_EQ(Pictures[1].Class, TAuditClass::Stale);
    EXPECT_EQ(PictureFinding(Pictures[1]), "the MPF large thumbnail shows another picture");
}

TEST(PictureRefresh, APictureNoQualityFitsIsNamedAndLeftAsItIs)
{
    // A flat large thumbnail at the lowest quality takes few bytes; the
    // noisy scene the picture shows takes more at any quality.
    TJpegImage Flat;
    jpegtest::Paint(Flat, 640, 480, [](int32_t, int32_t, int) { return 128; });
    const Bytes Large = jpegtest::Encode(Flat, 1);
    const auto Noisy = [](int32_t X, int32_t Y, int C) {
        return (jpegtest::Scene(X / 4, Y / 4, C) * 3 + jpegtest::Noise(X, Y, C)) / 4;
    };
    const Bytes Primary = auditfixture::WithThumbnail(jpegtest::MakeJpeg(1024, 768, Noisy), {});
    const Bytes File = MpfFile(Primary, {{0x00010001, Large}});
    TMemoryStream S;
    testutil::Fill(S, File);
    TThumbnailUsed Used;
    ASSERT_TRUE(UpdateThumbnail(S, 160, 90, &Used));
    ASSERT_EQ(Used.Pictures.size(), 1u);
    EXPECT_EQ(Used.Pictures[0].Kind, TPictureKind::Mpf);
    EXPECT_FALSE(Used.Pictures[0].Rebuilt);
    EXPECT_EQ(Used.Pictures[0].Reason, "no JPEG of its size fits its " + std::to_string(Large.size()) + " bytes");
    EXPECT_EQ(StillShowsTheOldPicture(Used.Pictures[0].Kind), "the MPF large thumbnail still shows the old picture");
    const Bytes Out = testutil::StreamBytes(S);
    EXPECT_TRUE(std::equal(Large.begin(), Large.end(), Out.end() - std::ptrdiff_t(Large.size())));
}
