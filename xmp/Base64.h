#pragma once
// Base64 (RFC 4648, the standard alphabet with '=' padding) as XMP stores
// binary values such as a thumbnail's JPEG. Writers break the text into
// lines; white space anywhere is read over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of Text; none when it holds anything but the alphabet, white
// space and padding at its end, or when its length does not fit.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view Text);

// Bytes as base64 text on one line.
std::string EncodeBase64(const std::vector<uint8_t>& Bytes);
