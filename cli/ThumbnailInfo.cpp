#include "cli/ThumbnailInfo.h"

#include "exif/ExifData.h"

bool ReadJpegFrameSize(const uint8_t* Data, int64_t Size, int& Width, int& Height)
{
    if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8)
        return false;
    int64_t pos = 2;
    while (pos + 4 <= Size) {
        if (Data[pos] != 0xFF)
            return false;
        const uint8_t marker = Data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // EOI or SOS: no frame header before the data
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length field
            pos += 2;
            continue;
        }
        const int64_t length = (int64_t(Data[pos + 2]) << 8) | Data[pos + 3];
        if (length < 2 || pos + 2 + length > Size)
            return false;
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            // Payload: precision, height (2), width (2), components...
            if (length < 7)
                return false;
            Height = (Data[pos + 5] << 8) | Data[pos + 6];
            Width = (Data[pos + 7] << 8) | Data[pos + 8];
            return true;
        }
        pos += 2 + length;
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
    if (info.Present)
        ReadJpegFrameSize(exif.Thumbnail.Memory(), info.Bytes, info.Width, info.Height);
    return info;
}
