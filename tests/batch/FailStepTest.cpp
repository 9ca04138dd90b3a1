// The step that failed a file travels as a kind, with the system's error
// where there is one, so that each front end says it in its own words: the
// same kind from the update and from the window's check.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "batch/Audit.h"
#include "batch/ProcessFile.h"
#include "common/AuditFixtures.h"
#include "common/TestUtil.h"

namespace {

using namespace auditfixture;

void Write(const std::filesystem::path& Name, const testutil::Bytes& Bytes)
{
    std::ofstream Out(Name, std::ios::binary);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

testutil::Bytes Text(const std::string& Words)
{
    return testutil::Bytes(Words.begin(), Words.end());
}

struct TCase {
    const char* Name;
    const char* File;           // in the test's folder
    testutil::Bytes Bytes;      // written there, unless Missing
    bool Missing;
    TFailStep Kind;
};

} // namespace

TEST(FailStep, EachFailingStepHasItsKindInTheUpdateAndTheCheck)
{
    testutil::Bytes Truncated = Picture(64, 48, Landscape);
    Truncated.resize(Truncated.size() / 3);
    Truncated.resize(Truncated.size() + 16, 0);
    const TCase Cases[] = {
        {"no such file", "gone.jpg", {}, true, TFailStep::Path},
        {"not a JPEG name", "photo.png", Picture(64, 48, Landscape), false, TFailStep::NotJpegName},
        {"empty", "empty.jpg", {}, false, TFailStep::Empty},
        {"text with a JPEG name", "text.jpg", Text("hello, this is no picture"), false, TFailStep::NotJpeg},
        {"a JPEG file cut short", "cut.jpg", Truncated, false, TFailStep::Undecodable},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        const auto File = Dir / C.File;
        if (!C.Missing)
            Write(File, C.Bytes);
        const std::vector<TInputItem> Items = CollectInputs({File.string()}, false);
        ASSERT_EQ(Items.size(), 1u);
        TOutputClaimer Claimer(false);
        const TFileResult Updated = ProcessFile(Items[0], TBatchOptions{}, Claimer);
        EXPECT_FALSE(Updated.Ok);
        EXPECT_EQ(int(Updated.Failed), int(C.Kind)) << Updated.Error;
        const TFileResult Checked = AuditFile(Items[0], TAuditPicturesFor::None);
        EXPECT_FALSE(Checked.Ok);
        EXPECT_EQ(int(Checked.Failed), int(C.Kind)) << Checked.Error;
    }
}

// A result that cannot be written: the kind, and the system's error as a
// fault a front end can name (here a file stands where the folder should be).
TEST(FailStep, AWriteFailureCarriesTheSystemsError)
{
    testutil::TTempDir Dir;
    Write(Dir / "photo.jpg", WithThumbnail(Picture(64, 48, Landscape), {}));
    Write(Dir / "not-a-folder", Text("x"));
    TBatchOptions Options;
    Options.Output = TOutputMode::NumberedInFolder;
    Options.OutputFolder = (Dir / "not-a-folder").string();
    TOutputClaimer Claimer(false);
    const TFileResult Result = ProcessFile({(Dir / "photo.jpg").string(), {}}, Options, Claimer);
    ASSERT_FALSE(Result.Ok);
    EXPECT_EQ(int(Result.Failed), int(TFailStep::Write)) << Result.Error;
    EXPECT_EQ(int(Result.FileError.Fault()), int(TFileFault::NotFound)) << Result.Error;
    // minipic's line stays what it was.
    EXPECT_EQ(Result.Error.rfind("cannot be written: ", 0), 0u) << Result.Error;
}
