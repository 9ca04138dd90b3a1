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

const std::string Prefix = "\\\\?\\";

std::wstring Wide(const std::string& Utf8)
{
    const std::u16string w = Utf8ToWide(Utf8);
    return std::wstring(w.begin(), w.end());
}

// The temporary folder as the system's dialogs name things: absolute, backslashes.
std::string Folder(const testutil::TTempDir& Dir)
{
    return testutil::Utf8(Dir.Path().lexically_normal().make_preferred());
}

// The names in a folder as the system lists them.
std::vector<std::wstring> Listing(const std::string& Folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found {};
    const HANDLE find = FindFirstFileW(Wide(Prefix + Folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// The whole content of a file, read with the plain wide API; empty on failure.
Bytes Content(const std::string& Name, bool* Opened = nullptr)
{
    const HANDLE h = CreateFileW(Wide(Prefix + Name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Opened)
        *Opened = h != INVALID_HANDLE_VALUE;
    Bytes out;
    if (h == INVALID_HANDLE_VALUE)
        return out;
    uint8_t block[4096];
    DWORD got = 0;
    while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0)
        out.insert(out.end(), block, block + got);
    CloseHandle(h);
    return out;
}

bool Save(const Bytes& B, const std::string& Name, std::string* Error = nullptr)
{
    TMemoryStream s;
    testutil::Fill(s, B);
    return SaveStreamToFile(s, Name, Error);
}

Bytes Load(const std::string& Name, bool& Ok)
{
    TMemoryStream s;
    Ok = LoadFileToStream(s, Name);
    return testutil::StreamBytes(s);
}

Bytes Pattern(size_t N, uint8_t Seed)
{
    Bytes b(N);
    for (size_t i = 0; i < N; ++i)
        b[i] = uint8_t(Seed + i * 7);
    return b;
}

// Closes a handle that a test opened.
struct TOpened {
    TFileHandle Handle;
    explicit TOpened(TFileHandle H) : Handle(H) {}
    ~TOpened()
    {
        if (Handle != InvalidFileHandle)
            FileClose(Handle);
    }
    TOpened(const TOpened&) = delete;
    TOpened& operator=(const TOpened&) = delete;
    bool Valid() const { return Handle != InvalidFileHandle; }
};

} // namespace

TEST(WindowsNames, UnicodeNamesReachTheSystemAsTheyAre)
{
    testutil::TTempDir dir;
    const std::string folder = Folder(dir);
    const std::string names[] = {
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F.jpg", // 日本語の写真
        "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC3\xA0 S\xC3\xA3o Paulo.JPEG",             // accented
        "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6 \xF0\x9F\x98\x80.jpg",                 // 𠮷野家 😀, above U+FFFF
    };
    std::vector<std::wstring> expected;
    for (const auto& name : names) {
        const std::string path = folder + "\\" + name;
        const Bytes content = Pattern(700, uint8_t(name.size()));
        ASSERT_TRUE(Save(content, path)) << name;
        EXPECT_TRUE(FileExistsUtf8(path)) << name;
        bool opened = false;
        EXPECT_EQ(Content(path, &opened), content) << name;
        EXPECT_TRUE(opened) << "the plain wide API finds the file under its name: " << name;
        bool ok = false;
        EXPECT_EQ(Load(path, ok), content) << name;
        EXPECT_TRUE(ok) << name;
        expected.push_back(Wide(name));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(folder), expected) << "the folder holds exactly these names, no replacement characters";

    const std::string sub = folder + "\\\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80"; // フォルダ
    ASSERT_TRUE(CreateDirectoryW(Wide(sub).c_str(), nullptr));
    EXPECT_FALSE(FileExistsUtf8(sub)) << "a folder is not a file";
    ASSERT_TRUE(Save({1, 2, 3}, sub + "\\" + names[0]));
    EXPECT_EQ(Content(sub + "\\" + names[0]), (Bytes{1, 2, 3}));
}

TEST(WindowsNames, PathsLongerThan260Characters)
{
    testutil::TTempDir dir;
    std::string path = Folder(dir);
    std::vector<std::string> folders;
    for (char c : {'a', 'b', 'c'}) {
        path += "\\" + std::string(120, c);
        ASSERT_TRUE(CreateDirectoryW(Wide(Prefix + path).c_str(), nullptr)) << path;
        folders.push_back(path);
    }
    // A name of 250 characters: the temporary file beside it must still fit
    // into the 255 characters that one name may have.
    const std::string name = path + "\\" + std::string(243, 'x') + "\xE5\x86\x99\xE7\x9C\x9F.jpeg";
    ASSERT_GT(Wide(name).size(), 260u);

    const Bytes content = Pattern(100000, 5);
    ASSERT_TRUE(Save(content, name));
    EXPECT_TRUE(FileExistsUtf8(name));
    bool ok = false;
    EXPECT_EQ(Load(name, ok), content);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(Save({9}, name)) << "saving over it again";
    EXPECT_EQ(Content(name), (Bytes{9}));
    EXPECT_EQ(Listing(path).size(), 1u) << "no temporary file left";

    {
        TOpened created(LongPathFileCreate(name));
        ASSERT_TRUE(created.Valid());
    }
    EXPECT_TRUE(Content(name).empty()) << "LongPathFileCreate empties the existing file";

    // The standard library below us may not cope with such names; clear them here.
    EXPECT_TRUE(DeleteFileW(Wide(Prefix + name).c_str()));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        EXPECT_TRUE(RemoveDirectoryW(Wide(Prefix + *it).c_str())) << *it;
}

TEST(WindowsNames, ANameThatCarriesThePrefixGetsNoSecondOne)
{
    testutil::TTempDir dir;
    const std::string plain = Folder(dir) + "\\photo.jpg";
    const std::string prefixed = Prefix + plain;
    ASSERT_TRUE(Save({7, 8}, prefixed));
    EXPECT_TRUE(FileExistsUtf8(prefixed));
    bool ok = false;
    EXPECT_EQ(Load(prefixed, ok), (Bytes{7, 8}));
    EXPECT_TRUE(ok);
    TOpened open(LongPathFileOpen(prefixed, 0));
    EXPECT_TRUE(open.Valid());

    // What a second prefix would do: the system takes it literally and fails.
    const HANDLE doubled = CreateFileW(Wide(Prefix + prefixed).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(doubled, INVALID_HANDLE_VALUE);
    if (doubled != INVALID_HANDLE_VALUE)
        CloseHandle(doubled);
}

TEST(WindowsNames, ForwardSlashesAndRelativeNamesAreResolvedBeforeThePrefix)
{
    testutil::TTempDir dir;
    const std::string folder = Folder(dir);
    ASSERT_TRUE(CreateDirectoryW(Wide(folder + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(Save({1, 2, 3}, folder + "\\sub\\a.jpg"));

    std::string slashed = folder + "/sub/a.jpg";
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    bool ok = false;
    EXPECT_EQ(Load(slashed, ok), (Bytes{1, 2, 3})) << slashed;
    EXPECT_TRUE(ok) << slashed;
    EXPECT_TRUE(FileExistsUtf8(folder + "\\sub\\..\\sub\\.\\a.jpg"));

    wchar_t previous[MAX_PATH * 4];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH * 4, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(Wide(folder).c_str()));
    const bool saved = Save({4, 5}, "sub\\b.jpg");
    const Bytes loaded = Load("sub/a.jpg", ok);
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(saved);
    EXPECT_EQ(Content(folder + "\\sub\\b.jpg"), (Bytes{4, 5}));
    EXPECT_EQ(loaded, (Bytes{1, 2, 3}));
}

TEST(WindowsOpen, AccessCodes)
{
    testutil::TTempDir dir;
    const std::string name = Folder(dir) + "\\a.jpg";
    ASSERT_TRUE(Save({1, 2, 3}, name));
    struct Case {
        uint32_t mode;
        bool canRead, canWrite;
    };
    const Case cases[] = {
        {0, true, false},
        {1, false, true},
        {2, true, true},
        {3, false, false},
    };
    for (const auto& c : cases) {
        TOpened f(LongPathFileOpen(name, c.mode));
        ASSERT_TRUE(f.Valid()) << "mode " << c.mode;
        uint8_t byte = 0;
        EXPECT_EQ(FileRead(f.Handle, &byte, 1) == 1, c.canRead) << "mode " << c.mode;
        FileSeek(f.Handle, 0, 0);
        EXPECT_EQ(FileWrite(f.Handle, &byte, 1) == 1, c.canWrite) << "mode " << c.mode;
    }
    EXPECT_EQ(LongPathFileOpen(Folder(dir) + "\\missing.jpg", 0), InvalidFileHandle) << "OPEN_EXISTING";
}

TEST(WindowsOpen, SharingCodes)
{
    testutil::TTempDir dir;
    const std::string name = Folder(dir) + "\\a.jpg";
    ASSERT_TRUE(Save({1}, name));
    // The second open succeeds only when each handle shares what the other asks for.
    struct Case {
        uint32_t first, second;
        bool secondOpens;
    };
    const Case cases[] = {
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
    for (const auto& c : cases) {
        TOpened first(LongPathFileOpen(name, c.first));
        ASSERT_TRUE(first.Valid()) << std::hex << c.first;
        TOpened second(LongPathFileOpen(name, c.second));
        EXPECT_EQ(second.Valid(), c.secondOpens) << std::hex << c.first << " then " << c.second;
        if (!c.secondOpens) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << std::hex << c.first << " then " << c.second;
        }
    }
}

TEST(WindowsOpen, AFileBeingLoadedOrCreatedCannotBeOpenedAgain)
{
    testutil::TTempDir dir;
    const std::string name = Folder(dir) + "\\held.jpg";
    ASSERT_TRUE(Save({1, 2, 3}, name));
    {
        TOpened held(LongPathFileOpen(name, 0));
        ASSERT_TRUE(held.Valid());
        TMemoryStream s;
        testutil::Fill(s, {9});
        EXPECT_FALSE(LoadFileToStream(s, name));
        EXPECT_EQ(testutil::StreamBytes(s), (Bytes{9})) << "the stream is unchanged";
        bool opened = true;
        Content(name, &opened);
        EXPECT_FALSE(opened) << "not even for reading with full sharing";
    }
    {
        TOpened created(LongPathFileCreate(name));
        ASSERT_TRUE(created.Valid());
        EXPECT_EQ(FileWrite(created.Handle, "ab", 2), 2);
        EXPECT_EQ(FileSeek(created.Handle, 0, 0), 0);
        char back[2] = {};
        EXPECT_EQ(FileRead(created.Handle, back, 2), 2) << "created with read and write access";
        EXPECT_EQ(std::string(back, 2), "ab");
        TOpened second(LongPathFileOpen(name, 0x40));
        EXPECT_FALSE(second.Valid());
    }
    bool ok = false;
    EXPECT_EQ(Load(name, ok), (Bytes{'a', 'b'}));
    EXPECT_TRUE(ok);
}

TEST(WindowsSave, SavingOverAFileReplacesItWhole)
{
    testutil::TTempDir dir;
    const std::string folder = Folder(dir);
    const std::string name = folder + "\\photo.jpg";
    ASSERT_TRUE(Save(Pattern(50000, 1), name));
    ASSERT_TRUE(Save(Pattern(10, 2), name));
    EXPECT_EQ(Content(name), Pattern(10, 2));
    ASSERT_TRUE(Save({}, name));
    bool opened = false;
    EXPECT_TRUE(Content(name, &opened).empty());
    EXPECT_TRUE(opened);
    EXPECT_EQ(Listing(folder), std::vector<std::wstring>{L"photo.jpg"});
}

namespace {

// A source that delivers its first block and then fails, as a stream over a
// vanishing network file would.
class TFailingStream : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override
    {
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
    int64_t GetSize() override { return 1 << 20; }

private:
    int64_t Position_ = 0;
};

} // namespace

TEST(WindowsSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    testutil::TTempDir dir;
    const std::string folder = Folder(dir);
    const std::string name = folder + "\\photo.jpg";
    const Bytes old = Pattern(3000, 4);

    enum class How { HeldOpen, SourceFails };
    for (How how : {How::HeldOpen, How::SourceFails}) {
        SCOPED_TRACE(how == How::HeldOpen ? "target held open without sharing" : "source fails half-way");
        ASSERT_TRUE(Save(old, name));
        std::string error;
        switch (how) {
        case How::HeldOpen: {
            TOpened held(LongPathFileOpen(name, 0));
            ASSERT_TRUE(held.Valid());
            EXPECT_FALSE(Save(Pattern(5000, 6), name, &error));
            EXPECT_FALSE(error.empty());
            break;
        }
        case How::SourceFails: {
            TFailingStream source;
            EXPECT_THROW(SaveStreamToFile(source, name), EReadError);
            break;
        }
        }
        EXPECT_EQ(Content(name), old);
        EXPECT_EQ(Listing(folder), std::vector<std::wstring>{L"photo.jpg"});
    }
}
