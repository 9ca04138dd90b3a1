// minipic.exe from the outside, started through the wide-character process
// API as a Windows shell would: Japanese names and paths longer than 260
// characters on the command line, --out-dir, --in-place, files that another
// program holds open, and the exit status.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/MarkerWalk.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "platform/FileIO.h"
#include "platform/JpegImage.h"

using testutil::Bytes;

namespace {

std::wstring Wide(const std::string& Utf8)
{
    const std::u16string w = Utf8ToWide(Utf8);
    return std::wstring(w.begin(), w.end());
}

std::string Narrow(const std::wstring& W)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, W.c_str(), int(W.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, W.c_str(), int(W.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

// A file below a test folder as the plain wide API takes it past 260
// characters: absolute, backslashes only, the long-path prefix.
std::wstring Long(const testutil::TTempDir& Dir, const std::string& Rel = "")
{
    std::filesystem::path p = Rel.empty() ? Dir.Path() : Dir.Path() / testutil::FromUtf8(Rel);
    return L"\\\\?\\" + p.make_preferred().wstring();
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& Arg)
{
    if (!Arg.empty() && Arg.find_first_of(L" \t\"") == std::wstring::npos)
        return Arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (const wchar_t c : Arg) {
        if (c == L'\\') {
            ++slashes;
        } else if (c == L'"') {
            out.append(slashes + 1, L'\\');
            slashes = 0;
        } else {
            slashes = 0;
        }
        out += c;
    }
    out.append(slashes, L'\\');
    return out + L"\"";
}

struct TRun {
    DWORD Status = DWORD(-1);
    std::string Out;
    std::string Err;
};

void DrainPipe(HANDLE Pipe, std::string& Sink)
{
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(Pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        Sink.append(buffer, got);
    CloseHandle(Pipe);
}

// Runs minipic.exe with Args (UTF-8) in WorkDir; both output streams go to
// pipes, read together so that neither can fill up and stop the program.
TRun RunMinipic(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir)
{
    const std::filesystem::path exe = std::filesystem::absolute(testutil::FromUtf8(MINIPIC_CLI_PATH)).make_preferred();
    std::wstring command = Quote(exe.wstring());
    for (const auto& a : Args)
        command += L" " + Quote(Wide(a));

    TRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        return run;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    const std::wstring dir = WorkDir.wstring();
    const BOOL started = CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
        dir.c_str(), &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(nul);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        ADD_FAILURE() << "cannot start " << MINIPIC_CLI_PATH << ": error " << GetLastError();
        return run;
    }
    std::thread errReader(DrainPipe, errRead, std::ref(run.Err));
    DrainPipe(outRead, run.Out);
    errReader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.Status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

Bytes Content(const std::wstring& LongName)
{
    Bytes out;
    const HANDLE h = CreateFileW(LongName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    uint8_t block[65536];
    DWORD got = 0;
    while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0)
        out.insert(out.end(), block, block + got);
    CloseHandle(h);
    return out;
}

// Every file below Folder (UTF-8, '/' between names) with its bytes; folders
// map to a marker. Listed through the prefixed wide API, so that names past
// 260 characters are seen as well.
void Snapshot(const std::wstring& Folder, const std::string& Rel, std::map<std::string, Bytes>& Out)
{
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW((Folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::string rel = Rel + Narrow(name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Out[rel] = testutil::Text("<folder>");
            Snapshot(Folder + L"\\" + name, rel + "/", Out);
        } else {
            Out[rel] = Content(Folder + L"\\" + name);
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

std::map<std::string, Bytes> Snapshot(const testutil::TTempDir& Dir)
{
    std::map<std::string, Bytes> out;
    Snapshot(Long(Dir), "", out);
    return out;
}

// The files that appeared between two snapshots; fails on any that changed or vanished.
std::set<std::string> Created(const std::map<std::string, Bytes>& Before, const std::map<std::string, Bytes>& After)
{
    std::set<std::string> created;
    for (const auto& [name, bytes] : After) {
        const auto old = Before.find(name);
        if (old == Before.end())
            created.insert(name);
        else
            EXPECT_TRUE(old->second == bytes) << name << " changed";
    }
    for (const auto& [name, bytes] : Before)
        EXPECT_TRUE(After.count(name)) << name << " vanished";
    return created;
}

// The compressed picture from the start-of-scan marker to the end.
Bytes PictureData(const Bytes& B)
{
    const markerwalk::TWalk walk = markerwalk::Walk(B);
    return walk.ReachedSos() ? Bytes(B.begin() + std::ptrdiff_t(walk.Sos()->Offset), B.end()) : Bytes{};
}

// Width and height of the Exif thumbnail, decoded with the picture class; 0 x 0 without one.
std::pair<int, int> ThumbnailSize(const Bytes& File)
{
    TMemoryStream stream;
    testutil::Fill(stream, File);
    TExifData exif;
    exif.LoadFromStream(stream);
    if (exif.Thumbnail.Size() == 0)
        return {0, 0};
    TJpegImage picture;
    exif.Thumbnail.SetPosition(0);
    picture.LoadFromStream(exif.Thumbnail);
    return {picture.Width(), picture.Height()};
}

const std::string Japanese = "日本語の写真";                 // "photo in Japanese"
const std::string JapaneseFolder = "写真集";                 // "photo album"
const std::string JapaneseOut = "出力";                      // "output"
const std::string Broken = "壊れた";                         // "broken"
// Three folders of 80 characters: every name below passes 260 characters.
const std::string Deep = std::string(80, 'a') + "/" + std::string(80, 'b') + "/" + std::string(80, 'c');
const std::string DeepPhoto = Deep + "/長い道の写真.jpg";      // "photo at the end of a long path"

void Put(const testutil::TTempDir& Dir, const std::string& Rel, const Bytes& Content)
{
    std::wstring folder = Long(Dir, Rel);
    folder.resize(folder.find_last_of(L'\\'));
    // One level at a time below the drive ("\\\\?\\C:\\").
    for (size_t at = folder.find(L'\\', 7); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const HANDLE h = CreateFileW(Long(Dir, Rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Rel << ": error " << GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile(h, Content.data(), DWORD(Content.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(ok && written == Content.size()) << Rel;
}

// The folder every case starts from.
void MakeFolder(const testutil::TTempDir& Dir)
{
    const auto corpus = [](const char* Name) { return testutil::ReadFile(testutil::CorpusDir() / Name); };
    Put(Dir, "land.jpg", corpus("orientation/landscape_1.jpg")); // 600 x 450
    Put(Dir, Japanese + ".jpg", corpus("Canon_40D.jpg"));
    Put(Dir, JapaneseFolder + "/a.jpg", corpus("Nikon_D70.jpg"));
    Put(Dir, DeepPhoto, corpus("orientation/portrait_1.jpg"));  // 450 x 600
    Put(Dir, Broken + ".jpg", testutil::Text("this is no JPEG data at all"));
    CreateDirectoryW(Long(Dir, JapaneseOut).c_str(), nullptr);
}

} // namespace

TEST(WindowsCli, Invocations)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        DWORD Status;
        std::set<std::string> Created;
        std::vector<std::string> ErrHas = {};
    };
    const std::string deepOut = Deep + "/" + JapaneseOut;
    const TCase cases[] = {
        {"one file", {"land.jpg"}, 0, {"land(1).jpg"}},
        {"a Japanese name", {Japanese + ".jpg"}, 0, {Japanese + "(1).jpg"}},
        {"a Japanese folder into a Japanese --out-dir", {"--out-dir", JapaneseOut, JapaneseFolder, "land.jpg"}, 0,
         {JapaneseOut + "/a(1).jpg", JapaneseOut + "/land(1).jpg"}},
        {"a name past 260 characters", {DeepPhoto}, 0, {Deep + "/長い道の写真(1).jpg"}},
        {"-r reaches it", {"-r", "--strip", "a" + std::string(79, 'a')}, 0, {Deep + "/長い道の写真(1).jpg"}},
        {"an --out-dir past 260 characters", {"--out-dir", Deep, "land.jpg"}, 0, {Deep + "/land(1).jpg"}},
        {"failures: exit status 1, one line each naming the file",
         {"land.jpg", Broken + ".jpg", "missing.jpg"}, 1, {"land(1).jpg"},
         {Broken + ".jpg: cannot be decoded", "missing.jpg: cannot be opened"}},
        {"a usage error: exit status 2, nothing done", {"-q", "0", "land.jpg"}, 2, {}, {"--quality"}},
        {"no path: exit status 2", {}, 2, {}, {"PATH is required"}},
        {"an --out-dir that does not exist: exit status 2", {"--out-dir", "nowhere", "land.jpg"}, 2, {}, {"nowhere"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TTempDir dir;
        MakeFolder(dir);
        const auto before = Snapshot(dir);
        const TRun run = RunMinipic(c.Args, dir.Path());
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        const std::set<std::string> created = Created(before, Snapshot(dir));
        EXPECT_EQ(created, c.Created);
        for (const auto& name : created) {
            const Bytes result = Content(Long(dir, name));
            TMemoryStream stream;
            testutil::Fill(stream, result);
            EXPECT_TRUE(IsDecodableJpeg(stream)) << name;
        }
        for (const auto& text : c.ErrHas)
            EXPECT_NE(run.Err.find(text), std::string::npos) << run.Err;
        if (c.Status == 0) {
            EXPECT_EQ(run.Err, "");
        }
    }
}

// The names in the JSON report are the UTF-8 names given, and the thumbnail
// it describes is the one in the file written.
TEST(WindowsCli, JsonReportsJapaneseAndLongNamesAsGiven)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    testutil::TTempDir dir;
    MakeFolder(dir);
    const TRun run = RunMinipic({"--json", "-j", "2", Japanese + ".jpg", DeepPhoto}, dir.Path());
    ASSERT_EQ(run.Status, 0u) << run.Err;
    const std::string outputs[] = {Japanese + "(1).jpg", Deep + "/長い道の写真(1).jpg"};
    const std::string inputs[] = {Japanese + ".jpg", DeepPhoto};
    std::istringstream lines(run.Out);
    std::string line;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << run.Out;
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j.at("status"), "ok");
        EXPECT_EQ(testutil::FromUtf8(j.at("input").get<std::string>()), testutil::FromUtf8(inputs[i]));
        EXPECT_EQ(testutil::FromUtf8(j.at("output").get<std::string>()).lexically_normal(),
                  testutil::FromUtf8(outputs[i]).lexically_normal());
        const auto size = ThumbnailSize(Content(Long(dir, outputs[i])));
        EXPECT_EQ(j.at("thumbnail").at("width"), size.first);
        EXPECT_EQ(j.at("thumbnail").at("height"), size.second);
        EXPECT_GT(size.first, 0);
    }
}

// --in-place replaces the original whole, keeps its picture data, and leaves
// no temporary file, on a Japanese name past 260 characters as anywhere.
TEST(WindowsCli, InPlaceOnAJapaneseNamePast260Characters)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "--strip" : "thumbnail");
        testutil::TTempDir dir;
        MakeFolder(dir);
        const std::wstring target = Long(dir, DeepPhoto);
        const Bytes original = Content(target);
        auto before = Snapshot(dir);
        std::vector<std::string> args = {"--in-place", DeepPhoto};
        if (strip)
            args.insert(args.begin(), "--strip");
        const TRun run = RunMinipic(args, dir.Path());
        EXPECT_EQ(run.Status, 0u) << run.Err;
        const Bytes result = Content(target);
        EXPECT_FALSE(result == original);
        EXPECT_TRUE(PictureData(result) == PictureData(original));
        EXPECT_FALSE(PictureData(result).empty());
        EXPECT_EQ(ThumbnailSize(result), (strip ? std::pair{0, 0} : std::pair{135, 180}));
        auto after = Snapshot(dir);
        after.erase(DeepPhoto);
        before.erase(DeepPhoto);
        EXPECT_TRUE(after == before); // nothing else written
    }
}

// A photo that another program holds open is a failure of that file alone:
// reported with exit status 1, the file itself unchanged and nothing left
// behind, while the other files of the batch are done.
TEST(WindowsCli, AFileHeldOpenElsewhereFailsAloneAndStaysWhole)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    struct TCase {
        const char* Name;
        DWORD Share; // what the other program lets others do with the file
        std::vector<std::string> Args;
        std::set<std::string> Created;
        const char* Reason;
    };
    const TCase cases[] = {
        {"no sharing: it cannot be read", 0, {"land.jpg", Japanese + ".jpg"}, {Japanese + "(1).jpg"},
         "land.jpg: cannot be opened"},
        {"no sharing, --in-place", 0, {"--in-place", "land.jpg"}, {}, "land.jpg: cannot be opened"},
        // A photo is read with a handle that shares nothing, so that nobody
        // changes it half-way: a reader that shares reading keeps it out too.
        {"shared for reading, --in-place", FILE_SHARE_READ, {"--in-place", "land.jpg"}, {},
         "land.jpg: cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TTempDir dir;
        MakeFolder(dir);
        const auto before = Snapshot(dir);
        const HANDLE held = CreateFileW(Long(dir, "land.jpg").c_str(), GENERIC_READ, c.Share,
            nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const TRun run = RunMinipic(c.Args, dir.Path());
        CloseHandle(held);
        EXPECT_EQ(run.Status, 1u);
        EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
        EXPECT_EQ(Created(before, Snapshot(dir)), c.Created);
    }
}
