#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg/OutputName.h"

namespace {

struct TExtCase {
    const char* Name;
    const char* Ext;
    bool Jpeg;
};

TEST(OutputName, ExtensionAndJpegTest)
{
    const TExtCase Cases[] = {
        {"photo.jpg", ".jpg", true},
        {"photo.JPG", ".JPG", true},
        {"photo.Jpeg", ".Jpeg", true},
        {"photo.jPeG", ".jPeG", true},
        {"a.b.jpeg", ".jpeg", true},
        {"D:\\photos\\IMG_0001.JPG", ".JPG", true},
        {"/home/u/x.y/photo.jpg", ".jpg", true},
        {"photo.jpe", ".jpe", false},
        {"photo.jfif", ".jfif", false},
        {"photo", "", false},
        {"photo.jpg.txt", ".txt", false},
        {"photo.jpg ", ".jpg ", false},
        {".jpg", ".jpg", true},
        {"photo.", ".", false},
        // The search stops at a separator: the folder's dot is not the file's.
        {"x.jpg/photo", "", false},
        {"x.jpg\\photo", "", false},
        {"C:photo", "", false},
        {"C:.jpg", ".jpg", true},
        // Only A-Z fold; a dotless capital I (U+0130 in UTF-8) must not pass as "i".
        {"photo.jp\xC4\xB0", ".jp\xC4\xB0", false},
        {"", "", false},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(ExtractFileExt(C.Name), C.Ext) << "name: " << C.Name;
        EXPECT_EQ(HasJpegExtension(C.Name), C.Jpeg) << "name: " << C.Name;
    }
}

TEST(OutputName, NumberedNames)
{
    struct TCase {
        const char* Name;
        int N;
        const char* Expected;
    };
    const TCase Cases[] = {
        {"D:\\photos\\IMG_0001.JPG", 1, "D:\\photos\\IMG_0001(1).jpg"},
        {"D:\\photos\\a.b.jpeg", 2, "D:\\photos\\a.b(2).jpg"},
        {"/p/x.JPEG", 999, "/p/x(999).jpg"},
        {"/p/x.jpg", 10, "/p/x(10).jpg"},
        {"/p.d/photo", 3, "/p.d/photo(3).jpg"},
        {"/p/\xE5\x86\x99\xE7\x9C\x9F.jpg", 1, "/p/\xE5\x86\x99\xE7\x9C\x9F(1).jpg"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(NumberedOutputName(C.Name, C.N), C.Expected) << "name: " << C.Name << " n=" << C.N;
}

} // namespace

// The free-name search shared by the window and the command-line tool: it
// offers the names in order from 1, returns the first one called free, and
// gives up on "stop" or when all are taken.
TEST(OutputName, FirstFreeOutputName)
{
    struct TCase {
        int FreeFrom;  // first number the probe calls free; 0 for none
        int StopAt;    // number at which the probe stops; 0 for never
        const char* Expected;
        int Offered;   // names the probe saw
    };
    const TCase Cases[] = {
        {1, 0, "/p/x(1).jpg", 1},
        {5, 0, "/p/x(5).jpg", 5},
        {MaxOutputNumber, 0, "/p/x(999).jpg", MaxOutputNumber},
        {0, 0, "", MaxOutputNumber},
        {7, 3, "", 3},
    };
    for (const auto& C : Cases) {
        std::vector<std::string> Offered;
        const std::string Found = FirstFreeOutputName("/p/x.JPG", [&](const std::string& Candidate) {
            Offered.push_back(Candidate);
            const int N = static_cast<int>(Offered.size());
            if (C.StopAt != 0 && N == C.StopAt)
                return TNameProbe::Stop;
            return C.FreeFrom != 0 && N >= C.FreeFrom ? TNameProbe::Free : TNameProbe::Taken;
        });
        EXPECT_EQ(Found, C.Expected) << "free from " << C.FreeFrom << ", stop at " << C.StopAt;
        ASSERT_EQ(static_cast<int>(Offered.size()), C.Offered);
        for (int N = 1; N <= C.Offered; ++N)
            EXPECT_EQ(Offered[N - 1], NumberedOutputName("/p/x.JPG", N));
    }
}
