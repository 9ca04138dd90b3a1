/*
 * Reads and edits the Photoshop image resources in a JPEG's APP13 segments.
 * ExtractPhotoshopResources and ReplacePhotoshopResources both walk the markers with WalkApp13 and
 * let TPhotoshopRun pick the segments, so what one collects is what the other replaces. The
 * collected bytes carry no identifier; ReadImageResources lists the resources in them, and
 * WithResourceData exchanges the data of one. RemoveIptcDatasets works instead on the payload of a
 * single segment, identifier included.
 */
#include "segments/PhotoshopResources.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "segments/ByteRange.h"
#include "segments/JpegSegments.h"
#include "segments/MarkerReader.h"
#include "segments/Md5.h"

namespace {

constexpr uint16_t IptcResource = 0x0404;
constexpr uint16_t IptcDigestResource = 0x0425;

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
    // At moves from resource to resource, and each field is range-checked before it is read, since
    // the sizes come from the file.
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
        R.Id = uint16_t(ReadBigEndian(&P[At + 4], 2));
        // A name of 3 characters takes 4 bytes with its length byte; one of 4 takes 5 and is
        // padded to 6. An empty name still takes 2.
        const size_t NameBytes = (size_t(P[At + 6]) + 2) & ~size_t(1); // length byte and name, even
        const size_t SizeAt = At + 6 + NameBytes;
        if (!Inside(SizeAt, 4, P.size()))
            return std::nullopt;
        R.DataSize = ReadBigEndian(&P[SizeAt], 4);
        R.DataAt = SizeAt + 4;
        if (!Inside(R.DataAt, R.DataSize, P.size()))
            return std::nullopt;
        // Data of odd size is followed by a pad byte, which may be missing at the payload's end;
        // the limit keeps End inside the payload.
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
    // Each dataset is the byte 1C, a record number, a dataset number and a two-byte length, then
    // its data. Kept datasets are copied byte for byte with their headers, so that when Remove
    // names none, the output equals the input.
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
        uint64_t Length = ReadBigEndian(D + At + 3, 2);
        size_t Head = 5;
        // With 80 04 as the length, four more bytes hold the real size and the header grows from 5
        // to 9 bytes. Sizes wider than 4 bytes count as unparsable.
        if (Length & 0x8000) {
            // An extended dataset: the low bits count the bytes of its size.
            const size_t SizeBytes = Length & 0x7FFF;
            if (SizeBytes > 4 || !Inside(At + 5, SizeBytes, Size))
                return std::nullopt;
            Length = ReadBigEndian(D + At + 5, int(SizeBytes));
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

using JpegMarker::APP13;
const char* const Identifier = PhotoshopIdentifier.data();
constexpr uint32_t IdentifierSize = uint32_t(PhotoshopIdentifier.size());
// Signatures of resource blocks: Adobe's and a few other writers' own.
constexpr const char* Signatures[] = {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"};



// Appends the low Bytes bytes of V, highest first: V = 24 with 2 bytes gives 00 18.
void Put(std::vector<uint8_t>& B, uint32_t V, int Bytes)
{
    for (int I = Bytes - 1; I >= 0; --I)
        B.push_back(uint8_t(V >> (8 * I)));
}

// P must have at least 4 readable bytes; the caller checks that.
bool IsSignature(const uint8_t* P)
{
    return std::any_of(std::begin(Signatures), std::end(Signatures),
                       [P](const char* S) { return std::memcmp(P, S, 4) == 0; });
}


// Walks the markers of Source from position 0 up to SOS, calling Take for
// every segment with its code and payload (APP13 only; others get none)
// and, when Copy is given, for whatever it answers false copying the
// segment there. False when the walk fails.
template <class TTake>
bool WalkApp13(TStream& Source, TStream* Copy, TTake&& Take)
{
    // Reading begins where Source stands, so the caller must have put it at the start of the JPEG.
    TMarkerReader Reader(Source);
    if (!Reader.ReadSOI())
        return false;
    if (Copy)
        WriteJpegMarker(*Copy, JpegMarker::SOI);
    for (;;) {
        if (!Reader.Next())
            return false;
        const uint8_t Code = Reader.Code();
        if (JpegMarker::IsStandalone(Code)) {
            // Take hears of markers and segments it cannot claim as well, because they end a run
            // of Photoshop segments. Its answer does not count here: they are copied in either
            // case.
            Take(Code, nullptr);
            if (Copy)
                WriteJpegMarker(*Copy, Code);
            continue;
        }
        if (Code == JpegMarker::SOS) {
            Take(Code, nullptr);
            if (Copy)
                WriteJpegMarker(*Copy, Code);
            return true;
        }
        if (!Reader.ReadLength())
            return false;
        if (Code != APP13) {
            Take(Code, nullptr);
            if (Copy)
                Reader.CopySegment(*Copy);
            else
                Reader.Skip();
            continue;
        }
        const std::vector<uint8_t> Payload = Reader.ReadPayload();
        // A claimed segment is not copied, so Take may write a replacement to the same stream,
        // which then stands in the claimed segment's place.
        if (!Take(Code, &Payload) && Copy)
            Reader.WriteSegment(*Copy, Payload);
    }
}

// Follows the first run of consecutive Photoshop segments: Take answers
// true for the segments that belong to it.
class TPhotoshopRun {
public:
    bool Take(uint8_t Code, const std::vector<uint8_t>* Payload)
    {
        const bool Photoshop = Code == APP13 && Payload && IsPhotoshopPayload(Payload->data(), Payload->size());
        if (Photoshop && State_ != Done) {
            State_ = In;
            return true;
        }
        if (State_ == In)
            State_ = Done;
        return false;
    }
    bool Found() const { return State_ != Before; }

private:
    enum { Before, In, Done } State_ = Before;
};

} // namespace

bool IsPhotoshopPayload(const uint8_t* Payload, uint64_t Size)
{
    // The size is tested first, so that a short payload is not read past its end.
    return Size >= PhotoshopIdentifier.size() && std::memcmp(Payload, PhotoshopIdentifier.data(), PhotoshopIdentifier.size()) == 0;
}

// Works on a copy and replaces Payload only at the end, so Unreadable and Unchanged leave it as it
// was. RemovedBytes is set only with Changed.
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
        // Comparing sizes is enough to notice a removal, as each dataset dropped takes at least
        // its 5 header bytes with it.
        if (Filtered->size() != R.DataSize && !NewRecord)
            NewRecord = std::move(*Filtered);
        break;
    }
    if (!NewRecord)
        return TIptcEdit::Unchanged;

    // Everything in front of the first resource, that is the identifier, is kept. The list cannot
    // be empty here, since a new record comes from one of its resources.
    std::vector<uint8_t> Out(Payload.begin(), Payload.begin() + long((*Resources)[0].At));
    for (const TResource& R : *Resources) {
        if (R.Id == IptcResource) {
            // Signature, id and name are copied up to the size field, the 4 bytes in front of the
            // data, which is then written with the new size. The pad byte is not counted in it.
            Out.insert(Out.end(), Payload.begin() + long(R.At), Payload.begin() + long(R.DataAt - 4));
            PutBig32(Out, uint32_t(NewRecord->size()));
            Out.insert(Out.end(), NewRecord->begin(), NewRecord->end());
            if (NewRecord->size() & 1)
                Out.push_back(0);
        } else if (R.Id == IptcDigestResource && R.DataSize == 16) {
            // The digest must match the record as now stored, so it is computed from the new
            // bytes. Its size stays 16, so the old header including the size field remains valid.
            Out.insert(Out.end(), Payload.begin() + long(R.At), Payload.begin() + long(R.DataAt));
            const auto Digest = Md5(NewRecord->data(), NewRecord->size());
            Out.insert(Out.end(), Digest.begin(), Digest.end());
        } else {
            Out.insert(Out.end(), Payload.begin() + long(R.At), Payload.begin() + long(R.End));
        }
    }
    // Zero padding behind the last resource is not in the list and is carried over here.
    Out.insert(Out.end(), Payload.begin() + long(Resources->back().End), Payload.end());
    // Counts the payload's loss, padding included: cutting 7 bytes from a record of 20 leaves 13
    // and a pad byte, so 6 is reported.
    if (RemovedBytes)
        *RemovedBytes = Payload.size() - Out.size();
    Payload = std::move(Out);
    return TIptcEdit::Changed;
}

std::optional<std::vector<TImageResource>> ReadImageResources(const uint8_t* Data, uint64_t Size)
{
    std::vector<TImageResource> Out;
    uint64_t P = 0;
    // Bytes that do not start with a known signature end the list, and the resources before them
    // are returned. Only a resource that begins properly but runs past Size makes the whole result
    // none.
    while (Inside(P, 4, Size) && IsSignature(Data + P)) {
        TImageResource R;
        R.At = P;
        if (!Inside(P, 7, Size))
            return std::nullopt;
        R.Id = uint16_t(ReadBigEndian(Data + P + 4, 2));
        const uint64_t Name = Data[P + 6];
        const uint64_t NameBytes = (1 + Name + 1) & ~uint64_t{1}; // length byte and text, padded to even
        const uint64_t SizeAt = P + 6 + NameBytes;
        if (!Inside(SizeAt, 4, Size))
            return std::nullopt;
        R.DataSize = ReadBigEndian(Data + SizeAt, 4);
        R.DataAt = SizeAt + 4;
        if (!Inside(R.DataAt, R.DataSize, Size))
            return std::nullopt;
        // Computed in 64 bits, so that rounding a size of 0xFFFFFFFF up to even does not wrap to
        // 0.
        R.End = std::min<uint64_t>(R.DataAt + ((uint64_t{R.DataSize} + 1) & ~uint64_t{1}), Size);
        Out.push_back(R);
        P = R.End;
    }
    return Out;
}

// Joins the pieces without their identifiers, because a resource may begin in one segment and go
// on in the next. The result is empty both when there are no resources and when the walk fails.
// Source is left at position 0.
std::vector<uint8_t> ExtractPhotoshopResources(TStream& Source)
{
    std::vector<uint8_t> Out;
    TPhotoshopRun Run;
    Source.SetPosition(0);
    bool Walked = false;
    try {
        Walked = WalkApp13(Source, nullptr, [&](uint8_t Code, const std::vector<uint8_t>* Payload) {
            if (!Run.Take(Code, Payload))
                return false;
            Out.insert(Out.end(), Payload->begin() + IdentifierSize, Payload->end());
            return true;
        });
    } catch (const EReadError&) {
        Walked = false; // a segment that runs past the file's end
    }
    Source.SetPosition(0);
    // Pieces gathered before a failed walk are dropped, so that a truncated list is not taken for
    // the full one.
    if (!Walked)
        Out.clear();
    return Out;
}

std::vector<uint8_t> PhotoshopThumbnailData(int32_t Width, int32_t Height, const std::vector<uint8_t>& Jpeg)
{
    std::vector<uint8_t> D;
    // A row of 24-bit pixels is rounded up to a multiple of 4 bytes: a width of 5 needs 15 bytes,
    // and (120 + 31) / 32 * 4 gives 16.
    const uint32_t RowBytes = (uint32_t(Width) * 24 + 31) / 32 * 4;
    Put(D, 1, 4); // JPEG
    Put(D, uint32_t(Width), 4);
    Put(D, uint32_t(Height), 4);
    Put(D, RowBytes, 4);
    Put(D, RowBytes * uint32_t(Height), 4);
    // Six 4-byte fields and two 2-byte fields make a header of 28 bytes in front of the JPEG data.
    Put(D, uint32_t(Jpeg.size()), 4);
    Put(D, 24, 2);
    Put(D, 1, 2);
    D.insert(D.end(), Jpeg.begin(), Jpeg.end());
    return D;
}

// Resource must have been read from this very Data, since its offsets are used directly. After a
// change of size, the offsets of resources behind it no longer fit the returned bytes, and these
// have to be read again.
std::vector<uint8_t> WithResourceData(const std::vector<uint8_t>& Data, const TImageResource& Resource,
                                      const std::vector<uint8_t>& NewData)
{
    std::vector<uint8_t> Out(Data.begin(), Data.begin() + int64_t(Resource.DataAt - 4));
    Put(Out, uint32_t(NewData.size()), 4);
    Out.insert(Out.end(), NewData.begin(), NewData.end());
    // New data of 5 bytes is stored with size 5 and one zero behind it; the old pad byte goes
    // away, as copying resumes at End.
    if (NewData.size() % 2 != 0)
        Out.push_back(0);
    Out.insert(Out.end(), Data.begin() + int64_t(Resource.End), Data.end());
    return Out;
}

// Replaces an existing run only: without one the callback answers false and Stream keeps its
// content. The new segments stand where the run began, and other segments keep their order.
bool ReplacePhotoshopResources(TMemoryStream& Stream, const std::vector<uint8_t>& Resources)
{
    // Each segment carries the identifier and as much of the data as fits.
    constexpr uint64_t Room = MaxSegmentPayload - IdentifierSize;
    const bool Replaced = ReplaceFront(Stream, [&](TMemoryStream& Header, TStream& Source) {
        TPhotoshopRun Run;
        bool Written = false;
        const bool Walked = WalkApp13(Source, &Header, [&](uint8_t Code, const std::vector<uint8_t>* Payload) {
            if (!Run.Take(Code, Payload))
                return false;
            // Everything is written when the first segment of the run comes up; Written then makes
            // the others vanish. P == 0 lets empty Resources still produce one segment with just
            // the identifier. Data of exactly Room bytes gives one segment, and one byte more
            // gives two.
            for (uint64_t P = 0; !Written && (P < Resources.size() || P == 0); P += Room) {
                const uint64_t N = std::min<uint64_t>(Room, Resources.size() - P);
                // The length counts itself, the identifier and the data; with a full Room it is
                // 65533 + 2 = 65535, the most that 16 bits hold.
                const uint32_t Length = uint32_t(N + IdentifierSize + 2);
                const uint8_t Head[4] = {0xFF, APP13, uint8_t(Length >> 8), uint8_t(Length)};
                Header.WriteBuffer(Head, 4);
                Header.WriteBuffer(Identifier, IdentifierSize);
                Header.WriteBuffer(Resources.data() + P, int64_t(N));
            }
            Written = true;
            return true;
        });
        return Walked && Run.Found();
    });
    Stream.SetPosition(0);
    return Replaced;
}
