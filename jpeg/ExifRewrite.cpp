/*
 * Serialises the edited container into memory, then swaps it into the photo's stream.
 */
#include "jpeg/ExifRewrite.h"

#include "segments/JpegSegments.h"

bool WriteExifBack(TMemoryStream& Stream, TExifData& Exif)
{
    Exif.AddRequiredMinimum();
    Stream.SetPosition(0);
    // Must precede SaveToStream; if no picture data is located, PictureData keeps its earlier
    // value.
    if (const auto Picture = LocatePictureData(Stream))
        Exif.PictureData = TExifData::TPictureData{Picture->Before, Picture->Gap};
    TMemoryStream Payload;
    Exif.SaveToStream(Payload, Exif.LoadedBigEndian);
    Stream.SetPosition(0);
    return ReplaceExifSegments(Stream, Payload.Memory(), uint32_t(Payload.Size()));
}
