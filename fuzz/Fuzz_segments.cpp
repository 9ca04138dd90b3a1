// The segment layer on arbitrary bytes: ExtractJpegSegment, RewriteJpegSegments
// (through ReplaceJpegSegment), DeleteExif, ExtractExifSegments and
// // ReplaceExifSegments, each held against the plain walks of MarkerModel.h.
// Above all, a rewrite keeps every byte from SOS on, and a walk that fails
// leaves the stream it edits as it was.

#include <algorithm>
#include <array>

#include "FuzzCheck.h"
#include "MarkerModel.h"
#include "segments/JpegSegments.h"

namespace {

using fuzz::Bytes;
using model::TOutcome;

constexpr uint8_t APP1 = 0xE1;

// The new payload's size follows the input's length: mostly a few bytes, now
// and then the sizes around the split into several segments (which cost the
// most time). Its bytes do not matter to the walk.
const std::array<size_t, 16> PayloadSizes = {0, 1, 2, 3, 4, 5, 10, 100, 0, 1, 2, 255, 256, 65533, 65534, 131066};

const Bytes& MakePayload(size_t InputSize)
{
    static const auto All = [] {
        std::array<Bytes, PayloadSizes.size()> P;
        for (size_t K = 0; K < P.size(); ++K) {
            P[K].resize(PayloadSizes[K]);
            for (size_t I = 0; I < P[K].size(); ++I)
                P[K][I] = uint8_t(I * 31 + 7);
        }
        return P;
    }();
    return All[InputSize % All.size()];
}

void CheckExtraction(const Bytes& In)
{
    TMemoryStream Source, Dest;
    fuzz::Fill(Source, In.data(), In.size());
    const model::TWalk Expected = model::Walk(In, APP1, nullptr);
    TOutcome Got = TOutcome::False;
    try {
        Got = ExtractJpegSegment(Dest, Source, APP1) ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        Got = TOutcome::ReadError;
    }
    FUZZ_CHECK(Got == Expected.Outcome);
    FUZZ_CHECK(fuzz::Content(Dest) == Expected.Output);
    if (Got == TOutcome::True)
        FUZZ_CHECK(Source.GetPosition() == int64_t(Expected.SosEnd));
}

// Where the size and offset fields of the first MPF segment's MP entries lie
// in File (a walk of the model, the index read here on its own): the one
// part of the front that a rewrite changes besides the segments it writes,
// so that the index tells the new lengths. Empty without such a segment.
std::vector<std::pair<size_t, size_t>> MpfEntryFields(const Bytes& File)
{
    std::vector<std::pair<size_t, size_t>> Out;
    const markerwalk::TWalk W = markerwalk::Walk(File.data(), File.size());
    for (const markerwalk::TMarker& M : W.Markers) {
        if (M.Code != 0xE2 || M.End - M.Begin < 12 || !std::equal(File.begin() + long(M.Begin),
                                                                  File.begin() + long(M.Begin) + 4, "MPF"))
            continue;
        const uint8_t* T = File.data() + M.Begin + 4;
        const size_t Size = M.End - M.Begin - 4;
        const bool BE = T[0] == 'M';
        const auto Get = [&](size_t At, int N) {
            uint32_t V = 0;
            for (int I = 0; I < N; ++I)
                V |= uint32_t(T[At + size_t(BE ? I : N - 1 - I)]) << (8 * (N - 1 - I));
            return V;
        };
        const size_t Ifd = Get(4, 4);
        if (Ifd + 2 > Size)
            return Out;
        const size_t Count = Get(Ifd, 2);
        for (size_t I = 0; I < Count && Ifd + 2 + 12 * (I + 1) <= Size; ++I) {
            const size_t E = Ifd + 2 + 12 * I;
            if (Get(E, 2) != 0xB002)
                continue;
            const size_t At = Get(E + 8, 4), Bytes = Get(E + 4, 4);
            for (size_t K = 0; K + 16 <= Bytes && At + K + 16 <= Size; K += 16)
                Out.emplace_back(M.Begin + 4 + At + K + 4, M.Begin + 4 + At + K + 12);
            return Out;
        }
        return Out;
    }
    return Out;
}

// Out (the product's rewrite) alike the model's Expected but for the size
// and offset fields of the MPF entries, found in Expected, which the model
// writes without stray bytes.
bool SameButMpfEntries(const Bytes& Out, const Bytes& Expected)
{
    if (Out.size() != Expected.size())
        return false;
    Bytes MaskedA = Out, MaskedB = Expected;
    for (const auto& [From, To] : MpfEntryFields(Expected)) {
        std::fill(MaskedA.begin() + long(From), MaskedA.begin() + long(To), uint8_t{0});
        std::fill(MaskedB.begin() + long(From), MaskedB.begin() + long(To), uint8_t{0});
    }
    return MaskedA == MaskedB;
}

// ReplaceJpegSegment (or DeleteExif when Payload is empty and Delete is set).
void CheckRewrite(const Bytes& In, const Bytes& Payload, bool Delete)
{
    TMemoryStream Stream;
    fuzz::Fill(Stream, In.data(), In.size());
    const model::TWalk Expected = model::Walk(In, APP1, &Payload);
    TOutcome Got = TOutcome::False;
    try {
        const bool Ok = Delete ? DeleteExif(Stream)
                               : ReplaceJpegSegment(Stream, Payload.data(), uint32_t(Payload.size()), APP1);
        Got = Ok ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        Got = TOutcome::ReadError;
    }
    FUZZ_CHECK(Got == Expected.Outcome);
    if (Got != TOutcome::True) {
        FUZZ_CHECK(fuzz::Content(Stream) == In);
        if (Delete && Got == TOutcome::False)
            FUZZ_CHECK(Stream.GetPosition() == 0);
        return;
    }
    const Bytes Out = fuzz::Content(Stream);
    FUZZ_CHECK(SameButMpfEntries(Out, Expected.Output));
    FUZZ_CHECK(Stream.GetPosition() == (Delete ? 0 : Stream.Size()));

    // Every byte from the SOS marker on, whatever it is, comes through unchanged.
    const size_t Tail = In.size() - (Expected.SosEnd - 2);
    FUZZ_CHECK(Out.size() >= Tail);
    FUZZ_CHECK(std::equal(In.end() - Tail, In.end(), Out.end() - Tail));

    // The new payload comes back whole, and nothing else with it.
    TMemoryStream Again, Extracted;
    fuzz::Fill(Again, Out.data(), Out.size());
    FUZZ_CHECK(ExtractJpegSegment(Extracted, Again, APP1));
    FUZZ_CHECK(fuzz::Content(Extracted) == Payload);

    // A second rewrite with the same payload changes nothing.
    Again.SetPosition(0);
    FUZZ_CHECK(ReplaceJpegSegment(Again, Payload.data(), uint32_t(Payload.size()), APP1));
    FUZZ_CHECK(fuzz::Content(Again) == Out);
}

// Our own Exif payloads: the identifier, then bytes that never start a new
// block where a long payload is split.
const Bytes& MakeExifPayload(size_t InputSize)
{
    static const std::array<size_t, 8> Sizes = {6, 7, 100, 6, 65533, 65534, 131066, 1000};
    static const auto All = [] {
        std::array<Bytes, Sizes.size()> P;
        for (size_t K = 0; K < P.size(); ++K) {
            P[K].assign(Sizes[K], 0x55);
            const char Id[6] = {'E', 'x', 'i', 'f', 0, 0};
            std::copy(Id, Id + 6, P[K].begin());
        }
        return P;
    }();
    return All[(InputSize / 16) % All.size()];
}

void CheckExifExtraction(const Bytes& In)
{
    TMemoryStream Source, Dest;
    fuzz::Fill(Source, In.data(), In.size());
    const model::TWalk Expected = model::ExifWalk(In, nullptr);
    TOutcome Got = TOutcome::False;
    try {
        Got = ExtractExifSegments(Dest, Source) ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        Got = TOutcome::ReadError;
    }
    FUZZ_CHECK(Got == Expected.Outcome);
    if (Got == TOutcome::True) {
        FUZZ_CHECK(fuzz::Content(Dest) == Expected.Output);
        FUZZ_CHECK(Source.GetPosition() == int64_t(Expected.SosEnd));
    }
}

void CheckExifRewrite(const Bytes& In, const Bytes& Payload)
{
    TMemoryStream Stream;
    fuzz::Fill(Stream, In.data(), In.size());
    const model::TWalk Expected = model::ExifWalk(In, &Payload);
    TOutcome Got = TOutcome::False;
    try {
        Got = ReplaceExifSegments(Stream, Payload.data(), uint32_t(Payload.size())) ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        Got = TOutcome::ReadError;
    }
    FUZZ_CHECK(Got == Expected.Outcome);
    if (Got != TOutcome::True) {
        FUZZ_CHECK(fuzz::Content(Stream) == In);
        return;
    }
    const Bytes Out = fuzz::Content(Stream);
    FUZZ_CHECK(SameButMpfEntries(Out, Expected.Output));
    FUZZ_CHECK(Stream.GetPosition() == Stream.Size());
    const size_t Tail = In.size() - (Expected.SosEnd - 2);
    FUZZ_CHECK(std::equal(In.end() - Tail, In.end(), Out.end() - Tail));

    // The block comes back whole. When other APP1 segments follow a last
    // piece of full length, a one-byte piece (a zero) closes the block and
    // comes back with it; the reader never reaches it.
    TMemoryStream Again, Extracted;
    fuzz::Fill(Again, Out.data(), Out.size());
    FUZZ_CHECK(ExtractExifSegments(Extracted, Again));
    Bytes Block = Payload;
    const size_t Behind = 2 + Payload.size() + (Payload.size() + 65532) / 65533 * 4;
    if (Payload.size() % 65533 == 0 && Out.size() > Behind + 1 && Out[Behind + 1] == 0xE1)
        Block.push_back(0);
    FUZZ_CHECK(fuzz::Content(Extracted) == Block);
    Again.SetPosition(0);
    FUZZ_CHECK(ReplaceExifSegments(Again, Payload.data(), uint32_t(Payload.size())));
    FUZZ_CHECK(fuzz::Content(Again) == Out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const Bytes In(Data, Data + Size);
    CheckExtraction(In);
    CheckRewrite(In, MakePayload(Size), false);
    CheckRewrite(In, Bytes(), true);
    CheckExifExtraction(In);
    CheckExifRewrite(In, MakeExifPayload(Size));
    return 0;
}
