// The command-line tool from the outside: invocations on copies of corpus
// photos, judged by exit status, the files that appear, what is printed, and
// the content of the results.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "common/MarkerWalk.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "segments/JpegSegments.h"
#include "platform/JpegImage.h"

namespace fs = std::filesystem;
using testutil::Bytes;

namespace {

// The folder every case starts from. Names are chosen to reach one rule each:
// a landscape and a portrait photo, a photo without Exif, a file that is not
// JPEG data, an empty file, a name that is not a JPEG name, a folder with a
// sub-folder, a folder whose name ends in .jpg, and an empty folder.
const std::map<std::string, std::string> Photos = {
    {"land.jpg", "orientation/landscape_1.jpg"},  // 600 x 450
    {"port.JPEG", "orientation/portrait_1.jpg"},  // 450 x 600
    {"noexif.jpg", "xmp/no_exif.jpg"},            // 322 x 466
    {"album/a.jpg", "Canon_40D.jpg"},             // 100 x 68
    {"album/b.Jpeg", "Nikon_D70.jpg"},            // 100 x 66
    {"album/sub/d.jpg", "Olympus_C8080WZ.jpg"},
    {"x.jpg/y.jpg", "Sony_HDR-HC3.jpg"},
};

void MakeStandardFolder(const fs::path& Dir)
{
    for (const auto& [name, source] : Photos) {
        fs::create_directories((Dir / name).parent_path());
        fs::copy_file(testutil::CorpusDir() / source, Dir / name);
    }
    testutil::WriteFile(Dir / "bad.jpg", testutil::Text("this is no JPEG data at all"));
    testutil::WriteFile(Dir / "empty.jpg", {});
    testutil::WriteFile(Dir / "notes.txt", testutil::Text("not a photo"));
    testutil::WriteFile(Dir / "album/c.txt", testutil::Text("not a photo"));
    fs::create_directory(Dir / "out");
}

bool CorpusPresent() { return fs::is_regular_file(testutil::CorpusDir() / "orientation/landscape_1.jpg"); }

#define REQUIRE_CLI_CORPUS()                                                              \
    do {                                                                                  \
        if (!CorpusPresent()) {                                                           \
            if (std::getenv("CI"))                                                        \
                FAIL() << "corpus not found at " << testutil::CorpusDir();                \
            GTEST_SKIP() << "corpus not found at " << testutil::CorpusDir();              \
        }                                                                                 \
    } while (0)

// Every file below Dir with its bytes; folders map to a marker.
std::map<std::string, Bytes> Snapshot(const fs::path& Dir)
{
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::recursive_directory_iterator(Dir)) {
        const std::string rel = e.path().lexically_relative(Dir).generic_string();
        out[rel] = e.is_directory() ? testutil::Text("<folder>") : testutil::ReadFile(e.path());
    }
    return out;
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> out;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The marker codes after SOI up to and including SOS, and where SOS starts;
// the walk stops quietly where the structure breaks.
struct TMarkers {
    std::vector<uint8_t> Codes;
    size_t SosOffset = 0;
};

TMarkers ScanMarkers(const Bytes& B)
{
    TMarkers m;
    const markerwalk::TWalk walk = markerwalk::Walk(B);
    for (const markerwalk::TMarker& k : walk.Markers)
        m.Codes.push_back(k.Code);
    if (walk.ReachedSos())
        m.SosOffset = walk.Sos()->Offset;
    return m;
}

// The compressed picture from SOS to the end: a thumbnail update or an Exif
// removal copies it, never re-encodes it.
Bytes PictureData(const Bytes& B)
{
    const size_t sos = ScanMarkers(B).SosOffset;
    return sos == 0 ? Bytes{} : Bytes(B.begin() + std::ptrdiff_t(sos), B.end());
}

struct TThumb {
    int64_t Bytes = 0;
    int Width = 0;
    int Height = 0;
};

// The thumbnail of a result, measured by decoding it with the picture class.
TThumb DecodedThumbnail(const fs::path& File)
{
    TMemoryStream stream;
    testutil::Fill(stream, testutil::ReadFile(File));
    TExifData exif;
    exif.LoadFromStream(stream);
    TThumb t;
    t.Bytes = exif.Thumbnail.Size();
    if (t.Bytes > 0) {
        TJpegImage picture;
        exif.Thumbnail.SetPosition(0);
        picture.LoadFromStream(exif.Thumbnail);
        t.Width = picture.Width();
        t.Height = picture.Height();
    }
    return t;
}

bool Decodes(const fs::path& File)
{
    TMemoryStream stream;
    testutil::Fill(stream, testutil::ReadFile(File));
    try {
        return IsDecodableJpeg(stream);
    } catch (const EJpegError&) {
        return false;
    }
}

struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    std::set<std::string> Created;        // files that appear, relative to the folder
    std::vector<std::string> ErrLines;    // each a substring of one line of standard error, in order
    std::vector<std::string> OutHas = {}; // substrings of standard output
};

const std::vector<TCase> Cases = {
    {"one file", {"land.jpg"}, 0, {"land(1).jpg"}, {}},
    {"upper-case .JPEG gives lower-case .jpg", {"port.JPEG"}, 0, {"port(1).jpg"}, {}},
    {"a photo without Exif", {"noexif.jpg"}, 0, {"noexif(1).jpg"}, {}},
    {"a folder: its JPEG names only", {"album"}, 0, {"album/a(1).jpg", "album/b(1).jpg"}, {}},
    {"-r descends", {"-r", "album"}, 0, {"album/a(1).jpg", "album/b(1).jpg", "album/sub/d(1).jpg"}, {}},
    {"a folder named x.jpg is a folder", {"x.jpg"}, 0, {"x.jpg/y(1).jpg"}, {}},
    {"a folder without JPEG files", {"out"}, 0, {}, {"no JPEG files found"}},
    {"a name given twice is done once", {"land.jpg", "./land.jpg"}, 0, {"land(1).jpg"}, {}},
    {"-s, -q and -j", {"-s", "120", "-q", "45", "-j", "1", "land.jpg", "port.JPEG"}, 0,
     {"land(1).jpg", "port(1).jpg"}, {}},
    {"--strip", {"--strip", "land.jpg"}, 0, {"land(1).jpg"}, {}},
    {"-o names the output", {"-o", "result.jpg", "land.jpg"}, 0, {"result.jpg"}, {}},
    {"-o never overwrites", {"-o", "noexif.jpg", "land.jpg"}, 1, {}, {"land.jpg: cannot be written: noexif.jpg already exists"}},
    {"--out-dir", {"--out-dir", "out", "land.jpg", "-r", "album"}, 0,
     {"out/land(1).jpg", "out/a(1).jpg", "out/b(1).jpg", "out/d(1).jpg"}, {}},
    {"mixed batch: each failure is one line naming file and reason",
     {"land.jpg", "bad.jpg", "empty.jpg", "notes.txt", "missing.jpg", "port.JPEG"}, 1,
     {"land(1).jpg", "port(1).jpg"},
     {"bad.jpg: cannot be decoded: Not a JPEG file", "empty.jpg: cannot be decoded: the file is empty",
      "notes.txt: not a JPEG name", "missing.jpg: cannot be opened: No such file or directory"}},
    {"a missing path", {"missing.jpg"}, 1, {}, {"missing.jpg: cannot be opened"}},
    {"a missing folder", {"nowhere/"}, 1, {}, {"nowhere/: cannot be opened"}},
    {"a file that cannot be written", {"--out-dir", "/proc", "land.jpg"}, 1, {}, {"land.jpg: cannot be written: /proc/land("}},
    {"--dry-run writes nothing", {"-n", "-r", "land.jpg", "album"}, 0, {}, {}},
    {"--dry-run still reports failures", {"--dry-run", "bad.jpg", "land.jpg"}, 1, {}, {"bad.jpg: cannot be decoded"}},
    {"-v: one line per file and a summary", {"-v", "land.jpg", "bad.jpg"}, 1, {"land(1).jpg"},
     {"bad.jpg: cannot be decoded", "minipic: 2 files, 1 written, 1 failed"},
     {"land.jpg -> land(1).jpg: thumbnail 180 x 135, "}},
    {"-v with --dry-run", {"-v", "-n", "--strip", "land.jpg"}, 0, {}, {"1 file, 1 would be written, 0 failed"},
     {"land.jpg -> land(1).jpg (dry run): Exif removed"}},
    {"--help", {"--help"}, 0, {}, {}, {"--dry-run", "--out-dir", "Exit status"}},
    {"--version", {"--version"}, 0, {}, {}, {"minipic " MINIPIC_VERSION "\n"}},
    // Usage errors: nothing is processed.
    {"no PATH", {}, 2, {}, {"PATH is required"}},
    {"unknown option", {"--bogus", "land.jpg"}, 2, {}, {"--bogus"}},
    {"quality 0", {"-q", "0", "land.jpg"}, 2, {}, {"--quality"}},
    {"quality 101", {"-q", "101", "land.jpg"}, 2, {}, {"--quality"}},
    {"size not a number", {"-s", "big", "land.jpg"}, 2, {}, {"--size"}},
    {"jobs 0", {"-j", "0", "land.jpg"}, 2, {}, {"--jobs"}},
    {"--strip with --size", {"--strip", "-s", "240", "land.jpg"}, 2, {}, {"excludes"}},
    {"--verify without --strip", {"--verify", "land.jpg"}, 2, {}, {"--verify requires --strip"}},
    {"-o with two inputs", {"-o", "r.jpg", "land.jpg", "port.JPEG"}, 2, {}, {"--output"}},
    {"-o with a folder of two", {"-o", "r.jpg", "album"}, 2, {}, {"--output"}},
    {"-o with --in-place", {"-o", "r.jpg", "--in-place", "land.jpg"}, 2, {}, {"excludes"}},
    {"--out-dir that does not exist", {"--out-dir", "nowhere", "land.jpg"}, 2, {}, {"nowhere"}},
};

TEST(CliTest, Invocations)
{
    REQUIRE_CLI_CORPUS();
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        testutil::TTempDir dir;
        MakeStandardFolder(dir.Path());
        const auto before = Snapshot(dir.Path());

        const TCliRun run = RunCli(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status) << run.Err;

        // Inputs unchanged byte for byte; exactly the expected files added.
        const auto after = Snapshot(dir.Path());
        std::set<std::string> created;
        for (const auto& [name, bytes] : after) {
            const auto old = before.find(name);
            if (old == before.end())
                created.insert(name);
            else
                EXPECT_TRUE(old->second == bytes) << name << " changed";
        }
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(after.count(name)) << name << " vanished";
        EXPECT_EQ(created, c.Created);
        for (const auto& name : created)
            EXPECT_TRUE(Decodes(dir.Path() / name)) << name;

        // Each failure and note is one line; nothing else goes to standard
        // error, and no progress bar when it is not a terminal.
        const auto errLines = Lines(run.Err);
        if (c.Status != 2) {
            ASSERT_EQ(errLines.size(), c.ErrLines.size()) << run.Err;
            for (size_t i = 0; i < errLines.size(); ++i)
                EXPECT_NE(errLines[i].find(c.ErrLines[i]), std::string::npos) << errLines[i];
        } else {
            for (const auto& text : c.ErrLines)
                EXPECT_NE(run.Err.find(text), std::string::npos) << run.Err;
        }
        EXPECT_EQ(run.Err.find('\r'), std::string::npos);
        for (const auto& text : c.OutHas)
            EXPECT_NE(run.Out.find(text), std::string::npos) << run.Out;
    }
}

TEST(CliTest, ResultsHoldTheThumbnailAndTheSamePictureData)
{
    REQUIRE_CLI_CORPUS();
    struct TResultCase {
        std::vector<std::string> Args;
        const char* Input;
        const char* Output;
        int Width;
        int Height;
    };
    const TResultCase cases[] = {
        {{"land.jpg"}, "land.jpg", "land(1).jpg", 180, 135},
        {{"-s", "240", "-q", "90", "port.JPEG"}, "port.JPEG", "port(1).jpg", 180, 240},
        {{"-s", "120", "noexif.jpg"}, "noexif.jpg", "noexif(1).jpg", 82, 120},
        {{"--strip", "land.jpg"}, "land.jpg", "land(1).jpg", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Output);
        testutil::TTempDir dir;
        MakeStandardFolder(dir.Path());
        ASSERT_EQ(RunCli(c.Args, dir.Path()).Status, 0);
        const Bytes input = testutil::ReadFile(dir.Path() / c.Input);
        const Bytes output = testutil::ReadFile(dir.Path() / c.Output);
        EXPECT_TRUE(PictureData(input) == PictureData(output));
        const TThumb thumb = DecodedThumbnail(dir.Path() / c.Output);
        EXPECT_EQ(thumb.Width, c.Width);
        EXPECT_EQ(thumb.Height, c.Height);
        const auto codes = ScanMarkers(output).Codes;
        const auto app1 = std::count(codes.begin(), codes.end(), uint8_t(0xE1));
        EXPECT_EQ(std::count(codes.begin(), codes.end(), uint8_t(0xE0)), 0);
        if (c.Width == 0) {
            EXPECT_EQ(app1, 0);
        } else {
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes.front(), 0xE1); // the new Exif block right after SOI
        }
    }
}

// The removal reads the markers up to the scan and no pixel: a fault further
// on does not stop it unless --verify asks for the whole decode. The
// thumbnail, which decodes the whole picture anyway, meets the fault with the
// same message, and nothing is written.
TEST(CliTest, RemovalReadsTheHeaderOnlyVerifyAndTheThumbnailDecodeAll)
{
    REQUIRE_CLI_CORPUS();
    const Bytes land = testutil::ReadFile(testutil::CorpusDir() / "orientation/landscape_1.jpg");
    const Bytes late = testutil::WithBadTableAfterScan(land);
    ASSERT_FALSE(late.empty());
    const size_t sos = ScanMarkers(land).SosOffset;
    ASSERT_GT(sos, 0u);
    const std::string fault = "late.jpg: cannot be decoded: Bogus Huffman table definition";
    struct TStripCase {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        const char* Error; // the one line of standard error, or nothing when it succeeds
    };
    const TStripCase cases[] = {
        {"--strip, a fault after the scan", {"--strip", "late.jpg"}, 0, ""},
        {"--strip --verify, a fault after the scan", {"--strip", "--verify", "late.jpg"}, 1, fault.c_str()},
        {"thumbnail, a fault after the scan", {"late.jpg"}, 1, fault.c_str()},
        {"--strip, no JPEG data", {"--strip", "bad.jpg"}, 1, "bad.jpg: cannot be decoded: Not a JPEG file: starts with 0x74 0x68"},
        {"--strip, cut before the scan", {"--strip", "cut.jpg"}, 1,
         "cut.jpg: cannot be decoded: Invalid JPEG file structure: missing SOS marker"},
        {"--strip --verify, a sound photo", {"--strip", "--verify", "land.jpg"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TTempDir dir;
        testutil::WriteFile(dir / "land.jpg", land);
        testutil::WriteFile(dir / "late.jpg", late);
        testutil::WriteFile(dir / "cut.jpg", Bytes(land.begin(), land.begin() + std::ptrdiff_t(sos)));
        testutil::WriteFile(dir / "bad.jpg", testutil::Text("this is no JPEG data at all"));
        const auto before = Snapshot(dir.Path());

        const TCliRun run = RunCli(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        const auto after = Snapshot(dir.Path());
        if (c.Status != 0) {
            EXPECT_EQ(Lines(run.Err), std::vector<std::string>{std::string("minipic: ") + c.Error});
            EXPECT_TRUE(after == before) << "something was written";
            continue;
        }
        EXPECT_EQ(run.Err, "");
        const std::string input = c.Args.back();
        const std::string output = fs::path(input).stem().string() + "(1).jpg";
        ASSERT_EQ(after.size(), before.size() + 1);
        ASSERT_EQ(after.count(output), 1u);
        EXPECT_TRUE(PictureData(after.at(output)) == PictureData(before.at(input)));
        const auto codes = ScanMarkers(after.at(output)).Codes;
        EXPECT_EQ(std::count(codes.begin(), codes.end(), uint8_t(0xE0)), 0);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), uint8_t(0xE1)), 0);
    }
}

TEST(CliTest, JsonOneObjectPerFileInInputOrder)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir dir;
    MakeStandardFolder(dir.Path());
    const TCliRun run = RunCli({"--json", "-s", "240", "-j", "2", "land.jpg", "bad.jpg", "port.JPEG", "notes.txt", "noexif.jpg"},
                               dir.Path());
    EXPECT_EQ(run.Status, 1);
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 5u) << run.Out;

    struct TExpect {
        const char* Input;
        const char* Output; // nullptr: failed
        int Width;
        int Height;
        const char* Error;
    };
    const TExpect expected[] = {
        {"land.jpg", "land(1).jpg", 240, 180, nullptr},
        {"bad.jpg", nullptr, 0, 0, "cannot be decoded: Not a JPEG file"},
        {"port.JPEG", "port(1).jpg", 180, 240, nullptr},
        {"notes.txt", nullptr, 0, 0, "not a JPEG name"},
        {"noexif.jpg", "noexif(1).jpg", 165, 240, nullptr},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const auto j = nlohmann::json::parse(lines[i]);
        const auto& e = expected[i];
        EXPECT_EQ(j.at("input"), e.Input);
        EXPECT_EQ(j.at("dry_run"), false);
        if (e.Output) {
            EXPECT_EQ(j.at("status"), "ok");
            EXPECT_EQ(j.at("output"), e.Output);
            EXPECT_TRUE(j.at("error").is_null());
            // The figures are those of the file on disk, decoded independently.
            const TThumb thumb = DecodedThumbnail(dir.Path() / e.Output);
            EXPECT_EQ(j.at("thumbnail").at("width"), e.Width);
            EXPECT_EQ(j.at("thumbnail").at("height"), e.Height);
            EXPECT_EQ(thumb.Width, e.Width);
            EXPECT_EQ(thumb.Height, e.Height);
            EXPECT_EQ(j.at("thumbnail").at("bytes"), thumb.Bytes);
            EXPECT_GT(thumb.Bytes, 0);
        } else {
            EXPECT_EQ(j.at("status"), "failed");
            EXPECT_TRUE(j.at("output").is_null());
            EXPECT_TRUE(j.at("thumbnail").is_null());
            EXPECT_NE(j.at("error").get<std::string>().find(e.Error), std::string::npos);
        }
    }
}

// The corpus landscape with a maker note of NoteSize bytes added to its
// Exif block.
Bytes WithLargeMakerNote(const fs::path& Photo, size_t NoteSize)
{
    TMemoryStream s, payload;
    testutil::Fill(s, testutil::ReadFile(Photo));
    TExifData e;
    e.LoadFromStream(s);
    const Bytes note(NoteSize, 0x4E);
    e.ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(0x927C, note.data(), uint32_t(note.size())));
    e.Thumbnail.Clear();
    e.SaveToStream(payload, false);
    EXPECT_TRUE(ReplaceExifSegments(s, payload.Memory(), uint32_t(payload.Size())));
    return testutil::StreamBytes(s);
}

// The Exif block of the result stands in one APP1 segment, right after SOI:
// it starts with the identifier and does not fill its segment, so no reader
// takes the next APP1 segment for a piece of it.
bool OneExifSegment(const Bytes& File)
{
    if (File.size() < 10 || File[2] != 0xFF || File[3] != 0xE1)
        return false;
    const size_t length = size_t(File[4]) << 8 | File[5];
    return length < 65535 && Bytes(File.begin() + 6, File.begin() + 10) == testutil::Text("Exif");
}

TEST(CliTest, ThumbnailMadeSmallerWhenTheExifBlockWouldNeedTwoSegments)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir dir;
    const fs::path land = testutil::CorpusDir() / "orientation/landscape_1.jpg";
    testutil::WriteFile(dir.Path() / "big.jpg", WithLargeMakerNote(land, 60000));
    testutil::WriteFile(dir.Path() / "full.jpg", WithLargeMakerNote(land, 65500));

    const TCliRun json = RunCli({"--json", "-s", "240", "-q", "90", "big.jpg", "full.jpg"}, dir.Path());
    EXPECT_EQ(json.Status, 1);
    const auto lines = Lines(json.Out);
    ASSERT_EQ(lines.size(), 2u) << json.Out;
    const auto big = nlohmann::json::parse(lines[0]);
    ASSERT_EQ(big.at("status"), "ok") << lines[0];
    EXPECT_EQ(big.at("thumbnail").at("lowered"), true);
    const int quality = big.at("thumbnail").at("quality");
    const int width = big.at("thumbnail").at("width"), height = big.at("thumbnail").at("height");
    const int longSide = std::max(width, height);
    EXPECT_TRUE(quality < 90 || longSide < 240) << lines[0];
    EXPECT_EQ(DecodedThumbnail(dir.Path() / "big(1).jpg").Width, longSide);
    EXPECT_TRUE(OneExifSegment(testutil::ReadFile(dir.Path() / "big(1).jpg")));

    const auto full = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(full.at("status"), "failed");
    EXPECT_NE(full.at("error").get<std::string>().find("no room for a thumbnail"), std::string::npos) << lines[1];
    EXPECT_FALSE(fs::exists(dir.Path() / "full(1).jpg"));

    const TCliRun text = RunCli({"-s", "240", "-q", "90", "big.jpg"}, dir.Path());
    EXPECT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find("big.jpg -> big(2).jpg: thumbnail "), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find(", quality " + std::to_string(quality) +
                            " (lowered so that the Exif block fits in one APP1 segment)"),
              std::string::npos)
        << text.Out;
}

TEST(CliTest, JsonDryRunNamesWhatARealRunWrites)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir dir;
    MakeStandardFolder(dir.Path());
    testutil::WriteFile(dir.Path() / "land(1).jpg", testutil::Text("taken"));
    const std::vector<std::string> args = {"--json", "land.jpg", "-r", "album"};

    std::vector<std::string> dryArgs = args;
    dryArgs.push_back("--dry-run");
    const auto before = Snapshot(dir.Path());
    const TCliRun dry = RunCli(dryArgs, dir.Path());
    EXPECT_EQ(dry.Status, 0);
    EXPECT_TRUE(Snapshot(dir.Path()) == before);

    const TCliRun real = RunCli(args, dir.Path());
    EXPECT_EQ(real.Status, 0);
    const auto dryLines = Lines(dry.Out);
    const auto realLines = Lines(real.Out);
    ASSERT_EQ(dryLines.size(), 4u);
    ASSERT_EQ(realLines.size(), 4u);
    for (size_t i = 0; i < dryLines.size(); ++i) {
        auto d = nlohmann::json::parse(dryLines[i]);
        auto r = nlohmann::json::parse(realLines[i]);
        EXPECT_EQ(d.at("dry_run"), true);
        EXPECT_EQ(d.at("output"), r.at("output"));
        EXPECT_EQ(d.at("thumbnail"), r.at("thumbnail"));
        EXPECT_TRUE(fs::is_regular_file(dir.Path() / r.at("output").get<std::string>()));
    }
    EXPECT_EQ(nlohmann::json::parse(realLines[0]).at("output"), "land(2).jpg");
}

TEST(CliTest, InPlaceLeavesAValidFile)
{
    REQUIRE_CLI_CORPUS();
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "--strip" : "thumbnail");
        testutil::TTempDir dir;
        MakeStandardFolder(dir.Path());
        const Bytes original = testutil::ReadFile(dir.Path() / "land.jpg");
        const auto before = Snapshot(dir.Path());
        std::vector<std::string> args = {"--in-place", "land.jpg", "bad.jpg"};
        if (strip)
            args.insert(args.begin(), "--strip");
        const TCliRun run = RunCli(args, dir.Path());
        EXPECT_EQ(run.Status, 1); // bad.jpg
        const Bytes result = testutil::ReadFile(dir.Path() / "land.jpg");
        EXPECT_FALSE(result == original);
        EXPECT_TRUE(PictureData(result) == PictureData(original));
        EXPECT_TRUE(Decodes(dir.Path() / "land.jpg"));
        const TThumb thumb = DecodedThumbnail(dir.Path() / "land.jpg");
        EXPECT_EQ(thumb.Width, strip ? 0 : 180);
        EXPECT_EQ(thumb.Height, strip ? 0 : 135);
        // No temporary file left behind, the failed file untouched.
        auto after = Snapshot(dir.Path());
        after.erase("land.jpg");
        auto expected = before;
        expected.erase("land.jpg");
        EXPECT_TRUE(after == expected);
    }
}

// --in-place through a symbolic link replaces the photo it points to and
// keeps the link; a photo with a second hard link is refused and both names
// keep their bytes.
TEST(CliTest, InPlaceFollowsLinksAndRefusesHardLinkedPhotos)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir dir;
    MakeStandardFolder(dir.Path());
    fs::create_symlink("album/a.jpg", dir.Path() / "link.jpg");
    fs::create_hard_link(dir.Path() / "land.jpg", dir.Path() / "twin.jpg");
    const Bytes linked = testutil::ReadFile(dir.Path() / "album/a.jpg");
    const Bytes land = testutil::ReadFile(dir.Path() / "land.jpg");

    const TCliRun run = RunCli({"--in-place", "link.jpg", "land.jpg"}, dir.Path());

    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.jpg"));
    const Bytes result = testutil::ReadFile(dir.Path() / "album/a.jpg");
    EXPECT_FALSE(result == linked);
    EXPECT_TRUE(PictureData(result) == PictureData(linked));
    EXPECT_TRUE(testutil::ReadFile(dir.Path() / "land.jpg") == land);
    EXPECT_TRUE(testutil::ReadFile(dir.Path() / "twin.jpg") == land);
    EXPECT_EQ(Lines(run.Err), std::vector<std::string>{
        "minipic: land.jpg: cannot be written: land.jpg: the file has 2 hard links; replacing it would part it from the others"});
}

TEST(CliTest, OutputNamesTakeTheFirstFreeNumber)
{
    REQUIRE_CLI_CORPUS();
    struct TNameCase {
        const char* Name;
        std::vector<std::string> Files;   // present before the run
        std::vector<std::string> Folders; // present before the run
        const char* Expected;
    };
    const TNameCase cases[] = {
        {"first two taken", {"land(1).jpg", "land(2).jpg"}, {}, "land(3).jpg"},
        {"a gap is used", {"land(1).jpg", "land(3).jpg"}, {}, "land(2).jpg"},
        {"other case of .jpg does not count", {"land(1).JPG"}, {}, "land(1).jpg"},
        // Not taken by the window's rule, but nothing can be written there.
        {"a folder is passed over", {}, {"land(1).jpg"}, "land(2).jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TTempDir dir;
        MakeStandardFolder(dir.Path());
        for (const auto& f : c.Files)
            testutil::WriteFile(dir.Path() / f, testutil::Text("taken"));
        for (const auto& f : c.Folders)
            fs::create_directory(dir.Path() / f);
        const auto before = Snapshot(dir.Path());
        const TCliRun run = RunCli({"--json", "land.jpg"}, dir.Path());
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(nlohmann::json::parse(run.Out).at("output"), c.Expected);
        EXPECT_TRUE(Decodes(dir.Path() / c.Expected));
        auto after = Snapshot(dir.Path());
        after.erase(c.Expected);
        EXPECT_TRUE(after == before); // nothing else written, nothing overwritten
    }
}

TEST(CliTest, AllNineHundredNinetyNineTakenFailsWithoutOverwriting)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir dir;
    fs::copy_file(testutil::CorpusDir() / "Canon_40D.jpg", dir / "x.jpg");
    fs::copy_file(testutil::CorpusDir() / "Canon_40D.jpg", dir / "y.jpg");
    for (int n = 1; n <= 999; ++n)
        testutil::WriteFile(dir / ("x(" + std::to_string(n) + ").jpg"), testutil::Text(std::to_string(n)));
    const auto before = Snapshot(dir.Path());

    const TCliRun run = RunCli({"x.jpg", "y.jpg"}, dir.Path());
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "minipic: x.jpg: no free output name: x(1).jpg to x(999).jpg all exist\n");
    auto after = Snapshot(dir.Path());
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(after.count("y(1).jpg"));
    after.erase("y(1).jpg");
    EXPECT_TRUE(after == before);
}

TEST(CliTest, ParallelJobsNeverShareAnOutputName)
{
    REQUIRE_CLI_CORPUS();
    // Four inputs whose numbered names all start from "a(1).jpg".
    testutil::TTempDir dir;
    const std::vector<std::string> inputs = {"a.jpg", "a.jpeg", "a.JPG", "a.Jpeg", "a.JPEG", "a.jPg"};
    for (const auto& name : inputs)
        fs::copy_file(testutil::CorpusDir() / "orientation/landscape_1.jpg", dir / name);

    const TCliRun run = RunCli({"--json", "-j", "4", dir.Path().string()}, dir.Path());
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::set<std::string> outputs;
    for (const auto& line : Lines(run.Out))
        outputs.insert(nlohmann::json::parse(line).at("output").get<std::string>());
    std::set<std::string> expected;
    for (int n = 1; n <= int(inputs.size()); ++n)
        expected.insert((dir.Path() / ("a(" + std::to_string(n) + ").jpg")).string());
    EXPECT_EQ(outputs, expected);
    for (const auto& name : expected) {
        EXPECT_TRUE(Decodes(name)) << name;
        EXPECT_EQ(DecodedThumbnail(name).Width, 180) << name;
    }
}

TEST(CliTest, ProgressBarOnlyOnATerminalAndForSeveralFiles)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir dir;
    MakeStandardFolder(dir.Path());
    const TCliRun several = RunCliOnTerminal({"-j", "1", "land.jpg", "port.JPEG", "noexif.jpg"}, dir.Path());
    EXPECT_EQ(several.Status, 0);
    EXPECT_NE(several.Out.find("] 1/3"), std::string::npos) << several.Out;
    EXPECT_NE(several.Out.find("] 2/3"), std::string::npos) << several.Out;

    const TCliRun one = RunCliOnTerminal({"--strip", "land.jpg"}, dir.Path());
    EXPECT_EQ(one.Status, 0);
    EXPECT_EQ(one.Out, "");
}

} // namespace
