#pragma once
// Every picture a photo carries: the Exif thumbnail and the other small
// copies that viewers, file managers and web services show instead of it
// (Photoshop's thumbnail, an XMP thumbnail, a maker note's preview, MPF's
// large thumbnails, a FlashPix preview). The audit judges each of them and
// the update rebuilds those that no longer show the picture; both find them
// here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Stream.h"

class TExifData;

enum class TPictureKind { ExifThumbnail, Photoshop, Xmp, MakerNote, Mpf, FlashPix };

// "exif", "photoshop", "xmp", "maker-note", "mpf", "flashpix".
const char* PictureKindName(TPictureKind Kind);
// "the Exif thumbnail", "the Photoshop thumbnail", "the XMP thumbnail",
// "the maker note's preview", "the MPF large thumbnail", "the FlashPix preview".
const char* PictureKindText(TPictureKind Kind);

// How a picture is made anew: within the Exif block as the thumbnail update
// does; in its own place and byte length (offsets and lengths of the file
// address it); as a new resource or property whose segments are written
// anew; or not at all.
enum class TPictureRebuild { ExifUpdate, InPlace, Resource, Property, None };

struct TPhotoPicture {
    TPictureKind Kind = TPictureKind::ExifThumbnail;
    std::string Where;          // "IFD1", "APP13 resource 0x040C", "maker note 0x0201", "MPF image 2", "APP2 FPXR stream 1"
    std::vector<uint8_t> Jpeg;  // its bytes as stored; an in-place one with what its length covers
    int64_t FileAt = -1;        // for an in-place one, where Jpeg lies in the file
    bool Bgr = false;           // Photoshop 4's thumbnail: red and blue swapped
    TPictureRebuild Rebuild = TPictureRebuild::None;
    uint64_t Item = 0;          // Photoshop's: the resource's place among the file's resources; XMP's: the item's among the thumbnails
};

// What the update did with a picture that did not show the photo's picture.
struct TPictureRefresh {
    TPictureKind Kind = TPictureKind::Photoshop;
    std::string Where;
    bool Rebuilt = false;
    int32_t Quality = 0;  // of the new JPEG
    std::string Reason;   // why it was not rebuilt
};

// "the Photoshop thumbnail still shows the old picture".
std::string StillShowsTheOldPicture(TPictureKind Kind);

// The pictures of the JPEG in Stream (read from position 0, where Stream is
// left), in a fixed order: the Exif thumbnail, Photoshop's, XMP's, the maker
// note's previews, MPF's large thumbnails, FlashPix previews. Exif, when given, is the block
// as loaded from Stream (saves loading it again). Never throws for what the
// bytes hold: a structure that does not read adds no picture.
std::vector<TPhotoPicture> ListPhotoPictures(TMemoryStream& Stream, const TExifData* Exif = nullptr);

// Loads the Exif block of the JPEG in Stream into Exif, which stays empty
// when the block does not read; Stream's position is 0 on return.
void LoadExifOf(TMemoryStream& Stream, TExifData& Exif);

// The first XMP packet of the JPEG in Stream (read from position 0, where
// Stream is left), without its identifier; none without one.
std::optional<std::string> ReadXmpPacket(TMemoryStream& Stream);
