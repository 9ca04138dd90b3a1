#include "jpeg/Thumbnail.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "exif/ExifData.h"
#include "exif/IFDField.h"
#include "jpeg/JpegSegments.h"
#include "platform/JpegImage.h"

namespace {

constexpr uint16_t tagPixelXDimension = 0xA002;
constexpr uint16_t tagPixelYDimension = 0xA003;
constexpr int32_t DefaultSize = 120;

// How much larger than the thumbnail, in both directions, the scaled decode
// must stay. With one or two times the thumbnail's size left, libjpeg's
// scaled IDCT differs visibly from a true area average on detailed photos
// (down to 33 dB PSNR); from three times on it stays above 40 dB, and costs
// little more than the smallest scale.
constexpr int64_t DecodeMargin = 3;

// (A * B) div C in signed 32-bit arithmetic, the product wrapping as the
// dimension rule is defined; C is a picture dimension and never 0 here.
int32_t MulDiv32(int32_t A, int32_t B, int32_t C)
{
    const auto Product = static_cast<int32_t>(static_cast<uint32_t>(A) * static_cast<uint32_t>(B));
    return Product / C;
}

int32_t ClampToInt32(int64_t Value)
{
    return static_cast<int32_t>(std::min<int64_t>(Value, std::numeric_limits<int32_t>::max()));
}

void PutLong(TIFDList& List, uint16_t Tag, int32_t Value)
{
    const auto Data = static_cast<uint32_t>(Value);
    List.AddOrReplace(std::make_unique<TIFDField_LONG>(Tag, &Data, 1, false));
}

// Decodes the picture in Stream and draws it onto a new thumbnail, whose JPEG
// bytes replace Exif's thumbnail. False when Stream holds no picture at all.
bool DrawThumbnail(TMemoryStream& Stream, TExifData& Exif, int32_t Size, int32_t Quality)
{
    TJpegImage Source;
    Stream.SetPosition(0);
    LoadPictureForThumbnail(Source, Stream, Size);
    if (Source.Empty())
        return false;

    const int32_t W = Source.Width();
    const int32_t H = Source.Height();
    PutLong(Exif.ExifIFD, tagPixelXDimension, W);
    PutLong(Exif.ExifIFD, tagPixelYDimension, H);

    TJpegImage Thumb;
    const TPixelSize T = ThumbnailSize(W, H, Size);
    if (W > H) {
        Thumb.SetWidth(T.Width);
        Thumb.SetHeight(T.Height);
    } else {
        Thumb.SetHeight(T.Height);
        Thumb.SetWidth(T.Width);
    }
    Thumb.Canvas().CopyRect(TRect{0, 0, Thumb.Width(), Thumb.Height()}, Source.Canvas(), TRect{0, 0, W, H});

    Exif.Thumbnail.Clear();
    Thumb.SetCompressionQuality(static_cast<uint8_t>(Quality));
    Thumb.SaveToStream(Exif.Thumbnail);
    return true;
}

} // namespace

TPixelSize ThumbnailSize(int32_t W, int32_t H, int32_t Size)
{
    if (W > H)
        return {Size, std::max(1, MulDiv32(Size, H, W))};
    return {std::max(1, MulDiv32(Size, W, H)), Size};
}

void LoadPictureForThumbnail(TJpegImage& Picture, TStream& Stream, int32_t Size)
{
    // Decoding at full size only to average it down to a few hundred pixels
    // wastes most of the work: libjpeg scales in the DCT domain, and the box
    // filter makes the exact size.
    Picture.LoadFromStream(Stream, [Size](TPixelSize Full) {
        const TPixelSize Thumb = ThumbnailSize(Full.Width, Full.Height, Size);
        return TPixelSize{ClampToInt32(Thumb.Width * DecodeMargin), ClampToInt32(Thumb.Height * DecodeMargin)};
    });
}

bool UpdateThumbnail(TMemoryStream& Stream, int32_t Size, int32_t Quality)
{
    if (Size <= 1)
        Size = DefaultSize;

    TExifData Exif;
    Stream.SetPosition(0);
    // A file without a readable Exif block simply starts from an empty one,
    // which gets what every Exif block needs.
    Exif.LoadFromStream(Stream);
    if (Exif.IFD0.Count() == 0 && Exif.ExifIFD.Count() == 0)
        Exif.AddRequiredMinimum();

    if (!DrawThumbnail(Stream, Exif, Size, Quality)) {
        Stream.SetPosition(0);
        return false;
    }

    TMemoryStream Payload;
    // The order it came in: maker notes are copied as they are and most of
    // them follow the order of the block around them.
    Exif.SaveToStream(Payload, Exif.LoadedBigEndian);
    bool Result = false;
    if (Payload.Size() <= int64_t{std::numeric_limits<uint32_t>::max()}) {
        Stream.SetPosition(0);
        // XMP and other APP1 content is the user's, not ours to drop.
        Result = ReplaceExifSegments(Stream, Payload.Memory(), static_cast<uint32_t>(Payload.Size()));
    }
    Stream.SetPosition(0);
    return Result;
}
