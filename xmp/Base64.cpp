/*
 * Turns base64 text into bytes and back, both ways through a group of 24 bits that holds four
 * digits of 6 bits or three bytes of 8. Decoding fills the group digit by digit and flushes it
 * when full; encoding takes three bytes at a time and pads the last group. Nothing is kept between
 * calls.
 */
#include "xmp/Base64.h"

#include <algorithm>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char C)
{
    if (C >= 'A' && C <= 'Z')
        return C - 'A';
    if (C >= 'a' && C <= 'z')
        return C - 'a' + 26;
    if (C >= '0' && C <= '9')
        return C - '0' + 52;
    if (C == '+')
        return 62;
    if (C == '/')
        return 63;
    return -1;
}

bool IsSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

} // namespace

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view Text)
{
    std::vector<uint8_t> Out;
    Out.reserve(Text.size() / 4 * 3);
    uint32_t Bits = 0;
    int Count = 0, Padding = 0;
    for (const char C : Text) {
        if (IsSpace(C))
            continue;
        if (C == '=') {
            ++Padding;
            continue;
        }
        const int V = ValueOf(C);
        // The first '=' ends the data: a digit after it fails the whole text, so "TQ==TQ==" is
        // refused.
        if (V < 0 || Padding > 0)
            return std::nullopt;
        Bits = Bits << 6 | uint32_t(V);
        if (++Count == 4) {
            Out.push_back(uint8_t(Bits >> 16));
            Out.push_back(uint8_t(Bits >> 8));
            Out.push_back(uint8_t(Bits));
            Bits = 0;
            Count = 0;
        }
    }
    // A single digit left over carries 6 bits, too few for a byte.
    if (Count == 1 || Padding > 2)
        return std::nullopt;
    // Two digits hold 12 bits, the low 4 being filler: "TQ" gives 19 << 6 | 16 = 1232, and 1232 >>
    // 4 = 77, the byte 'M'.
    if (Count == 2)
        Out.push_back(uint8_t(Bits >> 4));
    if (Count == 3) {
        Out.push_back(uint8_t(Bits >> 10));
        Out.push_back(uint8_t(Bits >> 2));
    }
    return Out;
}

std::string EncodeBase64(const std::vector<uint8_t>& Bytes)
{
    std::string Out;
    Out.reserve((Bytes.size() + 2) / 3 * 4);
    for (size_t I = 0; I < Bytes.size(); I += 3) {
        const size_t N = std::min<size_t>(3, Bytes.size() - I);
        uint32_t Bits = uint32_t(Bytes[I]) << 16;
        if (N > 1)
            Bits |= uint32_t(Bytes[I + 1]) << 8;
        if (N > 2)
            Bits |= Bytes[I + 2];
        Out += Alphabet[(Bits >> 18) & 63];
        Out += Alphabet[(Bits >> 12) & 63];
        Out += N > 1 ? Alphabet[(Bits >> 6) & 63] : '=';
        Out += N > 2 ? Alphabet[Bits & 63] : '=';
    }
    return Out;
}
