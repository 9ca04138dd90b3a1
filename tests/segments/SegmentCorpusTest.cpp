// The segment layer on real camera files.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "segments/JpegSegments.h"

using testutil::Bytes;

namespace {

// An independent walk to the SOS marker: the codes of the segments before it
// and the offset of its FF byte.
struct TWalk {
    std::vector<uint8_t> codes;
    size_t sos = 0;
    bool ok = false;
};

TWalk Walk(const Bytes& F)
{
    TWalk w;
    size_t i = 2;
    while (i + 1 < F.size()) {
        if (F[i] != 0xFF)
            return w;
        while (i + 1 < F.size() && F[i + 1] == 0xFF)
            ++i;
        const uint8_t code = F[i + 1];
        if (code == 0xDA) {
            w.sos = i;
            w.ok = true;
            return w;
        }
        w.codes.push_back(code);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= F.size())
            return w;
        i += 2 + ((size_t(F[i + 2]) << 8) | F[i + 3]);
    }
    return w;
}

} // namespace

TEST(SegmentCorpus, ReplacingApp1WithItsOwnPayloadKeepsPictureAndPayload)
{
    const auto photos = testutil::CorpusPhotos();
    REQUIRE_CORPUS(photos);
    for (const auto& path : photos) {
        SCOPED_TRACE(path.string());
        const Bytes original = testutil::ReadFile(path);
        const TWalk before = Walk(original);
        ASSERT_TRUE(before.ok);

        TMemoryStream file, payload;
        testutil::Fill(file, original);
        ASSERT_TRUE(ExtractJpegSegment(payload, file, 0xE1));
        const Bytes joined = testutil::StreamBytes(payload);

        ASSERT_TRUE(ReplaceJpegSegment(file, joined.data(), uint32_t(joined.size()), 0xE1));
        const Bytes out = testutil::StreamBytes(file);
        const TWalk after = Walk(out);
        ASSERT_TRUE(after.ok);
        EXPECT_TRUE(std::equal(original.begin() + long(before.sos), original.end(), out.begin() + long(after.sos),
                               out.end()))
            << "bytes from SOS on";

        TMemoryStream again;
        file.SetPosition(0);
        ASSERT_TRUE(ExtractJpegSegment(again, file, 0xE1));
        EXPECT_EQ(testutil::StreamBytes(again), joined);
    }
}

TEST(SegmentCorpus, DeleteExifLeavesNoApp0OrApp1AndTheSamePicture)
{
    const auto photos = testutil::CorpusPhotos();
    REQUIRE_CORPUS(photos);
    for (const auto& path : photos) {
        SCOPED_TRACE(path.string());
        const Bytes original = testutil::ReadFile(path);
        const TWalk before = Walk(original);
        TMemoryStream file;
        testutil::Fill(file, original);
        ASSERT_TRUE(DeleteExif(file));
        const Bytes out = testutil::StreamBytes(file);
        const TWalk after = Walk(out);
        ASSERT_TRUE(after.ok);
        for (uint8_t code : after.codes)
            EXPECT_TRUE(code != 0xE0 && code != 0xE1) << "segment FF " << std::hex << int(code);
        EXPECT_TRUE(std::equal(original.begin() + long(before.sos), original.end(), out.begin() + long(after.sos),
                               out.end()));
    }
}
