// The file layer through the wide-character Windows API: Unicode and long
// names, the long-path prefix, the access and sharing codes, and the save
// that replaces a file only when the new content is complete.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "platform/FileIO.h"

using testutil::Bytes;

namespace {

// Windows passes a path that starts with these four characters on without normalising it and
// without the MAX_PATH limit. Whatever follows must therefore already be absolute, with
// backslashes and no dot segments.
const std::string Prefix = "\\\\?\\";

std::wstring Wide(const std::string& Utf8)
{
    // wchar_t has 16 bits on Windows, so copying unit by unit keeps a character above U+FFFF as
    // the surrogate pair it already is.
    const std::u16string W = Utf8ToWide(Utf8);
    return std::wstring(W.begin(), W.end());
}

// The temporary folder as the system's dialogs name things: absolute, backslashes.
std::string Folder(const testutil::TTempDir& Dir)
{
    // Callers put Prefix in front of this result, and Windows then converts no slashes and
    // resolves no dots, so both have to be done here.
    return testutil::Utf8(Dir.Path().lexically_normal().make_preferred());
}

// The names in a folder as the system lists them.
std::vector<std::wstring> Listing(const std::string& Folder)
{
    std::vector<std::wstring> Names;
    WIN32_FIND_DATAW Found {};
    // The search goes through Prefix because the long-path test lists a folder deeper than
    // MAX_PATH. An empty result means either no entries or a search that could not start.
    const HANDLE Find = FindFirstFileW(Wide(Prefix + Folder + "\\*").c_str(), &Found);
    if (Find == INVALID_HANDLE_VALUE)
        return Names;
    // FindFirstFileW has already filled Found with the first entry, so the body runs before
    // FindNextFileW is asked for another.
    do {
        const std::wstring Name = Found.cFileName;
        if (Name != L"." && Name != L"..")
            Names.push_back(Name);
    } while (FindNextFileW(Find, &Found));
    FindClose(Find);
    // The order of a search depends on the file system; sorted names can be compared with a sorted
    // list of expected ones.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// The whole content of a file, read with the plain wide API; empty on failure.
Bytes Content(const std::string& Name, bool* Opened = nullptr)
{
    // Read and write sharing keeps this handle from clashing with one that merely reads or writes.
    // The open is still refused when the other handle does not share reading.
    const HANDLE H = CreateFileW(Wide(Prefix + Name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file and an empty one both give empty Bytes; this flag tells them apart.
    if (Opened)
        *Opened = H != INVALID_HANDLE_VALUE;
    Bytes Out;
    if (H == INVALID_HANDLE_VALUE)
        return Out;
    uint8_t Block[4096];
    DWORD Got = 0;
    // At the end of a file ReadFile succeeds with zero bytes, so success alone would loop forever.
    // A file of 5000 bytes comes as 4096, then 904, then 0.
    while (ReadFile(H, Block, sizeof Block, &Got, nullptr) && Got > 0)
        Out.insert(Out.end(), Block, Block + Got);
    CloseHandle(H);
    return Out;
}

bool Save(const Bytes& B, const std::string& Name, std::string* Error = nullptr)
{
    TMemoryStream S;
    testutil::Fill(S, B);
    return SaveStreamToFile(S, Name, Error);
}

Bytes Load(const std::string& Name, bool& Ok)
{
    TMemoryStream S;
    // Ok is written on success and failure alike, and the bytes are returned in both cases, so
    // callers must check it separately.
    Ok = LoadFileToStream(S, Name);
    return testutil::StreamBytes(S);
}

// Closes a handle that a test opened.
struct TOpened {
    // Owned by this object from construction on. InvalidFileHandle stands for an open that failed,
    // and the destructor then closes nothing.
    TFileHandle Handle;
    explicit TOpened(TFileHandle H) : Handle(H) {}
    ~TOpened()
    {
        if (Handle != InvalidFileHandle)
            FileClose(Handle);
    }
    // A copy would close the same handle a second time.
    TOpened(const TOpened&) = delete;
    TOpened& operator=(const TOpened&) = delete;
    bool Valid() const { return Handle != InvalidFileHandle; }
};

} // namespace

// Each file is written through the file layer but read back through the plain wide API as well. A
// conversion that was wrong in the same way for saving and loading would pass a round trip, yet
// fail here.
TEST(WindowsNames, UnicodeNamesReachTheSystemAsTheyAre)
{
    testutil::TTempDir Dir;
    const std::string FolderName = Folder(Dir);
    // The second literal is broken after \xA9 because a hex escape takes in all hex digits that
    // follow, and the next letter, e, is one.
    const std::string Names[] = {
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F.jpg", // 日本語の写真
        "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC3\xA0 S\xC3\xA3o Paulo.JPEG",             // accented
        "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6 \xF0\x9F\x98\x80.jpg",                 // 𠮷野家 😀, above U+FFFF
    };
    std::vector<std::wstring> Expected;
    for (const auto& Name : Names) {
        const std::string Path = FolderName + "\\" + Name;
        // The names are 22, 34 and 19 bytes long, so Pattern gets a different second argument for
        // each file.
        const Bytes Written = testutil::Pattern(700, uint8_t(Name.size()));
        ASSERT_TRUE(Save(Written, Path)) << Name;
        EXPECT_TRUE(FileExistsUtf8(Path)) << Name;
        bool Opened = false;
        EXPECT_EQ(Content(Path, &Opened), Written) << Name;
        EXPECT_TRUE(Opened) << "the plain wide API finds the file under its name: " << Name;
        bool Ok = false;
        EXPECT_EQ(Load(Path, Ok), Written) << Name;
        EXPECT_TRUE(Ok) << Name;
        Expected.push_back(Wide(Name));
    }
    std::sort(Expected.begin(), Expected.end());
    // Comparing the whole list also catches a temporary file left behind by a save.
    EXPECT_EQ(Listing(FolderName), Expected) << "the folder holds exactly these names, no replacement characters";

    const std::string Sub = FolderName + "\\\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80"; // フォルダ
    ASSERT_TRUE(CreateDirectoryW(Wide(Sub).c_str(), nullptr));
    EXPECT_FALSE(FileExistsUtf8(Sub)) << "a folder is not a file";
    ASSERT_TRUE(Save({1, 2, 3}, Sub + "\\" + Names[0]));
    EXPECT_EQ(Content(Sub + "\\" + Names[0]), (Bytes{1, 2, 3}));
}

TEST(WindowsNames, PathsLongerThan260Characters)
{
    testutil::TTempDir Dir;
    std::string Path = Folder(Dir);
    std::vector<std::string> Folders;
    // Three levels add 3 * 121 = 363 characters, which takes the path beyond MAX_PATH while each
    // single name stays well below 255. CreateDirectoryW needs Prefix for such a path.
    for (char C : {'a', 'b', 'c'}) {
        Path += "\\" + std::string(120, C);
        ASSERT_TRUE(CreateDirectoryW(Wide(Prefix + Path).c_str(), nullptr)) << Path;
        Folders.push_back(Path);
    }
    // A name of 250 characters: the temporary file beside it must still fit
    // into the 255 characters that one name may have.
    const std::string Name = Path + "\\" + std::string(243, 'x') + "\xE5\x86\x99\xE7\x9C\x9F.jpeg";
    ASSERT_GT(Wide(Name).size(), 260u);

    const Bytes Written = testutil::Pattern(100000, 5);
    ASSERT_TRUE(Save(Written, Name));
    EXPECT_TRUE(FileExistsUtf8(Name));
    bool Ok = false;
    EXPECT_EQ(Load(Name, Ok), Written);
    EXPECT_TRUE(Ok);
    // The first save met no file of this name; this one has to replace an existing file by its
    // long path.
    ASSERT_TRUE(Save({9}, Name)) << "saving over it again";
    EXPECT_EQ(Content(Name), (Bytes{9}));
    EXPECT_EQ(Listing(Path).size(), 1u) << "no temporary file left";

    {
        // The block closes the handle before Content opens the file, since a file held by
        // LongPathFileCreate cannot be opened a second time.
        TOpened Created(LongPathFileCreate(Name));
        ASSERT_TRUE(Created.Valid());
    }
    EXPECT_TRUE(Content(Name).empty()) << "LongPathFileCreate empties the existing file";

    // The standard library below us may not cope with such names; clear them here.
    EXPECT_TRUE(DeleteFileW(Wide(Prefix + Name).c_str()));
    // RemoveDirectoryW takes only empty folders, so the file goes first and then the folders from
    // the deepest up.
    for (auto It = Folders.rbegin(); It != Folders.rend(); ++It)
        EXPECT_TRUE(RemoveDirectoryW(Wide(Prefix + *It).c_str())) << *It;
}

TEST(WindowsNames, ANameThatCarriesThePrefixGetsNoSecondOne)
{
    testutil::TTempDir Dir;
    const std::string Plain = Folder(Dir) + "\\photo.jpg";
    // Plain is already absolute and uses backslashes, so the prefixed form is a name that Windows
    // accepts as it stands.
    const std::string Prefixed = Prefix + Plain;
    ASSERT_TRUE(Save({7, 8}, Prefixed));
    EXPECT_TRUE(FileExistsUtf8(Prefixed));
    bool Ok = false;
    EXPECT_EQ(Load(Prefixed, Ok), (Bytes{7, 8}));
    EXPECT_TRUE(Ok);
    TOpened Open(LongPathFileOpen(Prefixed, 0));
    EXPECT_TRUE(Open.Valid());

    // What a second prefix would do: the system takes it literally and fails.
    const HANDLE Doubled = CreateFileW(Wide(Prefix + Prefixed).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(Doubled, INVALID_HANDLE_VALUE);
    if (Doubled != INVALID_HANDLE_VALUE)
        CloseHandle(Doubled);
}

TEST(WindowsNames, ForwardSlashesAndRelativeNamesAreResolvedBeforeThePrefix)
{
    testutil::TTempDir Dir;
    const std::string FolderName = Folder(Dir);
    ASSERT_TRUE(CreateDirectoryW(Wide(FolderName + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(Save({1, 2, 3}, FolderName + "\\sub\\a.jpg"));

    std::string Slashed = FolderName + "/sub/a.jpg";
    // FolderName brings its own backslashes; replacing them too leaves a path without a single
    // one, drive part included.
    std::replace(Slashed.begin(), Slashed.end(), '\\', '/');
    bool Ok = false;
    EXPECT_EQ(Load(Slashed, Ok), (Bytes{1, 2, 3})) << Slashed;
    EXPECT_TRUE(Ok) << Slashed;
    // Behind the prefix Windows would look for entries literally called ".." and ".", so the file
    // is found only if the dots are resolved first.
    EXPECT_TRUE(FileExistsUtf8(FolderName + "\\sub\\..\\sub\\.\\a.jpg"));

    wchar_t Previous[MAX_PATH * 4];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH * 4, Previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(Wide(FolderName).c_str()));
    // The current directory belongs to the whole process. Results are kept in variables and judged
    // after it is restored, and Windows would not let the temporary folder be removed while it is
    // current.
    const bool Saved = Save({4, 5}, "sub\\b.jpg");
    const Bytes Loaded = Load("sub/a.jpg", Ok);
    SetCurrentDirectoryW(Previous);
    EXPECT_TRUE(Saved);
    EXPECT_EQ(Content(FolderName + "\\sub\\b.jpg"), (Bytes{4, 5}));
    EXPECT_EQ(Loaded, (Bytes{1, 2, 3}));
}

TEST(WindowsOpen, AccessCodes)
{
    testutil::TTempDir Dir;
    const std::string Name = Folder(Dir) + "\\a.jpg";
    ASSERT_TRUE(Save({1, 2, 3}, Name));
    struct Case {
        uint32_t Mode;
        bool CanRead, CanWrite;
    };
    // The low digit selects the access: 0 reads, 1 writes, 2 does both. With 3 the open still
    // succeeds, but neither reading nor writing works.
    const Case Cases[] = {
        {0, true, false},
        {1, false, true},
        {2, true, true},
        {3, false, false},
    };
    for (const auto& C : Cases) {
        TOpened F(LongPathFileOpen(Name, C.Mode));
        ASSERT_TRUE(F.Valid()) << "mode " << C.Mode;
        uint8_t Byte = 0;
        EXPECT_EQ(FileRead(F.Handle, &Byte, 1) == 1, C.CanRead) << "mode " << C.Mode;
        // A successful read has moved the position to 1. Going back makes the write replace the
        // first byte, so the file keeps its three bytes for the next case.
        FileSeek(F.Handle, 0, 0);
        EXPECT_EQ(FileWrite(F.Handle, &Byte, 1) == 1, C.CanWrite) << "mode " << C.Mode;
    }
    EXPECT_EQ(LongPathFileOpen(Folder(Dir) + "\\missing.jpg", 0), InvalidFileHandle) << "OPEN_EXISTING";
}

TEST(WindowsOpen, SharingCodes)
{
    testutil::TTempDir Dir;
    const std::string Name = Folder(Dir) + "\\a.jpg";
    ASSERT_TRUE(Save({1}, Name));
    // The second open succeeds only when each handle shares what the other asks for.
    struct Case {
        uint32_t First, Second;
        bool SecondOpens;
    };
    // The high digit selects the sharing: 0 and 1 nothing, 2 reading, 3 writing, 4 both. For 0x41
    // then 0x30, the second's reading is covered by the first's 4 and the first's writing by the
    // second's 3, so both can be open.
    const Case Cases[] = {
        {0x00, 0x00, false}, // LoadFileToStream's mode: read, no sharing
        {0x00, 0x40, false},
        {0x10, 0x40, false}, // sharing code 1 shares nothing either
        {0x20, 0x20, true},  // both read and share reading
        {0x20, 0x21, false}, // the first shares reading only; the second writes
        {0x30, 0x20, false}, // the first shares writing only; the second reads
        {0x41, 0x30, true},  // write sharing both, then read sharing writing
        {0x40, 0x02, false}, // the second shares nothing while the first reads
        {0x42, 0x42, true},
    };
    for (const auto& C : Cases) {
        // Both handles close at the end of each pass; one left open would decide the next case.
        TOpened First(LongPathFileOpen(Name, C.First));
        ASSERT_TRUE(First.Valid()) << std::hex << C.First;
        TOpened Second(LongPathFileOpen(Name, C.Second));
        EXPECT_EQ(Second.Valid(), C.SecondOpens) << std::hex << C.First << " then " << C.Second;
        if (!C.SecondOpens) {
            // This shows that sharing caused the refusal, not a bad path. The error code must be
            // read before another system call can replace it.
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << std::hex << C.First << " then " << C.Second;
        }
    }
}

TEST(WindowsOpen, AFileBeingLoadedOrCreatedCannotBeOpenedAgain)
{
    testutil::TTempDir Dir;
    const std::string Name = Folder(Dir) + "\\held.jpg";
    ASSERT_TRUE(Save({1, 2, 3}, Name));
    {
        TOpened Held(LongPathFileOpen(Name, 0));
        ASSERT_TRUE(Held.Valid());
        TMemoryStream S;
        // The stream starts with content of its own, so a failed load that cleared it would be
        // noticed.
        testutil::Fill(S, {9});
        EXPECT_FALSE(LoadFileToStream(S, Name));
        EXPECT_EQ(testutil::StreamBytes(S), (Bytes{9})) << "the stream is unchanged";
        // Starts as true, so a false can come only from Content.
        bool Opened = true;
        Content(Name, &Opened);
        EXPECT_FALSE(Opened) << "not even for reading with full sharing";
    }
    {
        TOpened Created(LongPathFileCreate(Name));
        ASSERT_TRUE(Created.Valid());
        EXPECT_EQ(FileWrite(Created.Handle, "ab", 2), 2);
        // After the write the position is 2, at the end of the file, and a read from there would
        // return nothing.
        EXPECT_EQ(FileSeek(Created.Handle, 0, 0), 0);
        char Back[2] = {};
        EXPECT_EQ(FileRead(Created.Handle, Back, 2), 2) << "created with read and write access";
        EXPECT_EQ(std::string(Back, 2), "ab");
        // 0x40 shares everything, so the refusal must come from the handle that created the file.
        TOpened Second(LongPathFileOpen(Name, 0x40));
        EXPECT_FALSE(Second.Valid());
    }
    bool Ok = false;
    EXPECT_EQ(Load(Name, Ok), (Bytes{'a', 'b'}));
    EXPECT_TRUE(Ok);
}

TEST(WindowsSave, SavingOverAFileReplacesItWhole)
{
    testutil::TTempDir Dir;
    const std::string FolderName = Folder(Dir);
    const std::string Name = FolderName + "\\photo.jpg";
    ASSERT_TRUE(Save(testutil::Pattern(50000, 1), Name));
    // Going from 50000 bytes to 10 shows that nothing of the longer content survives; writing in
    // place without cutting the file would leave 49990 old bytes.
    ASSERT_TRUE(Save(testutil::Pattern(10, 2), Name));
    EXPECT_EQ(Content(Name), testutil::Pattern(10, 2));
    // An empty stream is valid content: the save must succeed and leave a file of zero length,
    // which Opened tells from a missing one.
    ASSERT_TRUE(Save({}, Name));
    bool Opened = false;
    EXPECT_TRUE(Content(Name, &Opened).empty());
    EXPECT_TRUE(Opened);
    EXPECT_EQ(Listing(FolderName), std::vector<std::wstring>{L"photo.jpg"});
}

namespace {

// A source that delivers its first block and then fails, as a stream over a
// vanishing network file would.
class TFailingStream : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override
    {
        // A position above zero means that a block has been delivered, so the second read in a row
        // throws.
        if (Position_ > 0)
            throw EReadError();
        std::fill_n(static_cast<uint8_t*>(Buffer), Count, uint8_t(0xAB));
        Position_ += Count;
        return Count;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
    {
        Position_ = Origin == TSeekOrigin::soBeginning ? Offset : Position_ + Offset;
        return Position_;
    }
    // Promises 1048576 bytes, so a copy that works in smaller blocks has to come back for a second
    // read and meets the exception.
    int64_t GetSize() override { return 1 << 20; }

private:
    int64_t Position_ = 0;
};

} // namespace

TEST(WindowsSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    testutil::TTempDir Dir;
    const std::string FolderName = Folder(Dir);
    const std::string Name = FolderName + "\\photo.jpg";
    const Bytes Old = testutil::Pattern(3000, 4);

    enum class How { HeldOpen, SourceFails };
    for (How Case : {How::HeldOpen, How::SourceFails}) {
        SCOPED_TRACE(Case == How::HeldOpen ? "target held open without sharing" : "source fails half-way");
        // Written anew in each pass, so one case does not depend on what the other left.
        ASSERT_TRUE(Save(Old, Name));
        std::string Error;
        switch (Case) {
        case How::HeldOpen: {
            // Held lives until the break leaves this block; only then can Content open the file
            // for the checks below.
            TOpened Held(LongPathFileOpen(Name, 0));
            ASSERT_TRUE(Held.Valid());
            EXPECT_FALSE(Save(testutil::Pattern(5000, 6), Name, &Error));
            EXPECT_FALSE(Error.empty());
            break;
        }
        case How::SourceFails: {
            TFailingStream Source;
            // An error of the source comes through as the exception itself, whereas a target that
            // cannot be replaced gives false and a text in Error.
            EXPECT_THROW(SaveStreamToFile(Source, Name), EReadError);
            break;
        }
        }
        EXPECT_EQ(Content(Name), Old);
        EXPECT_EQ(Listing(FolderName), std::vector<std::wstring>{L"photo.jpg"});
    }
}
