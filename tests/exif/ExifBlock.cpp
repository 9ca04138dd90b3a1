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
    return "?";
}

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
    default: return nullptr;
    }
}

} // namespace exiftest

namespace exiftest {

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
    if (B.Here() != 280)
        throw std::logic_error("SampleBlock: layout comment is stale");
    return B.Data();
}

namespace {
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
    return {DescribeAll(E.IFD0), DescribeAll(E.IFD1), DescribeAll(E.ExifIFD), DescribeAll(E.GPSIFD),
            DescribeAll(E.InteropIFD), testutil::StreamBytes(E.Thumbnail)};
}

void PrintTo(const TContents& C, std::ostream* Out)
{
    const auto List = [&](const char* Name, const std::vector<std::string>& V) {
        *Out << Name << "{";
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
