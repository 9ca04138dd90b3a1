// The removals from the outside: minipic on a photo that exiftool filled with
// a location, a photographer and a turned picture, judged by what exiftool
// reads in the result and by its validation.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "common/ExternalTool.h"
#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"

namespace fs = std::filesystem;
using testutil::Bytes;

namespace {

// A 64 x 48 picture stored turned (Orientation 6) with GPS in Exif and XMP,
// place names and a By-line in IPTC and XMP, a comment and a camera.
fs::path MakePersonalPhoto(const fs::path& Dir)
{
    const fs::path Photo = Dir / "photo.jpg";
    testutil::WriteFile(Photo, jpegtest::MakeJpeg(64, 48, [](int32_t X, int32_t Y, int C) { return (X * 4 + Y * 2 + C * 60) & 0xFF; }));
    int Status = 0;
    // The # in -Orientation#=6 writes the raw number instead of a printed name. IPTCDigest=new
    // stores the digest of the IPTC record written here, so the stored and current digests agree
    // before minipic runs. No thumbnail is written.
    testutil::RunCommand("exiftool -q -overwrite_original -Make=Cam -Model=One -Orientation#=6 "
                         "-GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E "
                         "-XMP-exif:GPSLatitude=48.85N -XMP-photoshop:City=Paris -XMP-dc:Title=Bridge "
                         "-IPTC:City=Paris -IPTC:Country-PrimaryLocationName=France -IPTC:By-line=Ann "
                         "-IPTC:Caption-Abstract=Bridge -IPTCDigest=new -Comment=secret '" +
                             Photo.string() + "' 2>&1",
                         Status);
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_EQ(Status, 0);
    return Photo;
}

// exiftool's "group:tag" names of a file, and its validation warnings.
std::set<std::string> TagsOf(const fs::path& File)
{
    int Status = 0;
    const std::string Text = testutil::RunCommand("exiftool -j -G1 -a -s '" + File.string() + "' 2>/dev/null", Status);
    std::set<std::string> Tags;
    // With exceptions off, unreadable output parses to a discarded value, which is no array, so
    // the result is an empty set. An empty set would satisfy every "absent" check; the "present"
    // lists are what catch it.
    const auto J = nlohmann::json::parse(Text, nullptr, false);
    if (J.is_array() && !J.empty())
        for (const auto& [Key, Value] : J[0].items())
            Tags.insert(Key);
    return Tags;
}

// The text is meant for comparing two files: -s3 prints bare values without tag names, so equal
// warnings give equal text.
std::string Warnings(const fs::path& File)
{
    int Status = 0;
    return testutil::RunCommand("exiftool -q -q -validate -warning -a -s3 '" + File.string() + "' 2>&1", Status);
}

// Photoshop's stored IPTC digest, and exiftool's digest of the record as it is.
std::pair<std::string, std::string> IptcDigests(const fs::path& File)
{
    int Status = 0;
    const std::string Text = testutil::RunCommand(
        "exiftool -j -Photoshop:IPTCDigest -File:CurrentIPTCDigest '" + File.string() + "' 2>/dev/null", Status);
    const auto J = nlohmann::json::parse(Text, nullptr, false);
    if (!J.is_array() || J.empty())
        return {};
    // A tag that exiftool does not report becomes an empty string, as the stored digest does once
    // --strip-all has removed it.
    return {J[0].value("IPTCDigest", ""), J[0].value("CurrentIPTCDigest", "")};
}

// Present and Absent use the "group:tag" form of TagsOf. A tag in neither list is not checked, and
// Args leaves out the file names, which the test appends.
struct TModeCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
};

TEST(RemovalCli, EachModeRemovesWhatItSaysAndKeepsTheRest)
{
    REQUIRE_EXIFTOOL();
    // Used twice: as what the fixture must contain before a run, and as what must be gone after
    // --no-location.
    const std::vector<std::string> Location = {"GPS:GPSLatitude", "XMP-exif:GPSLatitude", "XMP-photoshop:City",
                                               "IPTC:City", "IPTC:Country-PrimaryLocationName"};
    // Orientation stays in all four modes, since without it the turned picture would show wrongly.
    // IFD1:ThumbnailImage is expected after --no-location although the fixture's exiftool command
    // adds none, so there the run itself must supply it.
    const TModeCase Cases[] = {
        {"--strip", {"--strip"}, {"IFD0:Orientation", "IPTC:By-line", "File:Comment"},
         {"IFD0:Make", "GPS:GPSLatitude", "XMP-exif:GPSLatitude", "XMP-dc:Title", "IFD1:ThumbnailImage"}},
        {"--strip-all", {"--strip-all"}, {"IFD0:Orientation"},
         {"IFD0:Make", "GPS:GPSLatitude", "XMP-dc:Title", "IPTC:By-line", "IPTC:City", "File:Comment",
          "Photoshop:IPTCDigest"}},
        {"--no-location", {"--no-location"},
         {"IFD0:Orientation", "IFD0:Make", "IPTC:By-line", "IPTC:Caption-Abstract", "XMP-dc:Title", "File:Comment",
          "IFD1:ThumbnailImage", "Photoshop:IPTCDigest"},
         Location},
        {"--no-location --strip", {"--no-location", "--strip"}, {"IFD0:Orientation", "IPTC:By-line", "File:Comment"},
         Location},
    };
    for (const TModeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new directory for each case, so an out.jpg from an earlier mode cannot be mistaken for
        // this one's result.
        testutil::TTempDir Dir;
        const fs::path Photo = MakePersonalPhoto(Dir.Path());
        const std::set<std::string> Before = TagsOf(Photo);
        // A tag that was never there would pass the "absent" check without proving a removal.
        for (const std::string& T : Location)
            ASSERT_TRUE(Before.count(T)) << "the fixture lacks " << T;
        std::vector<std::string> Args = C.Args;
        // Writing to out.jpg keeps photo.jpg as it was, so its warnings can still serve as the
        // baseline below.
        Args.insert(Args.end(), {"-o", "out.jpg", "photo.jpg"});
        const TCliRun Run = RunCli(Args, Dir.Path());
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        const std::set<std::string> After = TagsOf(Dir.Path() / "out.jpg");
        for (const std::string& T : C.Present)
            EXPECT_TRUE(After.count(T)) << T << " is gone";
        for (const std::string& T : C.Absent)
            EXPECT_FALSE(After.count(T)) << T << " is still there";
        // No warning the input did not have, and an IPTC digest that fits.
        EXPECT_EQ(Warnings(Dir.Path() / "out.jpg"), Warnings(Photo));
        // Taking City and Country out changes the IPTC record, so an old digest would no longer
        // fit it. --strip-all drops the digest, and the comparison is skipped.
        const auto [Stored, Current] = IptcDigests(Dir.Path() / "out.jpg");
        if (!Stored.empty()) {
            EXPECT_EQ(Stored, Current);
        }
    }
}

TEST(RemovalCli, JsonTellsWhatWasRemovedAndKept)
{
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    MakePersonalPhoto(Dir.Path());
    const TCliRun Run = RunCli({"--json", "--strip-all", "-n", "photo.jpg"}, Dir.Path());
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const auto J = nlohmann::json::parse(Run.Out);
    std::set<std::string> Removed;
    for (const auto& B : J["removed"]) {
        Removed.insert(B["kind"].get<std::string>());
        EXPECT_GT(B["bytes"].get<int>(), 0);
    }
    // IPTC and Photoshop share one kind because the IPTC record lies inside the Photoshop APP13
    // data.
    EXPECT_EQ(Removed, (std::set<std::string>{"JFIF", "Exif", "XMP", "IPTC/Photoshop", "comment"}));
    ASSERT_EQ(J["kept"].size(), 1u);
    // Exif is listed as both removed and kept: the block goes, but a part holding just the
    // Orientation remains.
    EXPECT_EQ(J["kept"][0]["kind"], "Exif");
    EXPECT_EQ(J["kept_values"], nlohmann::json::array({"Orientation"}));
}

// The XMP segment is built by hand, so this test needs no exiftool.
TEST(RemovalCli, APhotoWhoseLocationCannotBeRemovedIsLeftAsItWas)
{
    testutil::TTempDir Dir;
    const Bytes Picture = jpegtest::MakeJpeg(16, 16, [](int32_t, int32_t, int) { return 128; });
    const std::string Head = "http://ns.adobe.com/xap/1.0/";
    Bytes Xmp(Head.begin(), Head.end());
    // The zero byte ends the signature that marks an APP1 segment as XMP; the packet starts right
    // behind it.
    Xmp.push_back(0);
    for (char Ch : std::string("<x:xmpmeta><rdf:RDF>unclosed"))
        Xmp.push_back(uint8_t(Ch));
    // The first two bytes are the SOI marker, which must stay in front, so the segment goes in
    // directly after it.
    const Bytes In = testutil::Concat({Bytes(Picture.begin(), Picture.begin() + 2), testutil::Segment(0xE1, Xmp),
                                       Bytes(Picture.begin() + 2, Picture.end())});
    testutil::WriteFile(Dir.Path() / "photo.jpg", In);
    const TCliRun Run = RunCli({"--no-location", "--in-place", "photo.jpg"}, Dir.Path());
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("photo.jpg: the location cannot be removed: the XMP packet is not well-formed XML"),
              std::string::npos)
        << Run.Err;
    // With --in-place the input is also the target, so equal bytes show that the refusal came
    // without a partial write.
    EXPECT_EQ(testutil::ReadFile(Dir.Path() / "photo.jpg"), In);
}

TEST(RemovalCli, UprightTurnsThePictureOrSaysWhatATrimWouldCut)
{
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    MakePersonalPhoto(Dir.Path()); // 64 x 48, whole 16 x 16 blocks, Orientation 6
    TCliRun Run = RunCli({"--json", "--upright", "--strip-all", "-o", "out.jpg", "photo.jpg"}, Dir.Path());
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const auto J = nlohmann::json::parse(Run.Out);
    EXPECT_EQ(J["upright"]["turned"], true);
    EXPECT_EQ(J["upright"]["orientation"], 6);
    int Status = 0;
    // --strip-all leaves no Orientation once the picture is upright, and exiftool prints nothing
    // for a missing tag, so the size is the only line: 64 x 48 turned to 48 x 64.
    EXPECT_EQ(testutil::RunCommand("exiftool -s3 -Orientation -ImageSize '" + (Dir.Path() / "out.jpg").string() + "'",
                                   Status),
              "48x64\n");

    // 50 x 35 turned a quarter: 3 pixels of the stored height are no whole block.
    testutil::WriteFile(Dir.Path() / "odd.jpg", jpegtest::MakeJpeg(50, 35, [](int32_t X, int32_t, int) { return X * 5; }));
    testutil::RunCommand("exiftool -q -overwrite_original -Orientation#=6 '" + (Dir.Path() / "odd.jpg").string() + "'",
                         Status);
    // Read after exiftool has set the Orientation, so the comparison is with exactly what minipic
    // was given.
    const Bytes Odd = testutil::ReadFile(Dir.Path() / "odd.jpg");
    Run = RunCli({"--upright", "--in-place", "odd.jpg"}, Dir.Path());
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("odd.jpg: cannot be turned upright: the picture (50 x 35) is not a whole number of its 16 x 16 "
                           "blocks, so its edge cannot be turned losslessly; --upright=trim would cut 3 pixels of its height"),
              std::string::npos)
        << Run.Err;
    EXPECT_EQ(testutil::ReadFile(Dir.Path() / "odd.jpg"), Odd);
    // The refused run left odd.jpg untouched, so it serves as input again. Orientation 6 brings
    // the stored bottom edge to the left, where a partial block cannot stand: 35 = 2 x 16 + 3, so
    // 3 rows go. The stored right edge becomes the bottom, where the 2 odd columns of 50 may stay.
    Run = RunCli({"-v", "--upright=trim", "--in-place", "odd.jpg"}, Dir.Path());
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Out.find("turned upright (Orientation 6), trimmed by 0 x 3 pixels"), std::string::npos) << Run.Out;
    // Without --strip-all the Orientation stays but must now be 1, or a viewer would turn the
    // picture again. The trimmed 50 x 32 becomes 32 x 50.
    EXPECT_EQ(testutil::RunCommand("exiftool -s3 -Orientation# -ImageSize '" + (Dir.Path() / "odd.jpg").string() + "'",
                                   Status),
              "1\n32x50\n");
}

// x.jpg is never created: the options alone must end the run with status 2, where a photo that
// cannot be processed gives 1.
TEST(RemovalCli, UsageErrors)
{
    testutil::TTempDir Dir;
    // Each text is a piece of the expected message: "excludes" for options that conflict, the
    // value itself for one that is not known.
    const std::pair<std::vector<std::string>, const char*> Cases[] = {
        {{"--strip-all", "--strip", "x.jpg"}, "excludes"},
        {{"--strip-all", "--no-location", "x.jpg"}, "excludes"},
        {{"--strip-all", "--size", "100", "x.jpg"}, "excludes"},
        {{"--audit", "--no-location", "x.jpg"}, "excludes"},
        {{"--upright=sideways", "x.jpg"}, "sideways"},
    };
    for (const auto& [Args, Text] : Cases) {
        const TCliRun Run = RunCli(Args, Dir.Path());
        EXPECT_EQ(Run.Status, 2) << Args[0] << " " << Args[1];
        EXPECT_NE(Run.Err.find(Text), std::string::npos) << Run.Err;
    }
}

} // namespace
