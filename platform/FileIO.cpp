#include "platform/FileIO.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>

namespace {

constexpr char LongPathPrefix[] = "\\\\?\\";
constexpr int64_t LoadHeadroom = 256 * 1024;

// Closes a handle on every path.
class THandleGuard {
public:
    explicit THandleGuard(TFileHandle Handle) : Handle_(Handle) {}
    ~THandleGuard()
    {
        if (Handle_ != InvalidFileHandle)
            FileClose(Handle_);
    }
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;
    TFileHandle Get() const { return Handle_; }
    // Closes now and reports whether the system accepted the close.
    bool Close()
    {
        const TFileHandle H = Handle_;
        Handle_ = InvalidFileHandle;
        return FileCloseChecked(H);
    }

private:
    static bool FileCloseChecked(TFileHandle Handle);
    TFileHandle Handle_;
};

// The temporary file of a save, beside its handle.
struct TTempFile {
    std::string Name;           // empty while the file has no name (Linux's O_TMPFILE)
    bool DeletePending = false; // Windows: the system removes the file when it is closed
};

// Six letters or digits that differ from call to call and process to
// process; the system's exclusive creation, not these, makes a name ours.
std::string NameSuffix(uint64_t Seed)
{
    static std::atomic<uint64_t> Counter{0};
    uint64_t X = Seed + 0x9E3779B97F4A7C15ULL * (Counter.fetch_add(1) + 1);
    X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
    X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
    X ^= X >> 31;
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string Out;
    for (int I = 0; I < 6; ++I, X /= 62)
        Out += Letters[X % 62];
    return Out;
}

bool Fail(TFileError& Error, TFileStep Step, int SystemCode, std::string Text)
{
    Error.Step = Step;
    Error.SystemCode = SystemCode;
    Error.Text = std::move(Text);
    return false;
}

#ifndef _WIN32

using TTargetInfo = struct stat;

bool THandleGuard::FileCloseChecked(TFileHandle Handle)
{
    return Handle == InvalidFileHandle || ::close(Handle) == 0;
}

std::string SystemMessage(int Code)
{
    return std::strerror(Code);
}

// The code for a write that failed without the system naming a reason.
constexpr int GenericWriteError = EIO;

// "No sharing" and "share read/write" are mapped onto advisory locks: the
// closest POSIX has to Windows share modes. Other programs that do not lock
// are not kept out.
bool LockForSharing(int Fd, uint32_t SharingCode)
{
    int Op = 0;
    switch (SharingCode) {
    case 0:
    case 1: Op = LOCK_EX; break;
    case 2:
    case 3: Op = LOCK_SH; break;
    default: return true;
    }
    return ::flock(Fd, Op | LOCK_NB) == 0;
}

TFileHandle OpenPrepared(const std::string& Name, uint32_t Mode)
{
    const uint32_t Access = Mode & 3;
    int Flags = O_CLOEXEC | O_NONBLOCK; // O_NONBLOCK: opening a pipe must not hang
    switch (Access) {
    case 0: Flags |= O_RDONLY; break;
    case 1: Flags |= O_WRONLY; break;
    case 2: Flags |= O_RDWR; break;
    default: Flags |= O_PATH; break;
    }
    const int Fd = ::open(Name.c_str(), Flags);
    if (Fd < 0)
        return InvalidFileHandle;
    struct stat St {};
    if (::fstat(Fd, &St) != 0 || S_ISDIR(St.st_mode)) {
        // Like CreateFileW, a folder is not a file that can be opened.
        ::close(Fd);
        errno = EISDIR;
        return InvalidFileHandle;
    }
    if (Access != 3) {
        ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
        if (!LockForSharing(Fd, (Mode & 0xF0) >> 4)) {
            ::close(Fd);
            errno = EBUSY;
            return InvalidFileHandle;
        }
    }
    return Fd;
}

TFileHandle CreatePrepared(const std::string& Name)
{
    const int Fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0)
        return InvalidFileHandle;
    if (!LockForSharing(Fd, 0)) {
        ::close(Fd);
        errno = EBUSY;
        return InvalidFileHandle;
    }
    return Fd;
}

bool IsRegularFile(TFileHandle Handle)
{
    struct stat St {};
    return ::fstat(Handle, &St) == 0 && S_ISREG(St.st_mode);
}

std::string FolderOf(const std::string& FileName)
{
    const auto Slash = FileName.find_last_of('/');
    if (Slash == std::string::npos)
        return ".";
    return Slash == 0 ? "/" : FileName.substr(0, Slash);
}

// What a save may replace: the file a name leads to after its symbolic links
// (the link stays a link and the file it names gets the new content), and
// only when the caller could have opened that file for writing. A file with
// several hard links is refused: a rename would leave the other names with the
// old photo, and writing into the file would leave a half-written photo under
// every name after a crash. Target is where the temporary file and the rename
// go; Existing tells whether a file is there and Info describes it. A refusal
// gives its text in Why and the system's code, if any, in WhyCode.
bool CheckTarget(const std::string& Name, std::string& Target, bool& Existing, TTargetInfo& Info, std::string& Why,
                 int& WhyCode)
{
    std::string Current = Name;
    for (int Hops = 0;; ++Hops) {
        if (::lstat(Current.c_str(), &Info) != 0) {
            // Nothing there (or nothing we may see): a new file, which the
            // temporary file's creation then reports on.
            Target = Current;
            Existing = false;
            return true;
        }
        if (!S_ISLNK(Info.st_mode))
            break;
        if (Hops == 40) {
            WhyCode = ELOOP;
            Why = SystemMessage(ELOOP);
            return false;
        }
        std::string Link(static_cast<size_t>(Info.st_size > 0 ? Info.st_size : 4095) + 1, '\0');
        const ssize_t N = ::readlink(Current.c_str(), Link.data(), Link.size());
        if (N < 0 || static_cast<size_t>(N) >= Link.size()) {
            WhyCode = N < 0 ? errno : ENAMETOOLONG;
            Why = SystemMessage(WhyCode);
            return false;
        }
        Link.resize(static_cast<size_t>(N));
        Current = Link.front() == '/' ? Link : FolderOf(Current) + "/" + Link;
    }
    Target = Current;
    Existing = true;
    if (S_ISDIR(Info.st_mode)) {
        Why = "the name is a folder";
        return false;
    }
    if (!S_ISREG(Info.st_mode)) {
        Why = "not a regular file";
        return false;
    }
    // The same answer open(O_WRONLY) would give, without opening the file.
    if (::faccessat(AT_FDCWD, Current.c_str(), W_OK, AT_EACCESS) != 0) {
        const int Code = errno;
        WhyCode = Code;
        Why = Code == EACCES || Code == EPERM ? "permission denied" : SystemMessage(Code);
        return false;
    }
    if (Info.st_nlink > 1) {
        Why = "the file has " + std::to_string(Info.st_nlink) +
              " hard links; replacing it would part it from the others";
        return false;
    }
    return true;
}

// The start of a temporary name beside Target: its folder, a dot and at
// most 64 bytes of its name, so that a temporary name stays within the
// system's limit for one name component and a leftover is recognised.
std::string TempPrefix(const std::string& Target)
{
    const auto Slash = Target.find_last_of('/');
    std::string Base = Slash == std::string::npos ? Target : Target.substr(Slash + 1);
    if (Base.size() > 64) {
        size_t Cut = 64;
        while (Cut > 0 && (static_cast<unsigned char>(Base[Cut]) & 0xC0) == 0x80)
            --Cut; // never split a UTF-8 sequence
        Base.resize(Cut);
    }
    return (Slash == std::string::npos ? std::string() : Target.substr(0, Slash + 1)) + "." + Base + ".";
}

// A new file in the target's folder, so that the final rename stays on one
// file system: an unnamed one where the file system makes them, so that a
// program killed while writing leaves nothing; otherwise a named one, as
// before O_TMPFILE. It takes the owner, group and permissions of the file it
// replaces, as far as the system lets this user give them.
TFileHandle CreateTempBeside(const std::string& Target, const TTargetInfo* Existing, TTempFile& Temp)
{
    int Fd = ::open(FolderOf(Target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Fd < 0) {
        // Refused by the file system (EOPNOTSUPP) or unknown to the kernel
        // (EISDIR, EINVAL); any other reason would refuse a named file too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return InvalidFileHandle;
        std::string Pattern = TempPrefix(Target) + "XXXXXX";
        Fd = ::mkostemp(Pattern.data(), O_CLOEXEC);
        if (Fd < 0)
            return InvalidFileHandle;
        Temp.Name = Pattern;
    }
    mode_t Mode = 0;
    if (Existing) {
        // Only root may give a file away; anyone may give it a group of their own.
        if (::fchown(Fd, Existing->st_uid, Existing->st_gid) != 0)
            (void)!::fchown(Fd, static_cast<uid_t>(-1), Existing->st_gid);
        Mode = Existing->st_mode & 07777; // after the owner: a change of owner clears set-id bits
    } else {
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode = 0666 & ~Mask;
    }
    ::fchmod(Fd, Mode);
    return Fd;
}

// Gives the complete temporary file a name beside the target, just before the
// rename; a file named from the start keeps its name.
bool NameTemp(TFileHandle Handle, const std::string& Target, TTempFile& Temp)
{
    if (!Temp.Name.empty())
        return true;
    const std::string Source = "/proc/self/fd/" + std::to_string(Handle);
    const std::string Prefix = TempPrefix(Target);
    timespec Now {};
    ::clock_gettime(CLOCK_MONOTONIC, &Now);
    const uint64_t Seed = static_cast<uint64_t>(Now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        const std::string Name = Prefix + NameSuffix(Seed);
        int Result = ::linkat(AT_FDCWD, Source.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc only the privileged may link the descriptor itself.
        if (Result != 0 && errno == ENOENT)
            Result = ::linkat(Handle, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH);
        if (Result == 0) {
            Temp.Name = Name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReadTimes(TFileHandle Handle, TFileTimes& Times)
{
    struct stat St {};
    if (::fstat(Handle, &St) != 0)
        return false;
    Times.ModifiedSeconds = St.st_mtim.tv_sec;
    Times.ModifiedNanoseconds = static_cast<int32_t>(St.st_mtim.tv_nsec);
    Times.AccessedSeconds = St.st_atim.tv_sec;
    Times.AccessedNanoseconds = static_cast<int32_t>(St.st_atim.tv_nsec);
    return true;
}

bool SetTimes(TFileHandle Handle, const TFileTimes& Times)
{
    const timespec Both[2] = {
        {static_cast<time_t>(Times.AccessedSeconds), Times.AccessedNanoseconds},
        {static_cast<time_t>(Times.ModifiedSeconds), Times.ModifiedNanoseconds},
    };
    return ::futimens(Handle, Both) == 0;
}

bool MoveOver(const std::string& Temp, const std::string& Target)
{
    if (::rename(Temp.c_str(), Target.c_str()) != 0)
        return false;
    // Make the rename itself durable.
    const int Dir = ::open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir >= 0) {
        ::fsync(Dir);
        ::close(Dir);
    }
    return true;
}

void RemoveFile(const std::string& Name) { ::unlink(Name.c_str()); }

bool ExistsAsFile(const std::string& Name)
{
    struct stat St {};
    return ::stat(Name.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool IsFolder(const std::string& Name)
{
    struct stat St {};
    return ::stat(Name.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

#endif

#ifdef _WIN32

struct TTargetInfo {};

// wchar_t is 16 bits wide on Windows, so the UTF-16 text carries over unit for unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
std::wstring ToWide(const std::string& Text)
{
    const std::u16string Wide = Utf8ToWide(Text);
    return std::wstring(Wide.begin(), Wide.end());
}

std::string WideToUtf8(const std::wstring& Text)
{
    if (Text.empty())
        return {};
    const int Size = static_cast<int>(Text.size());
    const int N = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    if (N <= 0)
        return {};
    std::string Out(static_cast<size_t>(N), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, Out.data(), N, nullptr, nullptr);
    return Out;
}

bool StartsWithSeparatorPair(const std::wstring& Name)
{
    return Name.size() >= 2 && Name[0] == L'\\' && Name[1] == L'\\';
}

// The wide name handed to the system. A name that carries the long-path prefix
// goes as it is. Any other name is first made absolute the way the system
// treats a name without the prefix (relative parts resolved, forward slashes
// as the toolkit's dialogs give them turned into backslashes), because behind
// the prefix the system resolves nothing; a network name "\\server\share\..."
// takes the form "\\?\UNC\server\share\...".
std::wstring PreparedName(const std::string& FileName)
{
    if (LongPathName(FileName) == FileName)
        return ToWide(FileName);
    const std::wstring Given = ToWide(FileName);
    const std::wstring Fallback = ToWide(LongPathName(FileName));
    const DWORD Need = ::GetFullPathNameW(Given.c_str(), 0, nullptr, nullptr);
    if (Need == 0)
        return Fallback;
    std::wstring Full(Need, L'\0');
    const DWORD Got = ::GetFullPathNameW(Given.c_str(), Need, Full.data(), nullptr);
    if (Got == 0 || Got >= Need)
        return Fallback;
    Full.resize(Got);
    if (StartsWithSeparatorPair(Full)) {
        // Device names ("\\.\") and prefixed results stay as they are.
        if (Full.size() >= 4 && (Full[2] == L'.' || Full[2] == L'?') && Full[3] == L'\\')
            return Full;
        return L"\\\\?\\UNC\\" + Full.substr(2);
    }
    return L"\\\\?\\" + Full;
}

DWORD DesiredAccess(uint32_t Mode)
{
    switch (Mode & 3) {
    case 0: return GENERIC_READ;
    case 1: return GENERIC_WRITE;
    case 2: return GENERIC_READ | GENERIC_WRITE;
    default: return 0;
    }
}

// Codes 0 and 1 share nothing; codes above 4 are not valid and share nothing either.
DWORD ShareMode(uint32_t Mode)
{
    switch ((Mode & 0xF0) >> 4) {
    case 2: return FILE_SHARE_READ;
    case 3: return FILE_SHARE_WRITE;
    case 4: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
    }
}

bool THandleGuard::FileCloseChecked(TFileHandle Handle)
{
    return Handle == InvalidFileHandle || ::CloseHandle(Handle) != 0;
}

std::string SystemMessage(int Code)
{
    wchar_t* Text = nullptr;
    const DWORD N = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    std::wstring Message = N > 0 && Text ? std::wstring(Text, N) : std::wstring();
    if (Text)
        ::LocalFree(Text);
    while (!Message.empty() && (Message.back() == L'\r' || Message.back() == L'\n' || Message.back() == L' ' || Message.back() == L'.'))
        Message.pop_back();
    return Message.empty() ? "system error " + std::to_string(Code) : WideToUtf8(Message);
}

// The code for a write that failed without the system naming a reason (errno's
// EIO is 5 here, which means "access denied").
constexpr int GenericWriteError = ERROR_WRITE_FAULT;

bool IsRegularFile(TFileHandle Handle)
{
    BY_HANDLE_FILE_INFORMATION Info {};
    return ::GetFileType(Handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(Handle, &Info)
        && (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Marks an open file for deletion when its last handle closes, or takes the
// mark back.
bool SetDeletePending(HANDLE File, bool Pending)
{
    // Its one member is named like the DeleteFile macro, hence no name.
    FILE_DISPOSITION_INFO Disposition {static_cast<BOOLEAN>(Pending ? TRUE : FALSE)};
    return ::SetFileInformationByHandle(File, FileDispositionInfo, &Disposition, sizeof Disposition) != 0;
}

// A new file in the target's folder, so that the final move stays on one
// volume. Its name starts with the target's, so that a leftover is
// recognised, but shortened: one name may have no more than 255 characters.
// Until it is complete the file is marked for deletion, so that a program
// killed while writing leaves nothing; a file system that refuses the mark
// gets a plain temporary file, removed on every failure the program lives to see.
TFileHandle CreateTempBeside(const std::string& Target, const TTargetInfo*, TTempFile& Temp)
{
    const std::wstring WideTarget = PreparedName(Target);
    const auto Slash = WideTarget.find_last_of(L'\\');
    const std::wstring Folder = Slash == std::wstring::npos ? std::wstring() : WideTarget.substr(0, Slash + 1);
    std::wstring Base = Slash == std::wstring::npos ? WideTarget : WideTarget.substr(Slash + 1);
    if (Base.size() > 64) {
        size_t Keep = 64;
        if (Base[Keep - 1] >= 0xD800 && Base[Keep - 1] <= 0xDBFF)
            --Keep; // never split a surrogate pair
        Base.resize(Keep);
    }
    // CREATE_NEW makes the name ours; the varying suffix only avoids collisions.
    const uint64_t Seed = ::GetTickCount64() ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32);
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        const std::string Suffix = NameSuffix(Seed);
        const std::wstring Name = Folder + L"." + Base + L"." + std::wstring(Suffix.begin(), Suffix.end()) + L".tmp";
        const HANDLE H = ::CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (H != INVALID_HANDLE_VALUE) {
            // The prefixed name passes PreparedName unchanged later on.
            Temp.Name = WideToUtf8(Name);
            Temp.DeletePending = SetDeletePending(H, true);
            return H;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return InvalidFileHandle;
    }
    return InvalidFileHandle;
}

// The complete file is to stay: the deletion mark is taken back just
// before the move.
bool NameTemp(TFileHandle Handle, const std::string&, TTempFile& Temp)
{
    if (!Temp.DeletePending)
        return true;
    if (!SetDeletePending(Handle, false))
        return false;
    Temp.DeletePending = false;
    return true;
}

// FILETIME counts 100 ns steps from 1601-01-01 UTC.
constexpr int64_t FileTimeStepsTo1970 = 116444736000000000LL;

void ToUnixTime(const FILETIME& Time, int64_t& Seconds, int32_t& Nanoseconds)
{
    const int64_t Steps =
        static_cast<int64_t>((static_cast<uint64_t>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime) - FileTimeStepsTo1970;
    Seconds = Steps / 10000000;
    int64_t Rest = Steps % 10000000;
    if (Rest < 0) {
        Rest += 10000000;
        --Seconds;
    }
    Nanoseconds = static_cast<int32_t>(Rest * 100);
}

FILETIME ToFileTime(int64_t Seconds, int32_t Nanoseconds)
{
    const uint64_t Steps = static_cast<uint64_t>(Seconds * 10000000 + Nanoseconds / 100 + FileTimeStepsTo1970);
    FILETIME Time;
    Time.dwLowDateTime = static_cast<DWORD>(Steps & 0xFFFFFFFFu);
    Time.dwHighDateTime = static_cast<DWORD>(Steps >> 32);
    return Time;
}

bool ReadTimes(TFileHandle Handle, TFileTimes& Times)
{
    FILETIME Accessed {};
    FILETIME Modified {};
    if (!::GetFileTime(Handle, nullptr, &Accessed, &Modified))
        return false;
    ToUnixTime(Modified, Times.ModifiedSeconds, Times.ModifiedNanoseconds);
    ToUnixTime(Accessed, Times.AccessedSeconds, Times.AccessedNanoseconds);
    return true;
}

bool SetTimes(TFileHandle Handle, const TFileTimes& Times)
{
    const FILETIME Accessed = ToFileTime(Times.AccessedSeconds, Times.AccessedNanoseconds);
    const FILETIME Modified = ToFileTime(Times.ModifiedSeconds, Times.ModifiedNanoseconds);
    return ::SetFileTime(Handle, nullptr, &Accessed, &Modified) != 0;
}

bool MoveOver(const std::string& Temp, const std::string& Target)
{
    return ::MoveFileExW(PreparedName(Temp).c_str(), PreparedName(Target).c_str(),
               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& Name) { ::DeleteFileW(PreparedName(Name).c_str()); }

bool IsFolder(const std::string& Name)
{
    const DWORD Attributes = ::GetFileAttributesW(PreparedName(Name).c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A read-only file is refused here, before anything is written: Windows
// refuses it in MoveFileExW, but not every implementation of the call does
// (Wine replaces it and drops the attribute), and Linux refuses it up front.
bool CheckTarget(const std::string& Name, std::string& Target, bool& Existing, TTargetInfo& Info, std::string& Why,
                 int& WhyCode)
{
    (void)Info;
    Target = Name;
    Existing = false;
    const DWORD Attributes = ::GetFileAttributesW(PreparedName(Name).c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) {
        Why = "the name is a folder";
        return false;
    }
    if (Attributes & FILE_ATTRIBUTE_READONLY) {
        WhyCode = ERROR_ACCESS_DENIED;
        Why = "permission denied";
        return false;
    }
    return true;
}

bool ExistsAsFile(const std::string& Name)
{
    const DWORD Attributes = ::GetFileAttributesW(PreparedName(Name).c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

#endif

} // namespace

std::u16string Utf8ToWide(const std::string& Text)
{
    std::u16string Out;
    Out.reserve(Text.size());
    const auto* S = reinterpret_cast<const unsigned char*>(Text.data());
    const size_t N = Text.size();
    size_t I = 0;
    while (I < N) {
        const unsigned char C = S[I];
        uint32_t Cp = 0xFFFD;
        size_t Len = 1;
        size_t Extra = 0;
        uint32_t Min = 0;
        if (C < 0x80) {
            Cp = C;
        } else if ((C & 0xE0) == 0xC0) {
            Cp = C & 0x1F; Extra = 1; Min = 0x80;
        } else if ((C & 0xF0) == 0xE0) {
            Cp = C & 0x0F; Extra = 2; Min = 0x800;
        } else if ((C & 0xF8) == 0xF0) {
            Cp = C & 0x07; Extra = 3; Min = 0x10000;
        }
        if (Extra > 0) {
            bool Ok = I + Extra < N;
            for (size_t K = 1; Ok && K <= Extra; ++K) {
                if ((S[I + K] & 0xC0) != 0x80)
                    Ok = false;
                else
                    Cp = (Cp << 6) | (S[I + K] & 0x3F);
            }
            // Malformed, overlong, surrogate or out-of-range sequences become U+FFFD.
            if (!Ok || Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) {
                Cp = 0xFFFD;
                Len = 1;
            } else {
                Len = Extra + 1;
            }
        }
        if (Cp >= 0x10000) {
            Cp -= 0x10000;
            Out.push_back(char16_t(0xD800 + (Cp >> 10)));
            Out.push_back(char16_t(0xDC00 + (Cp & 0x3FF)));
        } else {
            Out.push_back(char16_t(Cp));
        }
        I += Len;
    }
    return Out;
}

std::string LongPathName(const std::string& FileName)
{
    bool HasPrefix = FileName.size() >= 4;
    for (size_t I = 0; HasPrefix && I < 4; ++I) {
        char C = FileName[I];
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
        HasPrefix = C == LongPathPrefix[I];
    }
    return HasPrefix ? FileName : LongPathPrefix + FileName;
}

#ifndef _WIN32
// POSIX takes UTF-8 names of any length as they are; the prefix is a Windows matter.
TFileHandle LongPathFileOpen(const std::string& FileName, uint32_t Mode)
{
    return OpenPrepared(FileName, Mode);
}

TFileHandle LongPathFileCreate(const std::string& FileName)
{
    return CreatePrepared(FileName);
}

bool FileExistsUtf8(const std::string& FileName)
{
    return ExistsAsFile(FileName);
}

TExclusiveCreate CreateFileExclusive(const std::string& FileName, TFileError& Error)
{
    const int Fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd >= 0) {
        ::close(Fd);
        return TExclusiveCreate::Created;
    }
    const int Code = errno;
    if (Code == EEXIST)
        return TExclusiveCreate::Exists;
    Fail(Error, TFileStep::Create, Code, SystemMessage(Code));
    return TExclusiveCreate::Failed;
}
#endif

void RemoveFileUtf8(const std::string& FileName)
{
    RemoveFile(FileName);
}

#ifdef _WIN32
bool ListFolderUtf8(const std::string& Folder, std::vector<TFolderEntry>& Entries, std::string& Error)
{
    std::wstring Pattern = PreparedName(Folder);
    if (Pattern.empty() || Pattern.back() != L'\\')
        Pattern += L'\\'; // a drive's root ends in one already
    Pattern += L'*';
    WIN32_FIND_DATAW Found{};
    const HANDLE Find = ::FindFirstFileW(Pattern.c_str(), &Found);
    if (Find == INVALID_HANDLE_VALUE) {
        Error = std::system_category().message(static_cast<int>(::GetLastError()));
        return false;
    }
    do {
        const std::wstring Name = Found.cFileName;
        if (Name == L"." || Name == L"..")
            continue;
        TFolderEntry Entry;
        Entry.Name = WideToUtf8(Name);
        if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Entry.Kind = (Found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? TFolderEntry::TKind::FolderLink
                                                                                 : TFolderEntry::TKind::Folder;
        else
            Entry.Kind = TFolderEntry::TKind::File;
        Entries.push_back(std::move(Entry));
    } while (::FindNextFileW(Find, &Found));
    const DWORD Code = ::GetLastError();
    ::FindClose(Find);
    if (Code != ERROR_NO_MORE_FILES) {
        Error = std::system_category().message(static_cast<int>(Code));
        return false;
    }
    return true;
}
#else
bool ListFolderUtf8(const std::string& Folder, std::vector<TFolderEntry>& Entries, std::string& Error)
{
    namespace fs = std::filesystem;
    std::error_code Ec;
    fs::directory_iterator It(fs::path(std::u8string(Folder.begin(), Folder.end())), Ec);
    for (; !Ec && It != fs::directory_iterator(); It.increment(Ec)) {
        const fs::directory_entry& Found = *It;
        const std::u8string Name = Found.path().filename().u8string();
        TFolderEntry Entry;
        Entry.Name.assign(Name.begin(), Name.end());
        std::error_code TypeError;
        if (Found.is_directory(TypeError))
            Entry.Kind = Found.is_symlink(TypeError) ? TFolderEntry::TKind::FolderLink : TFolderEntry::TKind::Folder;
        else if (Found.is_regular_file(TypeError))
            Entry.Kind = TFolderEntry::TKind::File;
        Entries.push_back(std::move(Entry));
    }
    if (Ec)
        Error = Ec.message();
    return !Ec;
}
#endif

bool FolderExistsUtf8(const std::string& FileName)
{
    return IsFolder(FileName);
}

#ifdef _WIN32
std::wstring SystemFileName(const std::string& FileName)
{
    return PreparedName(FileName);
}

TFileHandle LongPathFileOpen(const std::string& FileName, uint32_t Mode)
{
    return ::CreateFileW(PreparedName(FileName).c_str(), DesiredAccess(Mode), ShareMode(Mode), nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
}

TFileHandle LongPathFileCreate(const std::string& FileName)
{
    return ::CreateFileW(PreparedName(FileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool FileExistsUtf8(const std::string& FileName)
{
    return ExistsAsFile(FileName);
}

TExclusiveCreate CreateFileExclusive(const std::string& FileName, TFileError& Error)
{
    const std::wstring Wide = PreparedName(FileName);
    HANDLE H = ::CreateFileW(Wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (H != INVALID_HANDLE_VALUE) {
        ::CloseHandle(H);
        return TExclusiveCreate::Created;
    }
    const DWORD Code = ::GetLastError();
    if (Code == ERROR_FILE_EXISTS || Code == ERROR_ALREADY_EXISTS)
        return TExclusiveCreate::Exists;
    // A folder of that name answers "access denied", not "exists".
    if (Code == ERROR_ACCESS_DENIED && IsFolder(FileName))
        return TExclusiveCreate::Exists;
    Fail(Error, TFileStep::Create, static_cast<int>(Code), "system error " + std::to_string(Code));
    return TExclusiveCreate::Failed;
}
#endif

bool LoadFileToStream(TMemoryStream& Stream, const std::string& FileName, TFileError& Error, TFileTimes* Times)
{
    THandleGuard File(LongPathFileOpen(FileName, 0));
    if (File.Get() == InvalidFileHandle) {
        const int Code = FileLastError();
        return Fail(Error, TFileStep::Open, Code, SystemMessage(Code));
    }
    if (!IsRegularFile(File.Get())) {
        return Fail(Error, TFileStep::None, 0, "not a regular file");
    }
    // Before the first read, which may move the access time.
    TFileTimes Opened;
    if (Times && !ReadTimes(File.Get(), Opened)) {
        const int Code = FileLastError();
        return Fail(Error, TFileStep::Read, Code, SystemMessage(Code));
    }
    THandleStream Source(File.Get());
    const int64_t Expected = Source.GetSize();
    const auto TooLarge = [&Error](int64_t Size) {
        return Fail(Error, TFileStep::None, 0,
                    "the file is too large: " + std::to_string(Size) + " bytes (at most " +
                        std::to_string(MaxLoadFileSize) + " are read)");
    };
    if (Expected > MaxLoadFileSize)
        return TooLarge(Expected);
    // Read into a buffer of our own first, so that a failed read leaves the
    // caller's stream exactly as it was.
    TMemoryStream Content;
    try {
        // Headroom for a larger Exif block, so that an edit rarely has to
        // move the whole file to a new buffer.
        Content.Reserve(Expected + LoadHeadroom);
        Content.SetSize(Expected);
    } catch (const std::bad_alloc&) {
        return Fail(Error, TFileStep::None, 0, "the file is too large to hold in memory");
    } catch (const std::length_error&) {
        return Fail(Error, TFileStep::None, 0, "the file is too large to hold in memory");
    }
    const auto ReadError = [&Error] {
        const int Code = FileLastError();
        return Fail(Error, TFileStep::Read, Code, SystemMessage(Code));
    };
    const auto Changed = [&Error] { return Fail(Error, TFileStep::None, 0, "the file changed while it was read"); };
    if (Source.Seek(0, TSeekOrigin::soBeginning) != 0)
        return ReadError();
    const int64_t Got = Expected > 0 ? Source.Read(Content.Memory(), Expected) : 0;
    if (Source.ReadFailed())
        return ReadError();
    // Fewer bytes than the size taken at the start: the file shrank (or
    // someone is still writing it); a partial copy must never pass as the photo.
    if (Got != Expected)
        return Changed();
    Content.SetPosition(Got);
    // And more bytes than that size: it grew.
    uint8_t Probe = 0;
    const int64_t More = Source.Read(&Probe, 1);
    if (Source.ReadFailed())
        return ReadError();
    if (More != 0)
        return Changed();
    if (Times)
        *Times = Opened;
    if (Stream.Size() == 0) {
        Stream.Swap(Content);
        Stream.Seek(0, TSeekOrigin::soEnd);
    } else {
        Stream.WriteBuffer(Content.Memory(), Content.Size());
    }
    return true;
}

bool SaveStreamToFile(TStream& Stream, const std::string& FileName, TFileError& Error, const TFileTimes* Times)
{
    std::string Target;
    bool Existing = false;
    TTargetInfo Info {};
    std::string Why;
    int WhyCode = 0;
    if (!CheckTarget(FileName, Target, Existing, Info, Why, WhyCode))
        return Fail(Error, TFileStep::Write, WhyCode, Why);
    TTempFile Temp;
    THandleGuard File(CreateTempBeside(Target, Existing ? &Info : nullptr, Temp));
    if (File.Get() == InvalidFileHandle) {
        const int Code = FileLastError();
        return Fail(Error, TFileStep::Create, Code, SystemMessage(Code));
    }
    // An unnamed file, or one marked for deletion, goes with its handle.
    auto Discard = [&] {
        const bool Named = !Temp.Name.empty() && !Temp.DeletePending;
        File.Close();
        if (Named)
            RemoveFile(Temp.Name);
    };
    auto FailWrite = [&](int Code) {
        Discard();
        return Fail(Error, TFileStep::Write, Code, SystemMessage(Code));
    };
    THandleStream Dest(File.Get());
    try {
        Dest.CopyFrom(Stream);
    } catch (const EWriteError&) {
        // The code as the failed write left it: unwinding may have changed
        // the thread's last error since.
        const int Code = Dest.WriteError();
        return FailWrite(Code ? Code : GenericWriteError);
    } catch (...) {
        Discard();
        throw;
    }
    // The times before the flush, so that it makes them durable too; a rename
    // leaves them as they are.
    if (Times && !SetTimes(File.Get(), *Times))
        return FailWrite(FileLastError());
    if (!FileFlush(File.Get()))
        return FailWrite(FileLastError());
    if (!NameTemp(File.Get(), Target, Temp))
        return FailWrite(FileLastError());
    if (!File.Close())
        return FailWrite(FileLastError());
    if (!MoveOver(Temp.Name, Target)) {
        const int Code = FileLastError();
        RemoveFile(Temp.Name);
        return Fail(Error, TFileStep::Write, Code, SystemMessage(Code));
    }
    return true;
}

bool LoadFileToStream(TMemoryStream& Stream, const std::string& FileName, std::string* Error)
{
    TFileError FileError;
    if (LoadFileToStream(Stream, FileName, FileError))
        return true;
    if (Error)
        *Error = FileError.Message();
    return false;
}

bool SaveStreamToFile(TStream& Stream, const std::string& FileName, std::string* Error, int* SystemCode)
{
    TFileError FileError;
    if (SaveStreamToFile(Stream, FileName, FileError))
        return true;
    if (Error)
        *Error = FileError.Message();
    if (SystemCode)
        *SystemCode = FileError.SystemCode;
    return false;
}

TFileFault TFileError::Fault() const
{
    struct TKind {
        int Code;
        TFileFault Fault;
    };
#ifdef _WIN32
    static constexpr TKind Kinds[] = {
        {ERROR_DISK_FULL, TFileFault::DiskFull},           {ERROR_HANDLE_DISK_FULL, TFileFault::DiskFull},
        {ERROR_ACCESS_DENIED, TFileFault::NoPermission},   {ERROR_WRITE_PROTECT, TFileFault::ReadOnly},
        {ERROR_PATH_NOT_FOUND, TFileFault::NotFound},      {ERROR_FILE_NOT_FOUND, TFileFault::NotFound},
        {ERROR_FILENAME_EXCED_RANGE, TFileFault::NameTooLong}, {ERROR_WRITE_FAULT, TFileFault::DeviceError},
        {ERROR_READ_FAULT, TFileFault::DeviceError},
    };
#else
    static constexpr TKind Kinds[] = {
        {ENOSPC, TFileFault::DiskFull},     {EDQUOT, TFileFault::DiskFull},         {EACCES, TFileFault::NoPermission},
        {EPERM, TFileFault::NoPermission},  {EROFS, TFileFault::ReadOnly},          {ENOENT, TFileFault::NotFound},
        {ENOTDIR, TFileFault::NotFound},    {EFBIG, TFileFault::TooLarge},          {ENAMETOOLONG, TFileFault::NameTooLong},
        {EIO, TFileFault::DeviceError},
    };
#endif
    if (SystemCode != 0) {
        for (const TKind& Kind : Kinds) {
            if (Kind.Code == SystemCode)
                return Kind.Fault;
        }
    }
    return TFileFault::Other;
}

std::string TFileError::Message() const
{
    switch (Step) {
    case TFileStep::None: return Text;
    case TFileStep::Open: return "cannot open: " + Text;
    case TFileStep::Read: return "read error: " + Text;
    case TFileStep::Create: return "cannot create: " + Text;
    case TFileStep::Write: return "cannot write: " + Text;
    }
    return Text;
}
