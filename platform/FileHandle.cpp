#include "platform/FileHandle.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

int64_t FileRead(TFileHandle Handle, void* Buffer, int64_t Count)
{
    int64_t Total = 0;
    auto* P = static_cast<char*>(Buffer);
    while (Total < Count) {
        const DWORD Want = static_cast<DWORD>(std::min<int64_t>(Count - Total, 1 << 30));
        DWORD Got = 0;
        // A failure after part of the file arrived is still a failure: the
        // caller must not take the bytes so far for the whole file.
        if (!ReadFile(Handle, P + Total, Want, &Got, nullptr))
            return -1;
        if (Got == 0)
            break;
        Total += Got;
    }
    return Total;
}

int64_t FileWrite(TFileHandle Handle, const void* Buffer, int64_t Count)
{
    int64_t Total = 0;
    auto* P = static_cast<const char*>(Buffer);
    while (Total < Count) {
        const DWORD Want = static_cast<DWORD>(std::min<int64_t>(Count - Total, 1 << 30));
        DWORD Put = 0;
        if (!WriteFile(Handle, P + Total, Want, &Put, nullptr))
            return -1;
        // Success without a byte moved would leave the caller reading a
        // stale error code as the reason: name it a write fault instead.
        if (Put == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return -1;
        }
        Total += Put;
    }
    return Total;
}

int FileLastError() { return static_cast<int>(GetLastError()); }

int64_t FileSeek(TFileHandle Handle, int64_t Offset, int Whence)
{
    LARGE_INTEGER Dist;
    Dist.QuadPart = Offset;
    LARGE_INTEGER Pos;
    const DWORD Method = Whence == 0 ? FILE_BEGIN : Whence == 1 ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(Handle, Dist, &Pos, Method))
        return -1;
    return Pos.QuadPart;
}

int64_t FileSize(TFileHandle Handle)
{
    LARGE_INTEGER Size;
    return GetFileSizeEx(Handle, &Size) ? Size.QuadPart : -1;
}

bool FileFlush(TFileHandle Handle) { return FlushFileBuffers(Handle) != 0; }

void FileClose(TFileHandle Handle) { CloseHandle(Handle); }

#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int64_t FileRead(TFileHandle Handle, void* Buffer, int64_t Count)
{
    int64_t Total = 0;
    auto* P = static_cast<char*>(Buffer);
    while (Total < Count) {
        const ssize_t N = ::read(Handle, P + Total, static_cast<size_t>(std::min<int64_t>(Count - Total, 1 << 30)));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            // A bad sector shows as a short read and then EIO: the bytes so
            // far are not the file.
            return -1;
        }
        if (N == 0)
            break;
        Total += N;
    }
    return Total;
}

int64_t FileWrite(TFileHandle Handle, const void* Buffer, int64_t Count)
{
    int64_t Total = 0;
    auto* P = static_cast<const char*>(Buffer);
    while (Total < Count) {
        const ssize_t N = ::write(Handle, P + Total, static_cast<size_t>(std::min<int64_t>(Count - Total, 1 << 30)));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Success without a byte moved would leave the caller reading a
        // stale errno as the reason: name it an I/O error instead.
        if (N == 0) {
            errno = EIO;
            return -1;
        }
        Total += N;
    }
    return Total;
}

int FileLastError() { return errno; }

int64_t FileSeek(TFileHandle Handle, int64_t Offset, int Whence)
{
    const off_t Pos = ::lseek(Handle, static_cast<off_t>(Offset), Whence == 0 ? SEEK_SET : Whence == 1 ? SEEK_CUR : SEEK_END);
    return Pos < 0 ? -1 : static_cast<int64_t>(Pos);
}

int64_t FileSize(TFileHandle Handle)
{
    struct stat St {};
    return ::fstat(Handle, &St) == 0 ? static_cast<int64_t>(St.st_size) : -1;
}

bool FileFlush(TFileHandle Handle) { return ::fsync(Handle) == 0; }

void FileClose(TFileHandle Handle) { ::close(Handle); }
#endif
