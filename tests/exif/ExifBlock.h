#pragma once
// Writing Exif payloads by hand in either byte order, so that a test can show
// a block as a table: identifier, header, then IFDs and values at offsets the
// test itself chooses.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "exif/ExifData.h"

namespace exiftest {

using testutil::Bytes;

// One raw 12-byte entry; Field is the 4-byte value field as stored.
struct TRawEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    Bytes Field;
};

class TExifBlock {
public:
    // "Exif\0\0", the byte-order mark, 42 and the 0th IFD's TIFF offset.
    explicit TExifBlock(bool BigEndian = false, uint32_t IFD0Offset = 8) : BigEndian_(BigEndian)
    {
        Bytes_ = {'E', 'x', 'i', 'f', 0, 0};
        Raw(BigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'});
        U16(42);
        U32(IFD0Offset);
    }

    bool BigEndian() const { return BigEndian_; }
    // The TIFF offset of the next byte.
    uint32_t Here() const { return uint32_t(Bytes_.size() - 6); }

    TExifBlock& Raw(const Bytes& B)
    {
        Bytes_.insert(Bytes_.end(), B.begin(), B.end());
        return *this;
    }
    TExifBlock& U16(uint16_t V) { return Raw(W(V)); }
    TExifBlock& U32(uint32_t V) { return Raw(L(V)); }

    // An IFD: count, entries, link.
    TExifBlock& IFD(std::initializer_list<TRawEntry> Entries, uint32_t Link = 0)
    {
        U16(uint16_t(Entries.size()));
        for (const auto& E : Entries)
            Entry(E);
        return U32(Link);
    }
    TExifBlock& Entry(const TRawEntry& E)
    {
        U16(E.Tag).U16(E.Type).U32(E.Count);
        Bytes Field = E.Field;
        Field.resize(4, 0);
        return Raw(Field);
    }

    // Numbers in the block's order, for value fields and value areas.
    Bytes W(uint16_t V) const
    {
        return BigEndian_ ? Bytes{uint8_t(V >> 8), uint8_t(V)} : Bytes{uint8_t(V), uint8_t(V >> 8)};
    }
    Bytes L(uint32_t V) const
    {
        return BigEndian_ ? Bytes{uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)}
                          : Bytes{uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
    }
    Bytes W2(uint16_t A, uint16_t B) const { return testutil::Concat({W(A), W(B)}); }

    const Bytes& Data() const { return Bytes_; }
    TExifBlock& Truncate(size_t Size)
    {
        Bytes_.resize(Size);
        return *this;
    }

private:
    bool BigEndian_;
    Bytes Bytes_;
};

inline bool Parse(TExifData& E, const Bytes& Block)
{
    TMemoryStream S;
    testutil::Fill(S, Block);
    return E.ParseExifBlock(S);
}

inline Bytes Save(TExifData& E, bool BigEndian = false)
{
    TMemoryStream S;
    E.SaveToStream(S, BigEndian);
    return testutil::StreamBytes(S);
}

inline std::vector<uint16_t> Tags(const TIFDList& L)
{
    std::vector<uint16_t> Out;
    for (int I = 0; I < L.Count(); ++I)
        Out.push_back(L.GetField(I)->Tag);
    return Out;
}

// A field's values as text: "5 6", "72/1", "abc" (ASCII with its terminator
// shown only when it is not NUL), hex for bytes. Lets a table name expected
// values in one column whatever the type.
std::string Render(const TCustomIFDField& F);

// The field at Index with its type code and values, "3:5 6".
inline std::string Describe(const TIFDList& L, int Index)
{
    const TCustomIFDField& F = *L.GetField(Index);
    return std::to_string(F.GetFieldType()) + ":" + Render(F);
}

// Fields made from raw bytes, as the reader makes them.
std::unique_ptr<TCustomIFDField> MakeField(uint16_t Tag, uint16_t Type, const Bytes& Raw, uint32_t Count, bool BigEndian);

// One LONG field with Count 1 from a host number.
inline std::unique_ptr<TCustomIFDField> Long(uint16_t Tag, uint32_t Value)
{
    return std::make_unique<TIFDField_LONG>(Tag, &Value, 1, false);
}

inline std::unique_ptr<TCustomIFDField> Ascii(uint16_t Tag, const std::string& TextWithNul)
{
    return std::make_unique<TIFDField_ASCII>(Tag, TextWithNul.data(), uint32_t(TextWithNul.size()));
}

} // namespace exiftest

namespace exiftest {

// A block that uses every IFD the model knows, every kept type and a
// thumbnail. Its layout (TIFF offsets):
//   8 IFD0 (5 entries)     74 "Canon\0"   80 72/1
//  88 Exif IFD (5)        154 -1/3
// 162 Interop IFD (1)
// 180 GPS IFD (2)         210 1/1 2/1 3/1
// 234 IFD1 (3)            276 thumbnail FF D8 FF D9, end 280
Bytes SampleBlock(bool BigEndian);

// An Olympus compact (little-endian) whose IFD1 copies IFD0 with Exif and
// GPS pointers of its own: IFD0 at 8 points to the Exif IFD at 158 and the
// GPS IFD at 470, IFD1 at 682 holds the same entries but 0x8769 = 832 and
// 0x8825 = 1144, second copies of both; the values of IFD0 and IFD1 lie at
// 1356 to 1490. No thumbnail. The picture is Width x Height.
Bytes OlympusIFD1WithSubIFDs(uint32_t Width, uint32_t Height);

// A Canon PowerShot S5 IS photo that a geotagger gave a GPS pointer of type
// SLONG (big-endian): IFD0 at 8 with 0x8769 (LONG) = 186 and 0x8825 (SLONG)
// = 668; the GPS IFD at 668 holds 11 entries. The picture is Width x Height.
Bytes CanonGpsPointerAsSlong(uint32_t Width, uint32_t Height);

// What ParseExifBlock makes of SampleBlock, list by list, as Describe gives it.
struct TContents {
    std::vector<std::string> IFD0, IFD1, ExifIFD, GPSIFD, InteropIFD;
    Bytes Thumbnail;
    friend bool operator==(const TContents&, const TContents&) = default;
};
TContents Contents(TExifData& E);
void PrintTo(const TContents& C, std::ostream* Out);

} // namespace exiftest
