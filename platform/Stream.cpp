#include "platform/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr int64_t CopyBlockSize = 1 << 16;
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
    if (end > Size())
        Data_.resize(static_cast<size_t>(end));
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

void TMemoryStream::Clear()
{
    Data_.clear();
    Data_.shrink_to_fit();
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
