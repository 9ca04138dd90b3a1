#include "batch/Audit.h"

#include <algorithm>
#include <exception>

#include "exif/ExifData.h"
#include "jpeg/PhotoPictures.h"
#include "jpeg/Thumbnail.h"
#include "jpeg/PictureAudit.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/JpegImage.h"

namespace {

std::vector<uint8_t> StreamBytes(TMemoryStream& Stream)
{
    const auto* Data = static_cast<const uint8_t*>(Stream.Memory());
    return std::vector<uint8_t>(Data, Data + Stream.Size());
}

// The picture at most AuditPictureSide on its long side, kept as a JPEG: a
// window of thousands of rows holds a few kilobytes for each.
std::vector<uint8_t> SmallPicture(const TJpegImage& Picture)
{
    const TPixelSize Size =
        ThumbnailSize(Picture.Width(), Picture.Height(), std::min(AuditPictureSide, std::max(Picture.Width(), Picture.Height())));
    TJpegImage Small;
    Small.SetWidth(Size.Width);
    Small.SetHeight(Size.Height);
    Small.Canvas().CopyRect(TRect{0, 0, Size.Width, Size.Height}, Picture.Canvas(),
                            TRect{0, 0, Picture.Width(), Picture.Height()});
    Small.SetCompressionQuality(85);
    TMemoryStream Out;
    Small.SaveToStream(Out);
    return StreamBytes(Out);
}

// The thumbnail's bytes and the Orientation, read again from the Exif block;
// a block that does not read gives neither.
void ReadExifViews(TMemoryStream& Stream, TAuditPictures& Pictures)
{
    TExifData Exif;
    try {
        Stream.SetPosition(0);
        Exif.LoadFromStream(Stream);
    } catch (const std::exception&) {
        Stream.SetPosition(0);
        return;
    }
    Stream.SetPosition(0);
    Pictures.Thumbnail = StreamBytes(Exif.Thumbnail);
    const int Orientation = ShownOrientation(Exif);
    Pictures.Orientation = Orientation >= 1 && Orientation <= 8 ? Orientation : 1;
}

// Each other picture the audit found lying, small as the picture is kept:
// a camera's preview of 1920 pixels would otherwise hold a list's memory.
// One that no longer decodes is left out: the finding still names it.
void ReadLyingPictures(TMemoryStream& Stream, const std::vector<TPictureAudit>& Audits, TAuditPictures& Pictures)
{
    if (std::none_of(Audits.begin(), Audits.end(),
                     [](const TPictureAudit& A) { return A.Kind != TPictureKind::ExifThumbnail && A.Lies(); }))
        return;
    const std::vector<TPhotoPicture> Listed = ListPhotoPictures(Stream);
    Stream.SetPosition(0);
    for (const TPictureAudit& A : Audits) {
        if (A.Kind == TPictureKind::ExifThumbnail || !A.Lies())
            continue;
        const auto P = std::find_if(Listed.begin(), Listed.end(),
                                    [&](const TPhotoPicture& L) { return L.Kind == A.Kind && L.Where == A.Where; });
        if (P == Listed.end())
            continue;
        try {
            TJpegImage Embedded;
            DecodePhotoPicture(*P, AuditPictureSide, Embedded);
            if (Embedded.Empty())
                continue;
            Pictures.Lying.push_back({A.Kind, A.Where, SmallPicture(Embedded)});
        } catch (const std::exception&) {
        }
    }
}

} // namespace

TFileResult AuditFile(const TInputItem& Item, TAuditPicturesFor Pictures)
{
    TFileResult Result;
    try {
        TMemoryStream Stream;
        if (!LoadInput(Item, Stream, Result))
            return Result;
        TJpegImage Decoded;
        try {
            Result.Audit = AuditPhoto(Stream, Result.OtherPictures, &Decoded);
        } catch (const std::exception& E) {
            Result.Error = std::string("cannot be decoded: ") + E.what();
            Result.Failed = DecodeFailure(Stream);
            return Result;
        }
        // Most photos of a library are fine; theirs are made only when asked for.
        const bool Attention = Result.Audit->Class != TAuditClass::Ok;
        if (Pictures == TAuditPicturesFor::All || (Pictures == TAuditPicturesFor::Attention && Attention)) {
            Result.Pictures.Made = true;
            Result.Pictures.Picture = SmallPicture(Decoded);
            ReadExifViews(Stream, Result.Pictures);
            ReadLyingPictures(Stream, Result.OtherPictures, Result.Pictures);
        }
        Result.Ok = true;
    } catch (const std::exception& E) {
        // Memory, mostly: this file fails, the batch goes on.
        Result.Error = std::string("failed: ") + E.what();
        Result.Failed = TFailStep::Other;
    }
    return Result;
}
