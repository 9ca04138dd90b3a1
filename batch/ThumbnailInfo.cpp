/*
 * Finds the size of a JPEG's Exif thumbnail without decoding a pixel: the Exif block is loaded,
 * then the thumbnail's own markers are walked up to its frame header.
 */
#include "batch/ThumbnailInfo.h"

#include "exif/ExifData.h"
#include "segments/MarkerReader.h"

bool ReadJpegFrameSize(TStream& Source, int& Width, int& Height)
{
    TMarkerReader Reader(Source);
    if (!Reader.ReadSOI())
        return false;
    while (Reader.Next()) {
        const uint8_t Code = Reader.Code();
        if (Code == JpegMarker::EOI || Code == JpegMarker::SOS) // no frame header before the data
            return false;
        if (JpegMarker::IsStandalone(Code))
            continue;
        if (!Reader.ReadLength())
            return false;
        // C4, C8 and CC lie inside the SOF range but are the DHT, JPG and DAC markers, so they
        // carry no picture size.
        const bool IsFrame = Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC;
        if (!IsFrame) {
            Reader.Skip();
            continue;
        }
        // Payload: precision, height (2), width (2), components...
        uint8_t Head[5];
        if (Reader.PayloadSize() < sizeof Head || Source.Read(Head, sizeof Head) != sizeof Head)
            return false;
        // Both sides are big-endian: bytes 01 40 give 1 * 256 + 64 = 320.
        Height = (Head[1] << 8) | Head[2];
        Width = (Head[3] << 8) | Head[4];
        return true;
    }
    return false;
}

TThumbnailInfo ReadThumbnailInfo(TMemoryStream& Stream)
{
    TThumbnailInfo Info;
    TExifData Exif;
    Stream.SetPosition(0);
    Exif.LoadFromStream(Stream); // a file without Exif just yields no thumbnail
    Stream.SetPosition(0);
    Info.Bytes = Exif.Thumbnail.Size();
    Info.Present = Info.Bytes > 0;
    if (Info.Present) {
        Exif.Thumbnail.SetPosition(0);
        // Without a frame header both sides stay 0, yet Present stays true.
        ReadJpegFrameSize(Exif.Thumbnail, Info.Width, Info.Height);
    }
    return Info;
}
