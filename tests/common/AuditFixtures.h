#pragma once
// Photos for the thumbnail audit, made in the test: a file with a given Exif
// thumbnail, and honest camera photos at the sizes real cameras write, whose
// thumbnails earlier rules took for stale ones. A scene is drawn in frame
// coordinates, so that a picture and its thumbnail show the same view at any
// size, and a thumbnail may show a part of it inside black bars.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "exif/ExifData.h"
#include "jpeg/ThumbnailAudit.h"
#include "segments/JpegSegments.h"

namespace auditfixture {

using testutil::Bytes;

// Jpeg with an Exif block holding Thumb (none when empty) and, unless 0,
// that Orientation.
inline Bytes WithThumbnail(const Bytes& Jpeg, const Bytes& Thumb, int Orientation = 0)
{
    TExifData E;
    const std::string Make = "Test";
    E.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, Make.c_str(), uint32_t(Make.size() + 1)));
    if (Orientation != 0) {
        const uint16_t V = static_cast<uint16_t>(Orientation);
        E.IFD0.Add(std::make_unique<TIFDField_SHORT>(0x0112, &V, 1, false));
    }
    if (!Thumb.empty())
        E.Thumbnail.WriteBuffer(Thumb.data(), int64_t(Thumb.size()));
    TMemoryStream Payload, File;
    E.SaveToStream(Payload, false);
    testutil::Fill(File, Jpeg);
    EXPECT_TRUE(ReplaceExifSegments(File, Payload.Memory(), uint32_t(Payload.Size())));
    return testutil::StreamBytes(File);
}

// File cut in the middle of its picture's scan data, as a broken copy or a
// card error leaves it: the picture decodes half, the thumbnail whole.
inline Bytes CutAtHalfScan(const Bytes& File)
{
    const auto Markers = jpegtest::Markers(File);
    const jpegtest::TMarker* Sos = jpegtest::FindMarker(Markers, 0xDA);
    EXPECT_NE(Sos, nullptr);
    if (!Sos)
        return File;
    return Bytes(File.begin(), File.begin() + std::ptrdiff_t((Sos->Offset + File.size()) / 2));
}

// File (made by WithThumbnail with Thumb) with its Exif segment ending one
// byte early, so that the thumbnail's last byte lies right behind it, as a
// family of camcorders writes its stills.
inline Bytes ThumbnailPastBlock(const Bytes& File, const Bytes& Thumb)
{
    const auto Markers = jpegtest::Markers(File);
    const jpegtest::TMarker* Exif = jpegtest::FindMarker(Markers, 0xE1);
    EXPECT_NE(Exif, nullptr);
    if (!Exif)
        return File;
    const size_t App1 = Exif->Offset;
    const size_t End = App1 + 4 + Exif->Payload.size();
    const auto At = std::search(File.begin(), File.end(), Thumb.begin(), Thumb.end());
    EXPECT_NE(At, File.end());
    const size_t ThumbEnd = size_t(At - File.begin()) + Thumb.size();
    EXPECT_LE(ThumbEnd, End);
    // The segment up to the thumbnail's last byte (a padding byte behind the
    // thumbnail goes), that byte, then everything after the segment.
    Bytes Out(File.begin(), File.begin() + std::ptrdiff_t(ThumbEnd - 1));
    const size_t Length = ThumbEnd - 1 - App1 - 2;
    Out[App1 + 2] = uint8_t(Length >> 8);
    Out[App1 + 3] = uint8_t(Length & 0xFF);
    Out.push_back(File[ThumbEnd - 1]);
    Out.insert(Out.end(), File.begin() + std::ptrdiff_t(End), File.end());
    return Out;
}

using TRgb = std::array<int, 3>;
// The colour at (U, V) of the frame, both 0 .. 1.
using TScene = std::function<TRgb(double U, double V)>;

// Smooth hills of colour with nothing finer than a twelfth of the frame, so
// that point samples at any size agree with an area average.
inline TRgb Landscape(double U, double V)
{
    constexpr double Turn = 6.283185307179586;
    TRgb Out{};
    for (int C = 0; C < 3; ++C) {
        const double Value = 128 + 60 * std::sin(U * Turn * 2 + C) + 40 * std::cos(V * Turn * 1.5 - C) +
                             20 * std::sin((U + V) * Turn * 6);
        Out[size_t(C)] = std::clamp(static_cast<int>(Value), 0, 255);
    }
    return Out;
}

// Deterministic value noise in -1 .. 1: Cells random values across the
// frame, bilinear between them; Seed picks another field.
inline double ValueNoise(double U, double V, int Cells, uint32_t Seed)
{
    const auto Corner = [Seed](int32_t I, int32_t J) {
        uint32_t H = uint32_t(I) * 73856093u ^ uint32_t(J) * 19349663u ^ Seed * 83492791u;
        H ^= H >> 13;
        H *= 0x5bd1e995u;
        H ^= H >> 15;
        return (H & 0xFFFF) / 32767.5 - 1;
    };
    const double X = U * Cells, Y = V * Cells;
    const int32_t I = static_cast<int32_t>(std::floor(X)), J = static_cast<int32_t>(std::floor(Y));
    const double Fx = X - I, Fy = Y - J;
    const double Top = Corner(I, J) * (1 - Fx) + Corner(I + 1, J) * Fx;
    const double Bottom = Corner(I, J + 1) * (1 - Fx) + Corner(I + 1, J + 1) * Fx;
    return Top * (1 - Fy) + Bottom * Fy;
}

// A snow field: nearly flat white with a faint texture of its own (Seed; the
// camera's thumbnail comes from its own processing, so at thumbnail scale
// the texture of the two is unrelated noise, about 4 levels), and one small
// dark leaf unless Leaf is false.
inline TScene Snow(uint32_t Seed, bool Leaf = true)
{
    return [=](double U, double V) {
        const double Du = (U - 0.62) / 0.02, Dv = (V - 0.41) / 0.012;
        if (Leaf && Du * Du + Dv * Dv <= 1)
            return TRgb{110, 80, 40};
        const int White = static_cast<int>(236 + 4 * ValueNoise(U, V, 6, 9) + 16 * ValueNoise(U, V, 48, Seed));
        return TRgb{White, White, std::min(255, White + 6)};
    };
}

// A W x H picture of the whole frame.
inline Bytes Picture(int32_t W, int32_t H, const TScene& Scene, int Quality = 90)
{
    TJpegImage P;
    P.SetWidth(W);
    P.SetHeight(H);
    for (int32_t Y = 0; Y < H; ++Y) {
        uint8_t* Row = P.ScanLine(Y);
        for (int32_t X = 0; X < W; ++X) {
            const TRgb C = Scene((X + 0.5) / W, (Y + 0.5) / H);
            for (size_t I = 0; I < 3; ++I)
                Row[size_t(X) * 3 + I] = static_cast<uint8_t>(std::clamp(C[I], 0, 255));
        }
    }
    return jpegtest::Encode(P, Quality);
}

// A W x H thumbnail showing the part [Left, Right) x [Top, Bottom) of the
// frame, with Before and After black rows above and below it (columns left
// and right of it, when Columns).
struct TThumbnailView {
    int32_t W = 160, H = 120;
    double Left = 0, Top = 0, Right = 1, Bottom = 1;
    int32_t Before = 0, After = 0;
    bool Columns = false;
    int Quality = 90;
    int BarNoise = 0; // the bars' pixels lie between 0 and this, as a camera's encoder leaves them
};

inline Bytes Thumbnail(const TThumbnailView& T, const TScene& Scene)
{
    const int32_t Across = T.Columns ? T.W : T.H;
    const double ContentW = T.Columns ? T.W - T.Before - T.After : T.W;
    const double ContentH = T.Columns ? T.H : T.H - T.Before - T.After;
    return jpegtest::MakeJpeg(
        T.W, T.H,
        [&](int32_t X, int32_t Y, int C) {
            const int32_t At = T.Columns ? X : Y;
            if (At < T.Before || At >= Across - T.After)
                return T.BarNoise == 0 ? 0 : int((ValueNoise(X * 0.37, Y * 0.53, 1, 7) + 1) / 2 * T.BarNoise);
            const double Cx = (T.Columns ? X - T.Before : X) + 0.5, Cy = (T.Columns ? Y : Y - T.Before) + 0.5;
            return Scene(T.Left + Cx / ContentW * (T.Right - T.Left), T.Top + Cy / ContentH * (T.Bottom - T.Top))
                [size_t(C)];
        },
        T.Quality);
}

// A camcorder still: 640 x 480 with a whole thumbnail whose last byte lies
// one byte past the Exif block.
inline Bytes CamcorderStill()
{
    const Bytes Thumb = Thumbnail({160, 120}, Landscape);
    return ThumbnailPastBlock(WithThumbnail(Picture(640, 480, Landscape), Thumb), Thumb);
}

struct TCameraPhoto {
    std::string Name;
    Bytes File;
    TAuditClass Class;
    std::string Reason; // what the reason must start with; empty: not checked
};

// Honest photos at the sizes of real cameras whose thumbnails earlier rules
// took for stale ones, beside what tells them from stale ones.
inline std::vector<TCameraPhoto> CameraPhotos()
{
    std::vector<TCameraPhoto> Out;
    // A phone: its 16:9 thumbnail shows the middle 2688 x 1512 of a
    // 2688 x 1520 picture (289.5 rows expected, 288 there).
    const Bytes PhoneThumb = Thumbnail({512, 288, 0, 4.0 / 1520, 1, 1516.0 / 1520}, Landscape);
    Out.push_back({"phone, 16:9 thumbnail of a nearly 16:9 picture",
                   WithThumbnail(Picture(2688, 1520, Landscape), PhoneThumb), TAuditClass::Ok, "similarity "});
    // The same thumbnail after a tenth of either side was cut away.
    Out.push_back({"phone, a tenth cut off the width", WithThumbnail(Picture(2419, 1520, Landscape), PhoneThumb),
                   TAuditClass::Mismatch, "thumbnail 512 x 288 for a picture of 2419 x 1520"});
    Out.push_back({"phone, a tenth cut off the height", WithThumbnail(Picture(2688, 1368, Landscape), PhoneThumb),
                   TAuditClass::Mismatch, "thumbnail 512 x 288 for a picture of 2688 x 1368"});

    // A compact: a 3:2 picture as 160 x 106 between bars above (5 rows) and
    // below (9 rows), not evenly split.
    TThumbnailView Kodak;
    Kodak.Before = 5;
    Kodak.After = 9;
    Out.push_back({"compact, 160 x 120 with uneven bars above and below",
                   WithThumbnail(Picture(1760, 1168, Landscape), Thumbnail(Kodak, Landscape)), TAuditClass::Ok,
                   "similarity "});
    // The same camera's other thumbnails: the whole bar above (rows 0-13,
    // near black with the encoder's noise), the picture in rows 14-119; or
    // below. Only where the rest shows the picture: over another picture,
    // or with a rest of another shape, the thumbnail is still no match.
    const Bytes KodakPicture = Picture(1760, 1168, Landscape);
    for (const bool Above : {true, false}) {
        TThumbnailView OneBar;
        (Above ? OneBar.Before : OneBar.After) = 14;
        OneBar.BarNoise = 8;
        Out.push_back({std::string("compact, 160 x 120 with a bar ") + (Above ? "above" : "below") + " only",
                       WithThumbnail(KodakPicture, Thumbnail(OneBar, Landscape)), TAuditClass::Ok, "similarity "});
    }
    TThumbnailView TopBar;
    TopBar.Before = 14;
    TopBar.BarNoise = 8;
    Out.push_back({"compact, a bar above only over another picture",
                   WithThumbnail(KodakPicture, Thumbnail(TopBar, [](double U, double V) { return Landscape(1 - U, 1 - V); })),
                   TAuditClass::Mismatch, "thumbnail 160 x 120 for a picture of 1760 x 1168"});
    TopBar.Before = 30;
    Out.push_back({"compact, a bar above only and a rest of another shape",
                   WithThumbnail(KodakPicture, Thumbnail(TopBar, Landscape)), TAuditClass::Mismatch,
                   "thumbnail 160 x 120 for a picture of 1760 x 1168"});
    // A 4:3 photo whose top is black sky, cut to 3:2 from below with its
    // old thumbnail left in: the thumbnail's dark top is no bar.
    const TScene DarkSky = [](double U, double V) { return V < 0.117 ? TRgb{3, 3, 5} : Landscape(U, V); };
    Out.push_back({"4:3 photo with a black sky cut to 3:2, old thumbnail",
                   WithThumbnail(Picture(1600, 1067, [&](double U, double V) { return DarkSky(U, V * 1067 / 1200); }),
                                 Thumbnail({}, DarkSky)),
                   TAuditClass::Mismatch, "thumbnail 160 x 120 for a picture of 1600 x 1067"});
    // A 4:3 picture in a 16:9 thumbnail with the whole bar left or right.
    for (const bool Left : {true, false}) {
        TThumbnailView Side;
        Side.W = 512;
        Side.H = 288;
        (Left ? Side.Before : Side.After) = 128;
        Side.Columns = true;
        Side.BarNoise = 8;
        Out.push_back({std::string("4:3 picture in a 16:9 thumbnail with a bar ") + (Left ? "left" : "right") + " only",
                       WithThumbnail(Picture(2048, 1536, Landscape), Thumbnail(Side, Landscape)), TAuditClass::Ok,
                       "similarity "});
    }

    // A 4:3 picture in a 16:9 thumbnail: bars left (61 columns) and right (67).
    TThumbnailView Pillar;
    Pillar.W = 512;
    Pillar.H = 288;
    Pillar.Before = 61;
    Pillar.After = 67;
    Pillar.Columns = true;
    Out.push_back({"4:3 picture in a 16:9 thumbnail with bars left and right",
                   WithThumbnail(Picture(2048, 1536, Landscape), Thumbnail(Pillar, Landscape)), TAuditClass::Ok,
                   "similarity "});

    // A DSLR: snow and one small leaf, 3:2 as 160 x 107 between bars of 7
    // and 6 rows, a thumbnail of lower quality with its own faint texture.
    TThumbnailView Nikon;
    Nikon.Before = 7;
    Nikon.After = 6;
    Nikon.Quality = 75;
    const Bytes SnowPicture = Picture(4608, 3072, Snow(1));
    Out.push_back({"DSLR, a snow scene with one small leaf, bars above and below",
                   WithThumbnail(SnowPicture, Thumbnail(Nikon, Snow(2))), TAuditClass::Ok, "similarity "});
    // Where one image has structure and the other none, it still counts.
    Out.push_back({"DSLR, the snow scene's thumbnail without the leaf",
                   WithThumbnail(SnowPicture, Thumbnail(Nikon, Snow(2, false))), TAuditClass::Stale, "similarity "});

    Out.push_back({"camcorder still, thumbnail one byte past the Exif block", CamcorderStill(), TAuditClass::Missing,
                   "the thumbnail runs past the Exif block"});
    return Out;
}

} // namespace auditfixture
