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

void TByteBuffer::reserve(size_t NewCapacity)
{
    if (NewCapacity <= Capacity_)
        return;
    uint8_t* fresh = nullptr;
    size_t capacity = NewCapacity;
    bool mapped = false;
#ifndef _WIN32
    if (NewCapacity >= MapThreshold) {
        capacity = (NewCapacity + HugePageSize - 1) / HugePageSize * HugePageSize;
        void* m = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(m, capacity, MADV_HUGEPAGE);
#endif
        fresh = static_cast<uint8_t*>(m);
        mapped = true;
    }
#endif
    if (!mapped) {
        fresh = static_cast<uint8_t*>(std::malloc(capacity));
        if (!fresh)
            throw std::bad_alloc();
    }
    if (Size_ > 0)
        std::memcpy(fresh, Data_, Size_);
    const size_t size = Size_;
    Release();
    Data_ = fresh;
    Size_ = size;
    Capacity_ = capacity;
    Mapped_ = mapped;
    // A fresh mapping is zero beyond what was copied; malloc gives no such promise.
    Zeroed_ = mapped ? size : capacity;
}

void TByteBuffer::resize(size_t NewSize, bool Zero)
{
    if (NewSize > Capacity_)
        reserve(std::max(NewSize, Capacity_ + Capacity_ / 2));
    if (NewSize > Size_) {
        if (Zero && Size_ < Zeroed_)
            std::memset(Data_ + Size_, 0, std::min(NewSize, Zeroed_) - Size_);
        Zeroed_ = std::max(Zeroed_, NewSize);
    }
    Size_ = NewSize;
}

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
    if (auto* mem = dynamic_cast<TMemoryStream*>(&Source)) {
        const int64_t pos = mem->GetPosition();
        if (pos > mem->Size() || mem->Size() - pos < Count)
            throw EReadError();
        WriteBuffer(mem->Memory() + pos, Count);
        mem->SetPosition(pos + Count);
        return Count;
    }
    std::vector<uint8_t> block(static_cast<size_t>(std::min(Count, CopyBlockSize)));
    int64_t left = Count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
        Source.ReadBuffer(block.data(), n);
        WriteBuffer(block.data(), n);
        left -= n;
    }
    return Count;
}

int64_t TStream::CopyFrom(TStream& Source)
{
    Source.SetPosition(0);
    if (auto* mem = dynamic_cast<TMemoryStream*>(&Source)) {
        const int64_t n = mem->Size();
        WriteBuffer(mem->Memory(), n);
        mem->SetPosition(n);
        return n;
    }
    std::vector<uint8_t> block(static_cast<size_t>(CopyBlockSize));
    int64_t total = 0;
    for (;;) {
        const int64_t n = Source.Read(block.data(), CopyBlockSize);
        if (n <= 0)
            break;
        WriteBuffer(block.data(), n);
        total += n;
        if (n < CopyBlockSize)
            break;
    }
    return total;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0 || Position_ >= Size())
        return 0;
    const int64_t n = std::min(Count, Size() - Position_);
    std::memcpy(Buffer, Data_.data() + Position_, static_cast<size_t>(n));
    Position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    const int64_t end = Position_ + Count;
    if (end > Size()) {
        // A gap between the old end and the position reads as zero.
        if (Position_ > Size())
            Data_.resize(static_cast<size_t>(Position_));
        Data_.resize(static_cast<size_t>(end), false);
    }
    std::memcpy(Data_.data() + Position_, Buffer, static_cast<size_t>(Count));
    Position_ = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = 0;
    switch (Origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = Position_; break;
    case TSeekOrigin::soEnd: base = Size(); break;
    }
    // The position may stand past the end (a later read then delivers nothing),
    // but never before the start, and the sum must not overflow.
    if (Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset)
        Position_ = std::numeric_limits<int64_t>::max();
    else
        Position_ = std::max<int64_t>(0, base + Offset);
    return Position_;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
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
    const int64_t n = FileRead(Handle_, Buffer, Count);
    if (n < 0) {
        ReadFailed_ = true;
        return 0;
    }
    return n;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count)
{
    const int64_t n = FileWrite(Handle_, Buffer, Count);
    return n < 0 ? 0 : n;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int whence = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? 1 : 2;
    return FileSeek(Handle_, Offset, whence);
}

int64_t THandleStream::GetSize()
{
    return FileSize(Handle_);
}
