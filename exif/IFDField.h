#pragma once
// One IFD entry held as a typed field: every type TIFF defines, each
// owning a copy of its values as host numbers, and the byte-order helpers
// that the reader and the writer share.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Stream.h"

// Everything below treats host order as little-endian: a big-endian block is
// converted by swapping, a little-endian one is taken as it is.
static_assert(std::endian::native == std::endian::little, "the Exif model assumes a little-endian host");

struct TRational {
    uint32_t Numerator = 0;
    uint32_t Denominator = 0;
    friend bool operator==(const TRational&, const TRational&) = default;
};

struct TSRational {
    int32_t Numerator = 0;
    int32_t Denominator = 0;
    friend bool operator==(const TSRational&, const TSRational&) = default;
};

constexpr uint16_t SwapWord(uint16_t Value)
{
    return static_cast<uint16_t>((Value >> 8) | (Value << 8));
}

constexpr uint32_t SwapLong(uint32_t Value)
{
    return (Value >> 24) | ((Value >> 8) & 0x0000FF00u) | ((Value << 8) & 0x00FF0000u) | (Value << 24);
}

// The OrderWord/OrderLong pair bound to the byte order of one block. Swapping
// is its own inverse, so the same pair serves for reading and for writing.
class TByteOrder {
public:
    constexpr explicit TByteOrder(bool BigEndian) : BigEndian_(BigEndian) {}

    constexpr bool IsBigEndian() const { return BigEndian_; }
    constexpr uint16_t OrderWord(uint16_t Value) const { return BigEndian_ ? SwapWord(Value) : Value; }
    constexpr uint32_t OrderLong(uint32_t Value) const { return BigEndian_ ? SwapLong(Value) : Value; }

    // Raw access to unaligned bytes in this order.
    uint16_t GetWord(const void* P) const
    {
        uint16_t V;
        std::memcpy(&V, P, sizeof V);
        return OrderWord(V);
    }
    uint32_t GetLong(const void* P) const
    {
        uint32_t V;
        std::memcpy(&V, P, sizeof V);
        return OrderLong(V);
    }
    void PutWord(void* P, uint16_t Value) const
    {
        const uint16_t V = OrderWord(Value);
        std::memcpy(P, &V, sizeof V);
    }
    void PutLong(void* P, uint32_t Value) const
    {
        const uint32_t V = OrderLong(Value);
        std::memcpy(P, &V, sizeof V);
    }

private:
    bool BigEndian_;
};

// TIFF type codes of the kept types.
enum : uint16_t {
    ftBYTE = 1,
    ftASCII = 2,
    ftSHORT = 3,
    ftLONG = 4,
    ftRATIONAL = 5,
    ftSBYTE = 6,
    ftUNDEFINED = 7,
    ftSSHORT = 8,
    ftSLONG = 9,
    ftSRATIONAL = 10,
    ftFLOAT = 11,
    ftDOUBLE = 12,
    ftIFD = 13, // an offset to an IFD; read as a pointer, never kept as a field
};

class TCustomIFDField {
public:
    const uint16_t Tag;

    virtual ~TCustomIFDField() = default;
    TCustomIFDField(const TCustomIFDField&) = delete;
    TCustomIFDField& operator=(const TCustomIFDField&) = delete;

    virtual uint16_t GetFieldType() const = 0;
    virtual uint32_t GetCount() const = 0;
    // The first element, or null when there is none (ASCII: never null).
    virtual const void* GetData() const = 0;
    virtual uint32_t GetDataSize() const = 0;
    // Fills the entry's 4-byte value field in the output order; false (and
    // four zero bytes) when the values do not fit in it.
    virtual bool GetInlineValue(uint8_t Value[4], bool BigEndian) const = 0;
    // Appends the values when they do not fit in the value field; false and
    // nothing written otherwise.
    virtual bool WriteData(TStream& Stream, bool BigEndian) const = 0;

protected:
    explicit TCustomIFDField(uint16_t ATag) : Tag(ATag) {}
};

class TIFDField_BYTE : public TCustomIFDField {
public:
    std::vector<uint8_t> Values;

    TIFDField_BYTE(uint16_t Tag, const void* Data, uint32_t Count);

    uint16_t GetFieldType() const override { return ftBYTE; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count);
};

// Opaque bytes: a BYTE field under another type code.
class TIFDField_UNDEFINED : public TIFDField_BYTE {
public:
    using TIFDField_BYTE::TIFDField_BYTE;
    uint16_t GetFieldType() const override { return ftUNDEFINED; }
};

class TIFDField_ASCII : public TCustomIFDField {
public:
    // The entry's first Count - 1 bytes, embedded NULs included; the last
    // byte is kept apart in Terminator and written back as it was read.
    std::string Text;
    char Terminator = '\0';

    TIFDField_ASCII(uint16_t Tag, const void* Data, uint32_t Count);

    uint16_t GetFieldType() const override { return ftASCII; }
    uint32_t GetCount() const override;
    // Text with Terminator behind it; valid until the next call or until the
    // field goes away.
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count);
    mutable std::string Joined_;
};

class TIFDField_SHORT : public TCustomIFDField {
public:
    std::vector<uint16_t> Values;

    TIFDField_SHORT(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftSHORT; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

class TIFDField_LONG : public TCustomIFDField {
public:
    std::vector<uint32_t> Values;

    TIFDField_LONG(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftLONG; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

class TIFDField_Rational : public TCustomIFDField {
public:
    std::vector<TRational> Values;

    TIFDField_Rational(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftRATIONAL; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

class TIFDField_SLONG : public TCustomIFDField {
public:
    std::vector<int32_t> Values;

    TIFDField_SLONG(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftSLONG; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

class TIFDField_SRational : public TCustomIFDField {
public:
    std::vector<TSRational> Values;

    TIFDField_SRational(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftSRATIONAL; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

// The signed and floating-point types: stored and swapped like their unsigned
// twins of the same width (IEEE 754 single and double for FLOAT and DOUBLE).
class TIFDField_SBYTE : public TCustomIFDField {
public:
    std::vector<int8_t> Values;

    TIFDField_SBYTE(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftSBYTE; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

class TIFDField_SSHORT : public TCustomIFDField {
public:
    std::vector<int16_t> Values;

    TIFDField_SSHORT(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftSSHORT; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

class TIFDField_FLOAT : public TCustomIFDField {
public:
    std::vector<float> Values;

    TIFDField_FLOAT(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftFLOAT; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};

class TIFDField_DOUBLE : public TCustomIFDField {
public:
    std::vector<double> Values;

    TIFDField_DOUBLE(uint16_t Tag, const void* Data, uint32_t Count, bool BigEndian);

    uint16_t GetFieldType() const override { return ftDOUBLE; }
    uint32_t GetCount() const override;
    const void* GetData() const override;
    uint32_t GetDataSize() const override;
    bool GetInlineValue(uint8_t Value[4], bool BigEndian) const override;
    bool WriteData(TStream& Stream, bool BigEndian) const override;

private:
    void ReadData(const void* Data, uint32_t Count, bool BigEndian);
};
