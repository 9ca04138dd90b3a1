// FlashPix previews (APP2 "FPXR" segments of old Kodak and Fuji compacts),
// built here from the layout: the screen nail listed from its stream, judged
// like every picture, never rewritten and named when it lies; malformed
// lists and streams list nothing.

#include <gtest/gtest.h>

#include "jpeg/Thumbnail.h"
#include "pictures/PictureTestSupport.h"

using namespace picturetest;

namespace {

// Picks the FlashPix entries out of the full list in their order, leaving out others such as the
// Exif thumbnail that Photo adds. The list is a temporary, so its entries can be moved out.
std::vector<TPhotoPicture> FlashPix(const Bytes& File)
{
    std::vector<TPhotoPicture> Out;
    for (TPhotoPicture& P : List(File))
        if (P.Kind == TPictureKind::FlashPix)
            Out.push_back(std::move(P));
    return Out;
}

// True when Part stands in File as one unbroken run of bytes. Scattered pieces of it do not count.
bool Holds(const Bytes& File, const Bytes& Part)
{
    return std::search(File.begin(), File.end(), Part.begin(), Part.end()) != File.end();
}

} // namespace

TEST(FlashPix, ScreenNailListedFromItsStreamParts)
{
    const Bytes Nail = View(320, 240);
    // Parts of 1000 bytes, each repeating 24 bytes of the one before.
    const Bytes File = WithApp2(Photo(1024, 768), ScreenNailSegments(ScreenNailStream(Nail), 1000, 24));
    // The second part starts at offset 976 and runs to 2000, so a reader that merely appended the
    // parts would double 24 bytes and the comparison with Nail would fail. The match also shows
    // that the stream's 28-byte header is left out.
    const auto Pictures = FlashPix(File);
    ASSERT_EQ(Pictures.size(), 1u);
    EXPECT_EQ(Pictures[0].Jpeg, Nail);
    // The number is the place in the contents list, counted from 0: the root storage is entry 0,
    // the screen nail entry 1.
    EXPECT_EQ(Pictures[0].Where, "APP2 FPXR stream 1");
    EXPECT_EQ(Pictures[0].Rebuild, TPictureRebuild::None);

    // Starts at a value the test does not expect, so that a verdict never written cannot pass as
    // Ok.
    TAuditClass Class = TAuditClass::Missing;
    const auto Audits = Audit(File, Class);
    const TPictureAudit* A = Find(Audits, TPictureKind::FlashPix);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Class, TAuditClass::Ok) << A->Reason;
    EXPECT_EQ(A->Size.Width, 320);
    EXPECT_EQ(A->Size.Height, 240);
    EXPECT_EQ(Class, TAuditClass::Ok);
}

TEST(FlashPix, FujisUnlistedPreviewIsListed)
{
    // No contents list: stream 512, each part behind a 47-byte header.
    const Bytes Nail = View(320, 240);
    // Rounds down, so the odd byte of an odd length goes into the second part.
    const size_t Half = Nail.size() / 2;
    // Filler without any 0xFF, so no JPEG marker can be found inside the header itself.
    const Bytes Header(47, 0x46);
    // Both parts give offset 0, so the offset cannot tell where the second belongs. The halves
    // have to be joined in the order of their segments, each without its header.
    const Bytes File = WithApp2(
        Photo(1024, 768), {FpxData(512, 0, testutil::Concat({Header, Bytes(Nail.begin(), Nail.begin() + int64_t(Half))})),
                           FpxData(512, 0, testutil::Concat({Header, Bytes(Nail.begin() + int64_t(Half), Nail.end())}))});
    const auto Pictures = FlashPix(File);
    ASSERT_EQ(Pictures.size(), 1u);
    EXPECT_EQ(Pictures[0].Jpeg, Nail);
    EXPECT_EQ(Pictures[0].Where, "APP2 FPXR stream 512");
}

TEST(FlashPix, StaleScreenNailIsNamedAndLeftByteForByte)
{
    // The nail has the photo's 4:3 shape, so only its content gives it away. The payloads are kept
    // in a variable to be looked for again after the update.
    const std::vector<Bytes> Segments = ScreenNailSegments(ScreenNailStream(auditfixture::Thumbnail({320, 240}, auditfixture::Snow(3))));
    const Bytes File = WithApp2(Photo(1024, 768), Segments);
    TAuditClass Class = TAuditClass::Ok;
    const auto Audits = Audit(File, Class);
    const TPictureAudit* A = Find(Audits, TPictureKind::FlashPix);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Class, TAuditClass::Stale) << A->Reason;
    EXPECT_EQ(PictureFinding(*A), "the FlashPix preview shows another picture");
    // The Exif thumbnail of Photo is honest, yet the one stale preview decides the verdict on the
    // whole photo.
    EXPECT_EQ(Class, TAuditClass::Stale);

    TMemoryStream S;
    testutil::Fill(S, File);
    TThumbnailUsed Used;
    ASSERT_TRUE(UpdateThumbnail(S, 160, 90, &Used));
    ASSERT_EQ(Used.Pictures.size(), 1u);
    EXPECT_EQ(Used.Pictures[0].Kind, TPictureKind::FlashPix);
    EXPECT_FALSE(Used.Pictures[0].Rebuilt);
    EXPECT_EQ(Used.Pictures[0].Reason, "it cannot be rebuilt");
    EXPECT_EQ(StillShowsTheOldPicture(Used.Pictures[0].Kind), "the FlashPix preview still shows the old picture");
    const Bytes Out = testutil::StreamBytes(S);
    // Each segment is searched for with its marker and length, so a changed header would be
    // noticed as much as changed data.
    for (const Bytes& P : Segments)
        EXPECT_TRUE(Holds(Out, testutil::Segment(0xE2, P)));
    EXPECT_EQ(FlashPix(Out).size(), 1u);
}

TEST(FlashPix, MalformedSegmentsListNothing)
{
    const Bytes Nail = View(160, 120);
    const Bytes Stream = ScreenNailStream(Nail);
    const uint32_t N = uint32_t(Stream.size());
    // This list has no root storage in front, so the nail is entry 0 and the data parts below
    // carry index 0.
    const Bytes Name = FpxEntry(N, "/\x05Screen Nail");
    // Splits the stream in two and lets the caller choose the offset the second part claims. Half
    // is the true one; Half + 1 leaves a gap of one byte.
    const auto Parts = [&](uint32_t SecondAt) {
        const size_t Half = Stream.size() / 2;
        return std::vector<Bytes>{FpxData(0, 0, Bytes(Stream.begin(), Stream.begin() + int64_t(Half))),
                                  FpxData(0, SecondAt, Bytes(Stream.begin() + int64_t(Half), Stream.end()))};
    };
    // Front is taken by value, so it can be extended and returned without touching the caller's
    // list.
    const auto With = [](std::vector<Bytes> Front, const std::vector<Bytes>& Data) {
        Front.insert(Front.end(), Data.begin(), Data.end());
        return Front;
    };
    const uint32_t Half = uint32_t(Stream.size() / 2);
    struct TCase {
        const char* What;
        std::vector<Bytes> Segments;
    };
    Bytes Unterminated = FpxContents({Name});
    // Drops the last two bytes, which are the zero character ending the only entry's path.
    Unterminated.resize(Unterminated.size() - 2);
    Bytes ShortClassId = FpxContents({FpxEntry(0xFFFFFFFF, "/", true)});
    // Leaves 15 of the 16 bytes of the class ID.
    ShortClassId.resize(ShortClassId.size() - 1);
    // Most cases start from the intact list and data and spoil one thing. The repeating part, for
    // instance, claims offset 0 after Half bytes have come, but holds only 10, so it ends before
    // the data already there.
    const std::vector<TCase> Cases = {
        {"the sound file, as a check of the others", With({FpxContents({Name})}, Parts(Half))},
        {"more entries than the list holds", With({Fpxr(1, testutil::Concat({Bytes{0, 2}, Name}))}, Parts(Half))},
        {"a name without its ending", With({Unterminated}, Parts(Half))},
        {"a path not starting with '/'", With({FpxContents({FpxEntry(N, "\x05Screen Nail")})}, Parts(Half))},
        {"a storage's class ID cut short", With({ShortClassId}, Parts(Half))},
        {"a part past the stream's end so far", With({FpxContents({Name})}, Parts(Half + 1))},
        {"a part repeating more than it holds",
         {FpxContents({Name}), Parts(0)[0], FpxData(0, 0, Bytes(Stream.begin() + Half, Stream.begin() + Half + 10))}},
        {"data of an entry the list does not have", With({FpxContents({Name})}, {FpxData(1, 0, Stream)})},
        {"data before any list", With({}, Parts(Half))},
        {"a stream of another name", With({FpxContents({FpxEntry(N, "/\x05Image Contents")})}, Parts(Half))},
        {"a screen nail whose header is all it holds", {FpxContents({FpxEntry(28, "/\x05Screen Nail")}), FpxData(0, 0, Bytes(28, 0))}},
        {"segments shorter than their header", With({Fpxr(1, {0})}, {Fpxr(2, {0, 0, 0, 0})})},
        {"Fuji's unlisted stream without a JPEG", {FpxData(512, 0, testutil::Concat({Bytes(47, 0), Bytes(100, 0x20)}))}},
    };
    // C has to be a reference: the first case is recognised below by its address, which a copy
    // would not share.
    for (const TCase& C : Cases) {
        const Bytes File = WithApp2(Photo(640, 480), C.Segments);
        const auto Pictures = FlashPix(File);
        if (&C == &Cases[0]) {
            // If the intact file listed nothing, the empty results of the other cases would prove
            // nothing, since the helpers themselves might be at fault.
            ASSERT_EQ(Pictures.size(), 1u) << C.What;
            EXPECT_EQ(Pictures[0].Jpeg, Nail) << C.What;
        } else {
            EXPECT_TRUE(Pictures.empty()) << C.What;
        }
    }
}
