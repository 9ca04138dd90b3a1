// minipic.exe from the outside, started through the wide-character process
// API as a Windows shell would: Japanese names and paths longer than 260
// characters on the command line, --out-dir, --in-place, files that another
// program holds open, and the exit status.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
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
    const std::u16string W = Utf8ToWide(Utf8);
    return std::wstring(W.begin(), W.end());
}

std::string Narrow(const std::wstring& W)
{
    const int Bytes = WideCharToMultiByte(CP_UTF8, 0, W.c_str(), int(W.size()), nullptr, 0, nullptr, nullptr);
    std::string Out(size_t(Bytes > 0 ? Bytes : 0), '\0');
    if (Bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, W.c_str(), int(W.size()), Out.data(), Bytes, nullptr, nullptr);
    return Out;
}

// A file below a test folder as the plain wide API takes it past 260
// characters: absolute, backslashes only, the long-path prefix.
std::wstring Long(const testutil::TTempDir& Dir, const std::string& Rel = "")
{
    std::filesystem::path P = Rel.empty() ? Dir.Path() : Dir.Path() / testutil::FromUtf8(Rel);
    return L"\\\\?\\" + P.make_preferred().wstring();
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& Arg)
{
    if (!Arg.empty() && Arg.find_first_of(L" \t\"") == std::wstring::npos)
        return Arg;
    std::wstring Out = L"\"";
    size_t Slashes = 0;
    for (const wchar_t C : Arg) {
        if (C == L'\\') {
            ++Slashes;
        } else if (C == L'"') {
            Out.append(Slashes + 1, L'\\');
            Slashes = 0;
        } else {
            Slashes = 0;
        }
        Out += C;
    }
    Out.append(Slashes, L'\\');
    return Out + L"\"";
}

struct TRun {
    DWORD Status = DWORD(-1);
    std::string Out;
    std::string Err;
};

void DrainPipe(HANDLE Pipe, std::string& Sink)
{
    char Buffer[4096];
    DWORD Got = 0;
    while (ReadFile(Pipe, Buffer, sizeof Buffer, &Got, nullptr) && Got > 0)
        Sink.append(Buffer, Got);
    CloseHandle(Pipe);
}

// Runs minipic.exe with Args (UTF-8) in WorkDir; both output streams go to
// pipes, read together so that neither can fill up and stop the program.
TRun RunMinipic(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir)
{
    const std::filesystem::path Exe = std::filesystem::absolute(testutil::FromUtf8(MINIPIC_CLI_PATH)).make_preferred();
    std::wstring Command = Quote(Exe.wstring());
    for (const auto& A : Args)
        Command += L" " + Quote(Wide(A));

    TRun Run;
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    HANDLE OutRead, OutWrite, ErrRead, ErrWrite;
    if (!CreatePipe(&OutRead, &OutWrite, &Inherit, 0) || !CreatePipe(&ErrRead, &ErrWrite, &Inherit, 0))
        return Run;
    SetHandleInformation(OutRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(ErrRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE Nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = Nul;
    Startup.hStdOutput = OutWrite;
    Startup.hStdError = ErrWrite;
    PROCESS_INFORMATION Process{};
    const std::wstring Dir = WorkDir.wstring();
    const BOOL Started = CreateProcessW(Exe.wstring().c_str(), Command.data(), nullptr, nullptr, TRUE, 0, nullptr,
        Dir.c_str(), &Startup, &Process);
    CloseHandle(OutWrite);
    CloseHandle(ErrWrite);
    CloseHandle(Nul);
    if (!Started) {
        CloseHandle(OutRead);
        CloseHandle(ErrRead);
        ADD_FAILURE() << "cannot start " << MINIPIC_CLI_PATH << ": error " << GetLastError();
        return Run;
    }
    std::thread ErrReader(DrainPipe, ErrRead, std::ref(Run.Err));
    DrainPipe(OutRead, Run.Out);
    ErrReader.join();
    WaitForSingleObject(Process.hProcess, INFINITE);
    GetExitCodeProcess(Process.hProcess, &Run.Status);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    return Run;
}

Bytes Content(const std::wstring& LongName)
{
    Bytes Out;
    const HANDLE H = CreateFileW(LongName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (H == INVALID_HANDLE_VALUE)
        return Out;
    uint8_t Block[65536];
    DWORD Got = 0;
    while (ReadFile(H, Block, sizeof Block, &Got, nullptr) && Got > 0)
        Out.insert(Out.end(), Block, Block + Got);
    CloseHandle(H);
    return Out;
}

// Every file below Folder (UTF-8, '/' between names) with its bytes; folders
// map to a marker. Listed through the prefixed wide API, so that names past
// 260 characters are seen as well.
void Snapshot(const std::wstring& Folder, const std::string& Rel, std::map<std::string, Bytes>& Out)
{
    WIN32_FIND_DATAW Found{};
    const HANDLE Find = FindFirstFileW((Folder + L"\\*").c_str(), &Found);
    if (Find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring Name = Found.cFileName;
        if (Name == L"." || Name == L"..")
            continue;
        const std::string Path = Rel + Narrow(Name);
        if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Out[Path] = testutil::Text("<folder>");
            Snapshot(Folder + L"\\" + Name, Path + "/", Out);
        } else {
            Out[Path] = Content(Folder + L"\\" + Name);
        }
    } while (FindNextFileW(Find, &Found));
    FindClose(Find);
}

std::map<std::string, Bytes> Snapshot(const testutil::TTempDir& Dir)
{
    std::map<std::string, Bytes> Out;
    Snapshot(Long(Dir), "", Out);
    return Out;
}

// The files that appeared between two snapshots; fails on any that changed or vanished.
std::set<std::string> Created(const std::map<std::string, Bytes>& Before, const std::map<std::string, Bytes>& After)
{
    std::set<std::string> NewNames;
    for (const auto& [Name, Content] : After) {
        const auto Old = Before.find(Name);
        if (Old == Before.end())
            NewNames.insert(Name);
        else
            EXPECT_TRUE(Old->second == Content) << Name << " changed";
    }
    for (const auto& [Name, Content] : Before)
        EXPECT_TRUE(After.count(Name)) << Name << " vanished";
    return NewNames;
}

// The compressed picture from the start-of-scan marker to the end.
Bytes PictureData(const Bytes& B)
{
    const markerwalk::TWalk Walk = markerwalk::Walk(B);
    return Walk.ReachedSos() ? Bytes(B.begin() + std::ptrdiff_t(Walk.Sos()->Offset), B.end()) : Bytes{};
}

// Width and height of the Exif thumbnail, decoded with the picture class; 0 x 0 without one.
std::pair<int, int> ThumbnailSize(const Bytes& File)
{
    TMemoryStream Stream;
    testutil::Fill(Stream, File);
    TExifData Exif;
    Exif.LoadFromStream(Stream);
    if (Exif.Thumbnail.Size() == 0)
        return {0, 0};
    TJpegImage Picture;
    Exif.Thumbnail.SetPosition(0);
    Picture.LoadFromStream(Exif.Thumbnail);
    return {Picture.Width(), Picture.Height()};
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
    std::wstring Folder = Long(Dir, Rel);
    Folder.resize(Folder.find_last_of(L'\\'));
    // One level at a time below the drive ("\\\\?\\C:\\").
    for (size_t At = Folder.find(L'\\', 7); At != std::wstring::npos; At = Folder.find(L'\\', At + 1))
        CreateDirectoryW(Folder.substr(0, At).c_str(), nullptr);
    CreateDirectoryW(Folder.c_str(), nullptr);
    const HANDLE H = CreateFileW(Long(Dir, Rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(H, INVALID_HANDLE_VALUE) << Rel << ": error " << GetLastError();
    DWORD Written = 0;
    const BOOL Ok = WriteFile(H, Content.data(), DWORD(Content.size()), &Written, nullptr);
    CloseHandle(H);
    ASSERT_TRUE(Ok && Written == Content.size()) << Rel;
}

// The folder every case starts from.
void MakeFolder(const testutil::TTempDir& Dir)
{
    const auto Corpus = [](const char* Name) { return testutil::ReadFile(testutil::CorpusDir() / Name); };
    Put(Dir, "land.jpg", Corpus("orientation/landscape_1.jpg")); // 600 x 450
    Put(Dir, Japanese + ".jpg", Corpus("Canon_40D.jpg"));
    Put(Dir, JapaneseFolder + "/a.jpg", Corpus("Nikon_D70.jpg"));
    Put(Dir, DeepPhoto, Corpus("orientation/portrait_1.jpg"));  // 450 x 600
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
    const std::string DeepOut = Deep + "/" + JapaneseOut;
    const TCase Cases[] = {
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
        // The shell leaves wildcards to the program.
        {"wildcards: every match, the broken one failing", {"*.jpg"}, 1, {"land(1).jpg", Japanese + "(1).jpg"},
         {Broken + ".jpg: cannot be decoded"}},
        {"wildcards ignore case; ? is one character, a Japanese one too", {"L?ND.*", "*の写?.JPG"}, 0,
         {"land(1).jpg", Japanese + "(1).jpg"}},
        {"a wildcard in a folder", {"--strip", JapaneseFolder + "\\*"}, 0, {JapaneseFolder + "/a(1).jpg"}},
        {"a wildcard past 260 characters", {Deep + "/*.jpg"}, 0, {Deep + "/長い道の写真(1).jpg"}},
        {"a wildcard that matches nothing stays as it is", {"none*.jpg", "land.jpg"}, 1, {"land(1).jpg"},
         {"none*.jpg: cannot be opened"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        MakeFolder(Dir);
        const auto Before = Snapshot(Dir);
        const TRun Run = RunMinipic(C.Args, Dir.Path());
        EXPECT_EQ(Run.Status, C.Status) << Run.Err;
        const std::set<std::string> NewNames = Created(Before, Snapshot(Dir));
        EXPECT_EQ(NewNames, C.Created);
        for (const auto& Name : NewNames) {
            const Bytes Result = Content(Long(Dir, Name));
            TMemoryStream Stream;
            testutil::Fill(Stream, Result);
            EXPECT_TRUE(IsDecodableJpeg(Stream)) << Name;
        }
        for (const auto& Text : C.ErrHas)
            EXPECT_NE(Run.Err.find(Text), std::string::npos) << Run.Err;
        if (C.Status == 0) {
            EXPECT_EQ(Run.Err, "");
        }
    }
}

// Scripts and MSYS shells write absolute paths with forward slashes
// ("/photos/a.jpg", rooted at the current drive). The options are GNU-style
// only, so such a path is a path, never a "/option" switch.
TEST(WindowsCli, AbsolutePathsWithForwardSlashesArePaths)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    // Windows roots such a path at the current drive; Wine reads it as a path
    // of its Unix host, whose root is its drive Z:. On Z: both readings meet.
    const bool UnderWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    const testutil::TTempDir Dir = UnderWine ? testutil::TTempDir("Z:\\tmp") : testutil::TTempDir();
    MakeFolder(Dir);
    // "C:\users\...\minipic-test-1" -> "/users/.../minipic-test-1": the
    // same folder from the root of the current drive, which the run's own is.
    std::string Rooted = Dir.Path().string().substr(2);
    std::replace(Rooted.begin(), Rooted.end(), '\\', '/');
    ASSERT_EQ(Rooted.front(), '/');
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        std::set<std::string> Created;
    };
    const TCase Cases[] = {
        {"a photo into --out-dir", {"--out-dir", JapaneseOut, Rooted + "/land.jpg"}, {JapaneseOut + "/land(1).jpg"}},
        {"a folder", {"--strip", Rooted + "/" + JapaneseFolder}, {JapaneseFolder + "/a(1).jpg"}},
        {"a one-letter folder that looks like a switch", {"--strip", "/r"}, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Before = Snapshot(Dir);
        const TRun Run = RunMinipic(C.Args, Dir.Path());
        const std::set<std::string> NewNames = Created(Before, Snapshot(Dir));
        if (C.Created.empty()) {
            // No such folder at the drive's root: a path that cannot be opened,
            // not the -r option and not "PATH is required".
            EXPECT_EQ(Run.Status, 1u) << Run.Err;
            EXPECT_NE(Run.Err.find("/r"), std::string::npos) << Run.Err;
            EXPECT_EQ(Run.Err.find("PATH is required"), std::string::npos) << Run.Err;
        } else {
            EXPECT_EQ(Run.Status, 0u) << Run.Err;
            EXPECT_EQ(Run.Err, "");
        }
        EXPECT_EQ(NewNames, C.Created);
        for (const auto& Name : NewNames)
            DeleteFileW(Long(Dir, Name).c_str());
    }
}

// The names in the JSON report are the UTF-8 names given, and the thumbnail
// it describes is the one in the file written.
TEST(WindowsCli, JsonReportsJapaneseAndLongNamesAsGiven)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    testutil::TTempDir Dir;
    MakeFolder(Dir);
    const TRun Run = RunMinipic({"--json", "-j", "2", Japanese + ".jpg", DeepPhoto}, Dir.Path());
    ASSERT_EQ(Run.Status, 0u) << Run.Err;
    const std::string Outputs[] = {Japanese + "(1).jpg", Deep + "/長い道の写真(1).jpg"};
    const std::string Inputs[] = {Japanese + ".jpg", DeepPhoto};
    std::istringstream Lines(Run.Out);
    std::string Line;
    for (int I = 0; I < 2; ++I) {
        ASSERT_TRUE(std::getline(Lines, Line)) << Run.Out;
        const auto J = nlohmann::json::parse(Line);
        EXPECT_EQ(J.at("status"), "ok");
        EXPECT_EQ(testutil::FromUtf8(J.at("input").get<std::string>()), testutil::FromUtf8(Inputs[I]));
        EXPECT_EQ(testutil::FromUtf8(J.at("output").get<std::string>()).lexically_normal(),
                  testutil::FromUtf8(Outputs[I]).lexically_normal());
        const auto Size = ThumbnailSize(Content(Long(Dir, Outputs[I])));
        EXPECT_EQ(J.at("thumbnail").at("width"), Size.first);
        EXPECT_EQ(J.at("thumbnail").at("height"), Size.second);
        EXPECT_GT(Size.first, 0);
    }
}

// --in-place replaces the original whole, keeps its picture data, and leaves
// no temporary file, on a Japanese name past 260 characters as anywhere.
TEST(WindowsCli, InPlaceOnAJapaneseNamePast260Characters)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    for (const bool Strip : {false, true}) {
        SCOPED_TRACE(Strip ? "--strip" : "thumbnail");
        testutil::TTempDir Dir;
        MakeFolder(Dir);
        const std::wstring Target = Long(Dir, DeepPhoto);
        const Bytes Original = Content(Target);
        auto Before = Snapshot(Dir);
        std::vector<std::string> Args = {"--in-place", DeepPhoto};
        if (Strip)
            Args.insert(Args.begin(), "--strip");
        const TRun Run = RunMinipic(Args, Dir.Path());
        EXPECT_EQ(Run.Status, 0u) << Run.Err;
        const Bytes Result = Content(Target);
        EXPECT_FALSE(Result == Original);
        EXPECT_TRUE(PictureData(Result) == PictureData(Original));
        EXPECT_FALSE(PictureData(Result).empty());
        EXPECT_EQ(ThumbnailSize(Result), (Strip ? std::pair{0, 0} : std::pair{135, 180}));
        auto After = Snapshot(Dir);
        After.erase(DeepPhoto);
        Before.erase(DeepPhoto);
        EXPECT_TRUE(After == Before); // nothing else written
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
    const TCase Cases[] = {
        {"no sharing: it cannot be read", 0, {"land.jpg", Japanese + ".jpg"}, {Japanese + "(1).jpg"},
         "land.jpg: cannot be opened"},
        {"no sharing, --in-place", 0, {"--in-place", "land.jpg"}, {}, "land.jpg: cannot be opened"},
        // A photo is read with a handle that shares nothing, so that nobody
        // changes it half-way: a reader that shares reading keeps it out too.
        {"shared for reading, --in-place", FILE_SHARE_READ, {"--in-place", "land.jpg"}, {},
         "land.jpg: cannot be opened"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        MakeFolder(Dir);
        const auto Before = Snapshot(Dir);
        const HANDLE Held = CreateFileW(Long(Dir, "land.jpg").c_str(), GENERIC_READ, C.Share,
            nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(Held, INVALID_HANDLE_VALUE);
        const TRun Run = RunMinipic(C.Args, Dir.Path());
        CloseHandle(Held);
        EXPECT_EQ(Run.Status, 1u);
        EXPECT_NE(Run.Err.find(C.Reason), std::string::npos) << Run.Err;
        EXPECT_EQ(Created(Before, Snapshot(Dir)), C.Created);
    }
}

namespace {

// A file's last-write and last-access times, as GetFileTime gives them.
struct TTimes {
    ULONGLONG Written = 0;
    ULONGLONG Accessed = 0;
};

ULONGLONG Steps(const FILETIME& T) { return (ULONGLONG(T.dwHighDateTime) << 32) | T.dwLowDateTime; }

FILETIME FromSteps(ULONGLONG S)
{
    FILETIME T;
    T.dwLowDateTime = DWORD(S & 0xFFFFFFFFu);
    T.dwHighDateTime = DWORD(S >> 32);
    return T;
}

TTimes TimesOf(const std::wstring& LongName)
{
    TTimes Out;
    const HANDLE H = CreateFileW(LongName.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, 0, nullptr);
    if (H == INVALID_HANDLE_VALUE)
        return Out;
    FILETIME Accessed{}, Written{};
    if (GetFileTime(H, nullptr, &Accessed, &Written)) {
        Out.Written = Steps(Written);
        Out.Accessed = Steps(Accessed);
    }
    CloseHandle(H);
    return Out;
}

bool SetTimes(const std::wstring& LongName, const TTimes& Times)
{
    const HANDLE H = CreateFileW(LongName.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, 0, nullptr);
    if (H == INVALID_HANDLE_VALUE)
        return false;
    const FILETIME Accessed = FromSteps(Times.Accessed), Written = FromSteps(Times.Written);
    const bool Ok = SetFileTime(H, nullptr, &Accessed, &Written) != 0;
    CloseHandle(H);
    return Ok;
}

} // namespace

// -P gives what is written its input's last-write time (and last-access
// time), to the 100 ns the system keeps, in every mode that writes, Japanese
// names and names past 260 characters included; without it the output has
// the time of the save.
TEST(WindowsCli, PreserveDateKeepsTheInputsTimesInEveryMode)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    // 2010-01-01 and 2011-01-01 in 100 ns steps since 1601, with odd digits at the end.
    const TTimes Old{129067776001234567ULL, 129383136009876543ULL};
    struct TDateCase {
        const char* Name;
        std::vector<std::string> Args;
        std::string Input;
        std::string Output;
        bool Preserved;
    };
    const TDateCase Table[] = {
        {"--in-place", {"-P", "--in-place", "land.jpg"}, "land.jpg", "land.jpg", true},
        {"--in-place --strip, a long Japanese name", {"-P", "--in-place", "--strip", DeepPhoto}, DeepPhoto, DeepPhoto, true},
        {"numbered beside", {"--preserve-date", Japanese + ".jpg"}, Japanese + ".jpg", Japanese + "(1).jpg", true},
        {"--out-dir", {"-P", "--out-dir", JapaneseOut, "land.jpg"}, "land.jpg", JapaneseOut + "/land(1).jpg", true},
        {"-o", {"-P", "-o", "result.jpg", "land.jpg"}, "land.jpg", "result.jpg", true},
        {"--only-stale --in-place", {"-P", "--only-stale", "--in-place", "land.jpg"}, "land.jpg", "land.jpg", true},
        {"without -P", {"--in-place", "land.jpg"}, "land.jpg", "land.jpg", false},
    };
    for (const TDateCase& C : Table) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        MakeFolder(Dir);
        const std::wstring Input = Long(Dir, C.Input);
        const std::wstring Output = Long(Dir, C.Output);
        const Bytes Original = Content(Input);
        ASSERT_TRUE(SetTimes(Input, Old));
        ASSERT_EQ(TimesOf(Input).Written, Old.Written);

        const TRun Run = RunMinipic(C.Args, Dir.Path());

        ASSERT_EQ(Run.Status, 0u) << Run.Err;
        const TTimes Got = TimesOf(Output);
        if (C.Preserved) {
            // The access time is carried as the system reports it when the
            // photo is opened; under Wine on Linux that is already the time
            // of this run's first access, so only the last-write time is
            // known to the test here. Linux's own test checks both.
            EXPECT_EQ(Got.Written, Old.Written);
        } else {
            EXPECT_GT(Got.Written, Old.Written + 10000000ULL * 86400 * 365 * 10) << "not the time of the save";
        }
        if (C.Output != C.Input) {
            EXPECT_EQ(TimesOf(Input).Written, Old.Written);
        }
        const Bytes Result = Content(Output);
        EXPECT_FALSE(Result == Original) << "nothing was written";
        EXPECT_TRUE(PictureData(Result) == PictureData(Original));
    }
}

// "/?" answers with the help, as Windows console programs do, wherever it
// stands, and is never taken for a wildcard at the drive's root.
TEST(WindowsCli, SlashQuestionMarkPrintsTheHelp)
{
    testutil::TTempDir Dir;
    for (const std::vector<std::string>& Args : {std::vector<std::string>{"/?"}, {"-s", "100", "/?", "a.jpg"}}) {
        const TRun Run = RunMinipic(Args, Dir.Path());
        EXPECT_EQ(Run.Status, 0u) << Run.Err;
        EXPECT_NE(Run.Out.find("Usage:"), std::string::npos) << Run.Out;
        EXPECT_NE(Run.Out.find("--in-place"), std::string::npos) << Run.Out;
        EXPECT_EQ(Run.Err, "");
    }
}

// A photo marked read-only is not replaced, whatever MoveFileExW would do:
// --in-place fails for it alone, the file and its attribute as they were.
TEST(WindowsCli, InPlaceRefusesAReadOnlyPhoto)
{
    REQUIRE_CORPUS(testutil::CorpusPhotos());
    for (const bool Strip : {false, true}) {
        SCOPED_TRACE(Strip ? "--strip" : "thumbnail");
        testutil::TTempDir Dir;
        MakeFolder(Dir);
        const std::wstring Locked = Long(Dir, "land.jpg");
        ASSERT_TRUE(SetFileAttributesW(Locked.c_str(), FILE_ATTRIBUTE_READONLY));
        const auto Before = Snapshot(Dir);
        std::vector<std::string> Args = {"--in-place", "land.jpg", Japanese + ".jpg"};
        if (Strip)
            Args.insert(Args.begin(), "--strip");
        const TRun Run = RunMinipic(Args, Dir.Path());
        const DWORD Attributes = GetFileAttributesW(Locked.c_str());
        SetFileAttributesW(Locked.c_str(), FILE_ATTRIBUTE_NORMAL); // so that the folder can go
        EXPECT_EQ(Run.Status, 1u);
        EXPECT_NE(Run.Err.find("land.jpg: cannot be written"), std::string::npos) << Run.Err;
        EXPECT_NE(Run.Err.find("permission denied"), std::string::npos) << Run.Err;
        EXPECT_NE(Attributes & FILE_ATTRIBUTE_READONLY, 0u) << "the attribute was dropped";
        auto After = Snapshot(Dir);
        EXPECT_TRUE(After.at("land.jpg") == Before.at("land.jpg")) << "the read-only photo was replaced";
        EXPECT_FALSE(After.at(Japanese + ".jpg") == Before.at(Japanese + ".jpg")) << "the other photo was not done";
        After.erase(Japanese + ".jpg");
        auto Rest = Before;
        Rest.erase(Japanese + ".jpg");
        EXPECT_TRUE(After == Rest); // nothing else written
    }
}

// What Explorer shows of minipic.exe and what Windows reads before starting
// it: the version in its properties, the program's icon, and a manifest for
// long paths and UTF-8.
TEST(WindowsCli, TheProgramCarriesVersionIconAndManifest)
{
    const std::wstring Exe = std::filesystem::absolute(testutil::FromUtf8(MINIPIC_CLI_PATH)).make_preferred().wstring();
    DWORD Ignored = 0;
    std::vector<char> Info(GetFileVersionInfoSizeW(Exe.c_str(), &Ignored));
    ASSERT_FALSE(Info.empty()) << "no version resource";
    ASSERT_TRUE(GetFileVersionInfoW(Exe.c_str(), 0, DWORD(Info.size()), Info.data()));
    const auto Value = [&](const wchar_t* Name) {
        wchar_t* Text = nullptr;
        UINT Length = 0;
        const std::wstring Key = std::wstring(L"\\StringFileInfo\\040904B0\\") + Name;
        return VerQueryValueW(Info.data(), Key.c_str(), reinterpret_cast<void**>(&Text), &Length) && Text
                   ? Narrow(Text)
                   : std::string("(none)");
    };
    EXPECT_EQ(Value(L"ProductVersion"), MINIPIC_VERSION);
    EXPECT_EQ(Value(L"FileVersion"), MINIPIC_VERSION);
    EXPECT_EQ(Value(L"OriginalFilename"), "minipic.exe");
    EXPECT_EQ(Value(L"ProductName"), "Update Minipic");

    const HMODULE Module = LoadLibraryExW(Exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(Module, nullptr);
    EXPECT_NE(FindResourceW(Module, L"MAINICON", MAKEINTRESOURCEW(14)), nullptr) << "no icon"; // RT_GROUP_ICON
    const HRSRC Manifest = FindResourceW(Module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(Manifest, nullptr) << "no manifest";
    const char* Text = static_cast<const char*>(LockResource(LoadResource(Module, Manifest)));
    const std::string Xml(Text, SizeofResource(Module, Manifest));
    FreeLibrary(Module);
    EXPECT_NE(Xml.find(">true</longPathAware>"), std::string::npos) << Xml;
    EXPECT_NE(Xml.find(">UTF-8</activeCodePage>"), std::string::npos) << Xml;
}
