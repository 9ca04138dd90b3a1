#pragma once
// MD5 (RFC 1321): Photoshop's IPTC digest (image resource 0x0425) is the MD5
// of the IPTC record, and a record we change needs its digest written anew.
// Not for anything that needs a secure hash.

#include <array>
#include <cstddef>
#include <cstdint>

std::array<uint8_t, 16> Md5(const uint8_t* Data, size_t Size);
