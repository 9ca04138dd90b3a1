// Damaged files through the whole core road a photo takes: the decode test,
// the Exif read of the preview, the thumbnail update and the Exif removal.
// Whatever the damage, the core answers false or raises its documented errors
// (the decoder's EJpegError, the stream's EReadError), leaves the file's bytes
// as they were when it fails, and gives a well-formed file when it succeeds.
// The sanitizer build runs the same cases for out-of-bounds access.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "Robustness.h"
#include "exif/ExifData.h"
#include "segments/JpegSegments.h"
#include "jpeg/Thumbnail.h"
#include "platform/JpegImage.h"

namespace fs = std::filesystem;
using robust::Bytes;

namespace {

enum class TOutcome { True, False, JpegError, ReadError };

const char* Name(TOutcome O)
{
    switch (O) {
    case TOutcome::True: return "true";
    case TOutcome::False: return "false";
    case TOutcome::JpegError: return "EJpegError";
    case TOutcome::ReadError: return "EReadError";
    }
    return "?";
}

// Runs Step on a stream holding Input; any exception other than the two
// documented ones fails the test (and is reported as False here).
template <class TStep>
TOutcome Run(const Bytes& Input, TMemoryStream& S, TStep&& Step)
{
    testutil::Fill(S, Input);
    try {
        return Step(S) ? TOutcome::True : TOutcome::False;
    } catch (const EJpegError&) {
        return TOutcome::JpegError;
    } catch (const EReadError&) {
        return TOutcome::ReadError;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "undocumented exception: " << e.what();
    }
    return TOutcome::False;
}

struct TResult {
    TOutcome Decode, Preview, Update, Delete;
};

// The four steps, with what must hold after each.
TResult Survive(const Bytes& Input)
{
    TResult r{};
    TMemoryStream s;

    r.Decode = Run(Input, s, [](TMemoryStream& S) { return IsDecodableJpeg(S); });
    EXPECT_NE(r.Decode, TOutcome::ReadError);

    TExifData exif;
    r.Preview = Run(Input, s, [&exif](TMemoryStream& S) { return exif.LoadFromStream(S); });
    EXPECT_NE(r.Preview, TOutcome::JpegError);

    r.Update = Run(Input, s, [](TMemoryStream& S) { return UpdateThumbnail(S, 240, 90); });
    if (r.Update != TOutcome::True) {
        EXPECT_EQ(testutil::StreamBytes(s), Input) << "a failed update changed the file";
    } else {
        // The decode test is the window's gate: what it turns down never updates.
        EXPECT_EQ(r.Decode, TOutcome::True);
        const Bytes out = testutil::StreamBytes(s);
        EXPECT_TRUE(out.size() >= 4 && Bytes(out.begin(), out.begin() + 4) == (Bytes{0xFF, 0xD8, 0xFF, 0xE1}))
            << "the new Exif block stands right after SOI";
        const size_t sosIn = robust::SosOffset(Input), sosOut = robust::SosOffset(out);
        EXPECT_TRUE(sosIn > 0 && sosOut > 0 && Bytes(Input.begin() + std::ptrdiff_t(sosIn), Input.end()) ==
                                                    Bytes(out.begin() + std::ptrdiff_t(sosOut), out.end()))
            << "the picture data changed";
        // What the preview then shows: a thumbnail of the size asked for.
        TExifData back;
        s.SetPosition(0);
        EXPECT_TRUE(back.LoadFromStream(s));
        TJpegImage thumb;
        back.Thumbnail.SetPosition(0);
        thumb.LoadFromStream(back.Thumbnail);
        EXPECT_EQ(std::max(thumb.Width(), thumb.Height()), 240);
    }

    r.Delete = Run(Input, s, [](TMemoryStream& S) { return DeleteExif(S); });
    EXPECT_NE(r.Delete, TOutcome::JpegError);
    if (r.Delete != TOutcome::True) {
        EXPECT_EQ(testutil::StreamBytes(s), Input) << "a failed removal changed the file";
    } else {
        TMemoryStream app1;
        s.SetPosition(0);
        EXPECT_TRUE(ExtractJpegSegment(app1, s, 0xE1));
        EXPECT_EQ(app1.Size(), 0);
    }
    return r;
}

// "update true: 3, update EJpegError: 2, ..." for the test's record.
std::string Tally(const std::vector<TResult>& Results)
{
    std::map<std::string, int> counts;
    for (const TResult& r : Results)
        ++counts[std::string("update ") + Name(r.Update)];
    std::string out;
    for (const auto& [what, n] : counts)
        out += (out.empty() ? "" : ", ") + what + ": " + std::to_string(n);
    return out;
}

bool IsDamagedSample(const fs::path& P)
{
    return P.parent_path().filename() == "invalid" || P.filename() == "corrupted.jpg";
}

// The photos that go through the whole update as they are, so that what
// their damaged variants do is the damage's doing.
std::vector<fs::path> SoundPhotos()
{
    std::vector<fs::path> out;
    for (const auto& p : testutil::CorpusPhotos(false))
        out.push_back(p);
    return out;
}

} // namespace

// The damaged samples of the corpus as they are: each one survives, and
// what it gives is recorded for the log.
TEST(DamagedFiles, DamagedSamplesOfTheCorpus)
{
    std::vector<fs::path> damaged;
    for (const auto& p : testutil::CorpusPhotos(true))
        if (IsDamagedSample(p))
            damaged.push_back(p);
    REQUIRE_CORPUS(damaged);
    EXPECT_GE(damaged.size(), 8u) << "invalid/ and corrupted.jpg";
    for (const auto& path : damaged) {
        SCOPED_TRACE(path.string());
        const TResult r = Survive(testutil::ReadFile(path));
        RecordProperty(path.filename().string(), std::string(Name(r.Decode)) + "/" + Name(r.Preview) + "/" +
                                                     Name(r.Update) + "/" + Name(r.Delete));
    }
}

class DamagedPhoto : public testing::TestWithParam<fs::path> {};

// Cut short: a cut inside the marker segments leaves no SOS to reach, so
// nothing is written; a cut in the picture data leaves the segments whole,
// and the decoder reads what there is (or gives up with its error).
TEST_P(DamagedPhoto, Truncated)
{
    const Bytes file = testutil::ReadFile(GetParam());
    const size_t sos = robust::SosOffset(file);
    ASSERT_GT(sos, 0u);
    const auto variants = robust::Truncations(file);
    EXPECT_GE(variants.size(), 8u);
    std::vector<TResult> results;
    for (const auto& v : variants) {
        SCOPED_TRACE(v.Name);
        const TResult r = results.emplace_back(Survive(v.Data));
        if (v.Data.size() < sos + 2) {
            EXPECT_NE(r.Update, TOutcome::True);
            EXPECT_NE(r.Delete, TOutcome::True);
        } else {
            EXPECT_TRUE(r.Update == TOutcome::True || r.Update == TOutcome::JpegError) << Name(r.Update);
            EXPECT_EQ(r.Delete, TOutcome::True);
        }
    }
    RecordProperty("outcomes", Tally(results));
}

// Bytes flipped inside the Exif block: the marker structure and the picture
// are whole, so the update goes through unless the damaged block itself
// names a thumbnail past its end (the stream's read error); the removal
// always goes through.
TEST_P(DamagedPhoto, ExifBytesFlipped)
{
    const Bytes file = testutil::ReadFile(GetParam());
    const auto variants = robust::ExifFlips(file);
    if (variants.empty())
        GTEST_SKIP() << "no Exif block";
    std::vector<TResult> results;
    for (const auto& v : variants) {
        SCOPED_TRACE(v.Name);
        const TResult r = results.emplace_back(Survive(v.Data));
        EXPECT_EQ(r.Decode, TOutcome::True);
        EXPECT_TRUE(r.Update == TOutcome::True || r.Update == TOutcome::ReadError) << Name(r.Update);
        EXPECT_EQ(r.Delete, TOutcome::True);
    }
    RecordProperty("outcomes", Tally(results));
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedPhoto, testing::ValuesIn(SoundPhotos()),
    [](const testing::TestParamInfo<fs::path>& Info) {
        std::string name = fs::relative(Info.param, testutil::CorpusDir()).replace_extension().string();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DamagedPhoto);

// With no photos the suite above has no cases; this one says why.
TEST(DamagedFiles, CorpusIsThere)
{
    const auto photos = SoundPhotos();
    REQUIRE_CORPUS(photos);
    EXPECT_GE(photos.size(), 50u);
}
