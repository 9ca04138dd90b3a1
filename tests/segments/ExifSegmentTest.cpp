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
// A scan header, then entropy-coded data with a stuffed FF 00, then EOI. Its first two bytes, FF
// DA, serve as the search key for SOS below.
const Bytes Scan = Concat({Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9}});

// The identifier followed by a little-endian TIFF header whose first IFD offset is 8: 14 bytes in
// all.
const Bytes ExifPayload = Text("Exif\0\0II*\0\x08\0\0\0");
const Bytes Exif = Segment(0xE1, ExifPayload);
const Bytes Xmp = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));
// Extended XMP: a GUID, the full length and the offset of each piece.
const Bytes ExtXmp1 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x10\0\0\0\0<x:xmpmeta "));
// The offset 0x0B is 11, the number of XMP bytes carried by the first piece.
const Bytes ExtXmp2 = Segment(0xE1, Text("http://ns.adobe.com/xmp/extension/\0" "0123456789ABCDEF0123456789ABCDEF"
                                         "\0\0\0\x10\0\0\0\x0B/>"));

// An Exif payload too long for one segment and the segments we store it in.
Bytes LongPayload()
{
    Bytes P = ExifPayload;
    // One full segment plus 300 bytes, so storing it takes exactly two segments.
    P.resize(MaxSegmentPayload + 300);
    for (size_t I = ExifPayload.size(); I < P.size(); ++I)
        P[I] = uint8_t(I * 13);
    return P;
}
Bytes LongExif()
{
    const Bytes P = LongPayload();
    // The second segment carries no identifier of its own. It can be recognised as a continuation
    // only because it directly follows a full Exif segment.
    return Concat({Segment(0xE1, Bytes(P.begin(), P.begin() + MaxSegmentPayload)),
                   Segment(0xE1, Bytes(P.begin() + MaxSegmentPayload, P.end()))});
}

} // namespace

TEST(ExtractExifSegments, ReadsTheBlockFromTheSegmentsThatCarryIt)
{
    const Bytes LongPayloadBytes = LongPayload(), LongExifBytes = LongExif();
    const Bytes Full(LongPayloadBytes.begin(), LongPayloadBytes.begin() + MaxSegmentPayload);
    // The 4 is the segment's marker and length field, FF E1 and two bytes, so this is the whole
    // first segment and SecondPiece the whole second one.
    const Bytes FirstPiece(LongExifBytes.begin(), LongExifBytes.begin() + 4 + MaxSegmentPayload);
    const Bytes SecondPiece(LongExifBytes.begin() + 4 + MaxSegmentPayload, LongExifBytes.end());
    struct TCase {
        const char* Name;
        Bytes File;
        Bytes Block;
    };
    // A full Exif segment may be continued by the APP1 segment right behind it, but not by one
    // that announces itself as XMP, nor across another segment. The identifier is matched without
    // regard to case, and reading ends with the first block.
    const TCase Cases[] = {
        {"Exif alone", Concat({SOI, Jfif, Exif, Dqt, Scan}), ExifPayload},
        {"XMP before Exif", Concat({SOI, Xmp, Exif, Dqt, Scan}), ExifPayload},
        {"XMP after Exif", Concat({SOI, Exif, Xmp, Dqt, Scan}), ExifPayload},
        {"extended XMP in two segments", Concat({SOI, Xmp, ExtXmp1, ExtXmp2, Exif, Scan}), ExifPayload},
        {"our own split payload", Concat({SOI, LongExifBytes, Xmp, Scan}), LongPayloadBytes},
        {"XMP right behind a full Exif segment", Concat({SOI, Segment(0xE1, Full), Xmp, Scan}), Full},
        {"a segment between the pieces ends the block",
         Concat({SOI, FirstPiece, Dqt, SecondPiece, Scan}),
         Full},
        {"the identifier in small letters", Concat({SOI, Segment(0xE1, Text("exif\0\0MM")), Scan}), Text("exif\0\0MM")},
        {"of two Exif blocks the first", Concat({SOI, Exif, Segment(0xE1, Text("Exif\0\0second")), Scan}), ExifPayload},
        {"XMP only", Concat({SOI, Xmp, Dqt, Scan}), {}},
        {"no APP1", Concat({SOI, Jfif, Dqt, Scan}), {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Src, Dst;
        testutil::Fill(Src, C.File);
        // True means that SOS was reached, not that Exif was found: the files without Exif also
        // return true, with an empty block.
        EXPECT_TRUE(ExtractExifSegments(Dst, Src));
        EXPECT_EQ(testutil::StreamBytes(Dst), C.Block);
        // Looks for the first FF DA. The filler of the long payload cannot match by chance: it
        // steps by 13, so an FF in it is followed by 0C.
        const auto Sos = std::search(C.File.begin(), C.File.end(), Scan.begin(), Scan.begin() + 2);
        EXPECT_EQ(Src.GetPosition(), Sos - C.File.begin() + 2) << "the source stands right after FF DA";
    }
}

TEST(ExtractExifSegments, BrokenStreams)
{
    // A broken structure makes the call return false, while an APP1 payload that the data cannot
    // supply raises EReadError.
    TMemoryStream Src, Dst;
    testutil::Fill(Src, Concat({{0xFF, 0xD9}, Exif, Scan}));
    EXPECT_FALSE(ExtractExifSegments(Dst, Src)) << "not a JPEG";
    testutil::Fill(Src, Concat({SOI, Exif, Dqt}));
    EXPECT_FALSE(ExtractExifSegments(Dst, Src)) << "ends before SOS";
    EXPECT_EQ(testutil::StreamBytes(Dst), ExifPayload) << "what was read before stays";
    // The length field counts itself, so 2 is the smallest valid value.
    testutil::Fill(Src, Concat({SOI, {0xFF, 0xE1, 0x00, 0x01}, Scan}));
    EXPECT_FALSE(ExtractExifSegments(Dst, Src)) << "APP1 length below 2";
    // Length 0x40 promises 62 payload bytes, but only two follow.
    testutil::Fill(Src, Concat({SOI, Xmp, {0xFF, 0xE1, 0x00, 0x40, 'E', 'x'}}));
    EXPECT_THROW(ExtractExifSegments(Dst, Src), EReadError) << "an APP1 payload past the end";
}

TEST(ReplaceExifSegments, KeepsEveryOtherApp1SegmentRightBehindTheNewExifSegments)
{
    const Bytes Payload = Text("Exif\0\0new");
    const Bytes NewExif = Segment(0xE1, Payload);
    const Bytes Comment = Segment(0xFE, Text("comment"));
    struct TCase {
        const char* Name;
        Bytes File;
        Bytes Expected;
    };
    // The expected order is SOI, the new Exif, the kept APP1 segments in their old order, then the
    // remaining segments. A comment that stood before the XMP therefore ends up behind it, and the
    // JFIF segment is dropped.
    const TCase Cases[] = {
        {"XMP before Exif", Concat({SOI, Jfif, Xmp, Exif, Dqt, Scan}), Concat({SOI, NewExif, Xmp, Dqt, Scan})},
        {"XMP after Exif", Concat({SOI, Exif, Xmp, Dqt, Scan}), Concat({SOI, NewExif, Xmp, Dqt, Scan})},
        {"extended XMP in two segments, behind other segments",
         Concat({SOI, Exif, Comment, Xmp, Dqt, ExtXmp1, ExtXmp2, Scan}),
         Concat({SOI, NewExif, Xmp, ExtXmp1, ExtXmp2, Comment, Dqt, Scan})},
        {"our own split payload goes whole", Concat({SOI, LongExif(), Xmp, Dqt, Scan}),
         Concat({SOI, NewExif, Xmp, Dqt, Scan})},
        {"every Exif block goes", Concat({SOI, Exif, Xmp, Segment(0xE1, Text("EXIF\0\0two")), Scan}),
         Concat({SOI, NewExif, Xmp, Scan})},
        {"no APP1 at all", Concat({SOI, Jfif, Dqt, Scan}), Concat({SOI, NewExif, Dqt, Scan})},
        {"an empty APP1 segment is other content", Concat({SOI, Exif, {0xFF, 0xE1, 0x00, 0x02}, Scan}),
         Concat({SOI, NewExif, {0xFF, 0xE1, 0x00, 0x02}, Scan})},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S;
        testutil::Fill(S, C.File);
        EXPECT_TRUE(ReplaceExifSegments(S, Payload.data(), uint32_t(Payload.size())));
        EXPECT_EQ(testutil::StreamBytes(S), C.Expected);
        // The stream is left at its end, so a caller that wants to read it must rewind first.
        EXPECT_EQ(S.GetPosition(), S.Size());
    }
}

TEST(ReplaceExifSegments, ALongNewPayloadIsSplitAndReadsBackWhole)
{
    const Bytes Payload = LongPayload();
    TMemoryStream S;
    testutil::Fill(S, Concat({SOI, Xmp, Exif, ExtXmp1, ExtXmp2, Dqt, Scan}));
    ASSERT_TRUE(ReplaceExifSegments(S, Payload.data(), uint32_t(Payload.size())));
    // The old Exif stood between Xmp and ExtXmp1; the new segments move to the front and the XMP
    // ones close up.
    EXPECT_EQ(testutil::StreamBytes(S), Concat({SOI, LongExif(), Xmp, ExtXmp1, ExtXmp2, Dqt, Scan}));

    TMemoryStream Block;
    // ExtractExifSegments expects SOI at the current position, and the replacement left the stream
    // at its end.
    S.SetPosition(0);
    ASSERT_TRUE(ExtractExifSegments(Block, S));
    EXPECT_EQ(testutil::StreamBytes(Block), Payload);
}

TEST(ReplaceExifSegments, AKeptSegmentIsNotReadAsAPieceOfAPayloadThatFillsItsSegments)
{
    // Other APP1 content that does not announce itself as XMP.
    const Bytes Other = Segment(0xE1, Text("FLIR\0\1\1\0some data"));
    Bytes Payload = LongPayload();
    // Exactly one full segment, the case in which a reader would take the next APP1 segment for a
    // continuation.
    Payload.resize(MaxSegmentPayload);
    TMemoryStream S;
    testutil::Fill(S, Concat({SOI, Exif, Other, Dqt, Scan}));
    ASSERT_TRUE(ReplaceExifSegments(S, Payload.data(), uint32_t(Payload.size())));
    // A one-byte APP1 segment is put in between. It is itself read as the continuation, and since
    // it is not full, the block ends there and Other stays out of it.
    EXPECT_EQ(testutil::StreamBytes(S), Concat({SOI, Segment(0xE1, Payload), Segment(0xE1, {0}), Other, Dqt, Scan}));

    TMemoryStream Block;
    S.SetPosition(0);
    ASSERT_TRUE(ExtractExifSegments(Block, S));
    EXPECT_EQ(testutil::StreamBytes(Block), Concat({Payload, {0}})) << "a zero byte behind the block, nothing of the other segment";
    // The one-byte segment counts as part of the old block and goes with it. S is not rewound
    // here: after the extraction it stands behind FF DA, so the replacement must not depend on the
    // position.
    ASSERT_TRUE(ReplaceExifSegments(S, ExifPayload.data(), uint32_t(ExifPayload.size())));
    EXPECT_EQ(testutil::StreamBytes(S), Concat({SOI, Exif, Other, Dqt, Scan})) << "the other segment is kept again";
}

TEST(ReplaceExifSegments, FailuresLeaveTheStreamAsItWas)
{
    // Three ways to return false: no SOI, no SOS, and an APP1 length below 2. The last two come
    // after valid segments, so output already gathered must not reach the stream.
    const Bytes Broken[] = {
        Concat({{0xFF, 0xD9}, Exif, Scan}),
        Concat({SOI, Xmp, Exif, Dqt}),
        Concat({SOI, Xmp, {0xFF, 0xE1, 0x00, 0x01}, Scan}),
    };
    for (const auto& File : Broken) {
        TMemoryStream S;
        testutil::Fill(S, File);
        EXPECT_FALSE(ReplaceExifSegments(S, "X", 1));
        EXPECT_EQ(testutil::StreamBytes(S), File);
    }
    const Bytes Cut = Concat({SOI, Exif, {0xFF, 0xE1, 0x00, 0x40, 'h', 't'}});
    TMemoryStream S;
    testutil::Fill(S, Cut);
    // The same guarantee has to hold when the call leaves by an exception.
    EXPECT_THROW(ReplaceExifSegments(S, "X", 1), EReadError) << "an APP1 payload past the end";
    EXPECT_EQ(testutil::StreamBytes(S), Cut);
}

// Unlike ReplaceExifSegments, this does not spare XMP: the whole APP0 and APP1 content goes, and
// the other segments stay as they were.
TEST(DeleteExif, StillRemovesEveryApp0AndApp1Segment)
{
    TMemoryStream S;
    testutil::Fill(S, Concat({SOI, Jfif, Xmp, Exif, ExtXmp1, ExtXmp2, Dqt, Scan}));
    EXPECT_TRUE(DeleteExif(S));
    EXPECT_EQ(testutil::StreamBytes(S), Concat({SOI, Dqt, Scan}));
}
