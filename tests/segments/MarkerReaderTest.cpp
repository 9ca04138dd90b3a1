/*
 * Tests how TMarkerReader steps through JPEG segments held in a memory stream. Walk turns a whole
 * pass into a short string, so that the table of inputs can be compared at a glance; the later
 * tests call the reader directly. The calls follow a fixed order: ReadSOI once, then Next for each
 * marker, then ReadLength, and only then a call that reads, copies or skips the payload.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "segments/MarkerReader.h"

using namespace testutil;

namespace {

// Walks Data after SOI the way every segment routine does and lists what the
// reader saw: each marker code, and for a segment its payload's first byte.
// Ends with "end" (data ran out) or "bad length".
std::string Walk(const Bytes& Data)
{
    TMemoryStream Stream;
    Fill(Stream, Data);
    TMarkerReader Reader(Stream);
    if (!Reader.ReadSOI())
        return "no SOI";
    std::string Seen;
    while (Reader.Next()) {
        const uint8_t Code = Reader.Code();
        char Text[8];
        std::snprintf(Text, sizeof Text, "%02X", Code);
        Seen += Text;
        // Stops before ReadLength, so the inputs can end with a bare FF DA.
        if (Code == JpegMarker::SOS)
            return Seen + " SOS";
        // These markers have no length field. Reading one after FF 01 would swallow the following
        // FF D0 as a length.
        if (JpegMarker::IsStandalone(Code)) {
            Seen += ' ';
            continue;
        }
        if (!Reader.ReadLength())
            return Seen + " bad length";
        const std::vector<uint8_t> Payload = Reader.ReadPayload();
        // Lists the payload's size without the length field: three bytes give "E1:3".
        Seen += ":" + std::to_string(Payload.size()) + " ";
    }
    return Seen + "end";
}

TEST(MarkerReader, FillStrayAndStandAloneBytes)
{
    const Bytes SOI{0xFF, 0xD8};
    const Bytes SOS{0xFF, 0xDA};
    struct TCase {
        const char* Name;
        Bytes Data;
        const char* Seen;
    };
    // Fill and stray bytes leave no trace in the result, and data that ends between segments is a
    // plain "end", not an error.
    const TCase Cases[] = {
        {"plain segments", Concat({SOI, Segment(0xE1, {1, 2, 3}), Segment(0xDB, {4}), SOS}), "E1:3 DB:1 DA SOS"},
        {"fill bytes before a code", Concat({SOI, {0xFF, 0xFF, 0xFF}, Segment(0xE0, {1}), SOS}), "E0:1 DA SOS"},
        {"stray bytes before a marker", Concat({SOI, Segment(0xE1, {1}), {0x00, 0x12}, SOS}), "E1:1 DA SOS"},
        {"FF 00 is more stray bytes", Concat({SOI, {0xFF, 0x00, 0x34}, Segment(0xE2, {}), SOS}), "E2:0 DA SOS"},
        {"TEM and RSTn have no length", Concat({SOI, {0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7}, SOS}), "01 D0 D7 DA SOS"},
        {"length below 2", Concat({SOI, {0xFF, 0xE1, 0x00, 0x01}}), "E1 bad length"},
        {"length cut off", Concat({SOI, {0xFF, 0xE1, 0x00}}), "E1 bad length"},
        {"data ends in fill bytes", Concat({SOI, {0xFF, 0xFF}}), "end"},
        {"no SOI", Concat({{0xFF, 0xD9}, SOS}), "no SOI"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Walk(C.Data), C.Seen) << C.Name;
}

TEST(MarkerReader, PayloadPastTheEndRaisesWhileSkipDoesNot)
{
    const Bytes Data = Concat({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}, {1, 2, 3}});
    TMemoryStream Stream;
    Fill(Stream, Data);
    {
        TMarkerReader Reader(Stream);
        ASSERT_TRUE(Reader.ReadSOI() && Reader.Next() && Reader.ReadLength());
        // Length 0x10 is 16, less the two bytes of the field itself; only three payload bytes are
        // present.
        EXPECT_EQ(Reader.PayloadSize(), 14u);
        EXPECT_THROW(Reader.ReadPayload(), EReadError);
    }
    for (const bool Copy : {true, false}) {
        // Each reader starts at the stream's current position, so the shared stream is rewound for
        // the next one.
        Stream.SetPosition(0);
        TMarkerReader Reader(Stream);
        ASSERT_TRUE(Reader.ReadSOI() && Reader.Next() && Reader.ReadLength());
        if (Copy) {
            TMemoryStream Dest;
            EXPECT_THROW(Reader.CopyPayload(Dest), EReadError);
        } else {
            // Skip does not report the missing bytes; they show only when Next finds no further
            // marker.
            Reader.Skip();
            EXPECT_FALSE(Reader.Next()); // nothing is left to read
        }
    }
}

TEST(MarkerReader, CopySegmentWritesItBackAsRead)
{
    const Bytes App2 = Segment(0xE2, {9, 8, 7, 6});
    const Bytes Data = Concat({{0xFF, 0xD8}, {0xFF, 0xFF}, App2, {0xFF, 0xDA}});
    TMemoryStream Stream;
    Fill(Stream, Data);
    TMarkerReader Reader(Stream);
    ASSERT_TRUE(Reader.ReadSOI() && Reader.Next() && Reader.ReadLength());
    TMemoryStream Dest;
    Reader.CopySegment(Dest);
    EXPECT_EQ(StreamBytes(Dest), App2); // the fill bytes are not written back
    // CopySegment leaves the source right behind the segment, ready for the next marker.
    ASSERT_TRUE(Reader.Next());
    EXPECT_EQ(Reader.Code(), JpegMarker::SOS);
}

} // namespace
