#include "exif/ExifBlock.h"

#include <cstdio>
#include <sstream>

namespace exiftest {

namespace {

template <class T>
std::string Join(const std::vector<T>& Values)
{
    std::ostringstream out;
    for (size_t i = 0; i < Values.size(); ++i)
        out << (i ? " " : "") << +Values[i]; // + prints an int8_t as a number
    return out.str();
}

template <class R>
std::string JoinRationals(const std::vector<R>& Values)
{
    std::ostringstream out;
    for (size_t i = 0; i < Values.size(); ++i)
        out << (i ? " " : "") << Values[i].Numerator << "/" << Values[i].Denominator;
    return out.str();
}

std::string Hex(const std::vector<uint8_t>& Values)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < Values.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", Values[i]);
        if (i)
            out += ' ';
        out += buf;
    }
    return out;
}

} // namespace

std::string Render(const TCustomIFDField& F)
{
    if (auto* f = dynamic_cast<const TIFDField_ASCII*>(&F))
        return f->Terminator == '\0' ? f->Text : f->Text + "<" + Hex({uint8_t(f->Terminator)}) + ">";
    if (auto* f = dynamic_cast<const TIFDField_BYTE*>(&F))
        return Hex(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_SHORT*>(&F))
        return Join(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_LONG*>(&F))
        return Join(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_SLONG*>(&F))
        return Join(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_Rational*>(&F))
        return JoinRationals(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_SRational*>(&F))
        return JoinRationals(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_SBYTE*>(&F))
        return Join(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_SSHORT*>(&F))
        return Join(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_FLOAT*>(&F))
        return Join(f->Values);
    if (auto* f = dynamic_cast<const TIFDField_DOUBLE*>(&F))
        return Join(f->Values);
    return "?";
}

std::unique_ptr<TCustomIFDField> MakeField(uint16_t Tag, uint16_t Type, const Bytes& Raw, uint32_t Count, bool BigEndian)
{
    const void* d = Raw.empty() ? nullptr : Raw.data();
    switch (Type) {
    case ftBYTE: return std::make_unique<TIFDField_BYTE>(Tag, d, Count);
    case ftASCII: return std::make_unique<TIFDField_ASCII>(Tag, d, Count);
    case ftSHORT: return std::make_unique<TIFDField_SHORT>(Tag, d, Count, BigEndian);
    case ftLONG: return std::make_unique<TIFDField_LONG>(Tag, d, Count, BigEndian);
    case ftRATIONAL: return std::make_unique<TIFDField_Rational>(Tag, d, Count, BigEndian);
    case ftUNDEFINED: return std::make_unique<TIFDField_UNDEFINED>(Tag, d, Count);
    case ftSLONG: return std::make_unique<TIFDField_SLONG>(Tag, d, Count, BigEndian);
    case ftSRATIONAL: return std::make_unique<TIFDField_SRational>(Tag, d, Count, BigEndian);
    case ftSBYTE: return std::make_unique<TIFDField_SBYTE>(Tag, d, Count, BigEndian);
    case ftSSHORT: return std::make_unique<TIFDField_SSHORT>(Tag, d, Count, BigEndian);
    case ftFLOAT: return std::make_unique<TIFDField_FLOAT>(Tag, d, Count, BigEndian);
    case ftDOUBLE: return std::make_unique<TIFDField_DOUBLE>(Tag, d, Count, BigEndian);
    default: return nullptr;
    }
}

} // namespace exiftest

namespace exiftest {

Bytes SampleBlock(bool BigEndian)
{
    TExifBlock b(BigEndian);
    const auto L = [&](uint32_t v) { return b.L(v); };
    b.IFD({{0x010F, ftASCII, 6, L(74)},
           {0x0112, ftSHORT, 1, b.W(6)},
           {0x011A, ftRATIONAL, 1, L(80)},
           {0x8769, ftLONG, 1, L(88)},
           {0x8825, ftLONG, 1, L(180)}},
          234);
    b.Raw(testutil::Text("Canon\0")).U32(72).U32(1);
    b.IFD({{0x9000, ftUNDEFINED, 4, testutil::Text("0221")},
           {0x9201, ftSLONG, 1, L(uint32_t(-5))},
           {0x9204, ftSRATIONAL, 1, L(154)},
           {0xA002, ftLONG, 1, L(640)},
           {0xA005, ftLONG, 1, L(162)}});
    b.U32(uint32_t(-1)).U32(3);
    b.IFD({{0x0001, ftASCII, 4, testutil::Text("R98\0")}});
    b.IFD({{0x0000, ftBYTE, 4, {2, 3, 0, 0}}, {0x0002, ftRATIONAL, 3, L(210)}});
    b.U32(1).U32(1).U32(2).U32(1).U32(3).U32(1);
    b.IFD({{0x0103, ftSHORT, 1, b.W(6)}, {0x0201, ftLONG, 1, L(276)}, {0x0202, ftLONG, 1, L(4)}});
    b.Raw({0xFF, 0xD8, 0xFF, 0xD9});
    if (b.Here() != 280)
        throw std::logic_error("SampleBlock: layout comment is stale");
    return b.Data();
}

namespace {
std::vector<std::string> DescribeAll(const TIFDList& L)
{
    std::vector<std::string> out;
    for (int i = 0; i < L.Count(); ++i)
        out.push_back(Describe(L, i));
    return out;
}
} // namespace

TContents Contents(TExifData& E)
{
    return {DescribeAll(E.IFD0), DescribeAll(E.IFD1), DescribeAll(E.ExifIFD), DescribeAll(E.GPSIFD),
            DescribeAll(E.InteropIFD), testutil::StreamBytes(E.Thumbnail)};
}

void PrintTo(const TContents& C, std::ostream* Out)
{
    const auto list = [&](const char* name, const std::vector<std::string>& v) {
        *Out << name << "{";
        for (const auto& s : v)
            *Out << "[" << s << "]";
        *Out << "} ";
    };
    list("IFD0", C.IFD0);
    list("IFD1", C.IFD1);
    list("Exif", C.ExifIFD);
    list("GPS", C.GPSIFD);
    list("Interop", C.InteropIFD);
    *Out << "thumbnail " << C.Thumbnail.size() << " bytes";
}

} // namespace exiftest
