/*
 * Builds Exif blocks by hand for the tests and turns parsed fields into text that a test can
 * compare. The block builders append to a TExifBlock strictly from front to back, so each offset
 * named in an entry is worked out ahead and must match where the value bytes land later. Checks on
 * the running position throw std::logic_error when the bytes and the planned layout part ways. In
 * the other direction, Contents walks the lists of a TExifData and describes each field through
 * Render, and PrintTo writes that result out for a failed comparison.
 */
#include "exif/ExifBlock.h"

#include <cstdio>
#include <sstream>

namespace exiftest {

namespace {

template <class T>
std::string Join(const std::vector<T>& Values)
{
    std::ostringstream Out;
    for (size_t I = 0; I < Values.size(); ++I)
        Out << (I ? " " : "") << +Values[I]; // + prints an int8_t as a number
    return Out.str();
}

// Writes the two stored numbers without dividing or reducing them, so 0/10 stays "0/10" and a zero
// denominator does no harm. A test can thus tell 72/1 from 720/10.
template <class R>
std::string JoinRationals(const std::vector<R>& Values)
{
    std::ostringstream Out;
    for (size_t I = 0; I < Values.size(); ++I)
        Out << (I ? " " : "") << Values[I].Numerator << "/" << Values[I].Denominator;
    return Out.str();
}

std::string Hex(const std::vector<uint8_t>& Values)
{
    std::string Out;
    // Two hex digits and the NUL fit, as a uint8_t gives at most "FF".
    char Buf[4];
    for (size_t I = 0; I < Values.size(); ++I) {
        std::snprintf(Buf, sizeof Buf, "%02X", Values[I]);
        if (I)
            Out += ' ';
        Out += Buf;
    }
    return Out;
}

} // namespace

// Tries the concrete field classes one after the other, and the first cast that succeeds decides
// the format. An ASCII field that ends in another byte than NUL shows that byte in hex: text "abc"
// with terminator 0x20 becomes "abc<20>".
std::string Render(const TCustomIFDField& F)
{
    if (auto* Typed = dynamic_cast<const TIFDField_ASCII*>(&F))
        return Typed->Terminator == '\0' ? Typed->Text : Typed->Text + "<" + Hex({uint8_t(Typed->Terminator)}) + ">";
    if (auto* Typed = dynamic_cast<const TIFDField_BYTE*>(&F))
        return Hex(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_SHORT*>(&F))
        return Join(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_LONG*>(&F))
        return Join(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_SLONG*>(&F))
        return Join(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_Rational*>(&F))
        return JoinRationals(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_SRational*>(&F))
        return JoinRationals(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_SBYTE*>(&F))
        return Join(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_SSHORT*>(&F))
        return Join(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_FLOAT*>(&F))
        return Join(Typed->Values);
    if (auto* Typed = dynamic_cast<const TIFDField_DOUBLE*>(&F))
        return Join(Typed->Values);
    // Reached when none of the casts above fits. A field class added to the model needs a branch
    // here, or its values all look alike to the tests.
    return "?";
}

// The constructors get a bare pointer and Count, not the size of Raw, so the caller must keep
// Count in step with the bytes: two SHORTs need four bytes in Raw. Empty Raw is handed on as a
// null pointer.
std::unique_ptr<TCustomIFDField> MakeField(uint16_t Tag, uint16_t Type, const Bytes& Raw, uint32_t Count, bool BigEndian)
{
    const void* D = Raw.empty() ? nullptr : Raw.data();
    switch (Type) {
    case ftBYTE: return std::make_unique<TIFDField_BYTE>(Tag, D, Count);
    case ftASCII: return std::make_unique<TIFDField_ASCII>(Tag, D, Count);
    case ftSHORT: return std::make_unique<TIFDField_SHORT>(Tag, D, Count, BigEndian);
    case ftLONG: return std::make_unique<TIFDField_LONG>(Tag, D, Count, BigEndian);
    case ftRATIONAL: return std::make_unique<TIFDField_Rational>(Tag, D, Count, BigEndian);
    case ftUNDEFINED: return std::make_unique<TIFDField_UNDEFINED>(Tag, D, Count);
    case ftSLONG: return std::make_unique<TIFDField_SLONG>(Tag, D, Count, BigEndian);
    case ftSRATIONAL: return std::make_unique<TIFDField_SRational>(Tag, D, Count, BigEndian);
    case ftSBYTE: return std::make_unique<TIFDField_SBYTE>(Tag, D, Count, BigEndian);
    case ftSSHORT: return std::make_unique<TIFDField_SSHORT>(Tag, D, Count, BigEndian);
    case ftFLOAT: return std::make_unique<TIFDField_FLOAT>(Tag, D, Count, BigEndian);
    case ftDOUBLE: return std::make_unique<TIFDField_DOUBLE>(Tag, D, Count, BigEndian);
    // A type code outside the list gives no field, so callers must be ready for null.
    default: return nullptr;
    }
}

} // namespace exiftest

namespace exiftest {

// The same layout serves both byte orders, because numbers go through W and L while text and
// single bytes are written as they are. An IFD takes 2 + 12 x entries + 4 bytes: IFD0 starts at 8
// with 5 entries and ends at 8 + 2 + 60 + 4 = 74, where its first value follows.
Bytes SampleBlock(bool BigEndian)
{
    TExifBlock B(BigEndian);
    const auto L = [&](uint32_t V) { return B.L(V); };
    B.IFD({{0x010F, ftASCII, 6, L(74)},
           {0x0112, ftSHORT, 1, B.W(6)},
           {0x011A, ftRATIONAL, 1, L(80)},
           {0x8769, ftLONG, 1, L(88)},
           {0x8825, ftLONG, 1, L(180)}},
          234);
    B.Raw(testutil::Text("Canon\0")).U32(72).U32(1);
    B.IFD({{0x9000, ftUNDEFINED, 4, testutil::Text("0221")},
           {0x9201, ftSLONG, 1, L(uint32_t(-5))},
           {0x9204, ftSRATIONAL, 1, L(154)},
           {0xA002, ftLONG, 1, L(640)},
           {0xA005, ftLONG, 1, L(162)}});
    B.U32(uint32_t(-1)).U32(3);
    B.IFD({{0x0001, ftASCII, 4, testutil::Text("R98\0")}});
    B.IFD({{0x0000, ftBYTE, 4, {2, 3, 0, 0}}, {0x0002, ftRATIONAL, 3, L(210)}});
    B.U32(1).U32(1).U32(2).U32(1).U32(3).U32(1);
    B.IFD({{0x0103, ftSHORT, 1, B.W(6)}, {0x0201, ftLONG, 1, L(276)}, {0x0202, ftLONG, 1, L(4)}});
    B.Raw({0xFF, 0xD8, 0xFF, 0xD9});
    // Entries and offsets are typed in separately, so a change of size anywhere above shifts what
    // follows. The end position catches that before a test reads wrong offsets.
    if (B.Here() != 280)
        throw std::logic_error("SampleBlock: layout comment is stale");
    return B.Data();
}

namespace {

// S with NULs behind it up to exactly N bytes. N must exceed the length of S for the text to end
// in a NUL, since a longer S is cut off: the 19 characters of a date and time need 20.
Bytes Padded(const std::string& S, size_t N)
{
    Bytes B = testutil::Text(S);
    B.resize(N, 0);
    return B;
}

// An Exif IFD of 18 entries at the end of B, its 90 bytes of values behind it.
void OlympusExifIFD(TExifBlock& B, uint32_t Width, uint32_t Height)
{
    // V is where the values will start once the IFD is written: its count, 18 entries and link
    // take 222 bytes. With the IFD at 158, V is 380 and the values end at 470. Taking it from the
    // current position lets the same code write both copies.
    const uint32_t V = B.Here() + 2 + 18 * 12 + 4;
    B.IFD({{0x829A, ftRATIONAL, 1, B.L(V)},
           {0x829D, ftRATIONAL, 1, B.L(V + 8)},
           {0x8822, ftSHORT, 1, B.W(2)},
           {0x8827, ftSHORT, 1, B.W(64)},
           {0x9000, ftUNDEFINED, 4, testutil::Text("0221")},
           {0x9003, ftASCII, 20, B.L(V + 16)},
           {0x9004, ftASCII, 20, B.L(V + 36)},
           {0x9101, ftUNDEFINED, 4, {1, 2, 3, 0}},
           {0x9204, ftSRATIONAL, 1, B.L(V + 56)},
           {0x9207, ftSHORT, 1, B.W(5)},
           {0x9208, ftSHORT, 1, B.W(0)},
           {0x9209, ftSHORT, 1, B.W(16)},
           {0x920A, ftRATIONAL, 1, B.L(V + 64)},
           {0x9286, ftUNDEFINED, 18, B.L(V + 72)},
           {0xA000, ftUNDEFINED, 4, testutil::Text("0100")},
           {0xA001, ftSHORT, 1, B.W(1)},
           {0xA002, ftLONG, 1, B.L(Width)},
           {0xA003, ftLONG, 1, B.L(Height)}});
    // The values must follow in the order of the offsets above: 8 + 8 + 20 + 20 + 8 + 8 + 18 = 90
    // bytes. A value added in between moves all later V + n.
    B.U32(1).U32(200).U32(31).U32(10);
    B.Raw(Padded("2005:06:12 10:11:12", 20)).Raw(Padded("2005:06:12 10:11:12", 20));
    B.U32(0).U32(10).U32(580).U32(100);
    // An eight-byte character code, then ten characters of text, together the count of 18 given
    // for 0x9286. The explicit length keeps the NULs in the string.
    B.Raw(testutil::Concat({testutil::Text(std::string("ASCII\0\0\0", 8)), testutil::Text("Olympus u8")}));
}

// A GPS IFD of 9 entries at the end of B, its 98 bytes of values behind it.
void OlympusGPSIFD(TExifBlock& B)
{
    // Count, 9 entries and link take 114 bytes, so an IFD at 470 has its values at 584, and 98
    // bytes later the block stands at 682.
    const uint32_t V = B.Here() + 2 + 9 * 12 + 4;
    B.IFD({{0x0000, ftBYTE, 4, {2, 2, 0, 0}},
           {0x0001, ftASCII, 2, testutil::Text(std::string("N\0", 2))},
           {0x0002, ftRATIONAL, 3, B.L(V)},
           {0x0003, ftASCII, 2, testutil::Text(std::string("E\0", 2))},
           {0x0004, ftRATIONAL, 3, B.L(V + 24)},
           {0x0006, ftRATIONAL, 1, B.L(V + 48)},
           {0x0007, ftRATIONAL, 3, B.L(V + 56)},
           {0x0011, ftRATIONAL, 1, B.L(V + 80)},
           {0x0012, ftASCII, 10, B.L(V + 88)}});
    B.U32(35).U32(1).U32(39).U32(1).U32(1234).U32(100);
    B.U32(139).U32(1).U32(44).U32(1).U32(2345).U32(100);
    B.U32(40).U32(1);
    B.U32(1).U32(1).U32(11).U32(1).U32(12).U32(1);
    B.U32(90).U32(1);
    B.Raw(Padded("WGS-84", 10));
}

// Stops the builder at the first part whose length is off, and names it, instead of letting a
// wrong pointer show up later as a puzzling parser result.
void Expect(const TExifBlock& B, uint32_t At, const char* What)
{
    if (B.Here() != At)
        throw std::logic_error(std::string(What) + " does not end where it should");
}

} // namespace

Bytes OlympusIFD1WithSubIFDs(uint32_t Width, uint32_t Height)
{
    TExifBlock B(false);
    // IFD0 and IFD1 alike but for their pointers; their values lie at 1356.
    const auto Main = [&B](uint32_t Exif, uint32_t Gps, uint32_t Link) {
        B.IFD({{0x010E, ftASCII, 32, B.L(1458)},
               {0x010F, ftASCII, 24, B.L(1356)},
               {0x0110, ftASCII, 10, B.L(1380)},
               {0x0112, ftSHORT, 1, B.W(1)},
               {0x011A, ftRATIONAL, 1, B.L(1390)},
               {0x011B, ftRATIONAL, 1, B.L(1398)},
               {0x0128, ftSHORT, 1, B.W(2)},
               {0x0131, ftASCII, 32, B.L(1406)},
               {0x0132, ftASCII, 20, B.L(1438)},
               {0x0213, ftSHORT, 1, B.W(2)},
               {0x8769, ftLONG, 1, B.L(Exif)},
               {0x8825, ftLONG, 1, B.L(Gps)}},
              Link);
    };
    // The pointers name places not yet written, so the calls below must keep this order. Twelve
    // entries take 150 bytes, which carries IFD0 from 8 to 158; the link 682 leads to IFD1.
    Main(158, 470, 682);
    Expect(B, 158, "IFD0");
    OlympusExifIFD(B, Width, Height);
    Expect(B, 470, "the Exif IFD");
    OlympusGPSIFD(B);
    Expect(B, 682, "the GPS IFD");
    // Link 0 ends the chain of IFDs. The pointers differ from those of IFD0, while the other
    // entries share one set of values.
    Main(832, 1144, 0);
    Expect(B, 832, "IFD1");
    OlympusExifIFD(B, Width, Height);
    Expect(B, 1144, "the second Exif IFD");
    OlympusGPSIFD(B);
    Expect(B, 1356, "the second GPS IFD");
    // These go by offset and not by tag: 0x010F at 1356 comes first, and 0x010E, though the first
    // entry, has its text at 1458 behind all the others.
    B.Raw(Padded("OLYMPUS IMAGING CORP.  ", 24)).Raw(Padded("u800,S800", 10));
    B.U32(72).U32(1).U32(72).U32(1);
    B.Raw(Padded("Version 1.0", 32)).Raw(Padded("2005:06:12 10:11:12", 20));
    B.Raw(Padded("OLYMPUS DIGITAL CAMERA         ", 32));
    Expect(B, 1490, "the values of IFD0 and IFD1");
    return B.Data();
}

// Offsets are fixed numbers here, checked after each IFD with its values. IFD0 has 9 entries, so
// its values start at 8 + 2 + 108 + 4 = 122 and end at 186, where the Exif IFD begins.
Bytes CanonGpsPointerAsSlong(uint32_t Width, uint32_t Height)
{
    TExifBlock B(true);
    B.IFD({{0x010F, ftASCII, 6, B.L(122)},
           {0x0110, ftASCII, 22, B.L(128)},
           {0x011A, ftRATIONAL, 1, B.L(150)},
           {0x011B, ftRATIONAL, 1, B.L(158)},
           {0x0128, ftSHORT, 1, B.W(2)},
           {0x0132, ftASCII, 20, B.L(166)},
           {0x0213, ftSHORT, 1, B.W(1)},
           {0x8769, ftLONG, 1, B.L(186)},
           {0x8825, ftSLONG, 1, B.L(668)}});
    B.Raw(Padded("Canon", 6)).Raw(Padded("Canon PowerShot S5 IS", 22));
    B.U32(180).U32(1).U32(180).U32(1).Raw(Padded("2008:07:12 15:16:17", 20));
    Expect(B, 186, "IFD0");
    B.IFD({{0x829A, ftRATIONAL, 1, B.L(348)},
           {0x829D, ftRATIONAL, 1, B.L(356)},
           {0x8827, ftSHORT, 1, B.W(80)},
           {0x9000, ftUNDEFINED, 4, testutil::Text("0220")},
           {0x9003, ftASCII, 20, B.L(364)},
           {0x9004, ftASCII, 20, B.L(384)},
           {0x9101, ftUNDEFINED, 4, {1, 2, 3, 0}},
           {0x920A, ftRATIONAL, 1, B.L(404)},
           {0x9286, ftUNDEFINED, 256, B.L(412)},
           {0xA000, ftUNDEFINED, 4, testutil::Text("0100")},
           {0xA001, ftSHORT, 1, B.W(1)},
           {0xA002, ftLONG, 1, B.L(Width)},
           {0xA003, ftLONG, 1, B.L(Height)}});
    B.U32(1).U32(60).U32(27).U32(10);
    B.Raw(Padded("2008:07:12 15:16:17", 20)).Raw(Padded("2008:07:12 15:16:17", 20));
    // The 256 zero bytes belong to 0x9286 and bring the block from 412 to 668. Changing their
    // number means moving the GPS pointer and every offset in the GPS IFD.
    B.U32(6000).U32(1000).Raw(Bytes(256, 0));
    Expect(B, 668, "the Exif IFD");
    B.IFD({{0x0000, ftBYTE, 4, {2, 2, 0, 0}},
           {0x0001, ftASCII, 2, testutil::Text(std::string("N\0", 2))},
           {0x0002, ftRATIONAL, 3, B.L(806)},
           {0x0003, ftASCII, 2, testutil::Text(std::string("W\0", 2))},
           {0x0004, ftRATIONAL, 3, B.L(830)},
           {0x0005, ftBYTE, 1, {0}},
           {0x0006, ftRATIONAL, 1, B.L(854)},
           {0x0007, ftRATIONAL, 3, B.L(862)},
           {0x0012, ftASCII, 8, B.L(886)},
           {0x001B, ftUNDEFINED, 14, B.L(894)},
           {0x001D, ftASCII, 20, B.L(908)}});
    B.U32(47).U32(1).U32(36).U32(1).U32(4321).U32(100);
    B.U32(122).U32(1).U32(19).U32(1).U32(5678).U32(100);
    B.U32(71).U32(1);
    B.U32(6).U32(1).U32(16).U32(1).U32(17).U32(1);
    B.Raw(Padded("WGS-84", 8)).Raw(testutil::Concat({testutil::Text(std::string("ASCII\0\0\0", 8)), testutil::Text("MANUAL")}));
    B.Raw(Padded("2008:07:12", 20));
    Expect(B, 928, "the GPS IFD");
    return B.Data();
}

namespace {
// Keeps the order of the list, so two contents compare equal only if their fields also stand in
// the same order.
std::vector<std::string> DescribeAll(const TIFDList& L)
{
    std::vector<std::string> Out;
    for (int I = 0; I < L.Count(); ++I)
        Out.push_back(Describe(L, I));
    return Out;
}
} // namespace

TContents Contents(TExifData& E)
{
    // The initializers go by position and must follow the member order of TContents. The first
    // five have the same type, so the compiler would not notice two of them swapped.
    return {DescribeAll(E.IFD0), DescribeAll(E.IFD1), DescribeAll(E.ExifIFD), DescribeAll(E.GPSIFD),
            DescribeAll(E.InteropIFD), testutil::StreamBytes(E.Thumbnail)};
}

// GoogleTest finds this function through the namespace of TContents and uses it to print values in
// failure messages. The thumbnail appears only by its size, so two thumbnails of equal length but
// different bytes print alike although the comparison fails.
void PrintTo(const TContents& C, std::ostream* Out)
{
    const auto List = [&](const char* Name, const std::vector<std::string>& V) {
        *Out << Name << "{";
        // Brackets mark where each field ends, as rendered values can contain blanks themselves:
        // "3:5 6" is one field.
        for (const auto& S : V)
            *Out << "[" << S << "]";
        *Out << "} ";
    };
    List("IFD0", C.IFD0);
    List("IFD1", C.IFD1);
    List("Exif", C.ExifIFD);
    List("GPS", C.GPSIFD);
    List("Interop", C.InteropIFD);
    *Out << "thumbnail " << C.Thumbnail.size() << " bytes";
}

} // namespace exiftest
