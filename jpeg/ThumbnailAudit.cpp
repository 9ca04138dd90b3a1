#include "jpeg/ThumbnailAudit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "exif/ExifData.h"
#include "jpeg/Similarity.h"
#include "jpeg/Thumbnail.h"

namespace {

constexpr uint16_t tagOrientation = 0x0112;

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

// How far the aspect ratio of a thumbnail may lie from its picture's: cameras
// crop the picture to an exact 16:9 or 4:3 thumbnail (512 x 288 for 2688 x
// 1520 lies 0.5 % off), while a crop of a tenth of one side moves it by 10 %
// or more.
constexpr double ShapeTolerance = 0.03;

// A row or column of a bar: black, but for some JPEG ringing next to the
// picture. Dark picture content (a night sky, a shadow) has more texture.
constexpr double BarLevel = 24;
constexpr double BarDeviation = 10;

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
    TLumaPlane Plane(Image.BitmapWidth(), Image.BitmapHeight());
    for (int32_t Y = 0; Y < Plane.Height; ++Y) {
        const uint8_t* Row = Image.ScanLine(Y);
        for (int32_t X = 0; X < Plane.Width; ++X)
            Plane.At(X, Y) = 0.299f * Row[3 * X] + 0.587f * Row[3 * X + 1] + 0.114f * Row[3 * X + 2];
    }
    return Plane;
}

TLumaPlane ReducedLuma(const TJpegImage& Source, TPixelSize Size, std::optional<TRect> Part = std::nullopt)
{
    TJpegImage Reduced;
    Reduce(Source, Size, Reduced, Part);
    return LumaOf(Reduced);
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
        const int32_t CutW = RoundedRatio(H, Shape.Width, Shape.Height);
        const int32_t Left = static_cast<int32_t>(int64_t{W - CutW} * Step / Steps);
        return TRect{Left, 0, Left + CutW, H};
    }
    const int32_t CutH = RoundedRatio(W, Shape.Height, Shape.Width);
    const int32_t Top = static_cast<int32_t>(int64_t{H - CutH} * Step / Steps);
    return TRect{0, Top, W, Top + CutH};
}

// Whether row (or column) Line of Thumb is part of a bar.
bool IsDarkLine(const TLumaPlane& Thumb, bool Row, int32_t Line)
{
    const int32_t Along = Row ? Thumb.Width : Thumb.Height;
    double Sum = 0, Squares = 0;
    for (int32_t I = 0; I < Along; ++I) {
        const double V = Row ? Thumb.At(I, Line) : Thumb.At(Line, I);
        Sum += V;
        Squares += V * V;
    }
    const double Mean = Sum / Along;
    return Mean <= BarLevel && Squares / Along - Mean * Mean <= BarDeviation * BarDeviation;
}

// How many rows (or columns) from the top (left), or from the bottom
// (right) when FromEnd, are dark lines.
int32_t DarkLines(const TLumaPlane& Thumb, bool Rows, bool FromEnd)
{
    const int32_t Across = Rows ? Thumb.Height : Thumb.Width;
    int32_t N = 0;
    while (N < Across && IsDarkLine(Thumb, Rows, FromEnd ? Across - 1 - N : N))
        ++N;
    return N;
}

// A frame: dark lines on all four sides around a part with the picture's
// shape, as some cameras draw the picture into their thumbnail.
std::optional<TRect> FindFrame(const TLumaPlane& Thumb, TPixelSize Shown)
{
    const TRect Inner{DarkLines(Thumb, false, false), DarkLines(Thumb, true, false),
                      Thumb.Width - DarkLines(Thumb, false, true), Thumb.Height - DarkLines(Thumb, true, true)};
    if (Inner.Left < 1 || Inner.Top < 1 || Inner.Right >= Thumb.Width || Inner.Bottom >= Thumb.Height ||
        Inner.Right <= Inner.Left || Inner.Bottom <= Inner.Top ||
        !SameThumbnailShape({Inner.Right - Inner.Left, Inner.Bottom - Inner.Top}, Shown))
        return std::nullopt;
    return Inner;
}

// Where the picture lies in a thumbnail of another shape, and whether the
// bars lie on one side of it only.
struct TBars {
    TRect Area;
    bool OneSide = false;
};

// Where the picture lies in a thumbnail of another shape: between dark rows
// above and below it (or columns left and right), as far as they reach when
// the part between them has the picture's shape; cameras round the bars
// either way, and some leave them uneven. Where the picture itself is dark
// next to a bar, the part of the picture's shape that holds every line that
// is not dark, as near the middle as that allows. Some cameras put the
// whole bar on one side: then the rest must have the picture's shape, since
// a picture that is dark at one edge cannot be told from a bar there.
std::optional<TBars> FindBars(const TLumaPlane& Thumb, TPixelSize Shown)
{
    const bool Rows = int64_t{Shown.Width} * Thumb.Height > int64_t{Thumb.Width} * Shown.Height;
    const int32_t Across = Rows ? Thumb.Height : Thumb.Width; // the side with the bars
    const int32_t Along = Rows ? Thumb.Width : Thumb.Height;
    const int32_t Content = Rows ? RoundedRatio(Thumb.Width, Shown.Height, Shown.Width)
                                 : RoundedRatio(Thumb.Height, Shown.Width, Shown.Height);
    const int32_t Need = Across - Content;
    if (Content < 1 || Need < 2)
        return std::nullopt;

    const int32_t Before = DarkLines(Thumb, Rows, false);
    const int32_t After = DarkLines(Thumb, Rows, true);
    if (Before < 1 && After < 1)
        return std::nullopt;

    int32_t Start = Before;
    int32_t Lines = Across - Before - After;
    const TPixelSize Between = Rows ? TPixelSize{Along, Lines} : TPixelSize{Lines, Along};
    const bool OneSide = Before < 1 || After < 1;
    if (Lines < 1 || !SameThumbnailShape(Between, Shown)) {
        if (OneSide || Lines >= Content)
            return std::nullopt; // more picture between the bars than its shape allows
        Start = std::clamp(Need / 2, std::max(0, Across - After - Content), std::min(Before, Need));
        Lines = Content;
    }
    if (Rows)
        return TBars{TRect{0, Start, Thumb.Width, Start + Lines}, OneSide};
    return TBars{TRect{Start, 0, Start + Lines, Thumb.Height}, OneSide};
}

std::string Figure(double Value, int Decimals)
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
    return Text;
}

std::string SizeText(TPixelSize Size)
{
    return std::to_string(Size.Width) + " x " + std::to_string(Size.Height);
}

struct TComparison {
    double Similarity = -1;
    int Orientation = 1;
    TPictureFit Fit = TPictureFit::Same;
    TRect Area; // in the compared plane
    std::optional<TRect> Part; // of the picture, when not all of it
    int Zoom = 0;              // the thumbnail is tighter by Zoom steps of ZoomStep
    std::shared_ptr<const TJpegImage> Reduced; // that part reduced to the compared area, as stored
};

// Part of the picture (all of it by default) reduced to Size as stored, and
// its luma turned to Way.
struct TReducedPart {
    std::shared_ptr<const TJpegImage> Image;
    TLumaPlane Luma;
};

TReducedPart ReducePart(const TJpegImage& Picture, TPixelSize Size, int Way, std::optional<TRect> Part = std::nullopt)
{
    auto Image = std::make_shared<TJpegImage>();
    Reduce(Picture, Size, *Image, Part);
    return {Image, Orient(LumaOf(*Image), Way)};
}

// A thumbnail up to ZoomSteps x ZoomStep tighter than its picture (the part
// cut off around it, in all) shows it.
constexpr double ZoomStep = 0.0125;
constexpr int ZoomSteps = 4;

// The middle of the picture without Step x ZoomStep of each side's length.
TRect MiddleOf(const TJpegImage& Picture, int Step)
{
    const auto Margin = [Step](int32_t Side) { return static_cast<int32_t>(std::lround(Side * Step * ZoomStep / 2)); };
    const int32_t X = Margin(Picture.Width()), Y = Margin(Picture.Height());
    return TRect{X, Y, Picture.Width() - X, Picture.Height() - Y};
}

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
    std::vector<int> Ways{1};
    if (Orientation >= 2 && Orientation <= 8)
        Ways.push_back(Orientation);

    std::optional<TComparison> Best;
    for (const int Way : Ways) {
        const bool Swap = OrientationSwapsSides(Way);
        const TPixelSize Shown{Swap ? Picture.Height() : Picture.Width(), Swap ? Picture.Width() : Picture.Height()};
        // Where the picture may lie in the thumbnail: all of it, between
        // bars, or inside a frame.
        std::vector<std::pair<TPictureFit, TRect>> Fits;
        if (SameThumbnailShape({Thumb.Width, Thumb.Height}, Shown))
            Fits.emplace_back(TPictureFit::Same, TRect{0, 0, Thumb.Width, Thumb.Height});
        else if (const auto Found = FindBars(Thumb, Shown))
            Fits.emplace_back(Found->OneSide ? TPictureFit::OneBar : TPictureFit::Bars, Found->Area);
        if (const auto Frame = FindFrame(Thumb, Shown))
            Fits.emplace_back(TPictureFit::Frame, *Frame);
        for (const auto& [Fit, Area] : Fits) {
            const TPixelSize AreaSize{Area.Right - Area.Left, Area.Bottom - Area.Top};
            const TPixelSize Stored = Swap ? TPixelSize{AreaSize.Height, AreaSize.Width} : AreaSize;
            const TLumaPlane Part = Thumb.Crop(Area.Left, Area.Top, AreaSize.Width, AreaSize.Height);
            TReducedPart Whole = ReducePart(Picture, Stored, Way);
            TComparison Here{Similarity(Part, Whole.Luma), Way, Fit, Area, std::nullopt, 0, std::move(Whole.Image)};
            // Some cameras make the thumbnail a few per cent tighter than
            // the picture. The middle of the picture is tried only for a
            // thumbnail that fails whole, which is judged whole unless a step
            // passes: it never helps a crop, whose old thumbnail shows more
            // than the picture, not less.
            for (int Step = 1; Step <= ZoomSteps && Here.Similarity < MinThumbnailSimilarity; ++Step) {
                const TRect Middle = MiddleOf(Picture, Step);
                TReducedPart Zoomed = ReducePart(Picture, Stored, Way, Middle);
                const double S = Similarity(Part, Zoomed.Luma);
                if (S >= MinThumbnailSimilarity)
                    Here = TComparison{S, Way, Fit, Area, Middle, Step, std::move(Zoomed.Image)};
            }
            // A bar on one side only counts where the rest shows the picture: a
            // crop whose old thumbnail is dark at one edge is no honest one.
            if (Fit == TPictureFit::OneBar && Here.Similarity < MinThumbnailSimilarity)
                continue;
            if (!Best || Here.Similarity > Best->Similarity)
                Best = Here;
        }
    }
    if (Best || !IsDcfSize({Thumb.Width, Thumb.Height}))
        return Best;
    // A DCF thumbnail cut from the middle only passes as such when it is
    // alike; it never counts as stale, since its shape already tells.
    TComparison Cut{-1, 1, TPictureFit::CentreCut, TRect{0, 0, Thumb.Width, Thumb.Height}, std::nullopt, 0, nullptr};
    for (int Step = 0; Step <= CutSteps; ++Step) {
        const TRect Part = CutAt(Picture.Width(), Picture.Height(), {Thumb.Width, Thumb.Height}, Step, CutSteps);
        TReducedPart Reduced = ReducePart(Picture, {Thumb.Width, Thumb.Height}, 1, Part);
        const double S = Similarity(Thumb, Reduced.Luma);
        if (S > Cut.Similarity)
            Cut = TComparison{S, 1, TPictureFit::CentreCut, Cut.Area, Part, 0, std::move(Reduced.Image)};
    }
    if (Cut.Similarity < MinThumbnailSimilarity)
        return std::nullopt;
    return Cut;
}

// Colour and lightness are compared as the mean of each cell of a grid in
// CIE L*a*b* (D65), so that a recoloured or re-exposed picture shows while
// JPEG's colour noise and a camera's own rendering of the thumbnail do not.
constexpr int ColourCells = 8;

struct TLabCells {
    TLumaPlane L, A, B;
};

double LinearSrgb(uint8_t V)
{
    const double C = V / 255.0;
    return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}

double LabF(double T)
{
    constexpr double Delta = 6.0 / 29.0;
    return T > Delta * Delta * Delta ? std::cbrt(T) : T / (3 * Delta * Delta) + 4.0 / 29.0;
}

// Part of Source (all of it by default) as ColourCells x ColourCells cell
// means, then turned to Way.
TLabCells LabCellsOf(const TJpegImage& Source, std::optional<TRect> Part, int Way = 1)
{
    TJpegImage Cells;
    Reduce(Source, {ColourCells, ColourCells}, Cells, Part);
    TLabCells Lab{TLumaPlane(ColourCells, ColourCells), TLumaPlane(ColourCells, ColourCells),
                  TLumaPlane(ColourCells, ColourCells)};
    for (int32_t Y = 0; Y < ColourCells; ++Y) {
        const uint8_t* Row = Cells.ScanLine(Y);
        for (int32_t X = 0; X < ColourCells; ++X) {
            const double R = LinearSrgb(Row[3 * X]), G = LinearSrgb(Row[3 * X + 1]), B = LinearSrgb(Row[3 * X + 2]);
            const double Fx = LabF((0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047);
            const double Fy = LabF(0.2126 * R + 0.7152 * G + 0.0722 * B);
            const double Fz = LabF((0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883);
            Lab.L.At(X, Y) = static_cast<float>(116 * Fy - 16);
            Lab.A.At(X, Y) = static_cast<float>(500 * (Fx - Fy));
            Lab.B.At(X, Y) = static_cast<float>(200 * (Fy - Fz));
        }
    }
    return {Orient(Lab.L, Way), Orient(Lab.A, Way), Orient(Lab.B, Way)};
}

// The largest colour difference (CIE76) between a cell of the thumbnail and
// the same cell of the picture, lightness only where the picture's colours
// are not to be trusted; and over all cells, how much of the difference is
// lightness (signed: the thumbnail's L* less the picture's) and how much the
// a*b* part, to say which changed.
struct TColourDifference {
    double Largest = 0;
    double Lightness = 0;
    double Chroma = 0;
};

TColourDifference ColourDifference(const TLabCells& Thumb, const TLabCells& Picture, bool LightnessOnly)
{
    TColourDifference D;
    const size_t Cells = Thumb.L.Samples.size();
    for (size_t I = 0; I < Cells; ++I) {
        const double L = Thumb.L.Samples[I] - Picture.L.Samples[I];
        const double Chroma = LightnessOnly ? 0 : std::hypot(Thumb.A.Samples[I] - Picture.A.Samples[I],
                                                              Thumb.B.Samples[I] - Picture.B.Samples[I]);
        D.Largest = std::max(D.Largest, std::hypot(L, Chroma));
        D.Lightness += L / static_cast<double>(Cells);
        D.Chroma += Chroma / static_cast<double>(Cells);
    }
    return D;
}

// The embedded picture's luma at the size it is compared at.
TLumaPlane ComparedLuma(const TJpegImage& Embedded)
{
    const TPixelSize Size{Embedded.Width(), Embedded.Height()};
    const int32_t LongSide = std::max(Size.Width, Size.Height);
    if (LongSide <= MaxCompareSide && Embedded.BitmapWidth() == Size.Width && Embedded.BitmapHeight() == Size.Height)
        return LumaOf(Embedded);
    return ReducedLuma(Embedded, ThumbnailSize(Size.Width, Size.Height, std::min(LongSide, MaxCompareSide)));
}

// The way and the fit that gave a comparison's figure, in words.
std::string HowItFits(const TComparison& C)
{
    std::string Text;
    if (C.Orientation != 1)
        Text += ", thumbnail as shown with orientation " + std::to_string(C.Orientation);
    switch (C.Fit) {
    case TPictureFit::Same: break;
    case TPictureFit::Bars: Text += ", dark bars"; break;
    case TPictureFit::OneBar: Text += ", a dark bar on one side"; break;
    case TPictureFit::CentreCut: Text += ", the middle of the picture"; break;
    case TPictureFit::Frame: Text += ", a dark frame"; break;
    }
    if (C.Zoom > 0) {
        char Percent[16];
        std::snprintf(Percent, sizeof Percent, "%g", 100 * C.Zoom * ZoomStep);
        Text += std::string(", ") + Percent + " % tighter";
    }
    return Text;
}

// Area of a W x H plane in the pixels of Size.
TRect Scaled(const TRect& Area, int32_t W, int32_t H, TPixelSize Size)
{
    return TRect{RoundedRatio(Area.Left, Size.Width, W), RoundedRatio(Area.Top, Size.Height, H),
                 RoundedRatio(Area.Right, Size.Width, W), RoundedRatio(Area.Bottom, Size.Height, H)};
}

} // namespace

bool SameThumbnailShape(TPixelSize Thumb, TPixelSize Shown)
{
    const int64_t ThumbSide = int64_t{Thumb.Width} * Shown.Height;
    const int64_t ShownSide = int64_t{Thumb.Height} * Shown.Width;
    const int64_t Off = std::llabs(ThumbSide - ShownSide);
    return Off <= std::max(Shown.Width, Shown.Height) ||
           static_cast<double>(Off) <= ShapeTolerance * static_cast<double>(std::min(ThumbSide, ShownSide));
}

const char* AuditClassName(TAuditClass Class)
{
    switch (Class) {
    case TAuditClass::Ok: return "ok";
    case TAuditClass::Stale: return "stale";
    case TAuditClass::Missing: return "missing";
    case TAuditClass::Mismatch: return "mismatch";
    case TAuditClass::Damaged: return "damaged";
    }
    return "?";
}

const char* DamageReason(TJpegDamage Damage)
{
    switch (Damage) {
    case TJpegDamage::None: return "";
    case TJpegDamage::EndsEarly: return "the picture data end early";
    case TJpegDamage::Corrupt: return "the picture data are corrupt";
    }
    return "";
}

int ShownOrientation(const TExifData& Exif)
{
    for (int I = 0; I < Exif.IFD0.Count(); ++I) {
        const TCustomIFDField* Field = Exif.IFD0.GetField(I);
        if (Field->Tag != tagOrientation || Field->GetCount() < 1 || !Field->GetData())
            continue;
        if (const auto* S = dynamic_cast<const TIFDField_SHORT*>(Field))
            return S->Values[0];
        if (const auto* L = dynamic_cast<const TIFDField_LONG*>(Field))
            return static_cast<int>(std::min<uint32_t>(L->Values[0], 9));
    }
    return 1;
}

void LoadEmbeddedPicture(TJpegImage& Embedded, TStream& Stream)
{
    Embedded.LoadFromStream(Stream, [](TPixelSize Full) {
        return ThumbnailSize(Full.Width, Full.Height, std::min(std::max(Full.Width, Full.Height), MaxCompareSide));
    });
}

int32_t PictureSideFor(const TJpegImage& Embedded)
{
    return std::min(std::max(Embedded.Width(), Embedded.Height()), MaxCompareSide);
}

TPictureVerdict JudgeEmbeddedPicture(const TJpegImage& Picture, int Orientation, const TJpegImage& Embedded)
{
    TPictureVerdict Verdict;
    const TPixelSize Size{Embedded.Width(), Embedded.Height()};
    const TLumaPlane Thumb = ComparedLuma(Embedded);
    const auto Best = Compare(Picture, Thumb, Orientation);
    if (!Best) {
        Verdict.Class = TAuditClass::Mismatch;
        // A picture turned by its pixels keeps the thumbnail of its old
        // orientation, bars and all: no crop to look for.
        const TPixelSize Turned{Picture.Height(), Picture.Width()};
        Verdict.TurnedFits = Turned.Width != Turned.Height &&
                             (SameThumbnailShape(Size, Turned) || FindBars(Thumb, Turned).has_value());
        const TPixelSize Expected = ThumbnailSize(Picture.Width(), Picture.Height(), std::max(Size.Width, Size.Height));
        Verdict.Reason = "thumbnail " + SizeText(Size) + " for a picture of " +
                         SizeText({Picture.Width(), Picture.Height()}) + " (" + SizeText(Expected) + " expected)";
        return Verdict;
    }
    Verdict.Compared = true;
    Verdict.Similarity = Best->Similarity;
    Verdict.Orientation = Best->Orientation;
    Verdict.Fit = Best->Fit;
    Verdict.Area = Scaled(Best->Area, Thumb.Width, Thumb.Height, Size);
    const bool Alike = Best->Similarity >= MinThumbnailSimilarity;
    Verdict.Class = Alike ? TAuditClass::Ok : TAuditClass::Stale;
    Verdict.Reason = "similarity " + Figure(Best->Similarity, 3) + (Alike ? " >= " : " < ") +
                     Figure(MinThumbnailSimilarity, 2) + HowItFits(*Best);
    // Alike in structure: the colours and the lightness decide.
    const TLabCells ThumbCells = LabCellsOf(Embedded, Verdict.Area);
    const auto ColourAgainst = [&](std::optional<TRect> Part) {
        return ColourDifference(ThumbCells, LabCellsOf(Picture, Part, Best->Orientation), Picture.FromInks());
    };
    // The picture's part as compared, already reduced: its cells cost little.
    TColourDifference Colour = ColourDifference(ThumbCells, LabCellsOf(*Best->Reduced, std::nullopt, Best->Orientation),
                                                Picture.FromInks());
    // A tighter thumbnail's cells are those of the picture's middle: where
    // sharp edges cross the cells, the nearest step decides.
    for (int Step = 1; Step <= ZoomSteps && Colour.Largest >= MaxColourDifference && Best->Fit != TPictureFit::CentreCut;
         ++Step) {
        const TColourDifference Middle = ColourAgainst(MiddleOf(Picture, Step));
        if (Middle.Largest < Colour.Largest)
            Colour = Middle;
    }
    Verdict.ColourCompared = true;
    Verdict.ColourDifference = Colour.Largest;
    if (Alike && Colour.Largest >= MaxColourDifference) {
        Verdict.Class = TAuditClass::Stale;
        Verdict.Change = std::abs(Colour.Lightness) <= Colour.Chroma ? TColourChange::Colours
                         : Colour.Lightness > 0                  ? TColourChange::Brighter
                                                                 : TColourChange::Darker;
        Verdict.Reason = std::string(Verdict.Change == TColourChange::Colours    ? "the thumbnail has other colours"
                                     : Verdict.Change == TColourChange::Brighter ? "the thumbnail is brighter"
                                                                                 : "the thumbnail is darker") +
                         " (colour difference " + Figure(Colour.Largest, 1) + " >= " +
                         Figure(MaxColourDifference, 1) + ", " + Verdict.Reason + ")";
    }
    return Verdict;
}

TThumbnailAudit AuditThumbnail(TMemoryStream& Stream, TJpegImage* Decoded, int32_t BareSide)
{
    TThumbnailAudit Audit;
    TExifData Exif;
    Stream.SetPosition(0);
    TJpegImage Thumb;
    try {
        Exif.LoadFromStream(Stream); // no Exif block: no thumbnail
    } catch (const std::exception& E) {
        // A thumbnail that points past its block is as good as none; the
        // picture still decides whether the file can be read.
        Exif.Thumbnail.Clear();
        Audit.Reason = std::string("the Exif block does not read: ") + E.what();
        Audit.Absence = TThumbnailAbsence::Unreadable;
    }
    if (Audit.Reason.empty() && Exif.Thumbnail.Size() == 0) {
        Audit.Absence = Exif.ThumbnailOutsideBlock ? TThumbnailAbsence::PastBlock : TThumbnailAbsence::NoThumbnail;
        Audit.Reason = Exif.ThumbnailOutsideBlock ? "the thumbnail runs past the Exif block" : "no thumbnail";
    } else if (Audit.Reason.empty()) {
        try {
            Exif.Thumbnail.SetPosition(0);
            LoadEmbeddedPicture(Thumb, Exif.Thumbnail);
            if (Thumb.Empty())
                Audit.Reason = "the thumbnail does not decode: no picture";
        } catch (const std::exception& E) {
            Audit.Reason = std::string("the thumbnail does not decode: ") + E.what();
        }
        if (!Audit.Reason.empty())
            Audit.Absence = TThumbnailAbsence::Unreadable;
    }
    const bool HasThumb = Audit.Absence == TThumbnailAbsence::None;

    // The picture decoded as the update decodes it for a thumbnail of this
    // size; without a thumbnail, for BareSide (the decode test).
    TJpegImage Local;
    TJpegImage& Reduced = Decoded ? *Decoded : Local;
    Stream.SetPosition(0);
    LoadPictureForThumbnail(Reduced, Stream, HasThumb ? PictureSideFor(Thumb) : std::max(BareSide, 1));
    Stream.SetPosition(0);
    if (Reduced.Empty())
        throw EJpegError("no picture");
    Audit.Picture = {Reduced.Width(), Reduced.Height()};
    if (HasThumb)
        Audit.Thumbnail = {Thumb.Width(), Thumb.Height()};
    Audit.Damage = Reduced.Damage();
    if (Audit.Damage != TJpegDamage::None) {
        Audit.Class = TAuditClass::Damaged;
        Audit.Reason = DamageReason(Audit.Damage);
        return Audit;
    }
    if (!HasThumb)
        return Audit;

    const TPictureVerdict Verdict = JudgeEmbeddedPicture(Reduced, ShownOrientation(Exif), Thumb);
    Audit.Class = Verdict.Class;
    Audit.Compared = Verdict.Compared;
    Audit.Similarity = Verdict.Similarity;
    Audit.ColourDifference = Verdict.ColourDifference;
    Audit.Change = Verdict.Change;
    Audit.TurnedFits = Verdict.TurnedFits;
    Audit.Reason = Verdict.Reason;
    return Audit;
}
