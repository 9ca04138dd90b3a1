#include "jpeg/Similarity.h"

#include <algorithm>
#include <array>
#include <cmath>

TLumaPlane::TLumaPlane(int32_t AWidth, int32_t AHeight)
    : Width(AWidth), Height(AHeight), Samples(static_cast<size_t>(std::max(AWidth, 0)) * std::max(AHeight, 0))
{
}

TLumaPlane TLumaPlane::Crop(int32_t Left, int32_t Top, int32_t AWidth, int32_t AHeight) const
{
    TLumaPlane Out(AWidth, AHeight);
    for (int32_t Y = 0; Y < AHeight; ++Y)
        for (int32_t X = 0; X < AWidth; ++X)
            Out.At(X, Y) = At(Left + X, Top + Y);
    return Out;
}

bool OrientationSwapsSides(int Orientation)
{
    return Orientation >= 5 && Orientation <= 8;
}

TLumaPlane Orient(const TLumaPlane& Plane, int Orientation)
{
    const int32_t W = Plane.Width;
    const int32_t H = Plane.Height;
    const bool Swap = OrientationSwapsSides(Orientation);
    TLumaPlane Out(Swap ? H : W, Swap ? W : H);
    for (int32_t Y = 0; Y < Out.Height; ++Y) {
        for (int32_t X = 0; X < Out.Width; ++X) {
            // Where the shown pixel (x, y) is stored.
            int32_t Sx = X, Sy = Y;
            switch (Orientation) {
            case 2: Sx = W - 1 - X; break;
            case 3: Sx = W - 1 - X; Sy = H - 1 - Y; break;
            case 4: Sy = H - 1 - Y; break;
            case 5: Sx = Y; Sy = X; break;
            case 6: Sx = Y; Sy = H - 1 - X; break;
            case 7: Sx = W - 1 - Y; Sy = H - 1 - X; break;
            case 8: Sx = W - 1 - Y; Sy = X; break;
            default: break;
            }
            Out.At(X, Y) = Plane.At(Sx, Sy);
        }
    }
    return Out;
}

namespace {

// The 11-tap Gaussian of sigma 1.5 that SSIM is usually computed with.
constexpr int Radius = 5;

std::array<double, 2 * Radius + 1> GaussianTaps()
{
    std::array<double, 2 * Radius + 1> Taps{};
    double Sum = 0;
    for (int I = -Radius; I <= Radius; ++I)
        Sum += Taps[I + Radius] = std::exp(-(I * I) / (2 * 1.5 * 1.5));
    for (double& T : Taps)
        T /= Sum;
    return Taps;
}

// Gaussian blur of a plane given as a function of (x, y), edges repeated.
template <class F>
std::vector<double> Blur(int32_t W, int32_t H, F Sample)
{
    static const auto Taps = GaussianTaps();
    std::vector<double> Rows(static_cast<size_t>(W) * H);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
            double S = 0;
            for (int I = -Radius; I <= Radius; ++I)
                S += Taps[I + Radius] * Sample(std::clamp(X + I, 0, W - 1), Y);
            Rows[static_cast<size_t>(Y) * W + X] = S;
        }
    std::vector<double> Out(Rows.size());
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
            double S = 0;
            for (int I = -Radius; I <= Radius; ++I)
                S += Taps[I + Radius] * Rows[static_cast<size_t>(std::clamp(Y + I, 0, H - 1)) * W + X];
            Out[static_cast<size_t>(Y) * W + X] = S;
        }
    return Out;
}

// Below this local deviation a window counts as flat: the scale of SSIM's own
// contrast constant (3 % of the range), which two such windows' structure
// term is mostly made of.
constexpr double FlatDeviation = 0.03 * 255;

} // namespace

TLumaPlane Shrink(const TLumaPlane& Plane, int32_t LongSide)
{
    const int32_t Longest = std::max(Plane.Width, Plane.Height);
    if (Longest <= LongSide || LongSide < 1)
        return Plane;
    const int32_t W = std::max<int32_t>(1, static_cast<int32_t>(int64_t{Plane.Width} * LongSide / Longest));
    const int32_t H = std::max<int32_t>(1, static_cast<int32_t>(int64_t{Plane.Height} * LongSide / Longest));
    // Each sample counts for the cell it falls in: a box average.
    std::vector<double> Sum(static_cast<size_t>(W) * H);
    std::vector<int32_t> Count(Sum.size());
    for (int32_t Y = 0; Y < Plane.Height; ++Y) {
        const size_t Row = static_cast<size_t>(int64_t{Y} * H / Plane.Height) * W;
        for (int32_t X = 0; X < Plane.Width; ++X) {
            const size_t Cell = Row + static_cast<size_t>(int64_t{X} * W / Plane.Width);
            Sum[Cell] += Plane.At(X, Y);
            ++Count[Cell];
        }
    }
    TLumaPlane Out(W, H);
    for (size_t I = 0; I < Sum.size(); ++I)
        Out.Samples[I] = static_cast<float>(Sum[I] / std::max(Count[I], 1));
    return Out;
}

double StructuralSimilarity(const TLumaPlane& A, const TLumaPlane& B, int Regions)
{
    if (A.Width != B.Width || A.Height != B.Height || A.Empty() || Regions < 1)
        return 0;
    const int32_t W = A.Width;
    const int32_t H = A.Height;
    const auto MuA = Blur(W, H, [&](int32_t X, int32_t Y) { return double(A.At(X, Y)); });
    const auto MuB = Blur(W, H, [&](int32_t X, int32_t Y) { return double(B.At(X, Y)); });
    const auto Aa = Blur(W, H, [&](int32_t X, int32_t Y) { return double(A.At(X, Y)) * A.At(X, Y); });
    const auto Bb = Blur(W, H, [&](int32_t X, int32_t Y) { return double(B.At(X, Y)) * B.At(X, Y); });
    const auto Ab = Blur(W, H, [&](int32_t X, int32_t Y) { return double(A.At(X, Y)) * B.At(X, Y); });

    constexpr double C1 = (0.01 * 255) * (0.01 * 255);
    constexpr double C2 = (0.03 * 255) * (0.03 * 255);
    constexpr double Flat = FlatDeviation * FlatDeviation;
    // The SSIM map, summed per region of a Regions x Regions grid.
    std::vector<double> RegionSum(static_cast<size_t>(Regions) * Regions);
    std::vector<int64_t> RegionCount(RegionSum.size());
    for (int32_t Y = 0; Y < H; ++Y) {
        for (int32_t X = 0; X < W; ++X) {
            const size_t I = static_cast<size_t>(Y) * W + X;
            const double VarA = Aa[I] - MuA[I] * MuA[I];
            const double VarB = Bb[I] - MuB[I] * MuB[I];
            const double Cov = Ab[I] - MuA[I] * MuB[I];
            const double Luminance = (2 * MuA[I] * MuB[I] + C1) / (MuA[I] * MuA[I] + MuB[I] * MuB[I] + C1);
            // Where both windows are nearly flat (snow, sky, a wall), what
            // structure they have is noise: only their brightness counts.
            // A window with structure in either image counts in full.
            const double Ssim =
                VarA < Flat && VarB < Flat ? Luminance : Luminance * (2 * Cov + C2) / (VarA + VarB + C2);
            const size_t Region = static_cast<size_t>(int64_t{Y} * Regions / H) * Regions +
                                  static_cast<size_t>(int64_t{X} * Regions / W);
            RegionSum[Region] += Ssim;
            ++RegionCount[Region];
        }
    }
    double Lowest = 1;
    for (size_t R = 0; R < RegionSum.size(); ++R)
        if (RegionCount[R] > 0)
            Lowest = std::min(Lowest, RegionSum[R] / static_cast<double>(RegionCount[R]));
    return Lowest;
}
