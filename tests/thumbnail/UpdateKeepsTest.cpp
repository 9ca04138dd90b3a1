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

// The name in front of the packet, closed by a NUL, is what tells an XMP segment from an Exif one,
// as both are APP1. Text has to keep NULs inside the literal.
const Bytes Xmp = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:RDF/></x:xmpmeta>"));
// The literal is split after \0 because the digits that follow would otherwise be read as part of
// the octal escape. The four bytes before the text are the part's offset: 0 here and 0x0B in the
// second segment, as "<x:xmpmeta>" has 11 characters.
const Bytes ExtXmp1 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x14\0\0\0\0<x:xmpmeta>"));
const Bytes ExtXmp2 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x14\0\0\0\x0B</x:xmpmeta>"));

// A camera's Exif block: a Make in the 0th IFD and an old thumbnail.
Bytes CameraExif(bool BigEndian = false)
{
    TExifData e;
    const std::string make = "Camera maker";
    e.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, make.c_str(), uint32_t(make.size() + 1)));
    e.Thumbnail.WriteBuffer("old thumbnail", 13);
    TMemoryStream payload;
    e.SaveToStream(payload, BigEndian);
    return Segment(0xE1, testutil::StreamBytes(payload));
}

} // namespace

TEST(UpdateThumbnail, KeepsXmpAndReadsTheExifBlockWhereverTheyStand)
{
    const Bytes picture = jpegtest::MakeJpeg(160, 120, jpegtest::Scene);
    // Cut behind the two SOI bytes, so that each case can put its own segments in front of the
    // encoder's.
    const Bytes soi(picture.begin(), picture.begin() + 2), rest(picture.begin() + 2, picture.end());
    const Bytes exif = CameraExif();
    struct TCase {
        const char* Name;
        Bytes Segments;  // between SOI and the encoder's own segments
        Bytes Kept;      // the APP1 segments expected behind the new Exif ones
    };
    const TCase cases[] = {
        {"XMP before Exif", Concat({Xmp, exif}), Xmp},
        {"XMP after Exif", Concat({exif, Xmp}), Xmp},
        {"extended XMP in two segments", Concat({Xmp, exif, ExtXmp1, ExtXmp2}), Concat({Xmp, ExtXmp1, ExtXmp2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s;
        testutil::Fill(s, Concat({soi, c.Segments, rest}));
        ASSERT_TRUE(UpdateThumbnail(s, 120, 70));

        const Bytes out = testutil::StreamBytes(s);
        const auto m = jpegtest::Markers(out);
        ASSERT_GE(m.size(), 2u);
        ASSERT_EQ(m[0].Code, 0xE1);
        EXPECT_EQ(Bytes(m[0].Payload.begin(), m[0].Payload.begin() + 6), Text("Exif\0\0"));
        // m[1] is whatever follows the new Exif segment. Its offset is that of the marker, so the
        // comparison below covers marker and length bytes too, not just the payload.
        const size_t keptAt = m[1].Offset;
        // Keeps the iterators below inside the file should a kept segment have been lost.
        ASSERT_LE(keptAt + c.Kept.size(), out.size());
        EXPECT_EQ(Bytes(out.begin() + long(keptAt), out.begin() + long(keptAt + c.Kept.size())), c.Kept)
            << "unchanged, in order, right behind the new Exif segment";
        size_t app1 = 0;
        for (const auto& marker : m)
            app1 += marker.Code == 0xE1;
        // Kept is either the one XMP segment or that plus two extended ones, told apart by size.
        // With the new Exif segment this makes 2 or 4 in all; an old Exif block left behind would
        // add one.
        EXPECT_EQ(app1, 1 + (c.Kept.size() == Xmp.size() ? 1u : 3u)) << "no old Exif segment is left";
        EXPECT_EQ(jpegtest::FindMarker(m, 0xE0), nullptr);

        TExifData e;
        s.SetPosition(0);
        ASSERT_TRUE(e.LoadFromStream(s));
        ASSERT_EQ(e.IFD0.GetField(0)->Tag, 0x010F) << "the camera's block was read, not an empty one";
        EXPECT_EQ(dynamic_cast<const TIFDField_ASCII*>(e.IFD0.GetField(0))->Text, "Camera maker");
        TJpegImage thumb;
        jpegtest::Decode(thumb, testutil::StreamBytes(e.Thumbnail));
        EXPECT_EQ(thumb.Width(), 120);
    }
}

TEST(UpdateThumbnail, WritesTheBlockInTheByteOrderItCameIn)
{
    // Maker notes are copied as they are and follow their block's order, so
    // the order must not change under them; a block made from nothing is II.
    const Bytes picture = jpegtest::MakeJpeg(160, 120, jpegtest::Scene);
    const Bytes soi(picture.begin(), picture.begin() + 2), rest(picture.begin() + 2, picture.end());
    struct TCase {
        const char* Name;
        Bytes Segments;
        uint8_t Mark;
    };
    // The last case has no Exif segment at all, which covers the order chosen for a new block.
    const TCase cases[] = {
        {"II block", CameraExif(false), 'I'},
        {"MM block", CameraExif(true), 'M'},
        {"no block", {}, 'I'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s;
        testutil::Fill(s, Concat({soi, c.Segments, rest}));
        ASSERT_TRUE(UpdateThumbnail(s, 120, 70));
        const auto m = jpegtest::Markers(testutil::StreamBytes(s));
        ASSERT_FALSE(m.empty());
        ASSERT_EQ(m[0].Code, 0xE1);
        ASSERT_GE(m[0].Payload.size(), 8u);
        // The first six payload bytes are "Exif" and two NULs, so 6 and 7 are the TIFF header's
        // byte order mark, II for little-endian or MM for big-endian.
        EXPECT_EQ(m[0].Payload[6], c.Mark);
        EXPECT_EQ(m[0].Payload[7], c.Mark);
        TExifData e;
        s.SetPosition(0);
        ASSERT_TRUE(e.LoadFromStream(s));
        // Loading the result again shows that the whole block follows its mark: a header changed
        // on its own would make the fields unreadable.
        EXPECT_EQ(e.LoadedBigEndian, c.Mark == 'M');
    }
}
