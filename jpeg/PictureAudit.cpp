#include "jpeg/PictureAudit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "exif/ExifData.h"
#include "jpeg/Thumbnail.h"

namespace {

// The bitmap of a picture decoded at a reduced scale as a picture of its
// own: judged at that size, the comparison neither enlarges it again nor
// reduces the photo's picture to more than it needs.
void AsDecoded(const TJpegImage& Embedded, TJpegImage& Small)
{
    Small.SetWidth(Embedded.BitmapWidth());
    Small.SetHeight(Embedded.BitmapHeight());
    for (int32_t Y = 0; Y < Small.BitmapHeight(); ++Y)
        std::memcpy(Small.ScanLine(Y), Embedded.ScanLine(Y), size_t(Small.BitmapWidth()) * 3);
}

int32_t ScaledBy(int32_t V, int32_t To, int32_t From)
{
    return int32_t((int64_t{V} * To + From / 2) / From);
}

std::string SizeText(TPixelSize Size)
{
    return std::to_string(Size.Width) + " x " + std::to_string(Size.Height);
}

// The picture at twice OtherPictureSide (when its bitmap is larger), in
// one pass over the decode: every other picture is then compared with a
// reduction of this, not of the whole decode.
const TJpegImage& JudgingBase(const TJpegImage& Picture, TJpegImage& Base)
{
    const TPixelSize T = ThumbnailSize(Picture.Width(), Picture.Height(), 2 * OtherPictureSide);
    // A short side of a few pixels would no longer tell the picture's shape.
    if (Picture.BitmapWidth() <= T.Width || Picture.BitmapHeight() <= T.Height || std::min(T.Width, T.Height) < 64)
        return Picture;
    Base.SetWidth(T.Width);
    Base.SetHeight(T.Height);
    Base.Canvas().CopyRect({0, 0, T.Width, T.Height}, Picture.Canvas(), {0, 0, Picture.Width(), Picture.Height()});
    return Base;
}

int Rank(TAuditClass Class)
{
    switch (Class) {
    case TAuditClass::Ok: return 0;
    case TAuditClass::Missing: return 1;
    case TAuditClass::Mismatch: return 2;
    case TAuditClass::Stale: return 3;
    default: return 4; // what the Exif thumbnail's audit says beyond these stays
    }
}

} // namespace

std::vector<TPictureAudit> JudgeOtherPictures(const std::vector<TPhotoPicture>& Pictures, const TJpegImage& Picture,
                                              int Orientation, const TJpegImage* Given)
{
    std::vector<TPictureAudit> Out;
    TJpegImage Reduced;
    const TJpegImage* Base = Given;
    for (const TPhotoPicture& P : Pictures) {
        if (P.Kind == TPictureKind::ExifThumbnail)
            continue;
        if (!Base)
            Base = &JudgingBase(Picture, Reduced);
        TPictureAudit& A = Out.emplace_back();
        A.Kind = P.Kind;
        A.Where = P.Where;
        TJpegImage Embedded;
        try {
            DecodePhotoPicture(P, OtherPictureSide, Embedded);
        } catch (const std::exception& E) {
            A.Reason = std::string("does not decode: ") + E.what();
            continue;
        }
        if (Embedded.Empty()) {
            A.Reason = "does not decode: no picture";
            continue;
        }
        A.Size = {Embedded.Width(), Embedded.Height()};
        TJpegImage Small;
        AsDecoded(Embedded, Small);
        const TPictureVerdict V = JudgeEmbeddedPicture(*Base, Orientation, Small);
        A.Class = V.Class;
        A.Compared = V.Compared;
        A.Similarity = V.Similarity;
        A.Reason = V.Reason;
        A.Fit = V.Fit;
        const int32_t W = Small.Width(), H = Small.Height();
        A.Area = TRect{ScaledBy(V.Area.Left, A.Size.Width, W), ScaledBy(V.Area.Top, A.Size.Height, H),
                       ScaledBy(V.Area.Right, A.Size.Width, W), ScaledBy(V.Area.Bottom, A.Size.Height, H)};
        if (V.Class == TAuditClass::Mismatch) {
            // Told in the picture's own pixels, not in those it was judged at.
            const TPixelSize Expected =
                ThumbnailSize(Picture.Width(), Picture.Height(), std::max(A.Size.Width, A.Size.Height));
            A.Reason = "thumbnail " + SizeText(A.Size) + " for a picture of " +
                       SizeText({Picture.Width(), Picture.Height()}) + " (" + SizeText(Expected) + " expected)";
        }
    }
    return Out;
}

bool PictureDecodedFor(const TJpegImage& Picture, int32_t Side)
{
    if (Picture.Empty())
        return false;
    const TPixelSize T = ThumbnailSize(Picture.Width(), Picture.Height(), Side);
    return Picture.BitmapWidth() >= std::min<int64_t>(Picture.Width(), int64_t{T.Width} * 3) &&
           Picture.BitmapHeight() >= std::min<int64_t>(Picture.Height(), int64_t{T.Height} * 3);
}


void SwapRedBlue(TJpegImage& Image)
{
    for (int32_t Y = 0; Y < Image.BitmapHeight(); ++Y) {
        uint8_t* Row = Image.ScanLine(Y);
        for (int32_t X = 0; X < Image.BitmapWidth(); ++X)
            std::swap(Row[3 * X], Row[3 * X + 2]);
    }
}

void DecodePhotoPicture(const TPhotoPicture& Picture, int32_t Side, TJpegImage& Image)
{
    TMemoryStream Bytes;
    Bytes.WriteBuffer(Picture.Jpeg.data(), int64_t(Picture.Jpeg.size()));
    Bytes.SetPosition(0);
    Image.LoadFromStream(Bytes, [Side](TPixelSize Full) {
        return ThumbnailSize(Full.Width, Full.Height, std::min(std::max(Full.Width, Full.Height), Side));
    });
    if (Picture.Bgr && !Image.Empty())
        SwapRedBlue(Image);
}

TAuditClass PhotoClass(TAuditClass Exif, const std::vector<TPictureAudit>& Others)
{
    TAuditClass Worst = Exif;
    for (const TPictureAudit& A : Others)
        if (Rank(A.Class) > Rank(Worst))
            Worst = A.Class;
    return Worst;
}

namespace {

bool HasOthers(const std::vector<TPhotoPicture>& Pictures)
{
    return std::any_of(Pictures.begin(), Pictures.end(),
                       [](const TPhotoPicture& P) { return P.Kind != TPictureKind::ExifThumbnail; });
}

std::vector<TPictureAudit> AuditListed(TMemoryStream& Stream, TJpegImage& Decoded,
                                       const std::vector<TPhotoPicture>& Pictures, int Orientation)
{
    if (!HasOthers(Pictures))
        return {};
    // Grey remains of a damaged picture say nothing of what a picture shows.
    if (Decoded.Damage() != TJpegDamage::None) {
        std::vector<TPictureAudit> Out;
        for (const TPhotoPicture& P : Pictures)
            if (P.Kind != TPictureKind::ExifThumbnail) {
                TPictureAudit& A = Out.emplace_back();
                A.Kind = P.Kind;
                A.Where = P.Where;
                A.Class = TAuditClass::Damaged;
                A.Reason = DamageReason(Decoded.Damage());
            }
        return Out;
    }
    if (!PictureDecodedFor(Decoded)) {
        Stream.SetPosition(0);
        LoadPictureForThumbnail(Decoded, Stream, OtherPictureSide);
        Stream.SetPosition(0);
    }
    return JudgeOtherPictures(Pictures, Decoded, Orientation);
}

} // namespace

std::vector<TPictureAudit> AuditOtherPictures(TMemoryStream& Stream, TJpegImage& Decoded)
{
    // The block loaded once, for the list and for the Orientation tag.
    TExifData Exif;
    LoadExifOf(Stream, Exif);
    return AuditListed(Stream, Decoded, ListPhotoPictures(Stream, &Exif), ShownOrientation(Exif));
}

std::string PictureFinding(const TPictureAudit& Audit)
{
    const std::string Kind = PictureKindText(Audit.Kind);
    switch (Audit.Class) {
    case TAuditClass::Ok: return Kind + " shows the picture";
    case TAuditClass::Stale: return Kind + " shows another picture";
    case TAuditClass::Mismatch: return Kind + " does not have the picture's shape";
    case TAuditClass::Missing: return Kind + " does not decode";
    case TAuditClass::Damaged: return Kind + " was not compared";
    default: return Kind + " " + AuditClassName(Audit.Class);
    }
}

TThumbnailAudit AuditPhoto(TMemoryStream& Stream, std::vector<TPictureAudit>& Others, TJpegImage* Decoded)
{
    TJpegImage Local;
    TJpegImage& Picture = Decoded ? *Decoded : Local;
    TExifData Exif;
    LoadExifOf(Stream, Exif);
    const std::vector<TPhotoPicture> Pictures = ListPhotoPictures(Stream, &Exif);
    // Without an Exif thumbnail the decode only tests the picture: made at
    // once for the other pictures, it is the one they are judged against
    // and the picture is decoded once.
    TThumbnailAudit Audit = AuditThumbnail(Stream, &Picture, HasOthers(Pictures) ? OtherPictureSide : 1);
    Others = AuditListed(Stream, Picture, Pictures, ShownOrientation(Exif));
    if (Audit.Absence != TThumbnailAbsence::NoThumbnail) {
        TPictureAudit Exif;
        Exif.Kind = TPictureKind::ExifThumbnail;
        Exif.Where = "IFD1";
        Exif.Size = Audit.Thumbnail;
        Exif.Class = Audit.Class;
        Exif.Compared = Audit.Compared;
        Exif.Similarity = Audit.Similarity;
        Exif.Reason = Audit.Reason;
        Others.insert(Others.begin(), std::move(Exif));
    }
    Audit.Class = PhotoClass(Audit.Class, Others);
    return Audit;
}
