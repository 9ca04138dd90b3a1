// The built minipic on damaged files and faulty disks, one file per run: a
// file the core turns down gives exit status 1, one line on standard error
// that names the file and the reason, and not a single new byte on disk; a
// file the core accepts (a scan that is cut short, say) gives exactly the
// result the core makes of it in this process.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <sys/stat.h>

#include "cli/CliRunner.h"
#include "Robustness.h"
#include "platform/FileIO.h"
#include "jpeg/Thumbnail.h"
#include "platform/JpegImage.h"

namespace fs = std::filesystem;
using robust::Bytes;

namespace {

constexpr int32_t Size = 180, Quality = 70;
const std::vector<std::string> Settings = {"-s", "180", "-q", "70"};

// What the tool must make of a file: the steps it takes, in this process.
struct TExpected {
    bool Ok = false;
    Bytes Result;
};

TExpected CoreResult(const fs::path& File)
{
    TExpected E;
    TMemoryStream S;
    if (!LoadFileToStream(S, testutil::Utf8(File)) || S.Size() == 0)
        return E;
    try {
        if (!IsDecodableJpeg(S))
            return E;
        // A picture whose data are damaged gets no thumbnail made from them.
        TJpegImage Picture;
        if (!DecodePictureForThumbnail(S, Size, Picture) || Picture.Damage() != TJpegDamage::None)
            return E;
        E.Ok = UpdateThumbnail(S, Picture, Size, Quality);
    } catch (const EStreamError&) {
        return E;
    } catch (const EJpegError&) {
        return E;
    }
    E.Result = testutil::StreamBytes(S);
    return E;
}

// Every entry of Dir with its bytes; what is no file, or too big to read
// here (the sparse one), by its kind or its size.
std::map<std::string, Bytes> Snapshot(const fs::path& Dir)
{
    std::map<std::string, Bytes> Out;
    for (const auto& E : fs::recursive_directory_iterator(Dir)) {
        const std::string Name = E.path().lexically_relative(Dir).generic_string();
        if (E.is_symlink() || !E.is_regular_file())
            Out[Name] = testutil::Text("<not a file>");
        else if (E.file_size() > (uintmax_t{1} << 24))
            Out[Name] = testutil::Text("<" + std::to_string(E.file_size()) + " bytes>");
        else
            Out[Name] = testutil::ReadFile(E.path());
    }
    return Out;
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    size_t From = 0;
    for (size_t Nl; (Nl = Text.find('\n', From)) != std::string::npos; From = Nl + 1)
        Out.push_back(Text.substr(From, Nl - From));
    if (From < Text.size())
        Out.push_back(Text.substr(From));
    return Out;
}

Bytes PatchedFrame(Bytes File, uint16_t Width, uint16_t Height)
{
    for (size_t Pos = 2; Pos + 9 <= File.size();) {
        if (File[Pos + 1] == 0xC0 || File[Pos + 1] == 0xC2) {
            File[Pos + 5] = uint8_t(Height >> 8);
            File[Pos + 6] = uint8_t(Height);
            File[Pos + 7] = uint8_t(Width >> 8);
            File[Pos + 8] = uint8_t(Width);
            break;
        }
        Pos += 2 + (size_t(File[Pos + 2]) << 8 | File[Pos + 3]);
    }
    return File;
}

// The photo with the length of its old thumbnail far past the end of its
// Exif block: the damaged thumbnail is dropped and the update goes on.
Bytes ThumbnailPastTheBlock(const Bytes& Photo)
{
    const robust::TRange Exif = robust::ExifPayload(Photo);
    const Bytes Little = {0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    const Bytes Big = {0x02, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01};
    Bytes Out = Photo;
    const auto From = Out.begin() + std::ptrdiff_t(Exif.Offset);
    const auto To = From + std::ptrdiff_t(Exif.Size);
    for (const Bytes* Entry : {&Little, &Big}) {
        const auto At = std::search(From, To, Entry->begin(), Entry->end());
        if (At != To && At + 12 <= To) {
            std::fill(At + 8, At + 12, 0x7F);
            return Out;
        }
    }
    return {};
}

struct TInput {
    std::string Name;
    const char* Reason; // part of the error line when the core turns it down
};

} // namespace

TEST(CliOnDamagedFiles, TurnedDownWithOneLineAndNothingWrittenOrDoneLikeTheCore)
{
    auto Damaged = testutil::CorpusPhotos(true);
    std::erase_if(Damaged, [](const fs::path& P) {
        return P.parent_path().filename() != "invalid" && P.filename() != "corrupted.jpg";
    });
    REQUIRE_CORPUS(Damaged);
    const fs::path Canon = testutil::CorpusDir() / "Canon_40D.jpg";
    const Bytes Photo = testutil::ReadFile(Canon);
    const size_t Sos = robust::SosOffset(Photo);
    ASSERT_GT(Sos, 0u);

    testutil::TTempDir Dir;
    std::vector<TInput> Inputs;
    for (const auto& P : Damaged) {
        fs::copy_file(P, Dir / P.filename().string());
        Inputs.push_back({P.filename().string(), ""});
    }
    const auto Add = [&](const std::string& Name, const Bytes& Data, const char* Reason) {
        testutil::WriteFile(Dir / Name, Data);
        Inputs.push_back({Name, Reason});
    };
    Add("cut-in-header.jpg", Bytes(Photo.begin(), Photo.begin() + std::ptrdiff_t(Sos / 2)), "");
    Add("cut-in-scan.jpg", Bytes(Photo.begin(), Photo.begin() + std::ptrdiff_t(Sos + (Photo.size() - Sos) / 2)), "");
    const Bytes PastTheBlock = ThumbnailPastTheBlock(Photo);
    ASSERT_FALSE(PastTheBlock.empty()) << "no thumbnail length entry";
    Add("thumbnail-past-the-block.jpg", PastTheBlock, "");
    Add("empty.jpg", {}, "empty");
    Add("huge.jpg", PatchedFrame(Photo, 65500, 65500), "JPEG image too large: 65500 x 65500");
    fs::create_symlink("/dev/zero", Dir / "zero.jpg");
    Inputs.push_back({"zero.jpg", "not a regular file"});
    ASSERT_EQ(mkfifo((Dir / "pipe.jpg").c_str(), 0600), 0);
    Inputs.push_back({"pipe.jpg", "not a regular file"});
    std::ofstream(Dir / "big.jpg").close();
    fs::resize_file(Dir / "big.jpg", uintmax_t(MaxLoadFileSize) + 1);
    Inputs.push_back({"big.jpg", "too large"});

    int TurnedDown = 0, Done = 0;
    for (const TInput& In : Inputs) {
        SCOPED_TRACE(In.Name);
        const TExpected Expected = CoreResult(Dir / In.Name);
        const auto Before = Snapshot(Dir.Path());
        auto Args = Settings;
        Args.push_back(In.Name);
        const TCliRun Run = RunCli(Args, Dir.Path());
        auto After = Snapshot(Dir.Path());
        if (!Expected.Ok) {
            ++TurnedDown;
            EXPECT_EQ(Run.Status, 1);
            const auto OutLines = Lines(Run.Err);
            ASSERT_EQ(OutLines.size(), 1u) << Run.Err;
            EXPECT_EQ(OutLines[0].rfind("minipic: " + In.Name + ": ", 0), 0u) << OutLines[0];
            EXPECT_NE(OutLines[0].find(In.Reason), std::string::npos) << OutLines[0];
            EXPECT_TRUE(After == Before) << "something was written";
            continue;
        }
        ++Done;
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_STREQ(In.Reason, "") << "the core accepted it";
        const std::string Output = fs::path(In.Name).stem().string() + "(1).jpg";
        ASSERT_EQ(After.count(Output), 1u) << Run.Err;
        EXPECT_TRUE(After[Output] == Expected.Result) << "the result differs from the core's";
        After.erase(Output);
        EXPECT_TRUE(After == Before);
    }
    // Both kinds occur: the samples with a damaged Exif block update, the
    // cut header and damaged picture data do not.
    EXPECT_GE(TurnedDown, 8);
    EXPECT_GE(Done, 8);
}

// A failed in-place save or a save into a read-only folder: the error names
// the system's reason, the photo keeps every byte, and nothing else appears.
TEST(CliOnFaultyDisks, ErrorsAreReportedAndThePhotoStaysAsItWas)
{
    REQUIRE_MOUNTS();
    const fs::path Canon = testutil::CorpusDir() / "Canon_40D.jpg";
    if (!fs::exists(Canon)) {
        if (std::getenv("CI"))
            FAIL() << "corpus not found at " << testutil::CorpusDir();
        GTEST_SKIP() << "corpus not found at " << testutil::CorpusDir();
    }
    const Bytes Photo = testutil::ReadFile(Canon);
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        const char* Reason;
    };
    const TCase Cases[] = {
        {"in place on a full disk", {"--in-place", "photo.jpg"}, "No space left on device"},
        {"beside the photo on a full disk", {"photo.jpg"}, "No space left on device"},
        {"in place on a read-only disk", {"--in-place", "photo.jpg"}, "Read-only file system"},
        {"beside the photo on a read-only disk", {"photo.jpg"}, "Read-only file system"},
        {"the photo as its own output", {"-o", "photo.jpg", "photo.jpg"}, "photo.jpg"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Scratch;
        robust::TTmpfs Disk(Scratch / "disk", "size=256k,mode=0755");
        ASSERT_TRUE(Disk.Mounted()) << Disk.Why();
        testutil::WriteFile(Disk.Path() / "photo.jpg", Photo);
        const std::string Name = C.Name;
        if (Name.find("full") != std::string::npos)
            robust::FillUp(Disk.Path());
        if (Name.find("read-only") != std::string::npos) {
            ASSERT_TRUE(Disk.SetReadOnly(true));
        }
        const auto Before = Snapshot(Disk.Path());

        auto Args = Settings;
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const TCliRun Run = RunCli(Args, Disk.Path());
        EXPECT_EQ(Run.Status, 1);
        const auto OutLines = Lines(Run.Err);
        ASSERT_EQ(OutLines.size(), 1u) << Run.Err;
        EXPECT_EQ(OutLines[0].rfind("minipic: ", 0), 0u) << OutLines[0];
        EXPECT_NE(OutLines[0].find(C.Reason), std::string::npos) << OutLines[0];
        EXPECT_TRUE(Snapshot(Disk.Path()) == Before) << "the disk changed";
    }
}
