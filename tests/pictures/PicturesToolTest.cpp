// The list and the audit against real files and real tools: pictures
// found where exiftool finds them, and a Photoshop thumbnail that exiftool
// wrote judged before and after a crop by jpegtran.

#include <gtest/gtest.h>

#include "pictures/PictureTestSupport.h"
#include "exif/ExifBlock.h"
#include "segments/PhotoshopResources.h"

namespace fs = std::filesystem;
using namespace picturetest;

TEST(PhotoPictures, CorpusPicturesAreWhereExiftoolFindsThem)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    REQUIRE_EXIFTOOL();
    const struct {
        const char* File;
        TPictureKind Kind;
        const char* Tag;
    } Cases[] = {
        {"exif-org/nikon-e950.jpg", TPictureKind::Photoshop, "PhotoshopThumbnail"},
        {"xmp/BlueSquare.jpg", TPictureKind::Photoshop, "PhotoshopThumbnail"},
        {"tests/87_OSError.jpg", TPictureKind::MakerNote, "PreviewImage"},  // Nikon's preview IFD
        {"tests/36-memory_error.jpg", TPictureKind::MakerNote, "PreviewImage"}, // Casio: a pair and 0x2000, one picture
        {"tests/35-empty.jpg", TPictureKind::MakerNote, "PreviewImage"},
        {"corrupted.jpg", TPictureKind::MakerNote, "PreviewImage"}, // Olympus, behind the picture data
    };
    for (const auto& C : Cases) {
        const fs::path Path = testutil::CorpusDir() / C.File;
        ASSERT_TRUE(fs::exists(Path)) << C.File;
        const Bytes File = testutil::ReadFile(Path);
        const auto Pictures = List(File);
        std::vector<const TPhotoPicture*> OfKind;
        for (const auto& P : Pictures)
            if (P.Kind == C.Kind)
                OfKind.push_back(&P);
        ASSERT_EQ(OfKind.size(), 1u) << C.File;
        EXPECT_EQ(OfKind[0]->Jpeg, RunTool("exiftool -b -" + std::string(C.Tag) + " " + picturetest::Quoted(Path)))
            << C.File;
        if (OfKind[0]->Rebuild == TPictureRebuild::InPlace) {
            EXPECT_EQ(Bytes(File.begin() + OfKind[0]->FileAt,
                            File.begin() + OfKind[0]->FileAt + int64_t(OfKind[0]->Jpeg.size())),
                      OfKind[0]->Jpeg)
                << C.File;
        }
    }
}

TEST(PictureAudit, HonestPicturesAreOkAndACropNamesEachOne)
{
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    // An honest Photoshop thumbnail, written by exiftool.
    testutil::WriteFile(Dir / "photo.jpg", Photo(1200, 900));
    testutil::WriteFile(Dir / "t.jpg", View(128, 96));
    RunTool("cd " + picturetest::Quoted(Dir.Path()) +
            " && exiftool -q -overwrite_original '-PhotoshopThumbnail<=t.jpg' photo.jpg && "
            "jpegtran -copy all -crop 840x900+0+0 -outfile crop.jpg photo.jpg");
    const Bytes Honest = testutil::ReadFile(Dir / "photo.jpg");
    const Bytes Cropped = testutil::ReadFile(Dir / "crop.jpg");
    // An MPF file of the same photo, and of it cropped (the large thumbnail
    // put behind the cropped picture by hand, as a camera's file would be).
    const Bytes Large = View(640, 480);
    const Bytes HonestMpf = picturetest::MpfFile(Honest, {{0x00010001, Large}});
    const Bytes CroppedMpf = picturetest::MpfFile(Cropped, {{0x00010001, Large}});

    const struct {
        const char* Name;
        const Bytes& File;
        bool Lies;
    } Cases[] = {{"honest", Honest, false},
                 {"cropped", Cropped, true},
                 {"honest MPF", HonestMpf, false},
                 {"cropped MPF", CroppedMpf, true}};
    for (const auto& C : Cases) {
        TAuditClass Class = TAuditClass::Missing;
        const auto Pictures = Audit(C.File, Class);
        EXPECT_EQ(Class != TAuditClass::Ok, C.Lies) << C.Name;
        const TPictureAudit* Photoshop = Find(Pictures, TPictureKind::Photoshop);
        ASSERT_NE(Photoshop, nullptr) << C.Name;
        EXPECT_EQ(Photoshop->Size.Width, 128) << C.Name;
        EXPECT_EQ(Photoshop->Lies(), C.Lies) << C.Name << ": " << Photoshop->Reason;
        if (C.Lies) {
            EXPECT_EQ(PictureFinding(*Photoshop), "the Photoshop thumbnail does not have the picture's shape");
        }
        if (&C.File == &HonestMpf || &C.File == &CroppedMpf) {
            const TPictureAudit* Mpf = Find(Pictures, TPictureKind::Mpf);
            ASSERT_NE(Mpf, nullptr) << C.Name;
            EXPECT_EQ(Mpf->Lies(), C.Lies) << C.Name << ": " << Mpf->Reason;
        }
    }
}


namespace {

// The bytes from the first SOS on, and the Photoshop resources but the
// thumbnail: what the update leaves as it was.
Bytes FromScan(const Bytes& File)
{
    const auto Markers = jpegtest::Markers(File);
    return Markers.empty() ? Bytes{} : Bytes(File.begin() + std::ptrdiff_t(Markers.back().Offset), File.end());
}

std::vector<Bytes> OtherResources(const Bytes& File)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    const std::vector<uint8_t> Data = ExtractPhotoshopResources(S);
    std::vector<Bytes> Out;
    const auto Resources = ReadImageResources(Data.data(), Data.size());
    EXPECT_TRUE(Resources);
    for (const auto& R : *Resources)
        if (R.Id != resThumbnail)
            Out.emplace_back(Data.begin() + std::ptrdiff_t(R.At), Data.begin() + std::ptrdiff_t(R.End));
    return Out;
}

// Jpeg with an Exif block (little-endian) whose IFD0 names the maker CASIO
// and whose maker note ("QVC\0", an IFD at 6: a value of its own, and
// Preview, right behind the note, by its TIFF offset (0x0004) and length
// (0x0003)).
Bytes CasioPhoto(const Bytes& Jpeg, const Bytes& Preview)
{
    exiftest::TExifBlock B(false);
    const uint32_t Make = 8 + 2 + 2 * 12 + 4, ExifIFD = Make + 6, Note = ExifIFD + 2 + 12 + 4;
    const uint32_t Value = Note + 6 + 2 + 3 * 12 + 4, NoteSize = Value + 8 - Note, At = Note + NoteSize;
    B.IFD({{0x010F, 2, 6, B.L(Make)}, {0x8769, 4, 1, B.L(ExifIFD)}});
    B.Raw(testutil::Text("CASIO\0"));
    B.IFD({{0x927C, 7, NoteSize, B.L(Note)}});
    B.Raw(testutil::Text("QVC\0\0\0"));
    B.IFD({{0x0002, 7, 8, B.L(Value)}, {0x0003, 4, 1, B.L(uint32_t(Preview.size()))}, {0x0004, 4, 1, B.L(At)}});
    B.Raw(testutil::Text("settings"));
    B.Raw(Preview);
    const Bytes App1 = testutil::Segment(0xE1, B.Data());
    return testutil::Concat({Bytes(Jpeg.begin(), Jpeg.begin() + 2), App1, Bytes(Jpeg.begin() + 2, Jpeg.end())});
}

Bytes Updated(const Bytes& File, std::vector<TPictureRefresh>& Refreshed)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    TThumbnailUsed Used;
    EXPECT_TRUE(UpdateThumbnail(S, 160, 90, &Used));
    Refreshed = Used.Pictures;
    return testutil::StreamBytes(S);
}

} // namespace

// A Casio photo (its 320 x 240 preview addressed by the maker note, as
// Casio's second format writes it), given Photoshop and Exif thumbnails and then
// cropped with its metadata kept, its MPF large thumbnail (of the uncropped
// picture) and an image of type 0 put behind it.
TEST(PictureRefresh, EveryLyingPictureShowsTheCropAndTheRestStaysAsItWas)
{
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    TJpegImage Picture;
    jpegtest::Decode(Picture, auditfixture::Picture(1600, 1200, auditfixture::Landscape));
    const auto Small = [&](int32_t W, int32_t H) {
        TJpegImage T;
        T.SetWidth(W);
        T.SetHeight(H);
        T.Canvas().CopyRect({0, 0, W, H}, Picture.Canvas(), {0, 0, Picture.Width(), Picture.Height()});
        return jpegtest::Encode(T, 85);
    };
    const Bytes Original = CasioPhoto(auditfixture::Picture(1600, 1200, auditfixture::Landscape), Small(320, 240));
    testutil::WriteFile(Dir / "photo.jpg", Original);
    testutil::WriteFile(Dir / "t.jpg", Small(128, 96));
    RunTool("cd " + Quoted(Dir.Path()) +
            " && exiftool -q -overwrite_original '-PhotoshopThumbnail<=t.jpg' '-ThumbnailImage<=t.jpg' photo.jpg && "
            "jpegtran -copy all -crop 1200x1000+0+0 -outfile crop.jpg photo.jpg");
    ASSERT_EQ(List(testutil::ReadFile(Dir / "photo.jpg")).size(), 3u) << "the Casio preview is not read";
    const Bytes Large = Small(640, 480), Other = jpegtest::MakeJpeg(64, 48, jpegtest::Noise);
    const Bytes Honest = MpfFile(testutil::ReadFile(Dir / "photo.jpg"), {{0x00010001, Large}, {0, Other}});
    const Bytes Cropped = MpfFile(testutil::ReadFile(Dir / "crop.jpg"), {{0x00010001, Large}, {0, Other}});

    // The audit names each of them.
    TAuditClass Class = TAuditClass::Ok;
    auto Before = Audit(Cropped, Class);
    ASSERT_EQ(Before.size(), 4u);
    const TPictureKind Kinds[] = {TPictureKind::ExifThumbnail, TPictureKind::Photoshop, TPictureKind::MakerNote,
                                  TPictureKind::Mpf};
    for (size_t I = 0; I < 4; ++I) {
        EXPECT_EQ(Before[I].Kind, Kinds[I]);
        EXPECT_TRUE(Before[I].Lies()) << PictureKindText(Kinds[I]) << ": " << Before[I].Reason;
    }

    std::vector<TPictureRefresh> Refreshed;
    const Bytes Out = Updated(Cropped, Refreshed);
    ASSERT_EQ(Refreshed.size(), 3u);
    for (const auto& R : Refreshed)
        EXPECT_TRUE(R.Rebuilt) << PictureKindText(R.Kind) << ": " << R.Reason;
    // Afterwards each one shows the cropped picture.
    auto After = Audit(Out, Class);
    EXPECT_EQ(Class, TAuditClass::Ok);
    for (const auto& A : After)
        EXPECT_EQ(A.Class, TAuditClass::Ok) << PictureKindText(A.Kind) << ": " << A.Reason;

    // The in-place ones keep their byte length (and so every offset and
    // length of the file); the bytes behind the picture data are the same
    // but for the large thumbnail; the other resources are as they were.
    const auto Listed = List(Out), Was = List(Cropped);
    ASSERT_EQ(Listed.size(), Was.size());
    for (size_t I = 2; I < Listed.size(); ++I) {
        EXPECT_EQ(Listed[I].Jpeg.size(), Was[I].Jpeg.size()) << Listed[I].Where;
        EXPECT_NE(Listed[I].Jpeg, Was[I].Jpeg) << Listed[I].Where;
    }
    Bytes Tail = FromScan(Out), OldTail = FromScan(Cropped);
    ASSERT_EQ(Tail.size(), OldTail.size());
    const size_t LargeAt = Tail.size() - Large.size() - Other.size();
    std::fill(Tail.begin() + std::ptrdiff_t(LargeAt), Tail.begin() + std::ptrdiff_t(LargeAt + Large.size()), 0);
    std::fill(OldTail.begin() + std::ptrdiff_t(LargeAt), OldTail.begin() + std::ptrdiff_t(LargeAt + Large.size()), 0);
    EXPECT_TRUE(Tail == OldTail) << "the picture data or the image of type 0 changed";
    EXPECT_EQ(OtherResources(Out), OtherResources(Cropped));
    // exiftool reads the same lengths (the starts move with the Exif block,
    // as in every update; that the images are found there, the tail shows).
    testutil::WriteFile(Dir / "crop.jpg", Cropped);
    testutil::WriteFile(Dir / "out.jpg", Out);
    const std::string Tags = " -s3 -PreviewImageLength -MPImage2:MPImageLength -MPImage3:MPImageLength ";
    const Bytes Read = RunTool("exiftool" + Tags + Quoted(Dir / "crop.jpg"));
    EXPECT_EQ(std::count(Read.begin(), Read.end(), '\n'), 3);
    EXPECT_EQ(Read, RunTool("exiftool" + Tags + Quoted(Dir / "out.jpg")));
    const Bytes Warnings = RunTool("exiftool -validate -warning -a -s3 " + Quoted(Dir / "out.jpg"));
    EXPECT_EQ(std::string(Warnings.begin(), Warnings.end()).find("MPF"), std::string::npos);

    // An update of the honest file leaves each of its pictures byte for byte.
    const Bytes HonestOut = Updated(Honest, Refreshed);
    EXPECT_TRUE(Refreshed.empty());
    const auto HonestBefore = List(Honest), HonestAfter = List(HonestOut);
    ASSERT_EQ(HonestBefore.size(), HonestAfter.size());
    for (size_t I = 1; I < HonestBefore.size(); ++I)
        EXPECT_EQ(HonestBefore[I].Jpeg, HonestAfter[I].Jpeg) << HonestBefore[I].Where;
}

// An XMP thumbnail that exiftool wrote (with another property beside it):
// honest, it is left byte for byte; after a crop the audit names it, and the
// update makes it anew in the picture's shape (600 x 900: 170 x 256) with
// its width and height, the rest of the packet as it was.
TEST(PictureRefresh, XmpThumbnailMadeAnewInItsPacket)
{
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    testutil::WriteFile(Dir / "photo.jpg", Photo(1200, 900));
    testutil::WriteFile(Dir / "t.jpg", View(256, 192));
    RunTool("cd " + Quoted(Dir.Path()) +
            " && exiftool -q -overwrite_original '-XMP-xmp:ThumbnailImage<=t.jpg' -XMP-xmp:ThumbnailWidth=256 "
            "-XMP-xmp:ThumbnailHeight=192 -XMP-xmp:ThumbnailFormat=JPEG -XMP-dc:Title=Hills photo.jpg && "
            "jpegtran -copy all -crop 600x900+0+0 -outfile crop.jpg photo.jpg");
    const Bytes Honest = testutil::ReadFile(Dir / "photo.jpg");
    const Bytes Cropped = testutil::ReadFile(Dir / "crop.jpg");
    const auto XmpOf = [](const Bytes& File) {
        TMemoryStream S;
        testutil::Fill(S, File);
        return ReadXmpPacket(S).value_or("");
    };

    TAuditClass Class = TAuditClass::Missing;
    const auto HonestAudit = Audit(Honest, Class);
    const TPictureAudit* Xmp = Find(HonestAudit, TPictureKind::Xmp);
    ASSERT_NE(Xmp, nullptr);
    EXPECT_EQ(Xmp->Class, TAuditClass::Ok) << Xmp->Reason;
    EXPECT_EQ(Xmp->Size.Width, 256);
    std::vector<TPictureRefresh> Refreshed;
    EXPECT_EQ(XmpOf(Updated(Honest, Refreshed)), XmpOf(Honest));
    EXPECT_TRUE(Refreshed.empty());

    const auto CroppedAudit = Audit(Cropped, Class);
    Xmp = Find(CroppedAudit, TPictureKind::Xmp);
    ASSERT_NE(Xmp, nullptr);
    EXPECT_TRUE(Xmp->Lies()) << Xmp->Reason;
    const Bytes Out = Updated(Cropped, Refreshed);
    ASSERT_EQ(Refreshed.size(), 1u);
    EXPECT_TRUE(Refreshed[0].Rebuilt) << Refreshed[0].Reason;
    for (const auto& A : Audit(Out, Class))
        EXPECT_EQ(A.Class, TAuditClass::Ok) << PictureKindText(A.Kind) << ": " << A.Reason;
    testutil::WriteFile(Dir / "out.jpg", Out);
    const Bytes Read = RunTool("exiftool -s3 -XMP-xmp:ThumbnailWidth -XMP-xmp:ThumbnailHeight -XMP-xmp:ThumbnailFormat "
                               "-XMP-dc:Title " + Quoted(Dir / "out.jpg"));
    EXPECT_EQ(std::string(Read.begin(), Read.end()), "170\n256\nJPEG\nHills\n");
    EXPECT_EQ(RunTool("exiftool -b -XMP-xmp:ThumbnailImage " + Quoted(Dir / "out.jpg")),
              List(Out)[1].Jpeg);
    const Bytes Warnings = RunTool("exiftool -validate -warning -a -s3 " + Quoted(Dir / "out.jpg"));
    EXPECT_EQ(std::string(Warnings.begin(), Warnings.end()).find("XMP"), std::string::npos)
        << std::string(Warnings.begin(), Warnings.end());
}

TEST(PhotoPictures, FlashPixScreenNailIsWhereExiftoolFindsIt)
{
    // The fixture's layout as another reader takes it: the screen nail
    // exiftool extracts is the picture listed, and the CLI names it.
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    const Bytes Nail = auditfixture::Thumbnail({320, 240}, auditfixture::Snow(3));
    const Bytes File = WithApp2(Photo(1024, 768), ScreenNailSegments(ScreenNailStream(Nail), 2000, 16));
    testutil::WriteFile(Dir / "photo.jpg", File);
    EXPECT_EQ(RunTool("exiftool -b -FlashPix:ScreenNail " + Quoted(Dir / "photo.jpg")), Nail);
    const auto Pictures = List(File);
    ASSERT_EQ(Pictures.size(), 2u);
    EXPECT_EQ(Pictures[1].Kind, TPictureKind::FlashPix);
    EXPECT_EQ(Pictures[1].Jpeg, Nail);
#ifdef MINIPIC_CLI_PATH
    const Bytes Said = RunTool(Quoted(MINIPIC_CLI_PATH) + " -v -o " + Quoted(Dir / "out.jpg") + " " +
                               Quoted(Dir / "photo.jpg"));
    EXPECT_NE(std::string(Said.begin(), Said.end()).find("the FlashPix preview still shows the old picture"),
              std::string::npos)
        << std::string(Said.begin(), Said.end());
    EXPECT_EQ(RunTool("exiftool -b -FlashPix:ScreenNail " + Quoted(Dir / "out.jpg")), Nail);
#endif
}
