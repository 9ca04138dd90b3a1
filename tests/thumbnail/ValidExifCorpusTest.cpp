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
    std::map<std::string, std::multiset<std::string>> out;
    std::istringstream lines(Output);
    std::string line, file;
    const std::string head = "======== ", key = "Warning";
    while (std::getline(lines, line)) {
        if (line.rfind(head, 0) == 0) {
            file = fs::path(line.substr(head.size())).filename().string();
            out[file];
        } else if (!file.empty() && line.rfind(key, 0) == 0) {
            const auto colon = line.find(": ");
            if (colon != std::string::npos)
                out[file].insert(line.substr(colon + 2));
        }
    }
    return out;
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
    const auto photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(photos);

    // Short names in one folder: pN.jpg the photo, pN-new.jpg the result.
    testutil::TTempDir dir;
    std::map<std::string, fs::path> source;  // result name -> corpus photo
    std::map<std::string, Bytes> thumbnails; // result name -> thumbnail written
    std::string files;
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.string());
        const Bytes original = testutil::ReadFile(photo);
        TMemoryStream s;
        testutil::Fill(s, original);
        bool decodes = false;
        try {
            decodes = IsDecodableJpeg(s);
        } catch (const std::exception&) {
        }
        if (!decodes)
            continue;
        TThumbnailUsed used;
        ASSERT_TRUE(UpdateThumbnail(s, 240, 90, &used));
        TExifData back;
        s.SetPosition(0);
        back.LoadFromStream(s);

        const std::string name = "p" + std::to_string(source.size());
        testutil::WriteFile(dir.Path() / (name + ".jpg"), original);
        testutil::WriteFile(dir.Path() / (name + "-new.jpg"), testutil::StreamBytes(s));
        source[name + "-new.jpg"] = photo;
        thumbnails[name + "-new.jpg"] = testutil::StreamBytes(back.Thumbnail);
        files += " " + Quoted(dir.Path() / (name + ".jpg")) + " " + Quoted(dir.Path() / (name + "-new.jpg"));
    }
    ASSERT_FALSE(source.empty()) << "no corpus photo decodes";

    int status = 0;
    const auto warnings = WarningsPerFile(testutil::RunCommand("exiftool -validate -warning -a -s" + files, status));
    int grew = 0;
    for (const auto& [result, photo] : source) {
        SCOPED_TRACE(photo.string());
        const std::string input = result.substr(0, result.size() - 8) + ".jpg";
        ASSERT_TRUE(warnings.count(result) && warnings.count(input)) << "exiftool did not read both files";
        std::multiset<std::string> added = warnings.at(result);
        for (const auto& w : warnings.at(input))
            if (const auto at = added.find(w); at != added.end())
                added.erase(at);
        grew += !added.empty();
        EXPECT_TRUE(added.empty()) << "new warnings: " << testing::PrintToString(added);
    }
    RecordProperty("photos", int(source.size()));
    RecordProperty("warnings_grew", grew);

    std::string results;
    for (const auto& [result, photo] : source)
        results += " " + Quoted(dir.Path() / result);
    testutil::RunCommand("exiv2 -q -et -l " + Quoted(dir.Path()) + results + " 2>&1", status);
    for (const auto& [result, photo] : source) {
        SCOPED_TRACE(photo.string());
        const fs::path extracted = dir.Path() / (fs::path(result).stem().string() + "-thumb.jpg");
        ASSERT_TRUE(fs::exists(extracted)) << "exiv2 found no thumbnail";
        EXPECT_TRUE(testutil::ReadFile(extracted) == thumbnails.at(result)) << "exiv2 extracted other bytes";
    }
}
