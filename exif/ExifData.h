#pragma once
// The Exif block of one JPEG: the IFDs we know as field lists, plus the
// embedded thumbnail as raw bytes; read from and written to an APP1 payload.

#include <cstdint>
#include <optional>
#include <string_view>

#include "exif/IFDField.h"
#include "exif/IFDList.h"
#include "platform/Stream.h"

// Tags that link the structures of the block together.
enum : uint16_t {
    tagExifIFDPointer = 0x8769,
    tagGPSIFDPointer = 0x8825,
    tagInteropIFDPointer = 0xA005,
    tagJPEGInterchangeFormat = 0x0201,
    tagJPEGInterchangeFormatLength = 0x0202,
    tagExifVersion = 0x9000,
    tagMake = 0x010F,
};

// IFD0's Make (the last one, should there be several); empty for none.
std::string_view MakeOf(const TIFDList& IFD0);

class TExifData {
public:
    TIFDList IFD0;       // the main image
    TIFDList IFD1;       // the thumbnail
    TIFDList ExifIFD;
    TIFDList GPSIFD;
    TIFDList InteropIFD; // reached through 0xA005 in the Exif IFD
    TMemoryStream Thumbnail;
    // The byte order the block was loaded in; false (little-endian) for a
    // container that was not loaded. Writing the block back in this order
    // keeps maker notes, which inherit it, readable.
    bool LoadedBigEndian = false;
    // Set by a load whose IFD1 names a thumbnail that does not lie wholly
    // inside the block (some cameras overrun it by a byte); such a thumbnail
    // loads as none, and this tells it from a block that has none.
    bool ThumbnailOutsideBlock = false;
    // Where the picture data stands, counted from the TIFF header: in the
    // file the block was loaded from (Before), and behind the end of the
    // block that is written (Gap bytes after it). A maker note's offsets
    // into the file past the block (a preview behind the picture data)
    // follow it. Without it they move as far as the block's end does,
    // which holds when only the block's own segment changes size.
    struct TPictureData {
        int64_t Before = 0;
        int64_t Gap = 0;
    };
    std::optional<TPictureData> PictureData;

    TExifData() = default;
    TExifData(const TExifData&) = delete;
    TExifData& operator=(const TExifData&) = delete;

    void Clear();

    // Reads the Exif block of the JPEG in Source from its position. False
    // when the segment scan does not reach SOS (the container is then left
    // as it was) or when the parse finds no field in the 0th IFD.
    bool LoadFromStream(TStream& Source);

    // Parses a whole APP1 payload from its identifier on. Clears first, then
    // notes the block's byte order in LoadedBigEndian; true when IFD0 holds
    // a field afterwards. A thumbnail range that leaves the block loads as
    // no thumbnail (ThumbnailOutsideBlock set); every field is still loaded.
    bool ParseExifBlock(TMemoryStream& Block);

    // Writes the container as an APP1 payload at Dest's position. Changes the
    // container: pointer placeholders (a GPS pointer only with GPS fields),
    // the Exif version (the held one when it is above "0230", else "0230"),
    // with a thumbnail an IFD1 that describes a JPEG, sorted lists. Every
    // value starts at an even offset.
    void SaveToStream(TStream& Dest, bool BigEndian);

    // The tags an IFD needs when we make it from nothing, for IFD0 and the
    // Exif IFD when their lists are empty: the resolution and
    // YCbCrPositioning of IFD0; ComponentsConfiguration, FlashpixVersion and
    // ColorSpace of the Exif IFD (SaveToStream adds the version). A list
    // that holds fields is left as it is.
    void AddRequiredMinimum();
};
