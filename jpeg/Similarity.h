#pragma once
// How alike two small greyscale pictures are: the structural similarity
// (SSIM) of their luma, the measure the thumbnail audit decides by. Pure
// arithmetic on planes of samples; no picture decoding here.

#include <cstddef>
#include <cstdint>
#include <vector>

// A plane of luma samples (0 .. 255), row by row.
struct TLumaPlane {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<float> Samples;

    TLumaPlane() = default;
    TLumaPlane(int32_t AWidth, int32_t AHeight);

    float At(int32_t X, int32_t Y) const { return Samples[static_cast<size_t>(Y) * Width + X]; }
    float& At(int32_t X, int32_t Y) { return Samples[static_cast<size_t>(Y) * Width + X]; }
    bool Empty() const { return Width <= 0 || Height <= 0; }

    // The Width x Height part whose top left corner is (Left, Top); the
    // rectangle must lie inside the plane.
    TLumaPlane Crop(int32_t Left, int32_t Top, int32_t AWidth, int32_t AHeight) const;
};

// The eight Exif orientations as operations on the stored pixels: the plane
// as it is shown when the Orientation tag has this value (1 .. 8; anything
// else leaves it as it is). 5 to 8 swap width and height.
TLumaPlane Orient(const TLumaPlane& Plane, int Orientation);
bool OrientationSwapsSides(int Orientation);

// The plane reduced so that its long side is at most LongSide (area average);
// smaller planes come back as they are.
TLumaPlane Shrink(const TLumaPlane& Plane, int32_t LongSide);

// SSIM of two planes of the same size, with Gaussian windows (sigma 1.5) and
// the usual constants for 8-bit samples: 1 for equal planes, near 0 for
// unrelated ones, below 0 for inverted ones. The map is averaged over each
// region of a Regions x Regions grid and the lowest region's mean counts, so
// that one part that differs is not outvoted by flat parts (sky) that are
// alike in any two photos. Where the windows of both planes are nearly flat
// (a local deviation below 3 % of the range: snow, sky, a wall), what
// structure they have is noise, and only their brightness is compared; a
// window with structure in either plane counts in full. Windows at the border
// repeat the edge samples, so planes of any size down to one pixel can be
// compared. 0 for planes of different sizes.
double StructuralSimilarity(const TLumaPlane& A, const TLumaPlane& B, int Regions = 1);
