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
        const int64_t n = std::min(Count, Limit_ - GetSize());
        return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
    }

private:
    int64_t Limit_;
};

} // namespace

TEST(MemoryStream, ReadWriteSeekAndSize)
{
    TMemoryStream s;
    const Bytes data{1, 2, 3, 4, 5};
    EXPECT_EQ(s.Write(data.data(), 5), 5);
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(s.GetSize(), 5);

    s.Seek(-3, TSeekOrigin::soCurrent);
    uint8_t buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 3) << "a read reports how many bytes came";
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{3, 4, 5}));
    EXPECT_EQ(s.Read(buf, 1), 0);

    // Writing in the middle overwrites; writing past the end grows.
    s.SetPosition(4);
    s.WriteBuffer(data.data(), 3);
    EXPECT_EQ(testutil::StreamBytes(s), (Bytes{1, 2, 3, 4, 1, 2, 3}));

    s.Clear();
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(MemoryStream, SeekPastEndReadsNothingAndNeverGoesNegative)
{
    TMemoryStream s;
    testutil::Fill(s, {1, 2});
    s.Seek(10, TSeekOrigin::soCurrent);
    uint8_t b = 0;
    EXPECT_EQ(s.Read(&b, 1), 0);
    EXPECT_EQ(s.Seek(-100, TSeekOrigin::soCurrent), 0);
}

TEST(StreamCopy, CountedCopyFailsWithReadErrorWhenShort)
{
    TMemoryStream src;
    testutil::Fill(src, {1, 2, 3, 4});
    src.SetPosition(1);
    TMemoryStream dst;
    EXPECT_EQ(dst.CopyFrom(src, 2), 2);
    EXPECT_EQ(testutil::StreamBytes(dst), (Bytes{2, 3}));
    try {
        dst.CopyFrom(src, 2);
        FAIL() << "expected a read error";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}

TEST(StreamCopy, WholeCopyStartsAtTheFirstByte)
{
    TMemoryStream src;
    testutil::Fill(src, {7, 8, 9});
    src.SetPosition(2);
    TMemoryStream dst;
    EXPECT_EQ(dst.CopyFrom(src), 3);
    EXPECT_EQ(testutil::StreamBytes(dst), (Bytes{7, 8, 9}));
    EXPECT_EQ(src.GetPosition(), 3);
}

TEST(StreamCopy, ShortDestinationFailsWithWriteError)
{
    TMemoryStream src;
    testutil::Fill(src, Bytes(100, 0xAB));
    TLimitedStream dst(10);
    try {
        dst.CopyFrom(src);
        FAIL() << "expected a write error";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    uint8_t b[4] = {};
    EXPECT_THROW(TMemoryStream().ReadBuffer(b, 4), EReadError);
}

TEST(MemoryStream, LargeBuffersGrowKeepContentAndReadZeroWhereNothingWasWritten)
{
    TMemoryStream s;
    const int64_t big = 3 << 20;
    Bytes pattern(static_cast<size_t>(big));
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 31 + 7);
    s.WriteBuffer(pattern.data(), big);
    s.WriteBuffer(pattern.data(), 100); // grows past the first buffer
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), s.Memory()));
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 100, s.Memory() + big));

    // Bytes dropped by shrinking come back as zero, not as the old content.
    s.SetSize(10);
    s.SetSize(big);
    EXPECT_EQ(std::count(s.Memory() + 10, s.Memory() + big, 0), big - 10);

    // A write behind the end leaves a zero gap.
    TMemoryStream g;
    g.WriteBuffer(pattern.data(), 4);
    g.SetSize(2);
    g.SetPosition(6);
    g.WriteBuffer(pattern.data(), 1);
    EXPECT_EQ(testutil::StreamBytes(g), (Bytes{pattern[0], pattern[1], 0, 0, 0, 0, pattern[0]}));

    TMemoryStream other;
    other.Swap(s);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(other.Size(), big);
}
