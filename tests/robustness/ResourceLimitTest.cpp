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
    TJpegImage p;
    p.SetWidth(17);
    p.SetHeight(9);
    for (int32_t y = 0; y < p.BitmapHeight(); ++y)
        for (int32_t x = 0; x < p.BitmapWidth() * 3; ++x)
            p.ScanLine(y)[x] = uint8_t(x * 7 + y * 20);
    p.SetProgressiveEncoding(Progressive);
    TMemoryStream s;
    p.SaveToStream(s);
    return testutil::StreamBytes(s);
}

// The same file with the frame header claiming Width x Height.
Bytes WithFrameSize(Bytes File, uint16_t Width, uint16_t Height)
{
    for (size_t pos = 2; pos + 9 <= File.size();) {
        const uint8_t code = File[pos + 1];
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            File[pos + 5] = uint8_t(Height >> 8);
            File[pos + 6] = uint8_t(Height);
            File[pos + 7] = uint8_t(Width >> 8);
            File[pos + 8] = uint8_t(Width);
            return File;
        }
        pos += 2 + (size_t(File[pos + 2]) << 8 | File[pos + 3]);
    }
    ADD_FAILURE() << "no frame header";
    return File;
}

// A progressive file whose last scan is repeated until it has Scans scans.
Bytes WithScans(const Bytes& Progressive, int Scans)
{
    const Bytes sos{0xFF, 0xDA};
    std::vector<size_t> starts;
    for (auto it = Progressive.begin(); (it = std::search(it, Progressive.end(), sos.begin(), sos.end())) != Progressive.end(); ++it)
        starts.push_back(size_t(it - Progressive.begin()));
    const size_t eoi = Progressive.size() - 2;
    const Bytes last(Progressive.begin() + std::ptrdiff_t(starts.back()), Progressive.begin() + std::ptrdiff_t(eoi));
    Bytes out(Progressive.begin(), Progressive.begin() + std::ptrdiff_t(eoi));
    for (int n = int(starts.size()); n < Scans; ++n)
        out.insert(out.end(), last.begin(), last.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace

TEST(ResourceLimits, HostilePicturesAreRefusedWithTheirReason)
{
    const Bytes plain = SmallJpeg(false), progressive = SmallJpeg(true);
    struct TCase {
        const char* Name;
        Bytes File;
        const char* Message; // nullptr: decodes
    };
    const TCase cases[] = {
        {"65500 x 65500 with a scan of a few bytes", WithFrameSize(plain, 65500, 65500),
         "JPEG image too large: 65500 x 65500 pixels (at most 268435456 pixels are supported)"},
        {"65500 x 65500 progressive", WithFrameSize(progressive, 65500, 65500), "JPEG image too large: 65500 x 65500"},
        {"16384 x 16384 progressive from a few hundred bytes", WithFrameSize(progressive, 16384, 16384),
         "JPEG image too large for its data: 16384 x 16384 pixels in several scans from "},
        {"a scan too many", WithScans(progressive, MaxJpegScans + 1),
         "JPEG image has too many scans: more than 100 are not supported"},
        // The limits leave ordinary pictures alone.
        {"2048 x 2048 progressive from a few hundred bytes", WithFrameSize(progressive, 2048, 2048), nullptr},
        {"16384 x 16384 in one scan", WithFrameSize(plain, 16384, 16384), nullptr},
        {"as many scans as allowed", WithScans(progressive, MaxJpegScans), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s;
        testutil::Fill(s, c.File);
        if (!c.Message) {
            EXPECT_TRUE(IsDecodableJpeg(s));
            continue;
        }
        for (const auto& step : std::vector<std::function<void()>>{[&s] { IsDecodableJpeg(s); },
                                                                   [&s] { UpdateThumbnail(s, 240, 90); }}) {
            try {
                step();
                ADD_FAILURE() << "accepted";
            } catch (const EJpegError& e) {
                EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << e.what();
            }
            EXPECT_EQ(testutil::StreamBytes(s), c.File);
        }
    }
}

TEST(ResourceLimits, NamesThatAreNoRegularFileOrTooLargeAreRefused)
{
    testutil::TTempDir dir;
    fs::create_directory(dir / "folder.jpg");
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.jpg");
    {
        // Sparse: it takes no room on disk.
        std::ofstream(dir / "huge.jpg").close();
        fs::resize_file(dir / "huge.jpg", uintmax_t(MaxLoadFileSize) + 1);
    }
    struct TCase {
        std::string Name;
        const char* Error;
    };
    const TCase cases[] = {
        {"folder.jpg", "Is a directory"},
        {"pipe.jpg", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {"zero.jpg", "not a regular file"},
        {"huge.jpg", "the file is too large: 1073741825 bytes (at most 1073741824 are read)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = c.Name[0] == '/' ? c.Name : testutil::Utf8(dir / c.Name);
        TMemoryStream s;
        testutil::Fill(s, {1, 2, 3});
        std::string error;
        EXPECT_FALSE(LoadFileToStream(s, name, &error));
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        EXPECT_EQ(testutil::StreamBytes(s), (Bytes{1, 2, 3}));
    }
}
