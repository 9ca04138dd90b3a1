#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/TestUtil.h"
#include "platform/FileIO.h"

using testutil::Bytes;
namespace fs = std::filesystem;

namespace {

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

std::vector<std::string> Listing(const fs::path& Dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir))
        names.push_back(testutil::Utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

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
    for (int i = 0; i < 12; ++i)
        deep += "folder-with-a-long-name-" + std::to_string(i) + "/";
    fs::create_directories(dir / deep);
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

// The typed error the command-line tool and the window format: the step,
// the system's code and the reason, and the message made of them.
TEST(FileIO, FailuresCarryTheirStepCodeAndReason)
{
    testutil::TTempDir dir;
    fs::create_directory(dir / "folder.jpg");
    TMemoryStream content;
    testutil::Fill(content, {1, 2, 3});

    TFileError missing;
    TMemoryStream s;
    EXPECT_FALSE(LoadFileToStream(s, testutil::Utf8(dir / "missing.jpg"), missing));
    EXPECT_EQ(missing.Step, TFileStep::Open);
    EXPECT_NE(missing.SystemCode, 0);
    EXPECT_FALSE(missing.Text.empty());
    EXPECT_EQ(missing.Message(), "cannot open: " + missing.Text);

    TFileError folder;
    EXPECT_FALSE(SaveStreamToFile(content, testutil::Utf8(dir / "folder.jpg"), folder));
    EXPECT_EQ(folder.Step, TFileStep::Write);
    EXPECT_EQ(folder.SystemCode, 0);
    EXPECT_EQ(folder.Message(), "cannot write: the name is a folder");

    TFileError noFolder;
    EXPECT_FALSE(SaveStreamToFile(content, testutil::Utf8(dir / "none" / "x.jpg"), noFolder));
    EXPECT_EQ(noFolder.Step, TFileStep::Create);
    EXPECT_EQ(noFolder.Message(), "cannot create: " + noFolder.Text);
    // The kind of the system's code, the same on every system.
    EXPECT_EQ(missing.Fault(), TFileFault::NotFound);
    EXPECT_EQ(noFolder.Fault(), TFileFault::NotFound);
    EXPECT_EQ(folder.Fault(), TFileFault::Other);
#ifndef _WIN32
    EXPECT_EQ(missing.SystemCode, ENOENT);
    EXPECT_EQ(noFolder.SystemCode, ENOENT);
    EXPECT_EQ(noFolder.Text, std::strerror(ENOENT));
#endif
    // The string form the older callers use is the same message.
    std::string text;
    EXPECT_FALSE(LoadFileToStream(s, testutil::Utf8(dir / "missing.jpg"), &text));
    EXPECT_EQ(text, missing.Message());
}

// The output claim's exclusive create: only a name that nothing holds is
// created; a file or a folder there counts as taken.
TEST(FileIO, CreateFileExclusive)
{
    testutil::TTempDir dir;
    testutil::WriteFile(dir / "file.jpg", {1});
    fs::create_directory(dir / "folder.jpg");
    struct TCase {
        const char* Name;
        TExclusiveCreate Expected;
    };
    const TCase Cases[] = {
        {"new.jpg", TExclusiveCreate::Created},
        {"file.jpg", TExclusiveCreate::Exists},
        {"folder.jpg", TExclusiveCreate::Exists},
        {"none/x.jpg", TExclusiveCreate::Failed},
    };
    for (const auto& C : Cases) {
        TFileError error;
        EXPECT_EQ(CreateFileExclusive(testutil::Utf8(dir / C.Name), error), C.Expected) << C.Name;
        EXPECT_EQ(error.Step, C.Expected == TExclusiveCreate::Failed ? TFileStep::Create : TFileStep::None) << C.Name;
        EXPECT_EQ(error.SystemCode != 0, C.Expected == TExclusiveCreate::Failed) << C.Name;
    }
    EXPECT_EQ(testutil::ReadFile(dir / "new.jpg"), Bytes{}) << "created empty";
    EXPECT_EQ(testutil::ReadFile(dir / "file.jpg"), Bytes{1}) << "an existing file is left alone";
    TFileError again;
    EXPECT_EQ(CreateFileExclusive(testutil::Utf8(dir / "new.jpg"), again), TExclusiveCreate::Exists);
    RemoveFileUtf8(testutil::Utf8(dir / "new.jpg"));
    EXPECT_FALSE(fs::exists(dir / "new.jpg"));
}

// The listing the batch tool collects its inputs from: what kind each entry
// is, with links to folders kept apart so that a recursive walk cannot loop.
TEST(FileIO, ListFolderUtf8)
{
    testutil::TTempDir dir;
    testutil::WriteFile(dir / "a.jpg", {1});
    testutil::WriteFile(dir / "\xE5\x86\x99\xE7\x9C\x9F.jpg", {2});
    fs::create_directory(dir / "sub");
    std::map<std::string, TFolderEntry::TKind> expected = {
        {"a.jpg", TFolderEntry::TKind::File},
        {"\xE5\x86\x99\xE7\x9C\x9F.jpg", TFolderEntry::TKind::File},
        {"sub", TFolderEntry::TKind::Folder},
    };
#ifndef _WIN32
    fs::create_directory_symlink(dir / "sub", dir / "loop");
    fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
    fs::create_symlink(dir / "missing", dir / "dangling.jpg");
    expected["loop"] = TFolderEntry::TKind::FolderLink;
    expected["link.jpg"] = TFolderEntry::TKind::File;
    expected["dangling.jpg"] = TFolderEntry::TKind::Other;
#endif
    std::vector<TFolderEntry> entries;
    std::string error;
    ASSERT_TRUE(ListFolderUtf8(testutil::Utf8(dir.Path()), entries, error)) << error;
    std::map<std::string, TFolderEntry::TKind> listed;
    for (const TFolderEntry& entry : entries)
        listed[entry.Name] = entry.Kind;
    EXPECT_EQ(listed, expected);

    entries.clear();
    EXPECT_FALSE(ListFolderUtf8(testutil::Utf8(dir / "none"), entries, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(entries.empty());
}

TEST(FileIO, LoadAppendsAtTheStreamsPositionAndFailsWithoutChangingIt)
{
    testutil::TTempDir dir;
    testutil::WriteFile(dir / "a.jpg", {4, 5});
    TMemoryStream s;
    testutil::Fill(s, {1, 2, 3});
    s.Seek(0, TSeekOrigin::soEnd);
    EXPECT_TRUE(LoadFileToStream(s, testutil::Utf8(dir / "a.jpg")));
    EXPECT_EQ(testutil::StreamBytes(s), (Bytes{1, 2, 3, 4, 5}));

    std::string error;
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
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    const bool saved_ok = Save(Pattern(200000, 3), path, &error);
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
    bool ok = true;
    Load(name, ok);
    EXPECT_FALSE(ok);
    FileClose(first);
    const TFileHandle again = LongPathFileOpen(name, 0);
    EXPECT_NE(again, InvalidFileHandle);
    FileClose(again);
}

TEST(FileIO, SaveKeepsThePermissionsOfTheFileItReplaces)
{
    testutil::TTempDir dir;
    const fs::path path = dir / "p.jpg";
    testutil::WriteFile(path, {1});
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Save({2, 3}, path));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
// A file that holds more than the size it reported when it was opened (a
// kernel file reports 0) is not taken at either length.
TEST(FileIO, AFileLongerThanItsSizeIsRefused)
{
    bool ok = true;
    std::string error;
    EXPECT_TRUE(Load("/proc/self/stat", ok, &error).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "the file changed while it was read");
}

// A link in the folder, a link to a link in another folder, and a link whose
// file does not exist yet: the file the link leads to gets the content, the
// link stays a link, and no temporary file is left in either folder.
TEST(FileIO, SaveThroughSymbolicLinksReplacesTheFileTheyName)
{
    testutil::TTempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "links");
    testutil::WriteFile(dir / "real/photo.jpg", Pattern(4000, 1));
    fs::create_symlink("../real/photo.jpg", dir / "links/first.jpg");
    fs::create_symlink("first.jpg", dir / "links/second.jpg");
    fs::create_symlink(dir / "real/new.jpg", dir / "links/dangling.jpg");
    const struct {
        const char* Link;
        const char* Real;
    } cases[] = {
        {"links/first.jpg", "real/photo.jpg"},
        {"links/second.jpg", "real/photo.jpg"},
        {"links/dangling.jpg", "real/new.jpg"},
    };
    uint8_t seed = 10;
    for (const auto& c : cases) {
        const Bytes content = Pattern(1000 + seed, seed);
        std::string error;
        ASSERT_TRUE(Save(content, dir / c.Link, &error)) << c.Link << ": " << error;
        EXPECT_TRUE(fs::is_symlink(dir / c.Link)) << c.Link;
        EXPECT_EQ(testutil::ReadFile(dir / c.Real), content) << c.Link;
        ++seed;
    }
    EXPECT_EQ(Listing(dir / "links"), (std::vector<std::string>{"dangling.jpg", "first.jpg", "second.jpg"}));
    EXPECT_EQ(Listing(dir / "real"), (std::vector<std::string>{"new.jpg", "photo.jpg"}));
}

// Replacing one name of a file with several would part it from the others
// (they keep the old photo), and writing into the file is not safe against a
// crash: such a file is refused and every name keeps its content.
TEST(FileIO, ATargetWithSeveralHardLinksIsRefused)
{
    testutil::TTempDir dir;
    const Bytes old = Pattern(3000, 4);
    testutil::WriteFile(dir / "photo.jpg", old);
    fs::create_hard_link(dir / "photo.jpg", dir / "backup.jpg");
    std::string error;
    EXPECT_FALSE(Save(Pattern(100, 5), dir / "photo.jpg", &error));
    EXPECT_NE(error.find("2 hard links"), std::string::npos) << error;
    EXPECT_EQ(testutil::ReadFile(dir / "photo.jpg"), old);
    EXPECT_EQ(testutil::ReadFile(dir / "backup.jpg"), old);
    EXPECT_EQ(fs::hard_link_count(dir / "photo.jpg"), 2u);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"backup.jpg", "photo.jpg"}));
}

TEST(FileIO, ANonRegularTargetIsNotReplaced)
{
    testutil::TTempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(Save({1, 2}, dir / "pipe.jpg", &error));
    EXPECT_EQ(error, "cannot write: not a regular file");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.jpg"));
}

// Runs Body in a child process as an ordinary user (nobody) when the tests
// run as root, since root is not stopped by permission bits; returns what
// Body returned, or -1.
int AsOrdinaryUser(const std::function<int()>& Body)
{
    if (::geteuid() != 0)
        return Body();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
        ::_exit(Body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A target the user could not open for writing is refused with "permission
// denied" and left as it was, though its folder would let a new file replace it.
TEST(FileIO, ATargetWithoutWriteAccessIsRefused)
{
    testutil::TTempDir dir;
    fs::permissions(dir.Path(), fs::perms::all); // anyone may create files here
    const fs::path path = dir / "photo.jpg";
    const Bytes old = Pattern(2000, 6);
    testutil::WriteFile(path, old);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    }
    const int result = AsOrdinaryUser([&] {
        std::string error;
        if (Save({1, 2, 3}, path, &error))
            return 1;
        if (error != "cannot write: permission denied")
            return 2;
        // And a new name in the same folder works for this user.
        return Save({1, 2, 3}, dir / "other.jpg") ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << "1: replaced, 2: another message, 3: a new file failed";
    EXPECT_EQ(testutil::ReadFile(path), old);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"other.jpg", "photo.jpg"}));
}

// Root (like an owner saving to a 444 file it may write) replaces a
// read-only file, by the plain rules of the system, and the replaced file
// keeps its owner, group and permissions.
TEST(FileIO, SaveKeepsOwnerGroupAndModeOfTheFileItReplaces)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    testutil::TTempDir dir;
    const fs::path path = dir / "photo.jpg";
    testutil::WriteFile(path, Pattern(500, 7));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(Save(Pattern(50, 8), path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(testutil::ReadFile(path), Pattern(50, 8));
}
#endif
