#pragma once
// The JPEG picture: decodes a whole JPEG file to 8-bit RGB, holds it as a
// bitmap that can be sized and drawn into with an area-averaging stretch, and
// encodes it with libjpeg's defaults for a colour picture.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/Stream.h"

// A fatal error of the JPEG library (its own message), or a picture we refuse
// to decode.
class EJpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most pixels (width x height from the frame header) that we decode:
// 2^28 = 268,435,456, room for 16384 x 16384 or a 150-megapixel camera. A
// hostile header of 65500 x 65500 with a few bytes of scan would otherwise
// cost gigabytes and minutes; it is refused before any scan data is read.
inline constexpr uint64_t MaxJpegPixels = uint64_t{1} << 28;

// The most that libjpeg may allocate for the whole-picture buffers it keeps
// for progressive files (2 bytes per sample): 2 GiB. A legal picture under
// MaxJpegPixels with three components needs at most 1.5 GiB; the bound stops
// frames that declare many components or odd sampling factors.
inline constexpr int64_t MaxJpegDecoderMemory = int64_t{2} << 30;

// A picture stored in several scans (progressive, or sequential with one
// scan per component) keeps all its coefficients in memory and is passed over
// whole once per scan, whatever a scan holds: a few hundred bytes that declare
// 16384 x 16384 progressive pixels cost 800 MB and half a minute. Such a
// picture above MinScanCheckPixels must bring at least one byte of scan data
// for every MaxPixelsPerScanByte pixels. Huffman coding spends at least one
// bit per 8 x 8 block on the DC values alone (at most 512 pixels per byte),
// so only hostile or cut-off files fall under it, and arithmetic-coded ones
// of almost a single colour.
inline constexpr uint64_t MinScanCheckPixels = uint64_t{1} << 24;
inline constexpr uint64_t MaxPixelsPerScanByte = 1024;

// Every scan is one more pass over the whole picture, even one that brings
// no data. Encoders write 10 or so (libjpeg's progression), 20 at most in
// practice; a file with more than MaxJpegScans is refused while decoding.
inline constexpr int MaxJpegScans = 100;

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

struct TPixelSize {
    int32_t Width = 0;
    int32_t Height = 0;
};

// Given the picture's full size, the smallest bitmap a caller can work with;
// the decoder then may use libjpeg's DCT-domain scaling to decode less.
using TBitmapSizeRequest = std::function<TPixelSize(TPixelSize PictureSize)>;

// Whether the picture data were whole. libjpeg decodes what it can of data
// that end early (a broken copy, a card error) or are corrupt, warns, and
// fills the rest with grey: such a bitmap is no view of the photo.
enum class TJpegDamage {
    None,
    EndsEarly, // the scan data stop before the last row (or, in a progressive file, before its last scan)
    Corrupt,   // the entropy-coded data do not decode (a bad code, a marker or restart out of place)
};

class TJpegImage;

// The drawing surface of a picture. Its coordinates are the picture's pixels,
// also when the bitmap behind it was decoded at a reduced scale.
class TCanvas {
public:
    // Stretches SourceRect of Source onto Dest of this canvas. Each destination
    // pixel gets the area-weighted mean of the source pixels it covers (a box
    // filter), whether the copy shrinks or enlarges; rectangles of the same
    // size copy pixel for pixel. Parts outside either bitmap are left out.
    void CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect);

private:
    friend class TJpegImage;
    explicit TCanvas(TJpegImage& Owner) : Owner_(Owner) {}
    TJpegImage& Owner_;
};

class TJpegImage {
public:
    TJpegImage() = default;
    TJpegImage(const TJpegImage&) = delete;
    TJpegImage& operator=(const TJpegImage&) = delete;

    // Decodes the JPEG file that starts at Stream's position, at full size.
    // No bytes left gives an empty picture; data the decoder cannot read
    // throws EJpegError with its message, and the picture keeps what it had.
    // Decoder warnings do not stop it: the picture decodes as far as it
    // goes, and Damage() tells whether its data were whole.
    void LoadFromStream(TStream& Stream);
    // The same, but decodes at the smallest of libjpeg's scales 1/8 .. 8/8
    // whose bitmap still is at least as large as MinBitmapSize asks for in
    // both directions. Width() and Height() stay those of the full picture.
    void LoadFromStream(TStream& Stream, const TBitmapSizeRequest& MinBitmapSize);

    // Encodes the bitmap as a complete JPEG file at Stream's position:
    // jpeg_set_defaults for RGB input, jpeg_set_quality(Quality, TRUE).
    void SaveToStream(TStream& Stream) const;

    int32_t Width() const { return Width_; }
    int32_t Height() const { return Height_; }
    bool Empty() const { return Width_ <= 0 || Height_ <= 0; }
    // Of the last decode (at any scale, which still reads every byte of the
    // scan); None for a bitmap sized or drawn by the program.
    TJpegDamage Damage() const { return Damage_; }
    // Whether the last decode was of ink values (CMYK or YCCK), converted to
    // RGB plainly, without the file's colour profile: a print profile's
    // colours may come out far from what a colour-managed program shows.
    bool FromInks() const { return FromInks_; }

    // Size the bitmap (black, full scale), keeping the other dimension.
    void SetWidth(int32_t Value);
    void SetHeight(int32_t Value);

    int CompressionQuality() const { return Quality_; }
    void SetCompressionQuality(int Value) { Quality_ = Value; }
    bool ProgressiveEncoding() const { return Progressive_; }
    void SetProgressiveEncoding(bool Value) { Progressive_ = Value; }

    TCanvas& Canvas() { return Canvas_; }
    const TCanvas& Canvas() const { return Canvas_; }

    // The bitmap: rows of packed RGB, BitmapWidth() * 3 bytes each. After a
    // reduced-scale decode it is smaller than the picture: the picture's
    // pixel x lies at bitmap x * ScaleNum() / ScaleDenom().
    int32_t BitmapWidth() const { return BitmapWidth_; }
    int32_t BitmapHeight() const { return BitmapHeight_; }
    int ScaleNum() const { return ScaleNum_; }
    int ScaleDenom() const { return ScaleDenom_; }
    uint8_t* ScanLine(int32_t Row) { return Pixels_.data() + static_cast<size_t>(Row) * RowBytes(); }
    const uint8_t* ScanLine(int32_t Row) const { return Pixels_.data() + static_cast<size_t>(Row) * RowBytes(); }

private:
    friend class TCanvas;
    size_t RowBytes() const { return static_cast<size_t>(BitmapWidth_) * 3; }
    void Resize(int32_t NewWidth, int32_t NewHeight);

    int32_t Width_ = 0;
    int32_t Height_ = 0;
    int32_t BitmapWidth_ = 0;
    int32_t BitmapHeight_ = 0;
    int ScaleNum_ = 1;
    int ScaleDenom_ = 1;
    std::vector<uint8_t> Pixels_;
    TJpegDamage Damage_ = TJpegDamage::None;
    bool FromInks_ = false;
    int Quality_ = 75;
    bool Progressive_ = false;
    TCanvas Canvas_{*this};
};

// The decode test of the window and the command-line tool: decodes the JPEG
// in Stream from position 0 at the smallest scale (which still reads the whole
// scan, so every fatal error shows) and answers whether the picture is not
// empty. A stream of 0 bytes gives false; decoder errors throw EJpegError.
bool IsDecodableJpeg(TStream& Stream);

// The header test of the Exif removal, which needs no pixel: reads the JPEG in
// Stream from position 0 up to its first scan, as a decode starts, and answers
// whether it declares a picture, within the limits above. A stream of 0 bytes
// gives false; a header the decoder refuses throws EJpegError with the message
// that a decode would give. The scan data is not read. Stream stands at 0 on return.
bool IsJpegFrameReadable(TStream& Stream);
