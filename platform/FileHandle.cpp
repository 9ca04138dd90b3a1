#include "platform/FileHandle.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

int64_t FileRead(TFileHandle Handle, void* Buffer, int64_t Count)
{
    int64_t total = 0;
    auto* p = static_cast<char*>(Buffer);
    while (total < Count) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(Count - total, 1 << 30));
        DWORD got = 0;
        // A failure after part of the file arrived is still a failure: the
        // caller must not take the bytes so far for the whole file.
        if (!ReadFile(Handle, p + total, want, &got, nullptr))
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

int64_t FileWrite(TFileHandle Handle, const void* Buffer, int64_t Count)
{
    int64_t total = 0;
    auto* p = static_cast<const char*>(Buffer);
    while (total < Count) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(Count - total, 1 << 30));
        DWORD put = 0;
        if (!WriteFile(Handle, p + total, want, &put, nullptr))
            return -1;
        if (put == 0)
            break;
        total += put;
    }
    return total;
}

int64_t FileSeek(TFileHandle Handle, int64_t Offset, int Whence)
{
    LARGE_INTEGER dist;
    dist.QuadPart = Offset;
    LARGE_INTEGER pos;
    const DWORD method = Whence == 0 ? FILE_BEGIN : Whence == 1 ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(Handle, dist, &pos, method))
        return -1;
    return pos.QuadPart;
}

int64_t FileSize(TFileHandle Handle)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(Handle, &size) ? size.QuadPart : -1;
}

bool FileFlush(TFileHandle Handle) { return FlushFileBuffers(Handle) != 0; }

void FileClose(TFileHandle Handle) { CloseHandle(Handle); }

#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int64_t FileRead(TFileHandle Handle, void* Buffer, int64_t Count)
{
    int64_t total = 0;
    auto* p = static_cast<char*>(Buffer);
    while (total < Count) {
        const ssize_t n = ::read(Handle, p + total, static_cast<size_t>(std::min<int64_t>(Count - total, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A bad sector shows as a short read and then EIO: the bytes so
            // far are not the file.
            return -1;
        }
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

int64_t FileWrite(TFileHandle Handle, const void* Buffer, int64_t Count)
{
    int64_t total = 0;
    auto* p = static_cast<const char*>(Buffer);
    while (total < Count) {
        const ssize_t n = ::write(Handle, p + total, static_cast<size_t>(std::min<int64_t>(Count - total, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

int64_t FileSeek(TFileHandle Handle, int64_t Offset, int Whence)
{
    const off_t pos = ::lseek(Handle, static_cast<off_t>(Offset), Whence == 0 ? SEEK_SET : Whence == 1 ? SEEK_CUR : SEEK_END);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t FileSize(TFileHandle Handle)
{
    struct stat st {};
    return ::fstat(Handle, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool FileFlush(TFileHandle Handle) { return ::fsync(Handle) == 0; }

void FileClose(TFileHandle Handle) { ::close(Handle); }
#endif
