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
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = P.ScanLine(y);
        for (int32_t x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = static_cast<uint8_t>(Pixel(x, y, c));
    }
}

// Smooth gradients with some texture: something a photo might show.
inline int Scene(int32_t x, int32_t y, int c)
{
    const double v = 128 + 60 * std::sin(x * 0.05 + c) + 40 * std::cos(y * 0.07 - c) + 20 * std::sin((x + y) * 0.5);
    return std::clamp(static_cast<int>(v), 0, 255);
}

// Deterministic noise, the worst case for a JPEG encoder.
inline int Noise(int32_t x, int32_t y, int c)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return int(h & 0xFF);
}

inline Bytes Encode(TJpegImage& P, int Quality = 90)
{
    TMemoryStream s;
    P.SetCompressionQuality(Quality);
    P.SaveToStream(s);
    return testutil::StreamBytes(s);
}

template <class F>
Bytes MakeJpeg(int32_t W, int32_t H, F Pixel, int Quality = 90)
{
    TJpegImage p;
    Paint(p, W, H, Pixel);
    return Encode(p, Quality);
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

// Writes Samples (Components bytes per pixel) with libjpeg itself.
inline Bytes EncodeRaw(const Bytes& Samples, int W, int H, const TRawOptions& O)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(W);
    c.image_height = JDIMENSION(H);
    c.input_components = O.Components;
    c.in_color_space = O.InSpace;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, O.FileSpace);
    jpeg_set_quality(&c, O.Quality, TRUE);
    c.write_Adobe_marker = O.AdobeMarker ? TRUE : FALSE;
    c.restart_in_rows = O.RestartRows;
    if (O.Progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(Samples.data()) + size_t(c.next_scanline) * W * O.Components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes result(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return result;
}

// A large picture made quickly: libjpeg gets a handful of distinct rows
// (smooth across, changing down) instead of a whole bitmap.
inline Bytes StripedJpeg(int W, int H, int Quality = 50)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(W);
    c.image_height = JDIMENSION(H);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, Quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    constexpr int Kinds = 8;
    std::vector<Bytes> rows(Kinds, Bytes(size_t(W) * 3));
    for (int k = 0; k < Kinds; ++k)
        for (int x = 0; x < W; ++x)
            for (int ch = 0; ch < 3; ++ch)
                rows[size_t(k)][size_t(x) * 3 + ch] = uint8_t((x * 255 / std::max(W - 1, 1) + k * 30 + ch * 60) & 0xFF);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = rows[size_t(c.next_scanline * Kinds / c.image_height)].data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes result(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return result;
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
    const markerwalk::TWalk w = markerwalk::Walk(F);
    if (!w.ReachedSos() || w.Sos()->Length == 0)
        return {};
    std::vector<TMarker> out;
    for (const markerwalk::TMarker& m : w.Markers)
        out.push_back({m.Code, m.Offset, Bytes(F.begin() + long(m.Begin), F.begin() + long(m.End))});
    return out;
}

inline const TMarker* FindMarker(const std::vector<TMarker>& M, uint8_t Code)
{
    for (const auto& m : M)
        if (m.Code == Code)
            return &m;
    return nullptr;
}

// Peak signal-to-noise ratio of two bitmaps of the same size, in dB.
inline double Psnr(const TJpegImage& A, const TJpegImage& B)
{
    EXPECT_EQ(A.BitmapWidth(), B.BitmapWidth());
    EXPECT_EQ(A.BitmapHeight(), B.BitmapHeight());
    double sum = 0;
    const size_t n = size_t(A.BitmapWidth()) * 3;
    for (int32_t y = 0; y < A.BitmapHeight(); ++y) {
        const uint8_t* a = A.ScanLine(y);
        const uint8_t* b = B.ScanLine(y);
        for (size_t i = 0; i < n; ++i) {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(n) * A.BitmapHeight());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline void Decode(TJpegImage& P, const Bytes& B)
{
    TMemoryStream s;
    testutil::Fill(s, B);
    P.LoadFromStream(s);
}

} // namespace jpegtest
