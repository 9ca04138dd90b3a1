// The Exif-aware pair of the segment layer: reading the Exif block from the
// APP1 segments that carry it, and storing a new one while XMP and any other
// APP1 content stays.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "segments/JpegSegments.h"

using testutil::Bytes;
using testutil::Concat;
using testutil::Segment;
using testutil::Text;

namespace {

const Bytes SOI{0xFF, 0xD8};
const Bytes Jfif = Segment(0xE0, Text("JFIF\0\1\1\0\0\1\0\1\0\0"));
const Bytes Dqt = Segment(0xDB, Bytes(65, 1));
const Bytes Scan = Concat({Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9}});

const Bytes ExifPayload = Text("Exif\0\0II*\0\x08\0\0\0");
const Bytes Exif = Segment(0xE1, ExifPayload);
const Bytes Xmp = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));
// Extended XMP: a GUID, the full length and the offset of each piece.
const Bytes ExtXmp1 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x10\0\0\0\0<x:xmpmeta "));
const Bytes ExtXmp2 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x10\0\0\0\x0B/>"));

// An Exif payload too long for one segment and the segments we store it in.
Bytes LongPayload()
{
    Bytes p = ExifPayload;
    p.resize(MaxSegmentPayload + 300);
    for (size_t i = ExifPayload.size(); i < p.size(); ++i)
        p[i] = uint8_t(i * 13);
    return p;
}
Bytes LongExif()
{
    const Bytes p = LongPayload();
    return Concat({Segment(0xE1, Bytes(p.begin(), p.begin() + MaxSegmentPayload)),
                   Segment(0xE1, Bytes(p.begin() + MaxSegmentPayload, p.end()))});
}

} // namespace

TEST(ExtractExifSegments, ReadsTheBlockFromTheSegmentsThatCarryIt)
{
    const Bytes longPayload = LongPayload(), longExif = LongExif();
    const Bytes full(longPayload.begin(), longPayload.begin() + MaxSegmentPayload);
    const Bytes firstPiece(longExif.begin(), longExif.begin() + 4 + MaxSegmentPayload);
    const Bytes secondPiece(longExif.begin() + 4 + MaxSegmentPayload, longExif.end());
    struct TCase {
        const char* Name;
        Bytes File;
        Bytes Block;
    };
    const TCase cases[] = {
        {"Exif alone", Concat({SOI, Jfif, Exif, Dqt, Scan}), ExifPayload},
        {"XMP before Exif", Concat({SOI, Xmp, Exif, Dqt, Scan}), ExifPayload},
        {"XMP after Exif", Concat({SOI, Exif, Xmp, Dqt, Scan}), ExifPayload},
        {"extended XMP in two segments", Concat({SOI, Xmp, ExtXmp1, ExtXmp2, Exif, Scan}), ExifPayload},
        {"our own split payload", Concat({SOI, longExif, Xmp, Scan}), longPayload},
        {"XMP right behind a full Exif segment", Concat({SOI, Segment(0xE1, full), Xmp, Scan}), full},
        {"a segment between the pieces ends the block",
         Concat({SOI, firstPiece, Dqt, secondPiece, Scan}),
         full},
        {"the identifier in small letters", Concat({SOI, Segment(0xE1, Text("exif\0\0MM")), Scan}), Text("exif\0\0MM")},
        {"of two Exif blocks the first", Concat({SOI, Exif, Segment(0xE1, Text("Exif\0\0second")), Scan}), ExifPayload},
        {"XMP only", Concat({SOI, Xmp, Dqt, Scan}), {}},
        {"no APP1", Concat({SOI, Jfif, Dqt, Scan}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream src, dst;
        testutil::Fill(src, c.File);
        EXPECT_TRUE(ExtractExifSegments(dst, src));
        EXPECT_EQ(testutil::StreamBytes(dst), c.Block);
        const auto sos = std::search(c.File.begin(), c.File.end(), Scan.begin(), Scan.begin() + 2);
        EXPECT_EQ(src.GetPosition(), sos - c.File.begin() + 2) << "the source stands right after FF DA";
    }
}

TEST(ExtractExifSegments, BrokenStreams)
{
    TMemoryStream src, dst;
    testutil::Fill(src, Concat({{0xFF, 0xD9}, Exif, Scan}));
    EXPECT_FALSE(ExtractExifSegments(dst, src)) << "not a JPEG";
    testutil::Fill(src, Concat({SOI, Exif, Dqt}));
    EXPECT_FALSE(ExtractExifSegments(dst, src)) << "ends before SOS";
    EXPECT_EQ(testutil::StreamBytes(dst), ExifPayload) << "what was read before stays";
    testutil::Fill(src, Concat({SOI, {0xFF, 0xE1, 0x00, 0x01}, Scan}));
    EXPECT_FALSE(ExtractExifSegments(dst, src)) << "APP1 length below 2";
    testutil::Fill(src, Concat({SOI, Xmp, {0xFF, 0xE1, 0x00, 0x40, 'E', 'x'}}));
    EXPECT_THROW(ExtractExifSegments(dst, src), EReadError) << "an APP1 payload past the end";
}

TEST(ReplaceExifSegments, KeepsEveryOtherApp1SegmentRightBehindTheNewExifSegments)
{
    const Bytes payload = Text("Exif\0\0new");
    const Bytes NewExif = Segment(0xE1, payload);
    const Bytes comment = Segment(0xFE, Text("comment"));
    struct TCase {
        const char* Name;
        Bytes File;
        Bytes Expected;
    };
    const TCase cases[] = {
        {"XMP before Exif", Concat({SOI, Jfif, Xmp, Exif, Dqt, Scan}), Concat({SOI, NewExif, Xmp, Dqt, Scan})},
        {"XMP after Exif", Concat({SOI, Exif, Xmp, Dqt, Scan}), Concat({SOI, NewExif, Xmp, Dqt, Scan})},
        {"extended XMP in two segments, behind other segments",
         Concat({SOI, Exif, comment, Xmp, Dqt, ExtXmp1, ExtXmp2, Scan}),
         Concat({SOI, NewExif, Xmp, ExtXmp1, ExtXmp2, comment, Dqt, Scan})},
        {"our own split payload goes whole", Concat({SOI, LongExif(), Xmp, Dqt, Scan}),
         Concat({SOI, NewExif, Xmp, Dqt, Scan})},
        {"every Exif block goes", Concat({SOI, Exif, Xmp, Segment(0xE1, Text("EXIF\0\0two")), Scan}),
         Concat({SOI, NewExif, Xmp, Scan})},
        {"no APP1 at all", Concat({SOI, Jfif, Dqt, Scan}), Concat({SOI, NewExif, Dqt, Scan})},
        {"an empty APP1 segment is other content", Concat({SOI, Exif, {0xFF, 0xE1, 0x00, 0x02}, Scan}),
         Concat({SOI, NewExif, {0xFF, 0xE1, 0x00, 0x02}, Scan})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s;
        testutil::Fill(s, c.File);
        EXPECT_TRUE(ReplaceExifSegments(s, payload.data(), uint32_t(payload.size())));
        EXPECT_EQ(testutil::StreamBytes(s), c.Expected);
        EXPECT_EQ(s.GetPosition(), s.Size());
    }
}

TEST(ReplaceExifSegments, ALongNewPayloadIsSplitAndReadsBackWhole)
{
    const Bytes payload = LongPayload();
    TMemoryStream s;
    testutil::Fill(s, Concat({SOI, Xmp, Exif, ExtXmp1, ExtXmp2, Dqt, Scan}));
    ASSERT_TRUE(ReplaceExifSegments(s, payload.data(), uint32_t(payload.size())));
    EXPECT_EQ(testutil::StreamBytes(s), Concat({SOI, LongExif(), Xmp, ExtXmp1, ExtXmp2, Dqt, Scan}));

    TMemoryStream block;
    s.SetPosition(0);
    ASSERT_TRUE(ExtractExifSegments(block, s));
    EXPECT_EQ(testutil::StreamBytes(block), payload);
}

TEST(ReplaceExifSegments, AKeptSegmentIsNotReadAsAPieceOfAPayloadThatFillsItsSegments)
{
    // Other APP1 content that does not announce itself as XMP.
    const Bytes other = Segment(0xE1, Text("FLIR\0\1\1\0some data"));
    Bytes payload = LongPayload();
    payload.resize(MaxSegmentPayload);
    TMemoryStream s;
    testutil::Fill(s, Concat({SOI, Exif, other, Dqt, Scan}));
    ASSERT_TRUE(ReplaceExifSegments(s, payload.data(), uint32_t(payload.size())));
    EXPECT_EQ(testutil::StreamBytes(s), Concat({SOI, Segment(0xE1, payload), Segment(0xE1, {0}), other, Dqt, Scan}));

    TMemoryStream block;
    s.SetPosition(0);
    ASSERT_TRUE(ExtractExifSegments(block, s));
    EXPECT_EQ(testutil::StreamBytes(block), Concat({payload, {0}})) << "a zero byte behind the block, nothing of the other segment";
    ASSERT_TRUE(ReplaceExifSegments(s, ExifPayload.data(), uint32_t(ExifPayload.size())));
    EXPECT_EQ(testutil::StreamBytes(s), Concat({SOI, Exif, other, Dqt, Scan})) << "the other segment is kept again";
}

TEST(ReplaceExifSegments, FailuresLeaveTheStreamAsItWas)
{
    const Bytes broken[] = {
        Concat({{0xFF, 0xD9}, Exif, Scan}),
        Concat({SOI, Xmp, Exif, Dqt}),
        Concat({SOI, Xmp, {0xFF, 0xE1, 0x00, 0x01}, Scan}),
    };
    for (const auto& file : broken) {
        TMemoryStream s;
        testutil::Fill(s, file);
        EXPECT_FALSE(ReplaceExifSegments(s, "X", 1));
        EXPECT_EQ(testutil::StreamBytes(s), file);
    }
    const Bytes cut = Concat({SOI, Exif, {0xFF, 0xE1, 0x00, 0x40, 'h', 't'}});
    TMemoryStream s;
    testutil::Fill(s, cut);
    EXPECT_THROW(ReplaceExifSegments(s, "X", 1), EReadError) << "an APP1 payload past the end";
    EXPECT_EQ(testutil::StreamBytes(s), cut);
}

TEST(DeleteExif, StillRemovesEveryApp0AndApp1Segment)
{
    TMemoryStream s;
    testutil::Fill(s, Concat({SOI, Jfif, Xmp, Exif, ExtXmp1, ExtXmp2, Dqt, Scan}));
    EXPECT_TRUE(DeleteExif(s));
    EXPECT_EQ(testutil::StreamBytes(s), Concat({SOI, Dqt, Scan}));
}
