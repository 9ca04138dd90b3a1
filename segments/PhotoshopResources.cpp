#include "segments/PhotoshopResources.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "segments/Md5.h"

namespace {

constexpr uint16_t IptcResource = 0x0404;
constexpr uint16_t IptcDigestResource = 0x0425;

bool Inside(uint64_t At, uint64_t Count, uint64_t Size)
{
    return At <= Size && Count <= Size - At;
}

uint32_t Big(const uint8_t* P, int Bytes)
{
    uint32_t V = 0;
    for (int I = 0; I < Bytes; ++I)
        V = V << 8 | P[I];
    return V;
}

struct TResource {
    size_t At = 0;       // its first byte (the signature)
    size_t DataAt = 0;   // its data
    uint32_t DataSize = 0;
    size_t End = 0;      // past its padding
    uint16_t Id = 0;
};

// Every resource from Start on; none when one of them leaves the payload.
std::optional<std::vector<TResource>> ReadResources(const std::vector<uint8_t>& P, size_t Start)
{
    std::vector<TResource> List;
    size_t At = Start;
    while (At < P.size()) {
        // Some writers pad the segment's end with zeros.
        if (P[At] == 0 && std::all_of(P.begin() + long(At), P.end(), [](uint8_t B) { return B == 0; }))
            break;
        TResource R;
        R.At = At;
        if (!Inside(At, 7, P.size()))
            return std::nullopt;
        R.Id = uint16_t(Big(&P[At + 4], 2));
        const size_t NameBytes = (size_t(P[At + 6]) + 2) & ~size_t(1); // length byte and name, even
        const size_t SizeAt = At + 6 + NameBytes;
        if (!Inside(SizeAt, 4, P.size()))
            return std::nullopt;
        R.DataSize = Big(&P[SizeAt], 4);
        R.DataAt = SizeAt + 4;
        if (!Inside(R.DataAt, R.DataSize, P.size()))
            return std::nullopt;
        R.End = std::min<size_t>(P.size(), R.DataAt + R.DataSize + (R.DataSize & 1));
        List.push_back(R);
        At = R.End;
    }
    return List;
}

// The record without the datasets Remove names; none when it does not parse.
std::optional<std::vector<uint8_t>> FilterRecord(const uint8_t* D, size_t Size,
                                                 const std::function<bool(uint8_t, uint8_t)>& Remove)
{
    std::vector<uint8_t> Out;
    size_t At = 0;
    while (At < Size) {
        if (D[At] != 0x1C) {
            // Zeros behind the last dataset are padding; anything else is not a record.
            if (std::all_of(D + At, D + Size, [](uint8_t B) { return B == 0; })) {
                Out.insert(Out.end(), D + At, D + Size);
                break;
            }
            return std::nullopt;
        }
        if (!Inside(At, 5, Size))
            return std::nullopt;
        uint64_t Length = Big(D + At + 3, 2);
        size_t Head = 5;
        if (Length & 0x8000) {
            // An extended dataset: the low bits count the bytes of its size.
            const size_t SizeBytes = Length & 0x7FFF;
            if (SizeBytes > 4 || !Inside(At + 5, SizeBytes, Size))
                return std::nullopt;
            Length = Big(D + At + 5, int(SizeBytes));
            Head += SizeBytes;
        }
        if (!Inside(At + Head, Length, Size))
            return std::nullopt;
        const size_t End = At + Head + size_t(Length);
        if (!Remove(D[At + 1], D[At + 2]))
            Out.insert(Out.end(), D + At, D + End);
        At = End;
    }
    return Out;
}

void PutBig32(std::vector<uint8_t>& Out, uint32_t V)
{
    for (int S = 24; S >= 0; S -= 8)
        Out.push_back(uint8_t(V >> S));
}

} // namespace

bool IsPhotoshopPayload(const uint8_t* Payload, uint64_t Size)
{
    return Size >= PhotoshopIdentifier.size() && std::memcmp(Payload, PhotoshopIdentifier.data(), PhotoshopIdentifier.size()) == 0;
}

TIptcEdit RemoveIptcDatasets(std::vector<uint8_t>& Payload, const std::function<bool(uint8_t, uint8_t)>& Remove,
                             uint64_t* RemovedBytes)
{
    if (!IsPhotoshopPayload(Payload.data(), Payload.size()))
        return TIptcEdit::Unreadable;
    const auto Resources = ReadResources(Payload, PhotoshopIdentifier.size());
    if (!Resources)
        return TIptcEdit::Unreadable;

    std::optional<std::vector<uint8_t>> NewRecord;
    for (const TResource& R : *Resources) {
        if (R.Id != IptcResource)
            continue;
        auto Filtered = FilterRecord(&Payload[R.DataAt], R.DataSize, Remove);
        if (!Filtered)
            return TIptcEdit::Unreadable;
        if (Filtered->size() != R.DataSize && !NewRecord)
            NewRecord = std::move(*Filtered);
        break;
    }
    if (!NewRecord)
        return TIptcEdit::Unchanged;

    std::vector<uint8_t> Out(Payload.begin(), Payload.begin() + long((*Resources)[0].At));
    for (const TResource& R : *Resources) {
        if (R.Id == IptcResource) {
            Out.insert(Out.end(), Payload.begin() + long(R.At), Payload.begin() + long(R.DataAt - 4));
            PutBig32(Out, uint32_t(NewRecord->size()));
            Out.insert(Out.end(), NewRecord->begin(), NewRecord->end());
            if (NewRecord->size() & 1)
                Out.push_back(0);
        } else if (R.Id == IptcDigestResource && R.DataSize == 16) {
            Out.insert(Out.end(), Payload.begin() + long(R.At), Payload.begin() + long(R.DataAt));
            const auto Digest = Md5(NewRecord->data(), NewRecord->size());
            Out.insert(Out.end(), Digest.begin(), Digest.end());
        } else {
            Out.insert(Out.end(), Payload.begin() + long(R.At), Payload.begin() + long(R.End));
        }
    }
    Out.insert(Out.end(), Payload.begin() + long(Resources->back().End), Payload.end());
    if (RemovedBytes)
        *RemovedBytes = Payload.size() - Out.size();
    Payload = std::move(Out);
    return TIptcEdit::Changed;
}
