/*
 * Tells whether a JPEG in memory carries an Exif thumbnail, its byte count and its pixel size,
 * which is read from the thumbnail's own frame header, not from IFD1's tags.
 */
#include "cli/ThumbnailInfo.h"

#include "exif/ExifData.h"
#include "segments/MarkerReader.h"

// Width and Height are assigned only when the result is true.
bool ReadJpegFrameSize(TStream& Source, int& Width, int& Height)
{
    constexpr uint8_t EOI = 0xD9;
    TMarkerReader reader(Source);
    if (!reader.ReadSOI())
        return false;
    while (reader.Next()) {
        const uint8_t code = reader.Code();
        if (code == EOI || code == JpegMarker::SOS) // no frame header before the data
            return false;
        if (JpegMarker::IsStandalone(code))
            continue;
        if (!reader.ReadLength())
            return false;
        // 0xC4, 0xC8 and 0xCC lie in the frame range but mark Huffman tables, a reserved extension
        // and arithmetic conditioning.
        const bool isFrame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!isFrame) {
            reader.Skip();
            continue;
        }
        // Payload: precision, height (2), width (2), components...
        uint8_t head[5];
        if (reader.PayloadSize() < sizeof head || Source.Read(head, sizeof head) != sizeof head)
            return false;
        // Sizes are big-endian: bytes 0x01 0x40 give 320.
        Height = (head[1] << 8) | head[2];
        Width = (head[3] << 8) | head[4];
        return true;
    }
    return false;
}

TThumbnailInfo ReadThumbnailInfo(TMemoryStream& Stream)
{
    TThumbnailInfo info;
    TExifData exif;
    Stream.SetPosition(0);
    exif.LoadFromStream(Stream); // a file without Exif just yields no thumbnail
    Stream.SetPosition(0);
    info.Bytes = exif.Thumbnail.Size();
    info.Present = info.Bytes > 0;
    if (info.Present) {
        exif.Thumbnail.SetPosition(0);
        // Without a readable frame header the sizes keep their initial values, while Present stays
        // true.
        ReadJpegFrameSize(exif.Thumbnail, info.Width, info.Height);
    }
    return info;
}
