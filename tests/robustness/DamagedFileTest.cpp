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
    } catch (const std::exception& E) {
        ADD_FAILURE() << "undocumented exception: " << E.what();
    }
    return TOutcome::False;
}

struct TResult {
    TOutcome Decode, Preview, Update, Delete;
};

// The four steps, with what must hold after each.
TResult Survive(const Bytes& Input)
{
    TResult R{};
    TMemoryStream Stream;

    R.Decode = Run(Input, Stream, [](TMemoryStream& S) { return IsDecodableJpeg(S); });
    EXPECT_NE(R.Decode, TOutcome::ReadError);

    TExifData Exif;
    R.Preview = Run(Input, Stream, [&Exif](TMemoryStream& S) { return Exif.LoadFromStream(S); });
    EXPECT_NE(R.Preview, TOutcome::JpegError);

    R.Update = Run(Input, Stream, [](TMemoryStream& S) { return UpdateThumbnail(S, 240, 90); });
    if (R.Update != TOutcome::True) {
        EXPECT_EQ(testutil::StreamBytes(Stream), Input) << "a failed update changed the file";
    } else {
        // The decode test is the window's gate: what it turns down never updates.
        EXPECT_EQ(R.Decode, TOutcome::True);
        const Bytes Out = testutil::StreamBytes(Stream);
        EXPECT_TRUE(Out.size() >= 4 && Bytes(Out.begin(), Out.begin() + 4) == (Bytes{0xFF, 0xD8, 0xFF, 0xE1}))
            << "the new Exif block stands right after SOI";
        const size_t SosIn = robust::SosOffset(Input), SosOut = robust::SosOffset(Out);
        EXPECT_TRUE(SosIn > 0 && SosOut > 0 && Bytes(Input.begin() + std::ptrdiff_t(SosIn), Input.end()) ==
                                                    Bytes(Out.begin() + std::ptrdiff_t(SosOut), Out.end()))
            << "the picture data changed";
        // What the preview then shows: a thumbnail of the size asked for.
        TExifData Back;
        Stream.SetPosition(0);
        EXPECT_TRUE(Back.LoadFromStream(Stream));
        TJpegImage Thumb;
        Back.Thumbnail.SetPosition(0);
        Thumb.LoadFromStream(Back.Thumbnail);
        EXPECT_EQ(std::max(Thumb.Width(), Thumb.Height()), 240);
    }

    R.Delete = Run(Input, Stream, [](TMemoryStream& S) { return DeleteExif(S); });
    EXPECT_NE(R.Delete, TOutcome::JpegError);
    if (R.Delete != TOutcome::True) {
        EXPECT_EQ(testutil::StreamBytes(Stream), Input) << "a failed removal changed the file";
    } else {
        TMemoryStream App1;
        Stream.SetPosition(0);
        EXPECT_TRUE(ExtractJpegSegment(App1, Stream, 0xE1));
        EXPECT_EQ(App1.Size(), 0);
    }
    return R;
}

// "update true: 3, update EJpegError: 2, ..." for the test's record.
std::string Tally(const std::vector<TResult>& Results)
{
    std::map<std::string, int> Counts;
    for (const TResult& R : Results)
        ++Counts[std::string("update ") + Name(R.Update)];
    std::string Out;
    for (const auto& [What, N] : Counts)
        Out += (Out.empty() ? "" : ", ") + What + ": " + std::to_string(N);
    return Out;
}

bool IsDamagedSample(const fs::path& P)
{
    return P.parent_path().filename() == "invalid" || P.filename() == "corrupted.jpg";
}

// The photos that go through the whole update as they are, so that what
// their damaged variants do is the damage's doing.
std::vector<fs::path> SoundPhotos()
{
    std::vector<fs::path> Out;
    for (const auto& P : testutil::CorpusPhotos(false))
        Out.push_back(P);
    return Out;
}

} // namespace

// The damaged samples of the corpus as they are: each one survives, and
// what it gives is recorded for the log.
TEST(DamagedFiles, DamagedSamplesOfTheCorpus)
{
    std::vector<fs::path> Damaged;
    for (const auto& P : testutil::CorpusPhotos(true))
        if (IsDamagedSample(P))
            Damaged.push_back(P);
    REQUIRE_CORPUS(Damaged);
    EXPECT_GE(Damaged.size(), 8u) << "invalid/ and corrupted.jpg";
    for (const auto& Path : Damaged) {
        SCOPED_TRACE(Path.string());
        const TResult R = Survive(testutil::ReadFile(Path));
        RecordProperty(Path.filename().string(), std::string(Name(R.Decode)) + "/" + Name(R.Preview) + "/" +
                                                     Name(R.Update) + "/" + Name(R.Delete));
    }
}

class DamagedPhoto : public testing::TestWithParam<fs::path> {};

// Cut short: a cut inside the marker segments leaves no SOS to reach, so
// nothing is written; a cut in the picture data leaves the segments whole,
// and the decoder reads what there is (or gives up with its error).
TEST_P(DamagedPhoto, Truncated)
{
    const Bytes File = testutil::ReadFile(GetParam());
    const size_t Sos = robust::SosOffset(File);
    ASSERT_GT(Sos, 0u);
    const auto Variants = robust::Truncations(File);
    EXPECT_GE(Variants.size(), 8u);
    std::vector<TResult> Results;
    for (const auto& V : Variants) {
        SCOPED_TRACE(V.Name);
        const TResult R = Results.emplace_back(Survive(V.Data));
        if (V.Data.size() < Sos + 2) {
            EXPECT_NE(R.Update, TOutcome::True);
            EXPECT_NE(R.Delete, TOutcome::True);
        } else {
            EXPECT_TRUE(R.Update == TOutcome::True || R.Update == TOutcome::JpegError) << Name(R.Update);
            EXPECT_EQ(R.Delete, TOutcome::True);
        }
    }
    RecordProperty("outcomes", Tally(Results));
}

// Bytes flipped inside the Exif block: the marker structure and the picture
// are whole, so the update goes through unless the damaged block itself
// names a thumbnail past its end (the stream's read error); the removal
// always goes through.
TEST_P(DamagedPhoto, ExifBytesFlipped)
{
    const Bytes File = testutil::ReadFile(GetParam());
    const auto Variants = robust::ExifFlips(File);
    if (Variants.empty())
        GTEST_SKIP() << "no Exif block";
    std::vector<TResult> Results;
    for (const auto& V : Variants) {
        SCOPED_TRACE(V.Name);
        const TResult R = Results.emplace_back(Survive(V.Data));
        EXPECT_EQ(R.Decode, TOutcome::True);
        EXPECT_TRUE(R.Update == TOutcome::True || R.Update == TOutcome::ReadError) << Name(R.Update);
        EXPECT_EQ(R.Delete, TOutcome::True);
    }
    RecordProperty("outcomes", Tally(Results));
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedPhoto, testing::ValuesIn(SoundPhotos()),
    [](const testing::TestParamInfo<fs::path>& Info) {
        std::string Name = fs::relative(Info.param, testutil::CorpusDir()).replace_extension().string();
        for (char& C : Name)
            if (!std::isalnum(static_cast<unsigned char>(C)))
                C = '_';
        return Name;
    });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DamagedPhoto);

// With no photos the suite above has no cases; this one says why.
TEST(DamagedFiles, CorpusIsThere)
{
    const auto Photos = SoundPhotos();
    REQUIRE_CORPUS(Photos);
    EXPECT_GE(Photos.size(), 50u);
}
