// ParseExifBlock on arbitrary payloads, then the round trip: what the writer
// makes of the parsed container must parse back to the same fields of the
// kept types and the same thumbnail, in either byte order, and writing that
// again must give the same bytes.

#include <algorithm>
#include <cstring>

#include "FuzzCheck.h"
#include "exif/ExifData.h"
#include "exif/MakerNote.h"

namespace {

using fuzz::Bytes;

constexpr int MaxEntries = 65535;

// The entries whose values the writer takes from its layout.
bool IsPointer(int List, uint16_t Tag)
{
    switch (List) {
    case 0: return Tag == tagExifIFDPointer || Tag == tagGPSIFDPointer;
    case 1: return Tag == tagJPEGInterchangeFormat || Tag == tagJPEGInterchangeFormatLength;
    case 2: return Tag == tagInteropIFDPointer;
    default: return false;
    }
}

Bytes ValueBytes(const TCustomIFDField& F)
{
    const auto* P = static_cast<const uint8_t*>(F.GetData());
    const uint32_t N = F.GetDataSize();
    FUZZ_CHECK(N == 0 || P != nullptr);
    return N == 0 ? Bytes() : Bytes(P, P + N);
}

TIFDList* List(TExifData& E, int K)
{
    TIFDList* Lists[] = {&E.IFD0, &E.IFD1, &E.ExifIFD, &E.GPSIFD, &E.InteropIFD};
    return Lists[K];
}

// A maker note comes back as the writer put it where it now stands: the
// offsets that count from the TIFF header moved with it. Reading it there may
// take bytes it reaches past its end along; they stand behind it. And the
// values of its entries, read the way each load reads the note, are the
// same: a comparison of bytes written the same way by both sides would not
// see a value that the writer changed (a footer found inside it).
bool SameMakerNote(const TCustomIFDField& A, const TCustomIFDField& B)
{
    const auto* Note = dynamic_cast<const TIFDField_MakerNote*>(&A);
    const auto* Moved = dynamic_cast<const TIFDField_MakerNote*>(&B);
    if (!Note || !Moved)
        return false;
    TMemoryStream Written;
    Note->WriteMoved(Written, Moved->LoadedOffset, int64_t{Moved->Layout.BlockEnd} - Note->Layout.BlockEnd);
    const Bytes Want = fuzz::Content(Written);
    Bytes Got = ValueBytes(B);
    FUZZ_CHECK(Got.size() == Want.size() + Moved->Layout.Carried);
    Got.resize(Want.size());
    const auto Before = MakerNoteValues(*Note), After = MakerNoteValues(*Moved);
    if (!Before.empty() && !After.empty() && Before != After)
        return false;
    return Got == Want;
}

// A maker's IFD that moved as one piece (Kodak's) likewise.
bool SameMovedIFD(const TCustomIFDField& A, const TCustomIFDField& B)
{
    const auto* Piece = dynamic_cast<const TIFDField_MovedIFD*>(&A);
    const auto* Moved = dynamic_cast<const TIFDField_MovedIFD*>(&B);
    if (!Piece || !Moved)
        return false;
    TMemoryStream Written;
    Piece->WriteMoved(Written, Moved->LoadedOffset, Moved->BigEndian);
    return fuzz::Content(Written) == ValueBytes(B);
}

bool CarriesBytes(TExifData& E)
{
    for (int I = 0; I < E.ExifIFD.Count(); ++I)
        if (const auto* Note = dynamic_cast<const TIFDField_MakerNote*>(E.ExifIFD.GetField(I)))
            if (Note->Layout.Carried > 0)
                return true;
    return false;
}

// Got is a container read back from what Written wrote.
void CheckSameFields(TExifData& Written, TExifData& Got)
{
    for (int K = 0; K < 5; ++K) {
        const TIFDList& W = *List(Written, K);
        const TIFDList& G = *List(Got, K);
        FUZZ_CHECK(G.Count() == std::min(W.Count(), MaxEntries));
        for (int I = 0; I < G.Count(); ++I) {
            const TCustomIFDField& A = *W.GetField(I);
            const TCustomIFDField& B = *G.GetField(I);
            FUZZ_CHECK(A.Tag == B.Tag);
            if (IsPointer(K, A.Tag)) {
                FUZZ_CHECK(B.GetFieldType() == ftLONG && B.GetCount() == 1);
                continue;
            }
            FUZZ_CHECK(A.GetFieldType() == B.GetFieldType());
            if (K == 2 && A.Tag == tagMakerNote && dynamic_cast<const TIFDField_MakerNote*>(&A)) {
                FUZZ_CHECK(SameMakerNote(A, B));
                continue;
            }
            if (K == 0 && dynamic_cast<const TIFDField_MovedIFD*>(&A)) {
                FUZZ_CHECK(SameMovedIFD(A, B));
                continue;
            }
            FUZZ_CHECK(A.GetCount() == B.GetCount());
            FUZZ_CHECK(ValueBytes(A) == ValueBytes(B));
        }
    }
    FUZZ_CHECK(fuzz::Content(Written.Thumbnail) == fuzz::Content(Got.Thumbnail));
}

// Parses what Written gives in one byte order; the payload comes back in Bytes.
void ReadBack(TExifData& Written, bool BigEndian, TExifData& Got, Bytes& Payload)
{
    TMemoryStream Block;
    Written.SaveToStream(Block, BigEndian);
    Payload = fuzz::Content(Block);
    // The writer always puts the two pointers into the 0th IFD.
    FUZZ_CHECK(Got.ParseExifBlock(Block));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream Block;
    fuzz::Fill(Block, Data, Size);
    TExifData First;
    // No exception: a thumbnail range past the block loads as no thumbnail.
    First.ParseExifBlock(Block);

    TExifData Little, Big, Again;
    Bytes LittlePayload, BigPayload, AgainPayload;
    ReadBack(First, false, Little, LittlePayload);
    CheckSameFields(First, Little);
    // The container is already in the writer's shape: a second save is the same.
    ReadBack(First, true, Big, BigPayload);
    CheckSameFields(First, Big);
    ReadBack(Little, false, Again, AgainPayload);
    if (AgainPayload != LittlePayload) {
        // Only a maker note may differ: read at its new place it can reach
        // past its end (the analysis is a judgement on the note's bytes and
        // where it stands) and then takes those bytes along.
        FUZZ_CHECK(CarriesBytes(Little));
        CheckSameFields(Little, Again);
    }
    return 0;
}
