/*
 * Pins down how the in-memory stream moves its position, grows, shrinks and zero-fills, and how a
 * copy between streams reports a short source or a full destination. Each test builds its own
 * streams, so the order of the tests does not matter. Within a test the steps do build on each
 * other, since a read, write or seek starts from the position the last one left.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "platform/Stream.h"

using testutil::Bytes;

namespace {

// A destination that takes at most Limit bytes, like a full disk.
class TLimitedStream : public TMemoryStream {
public:
    explicit TLimitedStream(int64_t Limit) : Limit_(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override
    {
        // The limit counts the stream's size, not its position. With a limit of 10, a first write
        // of 100 bytes stores 10, and the next one gets 0 back instead of an exception.
        const int64_t N = std::min(Count, Limit_ - GetSize());
        return N > 0 ? TMemoryStream::Write(Buffer, N) : 0;
    }

private:
    int64_t Limit_;
};

} // namespace

TEST(MemoryStream, ReadWriteSeekAndSize)
{
    TMemoryStream S;
    const Bytes Data{1, 2, 3, 4, 5};
    EXPECT_EQ(S.Write(Data.data(), 5), 5);
    EXPECT_EQ(S.GetPosition(), 5);
    EXPECT_EQ(S.GetSize(), 5);

    // From position 5 this goes back to 2, so three bytes are left for the read of eight.
    S.Seek(-3, TSeekOrigin::soCurrent);
    uint8_t Buf[8] = {};
    EXPECT_EQ(S.Read(Buf, 8), 3) << "a read reports how many bytes came";
    EXPECT_EQ(Bytes(Buf, Buf + 3), (Bytes{3, 4, 5}));
    EXPECT_EQ(S.Read(Buf, 1), 0);

    // Writing in the middle overwrites; writing past the end grows.
    S.SetPosition(4);
    // Starting at 4 in a stream of 5 bytes, this replaces one byte and adds two.
    S.WriteBuffer(Data.data(), 3);
    EXPECT_EQ(testutil::StreamBytes(S), (Bytes{1, 2, 3, 4, 1, 2, 3}));

    S.Clear();
    EXPECT_EQ(S.GetSize(), 0);
    EXPECT_EQ(S.GetPosition(), 0);
}

TEST(MemoryStream, SeekPastEndReadsNothingAndNeverGoesNegative)
{
    TMemoryStream S;
    testutil::Fill(S, {1, 2});
    S.Seek(10, TSeekOrigin::soCurrent);
    uint8_t B = 0;
    EXPECT_EQ(S.Read(&B, 1), 0);
    EXPECT_EQ(S.Seek(-100, TSeekOrigin::soCurrent), 0);
}

TEST(StreamCopy, CountedCopyFailsWithReadErrorWhenShort)
{
    TMemoryStream Src;
    testutil::Fill(Src, {1, 2, 3, 4});
    Src.SetPosition(1);
    TMemoryStream Dst;
    EXPECT_EQ(Dst.CopyFrom(Src, 2), 2);
    EXPECT_EQ(testutil::StreamBytes(Dst), (Bytes{2, 3}));
    try {
        // The first copy left the source at 3 with one byte remaining, so a request for two cannot
        // be met.
        Dst.CopyFrom(Src, 2);
        FAIL() << "expected a read error";
    } catch (const EReadError& E) {
        EXPECT_STREQ(E.what(), "Stream read error");
    }
}

TEST(StreamCopy, WholeCopyStartsAtTheFirstByte)
{
    TMemoryStream Src;
    testutil::Fill(Src, {7, 8, 9});
    Src.SetPosition(2);
    TMemoryStream Dst;
    EXPECT_EQ(Dst.CopyFrom(Src), 3);
    EXPECT_EQ(testutil::StreamBytes(Dst), (Bytes{7, 8, 9}));
    EXPECT_EQ(Src.GetPosition(), 3);
}

TEST(StreamCopy, ShortDestinationFailsWithWriteError)
{
    TMemoryStream Src;
    testutil::Fill(Src, Bytes(100, 0xAB));
    TLimitedStream Dst(10);
    try {
        Dst.CopyFrom(Src);
        FAIL() << "expected a write error";
    } catch (const EWriteError& E) {
        EXPECT_STREQ(E.what(), "Stream write error");
    }
    uint8_t B[4] = {};
    // An empty stream makes ReadBuffer throw, where Read would return a count of 0.
    EXPECT_THROW(TMemoryStream().ReadBuffer(B, 4), EReadError);
}

TEST(MemoryStream, LargeBuffersGrowKeepContentAndReadZeroWhereNothingWasWritten)
{
    TMemoryStream S;
    const int64_t Big = 3 << 20;
    Bytes Pattern(static_cast<size_t>(Big));
    for (size_t I = 0; I < Pattern.size(); ++I)
        Pattern[I] = uint8_t(I * 31 + 7);
    S.WriteBuffer(Pattern.data(), Big);
    S.WriteBuffer(Pattern.data(), 100); // grows past the first buffer
    EXPECT_TRUE(std::equal(Pattern.begin(), Pattern.end(), S.Memory()));
    EXPECT_TRUE(std::equal(Pattern.begin(), Pattern.begin() + 100, S.Memory() + Big));

    // Bytes dropped by shrinking come back as zero, not as the old content.
    S.SetSize(10);
    S.SetSize(Big);
    // Only one in 256 pattern bytes is zero, so leftover content would lower this count.
    EXPECT_EQ(std::count(S.Memory() + 10, S.Memory() + Big, 0), Big - 10);

    // A write behind the end leaves a zero gap.
    TMemoryStream G;
    G.WriteBuffer(Pattern.data(), 4);
    G.SetSize(2);
    G.SetPosition(6);
    // Offsets 2 and 3 held pattern bytes before the shrink, while 4 and 5 were never written; all
    // four must read as zero.
    G.WriteBuffer(Pattern.data(), 1);
    EXPECT_EQ(testutil::StreamBytes(G), (Bytes{Pattern[0], Pattern[1], 0, 0, 0, 0, Pattern[0]}));

    TMemoryStream Other;
    Other.Swap(S);
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(Other.Size(), Big);
}
