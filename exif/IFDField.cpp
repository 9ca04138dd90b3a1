/*
 * Turns the values of one TIFF entry into host numbers and back into bytes of either byte order. A
 * constructor hands the raw block to ReadData, which fills the field's own storage, so the byte
 * order matters again only on output. There GetInlineValue and WriteData split the work by size:
 * data of up to four bytes goes into the entry's value field, anything longer goes to the stream.
 * The numeric classes share templates that pick an element codec by overload, while the byte and
 * text classes copy their bytes unchanged.
 */
#include "exif/IFDField.h"

#include <bit>
#include <cstring>
#include <limits>

// FLOAT and DOUBLE are copied bit for bit as the host's IEEE numbers.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);

namespace {

// Element codecs: one overload per element type, in the order of a TIFF block.
// An eight-byte number in the block's order: its two halves swap places as well.
uint64_t GetQuad(const uint8_t* P, TByteOrder O)
{
    // GetLong already orders the bytes inside each half, so only the place of the halves is left
    // to settle. Big-endian 3F F0 00 00 00 00 00 00 gives First = 0x3FF00000 and Second = 0,
    // joined as 0x3FF0000000000000, which is the double 1.0.
    const uint64_t First = O.GetLong(P), Second = O.GetLong(P + 4);
    return O.IsBigEndian() ? First << 32 | Second : Second << 32 | First;
}
void PutQuad(uint8_t* P, TByteOrder O, uint64_t V)
{
    // Inverse of GetQuad: the value is cut into halves first, the block's order decides which half
    // goes to the lower address, and PutLong then orders the bytes within each.
    const auto High = static_cast<uint32_t>(V >> 32), Low = static_cast<uint32_t>(V);
    O.PutLong(P, O.IsBigEndian() ? High : Low);
    O.PutLong(P + 4, O.IsBigEndian() ? Low : High);
}

// A single byte has no order, yet the parameter stays so that ReadElements can call each overload
// the same way.
void Decode(const uint8_t* P, TByteOrder, int8_t& V) { V = static_cast<int8_t>(*P); }
void Decode(const uint8_t* P, TByteOrder O, uint16_t& V) { V = O.GetWord(P); }
// The cast keeps the bit pattern: 0xFFFE becomes -2.
void Decode(const uint8_t* P, TByteOrder O, int16_t& V) { V = static_cast<int16_t>(O.GetWord(P)); }
// The bytes are ordered as an integer and only then viewed as a float; a plain numeric conversion
// would turn 0x3F800000 into 1065353216.0 instead of 1.0.
void Decode(const uint8_t* P, TByteOrder O, float& V) { V = std::bit_cast<float>(O.GetLong(P)); }
void Decode(const uint8_t* P, TByteOrder O, double& V) { V = std::bit_cast<double>(GetQuad(P, O)); }
void Decode(const uint8_t* P, TByteOrder O, uint32_t& V) { V = O.GetLong(P); }
void Decode(const uint8_t* P, TByteOrder O, int32_t& V) { V = static_cast<int32_t>(O.GetLong(P)); }
void Decode(const uint8_t* P, TByteOrder O, TRational& V)
{
    // Unlike the halves of a double, these are two separate numbers: the numerator comes first in
    // both byte orders, and only the bytes within each are swapped.
    V.Numerator = O.GetLong(P);
    V.Denominator = O.GetLong(P + 4);
}
void Decode(const uint8_t* P, TByteOrder O, TSRational& V)
{
    V.Numerator = static_cast<int32_t>(O.GetLong(P));
    V.Denominator = static_cast<int32_t>(O.GetLong(P + 4));
}

// The Encode overloads mirror Decode type by type, so a value read and written in the same order
// gives the same bytes. A new element type needs an overload in both sets.
void Encode(uint8_t* P, TByteOrder, int8_t V) { *P = static_cast<uint8_t>(V); }
void Encode(uint8_t* P, TByteOrder O, uint16_t V) { O.PutWord(P, V); }
void Encode(uint8_t* P, TByteOrder O, int16_t V) { O.PutWord(P, static_cast<uint16_t>(V)); }
void Encode(uint8_t* P, TByteOrder O, float V) { O.PutLong(P, std::bit_cast<uint32_t>(V)); }
void Encode(uint8_t* P, TByteOrder O, double V) { PutQuad(P, O, std::bit_cast<uint64_t>(V)); }
void Encode(uint8_t* P, TByteOrder O, uint32_t V) { O.PutLong(P, V); }
void Encode(uint8_t* P, TByteOrder O, int32_t V) { O.PutLong(P, static_cast<uint32_t>(V)); }
void Encode(uint8_t* P, TByteOrder O, const TRational& V)
{
    O.PutLong(P, V.Numerator);
    O.PutLong(P + 4, V.Denominator);
}
void Encode(uint8_t* P, TByteOrder O, const TSRational& V)
{
    O.PutLong(P, static_cast<uint32_t>(V.Numerator));
    O.PutLong(P + 4, static_cast<uint32_t>(V.Denominator));
}

// Element sizes as they stand in a block (TRational and friends have no
// padding, but the block's size is what counts, not the host's).
template <class T> constexpr uint32_t ElementSize = sizeof(T);
// Must agree with the P + 4 offsets in the rational codecs: two four-byte halves per element.
template <> constexpr uint32_t ElementSize<TRational> = 8;
template <> constexpr uint32_t ElementSize<TSRational> = 8;

template <class T>
void ReadElements(std::vector<T>& Values, const void* Data, uint32_t Count, bool BigEndian)
{
    // Data must hold Count * ElementSize<T> bytes, as nothing here checks its length. With Count 0
    // the vector ends up empty and Data is not read.
    Values.resize(Count);
    const auto* P = static_cast<const uint8_t*>(Data);
    const TByteOrder Order(BigEndian);
    for (uint32_t I = 0; I < Count; ++I)
        Decode(P + static_cast<size_t>(I) * ElementSize<T>, Order, Values[I]);
}

template <class T>
uint32_t DataSizeOf(const std::vector<T>& Values)
{
    return static_cast<uint32_t>(Values.size()) * ElementSize<T>;
}

template <class T>
bool InlineElements(const std::vector<T>& Values, uint8_t Value[4], bool BigEndian)
{
    // Cleared before the size test, so the caller gets zeros on failure and zero padding behind
    // short values. One SHORT 0x0102 in big-endian order gives 01 02 00 00; an empty vector gives
    // four zeros and true.
    std::memset(Value, 0, 4);
    if (DataSizeOf(Values) > 4)
        return false;
    const TByteOrder Order(BigEndian);
    for (size_t I = 0; I < Values.size(); ++I)
        Encode(Value + I * ElementSize<T>, Order, Values[I]);
    return true;
}

template <class T>
bool WriteElements(const std::vector<T>& Values, TStream& Stream, bool BigEndian)
{
    const uint32_t Size = DataSizeOf(Values);
    // The exact complement of the test in InlineElements: for the same values one of the two
    // returns true and the other false. Changing one limit alone would lose values or store them
    // twice.
    if (Size <= 4)
        return false;
    // The whole block is encoded in memory first, so the stream gets it in a single write.
    std::vector<uint8_t> Bytes(Size);
    const TByteOrder Order(BigEndian);
    for (size_t I = 0; I < Values.size(); ++I)
        Encode(Bytes.data() + I * ElementSize<T>, Order, Values[I]);
    Stream.WriteBuffer(Bytes.data(), Size);
    return true;
}

// Single bytes have no order; one codec serves BYTE, UNDEFINED and ASCII.
bool InlineBytes(const uint8_t* Bytes, uint32_t Size, uint8_t Value[4])
{
    std::memset(Value, 0, 4);
    if (Size > 4)
        return false;
    // An empty vector may hand over a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (Size > 0)
        std::memcpy(Value, Bytes, Size);
    return true;
}

bool WriteBytes(const uint8_t* Bytes, uint32_t Size, TStream& Stream)
{
    if (Size <= 4)
        return false;
    Stream.WriteBuffer(Bytes, Size);
    return true;
}

template <class T>
const void* FirstElement(const std::vector<T>& Values)
{
    // data() of an empty vector need not be null, so the empty case is mapped to null explicitly.
    return Values.empty() ? nullptr : Values.data();
}

} // namespace

// BYTE and UNDEFINED ---------------------------------------------------------

TIFDField_BYTE::TIFDField_BYTE(uint16_t Tag, const void* Data, uint32_t Count) : TCustomIFDField(Tag)
{
    ReadData(Data, Count);
}

void TIFDField_BYTE::ReadData(const void* Data, uint32_t Count)
{
    Values.resize(Count);
    // Lets Data be null when Count is 0.
    if (Count > 0)
        std::memcpy(Values.data(), Data, Count);
}

uint32_t TIFDField_BYTE::GetCount() const { return static_cast<uint32_t>(Values.size()); }
const void* TIFDField_BYTE::GetData() const { return FirstElement(Values); }
uint32_t TIFDField_BYTE::GetDataSize() const { return GetCount(); }

bool TIFDField_BYTE::GetInlineValue(uint8_t Value[4], bool) const
{
    return InlineBytes(Values.data(), GetDataSize(), Value);
}

bool TIFDField_BYTE::WriteData(TStream& Stream, bool) const
{
    return WriteBytes(Values.data(), GetDataSize(), Stream);
}

// ASCII ----------------------------------------------------------------------

TIFDField_ASCII::TIFDField_ASCII(uint16_t Tag, const void* Data, uint32_t Count) : TCustomIFDField(Tag)
{
    ReadData(Data, Count);
}

void TIFDField_ASCII::ReadData(const void* Data, uint32_t Count)
{
    // With Count 0 these defaults stay: empty Text and a NUL terminator, for which GetCount
    // reports 1.
    Text.clear();
    Terminator = '\0';
    if (Count == 0)
        return;
    const auto* P = static_cast<const char*>(Data);
    // Count includes the last byte, whatever it is: the three bytes "abc" give Text "ab" and
    // Terminator 'c'.
    Text.assign(P, Count - 1);
    Terminator = P[Count - 1];
}

uint32_t TIFDField_ASCII::GetCount() const { return static_cast<uint32_t>(Text.size()) + 1; }

const void* TIFDField_ASCII::GetData() const
{
    // Rebuilt on every call, so changes to the public Text or Terminator show up. GetInlineValue
    // and WriteData come through here too, so they also end the life of a pointer obtained
    // earlier, and calls on one field from several threads need a lock despite the const.
    Joined_ = Text;
    Joined_.push_back(Terminator);
    return Joined_.data();
}

uint32_t TIFDField_ASCII::GetDataSize() const { return GetCount(); }

bool TIFDField_ASCII::GetInlineValue(uint8_t Value[4], bool) const
{
    // The terminator counts towards the four bytes: Text "abc" with its NUL still fits, "abcd"
    // goes to WriteData.
    return InlineBytes(static_cast<const uint8_t*>(GetData()), GetDataSize(), Value);
}

bool TIFDField_ASCII::WriteData(TStream& Stream, bool) const
{
    return WriteBytes(static_cast<const uint8_t*>(GetData()), GetDataSize(), Stream);
}

// The numeric types ------------------------------------------------------------

#define MINIPIC_NUMERIC_FIELD(Class)                                                                   \
    Class::Class(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian) : TCustomIFDField(Tag) \
    {                                                                                                  \
        ReadData(Data, Count, BigEndian);                                                              \
    }                                                                                                  \
    void Class::ReadData(const void* Data, uint32_t Count, bool BigEndian)                             \
    {                                                                                                  \
        ReadElements(Values, Data, Count, BigEndian);                                                  \
    }                                                                                                  \
    uint32_t Class::GetCount() const { return static_cast<uint32_t>(Values.size()); }                 \
    const void* Class::GetData() const { return FirstElement(Values); }                                \
    uint32_t Class::GetDataSize() const { return DataSizeOf(Values); }                                 \
    bool Class::GetInlineValue(uint8_t Value[4], bool BigEndian) const                                 \
    {                                                                                                  \
        return InlineElements(Values, Value, BigEndian);                                               \
    }                                                                                                  \
    bool Class::WriteData(TStream& Stream, bool BigEndian) const                                       \
    {                                                                                                  \
        return WriteElements(Values, Stream, BigEndian);                                               \
    }

// Each line defines everything its class declares except GetFieldType, which the header supplies.
// The element type of the class's Values selects the codecs and the element size, so a class added
// here needs a vector of that name and a constructor that takes the byte order.
MINIPIC_NUMERIC_FIELD(TIFDField_SHORT)
MINIPIC_NUMERIC_FIELD(TIFDField_LONG)
MINIPIC_NUMERIC_FIELD(TIFDField_Rational)
MINIPIC_NUMERIC_FIELD(TIFDField_SLONG)
MINIPIC_NUMERIC_FIELD(TIFDField_SRational)
MINIPIC_NUMERIC_FIELD(TIFDField_SBYTE)
MINIPIC_NUMERIC_FIELD(TIFDField_SSHORT)
MINIPIC_NUMERIC_FIELD(TIFDField_FLOAT)
MINIPIC_NUMERIC_FIELD(TIFDField_DOUBLE)

#undef MINIPIC_NUMERIC_FIELD
