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

Bytes Extract(const Bytes& File, bool& Result)
{
    TMemoryStream src, dst;
    testutil::Fill(src, File);
    Result = ExtractJpegSegment(dst, src, 0xE1);
    return testutil::StreamBytes(dst);
}

Bytes Replace(const Bytes& File, const Bytes& Payload, bool& Result)
{
    TMemoryStream s;
    testutil::Fill(s, File);
    Result = ReplaceJpegSegment(s, Payload.data(), uint32_t(Payload.size()), 0xE1);
    return testutil::StreamBytes(s);
}

} // namespace

TEST(ExtractJpegSegment, JoinsEveryApp1PayloadInFileOrderAndStopsAfterSos)
{
    const Bytes file = Concat({SOI, Jfif, ExifApp1, XmlApp1, Dqt, Scan});
    TMemoryStream src, dst;
    testutil::Fill(src, file);
    ASSERT_TRUE(ExtractJpegSegment(dst, src, 0xE1));
    const Bytes expected = Concat({Bytes(ExifApp1.begin() + 4, ExifApp1.end()), Bytes(XmlApp1.begin() + 4, XmlApp1.end())});
    EXPECT_EQ(testutil::StreamBytes(dst), expected);
    const size_t afterSos = SOI.size() + Jfif.size() + ExifApp1.size() + XmlApp1.size() + Dqt.size() + 2;
    EXPECT_EQ(src.GetPosition(), int64_t(afterSos)) << "the source stands right after FF DA";
}

TEST(ReplaceJpegSegment, DropsApp0AndOldApp1AndPutsTheNewPayloadAfterSoi)
{
    const Bytes payload = Text("new payload");
    bool ok = false;
    const Bytes out = Replace(Concat({SOI, Jfif, ExifApp1, XmlApp1, Dqt, Scan}), payload, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, Concat({SOI, Segment(0xE1, payload), Dqt, Scan}));
}

TEST(ReplaceJpegSegment, SameSizedPayloadChangesOnlyThatSegment)
{
    const Bytes payload = Text("Exif\0\0MM\0*");
    ASSERT_EQ(payload.size() + 4, ExifApp1.size());
    bool ok = false;
    const Bytes out = Replace(Concat({SOI, ExifApp1, Dqt, Scan}), payload, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, Concat({SOI, Segment(0xE1, payload), Dqt, Scan}));
}

TEST(ReplaceJpegSegment, FileWithoutApp1)
{
    const Bytes file = Concat({SOI, Jfif, Dqt, Scan});
    bool ok = false;
    EXPECT_TRUE(Extract(file, ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_EQ(Replace(file, Text("P"), ok), Concat({SOI, Segment(0xE1, Text("P")), Dqt, Scan}));
    EXPECT_TRUE(ok);

    TMemoryStream s;
    testutil::Fill(s, file);
    EXPECT_TRUE(DeleteExif(s));
    EXPECT_EQ(testutil::StreamBytes(s), Concat({SOI, Dqt, Scan})) << "only APP0 is removed";
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(ReplaceJpegSegment, LongPayloadsAreSplitAtMaxSegmentPayload)
{
    struct Case {
        uint32_t size;
        std::vector<uint32_t> lengths; // length fields of the segments written
    };
    const Case cases[] = {
        {0, {}},
        {1, {3}},
        {65533, {65535}},
        {65534, {65535, 3}},
        {131066, {65535, 65535}},
    };
    for (const auto& c : cases) {
        Bytes payload(c.size);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 7 + i / 251);
        bool ok = false;
        const Bytes out = Replace(Concat({SOI, ExifApp1, Dqt, Scan}), payload, ok);
        ASSERT_TRUE(ok) << c.size;

        std::vector<uint32_t> lengths;
        size_t pos = 2;
        while (out[pos + 1] == 0xE1) {
            const uint32_t length = (uint32_t(out[pos + 2]) << 8) | out[pos + 3];
            lengths.push_back(length);
            pos += 2 + length;
        }
        EXPECT_EQ(lengths, c.lengths) << "payload of " << c.size << " bytes";
        EXPECT_EQ(Bytes(out.begin() + long(pos), out.end()), Concat({Dqt, Scan}));
        EXPECT_EQ(Extract(out, ok), payload) << "joined back whole: " << c.size;
    }
}

TEST(ReplaceJpegSegment, FillBytesStandaloneMarkersAndEmptySegments)
{
    const Bytes comment{0xFF, 0xFE, 0x00, 0x02};
    const Bytes file = Concat({SOI, {0xFF, 0xFF, 0xFF}, ExifApp1, {0xFF, 0xFF}, Dqt, {0xFF, 0xD3, 0xFF, 0x01},
                               comment, {0xFF, 0xE1, 0x00, 0x02}, Scan});
    bool ok = false;
    EXPECT_EQ(Extract(file, ok), Bytes(ExifApp1.begin() + 4, ExifApp1.end()));
    EXPECT_TRUE(ok);
    const Bytes out = Replace(file, Text("N"), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, Concat({SOI, Segment(0xE1, Text("N")), Dqt, {0xFF, 0xD3, 0xFF, 0x01}, comment, Scan}));
}

TEST(ReplaceJpegSegment, EverythingFromSosOnIsCopiedAsItIs)
{
    const Bytes afterEoi = Text("trailing bytes after EOI");
    bool ok = false;
    EXPECT_EQ(Replace(Concat({SOI, Dqt, Scan, afterEoi}), {}, ok), Concat({SOI, Dqt, Scan, afterEoi}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Replace(Concat({SOI, Dqt, {0xFF, 0xDA}}), {}, ok), Concat({SOI, Dqt, {0xFF, 0xDA}}));
    EXPECT_TRUE(ok) << "a stream that ends right after FF DA";
}

// Stray bytes where a marker must begin: some cameras leave them behind a
// segment, and libjpeg, exiftool and exiv2 read over them. So do the walks;
// the bytes are dropped from what they write.
TEST(JpegSegments, StrayBytesBeforeAMarkerAreReadOverAndDropped)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    const Bytes clean = Concat({SOI, Jfif, ExifApp1, Dqt, Scan});
    const Case cases[] = {
        {"two bytes after APP1", Concat({SOI, Jfif, ExifApp1, {0x00, 0x00}, Dqt, Scan})},
        {"bytes before fill bytes", Concat({SOI, Jfif, ExifApp1, {0x12, 0xFF, 0xFF}, Dqt, Scan})},
        {"FF 00 among them", Concat({SOI, {0x34, 0xFF, 0x00, 0x56}, Jfif, ExifApp1, Dqt, Scan})},
        {"one byte right before SOS", Concat({SOI, Jfif, ExifApp1, Dqt, {0x00}, Scan})},
    };
    bool ok = false;
    const Bytes extracted = Extract(clean, ok);
    ASSERT_TRUE(ok);
    const Bytes replaced = Replace(clean, Text("N"), ok);
    ASSERT_TRUE(ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Extract(c.file, ok), extracted);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Replace(c.file, Text("N"), ok), replaced);
        EXPECT_TRUE(ok);
        TMemoryStream s, exif;
        testutil::Fill(s, c.file);
        EXPECT_TRUE(DeleteExif(s));
        EXPECT_EQ(testutil::StreamBytes(s), Concat({SOI, Dqt, Scan}));
        testutil::Fill(s, c.file);
        EXPECT_TRUE(ExtractExifSegments(exif, s));
        EXPECT_EQ(testutil::StreamBytes(exif), extracted);
        testutil::Fill(s, c.file);
        EXPECT_TRUE(ReplaceExifSegments(s, "N", 1));
        EXPECT_EQ(testutil::StreamBytes(s), replaced);
    }
}

TEST(ReplaceJpegSegment, BrokenMarkerStreamsGiveFalseAndLeaveTheStreamUnchanged)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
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
    for (const auto& c : cases) {
        bool ok = true;
        EXPECT_EQ(Replace(c.file, Text("X"), ok), c.file) << c.name;
        EXPECT_FALSE(ok) << c.name;
        TMemoryStream s;
        testutil::Fill(s, c.file);
        EXPECT_FALSE(DeleteExif(s)) << c.name;
        EXPECT_EQ(testutil::StreamBytes(s), c.file) << c.name;
    }
}

TEST(ReplaceJpegSegment, CopiedSegmentPastTheEndRaisesReadErrorAndKeepsTheStream)
{
    const Bytes file = Concat({SOI, ExifApp1, {0xFF, 0xDB, 0x00, 0x40, 1, 2, 3}});
    TMemoryStream s;
    testutil::Fill(s, file);
    EXPECT_THROW(ReplaceJpegSegment(s, "X", 1, 0xE1), EReadError);
    EXPECT_EQ(testutil::StreamBytes(s), file);
    EXPECT_THROW(DeleteExif(s), EReadError);
    EXPECT_EQ(testutil::StreamBytes(s), file);

    // In the extraction the APP1 payload is the copied one.
    bool ok = false;
    EXPECT_THROW(Extract(Concat({SOI, {0xFF, 0xE1, 0x00, 0x40, 1, 2}}), ok), EReadError);
}
