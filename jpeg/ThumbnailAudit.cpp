#include "jpeg/ThumbnailAudit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "exif/ExifData.h"
#include "jpeg/Similarity.h"
#include "jpeg/Thumbnail.h"

namespace {

constexpr uint16_t tagOrientation = 0x0112;

// Thumbnails larger than this are compared at this long side: the verdict
// needs no more detail, and a "thumbnail" of camera size would cost seconds.
constexpr int32_t MaxCompareSide = 512;

// Both sides are compared at this long side, region by region: fine enough
// to see a crop of a tenth or a turned picture, coarse enough that JPEG
// artefacts, a camera's own resampling and sharpening no longer count.
constexpr int32_t CompareSide = 32;
constexpr int CompareRegions = 4;

// The thumbnail size of the camera file standard (DCF). Some cameras of
// another picture shape fill it with the middle of the picture instead of
// adding bars; such a thumbnail is compared with that cut.
constexpr TPixelSize DcfThumbnail{160, 120};
constexpr int CutSteps = 8;

// A row or column of a bar: black, but for some JPEG ringing next to the
// picture. Dark picture content (a night sky, a shadow) has more texture.
constexpr double BarLevel = 24;
constexpr double BarDeviation = 10;

int OrientationOf(const TExifData& Exif)
{
    for (int i = 0; i < Exif.IFD0.Count(); ++i) {
        const TCustomIFDField* field = Exif.IFD0.GetField(i);
        if (field->Tag != tagOrientation || field->GetCount() < 1 || !field->GetData())
            continue;
        if (const auto* s = dynamic_cast<const TIFDField_SHORT*>(field))
            return s->Values[0];
        if (const auto* l = dynamic_cast<const TIFDField_LONG*>(field))
            return static_cast<int>(std::min<uint32_t>(l->Values[0], 9));
    }
    return 1;
}

// Part of the picture (all of it by default) reduced to Size with the
// thumbnail update's area average.
void Reduce(const TJpegImage& Source, TPixelSize Size, TJpegImage& Out, std::optional<TRect> Part = std::nullopt)
{
    Out.SetWidth(Size.Width);
    Out.SetHeight(Size.Height);
    Out.Canvas().CopyRect(TRect{0, 0, Size.Width, Size.Height}, Source.Canvas(),
                          Part.value_or(TRect{0, 0, Source.Width(), Source.Height()}));
}

// Luma of a bitmap held at full scale (BT.601 weights, as JPEG's own Y).
TLumaPlane LumaOf(const TJpegImage& Image)
{
    TLumaPlane plane(Image.BitmapWidth(), Image.BitmapHeight());
    for (int32_t y = 0; y < plane.Height; ++y) {
        const uint8_t* row = Image.ScanLine(y);
        for (int32_t x = 0; x < plane.Width; ++x)
            plane.At(x, y) = 0.299f * row[3 * x] + 0.587f * row[3 * x + 1] + 0.114f * row[3 * x + 2];
    }
    return plane;
}

TLumaPlane ReducedLuma(const TJpegImage& Source, TPixelSize Size, std::optional<TRect> Part = std::nullopt)
{
    TJpegImage reduced;
    Reduce(Source, Size, reduced, Part);
    return LumaOf(reduced);
}

int32_t RoundedRatio(int64_t A, int64_t B, int64_t C)
{
    return static_cast<int32_t>((A * B + C / 2) / C);
}

// The largest part of a W x H picture with the shape of Shape, at Step of
// Steps along the side that is cut (Steps / 2 is the middle).
TRect CutAt(int32_t W, int32_t H, TPixelSize Shape, int Step, int Steps)
{
    if (int64_t{W} * Shape.Height > int64_t{H} * Shape.Width) {
        const int32_t w = RoundedRatio(H, Shape.Width, Shape.Height);
        const int32_t left = static_cast<int32_t>(int64_t{W - w} * Step / Steps);
        return TRect{left, 0, left + w, H};
    }
    const int32_t h = RoundedRatio(W, Shape.Height, Shape.Width);
    const int32_t top = static_cast<int32_t>(int64_t{H - h} * Step / Steps);
    return TRect{0, top, W, top + h};
}

// Where the picture lies in a thumbnail of another shape: the rectangle of
// the picture's shape that fills the thumbnail's width (or height), placed so
// that the rows (columns) around it are dark. Nothing when they are not.
std::optional<TRect> FindBars(const TLumaPlane& Thumb, TPixelSize Shown)
{
    const bool rows = int64_t{Shown.Width} * Thumb.Height > int64_t{Thumb.Width} * Shown.Height;
    const int32_t across = rows ? Thumb.Height : Thumb.Width; // the side with the bars
    const int32_t along = rows ? Thumb.Width : Thumb.Height;
    const int32_t content = rows ? RoundedRatio(Thumb.Width, Shown.Height, Shown.Width)
                                 : RoundedRatio(Thumb.Height, Shown.Width, Shown.Height);
    const int32_t need = across - content;
    if (content < 1 || need < 2)
        return std::nullopt;

    auto dark = [&](int32_t Line) {
        double sum = 0, squares = 0;
        for (int32_t i = 0; i < along; ++i) {
            const double v = rows ? Thumb.At(i, Line) : Thumb.At(Line, i);
            sum += v;
            squares += v * v;
        }
        const double mean = sum / along;
        return mean <= BarLevel && squares / along - mean * mean <= BarDeviation * BarDeviation;
    };
    int32_t before = 0;
    while (before < across && dark(before))
        ++before;
    int32_t after = 0;
    while (after < across && dark(across - 1 - after))
        ++after;
    // Bars on both sides, the picture in the middle; one line of slack on
    // each side for cameras that round the other way.
    const int32_t start = need / 2;
    if (before < std::max(1, start - 1) || after < std::max(1, need - start - 1))
        return std::nullopt;
    if (rows)
        return TRect{0, start, Thumb.Width, start + content};
    return TRect{start, 0, start + content, Thumb.Height};
}

std::string Figure(double Value, int Decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
    return text;
}

std::string SizeText(TPixelSize Size)
{
    return std::to_string(Size.Width) + " x " + std::to_string(Size.Height);
}

enum class TFit { Same, Bars, CentreCut };

struct TComparison {
    double Similarity = -1;
    int Orientation = 1;
    TFit Fit = TFit::Same;
};

double Similarity(const TLumaPlane& Thumb, const TLumaPlane& Picture)
{
    return StructuralSimilarity(Shrink(Thumb, CompareSide), Shrink(Picture, CompareSide), CompareRegions);
}

bool IsDcfSize(TPixelSize Size)
{
    return (Size.Width == DcfThumbnail.Width && Size.Height == DcfThumbnail.Height) ||
           (Size.Width == DcfThumbnail.Height && Size.Height == DcfThumbnail.Width);
}

// Compares the thumbnail with the picture as stored (orientation 1) and as
// shown (Orientation); the best figure counts. Nothing when the thumbnail's
// shape fits neither way, not even with bars or as a stretched DCF thumbnail.
std::optional<TComparison> Compare(const TJpegImage& Picture, const TLumaPlane& Thumb, int Orientation)
{
    std::vector<int> ways{1};
    if (Orientation >= 2 && Orientation <= 8)
        ways.push_back(Orientation);

    std::optional<TComparison> best;
    for (const int way : ways) {
        const bool swap = OrientationSwapsSides(way);
        const TPixelSize shown{swap ? Picture.Height() : Picture.Width(), swap ? Picture.Width() : Picture.Height()};
        // Same shape: the short side within one pixel of the picture's at the thumbnail's long side.
        const int64_t off = int64_t{Thumb.Width} * shown.Height - int64_t{Thumb.Height} * shown.Width;
        TRect area{0, 0, Thumb.Width, Thumb.Height};
        TFit fit = TFit::Same;
        if (std::llabs(off) > std::max(shown.Width, shown.Height)) {
            const auto found = FindBars(Thumb, shown);
            if (!found)
                continue;
            area = *found;
            fit = TFit::Bars;
        }
        const TPixelSize areaSize{area.Right - area.Left, area.Bottom - area.Top};
        const TPixelSize stored = swap ? TPixelSize{areaSize.Height, areaSize.Width} : areaSize;
        const TLumaPlane picture = Orient(ReducedLuma(Picture, stored), way);
        const double s = Similarity(Thumb.Crop(area.Left, area.Top, areaSize.Width, areaSize.Height), picture);
        if (!best || s > best->Similarity)
            best = TComparison{s, way, fit};
    }
    if (best || !IsDcfSize({Thumb.Width, Thumb.Height}))
        return best;
    // A DCF thumbnail cut from the middle only passes as such when it is
    // alike; it never counts as stale, since its shape already tells.
    double s = -1;
    for (int step = 0; step <= CutSteps; ++step) {
        const TRect cut = CutAt(Picture.Width(), Picture.Height(), {Thumb.Width, Thumb.Height}, step, CutSteps);
        s = std::max(s, Similarity(Thumb, ReducedLuma(Picture, {Thumb.Width, Thumb.Height}, cut)));
    }
    if (s < MinThumbnailSimilarity)
        return std::nullopt;
    return TComparison{s, 1, TFit::CentreCut};
}

// The embedded thumbnail decoded, at most MaxCompareSide on its long side;
// nothing (and Why set) when it does not decode.
std::optional<TLumaPlane> DecodeThumbnail(TMemoryStream& Bytes, TPixelSize& Size, std::string& Why)
{
    TJpegImage thumb;
    try {
        Bytes.SetPosition(0);
        thumb.LoadFromStream(Bytes, [](TPixelSize Full) {
            return ThumbnailSize(Full.Width, Full.Height, std::min(std::max(Full.Width, Full.Height), MaxCompareSide));
        });
    } catch (const std::exception& e) {
        Why = std::string("the thumbnail does not decode: ") + e.what();
        return std::nullopt;
    }
    if (thumb.Empty()) {
        Why = "the thumbnail does not decode: no picture";
        return std::nullopt;
    }
    Size = {thumb.Width(), thumb.Height()};
    const int32_t longSide = std::max(Size.Width, Size.Height);
    if (longSide <= MaxCompareSide && thumb.BitmapWidth() == Size.Width && thumb.BitmapHeight() == Size.Height)
        return LumaOf(thumb);
    return ReducedLuma(thumb, ThumbnailSize(Size.Width, Size.Height, std::min(longSide, MaxCompareSide)));
}

} // namespace

const char* AuditClassName(TAuditClass Class)
{
    switch (Class) {
    case TAuditClass::Ok: return "ok";
    case TAuditClass::Stale: return "stale";
    case TAuditClass::Missing: return "missing";
    case TAuditClass::Mismatch: return "mismatch";
    }
    return "?";
}

TThumbnailAudit AuditThumbnail(TMemoryStream& Stream)
{
    TThumbnailAudit audit;
    TExifData exif;
    Stream.SetPosition(0);
    std::optional<TLumaPlane> thumb;
    try {
        exif.LoadFromStream(Stream); // no Exif block: no thumbnail
    } catch (const std::exception& e) {
        // A thumbnail that points past its block is as good as none; the
        // picture still decides whether the file can be read.
        exif.Thumbnail.Clear();
        audit.Reason = std::string("the Exif block does not read: ") + e.what();
    }
    if (audit.Reason.empty() && exif.Thumbnail.Size() == 0)
        audit.Reason = "no thumbnail";
    else if (audit.Reason.empty())
        thumb = DecodeThumbnail(exif.Thumbnail, audit.Thumbnail, audit.Reason);

    // The picture decoded as the update decodes it for a thumbnail of this
    // size; without a thumbnail, at the smallest scale (the decode test).
    TJpegImage picture;
    Stream.SetPosition(0);
    LoadPictureForThumbnail(picture, Stream, thumb ? std::max(thumb->Width, thumb->Height) : 1);
    Stream.SetPosition(0);
    if (picture.Empty())
        throw EJpegError("no picture");
    audit.Picture = {picture.Width(), picture.Height()};
    if (!thumb)
        return audit;

    const auto best = Compare(picture, *thumb, OrientationOf(exif));
    if (!best) {
        audit.Class = TAuditClass::Mismatch;
        const TPixelSize expected = ThumbnailSize(audit.Picture.Width, audit.Picture.Height,
                                                  std::max(audit.Thumbnail.Width, audit.Thumbnail.Height));
        audit.Reason = "thumbnail " + SizeText(audit.Thumbnail) + " for a picture of " + SizeText(audit.Picture) +
                       " (" + SizeText(expected) + " expected)";
        return audit;
    }
    audit.Compared = true;
    audit.Similarity = best->Similarity;
    const bool alike = best->Similarity >= MinThumbnailSimilarity;
    audit.Class = alike ? TAuditClass::Ok : TAuditClass::Stale;
        audit.Reason = "similarity " + Figure(best->Similarity, 3) + (alike ? " >= " : " < ") +
                   Figure(MinThumbnailSimilarity, 2);
    if (best->Orientation != 1)
        audit.Reason += ", thumbnail as shown with orientation " + std::to_string(best->Orientation);
    if (best->Fit == TFit::Bars)
        audit.Reason += ", dark bars";
    if (best->Fit == TFit::CentreCut)
        audit.Reason += ", the middle of the picture";
    return audit;
}
