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
    const auto* p = static_cast<const uint8_t*>(F.GetData());
    const uint32_t n = F.GetDataSize();
    FUZZ_CHECK(n == 0 || p != nullptr);
    return n == 0 ? Bytes() : Bytes(p, p + n);
}

TIFDList* List(TExifData& E, int K)
{
    TIFDList* lists[] = {&E.IFD0, &E.IFD1, &E.ExifIFD, &E.GPSIFD, &E.InteropIFD};
    return lists[K];
}

// A maker note comes back as the writer put it where it now stands: the
// offsets that count from the TIFF header moved with it. Reading it there may
// take bytes it reaches past its end along; they stand behind it.
bool SameMakerNote(const TCustomIFDField& A, const TCustomIFDField& B)
{
    const auto* note = dynamic_cast<const TIFDField_MakerNote*>(&A);
    const auto* moved = dynamic_cast<const TIFDField_MakerNote*>(&B);
    if (!note || !moved)
        return false;
    TMemoryStream written;
    note->WriteMoved(written, moved->LoadedOffset);
    const Bytes want = fuzz::Content(written);
    Bytes got = ValueBytes(B);
    FUZZ_CHECK(got.size() == want.size() + moved->Layout.Carried);
    got.resize(want.size());
    return got == want;
}

// A maker's IFD that moved as one piece (Kodak's) likewise.
bool SameMovedIFD(const TCustomIFDField& A, const TCustomIFDField& B)
{
    const auto* piece = dynamic_cast<const TIFDField_MovedIFD*>(&A);
    const auto* moved = dynamic_cast<const TIFDField_MovedIFD*>(&B);
    if (!piece || !moved)
        return false;
    TMemoryStream written;
    piece->WriteMoved(written, moved->LoadedOffset, moved->BigEndian);
    return fuzz::Content(written) == ValueBytes(B);
}

bool CarriesBytes(TExifData& E)
{
    for (int i = 0; i < E.ExifIFD.Count(); ++i)
        if (const auto* note = dynamic_cast<const TIFDField_MakerNote*>(E.ExifIFD.GetField(i)))
            if (note->Layout.Carried > 0)
                return true;
    return false;
}

// Got is a container read back from what Written wrote.
void CheckSameFields(TExifData& Written, TExifData& Got)
{
    for (int k = 0; k < 5; ++k) {
        const TIFDList& w = *List(Written, k);
        const TIFDList& g = *List(Got, k);
        FUZZ_CHECK(g.Count() == std::min(w.Count(), MaxEntries));
        for (int i = 0; i < g.Count(); ++i) {
            const TCustomIFDField& a = *w.GetField(i);
            const TCustomIFDField& b = *g.GetField(i);
            FUZZ_CHECK(a.Tag == b.Tag);
            if (IsPointer(k, a.Tag)) {
                FUZZ_CHECK(b.GetFieldType() == ftLONG && b.GetCount() == 1);
                continue;
            }
            FUZZ_CHECK(a.GetFieldType() == b.GetFieldType());
            if (k == 2 && a.Tag == tagMakerNote && dynamic_cast<const TIFDField_MakerNote*>(&a)) {
                FUZZ_CHECK(SameMakerNote(a, b));
                continue;
            }
            if (k == 0 && dynamic_cast<const TIFDField_MovedIFD*>(&a)) {
                FUZZ_CHECK(SameMovedIFD(a, b));
                continue;
            }
            FUZZ_CHECK(a.GetCount() == b.GetCount());
            FUZZ_CHECK(ValueBytes(a) == ValueBytes(b));
        }
    }
    FUZZ_CHECK(fuzz::Content(Written.Thumbnail) == fuzz::Content(Got.Thumbnail));
}

// Parses what Written gives in one byte order; the payload comes back in Bytes.
void ReadBack(TExifData& Written, bool BigEndian, TExifData& Got, Bytes& Payload)
{
    TMemoryStream block;
    Written.SaveToStream(block, BigEndian);
    Payload = fuzz::Content(block);
    // The writer always puts the two pointers into the 0th IFD.
    FUZZ_CHECK(Got.ParseExifBlock(block));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream block;
    fuzz::Fill(block, Data, Size);
    TExifData first;
    // No exception: a thumbnail range past the block loads as no thumbnail.
    first.ParseExifBlock(block);

    TExifData little, big, again;
    Bytes littlePayload, bigPayload, againPayload;
    ReadBack(first, false, little, littlePayload);
    CheckSameFields(first, little);
    // The container is already in the writer's shape: a second save is the same.
    ReadBack(first, true, big, bigPayload);
    CheckSameFields(first, big);
    ReadBack(little, false, again, againPayload);
    if (againPayload != littlePayload) {
        // Only a maker note may differ: read at its new place it can reach
        // past its end (the analysis is a judgement on the note's bytes and
        // where it stands) and then takes those bytes along.
        FUZZ_CHECK(CarriesBytes(little));
        CheckSameFields(little, again);
    }
    return 0;
}
