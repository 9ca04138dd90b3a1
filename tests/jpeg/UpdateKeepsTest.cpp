// What the thumbnail update keeps besides the Exif block: XMP and extended
// XMP segments, wherever they stood, right behind the new Exif segments.

#include <gtest/gtest.h>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "jpeg/Thumbnail.h"

using jpegtest::Bytes;
using testutil::Concat;
using testutil::Segment;
using testutil::Text;

namespace {

// A whole APP1 segment, marker and length included, so the tests can compare the output with it
// byte for byte. The zero after the URL ends the name and belongs to the payload.
const Bytes Xmp = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:RDF/></x:xmpmeta>"));
// The literal is split after the zero on purpose: "\0" followed directly by "01" would be read as
// one octal escape, and the 32 digits would lose their first two.
const Bytes ExtXmp1 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x14\0\0\0\0<x:xmpmeta>"));
// The last four bytes before the text are this part's offset: 0x0B is 11, the length of
// "<x:xmpmeta>" in the first part.
const Bytes ExtXmp2 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x14\0\0\0\x0B</x:xmpmeta>"));

// A camera's Exif block: a Make in the 0th IFD and an old thumbnail.
Bytes CameraExif(bool BigEndian = false)
{
    TExifData E;
    const std::string Make = "Camera maker";
    // The count includes the terminating zero: 12 characters give 13.
    E.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, Make.c_str(), uint32_t(Make.size() + 1)));
    // These 13 bytes are no JPEG, so a thumbnail that decodes later can only be one the update
    // wrote.
    E.Thumbnail.WriteBuffer("old thumbnail", 13);
    TMemoryStream Payload;
    E.SaveToStream(Payload, BigEndian);
    return Segment(0xE1, testutil::StreamBytes(Payload));
}

} // namespace

TEST(UpdateThumbnail, KeepsXmpAndReadsTheExifBlockWhereverTheyStand)
{
    const Bytes Picture = jpegtest::MakeJpeg(160, 120, jpegtest::Scene);
    // Cut behind the two SOI bytes, so that each case can put its segments at the very front of
    // the file.
    const Bytes Soi(Picture.begin(), Picture.begin() + 2), Rest(Picture.begin() + 2, Picture.end());
    const Bytes Exif = CameraExif();
    struct TCase {
        const char* Name;
        Bytes Segments;  // between SOI and the encoder's own segments
        Bytes Kept;      // the APP1 segments expected behind the new Exif ones
    };
    const TCase Cases[] = {
        {"XMP before Exif", Concat({Xmp, Exif}), Xmp},
        {"XMP after Exif", Concat({Exif, Xmp}), Xmp},
        {"extended XMP in two segments", Concat({Xmp, Exif, ExtXmp1, ExtXmp2}), Concat({Xmp, ExtXmp1, ExtXmp2})},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S;
        testutil::Fill(S, Concat({Soi, C.Segments, Rest}));
        ASSERT_TRUE(UpdateThumbnail(S, 120, 70));

        const Bytes Out = testutil::StreamBytes(S);
        const auto M = jpegtest::Markers(Out);
        ASSERT_GE(M.size(), 2u);
        ASSERT_EQ(M[0].Code, 0xE1);
        EXPECT_EQ(Bytes(M[0].Payload.begin(), M[0].Payload.begin() + 6), Text("Exif\0\0"));
        const size_t KeptAt = M[1].Offset;
        // Checked before the slice below, because iterators past the end of Out would be undefined
        // behaviour.
        ASSERT_LE(KeptAt + C.Kept.size(), Out.size());
        EXPECT_EQ(Bytes(Out.begin() + long(KeptAt), Out.begin() + long(KeptAt + C.Kept.size())), C.Kept)
            << "unchanged, in order, right behind the new Exif segment";
        size_t App1 = 0;
        // Counts the APP1 segments of the whole file, so an old Exif block left further back would
        // show as well.
        for (const auto& Marker : M)
            App1 += Marker.Code == 0xE1;
        // One new Exif segment plus the kept ones: 1 + 1 = 2 where only Xmp is kept, 1 + 3 = 4
        // with the two extended parts.
        EXPECT_EQ(App1, 1 + (C.Kept.size() == Xmp.size() ? 1u : 3u)) << "no old Exif segment is left";
        EXPECT_EQ(jpegtest::FindMarker(M, 0xE0), nullptr);

        TExifData E;
        S.SetPosition(0);
        ASSERT_TRUE(E.LoadFromStream(S));
        // Must stop the test on a mismatch: the cast on the next line is dereferenced without a
        // check and would give null for a field of another type.
        ASSERT_EQ(E.IFD0.GetField(0)->Tag, 0x010F) << "the camera's block was read, not an empty one";
        EXPECT_EQ(dynamic_cast<const TIFDField_ASCII*>(E.IFD0.GetField(0))->Text, "Camera maker");
        TJpegImage Thumb;
        jpegtest::Decode(Thumb, testutil::StreamBytes(E.Thumbnail));
        // The picture is 160 wide and the update was asked for 120, so this is the new thumbnail
        // at its new size.
        EXPECT_EQ(Thumb.Width(), 120);
    }
}

TEST(UpdateThumbnail, WritesTheBlockInTheByteOrderItCameIn)
{
    // Maker notes are copied as they are and follow their block's order, so
    // the order must not change under them; a block made from nothing is II.
    const Bytes Picture = jpegtest::MakeJpeg(160, 120, jpegtest::Scene);
    const Bytes Soi(Picture.begin(), Picture.begin() + 2), Rest(Picture.begin() + 2, Picture.end());
    struct TCase {
        const char* Name;
        Bytes Segments;
        uint8_t Mark;
    };
    // The first two blocks differ only in the byte order they were saved in. With no segments at
    // all, the file is the encoder's picture unchanged.
    const TCase Cases[] = {
        {"II block", CameraExif(false), 'I'},
        {"MM block", CameraExif(true), 'M'},
        {"no block", {}, 'I'},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S;
        testutil::Fill(S, Concat({Soi, C.Segments, Rest}));
        ASSERT_TRUE(UpdateThumbnail(S, 120, 70));
        const auto M = jpegtest::Markers(testutil::StreamBytes(S));
        ASSERT_FALSE(M.empty());
        ASSERT_EQ(M[0].Code, 0xE1);
        // Six bytes of "Exif" and its two zeros, then the two byte order marks: bytes 6 and 7 are
        // read below.
        ASSERT_GE(M[0].Payload.size(), 8u);
        EXPECT_EQ(M[0].Payload[6], C.Mark);
        EXPECT_EQ(M[0].Payload[7], C.Mark);
        TExifData E;
        S.SetPosition(0);
        ASSERT_TRUE(E.LoadFromStream(S));
        // The raw bytes were checked above; this checks that the reader takes the same order from
        // them.
        EXPECT_EQ(E.LoadedBigEndian, C.Mark == 'M');
    }
}
