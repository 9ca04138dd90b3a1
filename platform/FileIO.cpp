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
#include <unistd.h>
#endif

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
        const TFileHandle h = Handle_;
        Handle_ = InvalidFileHandle;
        return FileCloseChecked(h);
    }

private:
    static bool FileCloseChecked(TFileHandle Handle);
    TFileHandle Handle_;
};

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

int LastSystemError() { return errno; }

// The code for a write that failed without the system naming a reason.
constexpr int GenericWriteError = EIO;

// "No sharing" and "share read/write" are mapped onto advisory locks: the
// closest POSIX has to Windows share modes. Other programs that do not lock
// are not kept out.
bool LockForSharing(int Fd, uint32_t SharingCode)
{
    int op = 0;
    switch (SharingCode) {
    case 0:
    case 1: op = LOCK_EX; break;
    case 2:
    case 3: op = LOCK_SH; break;
    default: return true;
    }
    return ::flock(Fd, op | LOCK_NB) == 0;
}

TFileHandle OpenPrepared(const std::string& Name, uint32_t Mode)
{
    const uint32_t access = Mode & 3;
    int flags = O_CLOEXEC | O_NONBLOCK; // O_NONBLOCK: opening a pipe must not hang
    switch (access) {
    case 0: flags |= O_RDONLY; break;
    case 1: flags |= O_WRONLY; break;
    case 2: flags |= O_RDWR; break;
    default: flags |= O_PATH; break;
    }
    const int fd = ::open(Name.c_str(), flags);
    if (fd < 0)
        return InvalidFileHandle;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Like CreateFileW, a folder is not a file that can be opened.
        ::close(fd);
        errno = EISDIR;
        return InvalidFileHandle;
    }
    if (access != 3) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!LockForSharing(fd, (Mode & 0xF0) >> 4)) {
            ::close(fd);
            errno = EBUSY;
            return InvalidFileHandle;
        }
    }
    return fd;
}

TFileHandle CreatePrepared(const std::string& Name)
{
    const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return InvalidFileHandle;
    if (!LockForSharing(fd, 0)) {
        ::close(fd);
        errno = EBUSY;
        return InvalidFileHandle;
    }
    return fd;
}

bool IsRegularFile(TFileHandle Handle)
{
    struct stat st {};
    return ::fstat(Handle, &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& FileName)
{
    const auto slash = FileName.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : FileName.substr(0, slash);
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
    std::string current = Name;
    for (int hops = 0;; ++hops) {
        if (::lstat(current.c_str(), &Info) != 0) {
            // Nothing there (or nothing we may see): a new file, which the
            // temporary file's creation then reports on.
            Target = current;
            Existing = false;
            return true;
        }
        if (!S_ISLNK(Info.st_mode))
            break;
        if (hops == 40) {
            WhyCode = ELOOP;
            Why = SystemMessage(ELOOP);
            return false;
        }
        std::string link(static_cast<size_t>(Info.st_size > 0 ? Info.st_size : 4095) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            WhyCode = n < 0 ? errno : ENAMETOOLONG;
            Why = SystemMessage(WhyCode);
            return false;
        }
        link.resize(static_cast<size_t>(n));
        current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
    }
    Target = current;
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
    if (::faccessat(AT_FDCWD, current.c_str(), W_OK, AT_EACCESS) != 0) {
        const int code = errno;
        WhyCode = code;
        Why = code == EACCES || code == EPERM ? "permission denied" : SystemMessage(code);
        return false;
    }
    if (Info.st_nlink > 1) {
        Why = "the file has " + std::to_string(Info.st_nlink) +
              " hard links; replacing it would part it from the others";
        return false;
    }
    return true;
}

// A new file in the target's folder, so that the final rename stays on one
// file system. It takes the owner, group and permissions of the file it
// replaces, as far as the system lets this user give them.
TFileHandle CreateTempBeside(const std::string& Target, const TTargetInfo* Existing, std::string& TempName)
{
    const auto slash = Target.find_last_of('/');
    // At most 64 bytes of the target's name, so that the temporary name stays
    // within the system's limit for one name component.
    std::string base = slash == std::string::npos ? Target : Target.substr(slash + 1);
    if (base.size() > 64) {
        size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut; // never split a UTF-8 sequence
        base.resize(cut);
    }
    std::string pattern = (slash == std::string::npos ? std::string() : Target.substr(0, slash + 1)) + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return InvalidFileHandle;
    mode_t mode = 0;
    if (Existing) {
        // Only root may give a file away; anyone may give it a group of their own.
        if (::fchown(fd, Existing->st_uid, Existing->st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), Existing->st_gid);
        mode = Existing->st_mode & 07777; // after the owner: a change of owner clears set-id bits
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    TempName = pattern;
    return fd;
}

bool MoveOver(const std::string& Temp, const std::string& Target)
{
    if (::rename(Temp.c_str(), Target.c_str()) != 0)
        return false;
    // Make the rename itself durable.
    const int dir = ::open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void RemoveFile(const std::string& Name) { ::unlink(Name.c_str()); }

bool ExistsAsFile(const std::string& Name)
{
    struct stat st {};
    return ::stat(Name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& Name)
{
    struct stat st {};
    return ::stat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#endif

#ifdef _WIN32

struct TTargetInfo {};

// wchar_t is 16 bits wide on Windows, so the UTF-16 text carries over unit for unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
std::wstring ToWide(const std::string& Text)
{
    const std::u16string wide = Utf8ToWide(Text);
    return std::wstring(wide.begin(), wide.end());
}

std::string WideToUtf8(const std::wstring& Text)
{
    if (Text.empty())
        return {};
    const int size = static_cast<int>(Text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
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
    const std::wstring given = ToWide(FileName);
    const std::wstring fallback = ToWide(LongPathName(FileName));
    const DWORD need = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return fallback;
    std::wstring full(need, L'\0');
    const DWORD got = ::GetFullPathNameW(given.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need)
        return fallback;
    full.resize(got);
    if (StartsWithSeparatorPair(full)) {
        // Device names ("\\.\") and prefixed results stay as they are.
        if (full.size() >= 4 && (full[2] == L'.' || full[2] == L'?') && full[3] == L'\\')
            return full;
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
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
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text ? std::wstring(text, n) : std::wstring();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(Code) : WideToUtf8(message);
}

int LastSystemError() { return static_cast<int>(::GetLastError()); }

// The code for a write that failed without the system naming a reason (errno's
// EIO is 5 here, which means "access denied").
constexpr int GenericWriteError = ERROR_WRITE_FAULT;

bool IsRegularFile(TFileHandle Handle)
{
    BY_HANDLE_FILE_INFORMATION info {};
    return ::GetFileType(Handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(Handle, &info)
        && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A new file in the target's folder, so that the final move stays on one
// volume. Its name starts with the target's, so that a leftover after a crash
// is recognised, but shortened: one name may have no more than 255 characters.
TFileHandle CreateTempBeside(const std::string& Target, const TTargetInfo*, std::string& TempName)
{
    const std::wstring target = PreparedName(Target);
    const auto slash = target.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
    if (base.size() > 64) {
        size_t keep = 64;
        if (base[keep - 1] >= 0xD800 && base[keep - 1] <= 0xDBFF)
            --keep; // never split a surrogate pair
        base.resize(keep);
    }
    // CREATE_NEW makes the name ours; the varying suffix only avoids collisions.
    uint64_t seed = ::GetTickCount64() ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32)
        ^ reinterpret_cast<uintptr_t>(&TempName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        wchar_t suffix[9];
        for (int i = 0; i < 8; ++i)
            suffix[i] = L"0123456789abcdef"[(seed >> (60 - 4 * i)) & 0xF];
        suffix[8] = L'\0';
        const std::wstring name = folder + L"." + base + L"." + suffix + L".tmp";
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // The prefixed name passes PreparedName unchanged later on.
            TempName = WideToUtf8(name);
            return h;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return InvalidFileHandle;
    }
    return InvalidFileHandle;
}

bool MoveOver(const std::string& Temp, const std::string& Target)
{
    return ::MoveFileExW(PreparedName(Temp).c_str(), PreparedName(Target).c_str(),
               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& Name) { ::DeleteFileW(PreparedName(Name).c_str()); }

bool IsFolder(const std::string& Name)
{
    const DWORD attributes = ::GetFileAttributesW(PreparedName(Name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows refuses read-only targets itself, in MoveFileExW.
bool CheckTarget(const std::string& Name, std::string& Target, bool& Existing, TTargetInfo& Info, std::string& Why,
                 int& WhyCode)
{
    (void)Info;
    (void)WhyCode;
    Target = Name;
    Existing = false;
    if (IsFolder(Name)) {
        Why = "the name is a folder";
        return false;
    }
    return true;
}

bool ExistsAsFile(const std::string& Name)
{
    const DWORD attributes = ::GetFileAttributesW(PreparedName(Name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

#endif

} // namespace

std::u16string Utf8ToWide(const std::string& Text)
{
    std::u16string out;
    out.reserve(Text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(Text.data());
    const size_t n = Text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        size_t extra = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F; extra = 1; min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F; extra = 2; min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07; extra = 3; min = 0x10000;
        }
        if (extra > 0) {
            bool ok = i + extra < n;
            for (size_t k = 1; ok && k <= extra; ++k) {
                if ((s[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (s[i + k] & 0x3F);
            }
            // Malformed, overlong, surrogate or out-of-range sequences become U+FFFD.
            if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                cp = 0xFFFD;
                len = 1;
            } else {
                len = extra + 1;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

std::string LongPathName(const std::string& FileName)
{
    bool hasPrefix = FileName.size() >= 4;
    for (size_t i = 0; hasPrefix && i < 4; ++i) {
        char c = FileName[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        hasPrefix = c == LongPathPrefix[i];
    }
    return hasPrefix ? FileName : LongPathPrefix + FileName;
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
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return TExclusiveCreate::Created;
    }
    const int code = errno;
    if (code == EEXIST)
        return TExclusiveCreate::Exists;
    Fail(Error, TFileStep::Create, code, SystemMessage(code));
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
    std::wstring pattern = PreparedName(Folder);
    if (pattern.empty() || pattern.back() != L'\\')
        pattern += L'\\'; // a drive's root ends in one already
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        Error = std::system_category().message(static_cast<int>(::GetLastError()));
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        TFolderEntry entry;
        entry.Name = WideToUtf8(name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.Kind = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? TFolderEntry::TKind::FolderLink
                                                                                 : TFolderEntry::TKind::Folder;
        else
            entry.Kind = TFolderEntry::TKind::File;
        Entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &found));
    const DWORD code = ::GetLastError();
    ::FindClose(find);
    if (code != ERROR_NO_MORE_FILES) {
        Error = std::system_category().message(static_cast<int>(code));
        return false;
    }
    return true;
}
#else
bool ListFolderUtf8(const std::string& Folder, std::vector<TFolderEntry>& Entries, std::string& Error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::path(std::u8string(Folder.begin(), Folder.end())), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& found = *it;
        const std::u8string name = found.path().filename().u8string();
        TFolderEntry entry;
        entry.Name.assign(name.begin(), name.end());
        std::error_code typeError;
        if (found.is_directory(typeError))
            entry.Kind = found.is_symlink(typeError) ? TFolderEntry::TKind::FolderLink : TFolderEntry::TKind::Folder;
        else if (found.is_regular_file(typeError))
            entry.Kind = TFolderEntry::TKind::File;
        Entries.push_back(std::move(entry));
    }
    if (ec)
        Error = ec.message();
    return !ec;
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
    const std::wstring wide = PreparedName(FileName);
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return TExclusiveCreate::Created;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
        return TExclusiveCreate::Exists;
    // A folder of that name answers "access denied", not "exists".
    if (code == ERROR_ACCESS_DENIED && IsFolder(FileName))
        return TExclusiveCreate::Exists;
    Fail(Error, TFileStep::Create, static_cast<int>(code), "system error " + std::to_string(code));
    return TExclusiveCreate::Failed;
}
#endif

bool LoadFileToStream(TMemoryStream& Stream, const std::string& FileName, TFileError& Error)
{
    THandleGuard file(LongPathFileOpen(FileName, 0));
    if (file.Get() == InvalidFileHandle) {
        const int code = LastSystemError();
        return Fail(Error, TFileStep::Open, code, SystemMessage(code));
    }
    if (!IsRegularFile(file.Get())) {
        return Fail(Error, TFileStep::None, 0, "not a regular file");
    }
    THandleStream source(file.Get());
    const int64_t expected = source.GetSize();
    const auto tooLarge = [&Error](int64_t Size) {
        return Fail(Error, TFileStep::None, 0,
                    "the file is too large: " + std::to_string(Size) + " bytes (at most " +
                        std::to_string(MaxLoadFileSize) + " are read)");
    };
    if (expected > MaxLoadFileSize)
        return tooLarge(expected);
    // Read into a buffer of our own first, so that a failed read leaves the
    // caller's stream exactly as it was.
    TMemoryStream content;
    try {
        // Headroom for a larger Exif block, so that an edit rarely has to
        // move the whole file to a new buffer.
        content.Reserve(expected + LoadHeadroom);
        content.SetSize(expected);
    } catch (const std::bad_alloc&) {
        return Fail(Error, TFileStep::None, 0, "the file is too large to hold in memory");
    } catch (const std::length_error&) {
        return Fail(Error, TFileStep::None, 0, "the file is too large to hold in memory");
    }
    const auto readError = [&Error] {
        const int code = LastSystemError();
        return Fail(Error, TFileStep::Read, code, SystemMessage(code));
    };
    const auto changed = [&Error] { return Fail(Error, TFileStep::None, 0, "the file changed while it was read"); };
    if (source.Seek(0, TSeekOrigin::soBeginning) != 0)
        return readError();
    const int64_t got = expected > 0 ? source.Read(content.Memory(), expected) : 0;
    if (source.ReadFailed())
        return readError();
    // Fewer bytes than the size taken at the start: the file shrank (or
    // someone is still writing it); a partial copy must never pass as the photo.
    if (got != expected)
        return changed();
    content.SetPosition(got);
    // And more bytes than that size: it grew.
    uint8_t probe = 0;
    const int64_t more = source.Read(&probe, 1);
    if (source.ReadFailed())
        return readError();
    if (more != 0)
        return changed();
    if (Stream.Size() == 0) {
        Stream.Swap(content);
        Stream.Seek(0, TSeekOrigin::soEnd);
    } else {
        Stream.WriteBuffer(content.Memory(), content.Size());
    }
    return true;
}

bool SaveStreamToFile(TStream& Stream, const std::string& FileName, TFileError& Error)
{
    std::string target;
    bool existing = false;
    TTargetInfo info {};
    std::string why;
    int whyCode = 0;
    if (!CheckTarget(FileName, target, existing, info, why, whyCode))
        return Fail(Error, TFileStep::Write, whyCode, why);
    std::string tempName;
    THandleGuard file(CreateTempBeside(target, existing ? &info : nullptr, tempName));
    if (file.Get() == InvalidFileHandle) {
        const int code = LastSystemError();
        return Fail(Error, TFileStep::Create, code, SystemMessage(code));
    }
    auto fail = [&](int code) {
        file.Close();
        RemoveFile(tempName);
        return Fail(Error, TFileStep::Write, code, SystemMessage(code));
    };
    try {
        THandleStream dest(file.Get());
        dest.CopyFrom(Stream);
    } catch (const EWriteError&) {
        const int code = LastSystemError();
        return fail(code ? code : GenericWriteError);
    } catch (...) {
        file.Close();
        RemoveFile(tempName);
        throw;
    }
    if (!FileFlush(file.Get()))
        return fail(LastSystemError());
    if (!file.Close())
        return fail(LastSystemError());
    if (!MoveOver(tempName, target)) {
        const int code = LastSystemError();
        RemoveFile(tempName);
        return Fail(Error, TFileStep::Write, code, SystemMessage(code));
    }
    return true;
}

bool LoadFileToStream(TMemoryStream& Stream, const std::string& FileName, std::string* Error)
{
    TFileError error;
    if (LoadFileToStream(Stream, FileName, error))
        return true;
    if (Error)
        *Error = error.Message();
    return false;
}

bool SaveStreamToFile(TStream& Stream, const std::string& FileName, std::string* Error, int* SystemCode)
{
    TFileError error;
    if (SaveStreamToFile(Stream, FileName, error))
        return true;
    if (Error)
        *Error = error.Message();
    if (SystemCode)
        *SystemCode = error.SystemCode;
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
