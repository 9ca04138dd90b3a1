#pragma once
// Photoshop's image resources, as an APP13 segment holds them behind
// "Photoshop 3.0\0": each a signature ("8BIM"), a 16-bit ID, a Pascal name
// padded to an even length, a 32-bit size and its data padded to an even
// length. Resource 0x0404 is the IPTC record (datasets 1C record number
// size data), 0x0425 the MD5 digest of that record, which readers check.
// Read from untrusted bytes: every range is checked before use.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

inline constexpr std::string_view PhotoshopIdentifier{"Photoshop 3.0\0", 14};

bool IsPhotoshopPayload(const uint8_t* Payload, uint64_t Size);

enum class TIptcEdit {
    Unchanged,  // nothing to remove
    Changed,    // datasets removed; the digest, where there is one, written anew
    Unreadable, // the resources or the record do not parse: Payload is left as it was
};

// Removes from the IPTC record of an APP13 payload every dataset for which
// Remove(record, dataset) says so; the other datasets and resources keep
// their bytes and order. RemovedBytes, when given, gets the bytes the
// payload lost.
TIptcEdit RemoveIptcDatasets(std::vector<uint8_t>& Payload, const std::function<bool(uint8_t, uint8_t)>& Remove,
                             uint64_t* RemovedBytes = nullptr);
