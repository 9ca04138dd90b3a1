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
    static const auto all = [] {
        std::array<Bytes, PayloadSizes.size()> p;
        for (size_t k = 0; k < p.size(); ++k) {
            p[k].resize(PayloadSizes[k]);
            for (size_t i = 0; i < p[k].size(); ++i)
                p[k][i] = uint8_t(i * 31 + 7);
        }
        return p;
    }();
    return all[InputSize % all.size()];
}

void CheckExtraction(const Bytes& In)
{
    TMemoryStream source, dest;
    fuzz::Fill(source, In.data(), In.size());
    const model::TWalk expected = model::Walk(In, APP1, nullptr);
    TOutcome got = TOutcome::False;
    try {
        got = ExtractJpegSegment(dest, source, APP1) ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        got = TOutcome::ReadError;
    }
    FUZZ_CHECK(got == expected.Outcome);
    FUZZ_CHECK(fuzz::Content(dest) == expected.Output);
    if (got == TOutcome::True)
        FUZZ_CHECK(source.GetPosition() == int64_t(expected.SosEnd));
}

// ReplaceJpegSegment (or DeleteExif when Payload is empty and Delete is set).
void CheckRewrite(const Bytes& In, const Bytes& Payload, bool Delete)
{
    TMemoryStream stream;
    fuzz::Fill(stream, In.data(), In.size());
    const model::TWalk expected = model::Walk(In, APP1, &Payload);
    TOutcome got = TOutcome::False;
    try {
        const bool ok = Delete ? DeleteExif(stream)
                               : ReplaceJpegSegment(stream, Payload.data(), uint32_t(Payload.size()), APP1);
        got = ok ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        got = TOutcome::ReadError;
    }
    FUZZ_CHECK(got == expected.Outcome);
    if (got != TOutcome::True) {
        FUZZ_CHECK(fuzz::Content(stream) == In);
        if (Delete && got == TOutcome::False)
            FUZZ_CHECK(stream.GetPosition() == 0);
        return;
    }
    const Bytes out = fuzz::Content(stream);
    FUZZ_CHECK(out == expected.Output);
    FUZZ_CHECK(stream.GetPosition() == (Delete ? 0 : stream.Size()));

    // Every byte from the SOS marker on, whatever it is, comes through unchanged.
    const size_t tail = In.size() - (expected.SosEnd - 2);
    FUZZ_CHECK(out.size() >= tail);
    FUZZ_CHECK(std::equal(In.end() - tail, In.end(), out.end() - tail));

    // The new payload comes back whole, and nothing else with it.
    TMemoryStream again, extracted;
    fuzz::Fill(again, out.data(), out.size());
    FUZZ_CHECK(ExtractJpegSegment(extracted, again, APP1));
    FUZZ_CHECK(fuzz::Content(extracted) == Payload);

    // A second rewrite with the same payload changes nothing.
    again.SetPosition(0);
    FUZZ_CHECK(ReplaceJpegSegment(again, Payload.data(), uint32_t(Payload.size()), APP1));
    FUZZ_CHECK(fuzz::Content(again) == out);
}

// Our own Exif payloads: the identifier, then bytes that never start a new
// block where a long payload is split.
const Bytes& MakeExifPayload(size_t InputSize)
{
    static const std::array<size_t, 8> sizes = {6, 7, 100, 6, 65533, 65534, 131066, 1000};
    static const auto all = [] {
        std::array<Bytes, sizes.size()> p;
        for (size_t k = 0; k < p.size(); ++k) {
            p[k].assign(sizes[k], 0x55);
            const char id[6] = {'E', 'x', 'i', 'f', 0, 0};
            std::copy(id, id + 6, p[k].begin());
        }
        return p;
    }();
    return all[(InputSize / 16) % all.size()];
}

void CheckExifExtraction(const Bytes& In)
{
    TMemoryStream source, dest;
    fuzz::Fill(source, In.data(), In.size());
    const model::TWalk expected = model::ExifWalk(In, nullptr);
    TOutcome got = TOutcome::False;
    try {
        got = ExtractExifSegments(dest, source) ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        got = TOutcome::ReadError;
    }
    FUZZ_CHECK(got == expected.Outcome);
    if (got == TOutcome::True) {
        FUZZ_CHECK(fuzz::Content(dest) == expected.Output);
        FUZZ_CHECK(source.GetPosition() == int64_t(expected.SosEnd));
    }
}

void CheckExifRewrite(const Bytes& In, const Bytes& Payload)
{
    TMemoryStream stream;
    fuzz::Fill(stream, In.data(), In.size());
    const model::TWalk expected = model::ExifWalk(In, &Payload);
    TOutcome got = TOutcome::False;
    try {
        got = ReplaceExifSegments(stream, Payload.data(), uint32_t(Payload.size())) ? TOutcome::True : TOutcome::False;
    } catch (const EReadError&) {
        got = TOutcome::ReadError;
    }
    FUZZ_CHECK(got == expected.Outcome);
    if (got != TOutcome::True) {
        FUZZ_CHECK(fuzz::Content(stream) == In);
        return;
    }
    const Bytes out = fuzz::Content(stream);
    FUZZ_CHECK(out == expected.Output);
    FUZZ_CHECK(stream.GetPosition() == stream.Size());
    const size_t tail = In.size() - (expected.SosEnd - 2);
    FUZZ_CHECK(std::equal(In.end() - tail, In.end(), out.end() - tail));

    // The block comes back whole. When other APP1 segments follow a last
    // piece of full length, a one-byte piece (a zero) closes the block and
    // comes back with it; the reader never reaches it.
    TMemoryStream again, extracted;
    fuzz::Fill(again, out.data(), out.size());
    FUZZ_CHECK(ExtractExifSegments(extracted, again));
    Bytes block = Payload;
    const size_t behind = 2 + Payload.size() + (Payload.size() + 65532) / 65533 * 4;
    if (Payload.size() % 65533 == 0 && out.size() > behind + 1 && out[behind + 1] == 0xE1)
        block.push_back(0);
    FUZZ_CHECK(fuzz::Content(extracted) == block);
    again.SetPosition(0);
    FUZZ_CHECK(ReplaceExifSegments(again, Payload.data(), uint32_t(Payload.size())));
    FUZZ_CHECK(fuzz::Content(again) == out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const Bytes in(Data, Data + Size);
    CheckExtraction(in);
    CheckRewrite(in, MakePayload(Size), false);
    CheckRewrite(in, Bytes(), true);
    CheckExifExtraction(in);
    CheckExifRewrite(in, MakeExifPayload(Size));
    return 0;
}
