// The field classes: how each kept type is read from raw bytes and how it
// comes back out as a value field or an out-of-line value, in both orders.

#include <gtest/gtest.h>

#include "exif/ExifBlock.h"

using exiftest::Bytes;
using exiftest::MakeField;
using exiftest::Render;

namespace {

// One table row feeds Raw, Count and the input order to MakeField, and the rest is what the field
// must report and write back. DataSize decides how the two output columns read: up to 4 it is the
// whole four-byte value field, zeros included, above that the out-of-line bytes. OutCount stands
// apart from Count because an ASCII field loaded with count 0 reports 1.
struct TFieldCase {
    const char* Name;
    uint16_t Type;
    bool BigEndianInput;
    uint32_t Count;
    Bytes Raw;            // Count elements as they stand in the block
    std::string Values;   // Render of the field
    uint32_t OutCount;    // GetCount
    uint32_t DataSize;    // GetDataSize
    Bytes LittleEndian;   // value field (4 bytes) or out-of-line bytes, output "II"
    Bytes BigEndian;      // the same for output "MM"
};

// Sizes are count times element size, so three SHORTs make 6 bytes and leave the entry while two
// make 4 and stay. Short values sit at the front of the value field in both orders: a SHORT 5 is
// 05 00 00 00 for II and 00 05 00 00 for MM. ASCII text is rendered without its final NUL, and a
// last byte that is not NUL shows as hex, so 'X' becomes <58>.
const TFieldCase FieldCases[] = {
    {"SHORT x1 from MM", ftSHORT, true, 1, {0x00, 0x05}, "5", 1, 2, {0x05, 0, 0, 0}, {0, 0x05, 0, 0}},
    {"SHORT x2 stays in the entry", ftSHORT, false, 2, {1, 0, 2, 0}, "1 2", 2, 4, {1, 0, 2, 0}, {0, 1, 0, 2}},
    {"SHORT x3 goes out of line", ftSHORT, false, 3, {1, 0, 2, 0, 3, 0}, "1 2 3", 3, 6, {1, 0, 2, 0, 3, 0},
     {0, 1, 0, 2, 0, 3}},
    {"LONG x1 stays in the entry", ftLONG, false, 1, {0x78, 0x56, 0x34, 0x12}, "305419896", 1, 4,
     {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
    {"LONG x2 goes out of line", ftLONG, true, 2, {0, 0, 0, 1, 0, 0, 1, 0}, "1 256", 2, 8,
     {1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 1, 0}},
    {"SLONG x1 negative from MM", ftSLONG, true, 1, {0xFF, 0xFF, 0xFF, 0xFE}, "-2", 1, 4, {0xFE, 0xFF, 0xFF, 0xFF},
     {0xFF, 0xFF, 0xFF, 0xFE}},
    {"RATIONAL x1 always out of line, numerator first", ftRATIONAL, true, 1, {0, 0, 0, 72, 0, 0, 0, 1}, "72/1", 1, 8,
     {72, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 72, 0, 0, 0, 1}},
    {"RATIONAL with zero denominator kept", ftRATIONAL, false, 1, {5, 0, 0, 0, 0, 0, 0, 0}, "5/0", 1, 8,
     {5, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 5, 0, 0, 0, 0}},
    {"SRATIONAL x1 signed", ftSRATIONAL, false, 1, {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, "-1/2", 1, 8,
     {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}},
    {"BYTE x4 stays in the entry", ftBYTE, true, 4, {1, 2, 3, 4}, "01 02 03 04", 4, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"BYTE x5 goes out of line", ftBYTE, false, 5, {1, 2, 3, 4, 5}, "01 02 03 04 05", 5, 5, {1, 2, 3, 4, 5},
     {1, 2, 3, 4, 5}},
    {"UNDEFINED 0230", ftUNDEFINED, false, 4, {'0', '2', '3', '0'}, "30 32 33 30", 4, 4, {'0', '2', '3', '0'},
     {'0', '2', '3', '0'}},
    {"ASCII 3 letters and NUL in the entry", ftASCII, false, 4, {'a', 'b', 'c', 0}, "abc", 4, 4, {'a', 'b', 'c', 0},
     {'a', 'b', 'c', 0}},
    {"ASCII 4 letters and NUL out of line", ftASCII, true, 5, {'a', 'b', 'c', 'd', 0}, "abcd", 5, 5,
     {'a', 'b', 'c', 'd', 0}, {'a', 'b', 'c', 'd', 0}},
    {"ASCII count 0 comes back with count 1", ftASCII, false, 0, {}, "", 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"ASCII count 1 keeps its one byte, NUL or not", ftASCII, false, 1, {'X'}, "<58>", 1, 1, {'X', 0, 0, 0},
     {'X', 0, 0, 0}},
    {"ASCII without final NUL", ftASCII, false, 5, {'a', 'b', 'c', 'd', 'e'}, "abcd<65>", 5, 5,
     {'a', 'b', 'c', 'd', 'e'}, {'a', 'b', 'c', 'd', 'e'}},
    {"ASCII padded with NULs", ftASCII, false, 6, {'a', 'b', 0, 0, 0, 0}, std::string("ab\0\0\0", 5), 6, 6,
     {'a', 'b', 0, 0, 0, 0}, {'a', 'b', 0, 0, 0, 0}},
    {"SHORT count 0", ftSHORT, false, 0, {}, "", 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"LONG count 0", ftLONG, true, 0, {}, "", 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"RATIONAL count 0", ftRATIONAL, false, 0, {}, "", 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"BYTE count 0", ftBYTE, false, 0, {}, "", 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"SBYTE x4 signed, no order", ftSBYTE, true, 4, {0xFF, 0x80, 0x7F, 0}, "-1 -128 127 0", 4, 4,
     {0xFF, 0x80, 0x7F, 0}, {0xFF, 0x80, 0x7F, 0}},
    {"SBYTE x5 goes out of line", ftSBYTE, false, 5, {1, 2, 3, 4, 0xFB}, "1 2 3 4 -5", 5, 5, {1, 2, 3, 4, 0xFB},
     {1, 2, 3, 4, 0xFB}},
    {"SSHORT x1 time zone -9 hours from MM", ftSSHORT, true, 1, {0xFF, 0xF7}, "-9", 1, 2, {0xF7, 0xFF, 0, 0},
     {0xFF, 0xF7, 0, 0}},
    {"SSHORT x3 goes out of line", ftSSHORT, false, 3, {0x00, 0x80, 1, 0, 0xFF, 0x7F}, "-32768 1 32767", 3, 6,
     {0x00, 0x80, 1, 0, 0xFF, 0x7F}, {0x80, 0x00, 0, 1, 0x7F, 0xFF}},
    {"FLOAT x1 stays in the entry", ftFLOAT, false, 1, {0, 0, 0xC0, 0x3F}, "1.5", 1, 4, {0, 0, 0xC0, 0x3F},
     {0x3F, 0xC0, 0, 0}},
    {"FLOAT x2 from MM goes out of line", ftFLOAT, true, 2, {0xC0, 0x20, 0, 0, 0, 0, 0, 0}, "-2.5 0", 2, 8,
     {0, 0, 0x20, 0xC0, 0, 0, 0, 0}, {0xC0, 0x20, 0, 0, 0, 0, 0, 0}},
    {"DOUBLE x1 always out of line, all eight bytes swapped", ftDOUBLE, true, 1,
     {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, "3.14159", 1, 8, {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40},
     {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}},
    {"DOUBLE count 0", ftDOUBLE, false, 0, {}, "", 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// What the writer would put down for this field: the value field when the
// values fit, else the out-of-line bytes. Also checks that the two
// operations agree on which of the two applies.
Bytes Output(const TCustomIFDField& F, bool BigEndian, bool& Inline)
{
    // The nines make untouched bytes visible: GetInlineValue has to set all four, padding
    // included, or a 9 turns up in the comparison.
    uint8_t Value[4] = {9, 9, 9, 9};
    Inline = F.GetInlineValue(Value, BigEndian);
    TMemoryStream S;
    const bool Wrote = F.WriteData(S, BigEndian);
    // Exactly one of the two calls may claim the value. If both did it would be stored twice, if
    // neither did it would be lost.
    EXPECT_NE(Inline, Wrote);
    if (Inline) {
        // A refusal by WriteData must also leave the stream untouched, since stray bytes would
        // shift whatever is written after them.
        EXPECT_EQ(S.Size(), 0);
        return Bytes(Value, Value + 4);
    }
    // Parentheses matter here: Bytes(4, 0) is four zeros, whereas braces would make the two bytes
    // 4 and 0.
    EXPECT_EQ(Bytes(Value, Value + 4), Bytes(4, 0)) << "value field of an out-of-line field";
    return testutil::StreamBytes(S);
}

} // namespace

TEST(IFDField, EachTypeReadsAndWritesInBothByteOrders)
{
    for (const auto& C : FieldCases) {
        SCOPED_TRACE(C.Name);
        const auto F = MakeField(0x1234, C.Type, C.Raw, C.Count, C.BigEndianInput);
        // F is dereferenced from here on, so a missing field ends the whole test, later rows
        // included.
        ASSERT_TRUE(F);
        EXPECT_EQ(F->Tag, 0x1234);
        EXPECT_EQ(F->GetFieldType(), C.Type);
        EXPECT_EQ(Render(*F), C.Values);
        EXPECT_EQ(F->GetCount(), C.OutCount);
        EXPECT_EQ(F->GetDataSize(), C.DataSize);
        // Output fills these flags through its reference parameter, so both calls have to come
        // before the checks on them.
        bool InlineLE = false, InlineBE = false;
        EXPECT_EQ(Output(*F, false, InlineLE), C.LittleEndian);
        EXPECT_EQ(Output(*F, true, InlineBE), C.BigEndian);
        // Placement depends on the size alone, not on the output order. A count of 0 has size 0
        // and therefore counts as inline, with four zero bytes.
        EXPECT_EQ(InlineLE, C.DataSize <= 4);
        EXPECT_EQ(InlineBE, C.DataSize <= 4);
    }
}

TEST(IFDField, GetDataPointsAtTheFirstElementOrIsNullWhenEmpty)
{
    const uint16_t Shorts[2] = {7, 8};
    TIFDField_SHORT S(1, Shorts, 2, false);
    ASSERT_NE(S.GetData(), nullptr);
    // Reading element 1 through the raw pointer shows that the values lie next to each other in
    // native form.
    EXPECT_EQ(static_cast<const uint16_t*>(S.GetData())[1], 8);
    EXPECT_EQ(TIFDField_LONG(1, nullptr, 0, false).GetData(), nullptr);
    EXPECT_EQ(TIFDField_UNDEFINED(1, nullptr, 0).GetData(), nullptr);

    // ASCII is never null: an empty text still has its terminator.
    TIFDField_ASCII Empty(1, nullptr, 0);
    ASSERT_NE(Empty.GetData(), nullptr);
    EXPECT_EQ(static_cast<const char*>(Empty.GetData())[0], '\0');
    TIFDField_ASCII Odd(1, "abX", 3);
    // The explicit length is needed because this text has no terminator. It also shows that the
    // last byte was kept rather than overwritten with a NUL.
    EXPECT_EQ(std::string(static_cast<const char*>(Odd.GetData()), 3), "abX");
}

TEST(IFDField, FloatsKeepTheirExactBits)
{
    // A NaN's payload and a negative zero must not be normalised on the way.
    for (const uint64_t Bits : {0x7FF0000000000001ull, 0x8000000000000000ull, 0x0000000000000001ull}) {
        SCOPED_TRACE(Bits);
        Bytes Raw(8);
        // Lowest byte first, to match the little-endian input flag below: 0x7FF0000000000001
        // becomes 01 00 00 00 00 00 F0 7F. The third pattern is the smallest subnormal, which
        // would vanish if tiny values were flushed to zero.
        for (int I = 0; I < 8; ++I)
            Raw[size_t(I)] = uint8_t(Bits >> (8 * I));
        TMemoryStream S;
        // Input and output order are the same, so the bytes must come back unchanged. WriteData
        // returns true because a DOUBLE takes 8 bytes and cannot fit in the entry.
        ASSERT_TRUE(TIFDField_DOUBLE(1, Raw.data(), 1, false).WriteData(S, false));
        EXPECT_EQ(testutil::StreamBytes(S), Raw);
    }
    // Taken as MM these bytes mean 0x0100807F, an ordinary number; it is their unswapped
    // little-endian reading, 0x7F800001, that is the NaN. Swapping by way of a float variable
    // could set its quiet bit and change a byte.
    const Bytes Nan32{0x01, 0x00, 0x80, 0x7F}; // a signalling NaN
    uint8_t Out[4];
    // Out has no initial value, so the test must stop here if the field refuses to go inline.
    ASSERT_TRUE(TIFDField_FLOAT(1, Nan32.data(), 1, true).GetInlineValue(Out, true));
    EXPECT_EQ(Bytes(Out, Out + 4), Nan32);
}

TEST(IFDField, OwnsACopyOfItsValues)
{
    Bytes Raw{0, 0, 0, 42};
    TIFDField_LONG F(1, Raw.data(), 1, true);
    // Same size as before, so the vector keeps its buffer and the old address now holds 0xEE. A
    // field that had merely kept the pointer would no longer yield 42.
    Raw.assign(4, 0xEE);
    EXPECT_EQ(F.Values, std::vector<uint32_t>{42});
}

TEST(ByteOrder, SwapsAndOrderPair)
{
    EXPECT_EQ(SwapWord(0x1234), 0x3412);
    EXPECT_EQ(SwapLong(0x12345678u), 0x78563412u);
    // The flag names the order of the data, true for MM. The expected results assume a
    // little-endian machine: Intel leaves numbers alone and Motorola swaps them, and since a swap
    // undoes itself the same call serves reading and writing.
    const TByteOrder Motorola(true), Intel(false);
    EXPECT_EQ(Motorola.OrderWord(0x1234), 0x3412);
    EXPECT_EQ(Motorola.OrderLong(0x12345678u), 0x78563412u);
    EXPECT_EQ(Intel.OrderWord(0x1234), 0x1234);
    EXPECT_EQ(Intel.OrderLong(0x12345678u), 0x12345678u);
    const uint8_t Raw[4] = {0x12, 0x34, 0x56, 0x78};
    // GetLong and GetWord start from bytes as they stand in a block, so Motorola reads 12 34 56 78
    // as 0x12345678, while Intel takes the first two bytes lowest first and gets 0x3412.
    EXPECT_EQ(Motorola.GetLong(Raw), 0x12345678u);
    EXPECT_EQ(Intel.GetWord(Raw), 0x3412);
}
