#include "platform/JpegImage.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <string>

// jpeglib.h needs FILE and size_t declared before it; jerror.h needs its
// version to declare the codes of this build.
#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr size_t StreamBufferSize = 1 << 16;

std::string TooLargeMessage(uint64_t Width, uint64_t Height)
{
    return "JPEG image too large: " + std::to_string(Width) + " x " + std::to_string(Height) +
           " pixels (at most " + std::to_string(MaxJpegPixels) + " pixels are supported)";
}

std::string TooLittleDataMessage(uint64_t Width, uint64_t Height, int64_t Bytes)
{
    return "JPEG image too large for its data: " + std::to_string(Width) + " x " + std::to_string(Height) +
           " pixels in several scans from " + std::to_string(Bytes) + " bytes (at most " +
           std::to_string(MaxPixelsPerScanByte) + " pixels per byte of scan data are supported)";
}

// What a libjpeg object needs besides its own struct: the way back out of the
// library on a fatal error, the message, and an exception that one of our
// stream callbacks caught. libjpeg's error_exit must not return; we jump back
// to the frame that called into the library and throw from there, so that no
// C++ exception ever unwinds through libjpeg's C frames.
struct TJpegContext {
    jpeg_error_mgr Errors{};
    std::jmp_buf Jump{};
    char Message[JMSG_LENGTH_MAX] = {};
    std::exception_ptr Pending;
    void* Owner = nullptr; // the decoder or encoder around this context
    // What the decoder's warnings said of the scan data.
    bool SawEnd = false;       // the bytes ran out
    bool EndedInScan = false;  // ... before the last row of a scan
    bool ShortSegment = false; // a scan met a marker before all its data
    bool BadData = false;      // a code that does not decode, a restart out of place

    [[noreturn]] void Throw()
    {
        if (Pending)
            std::rethrow_exception(Pending);
        throw EJpegError(Message);
    }
};

TJpegContext& Context(j_common_ptr Info)
{
    return *static_cast<TJpegContext*>(Info->client_data);
}

[[noreturn]] void ErrorExit(j_common_ptr Info)
{
    TJpegContext& Ctx = Context(Info);
    (*Info->err->format_message)(Info, Ctx.Message);
    std::longjmp(Ctx.Jump, 1);
}

// Warnings and trace messages are not ours to show: the picture decodes as
// far as it goes. Those that say the scan data were not whole are kept.
// Extraneous bytes before a marker, an odd JFIF version or ICC marker leave
// the pixels whole. (A bad Huffman code is told only where libjpeg-turbo
// decodes a block the slow way, near the end of its buffer: from memory it
// mostly decodes garbage unseen, until the scan meets a marker too early.)
void EmitMessage(j_common_ptr Info, int Level)
{
    if (Level >= 0 || !Info->is_decompressor)
        return;
    TJpegContext& Ctx = Context(Info);
    const auto* D = reinterpret_cast<j_decompress_ptr>(Info);
    switch (Info->err->msg_code) {
    case JWRN_JPEG_EOF:
        Ctx.SawEnd = true;
        // The entropy decoder reads ahead of the bits it needs, so a file
        // that only lacks its end marker runs out while in its last row.
        if (D->input_iMCU_row + 1 < D->total_iMCU_rows)
            Ctx.EndedInScan = true;
        break;
    case JWRN_HIT_MARKER:
        Ctx.ShortSegment = true;
        break;
    case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
        Ctx.BadData = true;
        break;
    default:
        break;
    }
}

void OutputMessage(j_common_ptr) {}

// A progressive file that runs out between two scans lacks those still to
// come: some coefficient has not got its last bit (coef_bits 0) then.
bool ScansIncomplete(const jpeg_decompress_struct& Info)
{
    if (!Info.progressive_mode || !Info.coef_bits)
        return false;
    for (int C = 0; C < Info.num_components; ++C)
        for (int K = 0; K < DCTSIZE2; ++K)
            if (Info.coef_bits[C][K] != 0)
                return true;
    return false;
}

TJpegDamage DamageOf(const TJpegContext& Ctx, bool ScansMissing)
{
    if (Ctx.SawEnd && (Ctx.ShortSegment || Ctx.EndedInScan || ScansMissing))
        return TJpegDamage::EndsEarly;
    if (Ctx.ShortSegment || Ctx.BadData)
        return TJpegDamage::Corrupt;
    return TJpegDamage::None;
}

void InitErrors(TJpegContext& Ctx)
{
    jpeg_std_error(&Ctx.Errors);
    Ctx.Errors.error_exit = ErrorExit;
    Ctx.Errors.emit_message = EmitMessage;
    Ctx.Errors.output_message = OutputMessage;
}

// Runs Step, a call into libjpeg that may end in ErrorExit. Step must hold no
// object with a destructor: a long jump skips its frame.
template <class TStep>
void Guarded(TJpegContext& Ctx, TStep&& Step)
{
    if (setjmp(Ctx.Jump) == 0) {
        Step();
        return;
    }
    Ctx.Throw();
}

// ---- decoding --------------------------------------------------------------

const JOCTET FakeEoi[2] = {0xFF, JPEG_EOI};

struct TDecoder {
    TJpegContext Ctx;
    jpeg_decompress_struct Info{};
    jpeg_source_mgr Source{};
    jpeg_progress_mgr Progress{};
    TStream& Stream;
    TMemoryStream* Memory = nullptr; // the bytes are read in place
    int64_t Start = 0;
    std::vector<JOCTET> Buffer;
    const JOCTET* BufferStart = nullptr;
    bool AtEnd = false;
    bool Created = false;

    explicit TDecoder(TStream& S) : Stream(S) {}
    ~TDecoder()
    {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    static TDecoder& Of(j_decompress_ptr Info)
    {
        return *static_cast<TDecoder*>(Context(reinterpret_cast<j_common_ptr>(Info)).Owner);
    }

    // Hands the first bytes to the source manager; false when there are none.
    bool Open();
    void Create();
    // Reads the markers up to the first scan and applies our limits to the
    // frame they declare.
    void ReadHeader();
    // Where the stream stands after the bytes the decoder has used.
    void Rewind();
    // The bytes that the decoder has not yet read.
    int64_t BytesLeft();
};

// libjpeg reports its progress while it reads the scans: the place to stop a
// file that goes on with scan after scan.
void CountScans(j_common_ptr Info)
{
    const auto* D = reinterpret_cast<j_decompress_ptr>(Info);
    if (D->input_scan_number <= MaxJpegScans)
        return;
    TJpegContext& Ctx = Context(Info);
    Ctx.Pending = std::make_exception_ptr(EJpegError("JPEG image has too many scans: more than " +
                                                     std::to_string(MaxJpegScans) + " are not supported"));
    std::longjmp(Ctx.Jump, 1);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr Info)
{
    TDecoder& D = TDecoder::Of(Info);
    int64_t N = 0;
    if (!D.Memory && !D.AtEnd) {
        try {
            N = D.Stream.Read(D.Buffer.data(), static_cast<int64_t>(D.Buffer.size()));
        } catch (...) {
            D.Ctx.Pending = std::current_exception();
        }
        if (D.Ctx.Pending)
            ERREXIT(Info, JERR_FILE_READ);
    }
    if (N <= 0) {
        // Data that ends early decodes as far as it goes, as libjpeg's own
        // sources do: a warning and an inserted end-of-image marker.
        WARNMS(Info, JWRN_JPEG_EOF);
        D.AtEnd = true;
        Info->src->next_input_byte = FakeEoi;
        Info->src->bytes_in_buffer = sizeof FakeEoi;
        return TRUE;
    }
    D.BufferStart = D.Buffer.data();
    Info->src->next_input_byte = D.Buffer.data();
    Info->src->bytes_in_buffer = static_cast<size_t>(N);
    return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count)
{
    if (Count <= 0)
        return;
    jpeg_source_mgr* Src = Info->src;
    auto Left = static_cast<size_t>(Count);
    while (Left > Src->bytes_in_buffer) {
        Left -= Src->bytes_in_buffer;
        Src->bytes_in_buffer = 0;
        (*Src->fill_input_buffer)(Info);
        if (TDecoder::Of(Info).AtEnd)
            return; // leave the inserted end marker to be read
    }
    Src->next_input_byte += Left;
    Src->bytes_in_buffer -= Left;
}

bool TDecoder::Open()
{
    Start = Stream.GetPosition();
    Source.init_source = InitSource;
    Source.fill_input_buffer = FillInputBuffer;
    Source.skip_input_data = SkipInputData;
    Source.resync_to_restart = jpeg_resync_to_restart;
    Source.term_source = TermSource;
    Memory = dynamic_cast<TMemoryStream*>(&Stream);
    if (Memory) {
        if (Start >= Memory->Size())
            return false;
        BufferStart = Memory->Memory() + Start;
        Source.next_input_byte = BufferStart;
        Source.bytes_in_buffer = static_cast<size_t>(Memory->Size() - Start);
        return true;
    }
    Buffer.resize(StreamBufferSize);
    const int64_t N = Stream.Read(Buffer.data(), static_cast<int64_t>(Buffer.size()));
    if (N <= 0)
        return false;
    BufferStart = Buffer.data();
    Source.next_input_byte = BufferStart;
    Source.bytes_in_buffer = static_cast<size_t>(N);
    return true;
}

void TDecoder::Create()
{
    InitErrors(Ctx);
    Info.err = &Ctx.Errors;
    Info.client_data = &Ctx;
    Ctx.Owner = this;
    // A failed create leaves a struct that jpeg_destroy_decompress accepts.
    Created = true;
    Guarded(Ctx, [this] { jpeg_create_decompress(&Info); });
    Info.src = &Source;
    Info.mem->max_memory_to_use = static_cast<long>(MaxJpegDecoderMemory);
    Progress.progress_monitor = CountScans;
    Info.progress = &Progress;
}

void TDecoder::Rewind()
{
    if (AtEnd)
        return;
    if (Memory)
        Memory->SetPosition(Start + (Source.next_input_byte - BufferStart));
    else
        Stream.Seek(-static_cast<int64_t>(Source.bytes_in_buffer), TSeekOrigin::soCurrent);
}

int64_t TDecoder::BytesLeft()
{
    if (AtEnd)
        return 0;
    const auto InBuffer = static_cast<int64_t>(Source.bytes_in_buffer);
    if (Memory)
        return InBuffer;
    return std::max<int64_t>(0, Stream.GetSize() - Stream.GetPosition()) + InBuffer;
}

void TDecoder::ReadHeader()
{
    Create();
    Guarded(Ctx, [this] { jpeg_read_header(&Info, TRUE); });

    const uint64_t Width = Info.image_width;
    const uint64_t Height = Info.image_height;
    if (Width * Height > MaxJpegPixels)
        throw EJpegError(TooLargeMessage(Width, Height));
    if (Width * Height > MinScanCheckPixels && jpeg_has_multiple_scans(&Info)) {
        const int64_t ScanBytes = BytesLeft();
        if (Width * Height > MaxPixelsPerScanByte * static_cast<uint64_t>(ScanBytes))
            throw EJpegError(TooLittleDataMessage(Width, Height, ScanBytes));
    }
}

// Adobe CMYK and YCCK files store their ink values inverted (Photoshop's
// habit, announced by the Adobe marker); others store them plainly.
void CmykToRgb(const JSAMPLE* Cmyk, uint8_t* Rgb, JDIMENSION Count, bool Inverted)
{
    for (JDIMENSION I = 0; I < Count; ++I, Cmyk += 4, Rgb += 3) {
        unsigned C = Cmyk[0], M = Cmyk[1], Y = Cmyk[2], K = Cmyk[3];
        if (!Inverted) {
            C = 255 - C;
            M = 255 - M;
            Y = 255 - Y;
            K = 255 - K;
        }
        Rgb[0] = static_cast<uint8_t>((C * K + 127) / 255);
        Rgb[1] = static_cast<uint8_t>((M * K + 127) / 255);
        Rgb[2] = static_cast<uint8_t>((Y * K + 127) / 255);
    }
}

// ---- encoding --------------------------------------------------------------

struct TEncoder {
    TJpegContext Ctx;
    jpeg_compress_struct Info{};
    jpeg_destination_mgr Dest{};
    TStream& Stream;
    std::vector<JOCTET> Buffer;
    bool Created = false;

    explicit TEncoder(TStream& S) : Stream(S), Buffer(StreamBufferSize) {}
    ~TEncoder()
    {
        if (Created)
            jpeg_destroy_compress(&Info);
    }
    TEncoder(const TEncoder&) = delete;
    TEncoder& operator=(const TEncoder&) = delete;

    static TEncoder& Of(j_compress_ptr Info)
    {
        return *static_cast<TEncoder*>(Context(reinterpret_cast<j_common_ptr>(Info)).Owner);
    }
    void Create();
};

void WriteOut(j_compress_ptr Info, size_t Count)
{
    TEncoder& E = TEncoder::Of(Info);
    try {
        E.Stream.WriteBuffer(E.Buffer.data(), static_cast<int64_t>(Count));
    } catch (...) {
        E.Ctx.Pending = std::current_exception();
    }
    if (E.Ctx.Pending)
        ERREXIT(Info, JERR_FILE_WRITE);
    Info->dest->next_output_byte = E.Buffer.data();
    Info->dest->free_in_buffer = E.Buffer.size();
}

void InitDestination(j_compress_ptr Info)
{
    TEncoder& E = TEncoder::Of(Info);
    Info->dest->next_output_byte = E.Buffer.data();
    Info->dest->free_in_buffer = E.Buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr Info)
{
    WriteOut(Info, TEncoder::Of(Info).Buffer.size());
    return TRUE;
}

void TermDestination(j_compress_ptr Info)
{
    WriteOut(Info, TEncoder::Of(Info).Buffer.size() - Info->dest->free_in_buffer);
}

void TEncoder::Create()
{
    InitErrors(Ctx);
    Info.err = &Ctx.Errors;
    Info.client_data = &Ctx;
    Ctx.Owner = this;
    Created = true;
    Guarded(Ctx, [this] { jpeg_create_compress(&Info); });
    Dest.init_destination = InitDestination;
    Dest.empty_output_buffer = EmptyOutputBuffer;
    Dest.term_destination = TermDestination;
    Info.dest = &Dest;
}

// ---- box resampling ----------------------------------------------------------

// For each destination pixel along one axis, the source pixels it covers and
// the share of its footprint that each of them fills (shares add up to 1).
struct TAxisTaps {
    std::vector<int32_t> First;
    std::vector<uint32_t> Offset; // into Weights; one entry more than pixels
    std::vector<double> Weights;

    size_t Pixels() const { return First.size(); }
};

// Destination pixels k in [From, To) of a run of N spread evenly over source
// coordinates [S0, S1); the source has pixels 0 .. Limit - 1.
TAxisTaps MakeTaps(int64_t From, int64_t To, int64_t N, double S0, double S1, int32_t Limit)
{
    TAxisTaps T;
    T.Offset.push_back(0);
    const double Step = (S1 - S0) / static_cast<double>(N);
    for (int64_t K = From; K < To; ++K) {
        const double A = std::clamp(S0 + Step * static_cast<double>(K), 0.0, static_cast<double>(Limit));
        const double B = std::clamp(S0 + Step * static_cast<double>(K + 1), 0.0, static_cast<double>(Limit));
        const auto First = static_cast<int32_t>(std::min<double>(std::floor(A), Limit - 1));
        T.First.push_back(First);
        if (B - A <= 1e-9) {
            // A footprint outside the source (or of no width) takes the nearest pixel.
            T.Weights.push_back(1.0);
        } else {
            for (int32_t J = First; J < Limit && J < B; ++J) {
                const double W = std::min<double>(B, J + 1) - std::max<double>(A, J);
                T.Weights.push_back(std::max(W, 0.0) / (B - A));
            }
        }
        T.Offset.push_back(static_cast<uint32_t>(T.Weights.size()));
    }
    return T;
}

// The destination range of one axis, clipped to the bitmap: pixels k of a run
// of N that starts at bitmap coordinate D0.
struct TSpan {
    int64_t From = 0;
    int64_t To = 0;
};

TSpan ClipSpan(int64_t D0, int64_t N, int32_t Limit)
{
    TSpan S;
    S.From = std::max<int64_t>(0, -D0);
    S.To = std::min<int64_t>(N, int64_t{Limit} - D0);
    return S;
}

} // namespace

// ---- TJpegImage ----------------------------------------------------------------

void TJpegImage::LoadFromStream(TStream& Stream)
{
    LoadFromStream(Stream, TBitmapSizeRequest());
}

void TJpegImage::LoadFromStream(TStream& Stream, const TBitmapSizeRequest& MinBitmapSize)
{
    TDecoder D(Stream);
    if (!D.Open()) {
        Width_ = Height_ = BitmapWidth_ = BitmapHeight_ = 0;
        Damage_ = TJpegDamage::None;
        FromInks_ = false;
        ScaleNum_ = ScaleDenom_ = 1;
        Pixels_.clear();
        return;
    }
    D.ReadHeader();

    const uint64_t FullWidth = D.Info.image_width;
    const uint64_t FullHeight = D.Info.image_height;

    const bool Cmyk = D.Info.jpeg_color_space == JCS_CMYK || D.Info.jpeg_color_space == JCS_YCCK;
    D.Info.out_color_space = Cmyk ? JCS_CMYK : JCS_RGB;

    TPixelSize Want{static_cast<int32_t>(FullWidth), static_cast<int32_t>(FullHeight)};
    if (MinBitmapSize)
        Want = MinBitmapSize({static_cast<int32_t>(FullWidth), static_cast<int32_t>(FullHeight)});
    // The smallest of 1/8 .. 8/8 that still gives what was asked for.
    Guarded(D.Ctx, [&D, Want] {
        D.Info.scale_denom = 8;
        for (unsigned M = 1; M <= 8; ++M) {
            D.Info.scale_num = M;
            jpeg_calc_output_dimensions(&D.Info);
            if (static_cast<int64_t>(D.Info.output_width) >= Want.Width &&
                static_cast<int64_t>(D.Info.output_height) >= Want.Height)
                break;
        }
    });

    const JDIMENSION OutWidth = D.Info.output_width;
    const JDIMENSION OutHeight = D.Info.output_height;
    std::vector<uint8_t> Pixels(size_t{OutWidth} * OutHeight * 3);
    uint8_t* const Base = Pixels.data();
    const bool Inverted = D.Info.saw_Adobe_marker;
    bool ScansMissing = false;
    Guarded(D.Ctx, [&D, Base, OutWidth, OutHeight, Cmyk, Inverted, &ScansMissing] {
        jpeg_start_decompress(&D.Info);
        // A progressive picture is read whole by now (and its coefficient
        // record goes with the finish).
        ScansMissing = ScansIncomplete(D.Info);
        const size_t Stride = size_t{OutWidth} * 3;
        JSAMPARRAY Row4 = Cmyk ? (*D.Info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&D.Info), JPOOL_IMAGE,
                                                              OutWidth * 4, 1)
                               : nullptr;
        while (D.Info.output_scanline < OutHeight) {
            uint8_t* Out = Base + Stride * D.Info.output_scanline;
            JSAMPROW Row = Cmyk ? Row4[0] : Out;
            if (jpeg_read_scanlines(&D.Info, &Row, 1) != 1)
                break;
            if (Cmyk)
                CmykToRgb(Row4[0], Out, OutWidth, Inverted);
        }
        jpeg_finish_decompress(&D.Info);
    });
    D.Rewind();

    Width_ = static_cast<int32_t>(FullWidth);
    Height_ = static_cast<int32_t>(FullHeight);
    BitmapWidth_ = static_cast<int32_t>(OutWidth);
    BitmapHeight_ = static_cast<int32_t>(OutHeight);
    ScaleNum_ = static_cast<int>(D.Info.scale_num);
    ScaleDenom_ = static_cast<int>(D.Info.scale_denom);
    Pixels_ = std::move(Pixels);
    Damage_ = DamageOf(D.Ctx, ScansMissing);
    FromInks_ = Cmyk;
}

void TJpegImage::SaveToStream(TStream& Stream) const
{
    TEncoder E(Stream);
    E.Create();
    const JDIMENSION W = static_cast<JDIMENSION>(std::max(BitmapWidth_, 0));
    const JDIMENSION H = static_cast<JDIMENSION>(std::max(BitmapHeight_, 0));
    // libjpeg never writes through the rows it is given.
    uint8_t* const Base = const_cast<uint8_t*>(Pixels_.data());
    const int Quality = Quality_;
    const bool Progressive = Progressive_;
    Guarded(E.Ctx, [&E, Base, W, H, Quality, Progressive] {
        E.Info.image_width = W;
        E.Info.image_height = H;
        E.Info.input_components = 3;
        E.Info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&E.Info);
        jpeg_set_quality(&E.Info, Quality, TRUE);
        if (Progressive)
            jpeg_simple_progression(&E.Info);
        jpeg_start_compress(&E.Info, TRUE);
        const size_t Stride = size_t{W} * 3;
        while (E.Info.next_scanline < H) {
            JSAMPROW Row = Base + Stride * E.Info.next_scanline;
            jpeg_write_scanlines(&E.Info, &Row, 1);
        }
        jpeg_finish_compress(&E.Info);
    });
}

void TJpegImage::Resize(int32_t NewWidth, int32_t NewHeight)
{
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    if (NewWidth > JPEG_MAX_DIMENSION || NewHeight > JPEG_MAX_DIMENSION ||
        uint64_t(NewWidth) * uint64_t(NewHeight) > MaxJpegPixels)
        throw EJpegError(TooLargeMessage(uint64_t(NewWidth), uint64_t(NewHeight)));
    Pixels_.assign(size_t(NewWidth) * size_t(NewHeight) * 3, 0);
    Width_ = BitmapWidth_ = NewWidth;
    Height_ = BitmapHeight_ = NewHeight;
    ScaleNum_ = ScaleDenom_ = 1;
    Damage_ = TJpegDamage::None;
    FromInks_ = false;
}

void TJpegImage::SetWidth(int32_t Value)
{
    Resize(Value, Height_);
}

void TJpegImage::SetHeight(int32_t Value)
{
    Resize(Width_, Value);
}

// ---- TCanvas -------------------------------------------------------------------

void TCanvas::CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect)
{
    TJpegImage& To = Owner_;
    const TJpegImage& From = Source.Owner_;
    if (Dest.Right <= Dest.Left || Dest.Bottom <= Dest.Top || SourceRect.Right <= SourceRect.Left ||
        SourceRect.Bottom <= SourceRect.Top || From.BitmapWidth_ <= 0 || From.BitmapHeight_ <= 0)
        return;

    // Picture coordinates to bitmap coordinates on both sides.
    const double FromScale = static_cast<double>(From.ScaleNum_) / From.ScaleDenom_;
    const auto ToBitmap = [&To](int32_t V) {
        return static_cast<int64_t>(std::llround(static_cast<double>(V) * To.ScaleNum_ / To.ScaleDenom_));
    };
    const int64_t X0 = ToBitmap(Dest.Left), Y0 = ToBitmap(Dest.Top);
    const int64_t NX = ToBitmap(Dest.Right) - X0, NY = ToBitmap(Dest.Bottom) - Y0;
    if (NX <= 0 || NY <= 0)
        return;
    const TSpan Cols = ClipSpan(X0, NX, To.BitmapWidth_);
    const TSpan Rows = ClipSpan(Y0, NY, To.BitmapHeight_);
    if (Cols.To <= Cols.From || Rows.To <= Rows.From)
        return;

    const TAxisTaps TX = MakeTaps(Cols.From, Cols.To, NX, SourceRect.Left * FromScale, SourceRect.Right * FromScale,
                                  From.BitmapWidth_);
    const TAxisTaps TY = MakeTaps(Rows.From, Rows.To, NY, SourceRect.Top * FromScale,
                                  SourceRect.Bottom * FromScale, From.BitmapHeight_);
    const size_t OutCols = TX.Pixels();

    // One source row filtered horizontally; two are kept, which is all that
    // consecutive destination rows share, shrinking or enlarging.
    std::vector<double> Cache[2] = {std::vector<double>(OutCols * 3), std::vector<double>(OutCols * 3)};
    int32_t CachedRow[2] = {-1, -1};
    int Older = 0;
    const auto FilteredRow = [&](int32_t SrcRow) -> const std::vector<double>& {
        for (int I = 0; I < 2; ++I)
            if (CachedRow[I] == SrcRow)
                return Cache[I];
        const int Slot = Older;
        Older = 1 - Older;
        CachedRow[Slot] = SrcRow;
        std::vector<double>& Out = Cache[Slot];
        const uint8_t* Src = From.ScanLine(SrcRow);
        for (size_t X = 0; X < OutCols; ++X) {
            double R = 0, G = 0, B = 0;
            const uint8_t* P = Src + size_t(TX.First[X]) * 3;
            for (uint32_t T = TX.Offset[X]; T < TX.Offset[X + 1]; ++T, P += 3) {
                const double W = TX.Weights[T];
                R += W * P[0];
                G += W * P[1];
                B += W * P[2];
            }
            Out[X * 3] = R;
            Out[X * 3 + 1] = G;
            Out[X * 3 + 2] = B;
        }
        return Out;
    };

    std::vector<double> Sum(OutCols * 3);
    for (size_t Y = 0; Y < TY.Pixels(); ++Y) {
        std::fill(Sum.begin(), Sum.end(), 0.0);
        int32_t SrcRow = TY.First[Y];
        for (uint32_t T = TY.Offset[Y]; T < TY.Offset[Y + 1]; ++T, ++SrcRow) {
            const double W = TY.Weights[T];
            const std::vector<double>& Row = FilteredRow(SrcRow);
            for (size_t I = 0; I < Sum.size(); ++I)
                Sum[I] += W * Row[I];
        }
        uint8_t* Out = To.ScanLine(static_cast<int32_t>(Y0 + Rows.From + int64_t(Y))) + (X0 + Cols.From) * 3;
        for (size_t I = 0; I < Sum.size(); ++I)
            Out[I] = static_cast<uint8_t>(std::clamp(Sum[I] + 0.5, 0.0, 255.0));
    }
}

bool IsDecodableJpeg(TStream& Stream)
{
    Stream.SetPosition(0);
    TJpegImage Picture;
    Picture.LoadFromStream(Stream, [](TPixelSize) { return TPixelSize{1, 1}; });
    return !Picture.Empty();
}

bool IsJpegFrameReadable(TStream& Stream)
{
    Stream.SetPosition(0);
    TDecoder D(Stream);
    if (!D.Open())
        return false;
    // libjpeg accepts no frame without a width and a height.
    D.ReadHeader();
    Stream.SetPosition(0);
    return true;
}
