// Prints what the Exif code decides about each APP1 payload named on the
// command line: every maker note's layout, readings at several places, values
// and moved bytes; every moved maker IFD; and the bytes the writer makes in
// both byte orders, over two generations and with the picture data moved.
// Two builds of it over the same inputs print the same text when a change to
// the Exif code kept its behaviour (scripts/compare-exif.sh).

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzCheck.h"
#include "exif/ExifData.h"
#include "exif/MakerNote.h"

namespace {

using fuzz::Bytes;

// Mixes in one byte at a time, wrapping modulo 2^64, so the result depends on the order of the
// bytes as well as their values. With N at 0 P is not read and the starting value comes back.
uint64_t Hash(const uint8_t* P, size_t N)
{
    uint64_t H = 1469598103934665603ull; // FNV-1a
    for (size_t I = 0; I < N; ++I)
        H = (H ^ P[I]) * 1099511628211ull;
    return H;
}
uint64_t Hash(const Bytes& B) { return Hash(B.data(), B.size()); }

// Print writes its own leading space. An empty list still prints its name and a line end, so the
// line stays in place when two dumps are compared.
template <class T, class F>
void List(const char* Name, const std::vector<T>& Items, F&& Print)
{
    std::printf("  %s:", Name);
    for (const auto& I : Items)
        Print(I);
    std::printf("\n");
}

void DumpNote(const TIFDField_MakerNote& N, std::string_view Make)
{
    const TMakerNoteLayout& L = N.Layout;
    // A note without a footer prints -1; the widening to int64_t gives both branches the type that
    // PRId64 expects.
    std::printf("note at %" PRIu32 " size %" PRIu32 " base %" PRIu32 " carried %" PRIu32 " near %" PRIu32
                " blockend %" PRIu32 " start %" PRIu32 " origin %" PRId64
                " format %d tied %d be %d notebe %d fromnote %d footer %" PRId64 "\n",
                N.LoadedOffset, N.GetDataSize(), L.Base, L.Carried, L.Near, L.BlockEnd, L.Start, L.Origin, L.Format,
                L.Tied, L.BigEndian, L.NoteBigEndian, L.OutsideFromNote, L.FooterAt ? int64_t{*L.FooterAt} : -1);
    List("tiff", L.TiffOffsets, [](uint32_t X) { std::printf(" %" PRIu32, X); });
    List("outside", L.OutsideOffsets, [](uint32_t X) { std::printf(" %" PRIu32, X); });
    List("empty", L.Empty, [](auto X) { std::printf(" %" PRIu32 "-%" PRIu32, X.first, X.second); });
    List("pieces", L.Pieces, [](auto P) { std::printf(" %" PRIu64 "-%" PRIu64 "@%" PRIu32, P.From, P.To, P.At); });
    // The plus flag always prints the sign, which also parts the two numbers: 120 with 16 reads
    // 120+16, with -4 it reads 120-4.
    List("relocations", L.Relocations, [](auto X) { std::printf(" %" PRIu32 "%+" PRId64, X.first, X.second); });
    const auto PrintReading = [](const char* Name, const TMakerNoteReading& R) {
        std::printf("  %s format %d start %" PRIu32 " be %d base %d tied %d\n", Name, R.Format, R.Start, R.BigEndian,
                    int(R.Base), R.Tied);
    };
    PrintReading("reading", ReadingOf(L));
    const auto* Data = static_cast<const uint8_t*>(N.GetData());
    std::printf("  bytes %016" PRIx64 "\n", Hash(Data, N.GetDataSize()));
    for (const auto& [Tag, Value] : MakerNoteValues(N))
        std::printf("  value %04x %zu %016" PRIx64 "\n", Tag, Value.size(), Hash(Value));
    // The u suffixes are needed: a braced list in a range-for must have one element type, here
    // that of LoadedOffset.
    for (const uint32_t To : {1u, 8u, 100u, N.LoadedOffset, N.LoadedOffset + 2, N.LoadedOffset + 1000, 70000u}) {
        TMemoryStream Same, Shifted;
        // The last argument is how far the block's end moves: 0 shows the change of place alone,
        // 12345 adds a shift of what counts from that end. Both are written whatever CanMoveTo
        // answers, which is only printed.
        N.WriteMoved(Same, To, 0);
        N.WriteMoved(Shifted, To, 12345);
        std::printf("  moved to %" PRIu32 " can %d %016" PRIx64 " %016" PRIx64 "\n", To, N.CanMoveTo(To),
                    Hash(fuzz::Content(Same)), Hash(fuzz::Content(Shifted)));
    }
    // The carried bytes stand behind the note's own, so 500 bytes with 60 carried leave 440.
    // Carried must not exceed the data size, or the unsigned difference wraps.
    const uint32_t Count = N.GetDataSize() - L.Carried;
    // Bytes and lengths stay the same and only the place changes, so lines that differ show where
    // the judgement depends on it.
    for (const uint32_t At : {8u, N.LoadedOffset, N.LoadedOffset + 6, 5000u})
        PrintReading("reading there", MakerNoteReading(Data, Count, N.GetDataSize(), At, Make));
}

// Only maker notes and moved IFDs print here; a change to another field shows in the hashes of the
// saved bytes.
void DumpFields(TExifData& E, const char* Generation)
{
    std::printf("%s\n", Generation);
    for (TIFDList* L : {&E.IFD0, &E.IFD1, &E.ExifIFD, &E.GPSIFD, &E.InteropIFD})
        for (int I = 0; I < L->Count(); ++I) {
            const TCustomIFDField* F = L->GetField(I);
            if (const auto* Note = dynamic_cast<const TIFDField_MakerNote*>(F)) {
                // The make comes from the 0th IFD, whichever list holds the note.
                DumpNote(*Note, MakeOf(E.IFD0));
            } else if (const auto* M = dynamic_cast<const TIFDField_MovedIFD*>(F)) {
                std::printf("moved ifd %04x at %" PRIu32 " size %" PRIu32 " %016" PRIx64 "\n", M->Tag,
                            M->LoadedOffset, M->Layout.Size, Hash(M->Values));
                for (const uint32_t To : {8u, 1000u})
                    for (const bool BigEndian : {false, true}) {
                        TMemoryStream S;
                        M->WriteMoved(S, To, BigEndian);
                        std::printf("  moved to %" PRIu32 " be %d %016" PRIx64 "\n", To, BigEndian,
                                    Hash(fuzz::Content(S)));
                    }
            }
        }
}

Bytes Save(TExifData& E, bool BigEndian)
{
    TMemoryStream S;
    E.SaveToStream(S, BigEndian);
    return fuzz::Content(S);
}

void Dump(const Bytes& Data)
{
    TMemoryStream Block;
    fuzz::Fill(Block, Data.data(), Data.size());
    TExifData First;
    // The result is printed but does not end the dump, so a payload that fails to parse is still
    // saved and compared.
    std::printf("parse %d\n", First.ParseExifBlock(Block));
    DumpFields(First, "loaded");
    // Each byte order starts again from First, not from the other order's output.
    for (const bool BigEndian : {false, true}) {
        const Bytes Once = Save(First, BigEndian);
        std::printf("saved be %d %zu %016" PRIx64 "\n", BigEndian, Once.size(), Hash(Once));
        TMemoryStream Again;
        fuzz::Fill(Again, Once.data(), Once.size());
        TExifData Second;
        Second.ParseExifBlock(Again);
        DumpFields(Second, "loaded again");
        // Saved in the same order as Once, so the two hashes can be compared; a note that took
        // bytes along on reloading may make them differ.
        const Bytes Twice = Save(Second, BigEndian);
        std::printf("saved again %zu %016" PRIx64 "\n", Twice.size(), Hash(Twice));
    }
    // The picture data behind the block moved: offsets past its end follow.
    First.PictureData = TExifData::TPictureData{int64_t(Data.size()) + 40, 100};
    for (const bool BigEndian : {false, true}) {
        const Bytes Moved = Save(First, BigEndian);
        std::printf("saved with the picture moved be %d %zu %016" PRIx64 "\n", BigEndian, Moved.size(), Hash(Moved));
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int I = 1; I < argc; ++I) {
        std::ifstream In(argv[I], std::ios::binary);
        // A file that cannot be opened gives no bytes and is dumped as an empty payload.
        const Bytes Data{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        // The path is part of the text, so both builds must be given the same paths in the same
        // order.
        std::printf("== %s\n", argv[I]);
        Dump(Data);
    }
}
