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
    TLumaPlane out(AWidth, AHeight);
    for (int32_t y = 0; y < AHeight; ++y)
        for (int32_t x = 0; x < AWidth; ++x)
            out.At(x, y) = At(Left + x, Top + y);
    return out;
}

bool OrientationSwapsSides(int Orientation)
{
    return Orientation >= 5 && Orientation <= 8;
}

TLumaPlane Orient(const TLumaPlane& Plane, int Orientation)
{
    const int32_t W = Plane.Width;
    const int32_t H = Plane.Height;
    const bool swap = OrientationSwapsSides(Orientation);
    TLumaPlane out(swap ? H : W, swap ? W : H);
    for (int32_t y = 0; y < out.Height; ++y) {
        for (int32_t x = 0; x < out.Width; ++x) {
            // Where the shown pixel (x, y) is stored.
            int32_t sx = x, sy = y;
            switch (Orientation) {
            case 2: sx = W - 1 - x; break;
            case 3: sx = W - 1 - x; sy = H - 1 - y; break;
            case 4: sy = H - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = H - 1 - x; break;
            case 7: sx = W - 1 - y; sy = H - 1 - x; break;
            case 8: sx = W - 1 - y; sy = x; break;
            default: break;
            }
            out.At(x, y) = Plane.At(sx, sy);
        }
    }
    return out;
}

namespace {

// The 11-tap Gaussian of sigma 1.5 that SSIM is usually computed with.
constexpr int Radius = 5;

std::array<double, 2 * Radius + 1> GaussianTaps()
{
    std::array<double, 2 * Radius + 1> taps{};
    double sum = 0;
    for (int i = -Radius; i <= Radius; ++i)
        sum += taps[i + Radius] = std::exp(-(i * i) / (2 * 1.5 * 1.5));
    for (double& t : taps)
        t /= sum;
    return taps;
}

// Gaussian blur of a plane given as a function of (x, y), edges repeated.
template <class F>
std::vector<double> Blur(int32_t W, int32_t H, F Sample)
{
    static const auto taps = GaussianTaps();
    std::vector<double> rows(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -Radius; i <= Radius; ++i)
                s += taps[i + Radius] * Sample(std::clamp(x + i, 0, W - 1), y);
            rows[static_cast<size_t>(y) * W + x] = s;
        }
    std::vector<double> out(rows.size());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -Radius; i <= Radius; ++i)
                s += taps[i + Radius] * rows[static_cast<size_t>(std::clamp(y + i, 0, H - 1)) * W + x];
            out[static_cast<size_t>(y) * W + x] = s;
        }
    return out;
}

} // namespace

TLumaPlane Shrink(const TLumaPlane& Plane, int32_t LongSide)
{
    const int32_t longest = std::max(Plane.Width, Plane.Height);
    if (longest <= LongSide || LongSide < 1)
        return Plane;
    const int32_t W = std::max<int32_t>(1, static_cast<int32_t>(int64_t{Plane.Width} * LongSide / longest));
    const int32_t H = std::max<int32_t>(1, static_cast<int32_t>(int64_t{Plane.Height} * LongSide / longest));
    // Each sample counts for the cell it falls in: a box average.
    std::vector<double> sum(static_cast<size_t>(W) * H);
    std::vector<int32_t> count(sum.size());
    for (int32_t y = 0; y < Plane.Height; ++y) {
        const size_t row = static_cast<size_t>(int64_t{y} * H / Plane.Height) * W;
        for (int32_t x = 0; x < Plane.Width; ++x) {
            const size_t cell = row + static_cast<size_t>(int64_t{x} * W / Plane.Width);
            sum[cell] += Plane.At(x, y);
            ++count[cell];
        }
    }
    TLumaPlane out(W, H);
    for (size_t i = 0; i < sum.size(); ++i)
        out.Samples[i] = static_cast<float>(sum[i] / std::max(count[i], 1));
    return out;
}

double StructuralSimilarity(const TLumaPlane& A, const TLumaPlane& B, int Regions)
{
    if (A.Width != B.Width || A.Height != B.Height || A.Empty() || Regions < 1)
        return 0;
    const int32_t W = A.Width;
    const int32_t H = A.Height;
    const auto muA = Blur(W, H, [&](int32_t x, int32_t y) { return double(A.At(x, y)); });
    const auto muB = Blur(W, H, [&](int32_t x, int32_t y) { return double(B.At(x, y)); });
    const auto aa = Blur(W, H, [&](int32_t x, int32_t y) { return double(A.At(x, y)) * A.At(x, y); });
    const auto bb = Blur(W, H, [&](int32_t x, int32_t y) { return double(B.At(x, y)) * B.At(x, y); });
    const auto ab = Blur(W, H, [&](int32_t x, int32_t y) { return double(A.At(x, y)) * B.At(x, y); });

    constexpr double C1 = (0.01 * 255) * (0.01 * 255);
    constexpr double C2 = (0.03 * 255) * (0.03 * 255);
    // The SSIM map, summed per region of a Regions x Regions grid.
    std::vector<double> regionSum(static_cast<size_t>(Regions) * Regions);
    std::vector<int64_t> regionCount(regionSum.size());
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            const double varA = aa[i] - muA[i] * muA[i];
            const double varB = bb[i] - muB[i] * muB[i];
            const double cov = ab[i] - muA[i] * muB[i];
            const double ssim = ((2 * muA[i] * muB[i] + C1) * (2 * cov + C2)) /
                                ((muA[i] * muA[i] + muB[i] * muB[i] + C1) * (varA + varB + C2));
            const size_t region = static_cast<size_t>(int64_t{y} * Regions / H) * Regions +
                                  static_cast<size_t>(int64_t{x} * Regions / W);
            regionSum[region] += ssim;
            ++regionCount[region];
        }
    }
    double lowest = 1;
    for (size_t r = 0; r < regionSum.size(); ++r)
        if (regionCount[r] > 0)
            lowest = std::min(lowest, regionSum[r] / static_cast<double>(regionCount[r]));
    return lowest;
}
