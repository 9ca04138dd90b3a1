/*
 * Checks name conversion first, then loading and saving files through memory streams. The helpers
 * Load and Save wrap the two stream calls, so most tests can compare plain byte vectors. Each file
 * test works in its own temporary folder, where a listing shows whether a save left anything
 * besides its target. The last tests need file-size limits, named pipes or permission bits and are
 * built only outside Windows.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "common/TestUtil.h"
#include "jpeg/FileIO.h"

using testutil::Bytes;
namespace fs = std::filesystem;

namespace {

// The stream starts empty, so an empty result can mean an empty file or a failed load. Callers
// need Ok to tell the two apart.
Bytes Load(const fs::path& P, bool& Ok, std::string* Error = nullptr)
{
    TMemoryStream s;
    Ok = LoadFileToStream(s, testutil::Utf8(P), Error);
    return testutil::StreamBytes(s);
}

bool Save(const Bytes& B, const fs::path& P, std::string* Error = nullptr)
{
    TMemoryStream s;
    testutil::Fill(s, B);
    return SaveStreamToFile(s, testutil::Utf8(P), Error);
}

// The order of directory_iterator is unspecified, so the names are sorted before they are
// compared. Subfolders are listed but not entered.
std::vector<std::string> Listing(const fs::path& Dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir))
        names.push_back(testutil::Utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes rise by 13 and wrap at 256, so Pattern(10, 2) begins 2, 15, 28. Different seeds differ at
// every position, which makes old content easy to tell from new.
Bytes Pattern(size_t N, uint8_t Seed)
{
    Bytes b(N);
    for (size_t i = 0; i < N; ++i)
        b[i] = uint8_t(Seed + i * 13);
    return b;
}

} // namespace

TEST(Utf8ToWide, ConvertsIncludingSurrogatePairs)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // The four-byte case is U+1F600: less 0x10000 it is 0xF600, whose upper ten bits give D800 +
    // 3D = D83D and whose lower ten give DC00 + 200 = DE00. A sequence cut short yields one U+FFFD
    // for each of its bytes. The literal with FF is split because the hex escape would otherwise
    // take in the "b".
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"a\xFF" "b", u"a\uFFFD" "b"},
        {"\xE6\x97", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
}

TEST(LongPathName, PrefixIsAddedOnce)
{
    struct Case {
        std::string in, out;
    };
    // Only the complete four-character prefix counts as already present. A device path or a prefix
    // without its last backslash is treated like any other name and gets the prefix in front, and
    // an empty name becomes the prefix alone.
    const Case cases[] = {
        {"C:\\photos\\a.jpg", "\\\\?\\C:\\photos\\a.jpg"},
        {"\\\\?\\C:\\photos\\a.jpg", "\\\\?\\C:\\photos\\a.jpg"},
        {"\\\\.\\C:\\a.jpg", "\\\\?\\\\\\.\\C:\\a.jpg"},
        {"\\\\?", "\\\\?\\\\\\?"},
        {"", "\\\\?\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LongPathName(c.in), c.out) << c.in;
}

TEST(FileIO, UnicodeAndLongNamesLoadAndSave)
{
    testutil::TTempDir dir;
    std::string deep;
    // Ten folders take 26 characters each with their slash and two take 27, 314 in all, so the
    // path exceeds 260 whatever the temporary folder is called.
    for (int i = 0; i < 12; ++i)
        deep += "folder-with-a-long-name-" + std::to_string(i) + "/";
    fs::create_directories(dir / deep);
    // The last name has 254 bytes. On a file system with a 255-byte limit, a save that formed its
    // temporary name by adding a longer suffix would fail on it.
    const std::string names[] = {
        "\xE5\x86\x99\xE7\x9C\x9F.jpg",          // Japanese
        "\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich.jpg", // accented
        "\xF0\x9F\x93\xB7 camera.jpg",           // above U+FFFF
        deep + "deep.jpg",
        std::string(250, 'n') + ".jpg",          // a name near the 255-byte limit
    };
    for (const auto& name : names) {
        const fs::path path = dir / name;
        const Bytes content = Pattern(1000, uint8_t(name.size()));
        ASSERT_TRUE(Save(content, path)) << name;
        EXPECT_TRUE(FileExistsUtf8(testutil::Utf8(path))) << name;
        bool ok = false;
        EXPECT_EQ(Load(path, ok), content) << name;
        EXPECT_TRUE(ok) << name;
    }
    EXPECT_GT(testutil::Utf8(dir / names[3]).size(), 260u);
}

TEST(FileIO, EmptyFilesAndShorterContentOverALongerFile)
{
    testutil::TTempDir dir;
    const fs::path path = dir / "x.jpg";
    ASSERT_TRUE(Save({}, path));
    bool ok = false;
    EXPECT_TRUE(Load(path, ok).empty());
    EXPECT_TRUE(ok);

    ASSERT_TRUE(Save(Pattern(5000, 1), path));
    ASSERT_TRUE(Save(Pattern(10, 2), path));
    EXPECT_EQ(testutil::ReadFile(path), Pattern(10, 2)) << "no old bytes behind the new content";
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"x.jpg"}) << "no temporary file left";
}

TEST(FileIO, LoadAppendsAtTheStreamsPositionAndFailsWithoutChangingIt)
{
    testutil::TTempDir dir;
    testutil::WriteFile(dir / "a.jpg", {4, 5});
    TMemoryStream s;
    testutil::Fill(s, {1, 2, 3});
    // The load writes at the current position, so the stream is moved behind 1, 2, 3 for the new
    // bytes to follow them.
    s.Seek(0, TSeekOrigin::soEnd);
    EXPECT_TRUE(LoadFileToStream(s, testutil::Utf8(dir / "a.jpg")));
    EXPECT_EQ(testutil::StreamBytes(s), (Bytes{1, 2, 3, 4, 5}));

    std::string error;
    // The same stream is used again, so the failed load has five bytes and a position at stake,
    // not an empty stream.
    EXPECT_FALSE(LoadFileToStream(s, testutil::Utf8(dir / "missing.jpg"), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_EQ(testutil::StreamBytes(s), (Bytes{1, 2, 3, 4, 5}));
}

TEST(FileIO, SaveIntoAMissingFolderOrOntoAFolderFails)
{
    testutil::TTempDir dir;
    std::string error;
    EXPECT_FALSE(Save({1}, dir / "no-such-folder/x.jpg", &error));
    EXPECT_FALSE(error.empty());
    fs::create_directory(dir / "x(1).jpg");
    EXPECT_FALSE(Save({1}, dir / "x(1).jpg", &error));
    EXPECT_TRUE(fs::is_directory(dir / "x(1).jpg"));
    EXPECT_FALSE(FileExistsUtf8(testutil::Utf8(dir / "x(1).jpg"))) << "a folder is not a file";
    EXPECT_FALSE(FileExistsUtf8(testutil::Utf8(dir / "nothing.jpg")));
}

#ifndef _WIN32
TEST(FileIO, ASaveThatFailsHalfWayLeavesTheOldTargetAndNoTemporaryFile)
{
    testutil::TTempDir dir;
    const fs::path path = dir / "photo.jpg";
    const Bytes old = Pattern(3000, 9);
    testutil::WriteFile(path, old);

    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write returns an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The 200000
    // bytes cannot fit within 4096.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    const bool saved_ok = Save(Pattern(200000, 3), path, &error);
    // The limit applies to every file this process writes, so it is lifted before any check can
    // report a failure.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(testutil::ReadFile(path), old);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"photo.jpg"});
}

TEST(FileIO, FoldersAndPipesAreRefusedWithoutHanging)
{
    testutil::TTempDir dir;
    fs::create_directory(dir / "folder.jpg");
    // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so a
    // plain blocking open would hang the test.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    for (const char* name : {"folder.jpg", "pipe.jpg"}) {
        bool ok = true;
        std::string error;
        EXPECT_TRUE(Load(dir / name, ok, &error).empty()) << name;
        EXPECT_FALSE(ok) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(FileIO, AFileOpenedWithoutSharingCannotBeOpenedAgain)
{
    testutil::TTempDir dir;
    const std::string name = testutil::Utf8(dir / "held.jpg");
    testutil::WriteFile(name, {1, 2, 3});
    const TFileHandle first = LongPathFileOpen(name, 0);
    ASSERT_NE(first, InvalidFileHandle);
    EXPECT_EQ(LongPathFileOpen(name, 0), InvalidFileHandle);
    // The load opens the file itself and must fail too while the first handle is held.
    bool ok = true;
    Load(name, ok);
    EXPECT_FALSE(ok);
    FileClose(first);
    // Opening succeeds once the handle is closed, which shows that the hold ends with it and
    // leaves nothing behind.
    const TFileHandle again = LongPathFileOpen(name, 0);
    EXPECT_NE(again, InvalidFileHandle);
    FileClose(again);
}

TEST(FileIO, SaveKeepsThePermissionsOfTheFileItReplaces)
{
    testutil::TTempDir dir;
    const fs::path path = dir / "p.jpg";
    testutil::WriteFile(path, {1});
    // This is mode 0640. Under the common umask of 022 a newly created file would get 0644 at most
    // usual defaults, so permissions that were not carried over would show.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Save({2, 3}, path));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif
