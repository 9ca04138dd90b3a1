#pragma once
// Removing metadata before a photo is shared: the Exif removal (what the
// check box and --strip promise), the removal of every personal block
// (--strip-all), and the removal of the location alone (--no-location).
// None of them touches the picture data.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

// One kind of block and its bytes (segment headers included).
struct TBlockBytes {
    std::string Kind;
    uint64_t Bytes = 0;
    friend bool operator==(const TBlockBytes&, const TBlockBytes&) = default;
};

// What a removal took out and what the result still holds, by kind.
struct TRemovalReport {
    std::vector<TBlockBytes> Removed;
    std::vector<TBlockBytes> Kept;
    // The values of the minimal Exif block the removal left: "Orientation",
    // "Adobe RGB"; empty when the result has no Exif block.
    std::vector<std::string> KeptValues;
    bool GainMapRemoved = false; // an HDR gain map stood behind the picture
};

// The metadata blocks of the JPEG in Source (from position 0), by kind in
// file order: "JFIF", "Exif", "XMP", "extended XMP", "ICC profile", "MPF",
// "FlashPix", "IPTC/Photoshop", "Adobe", "comment", "APPn" for the others,
// and "after the picture" for the bytes behind its EOI.
std::vector<TBlockBytes> ListMetadataBlocks(TMemoryStream& Source);

enum class TRemoval {
    Exif, // every APP0 and APP1 segment
    All,  // every block that says who, where, when or with what
};

// Removes what Kind names from the JPEG in Stream. Where the Exif block says
// how the picture is to be shown (Orientation 2 to 8, or Adobe RGB without an
// ICC profile: ColorSpace 0xFFFF with InteropIndex "R03"), the result holds
// a minimal Exif block with those values alone. False when the markers do not
// walk to the picture data; Stream then keeps its content. Position 0 after.
bool RemoveMetadata(TMemoryStream& Stream, TRemoval Kind, TRemovalReport* Report = nullptr);

// Removes where the photo was taken: the GPS IFD, XMP's GPS properties and
// place names, IPTC's place names (Photoshop's IPTC digest written anew).
// Everything else stays. False with Error set when a block that may hold a
// location cannot be read (an XMP packet that is no XML, Photoshop resources
// that do not parse) or the markers do not walk; Stream then keeps its
// content. A photo without a location comes back unchanged.
bool RemoveLocation(TMemoryStream& Stream, std::string& Error, TRemovalReport* Report = nullptr);
