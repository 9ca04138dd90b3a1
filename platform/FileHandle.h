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
// error, also after some bytes had moved.
int64_t FileRead(TFileHandle Handle, void* Buffer, int64_t Count);
int64_t FileWrite(TFileHandle Handle, const void* Buffer, int64_t Count);
// Returns the new position, or -1.
int64_t FileSeek(TFileHandle Handle, int64_t Offset, int Whence);
int64_t FileSize(TFileHandle Handle);
bool FileFlush(TFileHandle Handle);
void FileClose(TFileHandle Handle);
