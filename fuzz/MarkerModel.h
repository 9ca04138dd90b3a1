#pragma once
// A second, deliberately plain reading of the marker walk, on a byte array
// with indices instead of streams: what the extraction and the rewrite must
// give for any input. The fuzz targets hold the real routines against it.
// The next marker is found by the tests' own step (common/MarkerWalk.h), the
// one home of the stray-byte, fill-byte and FF 00 rules on that side.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/MarkerWalk.h"

namespace model {

using Bytes = std::vector<uint8_t>;

// How a walk ends: true, false, or the stream's read error.
enum class TOutcome { True, False, ReadError };

struct TWalk {
    TOutcome Outcome = TOutcome::False;
    Bytes Output;        // the extracted payloads, or the rewritten file
    size_t SosEnd = 0;   // with Outcome True: the index right after FF DA
};

// The new payload as segments of at most 65533 bytes.
inline Bytes Segments(const Bytes& Payload, uint8_t Marker)
{
    Bytes Out;
    for (size_t At = 0; At < Payload.size();) {
        const size_t N = std::min<size_t>(Payload.size() - At, 65533);
        Out.insert(Out.end(), {0xFF, Marker, uint8_t((N + 2) >> 8), uint8_t((N + 2) & 0xFF)});
        Out.insert(Out.end(), Payload.begin() + At, Payload.begin() + At + N);
        At += N;
    }
    return Out;
}

// Rewrite when Payload is given, extraction otherwise.
inline TWalk Walk(const Bytes& In, uint8_t Marker, const Bytes* Payload)
{
    TWalk W;
    const size_t N = In.size();
    if (N < 2 || In[0] != 0xFF || In[1] != 0xD8)
        return W;
    size_t Pos = 2;
    if (Payload)
        W.Output = {0xFF, 0xD8};
    bool First = true;
    for (;;) {
        const markerwalk::TStep Step = markerwalk::Step(In.data(), N, Pos);
        if (!Step.Found)
            return W;
        const uint8_t C = Step.Code;
        Pos = Step.Next;
        if (Payload && First) {
            const Bytes S = Segments(*Payload, Marker);
            W.Output.insert(W.Output.end(), S.begin(), S.end());
            First = false;
        }
        if (markerwalk::IsStandalone(C) && C != Marker) {
            if (Payload)
                W.Output.insert(W.Output.end(), {0xFF, C});
            continue;
        }
        if (C == 0xDA && C != Marker) {
            W.Outcome = TOutcome::True;
            W.SosEnd = Pos;
            if (Payload) {
                W.Output.insert(W.Output.end(), {0xFF, 0xDA});
                W.Output.insert(W.Output.end(), In.begin() + Pos, In.end());
            }
            return W;
        }
        const size_t Length = markerwalk::LengthField(In.data(), N, Pos);
        if (Length < 2)
            return W;
        const size_t Body = Pos + 2, End = Pos + Length;
        // Extraction copies the Marker segments and moves over the rest; the
        // rewrite moves over the Marker and APP0 segments and copies the rest.
        const bool Copied = Payload ? (C != Marker && C != 0xE0) : C == Marker;
        if (Copied) {
            if (End > N) {
                W.Outcome = TOutcome::ReadError;
                return W;
            }
            if (Payload)
                W.Output.insert(W.Output.end(), {0xFF, C, In[Pos], In[Pos + 1]});
            W.Output.insert(W.Output.end(), In.begin() + Body, In.begin() + End);
        }
        Pos = End;
    }
}

} // namespace model

namespace model {

inline bool IsExifPayload(const uint8_t* P, size_t Size)
{
    static const uint8_t Upper[4] = {'E', 'X', 'I', 'F'};
    if (Size < 6)
        return false;
    for (int I = 0; I < 4; ++I)
        if ((P[I] & ~0x20) != Upper[I])
            return false;
    return P[4] == 0 && P[5] == 0;
}

// Which APP1 segments make up an Exif block: one that starts with the
// identifier, and those that follow it directly while the one before was
// full (65533 bytes) and that do not start a new Exif block or an XMP packet.
class TExifBlocks {
public:
    // Any marker, in file order; true for an APP1 segment of an Exif block.
    bool Take(bool App1, const uint8_t* P, size_t Size)
    {
        static const char Adobe[] = "http://ns.adobe.com/";
        const bool StartsOther = IsExifPayload(P, Size) || (Size >= 20 && std::equal(Adobe, Adobe + 20, P));
        const bool Continues = App1 && Open_ && !StartsOther;
        if (!Continues && !(App1 && IsExifPayload(P, Size))) {
            Open_ = false;
            return false;
        }
        if (!Continues)
            ++Block_;
        Open_ = Size == 65533;
        return true;
    }
    int Block() const { return Block_; }

private:
    bool Open_ = false;
    int Block_ = 0;
};

// ExtractExifSegments when Payload is null, ReplaceExifSegments otherwise.
inline TWalk ExifWalk(const Bytes& In, const Bytes* Payload)
{
    TWalk W;
    const size_t N = In.size();
    if (N < 2 || In[0] != 0xFF || In[1] != 0xD8)
        return W;
    TExifBlocks Exif;
    Bytes Kept, Others;
    size_t Pos = 2;
    bool First = true;
    if (Payload)
        W.Output = {0xFF, 0xD8};
    for (;;) {
        const markerwalk::TStep Step = markerwalk::Step(In.data(), N, Pos);
        if (!Step.Found)
            return W;
        const uint8_t C = Step.Code;
        Pos = Step.Next;
        if (Payload && First) {
            const Bytes S = Segments(*Payload, 0xE1);
            W.Output.insert(W.Output.end(), S.begin(), S.end());
            First = false;
        }
        if (C != 0xE1)
            Exif.Take(false, nullptr, 0);
        if (markerwalk::IsStandalone(C)) {
            Others.insert(Others.end(), {0xFF, C});
            continue;
        }
        if (C == 0xDA) {
            W.Outcome = TOutcome::True;
            W.SosEnd = Pos;
            if (Payload) {
                if (!Kept.empty() && !Payload->empty() && Payload->size() % 65533 == 0)
                    W.Output.insert(W.Output.end(), {0xFF, 0xE1, 0x00, 0x03, 0x00});
                W.Output.insert(W.Output.end(), Kept.begin(), Kept.end());
                W.Output.insert(W.Output.end(), Others.begin(), Others.end());
                W.Output.insert(W.Output.end(), {0xFF, 0xDA});
                W.Output.insert(W.Output.end(), In.begin() + Pos, In.end());
            }
            return W;
        }
        const size_t Length = markerwalk::LengthField(In.data(), N, Pos);
        if (Length < 2)
            return W;
        const size_t Body = Pos + 2, End = Pos + Length;
        const bool Read = C == 0xE1 || (Payload && C != 0xE0);
        if (Read && End > N) {
            W.Outcome = TOutcome::ReadError;
            return W;
        }
        if (C == 0xE1) {
            const bool IsExif = Exif.Take(true, In.data() + Body, Length - 2);
            if (!Payload && IsExif && Exif.Block() == 1)
                W.Output.insert(W.Output.end(), In.begin() + Body, In.begin() + End);
            if (Payload && !IsExif) {
                Kept.insert(Kept.end(), {0xFF, 0xE1});
                Kept.insert(Kept.end(), In.begin() + Pos, In.begin() + End);
            }
        } else if (Payload && C != 0xE0) {
            Others.insert(Others.end(), {0xFF, C});
            Others.insert(Others.end(), In.begin() + Pos, In.begin() + End);
        }
        Pos = End;
    }
}

} // namespace model
