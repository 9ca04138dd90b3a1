// minipic --audit and --only-stale from the outside: every corpus photo,
// stale files made from them at run time with jpegtran and exiftool (crops
// that keep the old Exif block, mirror images, turns, another photo's
// thumbnail), and honest photos at real cameras' sizes made in the test.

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
#include "common/AuditFixtures.h"
#include "common/ExternalTool.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "platform/JpegImage.h"

namespace fs = std::filesystem;
using testutil::Bytes;

namespace {

// A corpus photo whose thumbnail is not its own: it was cropped in an editor
// that left the camera's thumbnail (a real leak). Another's picture data are
// damaged: what decodes no longer is what the camera saw, and its thumbnail
// may be the only whole view left.
const std::set<std::string> KnownStale = {"tests/35-empty.jpg"};
const std::string KnownDamaged = "corrupted.jpg";
// A corpus photo without an Exif thumbnail whose maker note's preview shows
// the picture turned a quarter: the picture was turned, the preview left.
const std::set<std::string> KnownTurnedPreview = {"tests/87_OSError.jpg"};

std::string Quoted(const fs::path& P)
{
    std::string Out = "'";
    for (const char C : P.string())
        Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Out + "'";
}

// Runs a shell script (jpegtran and exiftool calls); fails the test when it fails.
void RunScript(const fs::path& Dir, const std::string& Script)
{
    testutil::WriteFile(Dir / "script.sh", testutil::Text(Script));
    int Status = 0;
    const std::string Out = testutil::RunCommand("sh " + Quoted(Dir / "script.sh") + " 2>&1", Status);
    fs::remove(Dir / "script.sh");
    ASSERT_EQ(Status, 0) << Out;
}

struct TPhoto {
    TPixelSize Picture;
    Bytes Thumbnail; // empty when none
    TPixelSize ThumbnailSize;
};

TPhoto Inspect(const fs::path& File)
{
    TPhoto P;
    TMemoryStream S;
    testutil::Fill(S, testutil::ReadFile(File));
    TJpegImage Picture;
    Picture.LoadFromStream(S, [](TPixelSize) { return TPixelSize{1, 1}; });
    P.Picture = {Picture.Width(), Picture.Height()};
    S.SetPosition(0);
    TExifData Exif;
    Exif.LoadFromStream(S);
    P.Thumbnail = testutil::StreamBytes(Exif.Thumbnail);
    if (!P.Thumbnail.empty()) {
        TJpegImage Thumb;
        Exif.Thumbnail.SetPosition(0);
        Thumb.LoadFromStream(Exif.Thumbnail);
        P.ThumbnailSize = {Thumb.Width(), Thumb.Height()};
    }
    return P;
}

// Thumbnail length per corpus file (relative name), as exiftool reads it.
std::map<std::string, int64_t> ThumbnailLengths()
{
    int Status = 0;
    const std::string Out = testutil::RunCommand(
        "exiftool -j -q -q -r -ext jpg -ext jpeg -ThumbnailLength " + Quoted(testutil::CorpusDir()), Status);
    std::map<std::string, int64_t> Lengths;
    for (const auto& Item : nlohmann::json::parse(Out)) {
        const std::string Rel =
            fs::path(Item["SourceFile"].get<std::string>()).lexically_relative(testutil::CorpusDir()).generic_string();
        Lengths[Rel] = Item.contains("ThumbnailLength") ? Item["ThumbnailLength"].get<int64_t>() : 0;
    }
    return Lengths;
}

// The judgement of each file (by its name in Dir) from one --audit --json run.
std::map<std::string, nlohmann::json> AuditFolder(const fs::path& Dir, int& Status)
{
    const TCliRun Run = RunCli({"--audit", "--json", "-j", "2", "."}, Dir);
    Status = Run.Status;
    std::map<std::string, nlohmann::json> Out;
    std::istringstream Lines(Run.Out);
    for (std::string Line; std::getline(Lines, Line);) {
        const auto J = nlohmann::json::parse(Line);
        Out[fs::path(J["input"].get<std::string>()).filename().string()] = J;
    }
    return Out;
}

} // namespace

TEST(AuditCli, CorpusAndMadeUpStaleFiles)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    const auto Lengths = ThumbnailLengths();
    ASSERT_FALSE(Lengths.empty());

    // name in the folder -> the classes it may get, and where it comes from
    struct TRow {
        std::set<std::string> Classes;
        std::string Source;
        std::string Reason = ""; // what the reason starts with, when it matters
    };
    std::map<std::string, TRow> Rows;
    std::vector<std::pair<std::string, TPhoto>> Honest; // with their own thumbnail, ok
    std::string Script = "set -e\ncd " + Quoted(Dir.Path()) + "\n";
    std::string ExifArgs;
    const std::set<std::string> StaleClasses = {"stale", "mismatch"};

    int Index = 0;
    for (const auto& [Rel, Length] : Lengths) {
        const std::string Name = "c" + std::to_string(Index++);
        fs::copy_file(testutil::CorpusDir() / Rel, Dir / (Name + ".jpg"));
        const bool Ok = Length > 0 && !KnownStale.count(Rel) && Rel != KnownDamaged;
        Rows[Name + ".jpg"] = {{Rel == KnownDamaged             ? "damaged"
                                : KnownTurnedPreview.count(Rel) ? "mismatch"
                                : Length == 0                   ? "missing"
                                : Ok                            ? "ok"
                                                                : "stale"},
                               Rel};
        if (!Ok)
            continue;
        const TPhoto Photo = Inspect(Dir / (Name + ".jpg"));
        Honest.emplace_back(Name, Photo);
        // Cropped from the top left, old Exif block kept: by 10, 25 and 50 %
        // on both sides, and by a tenth of the width or the height alone.
        const struct {
            const char* Suffix;
            int Width, Height; // per cent kept
        } Crops[] = {{"crop10", 90, 90}, {"crop25", 75, 75}, {"crop50", 50, 50}, {"cropw10", 90, 100}, {"croph10", 100, 90}};
        for (const auto& Crop : Crops) {
            const std::string Out = Name + "-" + Crop.Suffix + ".jpg";
            Script += "jpegtran -copy all -crop " + std::to_string(Photo.Picture.Width * Crop.Width / 100) + "x" +
                      std::to_string(Photo.Picture.Height * Crop.Height / 100) + "+0+0 -outfile " + Out + " " + Name +
                      ".jpg\n";
            Rows[Out] = {StaleClasses, Rel};
        }
        Script += "jpegtran -copy all -flip horizontal -outfile " + Name + "-flip.jpg " + Name + ".jpg\n";
        Rows[Name + "-flip.jpg"] = {StaleClasses, Rel};
        Script += "jpegtran -copy all -rotate 180 -outfile " + Name + "-turn180.jpg " + Name + ".jpg\n";
        Rows[Name + "-turn180.jpg"] = {StaleClasses, Rel};
        testutil::WriteFile(Dir / (Name + ".thumb"), Photo.Thumbnail);
    }
    ASSERT_GE(Honest.size(), 40u);

    // Another photo's thumbnail put in, of the same size where there is one,
    // so that the content decides and not the shape; from another folder,
    // since a folder may hold two shots of one scene (hdr/).
    const auto Folder = [&](size_t I) { return fs::path(Rows[Honest[I].first + ".jpg"].Source).parent_path(); };
    for (size_t I = 0; I < Honest.size(); ++I) {
        const auto& [Name, Photo] = Honest[I];
        size_t Other = (I + 1) % Honest.size();
        for (size_t K = 1; K < Honest.size(); ++K) {
            const size_t J = (I + K) % Honest.size();
            const TPixelSize S = Honest[J].second.ThumbnailSize;
            if (S.Width == Photo.ThumbnailSize.Width && S.Height == Photo.ThumbnailSize.Height &&
                Folder(J) != Folder(I)) {
                Other = J;
                break;
            }
        }
        Script += "cp " + Name + ".jpg " + Name + "-swap.jpg\n";
        ExifArgs += "-ThumbnailImage<=" + Honest[Other].first + ".thumb\n" + Name + "-swap.jpg\n-execute\n";
        Rows[Name + "-swap.jpg"] = {StaleClasses, Rows[Name + ".jpg"].Source + " with " +
                                                      Rows[Honest[Other].first + ".jpg"].Source + "'s thumbnail"};
    }

    // Turns: Orientation 6 with the thumbnail stored unturned and turned as
    // shown, and a turned thumbnail that no Orientation tag explains.
    const std::string Base = Honest.front().first;
    // (jpegtran cannot turn the partial blocks at the edges of most thumbnails.)
    Script += "convert " + Base + ".thumb -rotate 90 jpeg:turned.thumb\n";
    for (const char* N : {"orient6-stored.jpg", "orient6-shown.jpg", "turned.jpg"})
        Script += std::string("cp ") + Base + ".jpg " + N + "\n";
    ExifArgs += "-Orientation#=6\norient6-stored.jpg\n-execute\n"
                "-Orientation#=6\n-ThumbnailImage<=turned.thumb\norient6-shown.jpg\n-execute\n"
                "-ThumbnailImage<=turned.thumb\nturned.jpg\n-execute\n";
    Rows["orient6-stored.jpg"] = {{"ok"}, "Orientation 6, thumbnail as stored"};
    Rows["orient6-shown.jpg"] = {{"ok"}, "Orientation 6, thumbnail as shown"};
    Rows["turned.jpg"] = {StaleClasses, "thumbnail turned, Orientation 1"};

    // One exiftool for every file; its failures show below as files it left alone.
    Script += "exiftool -@ args.txt -common_args -q -q -m -overwrite_original || true\nrm -f *.thumb args.txt\n";
    testutil::WriteFile(Dir / "args.txt", testutil::Text(ExifArgs));
    RunScript(Dir.Path(), Script);

    // A damaged thumbnail: all but its start marker overwritten.
    {
        Bytes File = testutil::ReadFile(Dir / (Base + ".jpg"));
        const Bytes& Thumb = Honest.front().second.Thumbnail;
        const auto At = std::search(File.begin(), File.end(), Thumb.begin(), Thumb.end());
        ASSERT_NE(At, File.end());
        std::fill(At + 2, At + std::ptrdiff_t(Thumb.size()), uint8_t{0});
        testutil::WriteFile(Dir / "damaged-thumb.jpg", File);
        Rows["damaged-thumb.jpg"] = {{"missing"}, "thumbnail bytes overwritten"};
    }

    // Honest photos at real cameras' sizes, and what tells them from stale ones.
    Index = 0;
    for (const auto& P : auditfixture::CameraPhotos()) {
        const std::string Name = "camera" + std::to_string(Index++) + ".jpg";
        testutil::WriteFile(Dir / Name, P.File);
        Rows[Name] = {{AuditClassName(P.Class)}, P.Name, P.Reason};
    }

    // exiftool refuses to write some damaged blocks; such a file keeps its
    // own thumbnail and is no made-up stale file.
    size_t Swaps = 0;
    for (const auto& [Name, Photo] : Honest) {
        if (testutil::ReadFile(Dir / (Name + "-swap.jpg")) == testutil::ReadFile(Dir / (Name + ".jpg")))
            Rows.erase(Name + "-swap.jpg");
        else
            ++Swaps;
    }
    EXPECT_GE(Swaps, Honest.size() - 3);

    int Status = -1;
    const auto Judged = AuditFolder(Dir.Path(), Status);
    EXPECT_EQ(Status, 0);
    for (const auto& [Name, Row] : Rows) {
        const auto It = Judged.find(Name);
        ASSERT_NE(It, Judged.end()) << Name << " (" << Row.Source << ") not reported";
        const std::string Cls = It->second["class"].get<std::string>();
        EXPECT_TRUE(Row.Classes.count(Cls)) << Name << " (" << Row.Source << "): " << It->second.dump();
        EXPECT_EQ(It->second["reason"].get<std::string>().rfind(Row.Reason, 0), 0u)
            << Name << " (" << Row.Source << "): " << It->second.dump();
    }
}

TEST(AuditCli, OnlyStaleUpdatesExactlyTheFilesTheAuditDoesNotCallOk)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    const struct {
        const char* Name;
        const char* Source;
        bool Changed;
    } Files[] = {
        {"honest.jpg", "gps/DSCN0010.jpg", false},
        {"turned-unexplained.jpg", "hdr/canon_hdr_NO.jpg", false}, // Orientation 6, thumbnail stored unturned
        {"leak.jpg", "tests/35-empty.jpg", true},
        {"none.jpg", "orientation/landscape_1.jpg", true},
    };
    const auto Old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    std::map<std::string, Bytes> Before;
    for (const auto& F : Files) {
        fs::copy_file(testutil::CorpusDir() / F.Source, Dir / F.Name);
        fs::last_write_time(Dir / F.Name, Old);
        Before[F.Name] = testutil::ReadFile(Dir / F.Name);
    }
    // A camcorder still whose thumbnail runs one byte past the Exif block:
    // other programs show it, the audit cannot compare it, the update
    // gives the file a whole one.
    testutil::WriteFile(Dir / "past-block.jpg", auditfixture::CamcorderStill());
    fs::last_write_time(Dir / "past-block.jpg", Old);
    Before["past-block.jpg"] = testutil::ReadFile(Dir / "past-block.jpg");
    // A cropped copy: its old thumbnail shows what was cut away.
    {
        TMemoryStream S;
        testutil::Fill(S, Before["honest.jpg"]);
        int Status = 0;
        testutil::RunCommand("jpegtran -copy all -crop 400x300+0+0 -outfile " + Quoted(Dir / "cropped.jpg") + " " +
                                 Quoted(Dir / "honest.jpg"),
                             Status);
        ASSERT_EQ(Status, 0);
        fs::last_write_time(Dir / "cropped.jpg", Old);
        Before["cropped.jpg"] = testutil::ReadFile(Dir / "cropped.jpg");
    }

    const TCliRun Run = RunCli({"--only-stale", "--in-place", "--json", "-r", "."}, Dir.Path());
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    std::map<std::string, std::string> Status;
    std::istringstream Lines(Run.Out);
    for (std::string Line; std::getline(Lines, Line);) {
        const auto J = nlohmann::json::parse(Line);
        Status[fs::path(J["input"].get<std::string>()).filename().string()] =
            J["status"].get<std::string>() + " " + J["audit"].get<std::string>();
    }
    const std::map<std::string, std::string> Expected = {
        {"honest.jpg", "unchanged ok"},
        {"turned-unexplained.jpg", "unchanged ok"},
        {"leak.jpg", "ok stale"},
        {"none.jpg", "ok missing"},
        {"cropped.jpg", "ok stale"},
        {"past-block.jpg", "ok missing"},
    };
    EXPECT_EQ(Status, Expected);

    for (const auto& [Name, Content] : Before) {
        const bool Changed = Expected.at(Name).rfind("ok ", 0) == 0;
        EXPECT_EQ(testutil::ReadFile(Dir / Name) != Content, Changed) << Name;
        EXPECT_EQ(fs::last_write_time(Dir / Name) != Old, Changed) << Name << ": modification time";
    }
    // Nothing but the inputs: in place means no numbered copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 6);

    // The repaired still gains no warning of exiftool's.
    {
        testutil::TTempDir Original;
        testutil::WriteFile(Original / "past-block.jpg", Before["past-block.jpg"]);
        const auto Warnings = [](const fs::path& File) {
            int Status = 0;
            std::istringstream Out(testutil::RunCommand("exiftool -validate -warning -a -s " + Quoted(File), Status));
            std::set<std::string> Lines;
            for (std::string Line; std::getline(Out, Line);)
                if (Line.rfind("Warning", 0) == 0)
                    Lines.insert(Line);
            return Lines;
        };
        const auto Had = Warnings(Original / "past-block.jpg");
        for (const auto& W : Warnings(Dir / "past-block.jpg"))
            EXPECT_TRUE(Had.count(W)) << "new: " << W;
    }

    // Afterwards every thumbnail shows its picture.
    int AuditStatus = -1;
    for (const auto& [Name, J] : AuditFolder(Dir.Path(), AuditStatus))
        EXPECT_EQ(J["class"], "ok") << Name << ": " << J.dump();
    EXPECT_EQ(AuditStatus, 0);
}

TEST(AuditCli, ReportAndExitStatus)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    testutil::TTempDir Dir;
    fs::copy_file(testutil::CorpusDir() / "gps/DSCN0010.jpg", Dir / "a-honest.jpg");
    fs::copy_file(testutil::CorpusDir() / "tests/35-empty.jpg", Dir / "b-leak.jpg");
    fs::copy_file(testutil::CorpusDir() / "xmp/no_exif.jpg", Dir / "c-none.jpg");
    testutil::WriteFile(Dir / "d-past-block.jpg", auditfixture::CamcorderStill());
    const auto Snapshot = [&] {
        std::map<std::string, Bytes> M;
        for (const auto& E : fs::directory_iterator(Dir.Path()))
            M[E.path().filename().string()] = testutil::ReadFile(E.path());
        return M;
    };
    const auto Before = Snapshot();

    const struct {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::vector<std::string> OutStarts; // the lines of standard output, by their start
        const char* ErrHas;
    } Cases[] = {
        {"only what is not ok",
         {"--audit", "."},
         0,
         {"./b-leak.jpg: stale (similarity ", "./c-none.jpg: missing (no thumbnail)",
          "./d-past-block.jpg: missing (the thumbnail runs past the Exif block)"},
         ""},
        {"every file with -v",
         {"--audit", "-v", "a-honest.jpg", "b-leak.jpg"},
         0,
         {"a-honest.jpg: ok (similarity ", "b-leak.jpg: stale (similarity "},
         "2 files: 1 ok, 1 stale, 0 missing, 0 mismatch, 0 damaged, 0 failed"},
        {"a file that is no JPEG fails", {"--audit", "a-honest.jpg", "missing.jpg"}, 1, {}, "missing.jpg: "},
        {"nothing to write to", {"--audit", "--in-place", "."}, 2, {}, "excludes"},
        {"no thumbnail size to choose", {"--audit", "-s", "100", "."}, 2, {}, "excludes"},
        {"no removal to judge", {"--only-stale", "--strip", "."}, 2, {}, "excludes"},
    };
    for (const auto& C : Cases) {
        const TCliRun Run = RunCli(C.Args, Dir.Path());
        EXPECT_EQ(Run.Status, C.Status) << C.Name << "\n" << Run.Err;
        std::vector<std::string> Out;
        std::istringstream Lines(Run.Out);
        for (std::string Line; std::getline(Lines, Line);)
            Out.push_back(Line);
        ASSERT_EQ(Out.size(), C.OutStarts.size()) << C.Name << "\n" << Run.Out;
        for (size_t I = 0; I < Out.size(); ++I)
            EXPECT_EQ(Out[I].rfind(C.OutStarts[I], 0), 0u) << C.Name << ": " << Out[I];
        EXPECT_NE(Run.Err.find(C.ErrHas), std::string::npos) << C.Name << "\n" << Run.Err;
    }
    EXPECT_EQ(Snapshot(), Before) << "the audit writes nothing";
}

// A broken copy's thumbnail may be the only whole view of the photo left: the
// audit says so, every update leaves the file as it was and fails, and the
// removal, which needs no pixel, still works.
TEST(AuditCli, ADamagedPhotoKeepsItsThumbnail)
{
    testutil::TTempDir Dir;
    const auto Scene = [](int32_t X, int32_t Y, int C) { return jpegtest::Scene(X, Y, C); };
    const auto Half = [&](int32_t X, int32_t Y, int C) { return jpegtest::Scene(X * 2, Y * 2, C); };
    const Bytes Photo = auditfixture::CutAtHalfScan(
        auditfixture::WithThumbnail(jpegtest::MakeJpeg(320, 240, Scene), jpegtest::MakeJpeg(160, 120, Half)));
    testutil::WriteFile(Dir / "damaged.jpg", Photo);

    {
        const TCliRun Run = RunCli({"--audit", "--json", "damaged.jpg"}, Dir.Path());
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        const auto J = nlohmann::json::parse(Run.Out);
        EXPECT_EQ(J["class"], "damaged");
        EXPECT_EQ(J["reason"], "the picture data end early");
        EXPECT_EQ(J["thumbnail"]["width"], 160);
        EXPECT_TRUE(J["similarity"].is_null());
    }
    const struct {
        const char* Name;
        std::vector<std::string> Args;
    } Updates[] = {
        {"in place", {"--in-place", "damaged.jpg"}},
        {"beside it", {"-s", "120", "damaged.jpg"}},
        {"only the stale ones", {"--only-stale", "--in-place", "damaged.jpg"}},
    };
    for (const auto& U : Updates) {
        const TCliRun Run = RunCli(U.Args, Dir.Path());
        EXPECT_EQ(Run.Status, 1) << U.Name;
        EXPECT_NE(Run.Err.find("damaged.jpg: not updated: the picture data end early"), std::string::npos)
            << U.Name << ": " << Run.Err;
        EXPECT_EQ(testutil::ReadFile(Dir / "damaged.jpg"), Photo) << U.Name;
        EXPECT_EQ(testutil::FolderNames(Dir.Path()), std::vector<std::string>{"damaged.jpg"}) << U.Name;
    }

    const TCliRun Strip = RunCli({"--strip", "damaged.jpg"}, Dir.Path());
    EXPECT_EQ(Strip.Status, 0) << Strip.Err;
    const Bytes Stripped = testutil::ReadFile(Dir / "damaged(1).jpg");
    const auto Markers = jpegtest::Markers(Stripped);
    EXPECT_EQ(jpegtest::FindMarker(Markers, 0xE1), nullptr) << "the Exif block is gone";
    const jpegtest::TMarker* Sos = jpegtest::FindMarker(Markers, 0xDA);
    ASSERT_NE(Sos, nullptr);
    const size_t Tail = Stripped.size() - Sos->Offset;
    EXPECT_TRUE(std::equal(Stripped.begin() + std::ptrdiff_t(Sos->Offset), Stripped.end(), Photo.end() - std::ptrdiff_t(Tail)))
        << "the picture data are copied untouched";
}

TEST(AuditCli, AGreyscalePictureWithItsOldColourThumbnailIsStale)
{
    testutil::TTempDir Dir;
    using auditfixture::TRgb;
    const auto Grey = [](double U, double V) {
        const TRgb C = auditfixture::Landscape(U, V);
        const int Y = (299 * C[0] + 587 * C[1] + 114 * C[2]) / 1000;
        return TRgb{Y, Y, Y};
    };
    testutil::WriteFile(Dir / "grey.jpg", auditfixture::WithThumbnail(auditfixture::Picture(320, 240, Grey),
                                                                      auditfixture::Thumbnail({}, auditfixture::Landscape)));
    const TCliRun Run = RunCli({"--audit", "--json", "grey.jpg"}, Dir.Path());
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    const auto J = nlohmann::json::parse(Run.Out);
    EXPECT_EQ(J["class"], "stale");
    EXPECT_EQ(J["reason"].get<std::string>().rfind("the thumbnail has other colours (colour difference ", 0), 0u) << J;
    EXPECT_GE(J["colour_difference"].get<double>(), MaxColourDifference);
    EXPECT_GE(J["similarity"].get<double>(), MinThumbnailSimilarity);
}
