// Files that would cost memory or time out of all proportion to their size:
// pictures that declare huge frames with a scan of a few bytes, pictures with
// scan after scan, names that are no regular file, and files too large to
// hold. Each is refused with a message that says why, and nothing changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "Robustness.h"
#include "platform/FileIO.h"
#include "jpeg/Thumbnail.h"
#include "platform/JpegImage.h"

namespace fs = std::filesystem;
using robust::Bytes;

namespace {

// A small picture encoded by our own encoder, plain or progressive.
Bytes SmallJpeg(bool Progressive)
{
    TJpegImage P;
    P.SetWidth(17);
    P.SetHeight(9);
    for (int32_t Y = 0; Y < P.BitmapHeight(); ++Y)
        for (int32_t X = 0; X < P.BitmapWidth() * 3; ++X)
            P.ScanLine(Y)[X] = uint8_t(X * 7 + Y * 20);
    P.SetProgressiveEncoding(Progressive);
    TMemoryStream S;
    P.SaveToStream(S);
    return testutil::StreamBytes(S);
}

// The same file with the frame header claiming Width x Height.
Bytes WithFrameSize(Bytes File, uint16_t Width, uint16_t Height)
{
    for (size_t Pos = 2; Pos + 9 <= File.size();) {
        const uint8_t Code = File[Pos + 1];
        if (Code == 0xC0 || Code == 0xC1 || Code == 0xC2) {
            File[Pos + 5] = uint8_t(Height >> 8);
            File[Pos + 6] = uint8_t(Height);
            File[Pos + 7] = uint8_t(Width >> 8);
            File[Pos + 8] = uint8_t(Width);
            return File;
        }
        Pos += 2 + (size_t(File[Pos + 2]) << 8 | File[Pos + 3]);
    }
    ADD_FAILURE() << "no frame header";
    return File;
}

// A progressive file whose last scan is repeated until it has Scans scans.
Bytes WithScans(const Bytes& Progressive, int Scans)
{
    const Bytes Sos{0xFF, 0xDA};
    std::vector<size_t> Starts;
    for (auto It = Progressive.begin(); (It = std::search(It, Progressive.end(), Sos.begin(), Sos.end())) != Progressive.end(); ++It)
        Starts.push_back(size_t(It - Progressive.begin()));
    const size_t Eoi = Progressive.size() - 2;
    const Bytes Last(Progressive.begin() + std::ptrdiff_t(Starts.back()), Progressive.begin() + std::ptrdiff_t(Eoi));
    Bytes Out(Progressive.begin(), Progressive.begin() + std::ptrdiff_t(Eoi));
    for (int N = int(Starts.size()); N < Scans; ++N)
        Out.insert(Out.end(), Last.begin(), Last.end());
    Out.insert(Out.end(), {0xFF, 0xD9});
    return Out;
}

} // namespace

TEST(ResourceLimits, HostilePicturesAreRefusedWithTheirReason)
{
    const Bytes Plain = SmallJpeg(false), Progressive = SmallJpeg(true);
    struct TCase {
        const char* Name;
        Bytes File;
        const char* Message; // nullptr: decodes
    };
    const TCase Cases[] = {
        {"65500 x 65500 with a scan of a few bytes", WithFrameSize(Plain, 65500, 65500),
         "JPEG image too large: 65500 x 65500 pixels (at most 268435456 pixels are supported)"},
        {"65500 x 65500 progressive", WithFrameSize(Progressive, 65500, 65500), "JPEG image too large: 65500 x 65500"},
        {"16384 x 16384 progressive from a few hundred bytes", WithFrameSize(Progressive, 16384, 16384),
         "JPEG image too large for its data: 16384 x 16384 pixels in several scans from "},
        {"a scan too many", WithScans(Progressive, MaxJpegScans + 1),
         "JPEG image has too many scans: more than 100 are not supported"},
        // The limits leave ordinary pictures alone.
        {"2048 x 2048 progressive from a few hundred bytes", WithFrameSize(Progressive, 2048, 2048), nullptr},
        {"16384 x 16384 in one scan", WithFrameSize(Plain, 16384, 16384), nullptr},
        {"as many scans as allowed", WithScans(Progressive, MaxJpegScans), nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S;
        testutil::Fill(S, C.File);
        if (!C.Message) {
            EXPECT_TRUE(IsDecodableJpeg(S));
            continue;
        }
        for (const auto& Step : std::vector<std::function<void()>>{[&S] { IsDecodableJpeg(S); },
                                                                   [&S] { UpdateThumbnail(S, 240, 90); }}) {
            try {
                Step();
                ADD_FAILURE() << "accepted";
            } catch (const EJpegError& E) {
                EXPECT_EQ(std::string(E.what()).rfind(C.Message, 0), 0u) << E.what();
            }
            EXPECT_EQ(testutil::StreamBytes(S), C.File);
        }
    }
}

TEST(ResourceLimits, NamesThatAreNoRegularFileOrTooLargeAreRefused)
{
    testutil::TTempDir Dir;
    fs::create_directory(Dir / "folder.jpg");
    ASSERT_EQ(mkfifo((Dir / "pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Dir / "zero.jpg");
    {
        // Sparse: it takes no room on disk.
        std::ofstream(Dir / "huge.jpg").close();
        fs::resize_file(Dir / "huge.jpg", uintmax_t(MaxLoadFileSize) + 1);
    }
    struct TCase {
        std::string Name;
        const char* Error;
    };
    const TCase Cases[] = {
        {"folder.jpg", "Is a directory"},
        {"pipe.jpg", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {"zero.jpg", "not a regular file"},
        {"huge.jpg", "the file is too large: 1073741825 bytes (at most 1073741824 are read)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Name = C.Name[0] == '/' ? C.Name : testutil::Utf8(Dir / C.Name);
        TMemoryStream S;
        testutil::Fill(S, {1, 2, 3});
        std::string Error;
        EXPECT_FALSE(LoadFileToStream(S, Name, &Error));
        EXPECT_NE(Error.find(C.Error), std::string::npos) << Error;
        EXPECT_EQ(testutil::StreamBytes(S), (Bytes{1, 2, 3}));
    }
}
