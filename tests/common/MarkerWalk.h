#pragma once
// An independent walk over the markers of a JPEG file, on plain byte indices:
// what the tests and the fuzz model hold the product's marker reader against.
// It deliberately shares no code with that reader; it includes no product
// header, so fuzz/ can use it as well as the tests.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace markerwalk {

// Markers without a length field or payload: TEM and RST0..RST7.
inline bool IsStandalone(uint8_t Code)
{
    return Code == 0x01 || (Code >= 0xD0 && Code <= 0xD7);
}

// One marker found from a position on.
struct TStep {
    bool Found = false;  // false: the data ended before a marker code
    uint8_t Code = 0;
    size_t FirstFF = 0;  // where its FF bytes start, fill bytes included
    size_t LastFF = 0;   // the FF right before the code
    size_t Next = 0;     // right after the code
    size_t Stray = 0;    // bytes read over before FirstFF (or before the data ended)
};

// The next marker from At on. This is the one home of the rules: bytes other
// than FF where a marker must begin are stray and read over up to the next
// FF; a run of FF bytes is fill before the code; FF 00 is no marker but more
// stray bytes. Stray counts all of them, so a strict caller can refuse them.
inline TStep Step(const uint8_t* Data, size_t Size, size_t At)
{
    TStep S;
    size_t Pos = At;
    for (;;) {
        while (Pos < Size && Data[Pos] != 0xFF)
            ++Pos;
        const size_t First = Pos;
        while (Pos < Size && Data[Pos] == 0xFF)
            ++Pos;
        S.Stray = First - At;
        if (Pos >= Size) {
            S.Next = Size;
            return S;
        }
        if (Data[Pos] == 0x00) {
            ++Pos;
            continue;
        }
        S.Found = true;
        S.Code = Data[Pos];
        S.FirstFF = First;
        S.LastFF = Pos - 1;
        S.Next = Pos + 1;
        return S;
    }
}

// The two-byte length field at At (it counts its own two bytes); 0 when the
// data ends inside it, which is as unusable as a field below 2.
inline size_t LengthField(const uint8_t* Data, size_t Size, size_t At)
{
    return At + 2 <= Size ? size_t(Data[At]) << 8 | Data[At + 1] : 0;
}

// How a walk from SOI towards SOS ended.
enum class TEnd {
    ReachedSos, // the last marker is SOS
    NoSoi,      // the data does not start with FF D8
    DataEnded,  // before a marker code or inside a length field
    StrayBytes, // a byte other than FF (or FF 00) where a marker must begin
    BadLength,  // a length field below 2: the last marker
    Overrun,    // a segment that runs past the end of the data: the last marker
};

// One marker after SOI. Length is the length field as read: 0 for stand-alone
// markers, and for SOS when its header is not whole. The payload [Begin, End)
// is empty for those and for the marker whose length field ended the walk.
struct TMarker {
    uint8_t Code = 0;
    size_t FirstFF = 0; // where its FF bytes start, fill bytes included
    size_t Offset = 0;  // the FF right before the code
    size_t Length = 0;
    size_t Begin = 0;
    size_t End = 0;
};

struct TWalk {
    std::vector<TMarker> Markers;
    TEnd End = TEnd::NoSoi;

    bool ReachedSos() const { return End == TEnd::ReachedSos; }
    // The SOS marker, or null when the walk did not reach it.
    const TMarker* Sos() const { return ReachedSos() ? &Markers.back() : nullptr; }
};

// The markers from SOI through SOS. Fill bytes are read over; the walk ends
// at stray bytes, at a length field that is cut, below 2 or runs past the
// end, and at SOS.
inline TWalk Walk(const uint8_t* Data, size_t Size)
{
    TWalk W;
    if (Size < 2 || Data[0] != 0xFF || Data[1] != 0xD8)
        return W;
    size_t Pos = 2;
    for (;;) {
        const TStep S = Step(Data, Size, Pos);
        if (S.Stray > 0 || !S.Found) {
            W.End = S.Stray > 0 ? TEnd::StrayBytes : TEnd::DataEnded;
            return W;
        }
        TMarker M{S.Code, S.FirstFF, S.LastFF, 0, S.Next, S.Next};
        Pos = S.Next;
        if (IsStandalone(S.Code)) {
            W.Markers.push_back(M);
            continue;
        }
        const size_t Length = LengthField(Data, Size, Pos);
        if (S.Code == 0xDA) {
            if (Length >= 2 && Pos + Length <= Size)
                M = {S.Code, S.FirstFF, S.LastFF, Length, Pos + 2, Pos + Length};
            W.Markers.push_back(M);
            W.End = TEnd::ReachedSos;
            return W;
        }
        if (Pos + 2 > Size) {
            W.End = TEnd::DataEnded;
            return W;
        }
        M.Length = Length;
        M.Begin = M.End = Pos + 2;
        if (Length < 2 || Pos + Length > Size) {
            W.Markers.push_back(M);
            W.End = Length < 2 ? TEnd::BadLength : TEnd::Overrun;
            return W;
        }
        M.End = Pos + Length;
        W.Markers.push_back(M);
        Pos += Length;
    }
}

// Any contiguous bytes: std::vector<uint8_t>, QByteArray, ...
template <class TBytes>
TWalk Walk(const TBytes& Data)
{
    return Walk(reinterpret_cast<const uint8_t*>(std::data(Data)), size_t(std::size(Data)));
}

} // namespace markerwalk
