#pragma once
// The thin layer over the system's file handles: Win32 handles on Windows,
// POSIX descriptors elsewhere. Names are UTF-8 on POSIX; on Windows they are
// already prepared wide long-path names (see platform/FileIO.h).

#include <cstdint>

#ifdef _WIN32
using TFileHandle = void*;
inline const TFileHandle InvalidFileHandle = reinterpret_cast<TFileHandle>(static_cast<intptr_t>(-1));
#else
using TFileHandle = int;
inline constexpr TFileHandle InvalidFileHandle = -1;
#endif

// Each returns the number of bytes moved, or -1 when the system reported an
// error, also after some bytes had moved. A write the system takes without
// moving a byte counts as an error too, with EIO (ERROR_WRITE_FAULT on
// Windows) as its code.
int64_t FileRead(TFileHandle Handle, void* Buffer, int64_t Count);
int64_t FileWrite(TFileHandle Handle, const void* Buffer, int64_t Count);
// Returns the new position, or -1.
int64_t FileSeek(TFileHandle Handle, int64_t Offset, int Whence);
int64_t FileSize(TFileHandle Handle);
bool FileFlush(TFileHandle Handle);
// The system's code for the last call that failed on this thread (errno;
// GetLastError on Windows). Read it right after the failure: later calls,
// and on Windows the first exception a program throws, may change it.
int FileLastError();
void FileClose(TFileHandle Handle);
