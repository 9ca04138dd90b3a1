// The segment layer on real camera files.

#include <gtest/gtest.h>

#include "common/MarkerWalk.h"
#include "common/TestUtil.h"
#include "segments/JpegSegments.h"

using testutil::Bytes;

// The joined APP1 payload is taken out, put back through ReplaceJpegSegment and taken out again.
// Whole files are not compared, since the replacement may drop APP0 and split the payload
// differently; only the bytes from SOS on and the payload itself must match.
TEST(SegmentCorpus, ReplacingApp1WithItsOwnPayloadKeepsPictureAndPayload)
{
    const auto Photos = testutil::CorpusPhotos();
    REQUIRE_CORPUS(Photos);
    for (const auto& Path : Photos) {
        SCOPED_TRACE(Path.string());
        const Bytes Original = testutil::ReadFile(Path);
        const markerwalk::TWalk Before = markerwalk::Walk(Original);
        ASSERT_TRUE(Before.ReachedSos());

        TMemoryStream File, Payload;
        testutil::Fill(File, Original);
        ASSERT_TRUE(ExtractJpegSegment(Payload, File, 0xE1));
        const Bytes Joined = testutil::StreamBytes(Payload);

        // The extraction has moved File's position and nothing rewinds it here, so the replacement
        // must work from wherever the stream stands.
        ASSERT_TRUE(ReplaceJpegSegment(File, Joined.data(), uint32_t(Joined.size()), 0xE1));
        const Bytes Out = testutil::StreamBytes(File);
        const markerwalk::TWalk After = markerwalk::Walk(Out);
        ASSERT_TRUE(After.ReachedSos());
        // SOS may sit at another offset in each file, so each range starts at its own. With both
        // end iterators given, std::equal also fails when the tails differ in length, which
        // catches lost or added trailing bytes.
        EXPECT_TRUE(std::equal(Original.begin() + long(Before.Sos()->Offset), Original.end(),
                               Out.begin() + long(After.Sos()->Offset), Out.end()))
            << "bytes from SOS on";

        TMemoryStream Again;
        File.SetPosition(0);
        ASSERT_TRUE(ExtractJpegSegment(Again, File, 0xE1));
        EXPECT_EQ(testutil::StreamBytes(Again), Joined);
    }
}

TEST(SegmentCorpus, DeleteExifLeavesNoApp0OrApp1AndTheSamePicture)
{
    const auto Photos = testutil::CorpusPhotos();
    REQUIRE_CORPUS(Photos);
    for (const auto& Path : Photos) {
        SCOPED_TRACE(Path.string());
        const Bytes Original = testutil::ReadFile(Path);
        const markerwalk::TWalk Before = markerwalk::Walk(Original);
        ASSERT_TRUE(Before.ReachedSos());
        TMemoryStream File;
        testutil::Fill(File, Original);
        ASSERT_TRUE(DeleteExif(File));
        const Bytes Out = testutil::StreamBytes(File);
        const markerwalk::TWalk After = markerwalk::Walk(Out);
        ASSERT_TRUE(After.ReachedSos());
        // Segments with other codes may stay; only these two must be gone, however many of them
        // the photo had.
        for (const markerwalk::TMarker& M : After.Markers)
            EXPECT_TRUE(M.Code != 0xE0 && M.Code != 0xE1) << "segment FF " << std::hex << int(M.Code);
        EXPECT_TRUE(std::equal(Original.begin() + long(Before.Sos()->Offset), Original.end(),
                               Out.begin() + long(After.Sos()->Offset), Out.end()));
    }
}
