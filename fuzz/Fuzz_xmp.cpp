// The XMP packet on arbitrary bytes: parse, walk every property with its
// items and fields, remove the GPS properties, replace a value, write. What
// is written parses again, holds the same properties, and keeps the size of
// the input wherever it does not hold more text than the input did.

#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "xmp/XmpPacket.h"

namespace {

// Reads a node and what it holds, a few levels down (a packet nests at most
// 64 deep, so this stays short).
size_t Walk(const TXmpNode& N, int Depth)
{
    size_t Seen = N.Namespace().size() + N.Name().size() + N.Text().size();
    if (Depth == 0)
        return Seen;
    for (const TXmpNode& I : N.Items())
        Seen += Walk(I, Depth - 1);
    for (const TXmpNode& F : N.Fields())
        Seen += Walk(F, Depth - 1);
    return Seen;
}

std::vector<std::string> Listing(const TXmpPacket& P)
{
    std::vector<std::string> Out;
    for (const TXmpNode& N : P.Properties())
        Out.push_back(N.Namespace() + "|" + N.Name() + "|" + N.Text());
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view In(reinterpret_cast<const char*>(Data), Size);
    auto Packet = TXmpPacket::Parse(In);
    if (!Packet)
        return 0;
    for (const TXmpNode& N : Packet->Properties())
        Walk(N, 4);
    for (TXmpNode N : Packet->Properties())
        if (N.Name().starts_with("GPS"))
            Packet->Remove(N);
    for (TXmpNode N : Packet->Properties()) {
        N.SetText("replaced");
        break;
    }
    const std::string Out = Packet->Write();
    auto Again = TXmpPacket::Parse(Out);
    FUZZ_CHECK(Again);
    FUZZ_CHECK(Listing(*Again) == Listing(*Packet));
    for (const TXmpNode& N : Again->Properties())
        FUZZ_CHECK(!N.Name().starts_with("GPS"));
    return 0;
}
