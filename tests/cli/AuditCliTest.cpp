// minipic --audit and --only-stale from the outside: every corpus photo, and
// stale files made from them at run time with jpegtran and exiftool (crops
// that keep the old Exif block, mirror images, another photo's thumbnail).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "common/ExternalTool.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "platform/JpegImage.h"

namespace fs = std::filesystem;
using testutil::Bytes;

namespace {

// Corpus photos whose thumbnail is not theirs: one was cropped in an editor
// that left the camera's thumbnail (a real leak), the other's picture data
// is damaged, so what decodes no longer is what the camera saw.
const std::set<std::string> KnownStale = {"tests/35-empty.jpg", "corrupted.jpg"};

std::string Quoted(const fs::path& P)
{
    std::string out = "'";
    for (const char c : P.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell script (jpegtran and exiftool calls); fails the test when it fails.
void RunScript(const fs::path& Dir, const std::string& Script)
{
    testutil::WriteFile(Dir / "script.sh", testutil::Text(Script));
    int status = 0;
    const std::string out = testutil::RunCommand("sh " + Quoted(Dir / "script.sh") + " 2>&1", status);
    fs::remove(Dir / "script.sh");
    ASSERT_EQ(status, 0) << out;
}

struct TPhoto {
    TPixelSize Picture;
    Bytes Thumbnail; // empty when none
    TPixelSize ThumbnailSize;
};

TPhoto Inspect(const fs::path& File)
{
    TPhoto p;
    TMemoryStream s;
    testutil::Fill(s, testutil::ReadFile(File));
    TJpegImage picture;
    picture.LoadFromStream(s, [](TPixelSize) { return TPixelSize{1, 1}; });
    p.Picture = {picture.Width(), picture.Height()};
    s.SetPosition(0);
    TExifData exif;
    exif.LoadFromStream(s);
    p.Thumbnail = testutil::StreamBytes(exif.Thumbnail);
    if (!p.Thumbnail.empty()) {
        TJpegImage thumb;
        exif.Thumbnail.SetPosition(0);
        thumb.LoadFromStream(exif.Thumbnail);
        p.ThumbnailSize = {thumb.Width(), thumb.Height()};
    }
    return p;
}

// Thumbnail length per corpus file (relative name), as exiftool reads it.
std::map<std::string, int64_t> ThumbnailLengths()
{
    int status = 0;
    const std::string out = testutil::RunCommand(
        "exiftool -j -q -q -r -ext jpg -ext jpeg -ThumbnailLength " + Quoted(testutil::CorpusDir()), status);
    std::map<std::string, int64_t> lengths;
    for (const auto& item : nlohmann::json::parse(out)) {
        const std::string rel =
            fs::path(item["SourceFile"].get<std::string>()).lexically_relative(testutil::CorpusDir()).generic_string();
        lengths[rel] = item.contains("ThumbnailLength") ? item["ThumbnailLength"].get<int64_t>() : 0;
    }
    return lengths;
}

// The judgement of each file (by its name in Dir) from one --audit --json run.
std::map<std::string, nlohmann::json> AuditFolder(const fs::path& Dir, int& Status)
{
    const TCliRun run = RunCli({"--audit", "--json", "-j", "2", "."}, Dir);
    Status = run.Status;
    std::map<std::string, nlohmann::json> out;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        out[fs::path(j["input"].get<std::string>()).filename().string()] = j;
    }
    return out;
}

} // namespace

TEST(AuditCli, CorpusAndMadeUpStaleFiles)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    REQUIRE_EXIFTOOL();
    testutil::TTempDir dir;
    const auto lengths = ThumbnailLengths();
    ASSERT_FALSE(lengths.empty());

    // name in the folder -> the classes it may get, and where it comes from
    struct TRow {
        std::set<std::string> Classes;
        std::string Source;
    };
    std::map<std::string, TRow> rows;
    std::vector<std::pair<std::string, TPhoto>> honest; // with their own thumbnail, ok
    std::string script = "set -e\ncd " + Quoted(dir.Path()) + "\n";
    std::string exifArgs;
    const std::set<std::string> staleClasses = {"stale", "mismatch"};

    int index = 0;
    for (const auto& [rel, length] : lengths) {
        const std::string name = "c" + std::to_string(index++);
        fs::copy_file(testutil::CorpusDir() / rel, dir / (name + ".jpg"));
        const bool ok = length > 0 && !KnownStale.count(rel);
        rows[name + ".jpg"] = {{length == 0 ? "missing" : ok ? "ok" : "stale"}, rel};
        if (!ok)
            continue;
        const TPhoto photo = Inspect(dir / (name + ".jpg"));
        honest.emplace_back(name, photo);
        // Cropped by 10, 25 and 50 % from the top left, old Exif block kept.
        for (const int cut : {10, 25, 50}) {
            const std::string out = name + "-crop" + std::to_string(cut) + ".jpg";
            script += "jpegtran -copy all -crop " + std::to_string(photo.Picture.Width * (100 - cut) / 100) + "x" +
                      std::to_string(photo.Picture.Height * (100 - cut) / 100) + "+0+0 -outfile " + out + " " + name +
                      ".jpg\n";
            rows[out] = {staleClasses, rel};
        }
        script += "jpegtran -copy all -flip horizontal -outfile " + name + "-flip.jpg " + name + ".jpg\n";
        rows[name + "-flip.jpg"] = {staleClasses, rel};
        testutil::WriteFile(dir / (name + ".thumb"), photo.Thumbnail);
    }
    ASSERT_GE(honest.size(), 40u);

    // Another photo's thumbnail put in, of the same size where there is one,
    // so that the content decides and not the shape; from another folder,
    // since a folder may hold two shots of one scene (hdr/).
    const auto folder = [&](size_t i) { return fs::path(rows[honest[i].first + ".jpg"].Source).parent_path(); };
    for (size_t i = 0; i < honest.size(); ++i) {
        const auto& [name, photo] = honest[i];
        size_t other = (i + 1) % honest.size();
        for (size_t k = 1; k < honest.size(); ++k) {
            const size_t j = (i + k) % honest.size();
            const TPixelSize s = honest[j].second.ThumbnailSize;
            if (s.Width == photo.ThumbnailSize.Width && s.Height == photo.ThumbnailSize.Height &&
                folder(j) != folder(i)) {
                other = j;
                break;
            }
        }
        script += "cp " + name + ".jpg " + name + "-swap.jpg\n";
        exifArgs += "-ThumbnailImage<=" + honest[other].first + ".thumb\n" + name + "-swap.jpg\n-execute\n";
        rows[name + "-swap.jpg"] = {staleClasses, rows[name + ".jpg"].Source + " with " +
                                                      rows[honest[other].first + ".jpg"].Source + "'s thumbnail"};
    }

    // Turns: Orientation 6 with the thumbnail stored unturned and turned as
    // shown, and a turned thumbnail that no Orientation tag explains.
    const std::string base = honest.front().first;
    // (jpegtran cannot turn the partial blocks at the edges of most thumbnails.)
    script += "convert " + base + ".thumb -rotate 90 jpeg:turned.thumb\n";
    for (const char* n : {"orient6-stored.jpg", "orient6-shown.jpg", "turned.jpg"})
        script += std::string("cp ") + base + ".jpg " + n + "\n";
    exifArgs += "-Orientation#=6\norient6-stored.jpg\n-execute\n"
                "-Orientation#=6\n-ThumbnailImage<=turned.thumb\norient6-shown.jpg\n-execute\n"
                "-ThumbnailImage<=turned.thumb\nturned.jpg\n-execute\n";
    rows["orient6-stored.jpg"] = {{"ok"}, "Orientation 6, thumbnail as stored"};
    rows["orient6-shown.jpg"] = {{"ok"}, "Orientation 6, thumbnail as shown"};
    rows["turned.jpg"] = {staleClasses, "thumbnail turned, Orientation 1"};

    // One exiftool for every file; its failures show below as files it left alone.
    script += "exiftool -@ args.txt -common_args -q -q -m -overwrite_original || true\nrm -f *.thumb args.txt\n";
    testutil::WriteFile(dir / "args.txt", testutil::Text(exifArgs));
    RunScript(dir.Path(), script);

    // A damaged thumbnail: all but its start marker overwritten.
    {
        Bytes file = testutil::ReadFile(dir / (base + ".jpg"));
        const Bytes& thumb = honest.front().second.Thumbnail;
        const auto at = std::search(file.begin(), file.end(), thumb.begin(), thumb.end());
        ASSERT_NE(at, file.end());
        std::fill(at + 2, at + std::ptrdiff_t(thumb.size()), uint8_t{0});
        testutil::WriteFile(dir / "damaged-thumb.jpg", file);
        rows["damaged-thumb.jpg"] = {{"missing"}, "thumbnail bytes overwritten"};
    }

    // exiftool refuses to write some damaged blocks; such a file keeps its
    // own thumbnail and is no made-up stale file.
    size_t swaps = 0;
    for (const auto& [name, photo] : honest) {
        if (testutil::ReadFile(dir / (name + "-swap.jpg")) == testutil::ReadFile(dir / (name + ".jpg")))
            rows.erase(name + "-swap.jpg");
        else
            ++swaps;
    }
    EXPECT_GE(swaps, honest.size() - 3);

    int status = -1;
    const auto judged = AuditFolder(dir.Path(), status);
    EXPECT_EQ(status, 0);
    for (const auto& [name, row] : rows) {
        const auto it = judged.find(name);
        ASSERT_NE(it, judged.end()) << name << " (" << row.Source << ") not reported";
        const std::string cls = it->second["class"].get<std::string>();
        EXPECT_TRUE(row.Classes.count(cls)) << name << " (" << row.Source << "): " << it->second.dump();
    }
}

TEST(AuditCli, OnlyStaleUpdatesExactlyTheFilesTheAuditDoesNotCallOk)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    testutil::TTempDir dir;
    const struct {
        const char* Name;
        const char* Source;
        bool Changed;
    } files[] = {
        {"honest.jpg", "gps/DSCN0010.jpg", false},
        {"turned-unexplained.jpg", "hdr/canon_hdr_NO.jpg", false}, // Orientation 6, thumbnail stored unturned
        {"leak.jpg", "tests/35-empty.jpg", true},
        {"none.jpg", "orientation/landscape_1.jpg", true},
    };
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    std::map<std::string, Bytes> before;
    for (const auto& f : files) {
        fs::copy_file(testutil::CorpusDir() / f.Source, dir / f.Name);
        fs::last_write_time(dir / f.Name, old);
        before[f.Name] = testutil::ReadFile(dir / f.Name);
    }
    // A cropped copy: its old thumbnail shows what was cut away.
    {
        TMemoryStream s;
        testutil::Fill(s, before["honest.jpg"]);
        int status = 0;
        testutil::RunCommand("jpegtran -copy all -crop 400x300+0+0 -outfile " + Quoted(dir / "cropped.jpg") + " " +
                                 Quoted(dir / "honest.jpg"),
                             status);
        ASSERT_EQ(status, 0);
        fs::last_write_time(dir / "cropped.jpg", old);
        before["cropped.jpg"] = testutil::ReadFile(dir / "cropped.jpg");
    }

    const TCliRun run = RunCli({"--only-stale", "--in-place", "--json", "-r", "."}, dir.Path());
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::map<std::string, std::string> status;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        status[fs::path(j["input"].get<std::string>()).filename().string()] =
            j["status"].get<std::string>() + " " + j["audit"].get<std::string>();
    }
    const std::map<std::string, std::string> expected = {
        {"honest.jpg", "unchanged ok"},
        {"turned-unexplained.jpg", "unchanged ok"},
        {"leak.jpg", "ok stale"},
        {"none.jpg", "ok missing"},
        {"cropped.jpg", "ok stale"},
    };
    EXPECT_EQ(status, expected);

    for (const auto& [name, bytes] : before) {
        const bool changed = expected.at(name).rfind("ok ", 0) == 0;
        EXPECT_EQ(testutil::ReadFile(dir / name) != bytes, changed) << name;
        EXPECT_EQ(fs::last_write_time(dir / name) != old, changed) << name << ": modification time";
    }
    // Nothing but the inputs: in place means no numbered copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 5);

    // Afterwards every thumbnail shows its picture.
    int auditStatus = -1;
    for (const auto& [name, j] : AuditFolder(dir.Path(), auditStatus))
        EXPECT_EQ(j["class"], "ok") << name << ": " << j.dump();
    EXPECT_EQ(auditStatus, 0);
}

TEST(AuditCli, ReportAndExitStatus)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    testutil::TTempDir dir;
    fs::copy_file(testutil::CorpusDir() / "gps/DSCN0010.jpg", dir / "a-honest.jpg");
    fs::copy_file(testutil::CorpusDir() / "tests/35-empty.jpg", dir / "b-leak.jpg");
    fs::copy_file(testutil::CorpusDir() / "xmp/no_exif.jpg", dir / "c-none.jpg");
    const auto snapshot = [&] {
        std::map<std::string, Bytes> m;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            m[e.path().filename().string()] = testutil::ReadFile(e.path());
        return m;
    };
    const auto before = snapshot();

    const struct {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::vector<std::string> OutStarts; // the lines of standard output, by their start
        const char* ErrHas;
    } cases[] = {
        {"only what is not ok", {"--audit", "."}, 0, {"./b-leak.jpg: stale (similarity ", "./c-none.jpg: missing (no thumbnail)"}, ""},
        {"every file with -v",
         {"--audit", "-v", "a-honest.jpg", "b-leak.jpg"},
         0,
         {"a-honest.jpg: ok (similarity ", "b-leak.jpg: stale (similarity "},
         "2 files: 1 ok, 1 stale, 0 missing, 0 mismatch, 0 failed"},
        {"a file that is no JPEG fails", {"--audit", "a-honest.jpg", "missing.jpg"}, 1, {}, "missing.jpg: "},
        {"nothing to write to", {"--audit", "--in-place", "."}, 2, {}, "excludes"},
        {"no thumbnail size to choose", {"--audit", "-s", "100", "."}, 2, {}, "excludes"},
        {"no removal to judge", {"--only-stale", "--strip", "."}, 2, {}, "excludes"},
    };
    for (const auto& c : cases) {
        const TCliRun run = RunCli(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status) << c.Name << "\n" << run.Err;
        std::vector<std::string> out;
        std::istringstream lines(run.Out);
        for (std::string line; std::getline(lines, line);)
            out.push_back(line);
        ASSERT_EQ(out.size(), c.OutStarts.size()) << c.Name << "\n" << run.Out;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].rfind(c.OutStarts[i], 0), 0u) << c.Name << ": " << out[i];
        EXPECT_NE(run.Err.find(c.ErrHas), std::string::npos) << c.Name << "\n" << run.Err;
    }
    EXPECT_EQ(snapshot(), before) << "the audit writes nothing";
}
