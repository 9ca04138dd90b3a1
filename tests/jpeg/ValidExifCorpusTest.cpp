// Every corpus photo that libjpeg decodes, through the thumbnail update, with
// independent readers as judges: exiftool -validate lists nothing for the
// result that it does not list for the photo, and exiv2 extracts the new
// thumbnail byte for byte. Each tool runs once over all the files.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ExternalTool.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "jpeg/Thumbnail.h"
#include "platform/JpegImage.h"

namespace fs = std::filesystem;
using testutil::Bytes;

namespace {

// exiftool's warnings per file name, each as often as it is listed, from the
// output of "exiftool -validate -warning -a -s" over several files.
std::map<std::string, std::multiset<std::string>> WarningsPerFile(const std::string& Output)
{
    std::map<std::string, std::multiset<std::string>> Out;
    std::istringstream Lines(Output);
    std::string Line, File;
    const std::string Head = "======== ", Key = "Warning";
    while (std::getline(Lines, Line)) {
        if (Line.rfind(Head, 0) == 0) {
            File = fs::path(Line.substr(Head.size())).filename().string();
            Out[File];
        } else if (!File.empty() && Line.rfind(Key, 0) == 0) {
            const auto Colon = Line.find(": ");
            if (Colon != std::string::npos)
                Out[File].insert(Line.substr(Colon + 2));
        }
    }
    return Out;
}

std::string Quoted(const fs::path& P)
{
    return "'" + P.string() + "'";
}

} // namespace

TEST(ValidExifCorpus, ResultsValidateAsWellAsThePhotosAndExiv2ExtractsTheThumbnail)
{
    REQUIRE_EXIFTOOL();
    REQUIRE_EXIV2();
    const auto Photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(Photos);

    // Short names in one folder: pN.jpg the photo, pN-new.jpg the result.
    testutil::TTempDir Dir;
    std::map<std::string, fs::path> Source;  // result name -> corpus photo
    std::map<std::string, Bytes> Thumbnails; // result name -> thumbnail written
    std::string Files;
    for (const auto& Photo : Photos) {
        SCOPED_TRACE(Photo.string());
        const Bytes Original = testutil::ReadFile(Photo);
        TMemoryStream S;
        testutil::Fill(S, Original);
        bool Decodes = false;
        try {
            Decodes = IsDecodableJpeg(S);
        } catch (const std::exception&) {
        }
        if (!Decodes)
            continue;
        TThumbnailUsed Used;
        ASSERT_TRUE(UpdateThumbnail(S, 240, 90, &Used));
        TExifData Back;
        S.SetPosition(0);
        Back.LoadFromStream(S);

        const std::string Name = "p" + std::to_string(Source.size());
        testutil::WriteFile(Dir.Path() / (Name + ".jpg"), Original);
        testutil::WriteFile(Dir.Path() / (Name + "-new.jpg"), testutil::StreamBytes(S));
        Source[Name + "-new.jpg"] = Photo;
        Thumbnails[Name + "-new.jpg"] = testutil::StreamBytes(Back.Thumbnail);
        Files += " " + Quoted(Dir.Path() / (Name + ".jpg")) + " " + Quoted(Dir.Path() / (Name + "-new.jpg"));
    }
    ASSERT_FALSE(Source.empty()) << "no corpus photo decodes";

    int Status = 0;
    const auto Warnings = WarningsPerFile(testutil::RunCommand("exiftool -validate -warning -a -s" + Files, Status));
    int Grew = 0;
    for (const auto& [Result, Photo] : Source) {
        SCOPED_TRACE(Photo.string());
        const std::string Input = Result.substr(0, Result.size() - 8) + ".jpg";
        ASSERT_TRUE(Warnings.count(Result) && Warnings.count(Input)) << "exiftool did not read both files";
        std::multiset<std::string> Added = Warnings.at(Result);
        for (const auto& W : Warnings.at(Input))
            if (const auto At = Added.find(W); At != Added.end())
                Added.erase(At);
        Grew += !Added.empty();
        EXPECT_TRUE(Added.empty()) << "new warnings: " << testing::PrintToString(Added);
    }
    RecordProperty("photos", int(Source.size()));
    RecordProperty("warnings_grew", Grew);

    std::string Results;
    for (const auto& [Result, Photo] : Source)
        Results += " " + Quoted(Dir.Path() / Result);
    testutil::RunCommand("exiv2 -q -et -l " + Quoted(Dir.Path()) + Results + " 2>&1", Status);
    for (const auto& [Result, Photo] : Source) {
        SCOPED_TRACE(Photo.string());
        const fs::path Extracted = Dir.Path() / (fs::path(Result).stem().string() + "-thumb.jpg");
        ASSERT_TRUE(fs::exists(Extracted)) << "exiv2 found no thumbnail";
        EXPECT_TRUE(testutil::ReadFile(Extracted) == Thumbnails.at(Result)) << "exiv2 extracted other bytes";
    }
}
