#pragma once
// Byte streams: a growable memory buffer and a view over an open file handle.
// Reads and writes report how many bytes moved; the *Buffer and CopyFrom
// operations throw when a stream delivers or takes fewer bytes than asked.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/FileHandle.h"

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Returns the number of bytes delivered, 0 at the end.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    // Returns the number of bytes taken.
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t GetSize() = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

    void ReadBuffer(void* Buffer, int64_t Count);        // EReadError when short
    void WriteBuffer(const void* Buffer, int64_t Count); // EWriteError when short

    // Copies exactly Count bytes from Source's position; EReadError when fewer are left.
    int64_t CopyFrom(TStream& Source, int64_t Count);
    // Copies the whole of Source, from its first byte to its end.
    int64_t CopyFrom(TStream& Source);
};

// The bytes of a memory stream. Large buffers come straight from the system
// (zeroed, and on Linux backed by huge pages where the kernel allows), since a
// whole photo is held several times during an edit and faulting in its pages
// one by one costs more than the edit itself.
class TByteBuffer {
public:
    TByteBuffer() = default;
    ~TByteBuffer() { Release(); }
    TByteBuffer(const TByteBuffer&) = delete;
    TByteBuffer& operator=(const TByteBuffer&) = delete;

    uint8_t* data() { return Data_; }
    const uint8_t* data() const { return Data_; }
    size_t size() const { return Size_; }
    // New bytes read as zero unless Zero is false (for bytes about to be
    // overwritten). Throws std::bad_alloc.
    void resize(size_t NewSize, bool Zero = true);
    void reserve(size_t NewCapacity);
    void clear() { Release(); }
    void swap(TByteBuffer& Other) noexcept
    {
        std::swap(Data_, Other.Data_);
        std::swap(Size_, Other.Size_);
        std::swap(Capacity_, Other.Capacity_);
        std::swap(Zeroed_, Other.Zeroed_);
        std::swap(Mapped_, Other.Mapped_);
    }

private:
    void Release() noexcept;

    uint8_t* Data_ = nullptr;
    size_t Size_ = 0;
    size_t Capacity_ = 0;
    size_t Zeroed_ = 0; // bytes from here to Capacity_ are known to be zero
    bool Mapped_ = false;
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(Data_.size()); }

    void SetSize(int64_t NewSize);
    // Room for NewCapacity bytes without moving the content again.
    void Reserve(int64_t NewCapacity);
    void Clear();
    uint8_t* Memory() { return Data_.data(); }
    const uint8_t* Memory() const { return Data_.data(); }
    int64_t Size() const { return static_cast<int64_t>(Data_.size()); }
    // Exchanges contents and positions; lets an edit replace a buffer without
    // a window in which the old content is already gone.
    void Swap(TMemoryStream& Other) noexcept
    {
        Data_.swap(Other.Data_);
        std::swap(Position_, Other.Position_);
    }

private:
    TByteBuffer Data_;
    int64_t Position_ = 0;
};

// A stream over a file handle that it neither owns nor closes.
class THandleStream : public TStream {
public:
    explicit THandleStream(TFileHandle Handle) : Handle_(Handle) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override;
    TFileHandle Handle() const { return Handle_; }

    // True once a Read has stopped because the system reported an error
    // rather than the end of the file (a Read that returned 0 then did not
    // reach the end); it stays set, so a check after several reads sees it.
    bool ReadFailed() const { return ReadFailed_; }
    // The system's code for the last Write that failed, taken when it
    // failed (0 when none did or the system gave none).
    int WriteError() const { return WriteError_; }

private:
    TFileHandle Handle_;
    bool ReadFailed_ = false;
    int WriteError_ = 0;
};
