// minipic --audit and --only-stale on a photo's other pictures, from the
// outside: the text names the lying ones, --json lists every picture, and
// --only-stale takes a photo whose Exif thumbnail is honest when another
// picture lies.

#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/CliRunner.h"
#include "pictures/PictureTestSupport.h"

using namespace picturetest;

// Both files go through the same three runs. photo.jpg is the control that must come out ok and
// unchanged; crop.jpg carries one honest and one lying picture, so its verdict as a whole must
// follow the lying one.
TEST(PicturesCli, AuditNamesTheLyingPicturesAndOnlyStaleTakesThem)
{
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Dir;
    testutil::WriteFile(Dir / "photo.jpg", Photo(1200, 900));
    // 128 x 96 has the 4:3 shape of 1200 x 900, so this picture fits photo.jpg. After the crop to
    // 840 x 900 (about 0.93 instead of 1.33) it no longer does.
    testutil::WriteFile(Dir / "t.jpg", View(128, 96));
    // A crop whose Exif thumbnail exiftool then makes honest, as a tool that
    // knows only that one would: the Photoshop thumbnail still lies.
    RunTool("cd " + Quoted(Dir.Path()) +
            " && exiftool -q -overwrite_original '-PhotoshopThumbnail<=t.jpg' photo.jpg && rm t.jpg && "
            "jpegtran -copy all -crop 840x900+0+0 -outfile crop.jpg photo.jpg");
    {
        // The thumbnail is scaled from the decoded crop itself, so it matches in shape and
        // content. The name t.jpg is free again because the command above removed it.
        TJpegImage Crop, Thumb;
        jpegtest::Decode(Crop, testutil::ReadFile(Dir / "crop.jpg"));
        const TPixelSize T = ThumbnailSize(Crop.Width(), Crop.Height(), 160);
        Thumb.SetWidth(T.Width);
        Thumb.SetHeight(T.Height);
        Thumb.Canvas().CopyRect({0, 0, T.Width, T.Height}, Crop.Canvas(), {0, 0, Crop.Width(), Crop.Height()});
        testutil::WriteFile(Dir / "t.jpg", jpegtest::Encode(Thumb, 90));
        RunTool("cd " + Quoted(Dir.Path()) + " && exiftool -q -overwrite_original '-ThumbnailImage<=t.jpg' crop.jpg");
    }

    const TCliRun Text = RunCli({"--audit", "-v", "photo.jpg", "crop.jpg"}, Dir.Path());
    EXPECT_NE(Text.Out.find("photo.jpg: ok (similarity"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("crop.jpg: mismatch (similarity"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("; the Photoshop thumbnail does not have the picture's shape (thumbnail 128 x 96 for a "
                            "picture of 840 x 900"),
              std::string::npos)
        << Text.Out;

    const TCliRun Json = RunCli({"--audit", "--json", "crop.jpg"}, Dir.Path());
    const auto J = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(J["class"], "mismatch");
    // An ASSERT, because indexing a const json array past its end is undefined behaviour.
    ASSERT_EQ(J["pictures"].size(), 2u) << Json.Out;
    EXPECT_EQ(J["pictures"][0]["kind"], "exif");
    EXPECT_EQ(J["pictures"][0]["class"], "ok");
    EXPECT_EQ(J["pictures"][1]["kind"], "photoshop");
    EXPECT_EQ(J["pictures"][1]["where"], "APP13 resource 0x040C");
    EXPECT_EQ(J["pictures"][1]["width"], 128);
    EXPECT_EQ(J["pictures"][1]["height"], 96);
    EXPECT_EQ(J["pictures"][1]["class"], "mismatch");
    // The shapes already differ, so this mismatch comes with no similarity value, and the field is
    // null rather than a number.
    EXPECT_TRUE(J["pictures"][1]["similarity"].is_null());

    const TCliRun Update = RunCli({"--only-stale", "--json", "photo.jpg", "crop.jpg"}, Dir.Path());
    std::istringstream Lines(Update.Out);
    std::string Line;
    // Keyed by input name, so the checks do not depend on the order of the output lines.
    std::map<std::string, nlohmann::json> Results;
    while (std::getline(Lines, Line)) {
        auto R = nlohmann::json::parse(Line);
        Results[R["input"].get<std::string>()] = R;
    }
    EXPECT_EQ(Results["photo.jpg"]["status"], "unchanged") << Update.Out;
    EXPECT_EQ(Results["crop.jpg"]["status"], "ok") << Update.Out;
    EXPECT_EQ(Results["crop.jpg"]["audit"], "mismatch") << Update.Out;
    // Unlike the audit, which lists both pictures, the update lists the rebuilt Photoshop one
    // alone; the honest Exif thumbnail does not appear.
    ASSERT_EQ(Results["crop.jpg"]["pictures"].size(), 1u) << Update.Out;
    EXPECT_EQ(Results["crop.jpg"]["pictures"][0]["kind"], "photoshop");
    EXPECT_EQ(Results["crop.jpg"]["pictures"][0]["rebuilt"], true);
    // A missing "pictures" key passes too: operator[] then yields null, which counts as empty.
    EXPECT_TRUE(Results["photo.jpg"]["pictures"].empty());
}
