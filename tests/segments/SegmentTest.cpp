/*
 * Checks extraction, replacement and deletion of JPEG segments on small byte strings put together
 * from ready-made segments, so that each expected output can be written out exactly. Extract and
 * Replace wrap the stream calls: they load the bytes into a memory stream, run the call for APP1
 * and hand back the resulting bytes along with the success flag. The tests run from well-formed
 * files through payload splitting, fill bytes and stray bytes to broken input. Broken input has
 * two outcomes, a false result or EReadError, and the target stream must keep its bytes in both.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "segments/JpegSegments.h"

using testutil::Bytes;
using testutil::Concat;
using testutil::Segment;
using testutil::Text;

namespace {

const Bytes SOI{0xFF, 0xD8};
const Bytes EOI{0xFF, 0xD9};
const Bytes Jfif = Segment(0xE0, Text("JFIF\0\1\1\0\0\1\0\1\0\0"));
const Bytes ExifApp1 = Segment(0xE1, Text("Exif\0\0II*\0"));
const Bytes XmlApp1 = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x/>"));
const Bytes Dqt = Segment(0xDB, Bytes(65, 1));
// SOS header and a little entropy-coded data with a stuffed byte and a restart marker.
const Bytes Scan = Concat({Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}, EOI});

// Result is set only when the call returns. If ExtractJpegSegment throws, the exception passes
// through and the caller's flag keeps its old value.
Bytes Extract(const Bytes& File, bool& Result)
{
    TMemoryStream Src, Dst;
    testutil::Fill(Src, File);
    Result = ExtractJpegSegment(Dst, Src, 0xE1);
    return testutil::StreamBytes(Dst);
}

// The stream's bytes come back whether the call succeeded or not, which lets the failure tests
// compare them with the input.
Bytes Replace(const Bytes& File, const Bytes& Payload, bool& Result)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    Result = ReplaceJpegSegment(S, Payload.data(), uint32_t(Payload.size()), 0xE1);
    return testutil::StreamBytes(S);
}

} // namespace

TEST(ExtractJpegSegment, JoinsEveryApp1PayloadInFileOrderAndStopsAfterSos)
{
    const Bytes File = Concat({SOI, Jfif, ExifApp1, XmlApp1, Dqt, Scan});
    TMemoryStream Src, Dst;
    testutil::Fill(Src, File);
    ASSERT_TRUE(ExtractJpegSegment(Dst, Src, 0xE1));
    // The first 4 bytes of a segment are its marker and its length field. Neither belongs to the
    // payload, so the second payload follows the first with nothing between them.
    const Bytes Expected = Concat({Bytes(ExifApp1.begin() + 4, ExifApp1.end()), Bytes(XmlApp1.begin() + 4, XmlApp1.end())});
    EXPECT_EQ(testutil::StreamBytes(Dst), Expected);
    // The 2 added at the end is the SOS marker itself. Its length field is still unread when the
    // extraction stops.
    const size_t AfterSos = SOI.size() + Jfif.size() + ExifApp1.size() + XmlApp1.size() + Dqt.size() + 2;
    EXPECT_EQ(Src.GetPosition(), int64_t(AfterSos)) << "the source stands right after FF DA";
}

TEST(ReplaceJpegSegment, DropsApp0AndOldApp1AndPutsTheNewPayloadAfterSoi)
{
    const Bytes Payload = Text("new payload");
    bool Ok = false;
    const Bytes Out = Replace(Concat({SOI, Jfif, ExifApp1, XmlApp1, Dqt, Scan}), Payload, Ok);
    ASSERT_TRUE(Ok);
    EXPECT_EQ(Out, Concat({SOI, Segment(0xE1, Payload), Dqt, Scan}));
}

TEST(ReplaceJpegSegment, SameSizedPayloadChangesOnlyThatSegment)
{
    const Bytes Payload = Text("Exif\0\0MM\0*");
    // Both payloads have 10 bytes, so old and new segment take 14 each. Without this equality the
    // test would no longer cover a replacement that leaves every later offset where it was.
    ASSERT_EQ(Payload.size() + 4, ExifApp1.size());
    bool Ok = false;
    const Bytes Out = Replace(Concat({SOI, ExifApp1, Dqt, Scan}), Payload, Ok);
    ASSERT_TRUE(Ok);
    EXPECT_EQ(Out, Concat({SOI, Segment(0xE1, Payload), Dqt, Scan}));
}

// A missing APP1 is no failure: extraction succeeds with an empty result, and replacement inserts
// the segment after SOI. APP0 goes in either case.
TEST(ReplaceJpegSegment, FileWithoutApp1)
{
    const Bytes File = Concat({SOI, Jfif, Dqt, Scan});
    bool Ok = false;
    EXPECT_TRUE(Extract(File, Ok).empty());
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Replace(File, Text("P"), Ok), Concat({SOI, Segment(0xE1, Text("P")), Dqt, Scan}));
    EXPECT_TRUE(Ok);

    TMemoryStream S;
    testutil::Fill(S, File);
    EXPECT_TRUE(DeleteExif(S));
    EXPECT_EQ(testutil::StreamBytes(S), Concat({SOI, Dqt, Scan})) << "only APP0 is removed";
    EXPECT_EQ(S.GetPosition(), 0);
}

// The 16-bit length field counts its own 2 bytes, so a segment holds at most 65535 - 2 = 65533
// payload bytes. A payload of 65534 gives one full segment and one with a single byte, whose
// length field is 3. An empty payload writes no segment at all.
TEST(ReplaceJpegSegment, LongPayloadsAreSplitAtMaxSegmentPayload)
{
    struct Case {
        uint32_t Size;
        std::vector<uint32_t> Lengths; // length fields of the segments written
    };
    const Case Cases[] = {
        {0, {}},
        {1, {3}},
        {65533, {65535}},
        {65534, {65535, 3}},
        {131066, {65535, 65535}},
    };
    for (const auto& C : Cases) {
        // The I / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 256 is 1. A piece that is lost or put in the wrong place therefore shows up in the
        // comparison.
        Bytes Payload(C.Size);
        for (size_t I = 0; I < Payload.size(); ++I)
            Payload[I] = uint8_t(I * 7 + I / 251);
        bool Ok = false;
        const Bytes Out = Replace(Concat({SOI, ExifApp1, Dqt, Scan}), Payload, Ok);
        ASSERT_TRUE(Ok) << C.Size;

        std::vector<uint32_t> Lengths;
        // The walk starts behind SOI and ends at the first marker that is not APP1, here DQT.
        size_t Pos = 2;
        while (Out[Pos + 1] == 0xE1) {
            const uint32_t Length = (uint32_t(Out[Pos + 2]) << 8) | Out[Pos + 3];
            Lengths.push_back(Length);
            // The length field covers itself but not the marker, hence the extra 2.
            Pos += 2 + Length;
        }
        EXPECT_EQ(Lengths, C.Lengths) << "payload of " << C.Size << " bytes";
        EXPECT_EQ(Bytes(Out.begin() + long(Pos), Out.end()), Concat({Dqt, Scan}));
        EXPECT_EQ(Extract(Out, Ok), Payload) << "joined back whole: " << C.Size;
    }
}

// Fill bytes vanish from the output together with the old APP1 segments, the empty one included.
// FF D3 and FF 01 have no length field and must be copied as bare markers; reading a length after
// them would throw the walk off. A comment of length 2 has no payload and is still kept.
TEST(ReplaceJpegSegment, FillBytesStandaloneMarkersAndEmptySegments)
{
    const Bytes Comment{0xFF, 0xFE, 0x00, 0x02};
    const Bytes File = Concat({SOI, {0xFF, 0xFF, 0xFF}, ExifApp1, {0xFF, 0xFF}, Dqt, {0xFF, 0xD3, 0xFF, 0x01},
                               Comment, {0xFF, 0xE1, 0x00, 0x02}, Scan});
    bool Ok = false;
    EXPECT_EQ(Extract(File, Ok), Bytes(ExifApp1.begin() + 4, ExifApp1.end()));
    EXPECT_TRUE(Ok);
    const Bytes Out = Replace(File, Text("N"), Ok);
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Out, Concat({SOI, Segment(0xE1, Text("N")), Dqt, {0xFF, 0xD3, 0xFF, 0x01}, Comment, Scan}));
}

// An empty payload adds no APP1, so the output equals the input. The second file shows that
// nothing after FF DA is needed: the SOS header is not parsed, only copied.
TEST(ReplaceJpegSegment, EverythingFromSosOnIsCopiedAsItIs)
{
    const Bytes AfterEoi = Text("trailing bytes after EOI");
    bool Ok = false;
    EXPECT_EQ(Replace(Concat({SOI, Dqt, Scan, AfterEoi}), {}, Ok), Concat({SOI, Dqt, Scan, AfterEoi}));
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Replace(Concat({SOI, Dqt, {0xFF, 0xDA}}), {}, Ok), Concat({SOI, Dqt, {0xFF, 0xDA}}));
    EXPECT_TRUE(Ok) << "a stream that ends right after FF DA";
}

// Stray bytes where a marker must begin: some cameras leave them behind a
// segment, and libjpeg, exiftool and exiv2 read over them. So do the walks;
// the bytes are dropped from what they write.
TEST(JpegSegments, StrayBytesBeforeAMarkerAreReadOverAndDropped)
{
    struct Case {
        const char* Name;
        Bytes File;
    };
    // The results for this file serve as the expected values below, so a file with stray bytes
    // must give exactly what its clean twin gives.
    const Bytes Clean = Concat({SOI, Jfif, ExifApp1, Dqt, Scan});
    const Case Cases[] = {
        {"two bytes after APP1", Concat({SOI, Jfif, ExifApp1, {0x00, 0x00}, Dqt, Scan})},
        {"bytes before fill bytes", Concat({SOI, Jfif, ExifApp1, {0x12, 0xFF, 0xFF}, Dqt, Scan})},
        {"FF 00 among them", Concat({SOI, {0x34, 0xFF, 0x00, 0x56}, Jfif, ExifApp1, Dqt, Scan})},
        {"one byte right before SOS", Concat({SOI, Jfif, ExifApp1, Dqt, {0x00}, Scan})},
    };
    bool Ok = false;
    const Bytes Extracted = Extract(Clean, Ok);
    ASSERT_TRUE(Ok);
    const Bytes Replaced = Replace(Clean, Text("N"), Ok);
    ASSERT_TRUE(Ok);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Extract(C.File, Ok), Extracted);
        EXPECT_TRUE(Ok);
        EXPECT_EQ(Replace(C.File, Text("N"), Ok), Replaced);
        EXPECT_TRUE(Ok);
        TMemoryStream S, Exif;
        testutil::Fill(S, C.File);
        EXPECT_TRUE(DeleteExif(S));
        EXPECT_EQ(testutil::StreamBytes(S), Concat({SOI, Dqt, Scan}));
        // DeleteExif has changed S, so the damaged file is loaded afresh before each further call.
        testutil::Fill(S, C.File);
        EXPECT_TRUE(ExtractExifSegments(Exif, S));
        EXPECT_EQ(testutil::StreamBytes(Exif), Extracted);
        testutil::Fill(S, C.File);
        EXPECT_TRUE(ReplaceExifSegments(S, "N", 1));
        EXPECT_EQ(testutil::StreamBytes(S), Replaced);
    }
}

// These files fail while markers and lengths are being read or a segment is being skipped, which
// gives false. An APP1 that claims 0x1000 bytes but has 2 is among them, because the replacement
// skips APP1 and does not copy it.
TEST(ReplaceJpegSegment, BrokenMarkerStreamsGiveFalseAndLeaveTheStreamUnchanged)
{
    struct Case {
        const char* Name;
        Bytes File;
    };
    const Case Cases[] = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"not SOI", Concat({{0xFF, 0xD9}, Dqt, Scan})},
        {"EOI without SOS", Concat({SOI, Dqt, EOI})},
        {"only stray bytes after SOI", Concat({SOI, {0x00, 0x12, 0x34}})},
        {"stray bytes up to the end", Concat({SOI, Dqt, {0x00, 0xFF, 0x00, 0x01}})},
        {"ends inside fill bytes", Concat({SOI, {0xFF, 0xFF}})},
        {"length below 2 in APP1", Concat({SOI, {0xFF, 0xE1, 0x00, 0x01}, Scan})},
        {"length below 2 in DQT", Concat({SOI, {0xFF, 0xDB, 0x00, 0x00}, Scan})},
        {"missing length", Concat({SOI, {0xFF, 0xDB, 0x00}})},
        {"skipped APP1 runs past the end", Concat({SOI, {0xFF, 0xE1, 0x10, 0x00, 1, 2}})},
    };
    for (const auto& C : Cases) {
        // The flag starts as true, so a false afterwards can only come from the call.
        bool Ok = true;
        EXPECT_EQ(Replace(C.File, Text("X"), Ok), C.File) << C.Name;
        EXPECT_FALSE(Ok) << C.Name;
        TMemoryStream S;
        testutil::Fill(S, C.File);
        EXPECT_FALSE(DeleteExif(S)) << C.Name;
        EXPECT_EQ(testutil::StreamBytes(S), C.File) << C.Name;
    }
}

// DQT claims 0x40 = 64 bytes, 62 of them payload, but only 3 follow. This segment is to be copied,
// so the short read raises an exception where a skipped one would give false. S is used for both
// calls, which works because the first must leave it as it was.
TEST(ReplaceJpegSegment, CopiedSegmentPastTheEndRaisesReadErrorAndKeepsTheStream)
{
    const Bytes File = Concat({SOI, ExifApp1, {0xFF, 0xDB, 0x00, 0x40, 1, 2, 3}});
    TMemoryStream S;
    testutil::Fill(S, File);
    EXPECT_THROW(ReplaceJpegSegment(S, "X", 1, 0xE1), EReadError);
    EXPECT_EQ(testutil::StreamBytes(S), File);
    EXPECT_THROW(DeleteExif(S), EReadError);
    EXPECT_EQ(testutil::StreamBytes(S), File);

    // In the extraction the APP1 payload is the copied one.
    bool Ok = false;
    EXPECT_THROW(Extract(Concat({SOI, {0xFF, 0xE1, 0x00, 0x40, 1, 2}}), Ok), EReadError);
}
