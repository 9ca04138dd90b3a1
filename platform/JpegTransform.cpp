/*
 * Turns a JPEG losslessly through TurboJPEG and works out beforehand what such a turn would cost
 * at the edges. TurnForOrientation picks the turn, InspectJpegTurn reads only the header to find
 * the pixels of incomplete blocks, and TransformJpeg does the work. The calls share no state: each
 * of the last two makes its own TurboJPEG handle and frees it on return.
 */
#include "platform/JpegTransform.h"

#include <memory>

#include <turbojpeg.h>

namespace {

// Lets unique_ptr own the untyped TurboJPEG handle; it skips the deleter when the handle is null.
struct THandleCloser {
    void operator()(void* Handle) const { tjDestroy(Handle); }
};
using THandle = std::unique_ptr<void, THandleCloser>;

int Operation(TJpegTurn Turn)
{
    switch (Turn) {
    case TJpegTurn::FlipHorizontal: return TJXOP_HFLIP;
    case TJpegTurn::Rotate180: return TJXOP_ROT180;
    case TJpegTurn::FlipVertical: return TJXOP_VFLIP;
    case TJpegTurn::Transpose: return TJXOP_TRANSPOSE;
    case TJpegTurn::Rotate90: return TJXOP_ROT90;
    case TJpegTurn::Transverse: return TJXOP_TRANSVERSE;
    case TJpegTurn::Rotate270: return TJXOP_ROT270;
    }
    return TJXOP_NONE;
}

// Which stored edge ends up where a turn needs whole blocks: the right edge
// moves for a horizontal mirror and every turn that includes one, the bottom
// edge for a vertical one. A transpose moves neither.
bool NeedsWholeWidth(TJpegTurn T)
{
    return T == TJpegTurn::FlipHorizontal || T == TJpegTurn::Rotate180 || T == TJpegTurn::Rotate270 ||
           T == TJpegTurn::Transverse;
}

bool NeedsWholeHeight(TJpegTurn T)
{
    return T == TJpegTurn::FlipVertical || T == TJpegTurn::Rotate180 || T == TJpegTurn::Rotate90 ||
           T == TJpegTurn::Transverse;
}

} // namespace

bool TurnForOrientation(int Orientation, TJpegTurn& Turn)
{
    static constexpr TJpegTurn Turns[] = {TJpegTurn::FlipHorizontal, TJpegTurn::Rotate180, TJpegTurn::FlipVertical,
                                          TJpegTurn::Transpose,      TJpegTurn::Rotate90,  TJpegTurn::Transverse,
                                          TJpegTurn::Rotate270};
    // The range test must come before the table lookup; on false, Turn keeps its old value.
    if (Orientation < 2 || Orientation > 8)
        return false;
    // The table starts at Orientation 2, so 6 reads index 4, Rotate90.
    Turn = Turns[Orientation - 2];
    return true;
}

bool InspectJpegTurn(const uint8_t* Data, size_t Size, TJpegTurn Turn, TJpegTransformInfo& Info, std::string& Error)
{
    THandle Handle(tjInitDecompress());
    int Subsampling = 0, Colorspace = 0;
    // The null test comes first, so the header call and tjGetErrorStr2 only run with a real
    // handle.
    if (!Handle || tjDecompressHeader3(Handle.get(), Data, static_cast<unsigned long>(Size), &Info.Width,
                                       &Info.Height, &Subsampling, &Colorspace) != 0) {
        Error = Handle ? tjGetErrorStr2(Handle.get()) : "the TurboJPEG decompressor could not be made";
        return false;
    }
    // Subsampling indexes the library's MCU tables below, so it must be inside them.
    if (Subsampling < 0 || Subsampling >= TJ_NUMSAMP) {
        Error = "the picture's chroma subsampling is of a kind the transform does not know";
        return false;
    }
    Info.McuWidth = tjMCUWidth[Subsampling];
    Info.McuHeight = tjMCUHeight[Subsampling];
    // The remainder is the partial block at the edge: a width of 1003 with 16-pixel blocks leaves
    // 1003 % 16 = 11 columns to cut.
    Info.CutWidth = NeedsWholeWidth(Turn) ? Info.Width % Info.McuWidth : 0;
    Info.CutHeight = NeedsWholeHeight(Turn) ? Info.Height % Info.McuHeight : 0;
    return true;
}

bool TransformJpeg(const uint8_t* Data, size_t Size, TJpegTurn Turn, bool Trim, std::vector<uint8_t>& Out,
                   std::string& Error)
{
    THandle Handle(tjInitTransform());
    if (!Handle) {
        Error = "the TurboJPEG transformer could not be made";
        return false;
    }
    tjtransform Transform{};
    Transform.op = Operation(Turn);
    // TJXOPT_PERFECT makes the call fail on partial blocks that cannot be turned, where
    // TJXOPT_TRIM drops them.
    Transform.options = TJXOPT_COPYNONE | (Trim ? TJXOPT_TRIM : TJXOPT_PERFECT);
    // A null buffer has TurboJPEG allocate the output itself.
    unsigned char* Buffer = nullptr;
    unsigned long BufferSize = 0;
    const int Status = tjTransform(Handle.get(), Data, static_cast<unsigned long>(Size), 1, &Buffer, &BufferSize,
                                   &Transform, 0);
    // Takes ownership before the status test, so that the buffer is also released on failure, and
    // by tjFree, as the library requires.
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> Owned(Buffer, [](unsigned char* P) { tjFree(P); });
    if (Status != 0) {
        Error = tjGetErrorStr2(Handle.get());
        return false;
    }
    Out.assign(Buffer, Buffer + BufferSize);
    return true;
}
