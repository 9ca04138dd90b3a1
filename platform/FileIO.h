#pragma once
// Loading and saving whole files under UTF-8 names (Unicode and long paths on
// Windows through the wide-character API and the "\\?\" prefix).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileHandle.h"
#include "platform/Stream.h"

// UTF-8 to UTF-16; characters above U+FFFF become surrogate pairs.
std::u16string Utf8ToWide(const std::string& Text);

// The name with the long-path prefix "\\?\" in front, unless its first four
// characters already are that prefix (compared ignoring ASCII case).
std::string LongPathName(const std::string& FileName);

// Mode: access code in bits 0-1 (0 read, 1 write, 2 both, 3 none), sharing
// code in bits 4-7 (0/1 none, 2 read, 3 write, 4 both).
TFileHandle LongPathFileOpen(const std::string& FileName, uint32_t Mode);
// A new, empty file with read and write access; an existing one is truncated.
TFileHandle LongPathFileCreate(const std::string& FileName);

// The largest file that LoadFileToStream reads: 1 GiB. The whole file is
// held in memory, twice while its segments are rewritten, and no photo comes
// near this; a larger name is refused before any memory is taken for it.
inline constexpr int64_t MaxLoadFileSize = int64_t{1} << 30;

// Which step of a load or save failed.
enum class TFileStep {
    None,   // the reason says it all ("not a regular file", ...)
    Open,   // "cannot open"
    Read,   // "read error"
    Create, // "cannot create" (the temporary file beside the target)
    Write,  // "cannot write" (the target refused, or writing, flushing, replacing)
};

// What a system error code means for a file, the same on every system, so
// that a caller can say it in its own words without knowing the codes.
enum class TFileFault {
    Other,        // none of these, or no system code
    DiskFull,     // no space left, or over the quota
    NoPermission, // access denied
    ReadOnly,     // a read-only file system or a write-protected medium
    NotFound,     // no such file or folder (for a save: a folder on the way)
    TooLarge,     // larger than the file system takes
    NameTooLong,
    DeviceError,  // the device failed to read or write
};

// A failed load or save: the step, the system's error code (errno; GetLastError
// on Windows; 0 when the system reported none) and the reason in words.
struct TFileError {
    TFileStep Step = TFileStep::None;
    int SystemCode = 0;
    std::string Text;

    // "cannot open: <reason>" and the like; the reason alone for None.
    std::string Message() const;
    // The kind of SystemCode.
    TFileFault Fault() const;
};

// A file's modification and access times, in seconds and nanoseconds since
// 1970-01-01 00:00 UTC. Windows keeps them in steps of 100 ns.
struct TFileTimes {
    int64_t ModifiedSeconds = 0;
    int32_t ModifiedNanoseconds = 0;
    int64_t AccessedSeconds = 0;
    int32_t AccessedNanoseconds = 0;
};

// Appends the whole file to Stream. False (Stream unchanged) when the file
// cannot be opened or read, is not a regular file (a folder, a device, a
// pipe) or is larger than MaxLoadFileSize; Error, when given, then receives
// the reason. Times, when given, receives the file's times as they were when
// it was opened.
bool LoadFileToStream(TMemoryStream& Stream, const std::string& FileName, TFileError& Error,
                      TFileTimes* Times = nullptr);
// The same, with the reason as Message() text.
bool LoadFileToStream(TMemoryStream& Stream, const std::string& FileName, std::string* Error = nullptr);

// Writes all of Stream to FileName through a temporary file in the same folder
// that replaces the target only when complete and flushed. False, with the
// target untouched and no temporary file left, on any failure. Error, when
// given, then receives the reason as text, and SystemCode the system's error
// code (errno; GetLastError on Windows), or 0 when the system reported none.
// Times, when given, are set on the temporary file before it takes the
// target's name; without them the file has the time of the save.
//
// The temporary file has no name until it is complete, wherever the system
// allows: on Linux an unnamed file (O_TMPFILE) that gets a name only for the
// final rename, on Windows a file marked for deletion until then. A program
// killed during the save then leaves nothing behind, except in the moment
// between naming the file and the rename. Where the file system refuses
// unnamed files the temporary file is named from the start.
bool SaveStreamToFile(TStream& Stream, const std::string& FileName, TFileError& Error,
                      const TFileTimes* Times = nullptr);
// The same, with the reason as Message() text and the code apart.
bool SaveStreamToFile(TStream& Stream, const std::string& FileName, std::string* Error = nullptr,
                      int* SystemCode = nullptr);

// True when FileName names an existing file that is not a folder.
bool FileExistsUtf8(const std::string& FileName);
// True when FileName names an existing folder.
bool FolderExistsUtf8(const std::string& FileName);

enum class TExclusiveCreate { Created, Exists, Failed };

// Creates FileName, empty, only when nothing of that name exists: the system
// makes the test and the creation one step, so two programs cannot both win.
// A folder of that name counts as existing. Failed, with Error, on any other
// refusal.
TExclusiveCreate CreateFileExclusive(const std::string& FileName, TFileError& Error);

// Removes the file FileName, if it can.
void RemoveFileUtf8(const std::string& FileName);

// One entry of a folder listing.
struct TFolderEntry {
    enum class TKind {
        File,       // a regular file (after links)
        Folder,     // a folder that may be descended into
        FolderLink, // a folder reached through a link (or reparse point): not descended into
        Other,      // a device, a pipe, a dangling link, ...
    };
    std::string Name; // UTF-8, without the folder
    TKind Kind = TKind::Other;
};

// The entries of Folder (UTF-8), "." and ".." left out, in the system's
// order; on Windows through the long-path name, so that folders past 260
// characters can be listed. False with the system's reason in Error when
// the folder cannot be read.
bool ListFolderUtf8(const std::string& Folder, std::vector<TFolderEntry>& Entries, std::string& Error);

#ifdef _WIN32
// The wide name the system is given for FileName: made absolute, forward
// slashes turned into backslashes, with the long-path prefix.
std::wstring SystemFileName(const std::string& FileName);
#endif
