/*
 * Moves bytes between memory buffers, file handles and each other through the TStream interface.
 * TByteBuffer holds the storage, mapped or from malloc, and tracks which of its bytes may be
 * dirty, so growing clears no more than it must. TMemoryStream adds a position to it, while
 * THandleStream passes calls on to a file handle and turns failures into a count of 0. ReadBuffer,
 * WriteBuffer and CopyFrom build on the virtual Read and Write, with a shortcut for memory
 * sources.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace {
constexpr int64_t CopyBlockSize = 1 << 16;
// Buffers from this size on are mapped directly and rounded up to huge pages.
constexpr size_t MapThreshold = size_t(1) << 20;
constexpr size_t HugePageSize = size_t(2) << 20;
} // namespace

// Moves the content into a new, larger block; it never shrinks. The old block is released only
// after the new one is obtained and filled, so a std::bad_alloc leaves the buffer as it was.
void TByteBuffer::reserve(size_t NewCapacity)
{
    if (NewCapacity <= Capacity_)
        return;
    uint8_t* Fresh = nullptr;
    size_t Capacity = NewCapacity;
    bool Mapped = false;
#ifndef _WIN32
    if (NewCapacity >= MapThreshold) {
        // Rounds up to whole huge pages: a request of 3 MiB maps 4 MiB. Capacity_ keeps the
        // rounded size, which munmap needs later.
        Capacity = (NewCapacity + HugePageSize - 1) / HugePageSize * HugePageSize;
        void* M = ::mmap(nullptr, Capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (M == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(M, Capacity, MADV_HUGEPAGE);
#endif
        Fresh = static_cast<uint8_t*>(M);
        Mapped = true;
    }
#endif
    if (!Mapped) {
        Fresh = static_cast<uint8_t*>(std::malloc(Capacity));
        if (!Fresh)
            throw std::bad_alloc();
    }
    // An empty buffer may have a null Data_, which memcpy must not be given.
    if (Size_ > 0)
        std::memcpy(Fresh, Data_, Size_);
    // Release sets Size_ to 0, so the size is saved across it.
    const size_t Size = Size_;
    Release();
    Data_ = Fresh;
    Size_ = Size;
    Capacity_ = Capacity;
    Mapped_ = Mapped;
    // A fresh mapping is zero beyond what was copied; malloc gives no such promise.
    Zeroed_ = Mapped ? Size : Capacity;
}

void TByteBuffer::resize(size_t NewSize, bool Zero)
{
    // Growing by at least half keeps repeated small appends from copying the content each time: at
    // a capacity of 1000, a resize to 1001 reserves 1500.
    if (NewSize > Capacity_)
        reserve(std::max(NewSize, Capacity_ + Capacity_ / 2));
    // Only bytes below Zeroed_ can hold old data. In a mapped buffer shrunk from 100 to 40 and
    // then grown to 120, bytes 40 to 99 are cleared and 100 to 119 are zero already.
    if (NewSize > Size_) {
        if (Zero && Size_ < Zeroed_)
            std::memset(Data_ + Size_, 0, std::min(NewSize, Zeroed_) - Size_);
        // Moves up even when Zero is false, since the caller is about to fill these bytes and they
        // no longer count as zero.
        Zeroed_ = std::max(Zeroed_, NewSize);
    }
    Size_ = NewSize;
}

// Resets every field, so a second call, or the destructor after clear, finds nothing to free.
void TByteBuffer::Release() noexcept
{
    if (Data_) {
#ifndef _WIN32
        if (Mapped_)
            ::munmap(Data_, Capacity_);
        else
#endif
            std::free(Data_);
    }
    Data_ = nullptr;
    Size_ = Capacity_ = Zeroed_ = 0;
    Mapped_ = false;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    if (Count > 0 && Read(Buffer, Count) != Count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (Count > 0 && Write(Buffer, Count) != Count)
        throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    if (Count <= 0)
        return 0;
    // A memory source hands its bytes over in one piece.
    if (auto* Mem = dynamic_cast<TMemoryStream*>(&Source)) {
        const int64_t Pos = Mem->GetPosition();
        // Checked before anything is written, so a memory source that is too short leaves the
        // destination untouched. The block loop below may have written some blocks before it
        // throws.
        if (Pos > Mem->Size() || Mem->Size() - Pos < Count)
            throw EReadError();
        WriteBuffer(Mem->Memory() + Pos, Count);
        Mem->SetPosition(Pos + Count);
        return Count;
    }
    // A small copy gets a small block. For a Count of 150000 the loop moves 65536, 65536 and 18928
    // bytes.
    std::vector<uint8_t> Block(static_cast<size_t>(std::min(Count, CopyBlockSize)));
    int64_t Left = Count;
    while (Left > 0) {
        const int64_t N = std::min<int64_t>(Left, static_cast<int64_t>(Block.size()));
        Source.ReadBuffer(Block.data(), N);
        WriteBuffer(Block.data(), N);
        Left -= N;
    }
    return Count;
}

int64_t TStream::CopyFrom(TStream& Source)
{
    Source.SetPosition(0);
    if (auto* Mem = dynamic_cast<TMemoryStream*>(&Source)) {
        const int64_t N = Mem->Size();
        // With an empty source N is 0 and WriteBuffer does nothing.
        WriteBuffer(Mem->Memory(), N);
        Mem->SetPosition(N);
        return N;
    }
    std::vector<uint8_t> Block(static_cast<size_t>(CopyBlockSize));
    int64_t Total = 0;
    for (;;) {
        const int64_t N = Source.Read(Block.data(), CopyBlockSize);
        if (N <= 0)
            break;
        WriteBuffer(Block.data(), N);
        Total += N;
        // A block that is not full is taken as the end of the source, which spares another Read.
        if (N < CopyBlockSize)
            break;
    }
    return Total;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // The position may stand past the end, so this test also keeps the count below from going
    // negative.
    if (Count <= 0 || Position_ >= Size())
        return 0;
    const int64_t N = std::min(Count, Size() - Position_);
    std::memcpy(Buffer, Data_.data() + Position_, static_cast<size_t>(N));
    Position_ += N;
    return N;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    const int64_t End = Position_ + Count;
    if (End > Size()) {
        // A gap between the old end and the position reads as zero.
        if (Position_ > Size())
            Data_.resize(static_cast<size_t>(Position_));
        // No zeroing here, as the memcpy fills the new bytes. With size 10 and position 15,
        // writing 5 bytes first grows to 15 with zeros, then to 20 without.
        Data_.resize(static_cast<size_t>(End), false);
    }
    std::memcpy(Data_.data() + Position_, Buffer, static_cast<size_t>(Count));
    Position_ = End;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t Base = 0;
    switch (Origin) {
    case TSeekOrigin::soBeginning: Base = 0; break;
    case TSeekOrigin::soCurrent: Base = Position_; break;
    case TSeekOrigin::soEnd: Base = Size(); break;
    }
    // The position may stand past the end (a later read then delivers nothing),
    // but never before the start, and the sum must not overflow.
    if (Offset > 0 && Base > std::numeric_limits<int64_t>::max() - Offset)
        Position_ = std::numeric_limits<int64_t>::max();
    else
        Position_ = std::max<int64_t>(0, Base + Offset);
    return Position_;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    // A negative size counts as 0. Shrinking keeps the memory for later growth, whereas Clear
    // gives it back.
    Data_.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
    Position_ = std::min(Position_, Size());
}

void TMemoryStream::Reserve(int64_t NewCapacity)
{
    if (NewCapacity > 0)
        Data_.reserve(static_cast<size_t>(NewCapacity));
}

void TMemoryStream::Clear()
{
    Data_.clear();
    Position_ = 0;
}

int64_t THandleStream::Read(void* Buffer, int64_t Count)
{
    const int64_t N = FileRead(Handle_, Buffer, Count);
    if (N < 0) {
        // The caller sees 0 as at the end of the file; this flag tells the two apart.
        ReadFailed_ = true;
        return 0;
    }
    return N;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count)
{
    const int64_t N = FileWrite(Handle_, Buffer, Count);
    if (N < 0) {
        // Fetched at once, before another system call can replace the code. The 0 returned then
        // makes WriteBuffer throw.
        WriteError_ = FileLastError();
        return 0;
    }
    return N;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int Whence = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? 1 : 2;
    return FileSeek(Handle_, Offset, Whence);
}

int64_t THandleStream::GetSize()
{
    return FileSize(Handle_);
}
