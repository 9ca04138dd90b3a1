/*
 * Turns a JPEG's stored picture to match its Orientation value by assembling a second stream and
 * swapping it in at the end. TurnUpright picks the turn and checks what it would cut; then the
 * photo's own APPn and COM segments go to Out, followed by the transformed tables and scans and
 * the bytes that stood behind the old picture. The MPF index is mended next and the Exif block
 * rewritten last. The input's content is replaced only by that final swap, so a failing step
 * leaves it as it was.
 */
#include "jpeg/Upright.h"

#include <memory>
#include <optional>
#include <vector>

#include "exif/ExifData.h"
#include "jpeg/ExifRewrite.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/JpegTransform.h"
#include "segments/JpegSegments.h"
#include "segments/MarkerReader.h"
#include "segments/MpfIndex.h"

namespace {

constexpr uint16_t tagOrientationField = 0x0112;
constexpr uint16_t tagPixelX = 0xA002, tagPixelY = 0xA003;

// Used from both sides: CopyOwnSegments keeps these segments from the photo, AppendTurned drops
// the leading ones from the transform's output. Both must use the same test, or a segment would
// appear twice or be lost.
bool KeepsItsPlace(uint8_t Code)
{
    return JpegMarker::IsApp(Code) || Code == JpegMarker::COM;
}

// Writes SOI and the photo's own segments (APPn and COM, in their order) to
// Out; gives where the old picture ends (one past its EOI), none when the
// markers or the picture data do not walk to it.
std::optional<uint64_t> CopyOwnSegments(TMemoryStream& Source, TMemoryStream& Out)
{
    Source.SetPosition(0);
    TMarkerReader Reader(Source);
    if (!Reader.ReadSOI())
        return std::nullopt;
    WriteJpegMarker(Out, JpegMarker::SOI);
    for (;;) {
        if (!Reader.Next())
            return std::nullopt;
        const uint8_t Code = Reader.Code();
        // Standalone markers carry no length field; calling ReadLength here would take the
        // following bytes for one.
        if (JpegMarker::IsStandalone(Code))
            continue;
        if (Code == JpegMarker::SOS)
            break;
        if (!Reader.ReadLength())
            return std::nullopt;
        if (KeepsItsPlace(Code))
            Reader.CopySegment(Out);
        else
            Reader.Skip();
    }
    // The length of SOS has not been read yet: JpegEndAfterScan starts from where the reader
    // stopped at the first SOS and looks for the end of the picture from there.
    const uint64_t Scan = uint64_t(Source.GetPosition());
    Source.SetPosition(0);
    return JpegEndAfterScan(Source.Memory(), uint64_t(Source.Size()), Scan);
}

// Behind the photo's own segments: the turned picture's tables and scans,
// then what stood behind the old picture.
bool AppendTurned(TMemoryStream& Source, const std::vector<uint8_t>& Turned, uint64_t OldEnd, TMemoryStream& Out)
{
    // The transform's output is ours: SOI, then its markers; it writes JFIF
    // and Adobe segments of its own, which the photo's own ones stand for.
    size_t At = 2;
    // The two length bytes count themselves but not the marker, hence the extra 2: FF E0 00 10 at
    // offset 2 moves At to 2 + 2 + 16 = 20. The loop stops at the first marker that is neither
    // APPn nor COM.
    while (At + 4 <= Turned.size() && Turned[At] == 0xFF && KeepsItsPlace(Turned[At + 1]))
        At += 2 + (size_t(Turned[At + 2]) << 8 | Turned[At + 3]);
    // A length that points past the buffer ends the loop too and is caught here, before the size
    // below could wrap around.
    if (At >= Turned.size())
        return false;
    Out.WriteBuffer(Turned.data() + At, int64_t(Turned.size() - At));
    const uint64_t Size = uint64_t(Source.Size());
    if (OldEnd < Size)
        Out.WriteBuffer(Source.Memory() + OldEnd, int64_t(Size - OldEnd));
    return true;
}

void PutShort(TIFDList& List, uint16_t Tag, uint16_t Value)
{
    List.AddOrReplace(std::make_unique<TIFDField_SHORT>(Tag, &Value, 1, false));
}

void PutLong(TIFDList& List, uint16_t Tag, uint32_t Value)
{
    List.AddOrReplace(std::make_unique<TIFDField_LONG>(Tag, &Value, 1, false));
}

// PixelXDimension or PixelYDimension, stored as SHORT or LONG.
std::optional<uint32_t> PixelSize(const TIFDList& List, uint16_t Tag)
{
    for (int I = 0; I < List.Count(); ++I) {
        const TCustomIFDField* F = List.GetField(I);
        if (F->Tag != Tag)
            continue;
        // A field with the right tag but another type, or without values, is passed over and the
        // search goes on.
        if (const auto* S = dynamic_cast<const TIFDField_SHORT*>(F); S && !S->Values.empty())
            return S->Values[0];
        if (const auto* L = dynamic_cast<const TIFDField_LONG*>(F); L && !L->Values.empty())
            return L->Values[0];
    }
    return std::nullopt;
}

// Orientation 1, the pixel sizes of the turned picture, no old thumbnail.
bool MarkUpright(TMemoryStream& Stream, bool SidesSwapped)
{
    TExifData Exif;
    Stream.SetPosition(0);
    if (!Exif.LoadFromStream(Stream))
        return false;
    PutShort(Exif.IFD0, tagOrientationField, 1);
    const auto X = PixelSize(Exif.ExifIFD, tagPixelX);
    const auto Y = PixelSize(Exif.ExifIFD, tagPixelY);
    // Both sizes were read before either is written, so the exchange needs no temporary: 4000 x
    // 3000 becomes 3000 x 4000. When one is missing, neither is touched. They are stored as LONG
    // even if they were SHORT.
    if (SidesSwapped && X && Y) {
        PutLong(Exif.ExifIFD, tagPixelX, *Y);
        PutLong(Exif.ExifIFD, tagPixelY, *X);
    }
    // The old thumbnail still shows the picture before the turn, so it goes together with IFD1.
    Exif.Thumbnail.Clear();
    Exif.IFD1.Clear();
    return WriteExifBack(Stream, Exif);
}

std::string Pixels(int N)
{
    return std::to_string(N) + (N == 1 ? " pixel" : " pixels");
}

} // namespace

bool TurnUpright(TMemoryStream& Stream, bool Trim, TUprightOutcome& Outcome, std::string& Error)
{
    // Reset first, so that nothing from an earlier call shows through; Orientation is filled in
    // even when a later step fails.
    Outcome = {};
    TExifData Exif;
    Stream.SetPosition(0);
    Exif.LoadFromStream(Stream);
    Stream.SetPosition(0);
    Outcome.Orientation = ShownOrientation(Exif);
    TJpegTurn Turn;
    // No turn for this orientation counts as success, with Turned still false and the stream's
    // content untouched.
    if (!TurnForOrientation(Outcome.Orientation, Turn))
        return true;

    // Data points into Stream's own buffer and is used again by TransformJpeg below, so nothing
    // may resize or swap Stream before that call.
    const uint8_t* Data = Stream.Memory();
    const size_t Size = size_t(Stream.Size());
    TJpegTransformInfo Info;
    if (!InspectJpegTurn(Data, Size, Turn, Info, Error))
        return false;
    // Refused before any work is done. Cuts of 8 and 1 read "8 pixels of its width and 1 pixel of
    // its height"; a side without a cut is left out.
    if ((Info.CutWidth || Info.CutHeight) && !Trim) {
        std::string Cut;
        if (Info.CutWidth)
            Cut = Pixels(Info.CutWidth) + " of its width";
        if (Info.CutHeight)
            Cut += (Cut.empty() ? "" : " and ") + Pixels(Info.CutHeight) + " of its height";
        Error = "the picture (" + std::to_string(Info.Width) + " x " + std::to_string(Info.Height) +
                ") is not a whole number of its " + std::to_string(Info.McuWidth) + " x " +
                std::to_string(Info.McuHeight) + " blocks, so its edge cannot be turned losslessly; " +
                "--upright=trim would cut " + Cut;
        return false;
    }

    // Where the old picture ends: what follows it stays.
    TMemoryStream Out;
    const std::optional<uint64_t> OldEnd = CopyOwnSegments(Stream, Out);
    if (!OldEnd) {
        Error = "the JPEG markers could not be walked to the end of the picture data";
        return false;
    }
    Stream.SetPosition(0);
    // Located in the old layout now, because mending needs the segment's place both before and
    // after the rewrite.
    const auto OldMpf = LocateMpfSegment(Stream);

    std::vector<uint8_t> Turned;
    if (!TransformJpeg(Data, Size, Turn, Trim, Turned, Error))
        return false;
    if (!AppendTurned(Stream, Turned, *OldEnd, Out)) {
        Error = "the turned picture could not be put in place";
        return false;
    }
    if (OldMpf) {
        Out.SetPosition(0);
        const auto NewMpf = LocateMpfSegment(Out);
        Out.SetPosition(0);
        // AppendTurned copied the tail byte for byte, so taking its length off Out gives the new
        // picture's end. With Size 1000, OldEnd 900 and Out 950 long, the tail is 100, NewEnd is
        // 850 and the shift passed on is -50.
        const int64_t NewEnd = Out.Size() - (int64_t(Size) - int64_t(*OldEnd));
        if (NewMpf)
            MendMpfAfterRewrite(Out, *OldMpf, *NewMpf, OldEnd, NewEnd - int64_t(*OldEnd));
    }
    // These four turns exchange width and height; the remaining ones keep the sides, and so the
    // recorded pixel sizes.
    const bool QuarterTurn = Turn == TJpegTurn::Transpose || Turn == TJpegTurn::Rotate90 ||
                             Turn == TJpegTurn::Transverse || Turn == TJpegTurn::Rotate270;
    if (!MarkUpright(Out, QuarterTurn)) {
        Error = "the Exif block could not be written with Orientation 1";
        return false;
    }
    Outcome.Turned = true;
    Outcome.CutWidth = Trim ? Info.CutWidth : 0;
    Outcome.CutHeight = Trim ? Info.CutHeight : 0;
    // The commit: from here on Stream holds the turned photo, and the old content goes away with
    // Out.
    Stream.Swap(Out);
    Stream.SetPosition(0);
    return true;
}
