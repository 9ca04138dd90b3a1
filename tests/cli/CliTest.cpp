// The command-line tool from the outside: invocations on copies of corpus
// photos, judged by exit status, the files that appear, what is printed, and
// the content of the results.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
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

// Dir must be fresh: copy_file throws when the target exists. Folders come into being as parents
// of the photos, so "album/sub/d.jpg" creates both album and album/sub, while for "land.jpg" the
// parent is Dir itself and nothing is created.
void MakeStandardFolder(const fs::path& Dir)
{
    for (const auto& [Name, Source] : Photos) {
        fs::create_directories((Dir / Name).parent_path());
        fs::copy_file(testutil::CorpusDir() / Source, Dir / Name);
    }
    testutil::WriteFile(Dir / "bad.jpg", testutil::Text("this is no JPEG data at all"));
    testutil::WriteFile(Dir / "empty.jpg", {});
    testutil::WriteFile(Dir / "notes.txt", testutil::Text("not a photo"));
    testutil::WriteFile(Dir / "album/c.txt", testutil::Text("not a photo"));
    // Stays empty, which lets it serve both as the target of --out-dir and as the folder without
    // JPEG files.
    fs::create_directory(Dir / "out");
}

// One photo stands for the whole corpus here. If another one is absent, copy_file throws later and
// the test fails instead of being skipped.
bool CorpusPresent() { return fs::is_regular_file(testutil::CorpusDir() / "orientation/landscape_1.jpg"); }

// Has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, so inside a
// helper they would end the helper and the test would run on. With CI set in the environment a
// missing corpus is a failure, so that a build cannot pass by skipping everything.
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
    // Keys are paths relative to Dir, so two snapshots can be compared with == and show added,
    // lost and changed files at once. Folders have entries too, so a folder that appears or
    // vanishes also makes a difference.
    std::map<std::string, Bytes> Out;
    for (const auto& E : fs::recursive_directory_iterator(Dir)) {
        const std::string Rel = E.path().lexically_relative(Dir).generic_string();
        Out[Rel] = E.is_directory() ? testutil::Text("<folder>") : testutil::ReadFile(E.path());
    }
    return Out;
}

// A final newline ends the last line and adds no empty one: "a\nb\n" and "a\nb" both give two
// lines, and empty text gives none. Blank lines in between are kept and count.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Out.push_back(Line);
    return Out;
}

// The marker codes after SOI up to and including SOS, and where SOS starts;
// the walk stops quietly where the structure breaks.
struct TMarkers {
    // In file order, so the front element is the segment that directly follows SOI.
    std::vector<uint8_t> Codes;
    // 0 means that no SOS was reached. It cannot be a real offset, because a JPEG file has SOI
    // there.
    size_t SosOffset = 0;
};

TMarkers ScanMarkers(const Bytes& B)
{
    TMarkers M;
    const markerwalk::TWalk Walk = markerwalk::Walk(B);
    for (const markerwalk::TMarker& K : Walk.Markers)
        M.Codes.push_back(K.Code);
    if (Walk.ReachedSos())
        M.SosOffset = Walk.Sos()->Offset;
    return M;
}

// The compressed picture from SOS to the end: a thumbnail update or an Exif
// removal copies it, never re-encodes it.
Bytes PictureData(const Bytes& B)
{
    // Without a scan the result is empty, not the whole file. Otherwise the range runs to the very
    // end, so anything stored behind the picture is compared as well.
    const size_t Sos = ScanMarkers(B).SosOffset;
    return Sos == 0 ? Bytes{} : Bytes(B.begin() + std::ptrdiff_t(Sos), B.end());
}

// All zeros stand for a file without a thumbnail, which is what the tests expect after --strip.
struct TThumb {
    int64_t Bytes = 0;
    int Width = 0;
    int Height = 0;
};

// The thumbnail of a result, measured by decoding it with the picture class.
TThumb DecodedThumbnail(const fs::path& File)
{
    TMemoryStream Stream;
    testutil::Fill(Stream, testutil::ReadFile(File));
    TExifData Exif;
    Exif.LoadFromStream(Stream);
    TThumb T;
    // The byte count is that of the stored thumbnail, while width and height come from decoding
    // it. Neither is taken from what the tool reports, so the JSON figures can be checked against
    // them. An empty thumbnail is not decoded and leaves the zeros.
    T.Bytes = Exif.Thumbnail.Size();
    if (T.Bytes > 0) {
        TJpegImage Picture;
        Exif.Thumbnail.SetPosition(0);
        Picture.LoadFromStream(Exif.Thumbnail);
        T.Width = Picture.Width();
        T.Height = Picture.Height();
    }
    return T;
}

// Only EJpegError counts as "does not decode". Another exception, such as one from reading the
// file, passes through and fails the test with its own message.
bool Decodes(const fs::path& File)
{
    TMemoryStream Stream;
    testutil::Fill(Stream, testutil::ReadFile(File));
    try {
        return IsDecodableJpeg(Stream);
    } catch (const EJpegError&) {
        return false;
    }
}

// One invocation and all that may come of it. The set of created files is compared exactly, so a
// case that expects no output leaves Created empty and fails if anything appears.
struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    std::set<std::string> Created;        // files that appear, relative to the folder
    // For Status 0 and 1 the number of lines must match too, so an empty list demands a silent
    // standard error. For Status 2 each text is looked for anywhere in the output, and neither
    // order nor number of lines matters.
    std::vector<std::string> ErrLines;    // each a substring of one line of standard error, in order
    std::vector<std::string> OutHas = {}; // substrings of standard output
};

// Sizes in the expected text follow from the photo: land.jpg is 600 x 450 and the default long
// side is 180, so the short side is 450 * 180 / 600 = 135. Texts may stop early where the rest is
// not at issue, as in "/proc/land(", which leaves the number open. /proc takes no new files even
// from root, so that case fails for every user.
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
     {"land.jpg -> land(1).jpg (dry run): removed "}},
    {"--help", {"--help"}, 0, {}, {}, {"--dry-run", "--out-dir", "-P,--preserve-date", "Exit status"}},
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
    {"-P with --audit, which writes nothing", {"-P", "--audit", "land.jpg"}, 2, {}, {"excludes"}},
};

// Each case gets a folder of its own. In a shared one the numbers would depend on the cases
// before: a second run on land.jpg would find land(1).jpg taken and write land(2).jpg. The tool
// runs with that folder as its working directory, which is why the table can use bare relative
// names.
TEST(CliTest, Invocations)
{
    REQUIRE_CLI_CORPUS();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        MakeStandardFolder(Dir.Path());
        const auto Before = Snapshot(Dir.Path());

        const TCliRun Run = RunCli(C.Args, Dir.Path());
        EXPECT_EQ(Run.Status, C.Status) << Run.Err;

        // Inputs unchanged byte for byte; exactly the expected files added.
        const auto After = Snapshot(Dir.Path());
        // Holds new folders as well as new files, since the snapshot lists both, so a stray folder
        // also breaks the comparison with C.Created.
        std::set<std::string> Created;
        for (const auto& [Name, Content] : After) {
            const auto Old = Before.find(Name);
            if (Old == Before.end())
                Created.insert(Name);
            else
                EXPECT_TRUE(Old->second == Content) << Name << " changed";
        }
        // The loop above goes through what exists after the run and cannot notice a lost file;
        // this pass in the other direction does.
        for (const auto& [Name, Content] : Before)
            EXPECT_TRUE(After.count(Name)) << Name << " vanished";
        EXPECT_EQ(Created, C.Created);
        for (const auto& Name : Created)
            EXPECT_TRUE(Decodes(Dir.Path() / Name)) << Name;

        // Each failure and note is one line; nothing else goes to standard
        // error, and no progress bar when it is not a terminal.
        const auto ErrLines = Lines(Run.Err);
        if (C.Status != 2) {
            // The loop below indexes C.ErrLines by the lines actually printed, so the sizes must
            // agree first. ASSERT leaves the whole test, so the cases after a mismatch are not
            // run.
            ASSERT_EQ(ErrLines.size(), C.ErrLines.size()) << Run.Err;
            for (size_t I = 0; I < ErrLines.size(); ++I)
                EXPECT_NE(ErrLines[I].find(C.ErrLines[I]), std::string::npos) << ErrLines[I];
        } else {
            // Usage messages may come with further text around them, so only their key words are
            // required, not the layout.
            for (const auto& Text : C.ErrLines)
                EXPECT_NE(Run.Err.find(Text), std::string::npos) << Run.Err;
        }
        // A carriage return is taken as the mark of a progress bar that redraws its line. This
        // check also covers usage errors.
        EXPECT_EQ(Run.Err.find('\r'), std::string::npos);
        for (const auto& Text : C.OutHas)
            EXPECT_NE(Run.Out.find(Text), std::string::npos) << Run.Out;
    }
}

// Checks the content of the results, where the table of invocations checks only that they exist
// and decode. Picture data must equal the input's byte for byte, and the thumbnail is measured in
// the file on disk.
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
    // The long side gets the size asked for and the other is rounded down: 322 x 466 at 120 gives
    // 322 * 120 / 466 = 82.9, so 82. A width of 0 marks the --strip row and selects the checks for
    // a file without Exif further down.
    const TResultCase Table[] = {
        {{"land.jpg"}, "land.jpg", "land(1).jpg", 180, 135},
        {{"-s", "240", "-q", "90", "port.JPEG"}, "port.JPEG", "port(1).jpg", 180, 240},
        {{"-s", "120", "noexif.jpg"}, "noexif.jpg", "noexif(1).jpg", 82, 120},
        {{"--strip", "land.jpg"}, "land.jpg", "land(1).jpg", 0, 0},
    };
    for (const auto& C : Table) {
        SCOPED_TRACE(C.Output);
        testutil::TTempDir Dir;
        MakeStandardFolder(Dir.Path());
        // ASSERT, because everything below reads the output file, which a failed run would not
        // have written.
        ASSERT_EQ(RunCli(C.Args, Dir.Path()).Status, 0);
        const Bytes Input = testutil::ReadFile(Dir.Path() / C.Input);
        const Bytes Output = testutil::ReadFile(Dir.Path() / C.Output);
        EXPECT_TRUE(PictureData(Input) == PictureData(Output));
        const TThumb Thumb = DecodedThumbnail(Dir.Path() / C.Output);
        EXPECT_EQ(Thumb.Width, C.Width);
        EXPECT_EQ(Thumb.Height, C.Height);
        const auto Codes = ScanMarkers(Output).Codes;
        const auto App1 = std::count(Codes.begin(), Codes.end(), uint8_t(0xE1));
        // 0xE0 is APP0, the segment of the JFIF header. The result has none in either mode, which
        // also leaves the place right after SOI to the Exif block.
        EXPECT_EQ(std::count(Codes.begin(), Codes.end(), uint8_t(0xE0)), 0);
        if (C.Width == 0) {
            // XMP is stored in APP1 as well, so a count of zero means that both kinds of metadata
            // are gone.
            EXPECT_EQ(App1, 0);
        } else {
            // front() on an empty vector is undefined, so the test stops here if no marker was
            // found.
            ASSERT_FALSE(Codes.empty());
            EXPECT_EQ(Codes.front(), 0xE1); // the new Exif block right after SOI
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
    const Bytes Land = testutil::ReadFile(testutil::CorpusDir() / "orientation/landscape_1.jpg");
    const Bytes Late = testutil::WithBadTableAfterScan(Land);
    // An empty Late would be refused for being empty, and the cases would fail or pass for a
    // reason other than the damaged table.
    ASSERT_FALSE(Late.empty());
    const size_t Sos = ScanMarkers(Land).SosOffset;
    // Sos is also the length of cut.jpg below; at 0 that file would be empty and give a different
    // message.
    ASSERT_GT(Sos, 0u);
    // The table keeps pointers into this string through c_str(), so it must outlive the table and
    // stay unchanged.
    const std::string Fault = "late.jpg: cannot be decoded: Bogus Huffman table definition";
    struct TStripCase {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        const char* Error; // the one line of standard error, or nothing when it succeeds
    };
    // The bytes 0x74 0x68 in the message for bad.jpg are "th", the start of the text written to
    // that file; changing the text means changing the message. The file name has to be the last
    // argument in each row, because the output name is derived from it.
    const TStripCase Table[] = {
        {"--strip, a fault after the scan", {"--strip", "late.jpg"}, 0, ""},
        {"--strip --verify, a fault after the scan", {"--strip", "--verify", "late.jpg"}, 1, Fault.c_str()},
        {"thumbnail, a fault after the scan", {"late.jpg"}, 1, Fault.c_str()},
        {"--strip, no JPEG data", {"--strip", "bad.jpg"}, 1, "bad.jpg: cannot be decoded: Not a JPEG file: starts with 0x74 0x68"},
        {"--strip, cut before the scan", {"--strip", "cut.jpg"}, 1,
         "cut.jpg: cannot be decoded: Invalid JPEG file structure: missing SOS marker"},
        {"--strip --verify, a sound photo", {"--strip", "--verify", "land.jpg"}, 0, ""},
    };
    for (const auto& C : Table) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        testutil::WriteFile(Dir / "land.jpg", Land);
        testutil::WriteFile(Dir / "late.jpg", Late);
        // Keeps all bytes before the SOS marker and none of the marker, so the header is whole but
        // no scan begins.
        testutil::WriteFile(Dir / "cut.jpg", Bytes(Land.begin(), Land.begin() + std::ptrdiff_t(Sos)));
        testutil::WriteFile(Dir / "bad.jpg", testutil::Text("this is no JPEG data at all"));
        const auto Before = Snapshot(Dir.Path());

        const TCliRun Run = RunCli(C.Args, Dir.Path());
        EXPECT_EQ(Run.Status, C.Status) << Run.Err;
        const auto After = Snapshot(Dir.Path());
        // A failed run must print exactly one line and leave the folder as it was, which rules out
        // half-written and temporary files too. The checks after this branch need an output file
        // and are passed over.
        if (C.Status != 0) {
            EXPECT_EQ(Lines(Run.Err), std::vector<std::string>{std::string("minipic: ") + C.Error});
            EXPECT_TRUE(After == Before) << "something was written";
            continue;
        }
        EXPECT_EQ(Run.Err, "");
        // "--strip late.jpg" gives the input late.jpg, the stem "late" and the output
        // "late(1).jpg".
        const std::string Input = C.Args.back();
        const std::string Output = fs::path(Input).stem().string() + "(1).jpg";
        // One more entry in all, together with the expected name being present, means that this
        // file and no other was added. Both are asserted because After.at() below throws on a
        // missing name.
        ASSERT_EQ(After.size(), Before.size() + 1);
        ASSERT_EQ(After.count(Output), 1u);
        // For late.jpg this range includes the damaged table, so the removal has to copy the fault
        // unchanged rather than repair or drop it.
        EXPECT_TRUE(PictureData(After.at(Output)) == PictureData(Before.at(Input)));
        const auto Codes = ScanMarkers(After.at(Output)).Codes;
        EXPECT_EQ(std::count(Codes.begin(), Codes.end(), uint8_t(0xE0)), 0);
        EXPECT_EQ(std::count(Codes.begin(), Codes.end(), uint8_t(0xE1)), 0);
    }
}

TEST(CliTest, JsonOneObjectPerFileInInputOrder)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir Dir;
    MakeStandardFolder(Dir.Path());
    const TCliRun Run = RunCli({"--json", "-s", "240", "-j", "2", "land.jpg", "bad.jpg", "port.JPEG", "notes.txt", "noexif.jpg"},
                               Dir.Path());
    EXPECT_EQ(Run.Status, 1);
    const auto OutLines = Lines(Run.Out);
    // Must hold before the loop, which uses the line number as an index into the five entries of
    // Expected.
    ASSERT_EQ(OutLines.size(), 5u) << Run.Out;

    struct TExpect {
        const char* Input;
        const char* Output; // nullptr: failed
        int Width;
        int Height;
        const char* Error;
    };
    // The sizes are worked out as for the other tests, here with a long side of 240: noexif.jpg
    // gives 322 * 240 / 466 = 165.8, rounded down to 165. A null Output selects the checks for a
    // failed file, and Error is read only there.
    const TExpect Expected[] = {
        {"land.jpg", "land(1).jpg", 240, 180, nullptr},
        {"bad.jpg", nullptr, 0, 0, "cannot be decoded: Not a JPEG file"},
        {"port.JPEG", "port(1).jpg", 180, 240, nullptr},
        {"notes.txt", nullptr, 0, 0, "not a JPEG name"},
        {"noexif.jpg", "noexif(1).jpg", 165, 240, nullptr},
    };
    for (size_t I = 0; I < OutLines.size(); ++I) {
        SCOPED_TRACE(OutLines[I]);
        const auto J = nlohmann::json::parse(OutLines[I]);
        const auto& E = Expected[I];
        EXPECT_EQ(J.at("input"), E.Input);
        EXPECT_EQ(J.at("dry_run"), false);
        if (E.Output) {
            EXPECT_EQ(J.at("status"), "ok");
            EXPECT_EQ(J.at("output"), E.Output);
            EXPECT_TRUE(J.at("error").is_null());
            // The figures are those of the file on disk, decoded independently.
            const TThumb Thumb = DecodedThumbnail(Dir.Path() / E.Output);
            EXPECT_EQ(J.at("thumbnail").at("width"), E.Width);
            EXPECT_EQ(J.at("thumbnail").at("height"), E.Height);
            EXPECT_EQ(Thumb.Width, E.Width);
            EXPECT_EQ(Thumb.Height, E.Height);
            EXPECT_EQ(J.at("thumbnail").at("bytes"), Thumb.Bytes);
            // Equal figures alone would also hold if both sides were 0.
            EXPECT_GT(Thumb.Bytes, 0);
        } else {
            EXPECT_EQ(J.at("status"), "failed");
            // at() throws on a missing key, so a failed file must still list output and thumbnail,
            // with null as their value, and may not leave them out.
            EXPECT_TRUE(J.at("output").is_null());
            EXPECT_TRUE(J.at("thumbnail").is_null());
            EXPECT_NE(J.at("error").get<std::string>().find(E.Error), std::string::npos);
        }
    }
}

// The corpus landscape with a maker note of NoteSize bytes added to its
// Exif block.
Bytes WithLargeMakerNote(const fs::path& Photo, size_t NoteSize)
{
    // S holds the photo throughout. Its Exif data is read from S, changed and written to Payload,
    // and then Payload takes the place of the Exif segments in S, so the picture itself is not
    // encoded again.
    TMemoryStream S, Payload;
    testutil::Fill(S, testutil::ReadFile(Photo));
    TExifData E;
    E.LoadFromStream(S);
    const Bytes Note(NoteSize, 0x4E);
    // 0x927C is the MakerNote tag of the Exif standard. The note is filled with one repeated byte,
    // as only its length matters.
    E.ExifIFD.AddOrReplace(std::make_unique<TIFDField_UNDEFINED>(0x927C, Note.data(), uint32_t(Note.size())));
    // Without the old thumbnail the size of the block depends on the note and the remaining fields
    // alone.
    E.Thumbnail.Clear();
    E.SaveToStream(Payload, false);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the function still returns.
    EXPECT_TRUE(ReplaceExifSegments(S, Payload.Memory(), uint32_t(Payload.Size())));
    return testutil::StreamBytes(S);
}

// The Exif block of the result stands in one APP1 segment, right after SOI:
// it starts with the identifier and does not fill its segment, so no reader
// takes the next APP1 segment for a piece of it.
bool OneExifSegment(const Bytes& File)
{
    // Bytes 0 and 1 are SOI, 2 and 3 the APP1 marker, 4 and 5 the length, 6 to 9 the identifier.
    // Ten bytes are therefore the least that can be examined.
    if (File.size() < 10 || File[2] != 0xFF || File[3] != 0xE1)
        return false;
    // Big-endian, and it counts its own two bytes: 0x12 0x34 means 4660, of which 4658 are
    // content. A full segment has the length 65535, which the next line excludes.
    const size_t Length = size_t(File[4]) << 8 | File[5];
    return Length < 65535 && Bytes(File.begin() + 6, File.begin() + 10) == testutil::Text("Exif");
}

TEST(CliTest, ThumbnailMadeSmallerWhenTheExifBlockWouldNeedTwoSegments)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir Dir;
    const fs::path Land = testutil::CorpusDir() / "orientation/landscape_1.jpg";
    // A segment holds at most 65535 - 2 = 65533 bytes of content. A note of 60000 leaves at most
    // 5533 for the other fields and the thumbnail, so a smaller thumbnail still fits; a note of
    // 65500 leaves at most 33, too little for any.
    testutil::WriteFile(Dir.Path() / "big.jpg", WithLargeMakerNote(Land, 60000));
    testutil::WriteFile(Dir.Path() / "full.jpg", WithLargeMakerNote(Land, 65500));

    const TCliRun Json = RunCli({"--json", "-s", "240", "-q", "90", "big.jpg", "full.jpg"}, Dir.Path());
    // The 1 comes from full.jpg alone; big.jpg in the same run must succeed.
    EXPECT_EQ(Json.Status, 1);
    const auto OutLines = Lines(Json.Out);
    ASSERT_EQ(OutLines.size(), 2u) << Json.Out;
    const auto Big = nlohmann::json::parse(OutLines[0]);
    // The thumbnail is null for a failed file, so reading its members below needs this to hold.
    ASSERT_EQ(Big.at("status"), "ok") << OutLines[0];
    EXPECT_EQ(Big.at("thumbnail").at("lowered"), true);
    const int Quality = Big.at("thumbnail").at("quality");
    const int Width = Big.at("thumbnail").at("width"), Height = Big.at("thumbnail").at("height");
    const int LongSide = std::max(Width, Height);
    // Either the quality or the size may have been lowered, and by how much is left open. The
    // values 90 and 240 are those asked for on the command line.
    EXPECT_TRUE(Quality < 90 || LongSide < 240) << OutLines[0];
    // The photo is a landscape, so its long side is the width.
    EXPECT_EQ(DecodedThumbnail(Dir.Path() / "big(1).jpg").Width, LongSide);
    EXPECT_TRUE(OneExifSegment(testutil::ReadFile(Dir.Path() / "big(1).jpg")));

    const auto Full = nlohmann::json::parse(OutLines[1]);
    EXPECT_EQ(Full.at("status"), "failed");
    EXPECT_NE(Full.at("error").get<std::string>().find("no room for a thumbnail"), std::string::npos) << OutLines[1];
    EXPECT_FALSE(fs::exists(Dir.Path() / "full(1).jpg"));

    // The first run has written big(1).jpg, so this one takes number 2. The same input and options
    // must be lowered to the same quality again, which is why the figure from the JSON run can be
    // looked for in the text.
    const TCliRun Text = RunCli({"-s", "240", "-q", "90", "big.jpg"}, Dir.Path());
    EXPECT_EQ(Text.Status, 0) << Text.Err;
    EXPECT_NE(Text.Out.find("big.jpg -> big(2).jpg: thumbnail "), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find(", quality " + std::to_string(Quality) +
                            " (lowered so that the Exif block fits in one APP1 segment)"),
              std::string::npos)
        << Text.Out;
}

TEST(CliTest, JsonDryRunNamesWhatARealRunWrites)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir Dir;
    MakeStandardFolder(Dir.Path());
    // Occupies the first number with a file that is no photo: the name alone decides whether it is
    // taken. Both runs then have to move on to land(2).jpg.
    testutil::WriteFile(Dir.Path() / "land(1).jpg", testutil::Text("taken"));
    const std::vector<std::string> Args = {"--json", "land.jpg", "-r", "album"};

    std::vector<std::string> DryArgs = Args;
    DryArgs.push_back("--dry-run");
    const auto Before = Snapshot(Dir.Path());
    // The dry run has to come first. After the real run its names would be taken, and the dry run
    // would announce land(3).jpg instead of land(2).jpg.
    const TCliRun Dry = RunCli(DryArgs, Dir.Path());
    EXPECT_EQ(Dry.Status, 0);
    EXPECT_TRUE(Snapshot(Dir.Path()) == Before);

    const TCliRun Real = RunCli(Args, Dir.Path());
    EXPECT_EQ(Real.Status, 0);
    const auto DryLines = Lines(Dry.Out);
    const auto RealLines = Lines(Real.Out);
    // land.jpg and the three photos that -r finds in album: a.jpg, b.Jpeg and sub/d.jpg.
    ASSERT_EQ(DryLines.size(), 4u);
    ASSERT_EQ(RealLines.size(), 4u);
    for (size_t I = 0; I < DryLines.size(); ++I) {
        auto D = nlohmann::json::parse(DryLines[I]);
        auto R = nlohmann::json::parse(RealLines[I]);
        EXPECT_EQ(D.at("dry_run"), true);
        EXPECT_EQ(D.at("output"), R.at("output"));
        // Compares the whole thumbnail object, byte count included, so the figures of a dry run
        // have to be the real ones and not an estimate.
        EXPECT_EQ(D.at("thumbnail"), R.at("thumbnail"));
        EXPECT_TRUE(fs::is_regular_file(Dir.Path() / R.at("output").get<std::string>()));
    }
    EXPECT_EQ(nlohmann::json::parse(RealLines[0]).at("output"), "land(2).jpg");
}

TEST(CliTest, InPlaceLeavesAValidFile)
{
    REQUIRE_CLI_CORPUS();
    // Both ways of changing a file are tried. bad.jpg goes along in each run to show that a
    // failure beside it neither stops land.jpg nor harms bad.jpg itself.
    for (const bool Strip : {false, true}) {
        SCOPED_TRACE(Strip ? "--strip" : "thumbnail");
        testutil::TTempDir Dir;
        MakeStandardFolder(Dir.Path());
        const Bytes Original = testutil::ReadFile(Dir.Path() / "land.jpg");
        const auto Before = Snapshot(Dir.Path());
        std::vector<std::string> Args = {"--in-place", "land.jpg", "bad.jpg"};
        if (Strip)
            Args.insert(Args.begin(), "--strip");
        const TCliRun Run = RunCli(Args, Dir.Path());
        EXPECT_EQ(Run.Status, 1); // bad.jpg
        const Bytes Result = testutil::ReadFile(Dir.Path() / "land.jpg");
        // Shows that the file was really replaced. Without it, a run that did nothing would pass
        // the two checks that follow.
        EXPECT_FALSE(Result == Original);
        EXPECT_TRUE(PictureData(Result) == PictureData(Original));
        EXPECT_TRUE(Decodes(Dir.Path() / "land.jpg"));
        const TThumb Thumb = DecodedThumbnail(Dir.Path() / "land.jpg");
        EXPECT_EQ(Thumb.Width, Strip ? 0 : 180);
        EXPECT_EQ(Thumb.Height, Strip ? 0 : 135);
        // No temporary file left behind, the failed file untouched.
        auto After = Snapshot(Dir.Path());
        // land.jpg is meant to change and is taken out of both snapshots. What is left must agree
        // in names and content, so a leftover file of whatever name would show.
        After.erase("land.jpg");
        auto Expected = Before;
        Expected.erase("land.jpg");
        EXPECT_TRUE(After == Expected);
    }
}

// --in-place through a symbolic link replaces the photo it points to and
// keeps the link; a photo with a second hard link is refused and both names
// keep their bytes.
TEST(CliTest, InPlaceFollowsLinksAndRefusesHardLinkedPhotos)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir Dir;
    MakeStandardFolder(Dir.Path());
    // The target of a symbolic link is read relative to the folder of the link, so this points to
    // album/a.jpg inside Dir whatever the working directory is.
    fs::create_symlink("album/a.jpg", Dir.Path() / "link.jpg");
    // Gives land.jpg a link count of 2, the number that appears in the message expected below.
    fs::create_hard_link(Dir.Path() / "land.jpg", Dir.Path() / "twin.jpg");
    const Bytes Linked = testutil::ReadFile(Dir.Path() / "album/a.jpg");
    const Bytes Land = testutil::ReadFile(Dir.Path() / "land.jpg");

    const TCliRun Run = RunCli({"--in-place", "link.jpg", "land.jpg"}, Dir.Path());

    EXPECT_EQ(Run.Status, 1);
    // is_symlink looks at the link itself. Had the new file been put under the name link.jpg, an
    // ordinary file would stand there and album/a.jpg would be unchanged.
    EXPECT_TRUE(fs::is_symlink(Dir.Path() / "link.jpg"));
    const Bytes Result = testutil::ReadFile(Dir.Path() / "album/a.jpg");
    EXPECT_FALSE(Result == Linked);
    EXPECT_TRUE(PictureData(Result) == PictureData(Linked));
    EXPECT_TRUE(testutil::ReadFile(Dir.Path() / "land.jpg") == Land);
    EXPECT_TRUE(testutil::ReadFile(Dir.Path() / "twin.jpg") == Land);
    EXPECT_EQ(Lines(Run.Err), std::vector<std::string>{
        "minipic: land.jpg: cannot be written: land.jpg: the file has 2 hard links; replacing it would part it from the others"});
}

// -P gives what is written its input's modification and access time, to the
// nanosecond, in every mode that writes; without it the output has the time
// of the save, and an input that is not replaced keeps its own date either way.
TEST(CliTest, PreserveDateKeepsTheInputsTimesInEveryMode)
{
    REQUIRE_CLI_CORPUS();
    const timespec Modified{1262347445, 123456789}; // 2010-01-01, with nanoseconds
    // Differs from Modified in both seconds and nanoseconds, so swapped times and times cut to
    // whole seconds are both noticed.
    const timespec Accessed{1293883445, 987654321}; // 2011-01-01
    struct TDateCase {
        const char* Name;
        std::vector<std::string> Args;
        const char* Input;
        const char* Output;
        bool Preserved;
    };
    // The --only-stale rows use noexif.jpg, which has no Exif block and so no thumbnail, so that
    // there is something to write. The last rows do without -P and show that the times are kept
    // only on request.
    const TDateCase Table[] = {
        {"--in-place", {"-P", "--in-place", "land.jpg"}, "land.jpg", "land.jpg", true},
        {"--in-place --strip", {"-P", "--in-place", "--strip", "land.jpg"}, "land.jpg", "land.jpg", true},
        {"numbered beside the input", {"--preserve-date", "land.jpg"}, "land.jpg", "land(1).jpg", true},
        {"numbered beside, --strip", {"-P", "--strip", "land.jpg"}, "land.jpg", "land(1).jpg", true},
        {"--in-place --strip-all", {"-P", "--in-place", "--strip-all", "land.jpg"}, "land.jpg", "land.jpg", true},
        {"--in-place --no-location", {"-P", "--in-place", "--no-location", "land.jpg"}, "land.jpg", "land.jpg", true},
        {"--no-location --strip -o", {"-P", "--no-location", "--strip", "-o", "result.jpg", "land.jpg"}, "land.jpg",
         "result.jpg", true},
        {"--out-dir", {"-P", "--out-dir", "out", "land.jpg"}, "land.jpg", "out/land(1).jpg", true},
        {"-o", {"-P", "-o", "result.jpg", "land.jpg"}, "land.jpg", "result.jpg", true},
        {"--only-stale --in-place", {"-P", "--only-stale", "--in-place", "noexif.jpg"}, "noexif.jpg", "noexif.jpg", true},
        {"--only-stale, numbered", {"-P", "--only-stale", "noexif.jpg"}, "noexif.jpg", "noexif(1).jpg", true},
        {"without -P, --in-place", {"--in-place", "land.jpg"}, "land.jpg", "land.jpg", false},
        {"without -P, numbered", {"land.jpg"}, "land.jpg", "land(1).jpg", false},
        {"without -P, --strip -o", {"--strip", "-o", "result.jpg", "land.jpg"}, "land.jpg", "result.jpg", false},
    };
    const auto Same = [](const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; };
    for (const TDateCase& C : Table) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        MakeStandardFolder(Dir.Path());
        const fs::path Input = Dir.Path() / C.Input;
        const fs::path Output = Dir.Path() / C.Output;
        const Bytes Original = testutil::ReadFile(Input);
        // utimensat takes the access time first and the modification time second. The times are
        // set after Original has been read, since that read could move the access time.
        const timespec Times[2] = {Accessed, Modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, Input.c_str(), Times, 0), 0);
        // Taken before the run, so a file saved by it cannot be older. Whole seconds are enough,
        // as Modified lies years before.
        const time_t Started = ::time(nullptr);

        const TCliRun Run = RunCli(C.Args, Dir.Path());

        ASSERT_EQ(Run.Status, 0) << Run.Err;
        // The times first: reading a file may move its access time.
        struct stat Out {};
        struct stat In {};
        ASSERT_EQ(::stat(Output.c_str(), &Out), 0);
        ASSERT_EQ(::stat(Input.c_str(), &In), 0);
        if (C.Preserved) {
            EXPECT_TRUE(Same(Out.st_mtim, Modified)) << Out.st_mtim.tv_sec << "." << Out.st_mtim.tv_nsec;
            EXPECT_TRUE(Same(Out.st_atim, Accessed)) << Out.st_atim.tv_sec << "." << Out.st_atim.tv_nsec;
        } else {
            EXPECT_GE(Out.st_mtim.tv_sec, Started);
        }
        // The conversion to std::string makes this a comparison of text; two const char* would be
        // compared by address.
        if (C.Output != std::string(C.Input)) {
            // Only the modification time of a kept input is checked, because the tool reads the
            // file and may thereby move its access time.
            EXPECT_TRUE(Same(In.st_mtim, Modified));
            EXPECT_TRUE(testutil::ReadFile(Input) == Original);
        }
        // For the --in-place rows with -P the time checks would also pass if the tool had not
        // touched the file, so changed content is required as well.
        EXPECT_FALSE(testutil::ReadFile(Output) == Original) << "nothing was written";
    }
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
    // The lowest free number is taken, not the one after the highest: with 1 and 3 present the
    // result is 2. The row with .JPG relies on a file system that tells upper from lower case.
    const TNameCase Table[] = {
        {"first two taken", {"land(1).jpg", "land(2).jpg"}, {}, "land(3).jpg"},
        {"a gap is used", {"land(1).jpg", "land(3).jpg"}, {}, "land(2).jpg"},
        {"other case of .jpg does not count", {"land(1).JPG"}, {}, "land(1).jpg"},
        // Not taken by the window's rule, but nothing can be written there.
        {"a folder is passed over", {}, {"land(1).jpg"}, "land(2).jpg"},
    };
    for (const auto& C : Table) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        MakeStandardFolder(Dir.Path());
        for (const auto& F : C.Files)
            testutil::WriteFile(Dir.Path() / F, testutil::Text("taken"));
        for (const auto& F : C.Folders)
            fs::create_directory(Dir.Path() / F);
        const auto Before = Snapshot(Dir.Path());
        const TCliRun Run = RunCli({"--json", "land.jpg"}, Dir.Path());
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        // With a single input the whole output is one JSON object and can be parsed without
        // splitting it into lines.
        EXPECT_EQ(nlohmann::json::parse(Run.Out).at("output"), C.Expected);
        EXPECT_TRUE(Decodes(Dir.Path() / C.Expected));
        auto After = Snapshot(Dir.Path());
        After.erase(C.Expected);
        EXPECT_TRUE(After == Before); // nothing else written, nothing overwritten
    }
}

// The numbers end at 999. A photo whose numbers are used up fails by itself, while y.jpg in the
// same batch still gets its output.
TEST(CliTest, AllNineHundredNinetyNineTakenFailsWithoutOverwriting)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir Dir;
    fs::copy_file(testutil::CorpusDir() / "Canon_40D.jpg", Dir / "x.jpg");
    fs::copy_file(testutil::CorpusDir() / "Canon_40D.jpg", Dir / "y.jpg");
    // Each file holds its own number as text, so the snapshots would show which one had been
    // overwritten.
    for (int N = 1; N <= 999; ++N)
        testutil::WriteFile(Dir / ("x(" + std::to_string(N) + ").jpg"), testutil::Text(std::to_string(N)));
    const auto Before = Snapshot(Dir.Path());

    const TCliRun Run = RunCli({"x.jpg", "y.jpg"}, Dir.Path());
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Err, "minipic: x.jpg: no free output name: x(1).jpg to x(999).jpg all exist\n");
    auto After = Snapshot(Dir.Path());
    EXPECT_EQ(After.size(), Before.size() + 1);
    EXPECT_TRUE(After.count("y(1).jpg"));
    After.erase("y(1).jpg");
    EXPECT_TRUE(After == Before);
}

TEST(CliTest, ParallelJobsNeverShareAnOutputName)
{
    REQUIRE_CLI_CORPUS();
    // Four inputs whose numbered names all start from "a(1).jpg".
    testutil::TTempDir Dir;
    // The names differ only in the spelling of the extension. They share the stem "a", so their
    // outputs compete for the same numbers. As with the other names by case, the file system must
    // keep them apart, or copy_file would throw on the second.
    const std::vector<std::string> Inputs = {"a.jpg", "a.jpeg", "a.JPG", "a.Jpeg", "a.JPEG", "a.jPg"};
    for (const auto& Name : Inputs)
        fs::copy_file(testutil::CorpusDir() / "orientation/landscape_1.jpg", Dir / Name);

    // The folder is passed as a full path, and the output names in the JSON start with it;
    // Expected is built with the same prefix.
    const TCliRun Run = RunCli({"--json", "-j", "4", Dir.Path().string()}, Dir.Path());
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    // Which job gets which number is not fixed, so the names are compared as sets. If two jobs
    // reported the same name, the set would be smaller than Expected and the comparison would
    // fail.
    std::set<std::string> Outputs;
    for (const auto& Line : Lines(Run.Out))
        Outputs.insert(nlohmann::json::parse(Line).at("output").get<std::string>());
    std::set<std::string> Expected;
    for (int N = 1; N <= int(Inputs.size()); ++N)
        Expected.insert((Dir.Path() / ("a(" + std::to_string(N) + ").jpg")).string());
    EXPECT_EQ(Outputs, Expected);
    // Names that differ are not enough: each file must also be complete, with a thumbnail of the
    // default long side.
    for (const auto& Name : Expected) {
        EXPECT_TRUE(Decodes(Name)) << Name;
        EXPECT_EQ(DecodedThumbnail(Name).Width, 180) << Name;
    }
}

TEST(CliTest, ProgressBarOnlyOnATerminalAndForSeveralFiles)
{
    REQUIRE_CLI_CORPUS();
    testutil::TTempDir Dir;
    MakeStandardFolder(Dir.Path());
    // With one job the files finish one after another, so the counts 1/3 and 2/3 both come up. Out
    // holds standard error as well here, since the terminal receives both streams.
    const TCliRun Several = RunCliOnTerminal({"-j", "1", "land.jpg", "port.JPEG", "noexif.jpg"}, Dir.Path());
    EXPECT_EQ(Several.Status, 0);
    EXPECT_NE(Several.Out.find("] 1/3"), std::string::npos) << Several.Out;
    EXPECT_NE(Several.Out.find("] 2/3"), std::string::npos) << Several.Out;

    const TCliRun One = RunCliOnTerminal({"--strip", "land.jpg"}, Dir.Path());
    EXPECT_EQ(One.Status, 0);
    // Empty for both streams together: a single file that succeeds draws no bar and prints nothing
    // else, even on a terminal.
    EXPECT_EQ(One.Out, "");
}

} // namespace
