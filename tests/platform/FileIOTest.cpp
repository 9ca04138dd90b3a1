#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

#ifndef _WIN32
#include <fcntl.h>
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
    TMemoryStream S;
    Ok = LoadFileToStream(S, testutil::Utf8(P), Error);
    return testutil::StreamBytes(S);
}

bool Save(const Bytes& B, const fs::path& P, std::string* Error = nullptr)
{
    TMemoryStream S;
    testutil::Fill(S, B);
    return SaveStreamToFile(S, testutil::Utf8(P), Error);
}

} // namespace

TEST(Utf8ToWide, ConvertsIncludingSurrogatePairs)
{
    struct Case {
        std::string In;
        std::u16string Out;
    };
    const Case Cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"a\xFF" "b", u"a\uFFFD" "b"},
        {"\xE6\x97", u"\uFFFD\uFFFD"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Utf8ToWide(C.In), C.Out) << C.In;
}

TEST(LongPathName, PrefixIsAddedOnce)
{
    struct Case {
        std::string In, Out;
    };
    const Case Cases[] = {
        {"C:\\photos\\a.jpg", "\\\\?\\C:\\photos\\a.jpg"},
        {"\\\\?\\C:\\photos\\a.jpg", "\\\\?\\C:\\photos\\a.jpg"},
        {"\\\\.\\C:\\a.jpg", "\\\\?\\\\\\.\\C:\\a.jpg"},
        {"\\\\?", "\\\\?\\\\\\?"},
        {"", "\\\\?\\"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(LongPathName(C.In), C.Out) << C.In;
}

TEST(FileIO, UnicodeAndLongNamesLoadAndSave)
{
    testutil::TTempDir Dir;
    std::string Deep;
    for (int I = 0; I < 12; ++I)
        Deep += "folder-with-a-long-name-" + std::to_string(I) + "/";
    fs::create_directories(Dir / Deep);
    const std::string Names[] = {
        "\xE5\x86\x99\xE7\x9C\x9F.jpg",          // Japanese
        "\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich.jpg", // accented
        "\xF0\x9F\x93\xB7 camera.jpg",           // above U+FFFF
        Deep + "deep.jpg",
        std::string(250, 'n') + ".jpg",          // a name near the 255-byte limit
    };
    for (const auto& Name : Names) {
        const fs::path Path = Dir / Name;
        const Bytes Content = testutil::Pattern(1000, uint8_t(Name.size()));
        ASSERT_TRUE(Save(Content, Path)) << Name;
        EXPECT_TRUE(FileExistsUtf8(testutil::Utf8(Path))) << Name;
        bool Ok = false;
        EXPECT_EQ(Load(Path, Ok), Content) << Name;
        EXPECT_TRUE(Ok) << Name;
    }
    EXPECT_GT(testutil::Utf8(Dir / Names[3]).size(), 260u);
}

TEST(FileIO, EmptyFilesAndShorterContentOverALongerFile)
{
    testutil::TTempDir Dir;
    const fs::path Path = Dir / "x.jpg";
    ASSERT_TRUE(Save({}, Path));
    bool Ok = false;
    EXPECT_TRUE(Load(Path, Ok).empty());
    EXPECT_TRUE(Ok);

    ASSERT_TRUE(Save(testutil::Pattern(5000, 1), Path));
    ASSERT_TRUE(Save(testutil::Pattern(10, 2), Path));
    EXPECT_EQ(testutil::ReadFile(Path), testutil::Pattern(10, 2)) << "no old bytes behind the new content";
    EXPECT_EQ(testutil::FolderNames(Dir.Path()), std::vector<std::string>{"x.jpg"}) << "no temporary file left";
}

// The typed error the command-line tool and the window format: the step,
// the system's code and the reason, and the message made of them.
TEST(FileIO, FailuresCarryTheirStepCodeAndReason)
{
    testutil::TTempDir Dir;
    fs::create_directory(Dir / "folder.jpg");
    TMemoryStream Content;
    testutil::Fill(Content, {1, 2, 3});

    TFileError Missing;
    TMemoryStream S;
    EXPECT_FALSE(LoadFileToStream(S, testutil::Utf8(Dir / "missing.jpg"), Missing));
    EXPECT_EQ(Missing.Step, TFileStep::Open);
    EXPECT_NE(Missing.SystemCode, 0);
    EXPECT_FALSE(Missing.Text.empty());
    EXPECT_EQ(Missing.Message(), "cannot open: " + Missing.Text);

    TFileError Folder;
    EXPECT_FALSE(SaveStreamToFile(Content, testutil::Utf8(Dir / "folder.jpg"), Folder));
    EXPECT_EQ(Folder.Step, TFileStep::Write);
    EXPECT_EQ(Folder.SystemCode, 0);
    EXPECT_EQ(Folder.Message(), "cannot write: the name is a folder");

    TFileError NoFolder;
    EXPECT_FALSE(SaveStreamToFile(Content, testutil::Utf8(Dir / "none" / "x.jpg"), NoFolder));
    EXPECT_EQ(NoFolder.Step, TFileStep::Create);
    EXPECT_EQ(NoFolder.Message(), "cannot create: " + NoFolder.Text);
    // The kind of the system's code, the same on every system.
    EXPECT_EQ(Missing.Fault(), TFileFault::NotFound);
    EXPECT_EQ(NoFolder.Fault(), TFileFault::NotFound);
    EXPECT_EQ(Folder.Fault(), TFileFault::Other);
#ifndef _WIN32
    EXPECT_EQ(Missing.SystemCode, ENOENT);
    EXPECT_EQ(NoFolder.SystemCode, ENOENT);
    EXPECT_EQ(NoFolder.Text, std::strerror(ENOENT));
#endif
    // The string form the older callers use is the same message.
    std::string Text;
    EXPECT_FALSE(LoadFileToStream(S, testutil::Utf8(Dir / "missing.jpg"), &Text));
    EXPECT_EQ(Text, Missing.Message());
}

// The output claim's exclusive create: only a name that nothing holds is
// created; a file or a folder there counts as taken.
TEST(FileIO, CreateFileExclusive)
{
    testutil::TTempDir Dir;
    testutil::WriteFile(Dir / "file.jpg", {1});
    fs::create_directory(Dir / "folder.jpg");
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
        TFileError Error;
        EXPECT_EQ(CreateFileExclusive(testutil::Utf8(Dir / C.Name), Error), C.Expected) << C.Name;
        EXPECT_EQ(Error.Step, C.Expected == TExclusiveCreate::Failed ? TFileStep::Create : TFileStep::None) << C.Name;
        EXPECT_EQ(Error.SystemCode != 0, C.Expected == TExclusiveCreate::Failed) << C.Name;
    }
    EXPECT_EQ(testutil::ReadFile(Dir / "new.jpg"), Bytes{}) << "created empty";
    EXPECT_EQ(testutil::ReadFile(Dir / "file.jpg"), Bytes{1}) << "an existing file is left alone";
    TFileError Again;
    EXPECT_EQ(CreateFileExclusive(testutil::Utf8(Dir / "new.jpg"), Again), TExclusiveCreate::Exists);
    RemoveFileUtf8(testutil::Utf8(Dir / "new.jpg"));
    EXPECT_FALSE(fs::exists(Dir / "new.jpg"));
}

// The listing the batch tool collects its inputs from: what kind each entry
// is, with links to folders kept apart so that a recursive walk cannot loop.
TEST(FileIO, ListFolderUtf8)
{
    testutil::TTempDir Dir;
    testutil::WriteFile(Dir / "a.jpg", {1});
    testutil::WriteFile(Dir / "\xE5\x86\x99\xE7\x9C\x9F.jpg", {2});
    fs::create_directory(Dir / "sub");
    std::map<std::string, TFolderEntry::TKind> Expected = {
        {"a.jpg", TFolderEntry::TKind::File},
        {"\xE5\x86\x99\xE7\x9C\x9F.jpg", TFolderEntry::TKind::File},
        {"sub", TFolderEntry::TKind::Folder},
    };
#ifndef _WIN32
    fs::create_directory_symlink(Dir / "sub", Dir / "loop");
    fs::create_symlink(Dir / "a.jpg", Dir / "link.jpg");
    fs::create_symlink(Dir / "missing", Dir / "dangling.jpg");
    Expected["loop"] = TFolderEntry::TKind::FolderLink;
    Expected["link.jpg"] = TFolderEntry::TKind::File;
    Expected["dangling.jpg"] = TFolderEntry::TKind::Other;
#endif
    std::vector<TFolderEntry> Entries;
    std::string Error;
    ASSERT_TRUE(ListFolderUtf8(testutil::Utf8(Dir.Path()), Entries, Error)) << Error;
    std::map<std::string, TFolderEntry::TKind> Listed;
    for (const TFolderEntry& Entry : Entries)
        Listed[Entry.Name] = Entry.Kind;
    EXPECT_EQ(Listed, Expected);

    Entries.clear();
    EXPECT_FALSE(ListFolderUtf8(testutil::Utf8(Dir / "none"), Entries, Error));
    EXPECT_FALSE(Error.empty());
    EXPECT_TRUE(Entries.empty());
}

TEST(FileIO, LoadAppendsAtTheStreamsPositionAndFailsWithoutChangingIt)
{
    testutil::TTempDir Dir;
    testutil::WriteFile(Dir / "a.jpg", {4, 5});
    TMemoryStream S;
    testutil::Fill(S, {1, 2, 3});
    S.Seek(0, TSeekOrigin::soEnd);
    EXPECT_TRUE(LoadFileToStream(S, testutil::Utf8(Dir / "a.jpg")));
    EXPECT_EQ(testutil::StreamBytes(S), (Bytes{1, 2, 3, 4, 5}));

    std::string Error;
    EXPECT_FALSE(LoadFileToStream(S, testutil::Utf8(Dir / "missing.jpg"), &Error));
    EXPECT_NE(Error.find("cannot open"), std::string::npos) << Error;
    EXPECT_EQ(testutil::StreamBytes(S), (Bytes{1, 2, 3, 4, 5}));
}

TEST(FileIO, SaveIntoAMissingFolderOrOntoAFolderFails)
{
    testutil::TTempDir Dir;
    std::string Error;
    EXPECT_FALSE(Save({1}, Dir / "no-such-folder/x.jpg", &Error));
    EXPECT_FALSE(Error.empty());
    fs::create_directory(Dir / "x(1).jpg");
    EXPECT_FALSE(Save({1}, Dir / "x(1).jpg", &Error));
    EXPECT_TRUE(fs::is_directory(Dir / "x(1).jpg"));
    EXPECT_FALSE(FileExistsUtf8(testutil::Utf8(Dir / "x(1).jpg"))) << "a folder is not a file";
    EXPECT_FALSE(FileExistsUtf8(testutil::Utf8(Dir / "nothing.jpg")));
}

#ifndef _WIN32
TEST(FileIO, ASaveThatFailsHalfWayLeavesTheOldTargetAndNoTemporaryFile)
{
    testutil::TTempDir Dir;
    const fs::path Path = Dir / "photo.jpg";
    const Bytes Old = testutil::Pattern(3000, 9);
    testutil::WriteFile(Path, Old);

    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit Saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Limited = Saved;
    Limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);
    std::string Error;
    const bool SavedOk = Save(testutil::Pattern(200000, 3), Path, &Error);
    setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, OldHandler);

    EXPECT_FALSE(SavedOk);
    EXPECT_NE(Error.find("cannot write"), std::string::npos) << Error;
    EXPECT_EQ(testutil::ReadFile(Path), Old);
    EXPECT_EQ(testutil::FolderNames(Dir.Path()), std::vector<std::string>{"photo.jpg"});
}

// The load reports the times the file had before it was read; a save given
// times sets them to the nanosecond, on a new file and over an old one, and a
// save without them leaves the time of the save.
TEST(FileIO, LoadReportsTheFilesTimesAndSaveSetsThem)
{
    testutil::TTempDir Dir;
    const fs::path Input = Dir / "photo.jpg";
    testutil::WriteFile(Input, testutil::Pattern(3000, 4));
    const timespec Set[2] = {{1293883445, 987654321}, {1262347445, 123456789}}; // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, Input.c_str(), Set, 0), 0);

    TMemoryStream Stream;
    TFileError Error;
    TFileTimes Times;
    ASSERT_TRUE(LoadFileToStream(Stream, testutil::Utf8(Input), Error, &Times)) << Error.Message();
    EXPECT_EQ(Times.ModifiedSeconds, 1262347445);
    EXPECT_EQ(Times.ModifiedNanoseconds, 123456789);
    EXPECT_EQ(Times.AccessedSeconds, 1293883445);
    EXPECT_EQ(Times.AccessedNanoseconds, 987654321);

    testutil::WriteFile(Dir / "old.jpg", testutil::Pattern(9000, 5));
    for (const char* Name : {"new.jpg", "old.jpg"}) {
        SCOPED_TRACE(Name);
        Stream.SetPosition(0);
        ASSERT_TRUE(SaveStreamToFile(Stream, testutil::Utf8(Dir / Name), Error, &Times)) << Error.Message();
        struct stat St {};
        ASSERT_EQ(::stat((Dir / Name).c_str(), &St), 0);
        EXPECT_EQ(St.st_mtim.tv_sec, 1262347445);
        EXPECT_EQ(St.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(St.st_atim.tv_sec, 1293883445);
        EXPECT_EQ(St.st_atim.tv_nsec, 987654321);
    }
    const time_t Before = ::time(nullptr);
    Stream.SetPosition(0);
    ASSERT_TRUE(SaveStreamToFile(Stream, testutil::Utf8(Dir / "plain.jpg"), Error)) << Error.Message();
    struct stat St {};
    ASSERT_EQ(::stat((Dir / "plain.jpg").c_str(), &St), 0);
    EXPECT_GE(St.st_mtim.tv_sec, Before);
    EXPECT_EQ(testutil::FolderNames(Dir.Path()), (std::vector<std::string>{"new.jpg", "old.jpg", "photo.jpg", "plain.jpg"}));
}

TEST(FileIO, FoldersAndPipesAreRefusedWithoutHanging)
{
    testutil::TTempDir Dir;
    fs::create_directory(Dir / "folder.jpg");
    ASSERT_EQ(mkfifo((Dir / "pipe.jpg").c_str(), 0600), 0);
    for (const char* Name : {"folder.jpg", "pipe.jpg"}) {
        bool Ok = true;
        std::string Error;
        EXPECT_TRUE(Load(Dir / Name, Ok, &Error).empty()) << Name;
        EXPECT_FALSE(Ok) << Name;
        EXPECT_FALSE(Error.empty()) << Name;
    }
}

TEST(FileIO, AFileOpenedWithoutSharingCannotBeOpenedAgain)
{
    testutil::TTempDir Dir;
    const std::string Name = testutil::Utf8(Dir / "held.jpg");
    testutil::WriteFile(Name, {1, 2, 3});
    const TFileHandle First = LongPathFileOpen(Name, 0);
    ASSERT_NE(First, InvalidFileHandle);
    EXPECT_EQ(LongPathFileOpen(Name, 0), InvalidFileHandle);
    bool Ok = true;
    Load(Name, Ok);
    EXPECT_FALSE(Ok);
    FileClose(First);
    const TFileHandle Again = LongPathFileOpen(Name, 0);
    EXPECT_NE(Again, InvalidFileHandle);
    FileClose(Again);
}

TEST(FileIO, SaveKeepsThePermissionsOfTheFileItReplaces)
{
    testutil::TTempDir Dir;
    const fs::path Path = Dir / "p.jpg";
    testutil::WriteFile(Path, {1});
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Save({2, 3}, Path));
    EXPECT_EQ(fs::status(Path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
// A file that holds more than the size it reported when it was opened (a
// kernel file reports 0) is not taken at either length.
TEST(FileIO, AFileLongerThanItsSizeIsRefused)
{
    bool Ok = true;
    std::string Error;
    EXPECT_TRUE(Load("/proc/self/stat", Ok, &Error).empty());
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Error, "the file changed while it was read");
}

// A link in the folder, a link to a link in another folder, and a link whose
// file does not exist yet: the file the link leads to gets the content, the
// link stays a link, and no temporary file is left in either folder.
TEST(FileIO, SaveThroughSymbolicLinksReplacesTheFileTheyName)
{
    testutil::TTempDir Dir;
    fs::create_directory(Dir / "real");
    fs::create_directory(Dir / "links");
    testutil::WriteFile(Dir / "real/photo.jpg", testutil::Pattern(4000, 1));
    fs::create_symlink("../real/photo.jpg", Dir / "links/first.jpg");
    fs::create_symlink("first.jpg", Dir / "links/second.jpg");
    fs::create_symlink(Dir / "real/new.jpg", Dir / "links/dangling.jpg");
    const struct {
        const char* Link;
        const char* Real;
    } Cases[] = {
        {"links/first.jpg", "real/photo.jpg"},
        {"links/second.jpg", "real/photo.jpg"},
        {"links/dangling.jpg", "real/new.jpg"},
    };
    uint8_t Seed = 10;
    for (const auto& C : Cases) {
        const Bytes Content = testutil::Pattern(1000 + Seed, Seed);
        std::string Error;
        ASSERT_TRUE(Save(Content, Dir / C.Link, &Error)) << C.Link << ": " << Error;
        EXPECT_TRUE(fs::is_symlink(Dir / C.Link)) << C.Link;
        EXPECT_EQ(testutil::ReadFile(Dir / C.Real), Content) << C.Link;
        ++Seed;
    }
    EXPECT_EQ(testutil::FolderNames(Dir / "links"), (std::vector<std::string>{"dangling.jpg", "first.jpg", "second.jpg"}));
    EXPECT_EQ(testutil::FolderNames(Dir / "real"), (std::vector<std::string>{"new.jpg", "photo.jpg"}));
}

// Replacing one name of a file with several would part it from the others
// (they keep the old photo), and writing into the file is not safe against a
// crash: such a file is refused and every name keeps its content.
TEST(FileIO, ATargetWithSeveralHardLinksIsRefused)
{
    testutil::TTempDir Dir;
    const Bytes Old = testutil::Pattern(3000, 4);
    testutil::WriteFile(Dir / "photo.jpg", Old);
    fs::create_hard_link(Dir / "photo.jpg", Dir / "backup.jpg");
    std::string Error;
    EXPECT_FALSE(Save(testutil::Pattern(100, 5), Dir / "photo.jpg", &Error));
    EXPECT_NE(Error.find("2 hard links"), std::string::npos) << Error;
    EXPECT_EQ(testutil::ReadFile(Dir / "photo.jpg"), Old);
    EXPECT_EQ(testutil::ReadFile(Dir / "backup.jpg"), Old);
    EXPECT_EQ(fs::hard_link_count(Dir / "photo.jpg"), 2u);
    EXPECT_EQ(testutil::FolderNames(Dir.Path()), (std::vector<std::string>{"backup.jpg", "photo.jpg"}));
}

TEST(FileIO, ANonRegularTargetIsNotReplaced)
{
    testutil::TTempDir Dir;
    ASSERT_EQ(mkfifo((Dir / "pipe.jpg").c_str(), 0600), 0);
    std::string Error;
    EXPECT_FALSE(Save({1, 2}, Dir / "pipe.jpg", &Error));
    EXPECT_EQ(Error, "cannot write: not a regular file");
    EXPECT_TRUE(fs::is_fifo(Dir / "pipe.jpg"));
}

// Runs Body in a child process as an ordinary user (nobody) when the tests
// run as root, since root is not stopped by permission bits; returns what
// Body returned, or -1.
int AsOrdinaryUser(const std::function<int()>& Body)
{
    if (::geteuid() != 0)
        return Body();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
        ::_exit(Body());
    }
    int Status = 0;
    if (Pid < 0 || ::waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status))
        return -1;
    return WEXITSTATUS(Status);
}

// A target the user could not open for writing is refused with "permission
// denied" and left as it was, though its folder would let a new file replace it.
TEST(FileIO, ATargetWithoutWriteAccessIsRefused)
{
    testutil::TTempDir Dir;
    fs::permissions(Dir.Path(), fs::perms::all); // anyone may create files here
    const fs::path Path = Dir / "photo.jpg";
    const Bytes Old = testutil::Pattern(2000, 6);
    testutil::WriteFile(Path, Old);
    fs::permissions(Path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(Path.c_str(), 0, 0), 0);
    }
    const int Result = AsOrdinaryUser([&] {
        std::string Error;
        if (Save({1, 2, 3}, Path, &Error))
            return 1;
        if (Error != "cannot write: permission denied")
            return 2;
        // And a new name in the same folder works for this user.
        return Save({1, 2, 3}, Dir / "other.jpg") ? 0 : 3;
    });
    EXPECT_EQ(Result, 0) << "1: replaced, 2: another message, 3: a new file failed";
    EXPECT_EQ(testutil::ReadFile(Path), Old);
    EXPECT_EQ(testutil::FolderNames(Dir.Path()), (std::vector<std::string>{"other.jpg", "photo.jpg"}));
}

// Root (like an owner saving to a 444 file it may write) replaces a
// read-only file, by the plain rules of the system, and the replaced file
// keeps its owner, group and permissions.
TEST(FileIO, SaveKeepsOwnerGroupAndModeOfTheFileItReplaces)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    testutil::TTempDir Dir;
    const fs::path Path = Dir / "photo.jpg";
    testutil::WriteFile(Path, testutil::Pattern(500, 7));
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
    ASSERT_TRUE(Save(testutil::Pattern(50, 8), Path));
    struct stat St {};
    ASSERT_EQ(::stat(Path.c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, 65534u);
    EXPECT_EQ(St.st_gid, 65534u);
    EXPECT_EQ(St.st_mode & 07777, 0444u);
    EXPECT_EQ(testutil::ReadFile(Path), testutil::Pattern(50, 8));
}
#endif
