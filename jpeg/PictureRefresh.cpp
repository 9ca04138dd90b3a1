#include "jpeg/PictureRefresh.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "exif/ExifData.h"
#include "jpeg/PictureAudit.h"
#include "jpeg/Thumbnail.h"
#include "segments/JpegSegments.h"
#include "segments/PhotoshopResources.h"
#include "xmp/Base64.h"
#include "xmp/XmpPacket.h"

namespace {

struct TLying {
    TPhotoPicture Picture;
    TPictureAudit Audit;
};

void Fill(TJpegImage& Image, int32_t W, int32_t H)
{
    Image.SetWidth(W);
    Image.SetHeight(H);
    for (int32_t Y = 0; Y < H; ++Y)
        std::memset(Image.ScanLine(Y), 0, size_t(W) * 3);
}

// The picture drawn into the part Area of a black W x H bitmap; with Area
// empty, into the largest part of the picture's shape in the middle.
void Draw(const TJpegImage& Source, TJpegImage& Out, int32_t W, int32_t H, TRect Area)
{
    Fill(Out, W, H);
    if (Area.Right <= Area.Left || Area.Bottom <= Area.Top) {
        const TPixelSize Shown = ThumbnailSize(Source.Width(), Source.Height(), 1 << 20);
        int32_t AW = W, AH = H;
        if (int64_t{Shown.Width} * H > int64_t{Shown.Height} * W)
            AH = std::max<int32_t>(1, int32_t((int64_t{W} * Shown.Height + Shown.Width / 2) / Shown.Width));
        else
            AW = std::max<int32_t>(1, int32_t((int64_t{H} * Shown.Width + Shown.Height / 2) / Shown.Height));
        Area = TRect{(W - AW) / 2, (H - AH) / 2, (W - AW) / 2 + AW, (H - AH) / 2 + AH};
    }
    Out.Canvas().CopyRect(Area, Source.Canvas(), TRect{0, 0, Source.Width(), Source.Height()});
}

std::vector<uint8_t> Encode(TJpegImage& Image, int32_t Quality)
{
    TMemoryStream Out;
    Image.SetCompressionQuality(Quality);
    Image.SaveToStream(Out);
    return std::vector<uint8_t>(Out.Memory(), Out.Memory() + Out.Size());
}

// The new picture of one lying picture, drawn from Source: an in-place one
// keeps its pixel size (and bars, the picture fitted between them where its
// shape changed), a resource gets the picture's shape at its long side.
void DrawNew(const TJpegImage& Source, const TLying& L, TJpegImage& Out)
{
    const TPixelSize Old = L.Audit.Size;
    const bool Framed = L.Audit.Class == TAuditClass::Stale &&
                        (L.Audit.Fit == TPictureFit::Bars || L.Audit.Fit == TPictureFit::OneBar);
    if (L.Picture.Rebuild == TPictureRebuild::InPlace) {
        Draw(Source, Out, Old.Width, Old.Height, Framed ? L.Audit.Area : TRect{});
        return;
    }
    if (Framed) {
        Draw(Source, Out, Old.Width, Old.Height, L.Audit.Area);
        return;
    }
    const TPixelSize New = ThumbnailSize(Source.Width(), Source.Height(), std::max(Old.Width, Old.Height));
    Draw(Source, Out, New.Width, New.Height, TRect{0, 0, New.Width, New.Height});
}

// The highest quality up to MaxInPlaceQuality whose JPEG has at most Room
// bytes (JPEG sizes grow with the quality, so a halving search finds it).
bool FitInPlace(TJpegImage& Image, uint64_t Room, std::vector<uint8_t>& Jpeg, int32_t& Quality)
{
    int32_t Low = 1, High = MaxInPlaceQuality;
    bool Found = false;
    while (Low <= High) {
        const int32_t Mid = (Low + High) / 2;
        std::vector<uint8_t> Try = Encode(Image, Mid);
        if (Try.size() <= Room) {
            Jpeg = std::move(Try);
            Quality = Mid;
            Found = true;
            Low = Mid + 1;
        } else {
            High = Mid - 1;
        }
    }
    return Found;
}

void WriteInPlace(TMemoryStream& Stream, const TPhotoPicture& P, const std::vector<uint8_t>& Jpeg)
{
    uint8_t* At = Stream.Memory() + P.FileAt;
    std::memcpy(At, Jpeg.data(), Jpeg.size());
    std::memset(At + Jpeg.size(), 0, P.Jpeg.size() - Jpeg.size());
}

bool WritePhotoshop(TMemoryStream& Stream, const TPhotoPicture& P, const TJpegImage& Image,
                    const std::vector<uint8_t>& Jpeg)
{
    const std::vector<uint8_t> Data = ExtractPhotoshopResources(Stream);
    const auto Resources = ReadImageResources(Data.data(), Data.size());
    if (!Resources || P.Item >= Resources->size())
        return false;
    const std::vector<uint8_t> New = WithResourceData(Data, (*Resources)[P.Item],
                                                      PhotoshopThumbnailData(Image.Width(), Image.Height(), Jpeg));
    return ReplacePhotoshopResources(Stream, New);
}

// The thumbnail item of the packet made anew: its image, width and height;
// every other property as it was. False when the packet or the item is no
// longer there or the packet no longer fits in one segment.
bool WriteXmp(TMemoryStream& Stream, const TPhotoPicture& P, const TJpegImage& Image, const std::vector<uint8_t>& Jpeg)
{
    const auto Xml = ReadXmpPacket(Stream);
    auto Packet = Xml ? TXmpPacket::Parse(*Xml) : std::nullopt;
    if (!Packet)
        return false;
    uint64_t Item = 0;
    bool Set = false;
    for (TXmpNode& Thumbnails : Packet->Find(XmpNamespace::Xmp, "Thumbnails"))
        for (TXmpNode& Thumbnail : Thumbnails.Items())
            if (Item++ == P.Item) {
                auto ImageField = Thumbnail.Field(XmpNamespace::XmpGImg, "image");
                Set = ImageField && ImageField->SetText(EncodeBase64(Jpeg));
                if (auto W = Thumbnail.Field(XmpNamespace::XmpGImg, "width"))
                    W->SetText(std::to_string(Image.Width()));
                if (auto H = Thumbnail.Field(XmpNamespace::XmpGImg, "height"))
                    H->SetText(std::to_string(Image.Height()));
            }
    if (!Set)
        return false;
    const std::string New = Packet->Write();
    if (XmpIdentifier.size() + New.size() > MaxSegmentPayload)
        return false;
    bool Replaced = false;
    return EditJpegSegments(Stream,
                            [&](uint8_t Code, std::vector<uint8_t>& Payload) {
                                if (!Replaced && Code == 0xE1 && Payload.size() >= XmpIdentifier.size() &&
                                    std::equal(XmpIdentifier.begin(), XmpIdentifier.end(), Payload.begin())) {
                                    Payload.assign(XmpIdentifier.begin(), XmpIdentifier.end());
                                    Payload.insert(Payload.end(), New.begin(), New.end());
                                    Replaced = true;
                                }
                                return true;
                            }) &&
           Replaced;
}

// The largest long side a lying picture needs drawn from the picture.
int32_t SideNeeded(const std::vector<TLying>& Lying)
{
    int32_t Side = 1;
    for (const TLying& L : Lying)
        Side = std::max({Side, L.Audit.Size.Width, L.Audit.Size.Height});
    return Side;
}

// Makes one lying picture anew in Stream; R gets what was done.
void Rebuild(TMemoryStream& Stream, const TJpegImage& Source, const TLying& L, TPictureRefresh& R)
{
    TJpegImage Image;
    DrawNew(Source, L, Image);
    if (L.Picture.Bgr)
        SwapRedBlue(Image);
    std::vector<uint8_t> Jpeg;
    if (L.Picture.Rebuild == TPictureRebuild::InPlace) {
        if (!FitInPlace(Image, L.Picture.Jpeg.size(), Jpeg, R.Quality)) {
            R.Reason = "no JPEG of its size fits its " + std::to_string(L.Picture.Jpeg.size()) + " bytes";
            return;
        }
        WriteInPlace(Stream, L.Picture, Jpeg);
        R.Rebuilt = true;
    } else {
        // A Photoshop resource or an XMP property: written anew, any length.
        const bool Xmp = L.Picture.Rebuild == TPictureRebuild::Property;
        Jpeg = Encode(Image, ResourceQuality);
        R.Quality = ResourceQuality;
        R.Rebuilt = Xmp ? WriteXmp(Stream, L.Picture, Image, Jpeg) : WritePhotoshop(Stream, L.Picture, Image, Jpeg);
        if (!R.Rebuilt)
            R.Reason = Xmp ? "its XMP packet could not be written in one segment" : "its resources could not be written";
    }
}

bool Decode(TMemoryStream& Stream, TJpegImage& Picture, int32_t Side)
{
    try {
        Stream.SetPosition(0);
        LoadPictureForThumbnail(Picture, Stream, Side);
    } catch (const std::exception&) {
        Picture.SetWidth(0);
    }
    Stream.SetPosition(0);
    return !Picture.Empty();
}

} // namespace

std::vector<TPictureRefresh> RefreshOtherPictures(TMemoryStream& Stream, const TJpegImage& Picture,
                                                  TMemoryStream* Thumbnail)
{
    std::vector<TPictureRefresh> Out;
    // A damaged picture is no view of the photo: the pictures it carries may
    // be the only whole ones left.
    if (Picture.Damage() != TJpegDamage::None)
        return Out;
    // The block loaded once, for the list and for the Orientation tag.
    TExifData Exif;
    LoadExifOf(Stream, Exif);
    std::vector<TPhotoPicture> Pictures = ListPhotoPictures(Stream, &Exif);
    std::erase_if(Pictures, [](const TPhotoPicture& P) { return P.Kind == TPictureKind::ExifThumbnail; });
    if (Pictures.empty())
        return Out;

    // The picture decoded once more only where the one at hand has too
    // little detail; it decoded already, so a failure here is the decoder's
    // memory, and the pictures stay as they are.
    TJpegImage Again;
    const TJpegImage* Judge = &Picture;
    if (!PictureDecodedFor(Picture)) {
        if (!Decode(Stream, Again, OtherPictureSide))
            return Out;
        Judge = &Again;
    }
    // The new Exif thumbnail as the picture reduced, where it has the detail.
    TJpegImage Reduced;
    if (Thumbnail && Judge == &Picture) {
        try {
            Thumbnail->SetPosition(0);
            Reduced.LoadFromStream(*Thumbnail);
        } catch (const std::exception&) {
            Reduced.SetWidth(0);
        }
    }
    const bool UseReduced = !Reduced.Empty() && std::max(Reduced.Width(), Reduced.Height()) >= OtherPictureSide;
    const std::vector<TPictureAudit> Audits =
        JudgeOtherPictures(Pictures, *Judge, ShownOrientation(Exif), UseReduced ? &Reduced : nullptr);
    std::vector<TLying> Lying;
    for (size_t I = 0; I < Pictures.size() && I < Audits.size(); ++I)
        if (Audits[I].Lies())
            Lying.push_back({Pictures[I], Audits[I]});
    if (Lying.empty())
        return Out;

    // The picture at the detail the largest of them needs, decoded once more
    // only when the one at hand has less.
    const int32_t Side = SideNeeded(Lying);
    TJpegImage Large;
    const TJpegImage* Source = Judge;
    if (!PictureDecodedFor(*Source, Side)) {
        if (Decode(Stream, Large, Side))
            Source = &Large;
    }

    // In-place pictures first: the rewrite of a resource moves what lies
    // behind it, and their places were found in the file as it is now.
    std::stable_sort(Lying.begin(), Lying.end(), [](const TLying& A, const TLying& B) {
        return (A.Picture.Rebuild == TPictureRebuild::InPlace) > (B.Picture.Rebuild == TPictureRebuild::InPlace);
    });
    for (const TLying& L : Lying) {
        TPictureRefresh& R = Out.emplace_back();
        R.Kind = L.Picture.Kind;
        R.Where = L.Picture.Where;
        if (L.Audit.Size.Width <= 0 || L.Picture.Rebuild == TPictureRebuild::None ||
            L.Picture.Rebuild == TPictureRebuild::ExifUpdate) {
            R.Reason = "it cannot be rebuilt";
            continue;
        }
        try {
            Rebuild(Stream, *Source, L, R);
        } catch (const std::exception& E) {
            R.Rebuilt = false;
            R.Reason = E.what();
        }
    }
    Stream.SetPosition(0);
    return Out;
}
