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
    TExpected e;
    TMemoryStream s;
    if (!LoadFileToStream(s, testutil::Utf8(File)) || s.Size() == 0)
        return e;
    try {
        if (!IsDecodableJpeg(s))
            return e;
        s.SetPosition(0);
        e.Ok = UpdateThumbnail(s, Size, Quality);
    } catch (const EStreamError&) {
        return e;
    } catch (const EJpegError&) {
        return e;
    }
    e.Result = testutil::StreamBytes(s);
    return e;
}

// Every entry of Dir with its bytes; what is no file, or too big to read
// here (the sparse one), by its kind or its size.
std::map<std::string, Bytes> Snapshot(const fs::path& Dir)
{
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::recursive_directory_iterator(Dir)) {
        const std::string name = e.path().lexically_relative(Dir).generic_string();
        if (e.is_symlink() || !e.is_regular_file())
            out[name] = testutil::Text("<not a file>");
        else if (e.file_size() > (uintmax_t{1} << 24))
            out[name] = testutil::Text("<" + std::to_string(e.file_size()) + " bytes>");
        else
            out[name] = testutil::ReadFile(e.path());
    }
    return out;
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = Text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(Text.substr(from, nl - from));
    if (from < Text.size())
        out.push_back(Text.substr(from));
    return out;
}

Bytes PatchedFrame(Bytes File, uint16_t Width, uint16_t Height)
{
    for (size_t pos = 2; pos + 9 <= File.size();) {
        if (File[pos + 1] == 0xC0 || File[pos + 1] == 0xC2) {
            File[pos + 5] = uint8_t(Height >> 8);
            File[pos + 6] = uint8_t(Height);
            File[pos + 7] = uint8_t(Width >> 8);
            File[pos + 8] = uint8_t(Width);
            break;
        }
        pos += 2 + (size_t(File[pos + 2]) << 8 | File[pos + 3]);
    }
    return File;
}

// The photo with the length of its old thumbnail far past the end of its
// Exif block: the damaged thumbnail is dropped and the update goes on.
Bytes ThumbnailPastTheBlock(const Bytes& Photo)
{
    const robust::TRange exif = robust::ExifPayload(Photo);
    const Bytes little = {0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    const Bytes big = {0x02, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01};
    Bytes out = Photo;
    const auto from = out.begin() + std::ptrdiff_t(exif.Offset);
    const auto to = from + std::ptrdiff_t(exif.Size);
    for (const Bytes* entry : {&little, &big}) {
        const auto at = std::search(from, to, entry->begin(), entry->end());
        if (at != to && at + 12 <= to) {
            std::fill(at + 8, at + 12, 0x7F);
            return out;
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
    auto damaged = testutil::CorpusPhotos(true);
    std::erase_if(damaged, [](const fs::path& p) {
        return p.parent_path().filename() != "invalid" && p.filename() != "corrupted.jpg";
    });
    REQUIRE_CORPUS(damaged);
    const fs::path canon = testutil::CorpusDir() / "Canon_40D.jpg";
    const Bytes photo = testutil::ReadFile(canon);
    const size_t sos = robust::SosOffset(photo);
    ASSERT_GT(sos, 0u);

    testutil::TTempDir dir;
    std::vector<TInput> inputs;
    for (const auto& p : damaged) {
        fs::copy_file(p, dir / p.filename().string());
        inputs.push_back({p.filename().string(), ""});
    }
    const auto add = [&](const std::string& Name, const Bytes& Data, const char* Reason) {
        testutil::WriteFile(dir / Name, Data);
        inputs.push_back({Name, Reason});
    };
    add("cut-in-header.jpg", Bytes(photo.begin(), photo.begin() + std::ptrdiff_t(sos / 2)), "");
    add("cut-in-scan.jpg", Bytes(photo.begin(), photo.begin() + std::ptrdiff_t(sos + (photo.size() - sos) / 2)), "");
    const Bytes thumbnailPastTheBlock = ThumbnailPastTheBlock(photo);
    ASSERT_FALSE(thumbnailPastTheBlock.empty()) << "no thumbnail length entry";
    add("thumbnail-past-the-block.jpg", thumbnailPastTheBlock, "");
    add("empty.jpg", {}, "empty");
    add("huge.jpg", PatchedFrame(photo, 65500, 65500), "JPEG image too large: 65500 x 65500");
    fs::create_symlink("/dev/zero", dir / "zero.jpg");
    inputs.push_back({"zero.jpg", "not a regular file"});
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    inputs.push_back({"pipe.jpg", "not a regular file"});
    std::ofstream(dir / "big.jpg").close();
    fs::resize_file(dir / "big.jpg", uintmax_t(MaxLoadFileSize) + 1);
    inputs.push_back({"big.jpg", "too large"});

    int turnedDown = 0, done = 0;
    for (const TInput& in : inputs) {
        SCOPED_TRACE(in.Name);
        const TExpected expected = CoreResult(dir / in.Name);
        const auto before = Snapshot(dir.Path());
        auto args = Settings;
        args.push_back(in.Name);
        const TCliRun run = RunCli(args, dir.Path());
        auto after = Snapshot(dir.Path());
        if (!expected.Ok) {
            ++turnedDown;
            EXPECT_EQ(run.Status, 1);
            const auto lines = Lines(run.Err);
            ASSERT_EQ(lines.size(), 1u) << run.Err;
            EXPECT_EQ(lines[0].rfind("minipic: " + in.Name + ": ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(in.Reason), std::string::npos) << lines[0];
            EXPECT_TRUE(after == before) << "something was written";
            continue;
        }
        ++done;
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_STREQ(in.Reason, "") << "the core accepted it";
        const std::string output = fs::path(in.Name).stem().string() + "(1).jpg";
        ASSERT_EQ(after.count(output), 1u) << run.Err;
        EXPECT_TRUE(after[output] == expected.Result) << "the result differs from the core's";
        after.erase(output);
        EXPECT_TRUE(after == before);
    }
    // Both kinds occur: the damaged samples update, the cut header does not.
    EXPECT_GE(turnedDown, 6);
    EXPECT_GE(done, 9);
}

// A failed in-place save or a save into a read-only folder: the error names
// the system's reason, the photo keeps every byte, and nothing else appears.
TEST(CliOnFaultyDisks, ErrorsAreReportedAndThePhotoStaysAsItWas)
{
    REQUIRE_MOUNTS();
    const fs::path canon = testutil::CorpusDir() / "Canon_40D.jpg";
    if (!fs::exists(canon)) {
        if (std::getenv("CI"))
            FAIL() << "corpus not found at " << testutil::CorpusDir();
        GTEST_SKIP() << "corpus not found at " << testutil::CorpusDir();
    }
    const Bytes photo = testutil::ReadFile(canon);
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        const char* Reason;
    };
    const TCase cases[] = {
        {"in place on a full disk", {"--in-place", "photo.jpg"}, "No space left on device"},
        {"beside the photo on a full disk", {"photo.jpg"}, "No space left on device"},
        {"in place on a read-only disk", {"--in-place", "photo.jpg"}, "Read-only file system"},
        {"beside the photo on a read-only disk", {"photo.jpg"}, "Read-only file system"},
        {"the photo as its own output", {"-o", "photo.jpg", "photo.jpg"}, "photo.jpg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TTempDir scratch;
        robust::TTmpfs disk(scratch / "disk", "size=256k,mode=0755");
        ASSERT_TRUE(disk.Mounted()) << disk.Why();
        testutil::WriteFile(disk.Path() / "photo.jpg", photo);
        const std::string name = c.Name;
        if (name.find("full") != std::string::npos)
            robust::FillUp(disk.Path());
        if (name.find("read-only") != std::string::npos) {
            ASSERT_TRUE(disk.SetReadOnly(true));
        }
        const auto before = Snapshot(disk.Path());

        auto args = Settings;
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TCliRun run = RunCli(args, disk.Path());
        EXPECT_EQ(run.Status, 1);
        const auto lines = Lines(run.Err);
        ASSERT_EQ(lines.size(), 1u) << run.Err;
        EXPECT_EQ(lines[0].rfind("minipic: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.Reason), std::string::npos) << lines[0];
        EXPECT_TRUE(Snapshot(disk.Path()) == before) << "the disk changed";
    }
}
