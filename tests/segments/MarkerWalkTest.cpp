// The tests' own marker walk, which the segment tests and the fuzz model hold
// the product against: where it ends, and what it takes for fill and stray
// bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/MarkerWalk.h"
#include "common/TestUtil.h"

using namespace testutil;

namespace {

// Each marker's code, with ":size" for a payload, then how the walk ended.
std::string Describe(const Bytes& Data)
{
    // Indexed with W.End in the return below, so the order must match that of the enum's values.
    static const char* const Ends[] = {"reached SOS", "no SOI", "data ended", "stray bytes", "bad length", "overrun"};
    const markerwalk::TWalk W = markerwalk::Walk(Data);
    std::string Seen;
    for (const markerwalk::TMarker& M : W.Markers) {
        char Text[8];
        std::snprintf(Text, sizeof Text, "%02X", M.Code);
        Seen += Text;
        // Length is the value of the length field, which counts itself. An empty segment has 2 and
        // prints ":0", while TEM and RSTn, or an SOS whose header is cut off, print no size.
        if (M.Length > 0)
            Seen += ":" + std::to_string(M.End - M.Begin);
        Seen += ' ';
    }
    return Seen + Ends[int(W.End)];
}

TEST(MarkerWalk, EndsAtSosOrWhereTheStructureBreaks)
{
    const Bytes SOI{0xFF, 0xD8};
    const Bytes SOS = Segment(0xDA, {1, 2});
    struct TCase {
        const char* Name;
        Bytes Data;
        const char* Seen;
    };
    // Stray bytes end this walk, whereas TMarkerReader reads on over them. A bad or overrunning
    // length still lists its marker, with an empty payload: length 9 needs seven bytes and one is
    // there. A marker whose length field is cut off is not listed at all.
    const TCase Cases[] = {
        {"plain segments", Concat({SOI, Segment(0xE1, {1, 2, 3}), Segment(0xDB, {4}), SOS}), "E1:3 DB:1 DA:2 reached SOS"},
        {"fill bytes before a code", Concat({SOI, {0xFF, 0xFF}, Segment(0xE0, {1}), SOS}), "E0:1 DA:2 reached SOS"},
        {"TEM and RSTn have no length", Concat({SOI, {0xFF, 0x01, 0xFF, 0xD7}, SOS}), "01 D7 DA:2 reached SOS"},
        {"an empty segment", Concat({SOI, Segment(0xFE, {}), SOS}), "FE:0 DA:2 reached SOS"},
        {"SOS without its whole header", Concat({SOI, Segment(0xE1, {1}), {0xFF, 0xDA, 0x00, 0x09}}), "E1:1 DA reached SOS"},
        {"stray bytes before a marker", Concat({SOI, Segment(0xE1, {1}), {0x00}, SOS}), "E1:1 stray bytes"},
        {"FF 00 is no marker", Concat({SOI, {0xFF, 0x00}, SOS}), "stray bytes"},
        {"length below 2", Concat({SOI, Segment(0xE1, {1}), {0xFF, 0xE2, 0x00, 0x01}, SOS}), "E1:1 E2:0 bad length"},
        {"segment past the end", Concat({SOI, {0xFF, 0xE1, 0x00, 0x09, 1}}), "E1:0 overrun"},
        {"length field cut off", Concat({SOI, {0xFF, 0xE1, 0x00}}), "data ended"},
        {"data ends in fill bytes", Concat({SOI, {0xFF, 0xFF}}), "data ended"},
        {"no SOI", Concat({{0xFF, 0xD9}, SOS}), "no SOI"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Describe(C.Data), C.Seen) << C.Name;
}

TEST(MarkerWalk, FillBytesBelongToTheMarkerThatFollows)
{
    // SOI is at 0, the fill bytes at 2 and 3, APP1 at 4, its length at 6, its payload at 8 and SOS
    // at 9, in 11 bytes. FirstFF includes the fill, while Offset is the FF directly before the
    // code.
    const Bytes Data = Concat({{0xFF, 0xD8, 0xFF, 0xFF}, Segment(0xE1, {7}), {0xFF, 0xDA}});
    const markerwalk::TWalk W = markerwalk::Walk(Data);
    ASSERT_TRUE(W.ReachedSos());
    const markerwalk::TMarker& App1 = W.Markers.front();
    EXPECT_EQ(App1.FirstFF, 2u);
    EXPECT_EQ(App1.Offset, 4u);
    EXPECT_EQ(Data[App1.Begin], 7);
    EXPECT_EQ(W.Sos()->Offset, Data.size() - 2);
}

// The fuzz model reads over stray bytes as the product does; the step says
// how many there were.
TEST(MarkerWalk, StepReadsOverStrayBytesAndCountsThem)
{
    const Bytes Data{0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xFF, 0xE1, 0x78};
    markerwalk::TStep S = markerwalk::Step(Data.data(), Data.size(), 0);
    ASSERT_TRUE(S.Found);
    EXPECT_EQ(S.Code, 0xE1);
    // The bytes 12 34 FF 00 56: an FF followed by 00 is no marker, so both count as stray.
    EXPECT_EQ(S.Stray, 5u);
    EXPECT_EQ(S.FirstFF, 5u);
    EXPECT_EQ(S.LastFF, 6u);
    // Right behind the code, where the next step can start.
    EXPECT_EQ(S.Next, 8u);
    S = markerwalk::Step(Data.data(), Data.size(), S.Next);
    EXPECT_FALSE(S.Found);
    // Stray bytes are counted even when no marker follows them.
    EXPECT_EQ(S.Stray, 1u);
}

} // namespace
