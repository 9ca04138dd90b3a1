#pragma once
// Helpers for the picture and thumbnail tests: pictures made in the test,
// JPEG files written straight with libjpeg (colour spaces our encoder never
// writes), an independent marker walk, and PSNR.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "common/MarkerWalk.h"
#include "common/TestUtil.h"
#include "platform/JpegImage.h"

namespace jpegtest {

using testutil::Bytes;

// A picture of the given size whose pixels come from Pixel(x, y, channel).
template <class F>
void Paint(TJpegImage& P, int32_t W, int32_t H, F Pixel)
{
    P.SetWidth(W);
    P.SetHeight(H);
    for (int32_t Y = 0; Y < H; ++Y) {
        uint8_t* Row = P.ScanLine(Y);
        for (int32_t X = 0; X < W; ++X)
            for (int C = 0; C < 3; ++C)
                Row[X * 3 + C] = static_cast<uint8_t>(Pixel(X, Y, C));
    }
}

// Smooth gradients with some texture: something a photo might show.
inline int Scene(int32_t X, int32_t Y, int C)
{
    const double V = 128 + 60 * std::sin(X * 0.05 + C) + 40 * std::cos(Y * 0.07 - C) + 20 * std::sin((X + Y) * 0.5);
    return std::clamp(static_cast<int>(V), 0, 255);
}

// Deterministic noise, the worst case for a JPEG encoder.
inline int Noise(int32_t X, int32_t Y, int C)
{
    uint32_t H = uint32_t(X) * 73856093u ^ uint32_t(Y) * 19349663u ^ uint32_t(C) * 83492791u;
    H ^= H >> 13;
    H *= 0x5bd1e995u;
    H ^= H >> 15;
    return int(H & 0xFF);
}

inline Bytes Encode(TJpegImage& P, int Quality = 90)
{
    TMemoryStream S;
    P.SetCompressionQuality(Quality);
    P.SaveToStream(S);
    return testutil::StreamBytes(S);
}

template <class F>
Bytes MakeJpeg(int32_t W, int32_t H, F Pixel, int Quality = 90)
{
    TJpegImage P;
    Paint(P, W, H, Pixel);
    return Encode(P, Quality);
}

struct TRawOptions {
    J_COLOR_SPACE InSpace = JCS_RGB;
    int Components = 3;
    J_COLOR_SPACE FileSpace = JCS_YCbCr;
    bool Progressive = false;
    int RestartRows = 0;
    bool AdobeMarker = true; // libjpeg's default for CMYK and YCCK
    int Quality = 95;
};

// H rows of W pixels compressed by libjpeg itself: Setup adjusts the
// parameters after the defaults, RowAt(Y) gives row Y.
template <class TSetup, class TRowAt>
Bytes Compress(int W, int H, int Components, J_COLOR_SPACE InSpace, TSetup Setup, TRowAt RowAt)
{
    jpeg_compress_struct C{};
    jpeg_error_mgr Err{};
    C.err = jpeg_std_error(&Err);
    jpeg_create_compress(&C);
    unsigned char* Out = nullptr;
    unsigned long Size = 0;
    jpeg_mem_dest(&C, &Out, &Size);
    C.image_width = JDIMENSION(W);
    C.image_height = JDIMENSION(H);
    C.input_components = Components;
    C.in_color_space = InSpace;
    jpeg_set_defaults(&C);
    Setup(C);
    jpeg_start_compress(&C, TRUE);
    while (C.next_scanline < C.image_height) {
        JSAMPROW Row = const_cast<JSAMPLE*>(RowAt(C.next_scanline));
        jpeg_write_scanlines(&C, &Row, 1);
    }
    jpeg_finish_compress(&C);
    Bytes Result(Out, Out + Size);
    jpeg_destroy_compress(&C);
    std::free(Out);
    return Result;
}

// Writes Samples (Components bytes per pixel) with libjpeg itself.
inline Bytes EncodeRaw(const Bytes& Samples, int W, int H, const TRawOptions& O)
{
    const auto Setup = [&O](jpeg_compress_struct& C) {
        jpeg_set_colorspace(&C, O.FileSpace);
        jpeg_set_quality(&C, O.Quality, TRUE);
        C.write_Adobe_marker = O.AdobeMarker ? TRUE : FALSE;
        C.restart_in_rows = O.RestartRows;
        if (O.Progressive)
            jpeg_simple_progression(&C);
    };
    return Compress(W, H, O.Components, O.InSpace, Setup,
                    [&](JDIMENSION Y) { return Samples.data() + size_t(Y) * W * O.Components; });
}

// A large picture made quickly: libjpeg gets a handful of distinct rows
// (smooth across, changing down) instead of a whole bitmap.
inline Bytes StripedJpeg(int W, int H, int Quality = 50)
{
    constexpr int Kinds = 8;
    std::vector<Bytes> Rows(Kinds, Bytes(size_t(W) * 3));
    for (int K = 0; K < Kinds; ++K)
        for (int X = 0; X < W; ++X)
            for (int Ch = 0; Ch < 3; ++Ch)
                Rows[size_t(K)][size_t(X) * 3 + Ch] = uint8_t((X * 255 / std::max(W - 1, 1) + K * 30 + Ch * 60) & 0xFF);
    return Compress(
        W, H, 3, JCS_RGB, [Quality](jpeg_compress_struct& C) { jpeg_set_quality(&C, Quality, TRUE); },
        [&](JDIMENSION Y) { return Rows[size_t(Y) * Kinds / size_t(H)].data(); });
}

// One marker of a JPEG file up to and including SOS, found by an independent
// walk: its code, the offset of the FF right before the code, its payload.
struct TMarker {
    uint8_t Code = 0;
    size_t Offset = 0;
    Bytes Payload;
};

// The markers from SOI through SOS (stops there); empty when the walk fails:
// stray bytes, a broken length field, or no SOS with a whole header.
inline std::vector<TMarker> Markers(const Bytes& F)
{
    const markerwalk::TWalk W = markerwalk::Walk(F);
    if (!W.ReachedSos() || W.Sos()->Length == 0)
        return {};
    std::vector<TMarker> Out;
    for (const markerwalk::TMarker& Marker : W.Markers)
        Out.push_back({Marker.Code, Marker.Offset, Bytes(F.begin() + long(Marker.Begin), F.begin() + long(Marker.End))});
    return Out;
}

inline const TMarker* FindMarker(const std::vector<TMarker>& M, uint8_t Code)
{
    for (const auto& Marker : M)
        if (Marker.Code == Code)
            return &Marker;
    return nullptr;
}

// Peak signal-to-noise ratio of two bitmaps of the same size, in dB.
inline double Psnr(const TJpegImage& A, const TJpegImage& B)
{
    EXPECT_EQ(A.BitmapWidth(), B.BitmapWidth());
    EXPECT_EQ(A.BitmapHeight(), B.BitmapHeight());
    double Sum = 0;
    const size_t N = size_t(A.BitmapWidth()) * 3;
    for (int32_t Y = 0; Y < A.BitmapHeight(); ++Y) {
        const uint8_t* RowA = A.ScanLine(Y);
        const uint8_t* RowB = B.ScanLine(Y);
        for (size_t I = 0; I < N; ++I) {
            const double D = double(RowA[I]) - double(RowB[I]);
            Sum += D * D;
        }
    }
    const double Mse = Sum / (double(N) * A.BitmapHeight());
    return Mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / Mse);
}

inline void Decode(TJpegImage& P, const Bytes& B)
{
    TMemoryStream S;
    testutil::Fill(S, B);
    P.LoadFromStream(S);
}

} // namespace jpegtest
