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
        out << (i ? " " : "") << Values[i];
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
        out += (i ? " " : "") + std::string(buf);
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
    default: return nullptr;
    }
}

} // namespace exiftest
