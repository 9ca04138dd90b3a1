// The segment layer on real camera files.

#include <gtest/gtest.h>

#include "common/MarkerWalk.h"
#include "common/TestUtil.h"
#include "segments/JpegSegments.h"

using testutil::Bytes;

TEST(SegmentCorpus, ReplacingApp1WithItsOwnPayloadKeepsPictureAndPayload)
{
    const auto photos = testutil::CorpusPhotos();
    REQUIRE_CORPUS(photos);
    for (const auto& path : photos) {
        SCOPED_TRACE(path.string());
        const Bytes original = testutil::ReadFile(path);
        const markerwalk::TWalk before = markerwalk::Walk(original);
        ASSERT_TRUE(before.ReachedSos());

        TMemoryStream file, payload;
        testutil::Fill(file, original);
        ASSERT_TRUE(ExtractJpegSegment(payload, file, 0xE1));
        const Bytes joined = testutil::StreamBytes(payload);

        ASSERT_TRUE(ReplaceJpegSegment(file, joined.data(), uint32_t(joined.size()), 0xE1));
        const Bytes out = testutil::StreamBytes(file);
        const markerwalk::TWalk after = markerwalk::Walk(out);
        ASSERT_TRUE(after.ReachedSos());
        EXPECT_TRUE(std::equal(original.begin() + long(before.Sos()->Offset), original.end(),
                               out.begin() + long(after.Sos()->Offset), out.end()))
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
        const markerwalk::TWalk before = markerwalk::Walk(original);
        ASSERT_TRUE(before.ReachedSos());
        TMemoryStream file;
        testutil::Fill(file, original);
        ASSERT_TRUE(DeleteExif(file));
        const Bytes out = testutil::StreamBytes(file);
        const markerwalk::TWalk after = markerwalk::Walk(out);
        ASSERT_TRUE(after.ReachedSos());
        for (const markerwalk::TMarker& m : after.Markers)
            EXPECT_TRUE(m.Code != 0xE0 && m.Code != 0xE1) << "segment FF " << std::hex << int(m.Code);
        EXPECT_TRUE(std::equal(original.begin() + long(before.Sos()->Offset), original.end(),
                               out.begin() + long(after.Sos()->Offset), out.end()));
    }
}
