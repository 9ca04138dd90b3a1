#include "jpeg/Thumbnail.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "exif/ExifData.h"
#include "exif/IFDField.h"
#include "jpeg/PictureRefresh.h"
#include "segments/JpegSegments.h"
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

// The thumbnail of Source with long side Size.
void DrawThumbnail(const TJpegImage& Source, TJpegImage& Thumb, int32_t Size)
{
    const int32_t W = Source.Width();
    const int32_t H = Source.Height();
    const TPixelSize T = ThumbnailSize(W, H, Size);
    if (W > H) {
        Thumb.SetWidth(T.Width);
        Thumb.SetHeight(T.Height);
    } else {
        Thumb.SetHeight(T.Height);
        Thumb.SetWidth(T.Width);
    }
    Thumb.Canvas().CopyRect(TRect{0, 0, Thumb.Width(), Thumb.Height()}, Source.Canvas(), TRect{0, 0, W, H});
}

// Other readers take only the first APP1 segment of an Exif block, so the
// block must fit in one. One byte less than a full segment: a full one is
// followed by a one-byte piece when other APP1 segments come behind it.
constexpr int64_t MaxExifPayload = MaxSegmentPayload - 1;

// When the asked settings do not fit: the quality steps down first, then the
// long side, each step tried from the asked quality down again.
constexpr int32_t LowerQualities[] = {90, 70, 45, 30, 20, 10};
constexpr int32_t LowerSizes[] = {240, 180, 120, 90, 60, 40};

template <size_t N>
std::vector<int32_t> Ladder(int32_t Asked, const int32_t (&Lower)[N])
{
    std::vector<int32_t> Steps{Asked};
    for (int32_t Step : Lower)
        if (Step < Asked)
            Steps.push_back(Step);
    return Steps;
}

// Encodes thumbnails from the one decoded picture, largest and best first,
// until the written block fits in one segment. False when none fits.
bool FitThumbnail(const TJpegImage& Source, TExifData& Exif, int32_t Size, int32_t Quality, TMemoryStream& Payload,
                  TThumbnailUsed& Used)
{
    const auto QualityByte = static_cast<uint8_t>(Quality);
    const int32_t Asked = QualityByte == 0 ? 1 : QualityByte; // only the low byte counts
    for (int32_t TrySize : Ladder(Size, LowerSizes)) {
        TJpegImage Thumb;
        DrawThumbnail(Source, Thumb, TrySize);
        for (int32_t TryQuality : Ladder(Asked, LowerQualities)) {
            Exif.Thumbnail.Clear();
            Thumb.SetCompressionQuality(static_cast<uint8_t>(TryQuality));
            Thumb.SaveToStream(Exif.Thumbnail);
            Payload.Clear();
            // The order it came in: maker notes are copied as they are and
            // most of them follow the order of the block around them.
            Exif.SaveToStream(Payload, Exif.LoadedBigEndian);
            if (Payload.Size() <= MaxExifPayload) {
                Used.Size = TrySize;
                Used.Quality = TryQuality;
                Used.Lowered = TrySize != Size || TryQuality != Asked;
                return true;
            }
        }
    }
    Used.NoRoom = true;
    return false;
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

bool DecodePictureForThumbnail(TStream& Stream, int32_t Size, TJpegImage& Picture)
{
    Stream.SetPosition(0);
    LoadPictureForThumbnail(Picture, Stream, Size <= 1 ? DefaultSize : Size);
    Stream.SetPosition(0);
    return !Picture.Empty();
}

bool UpdateThumbnail(TMemoryStream& Stream, const TJpegImage& Picture, int32_t Size, int32_t Quality,
                     TThumbnailUsed* Used)
{
    TThumbnailUsed Outcome;
    if (Size <= 1)
        Size = DefaultSize;

    bool Result = false;
    if (!Picture.Empty()) {
        TExifData Exif;
        Stream.SetPosition(0);
        // A file without a readable Exif block simply starts from an empty
        // one; what we make from nothing gets what every Exif block needs.
        Exif.LoadFromStream(Stream);
        Exif.AddRequiredMinimum();
        // The segments around the block change too (APP0 goes, others move
        // behind it): what a maker note addresses behind the picture data
        // must follow the picture data, not only the block's end.
        Stream.SetPosition(0);
        if (const auto Picture = LocatePictureData(Stream))
            Exif.PictureData = TExifData::TPictureData{Picture->Before, Picture->Gap};

        PutLong(Exif.ExifIFD, tagPixelXDimension, Picture.Width());
        PutLong(Exif.ExifIFD, tagPixelYDimension, Picture.Height());
        TMemoryStream Payload;
        // Smaller settings are drawn and encoded from the same picture.
        if (FitThumbnail(Picture, Exif, Size, Quality, Payload, Outcome)) {
            Stream.SetPosition(0);
            // XMP and other APP1 content is the user's, not ours to drop.
            Result = ReplaceExifSegments(Stream, Payload.Memory(), static_cast<uint32_t>(Payload.Size()));
            if (Result)
                Outcome.Pictures = RefreshOtherPictures(Stream, Picture, &Exif.Thumbnail);
        }
    }
    if (Used)
        *Used = Outcome;
    Stream.SetPosition(0);
    return Result;
}

bool UpdateThumbnail(TMemoryStream& Stream, int32_t Size, int32_t Quality, TThumbnailUsed* Used)
{
    TJpegImage Picture;
    DecodePictureForThumbnail(Stream, Size, Picture);
    return UpdateThumbnail(Stream, Picture, Size, Quality, Used);
}
